#pragma once
// CProxy::EmbeddedCache: the read-only set of assets packaged inside the application, indexed
// by the manifest "embedded_cache.manifest" that sits in the package folder wwwAbsDir. The
// manifest has one entry per line, "path,version" (further fields ignored, empty lines
// skipped); each path is resolved against the base URL (embeddedBaseURL of the Config), so an
// entry's URL is the same key the proxy computes for that asset when both bases agree.
//
// Built and initialized once per Proxy::initialize, then only read: every member may be used
// by any number of server threads at once without locks. Each read opens its own asset.

#include <ctime>
#include <map>
#include <string>

#include "proxy/blob.h"

namespace CProxy {

class EmbeddedCache {
  public:
    struct Entry {
        std::string url;      // absolute, canonical (URI written with all parts)
        std::string path;     // asset path as written in the manifest, relative to wwwAbsDir
        std::string version;  // compared byte for byte
    };

    // wwwAbsDir: folder inside the package that holds the manifest and the files ("" is the
    // package root). baseURL: what manifest paths resolve against; "" switches the cache off.
    // assetManager: the host's packaged-asset reader (a platform::AssetManager*), not owned;
    // it must outlive this cache. Null makes every read fail.
    EmbeddedCache(std::string wwwAbsDir, std::string baseURL, void* assetManager);
    virtual ~EmbeddedCache() = default;
    EmbeddedCache(const EmbeddedCache&) = delete;
    EmbeddedCache& operator=(const EmbeddedCache&) = delete;

    // Reads the manifest once, and only when the base URL is non-empty. A manifest that is
    // missing or malformed is logged ("Cannot parse embedded_cache.manifest") and leaves the
    // cache uninitialized, holding the entries read before the malformed line. Call once,
    // before the cache is shared with other threads.
    void initialize();
    bool isInitialized() const { return _initialized; }

    // Reads the manifest into the entries: false when it cannot be read or a non-empty line has
    // fewer than two fields. A line whose path does not resolve to a URL is logged and skipped.
    // A later line with the same URL replaces an earlier one.
    bool parseManifest();

    const std::string& getWwwAbsDir() const { return _wwwAbsDir; }

    // The entry for url, or an entry with every field empty.
    Entry findEntry(const std::string& url) const;
    // An entry for url exists.
    bool exists(const std::string& url) const;
    // An entry for url exists and its version equals version byte for byte.
    bool exists(const std::string& url, const std::string& version) const;

    // The packaged bytes of url's entry; null when url is not listed or the asset cannot be
    // read (logged: "Cannot read %s from embedded cache").
    BlobPtr readBlob(const std::string& url) const;
    // The whole packaged asset at path (relative to wwwAbsDir) in a new owned buffer; null when
    // it cannot be opened or read completely.
    BlobPtr readBlobFromEmbeddedCache(const std::string& path) const;

    // The package path of url's entry including wwwAbsDir, or "" when url is not listed.
    std::string keyToPath(const std::string& url) const;

    // Number of entries (for diagnostics and tests).
    size_t size() const { return _entries.size(); }
    // Wall-clock time (seconds since the epoch) at which the manifest was read: the
    // modification time that the embedded files are served with. 0 before initialize.
    time_t getLastModified() const { return _lastModified; }

  private:
    std::string _packagePath(const std::string& path) const;

    std::string _wwwAbsDir;
    std::string _baseURL;
    void* _assetManager;
    std::map<std::string, Entry> _entries;
    time_t _lastModified = 0;
    bool _initialized = false;
};

}  // namespace CProxy
