// The asset loader's lookups: content paths to the proxy's cache and package paths.

#include "proxy/asset_loader.h"

#include <memory>
#include <mutex>

#include "proxy/config.h"
#include "proxy/directory_db.h"
#include "proxy/embedded_cache.h"
#include "proxy/proxy.h"
#include "proxy/uri.h"

namespace {

struct ContentPaths {
    bool set = false;
    std::string directory;  // begins with "/"
    std::string url;        // ends with "/" unless empty
};

std::mutex g_contentMutex;
ContentPaths g_content;

ContentPaths contentPaths() {
    std::lock_guard lock(g_contentMutex);
    return g_content;
}

// True when one "/"-separated segment of rel is "..": such a name climbs out of the content
// directory even though it begins with it.
bool hasParentSegment(const std::string& rel) {
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) {
            end = rel.size();
        }
        if (rel.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// A content path as the rest after the content directory and the asset's canonical URL.
struct MappedName {
    std::string rel;
    std::string key;
};

bool mapName(const std::string& name, MappedName& out) {
    const ContentPaths paths = contentPaths();
    if (!paths.set || name.empty() ||
        name.compare(0, paths.directory.size(), paths.directory) != 0) {
        return false;
    }
    std::string rel = name.substr(paths.directory.size());
    // A NUL byte is no URI character: the parser would stop at it and map a shorter name.
    if (hasParentSegment(rel) || rel.find('\0') != std::string::npos) {
        return false;
    }
    const std::shared_ptr<const CProxy::Config> config =
        CProxy::Proxy::getStaticInstance()->getConfigSnapshot();
    const std::shared_ptr<CProxy::URI> uri =
        CProxy::URI::resolveURL(config->baseURL, paths.url + rel);
    if (!uri) {
        return false;
    }
    out.rel = std::move(rel);
    out.key = uri->toString(CProxy::URIComposeFlags::All);
    return true;
}

}  // namespace

void ABAssetLoader::setContentPath(const std::string& path, const std::string& url) {
    ContentPaths paths;
    paths.set = true;
    paths.directory = !path.empty() && path.front() == '/' ? path : "/" + path;
    paths.url = url;
    if (!paths.url.empty() && paths.url.back() != '/') {
        paths.url.push_back('/');
    }
    std::lock_guard lock(g_contentMutex);
    g_content = std::move(paths);
}

std::string ABAssetLoader::getContentDirectoryPath() {
    return contentPaths().directory;
}

std::string ABAssetLoader::getStaticContentUrl() {
    return contentPaths().url;
}

std::string ABAssetLoader::getCacheKey(const std::string& name) {
    MappedName mapped;
    return mapName(name, mapped) ? mapped.key : "";
}

std::string ABAssetLoader::getCachedFilePath(const std::string& name) {
    MappedName mapped;
    if (!mapName(name, mapped)) {
        return "";
    }
    CProxy::Proxy* proxy = CProxy::Proxy::getStaticInstance();
    const std::shared_ptr<CProxy::DirectoryDB> db = proxy->getDirectoryDB();
    if (db && db->exists(CProxy::DirectoryDB::dbCache, mapped.key)) {
        return db->keyToPath(CProxy::DirectoryDB::dbCache, mapped.key);
    }
    const std::shared_ptr<CProxy::EmbeddedCache> embedded = proxy->getEmbeddedCache();
    if (embedded && embedded->exists(mapped.key)) {
        return embedded->keyToPath(mapped.key);
    }
    return "";
}

std::string ABAssetLoader::getCacheDBPath(const std::string& name) {
    MappedName mapped;
    if (!mapName(name, mapped)) {
        return "";
    }
    const std::shared_ptr<CProxy::DirectoryDB> db =
        CProxy::Proxy::getStaticInstance()->getDirectoryDB();
    return db ? db->keyToPath(CProxy::DirectoryDB::dbCache, mapped.key) : "";
}

std::string ABAssetLoader::getEmbeddedCacheDBPath(const std::string& name) {
    MappedName mapped;
    if (!mapName(name, mapped)) {
        return "";
    }
    const std::shared_ptr<CProxy::EmbeddedCache> embedded =
        CProxy::Proxy::getStaticInstance()->getEmbeddedCache();
    return embedded ? embedded->getWwwAbsDir() + mapped.rel : "";
}
