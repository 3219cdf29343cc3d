/*
 * Serializes assets into the tagged, length-prefixed layout that BundleParser reads, sharing its
 * tag constants. chunkHead emits everything up to the body; appendChunk adds the body in memory,
 * while writeFile gathers heads and bodies as separate blobs and passes them to FileUtils in one
 * call, so large bodies are not copied here.
 */
#include "proxy/bundle_writer.h"

#include <cstdint>
#include <limits>

#include "proxy/bundle_parser.h"
#include "proxy/file_utils.h"

namespace CProxy {

namespace {

// Writes only the tag and the big-endian length, so 258 becomes 00 00 01 02; the caller appends
// the value. The length must already be known to fit 32 bits.
void appendField(std::string& out, unsigned char tag, size_t length) {
    out.push_back(static_cast<char>(tag));
    const auto value = static_cast<uint32_t>(length);
    out.push_back(static_cast<char>(value >> 24));
    out.push_back(static_cast<char>(value >> 16));
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value));
}

}  // namespace

bool BundleWriter::chunkHead(const std::string& url, const std::string& version, size_t bodyLength,
                             std::string& out) {
    constexpr size_t kMax = std::numeric_limits<uint32_t>::max();
    // All three lengths are checked before the first append, which is what leaves out unchanged on
    // failure.
    if (url.size() > kMax || version.size() > kMax || bodyLength > kMax) {
        return false;
    }
    appendField(out, BundleParser::tagURL, url.size());
    out += url;
    appendField(out, BundleParser::tagVersion, version.size());
    out += version;
    appendField(out, BundleParser::tagBody, bodyLength);
    return true;
}

bool BundleWriter::appendChunk(const std::string& url, const std::string& version, const void* body,
                               size_t bodyLength, std::string& out) {
    if (!chunkHead(url, version, bodyLength, out)) {
        return false;
    }
    out.append(static_cast<const char*>(body), bodyLength);
    return true;
}

bool BundleWriter::writeFile(const std::string& path, const std::vector<Entry>& entries) {
    std::vector<BlobPtr> pieces;
    pieces.reserve(entries.size() * 2);
    for (const Entry& entry : entries) {
        std::string head;
        if (!chunkHead(entry.url, entry.version, entry.body.length(), head)) {
            return false;
        }
        // head dies with this iteration, so the piece needs its own copy to last until writeBlobs.
        pieces.push_back(BlobPtr::copyString(head));
        if (!pieces.back()) {
            return false;
        }
        if (entry.body.length() > 0) {
            pieces.push_back(entry.body);
        }
    }
    return FileUtils::writeBlobs(path, pieces);
}

}  // namespace CProxy
