/*
 * Turns a layer's text into gids along one of two paths: CSV is parsed digit by digit, while
 * base64 is decoded to bytes, inflated if compressed, and then packed four bytes to a gid.
 * decodeTileData picks the path. Both paths insist on exactly the expected amount, so a short or
 * long layer fails instead of being padded or cut. On failure the gids are left empty and the
 * error text says why.
 */
#include "engine/detail/tmx_tile_data.h"

#include <zlib.h>

#include <climits>

#include "platform/base64.h"

namespace stage::tmx::detail {
namespace {

// Values must be separated by one comma, with optional blanks around it: "1, 2" parses, while "1
// 2" and "1,,2" fail as bad characters. Empty text yields no values, so it passes only when count
// is 0. On failure gids may hold the values read so far, and the caller clears them.
bool parseCsv(const char* text, size_t size, size_t count, std::vector<uint32_t>& gids,
              std::string& error) {
    gids.reserve(count);
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < size &&
               (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) {
            ++i;
        }
    };
    skipSpace();
    while (i < size) {
        if (text[i] < '0' || text[i] > '9') {
            error = "bad character in CSV data";
            return false;
        }
        uint64_t value = 0;
        while (i < size && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + uint64_t(text[i] - '0');
            // Checked after every digit, so the 64-bit value cannot wrap: it is at most 4294967295
            // before the next digit multiplies it by ten.
            if (value > UINT32_MAX) {
                error = "CSV value beyond 32 bits";
                return false;
            }
            ++i;
        }
        // Tested before the push, so the vector never grows past the count reserved above, however
        // long the text is.
        if (gids.size() == count) {
            error = "CSV data holds more than width × height values";
            return false;
        }
        gids.push_back(uint32_t(value));
        skipSpace();
        if (i < size) {
            if (text[i] != ',') {
                error = "bad character in CSV data";
                return false;
            }
            ++i;
            skipSpace();
            // The editor writes no trailing comma, but one before the end is harmless.
        }
    }
    if (gids.size() != count) {
        error = "CSV data holds fewer than width × height values";
        return false;
    }
    return true;
}

// Assembles little-endian values on a host of either byte order: bytes 01 00 00 80 become
// 0x80000001. Callers have already checked that the size is exactly count × 4, as a remainder of
// one to three bytes would be dropped here.
void toGids(const std::vector<uint8_t>& bytes, std::vector<uint32_t>& gids) {
    gids.resize(bytes.size() / 4);
    for (size_t k = 0; k < gids.size(); ++k) {
        const uint8_t* b = &bytes[k * 4];
        gids[k] =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
}

}  // namespace

bool inflateExactly(const uint8_t* data, size_t size, Compression compression, size_t expected,
                    std::vector<uint8_t>& out, std::string& error) {
    out.assign(expected, 0);
    z_stream stream{};
    // 15 is zlib's largest window; adding 16 makes it expect a gzip header and trailer instead of
    // zlib ones. Any value other than Gzip is read as zlib.
    const int windowBits = compression == Compression::Gzip ? 15 + 16 : 15;
    if (inflateInit2(&stream, windowBits) != Z_OK) {
        error = "cannot start inflating";
        out.clear();
        return false;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.next_out = out.data();
    // Starting at zero lets the loop's refill step hand out the first piece, just like the later
    // ones.
    stream.avail_out = 0;
    size_t inLeft = size;
    size_t outLeft = expected;
    int result = Z_OK;
    // zlib counts in 32 bits: feed both sides in pieces.
    while (result == Z_OK) {
        if (stream.avail_in == 0 && inLeft > 0) {
            stream.avail_in = uInt(inLeft > UINT_MAX ? UINT_MAX : inLeft);
            inLeft -= stream.avail_in;
        }
        if (stream.avail_out == 0 && outLeft > 0) {
            stream.avail_out = uInt(outLeft > UINT_MAX ? UINT_MAX : outLeft);
            outLeft -= stream.avail_out;
        }
        if (stream.avail_out == 0) {
            break;  // the buffer is full: look below whether the stream holds more
        }
        result = inflate(&stream, Z_NO_FLUSH);
        // With output space left, no progress and no input left, another call could not help. The
        // result stays Z_BUF_ERROR, which the checks below report as a stream that ends short.
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && inLeft == 0) {
            break;  // the input ended before the stream did
        }
    }
    bool ok = false;
    if (result == Z_STREAM_END) {
        // The stream may end early with room still left, either in the current piece or in
        // outLeft.
        ok = stream.avail_out == 0 && outLeft == 0;
        if (!ok) {
            error = "compressed data inflates to fewer than width × height × 4 bytes";
        }
    } else if (result == Z_OK && stream.avail_out == 0 && outLeft == 0) {
        // Full: one more byte must not come out, and the stream must end here.
        uint8_t extra = 0;
        // A full buffer does not yet prove the end: zlib may still have to read the end marker and
        // checksum. A one-byte probe settles it: Z_STREAM_END with the byte unused is success, and
        // a filled byte means too much data.
        stream.next_out = &extra;
        stream.avail_out = 1;
        if (stream.avail_in == 0 && inLeft > 0) {
            stream.avail_in = uInt(inLeft > UINT_MAX ? UINT_MAX : inLeft);
            inLeft -= stream.avail_in;
        }
        result = inflate(&stream, Z_NO_FLUSH);
        ok = result == Z_STREAM_END && stream.avail_out == 1;
        if (!ok) {
            error = stream.avail_out == 0
                        ? "compressed data inflates to more than width × height × 4 bytes"
                        : "compressed data is damaged or ends short";
        }
    } else {
        error = "compressed data is damaged or ends short";
    }
    inflateEnd(&stream);
    if (!ok) {
        out.clear();
    }
    return ok;
}

bool decodeTileData(const char* text, size_t size, Encoding encoding, Compression compression,
                    size_t count, std::vector<uint32_t>& gids, std::string& error) {
    gids.clear();
    if (encoding == Encoding::Csv) {
        if (!parseCsv(text, size, count, gids, error)) {
            gids.clear();
            return false;
        }
        return true;
    }
    const size_t expected = count * 4;
    std::vector<uint8_t> decoded;
    // Raw data can never be longer than the layer; compressed data is bounded by its text.
    if (!platform::base64Decode(text, size, decoded,
                                compression == Compression::None ? expected + 1 : 0)) {
        error = "bad base64 data";
        return false;
    }
    if (compression == Compression::None) {
        if (decoded.size() != expected) {
            error = "base64 data does not hold width × height gids";
            return false;
        }
        toGids(decoded, gids);
        return true;
    }
    std::vector<uint8_t> inflated;
    if (!inflateExactly(decoded.data(), decoded.size(), compression, expected, inflated, error)) {
        return false;
    }
    toGids(inflated, gids);
    return true;
}

}  // namespace stage::tmx::detail
