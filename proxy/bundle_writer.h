#pragma once
// CProxy::BundleWriter: produces bundle files in the format BundleParser reads (see
// bundle_parser.h): for each asset a URL, a version and a body, each as tag, big-endian 32-bit
// length and bytes. Used by the bundle tool and by tests that need bundle fixtures. Stateless.

#include <cstddef>
#include <string>
#include <vector>

#include "proxy/blob.h"

namespace CProxy {

class BundleWriter {
  public:
    BundleWriter() = delete;

    struct Entry {
        std::string url;
        std::string version;
        BlobPtr body;  // a null blob is written as an empty body
    };

    // The 15 + url.size() + version.size() bytes of one chunk that precede its body (the body's
    // length field included). False, out unchanged, when the URL or the version is longer
    // than 2^32 - 1 bytes or bodyLength is.
    static bool chunkHead(const std::string& url, const std::string& version, size_t bodyLength,
                          std::string& out);
    // Appends a whole chunk (head and body) to out; false as for chunkHead.
    static bool appendChunk(const std::string& url, const std::string& version, const void* body,
                            size_t bodyLength, std::string& out);
    // Writes the chunks in order as the file at path, through a temporary file renamed over
    // path; false (path untouched) when a field is too long or writing fails.
    static bool writeFile(const std::string& path, const std::vector<Entry>& entries);
};

}  // namespace CProxy
