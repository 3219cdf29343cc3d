/*
 * Takes a transfer's header lines and body bytes and turns them into a checked file. header()
 * notes status, length and encoding; the first write() fixes them, makes the file if prepare() has
 * not yet done so, and tells the observer. Body bytes then go to _store(), directly or through
 * _inflate(), and _store() applies the limits before it writes. Failures go through _fail(), whose
 * stored reason makes later calls of write(), flush() and finish() return false. finish() has to
 * come last, since only then can a cut-off compressed stream be told from a slow one.
 */
#include "proxy/detail/download_sink.h"

#include <strings.h>
#include <sys/statvfs.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <utility>

namespace CProxy::detail {
namespace {

// The free space is looked at when the file is made and again after each such step written.
constexpr int64_t kSpaceCheckStep = 1 << 20;
// Decoded output is produced in pieces of this size (on the heap: worker stacks are small).
constexpr size_t kInflateBlock = 64 * 1024;

std::string trimmed(const char* data, size_t size) {
    size_t begin = 0;
    while (begin < size && std::isspace(static_cast<unsigned char>(data[begin]))) {
        ++begin;
    }
    size_t end = size;
    while (end > begin && std::isspace(static_cast<unsigned char>(data[end - 1]))) {
        --end;
    }
    return std::string(data + begin, end - begin);
}

}  // namespace

DownloadSink::DownloadSink(std::function<FILE*()> openFile, std::string directory, int64_t maxSize,
                           int64_t minFreeSpace, DownloadObserver* observer)
    : _openFile(std::move(openFile)),
      _directory(std::move(directory)),
      _maxSize(maxSize),
      _minFreeSpace(minFreeSpace),
      _observer(observer) {}

DownloadSink::~DownloadSink() {
    // inflateEnd() may only follow a successful inflateInit2(), which is what _inflating records.
    if (_inflating) {
        inflateEnd(&_stream);
    }
}

void DownloadSink::header(const char* data, size_t size) {
    // Lines arriving after the first body byte, such as the trailers of a chunked body, must not
    // change an encoding that is already in use.
    if (_started) {
        return;
    }
    if (size >= 5 && std::string(data, 5) == "HTTP/") {
        // A new answer (after a redirect or an interim 100): its own headers decide.
        _encoding = Encoding::Identity;
        _encodingName.clear();
        _announcedLength = -1;
        const std::string line(data, size);
        // The status is the number after the first space: "HTTP/1.1 206 Partial Content" gives
        // 206, and a line without a space gives 0.
        const size_t space = line.find(' ');
        _status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        return;
    }
    static const char kLength[] = "content-length:";
    if (size > sizeof kLength - 1 && strncasecmp(data, kLength, sizeof kLength - 1) == 0) {
        const std::string value = trimmed(data + sizeof kLength - 1, size - (sizeof kLength - 1));
        char* end = nullptr;
        const long long length = std::strtoll(value.c_str(), &end, 10);
        // The whole value must be a number of 0 or more. "12, 12" leaves text behind the digits
        // and counts as no length at all.
        _announcedLength = !value.empty() && *end == '\0' && length >= 0 ? length : -1;
        return;
    }
    static const char kName[] = "content-encoding:";
    const size_t nameLength = sizeof kName - 1;
    if (size < nameLength || strncasecmp(data, kName, nameLength) != 0) {
        return;
    }
    // The whole value is compared as one name, so a list such as "gzip, br" matches none of them
    // and ends up as Unsupported.
    _encodingName = trimmed(data + nameLength, size - nameLength);
    const char* name = _encodingName.c_str();
    if (_encodingName.empty() || strcasecmp(name, "identity") == 0) {
        _encoding = Encoding::Identity;
    } else if (strcasecmp(name, "gzip") == 0 || strcasecmp(name, "x-gzip") == 0 ||
               strcasecmp(name, "deflate") == 0) {
        _encoding = Encoding::Compressed;
    } else {
        _encoding = Encoding::Unsupported;  // not offered: an answer we cannot check
    }
}

bool DownloadSink::write(const char* data, size_t size) {
    if (!_failure.empty()) {
        return false;
    }
    if (!_started) {
        // Set before anything that can fail, so that this setup runs once only.
        _started = true;
        if (_encoding == Encoding::Unsupported) {
            return _fail("content encoding \"" + _encodingName + "\" was not offered");
        }
        if (_encoding == Encoding::Compressed) {
            // 15 + 32: a zlib or a gzip header, detected from the stream.
            if (inflateInit2(&_stream, 15 + 32) != Z_OK) {
                return _fail("cannot start decoding");
            }
            _inflating = true;
        }
        // The file comes first: when _begin() hands this sink to the observer, descriptor()
        // already has a file to report.
        if (!prepare() || !_begin()) {
            return false;
        }
    }
    return _inflating ? _inflate(data, size) : _store(data, size);
}

bool DownloadSink::_begin() {
    // Of an uncompressed body the announced length is the stored length.
    const int64_t length = _encoding == Encoding::Identity ? _announcedLength : -1;
    // Refuses an oversized body before its first byte is stored. _store() counts again, because a
    // body may come without a length or compressed.
    if (_maxSize > 0 && length > _maxSize) {
        return _fail("the asset is larger than the maximum of " + std::to_string(_maxSize) +
                     " bytes");
    }
    _observing = _observer != nullptr && _status == 200 && _observer->bodyBegins(length, *this);
    return true;
}

bool DownloadSink::prepare() {
    if (!_opened) {
        // Set before the call, so that a failed open is not tried again; later calls find _file
        // still null and fail as well.
        _opened = true;
        _file = _openFile();
        // The first look at the free space is taken now, while the origin answers, rather than
        // in the way of the first byte.
        if (_file != nullptr && !_checkSpace(0)) {
            return false;
        }
    }
    return _file != nullptr || _fail("cannot create the temporary file");
}

int DownloadSink::descriptor() const {
    return _file == nullptr ? -1 : fileno(_file);
}

bool DownloadSink::flush() {
    if (!_failure.empty()) {
        return false;
    }
    return _file == nullptr || std::fflush(_file) == 0 || _fail("cannot write the temporary file");
}

bool DownloadSink::finish() {
    if (!_failure.empty()) {
        return false;
    }
    if (_inflating && !_streamEnded) {
        return _fail("the compressed body ends before its end marker");
    }
    return true;
}

bool DownloadSink::_store(const char* data, size_t size) {
    if (size == 0) {
        return true;
    }
    // The limits are tested against the size after this write, so a block that would cross the
    // maximum is refused whole and none of it reaches the file.
    const int64_t after = _written + static_cast<int64_t>(size);
    if (_maxSize > 0 && after > _maxSize) {
        return _fail("the asset is larger than the maximum of " + std::to_string(_maxSize) +
                     " bytes");
    }
    // With a check passed at 0 bytes the next one is due beyond 1048576. If 1040000 bytes are
    // written and 16384 more arrive, the sum 1056384 triggers a check, which moves the mark to
    // 1056384 + 1048576 = 2104960.
    if (after > _nextSpaceCheck && !_checkSpace(size)) {
        return false;
    }
    if (std::fwrite(data, size, 1, _file) != 1) {
        return _fail("cannot write the temporary file");
    }
    _written = after;
    if (_observing) {
        _observer->bodyData(data, size);
    }
    return true;
}

bool DownloadSink::_checkSpace(size_t size) {
    if (_minFreeSpace <= 0) {
        return true;
    }
    struct statvfs status;
    // When the file system cannot be asked, the download goes on and the question is put again one
    // step later.
    if (::statvfs(_directory.c_str(), &status) == 0) {
        const auto free =
            static_cast<int64_t>(status.f_bavail) * static_cast<int64_t>(status.f_frsize);
        // What this check lets through before the next one must fit above the margin.
        if (free - kSpaceCheckStep - static_cast<int64_t>(size) < _minFreeSpace) {
            return _fail("less than " + std::to_string(_minFreeSpace) + " bytes would stay free");
        }
    }
    _nextSpaceCheck = _written + static_cast<int64_t>(size) + kSpaceCheckStep;
    return true;
}

// Decodes one chunk of input block by block. The state in _stream and _streamEnded lives on
// between calls, so a chunk may end anywhere, even inside a gzip header or exactly between two
// members.
bool DownloadSink::_inflate(const char* data, size_t size) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[kInflateBlock]);
    _stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    _stream.avail_in = static_cast<uInt>(size);
    for (;;) {
        if (_streamEnded) {
            // The decoder is reset only when more input is there; otherwise _streamEnded stays
            // true, which is what finish() looks for.
            if (_stream.avail_in == 0) {
                break;
            }
            // Another gzip member follows the one that ended.
            if (inflateReset(&_stream) != Z_OK) {
                return _fail("cannot decode the compressed body");
            }
            _streamEnded = false;
        }
        _stream.next_out = out.get();
        _stream.avail_out = static_cast<uInt>(kInflateBlock);
        const int result = inflate(&_stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible. It turns up when the last round
        // used all input and filled the block exactly: the extra round then produces 0 bytes,
        // which _store() accepts, and the loop ends below.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            return _fail("the compressed body is corrupt");
        }
        const size_t produced = kInflateBlock - _stream.avail_out;
        // Storing each block before decoding the next lets the size limit stop a stream that
        // unpacks hugely after at most one block too many.
        if (!_store(reinterpret_cast<const char*>(out.get()), produced)) {
            return false;
        }
        if (result == Z_STREAM_END) {
            _streamEnded = true;
            continue;
        }
        // A full output block may leave decoded bytes inside zlib: go round again then.
        if (_stream.avail_out != 0 && (_stream.avail_in == 0 || result == Z_BUF_ERROR)) {
            break;
        }
    }
    return true;
}

bool DownloadSink::_fail(const std::string& why) {
    // The first reason is kept, as later failures tend to follow from it. The result is false in
    // each case, so callers can return it directly.
    if (_failure.empty()) {
        _failure = why;
    }
    return false;
}

}  // namespace CProxy::detail
