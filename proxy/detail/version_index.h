#pragma once
// The ".ver" texts of cached assets, remembered in memory so that a cache hit reads no version
// file. Each server worker thread keeps its own table (threads share no lock; they share one
// atomic change count). An entry holds the text, the identity of the body file it was read
// beside (device, inode, size, modification time) and the change count at the time it was
// read; it serves only while both still hold.
//
// Coherence: every write or removal through DirectoryDB counts a change after the file
// changed, which retires every entry read before it, in every thread; a body replaced by
// another process comes with a new identity. The "/cache" handler reads a key's version and
// opens its body under the key's claim (key_claims.h), so no write of the same key falls
// between the two in this process.

#include <sys/stat.h>

#include <functional>
#include <string>

namespace CProxy::detail {

class VersionIndex {
  public:
    // The version text stored at versionPath for the body whose status is body (as of opening
    // it): remembered, or read by read() and remembered.
    static std::string lookup(const std::string& versionPath, const struct stat& body,
                              const std::function<std::string()>& read);
    // After any file of a database was written, renamed or removed. Any thread.
    static void changed();
};

}  // namespace CProxy::detail
