// The asset loader's load operations: bundle items from the proxy's stores, or else from
// key/value storage, into the runtime's texture and file caches.

#include <json/value.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "animation/file_cache.h"
#include "animation/manager.h"
#include "platform/base64.h"
#include "proxy/asset_loader.h"
#include "proxy/directory_db.h"
#include "proxy/embedded_cache.h"
#include "proxy/proxy.h"
#include "render/texture_cache.h"
#include "storage/file_store.h"

namespace {

bool endsWith(const std::string& text, const char* suffix) {
    const std::string s(suffix);
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // suffix. The match is case-sensitive, so ".PNG" does not match ".png".
    return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

// From the last "." on; "" without one.
std::string extensionOf(const std::string& name) {
    // The search covers the whole name, folders included: "v1.2/readme" gives ".2/readme".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot);
}

}  // namespace

// Looks in the directory database first and in the embedded cache second, then routes the bytes by
// suffix. The result says whether a store had the item; false sends loadBundleItem on to storage.
bool ABAssetLoader::cproxyLoadBundleItem(const std::string& name) {
    const std::string key = getCacheKey(name);
    if (key.empty()) {
        return false;
    }
    CProxy::Proxy* proxy = CProxy::Proxy::getStaticInstance();
    CProxy::BlobPtr data;
    if (const std::shared_ptr<CProxy::DirectoryDB> db = proxy->getDirectoryDB()) {
        data = db->getBlob(CProxy::DirectoryDB::dbCache, key);
    }
    if (!data) {
        if (const std::shared_ptr<CProxy::EmbeddedCache> embedded = proxy->getEmbeddedCache()) {
            data = embedded->readBlob(key);
        }
    }
    if (!data) {
        return false;
    }
    // "/img/a.png" becomes "img/a.png". Names are expected to start with a slash here, as the
    // first character is dropped whatever it is.
    const std::string localName = name.substr(1);
    if (endsWith(name, ".fnt")) {
        AnimationBuilder::AnimationBuilderManager::setDefaultFont(localName.c_str(), false);
    }
    // Images go to the texture cache as the stored bytes. A .ttf goes to neither cache but still
    // counts as loaded, and a .fnt also reaches the file cache after setting the default font.
    if (endsWith(name, ".png") || endsWith(name, ".jpg") || endsWith(name, ".pvr")) {
        GL2::TextureCache::presetTexture(localName.c_str(), data.data(), data.length());
    } else if (!endsWith(name, ".ttf")) {
        AnimationBuilder::FileCache::sharedFileCache()->presetFile(localName.c_str(), data.data(),
                                                                   data.length());
    }
    return true;
}

void ABAssetLoader::storageLoadBundleItem(const std::string& name, const Json::Value& value) {
    const Json::Value& body = value.isObject() ? value["body"] : Json::Value::nullSingleton();
    // Owns the buffer that FileStore::get returns and releases it with free. It is declared out
    // here so that text stays valid until the function ends.
    std::unique_ptr<char, decltype(&std::free)> stored(nullptr, &std::free);
    const char* text = nullptr;
    size_t size = 0;
    if (body.isString()) {
        const char* end = nullptr;
        body.getString(&text, &end);
        size = static_cast<size_t>(end - text);
    } else {
        stored.reset(LocalStorage::FileStore::get(name, &size));
        text = stored.get();
    }
    if (text == nullptr) {
        return;
    }
    const std::string localName = !name.empty() && name.front() == '/' ? name.substr(1) : name;
    const std::string extension = extensionOf(localName);
    if (extension == ".fnt") {
        AnimationBuilder::AnimationBuilderManager::setDefaultFont(localName.c_str(), false);
    }
    // Only .png is treated as an image on this route; a .jpg goes to the file cache.
    if (extension != ".png") {
        if (extension != ".ttf" && extension != ".ogg" && extension != ".caf") {
            // The terminating zero is part of the entry, as readers of text files expect.
            AnimationBuilder::FileCache::sharedFileCache()->presetFile(
                localName.c_str(), text, static_cast<unsigned>(size + 1));
        }
        return;
    }
    // An image that is already preset wins, which also saves the decoding.
    if (GL2::TextureCache::isPresetTexture(localName.c_str())) {
        return;
    }
    // One buffer for the process, grown as needed (GL thread only).
    static std::vector<uint8_t>* decoded = new std::vector<uint8_t>();
    // Images on this route are base64 text, unlike those from the proxy's stores: 8 characters
    // without padding decode to 6 bytes. The next image decoded overwrites the buffer.
    if (platform::base64Decode(text, size, *decoded) && !decoded->empty()) {
        GL2::TextureCache::presetTexture(localName.c_str(),
                                         reinterpret_cast<const char*>(decoded->data()),
                                         static_cast<unsigned>(decoded->size()));
    }
}

void ABAssetLoader::loadBundleItem(const std::string& name, const Json::Value& value) {
    // value and key/value storage are consulted only when the proxy's stores did not supply the
    // item.
    if (!cproxyLoadBundleItem(name)) {
        storageLoadBundleItem(name, value);
    }
}
