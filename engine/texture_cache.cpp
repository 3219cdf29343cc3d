/*
 * Shares textures by key, so that a repeated request reuses the one already loaded. The add
 * functions look the key up first and hand only a miss to a Texture create function, whose result
 * goes through insert(), where the cache takes its own reference. The remove functions drop the
 * entry and that reference together, so a texture someone else has retained lives on.
 */
#include "engine/texture_cache.h"

#include "engine/file_utils.h"
#include "engine/texture.h"
#include "platform/log.h"

namespace stage {

TextureCache& TextureCache::shared() {
    static TextureCache cache;
    return cache;
}

Texture* TextureCache::textureForKey(const std::string& key) const {
    auto it = textures_.find(key);
    return it != textures_.end() ? it->second : nullptr;
}

// A null from a failed create is passed on without being cached, so a later request tries again.
// Callers have checked that the key is free; overwriting an entry would lose the reference held on
// the old texture.
Texture* TextureCache::insert(Texture* texture, const std::string& key) {
    if (texture == nullptr) {
        return nullptr;
    }
    texture->retain();
    textures_[key] = texture;
    return texture;
}

Texture* TextureCache::addImage(const std::string& path) {
    if (Texture* cached = textureForKey(path)) {
        return cached;
    }
    const std::string file = FileUtils::instance().fullPathForFilename(path);
    if (file.empty()) {
        MOX_LOGE("stage", "stage::TextureCache::addImage(): no file \"%s\"", path.c_str());
        return nullptr;
    }
    // The key is the path as given, not the resolved file, so two spellings of one file give two
    // textures.
    return insert(Texture::createWithFile(file), path);
}

Texture* TextureCache::addImage(const platform::RgbaImage& image, const std::string& key) {
    if (Texture* cached = textureForKey(key)) {
        return cached;
    }
    return insert(Texture::createWithImage(image), key);
}

Texture* TextureCache::addImageData(const uint8_t* data, size_t size, const std::string& key) {
    if (Texture* cached = textureForKey(key)) {
        return cached;
    }
    return insert(Texture::createWithData(data, size), key);
}

void TextureCache::removeTexture(Texture* texture) {
    if (texture == nullptr) {
        return;
    }
    for (auto it = textures_.begin(); it != textures_.end(); ++it) {
        if (it->second == texture) {
            textures_.erase(it);
            texture->release();
            return;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& key) {
    auto it = textures_.find(key);
    if (it == textures_.end()) {
        return;
    }
    Texture* texture = it->second;
    textures_.erase(it);
    texture->release();
}

void TextureCache::removeUnusedTextures() {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->second->referenceCount() == 1) {
            // The pointer is copied before erase() destroys the entry, and erase() returns the
            // next position, so the walk can go on.
            Texture* texture = it->second;
            it = textures_.erase(it);
            texture->release();
        } else {
            ++it;
        }
    }
}

void TextureCache::removeAllTextures() {
    for (auto& [key, texture] : textures_) {
        texture->release();
    }
    textures_.clear();
}

void TextureCache::reloadAllTextures() {
    Texture::reloadAll();
}

std::string TextureCache::keyForTexture(const Texture* texture) const {
    for (const auto& [key, cached] : textures_) {
        if (cached == texture) {
            return key;
        }
    }
    return {};
}

}  // namespace stage
