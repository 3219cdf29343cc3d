/*
 * Turns a packaged manifest into a map from absolute URL to asset path and version, answers
 * lookups from that map and fetches asset bytes on demand. initialize fills the map through
 * parseManifest, which loads the manifest with the same reader that readBlob later uses for the
 * assets. The lookups are const and take no lock, so the map must not change once other threads
 * use the cache. Asset bytes are not kept between calls.
 */
#include "proxy/embedded_cache.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "platform/asset_manager.h"
#include "proxy/log.h"
#include "proxy/string_utils.h"
#include "proxy/uri.h"

namespace CProxy {

namespace {
const char* const kManifestName = "embedded_cache.manifest";
}

EmbeddedCache::EmbeddedCache(std::string wwwAbsDir, std::string baseURL, void* assetManager)
    : _wwwAbsDir(std::move(wwwAbsDir)), _baseURL(std::move(baseURL)), _assetManager(assetManager) {}

void EmbeddedCache::initialize() {
    // The flag is set only after a successful parse, so a call after a failed one reads the
    // manifest again.
    if (_initialized || _baseURL.empty()) {
        return;
    }
    _lastModified = std::time(nullptr);
    if (!parseManifest()) {
        Log::error("Cannot parse %s", kManifestName);
        return;
    }
    _initialized = true;
}

bool EmbeddedCache::parseManifest() {
    BlobPtr manifest = readBlobFromEmbeddedCache(kManifestName);
    if (!manifest) {
        return false;
    }
    for (const std::string& line : StringUtils::split(manifest.toString(), '\n')) {
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> fields = StringUtils::split(line, ',');
        if (fields.size() < 2) {
            return false;
        }
        std::shared_ptr<URI> uri = URI::resolveURL(_baseURL, fields[0]);
        if (!uri) {
            // One unusable line must not hide the rest of the package.
            Log::error("Cannot resolve %s entry: %s", kManifestName, fields[0].c_str());
            continue;
        }
        // The canonical text is the map key, and lookups compare it exactly: callers must pass a
        // URL written in this same form.
        std::string url = uri->toString(URIComposeFlags::All);
        _entries[url] = Entry{url, fields[0], fields[1]};
    }
    return true;
}

EmbeddedCache::Entry EmbeddedCache::findEntry(const std::string& url) const {
    auto it = _entries.find(url);
    return it == _entries.end() ? Entry{} : it->second;
}

bool EmbeddedCache::exists(const std::string& url) const {
    return _entries.count(url) != 0;
}

bool EmbeddedCache::exists(const std::string& url, const std::string& version) const {
    auto it = _entries.find(url);
    return it != _entries.end() && it->second.version == version;
}

BlobPtr EmbeddedCache::readBlob(const std::string& url) const {
    auto it = _entries.find(url);
    if (it == _entries.end()) {
        return BlobPtr();
    }
    BlobPtr data = readBlobFromEmbeddedCache(it->second.path);
    if (!data) {
        Log::error("Cannot read %s from embedded cache", it->second.path.c_str());
    }
    return data;
}

BlobPtr EmbeddedCache::readBlobFromEmbeddedCache(const std::string& path) const {
    auto* manager = static_cast<const platform::AssetManager*>(_assetManager);
    if (manager == nullptr) {
        return BlobPtr();
    }
    std::unique_ptr<platform::Asset> asset = manager->open(_packagePath(path));
    if (!asset) {
        return BlobPtr();
    }
    int64_t length = asset->length();
    // The length is narrowed to 32 bits below, so a negative or larger one is refused before
    // anything is allocated.
    if (length < 0 || length >= static_cast<int64_t>(UINT32_MAX)) {
        return BlobPtr();
    }
    BlobPtr buffer = BlobPtr::allocBuffer(static_cast<uint32_t>(length));
    if (!buffer) {
        return BlobPtr();
    }
    // One read may deliver fewer bytes than asked, so the loop continues from done. An end or
    // error before the full length yields null, never a truncated asset; an empty asset skips the
    // loop.
    size_t done = 0;
    while (done < buffer.length()) {
        int n = asset->read(buffer.data() + done, buffer.length() - done);
        if (n <= 0) {
            return BlobPtr();
        }
        done += static_cast<size_t>(n);
    }
    return buffer;
}

std::string EmbeddedCache::keyToPath(const std::string& url) const {
    auto it = _entries.find(url);
    return it == _entries.end() ? std::string() : _packagePath(it->second.path);
}

std::string EmbeddedCache::_packagePath(const std::string& path) const {
    // Folder "www" and path "a/b.js" give "www/a/b.js"; an empty folder adds no leading slash.
    return _wwwAbsDir.empty() ? path : _wwwAbsDir + "/" + path;
}

}  // namespace CProxy
