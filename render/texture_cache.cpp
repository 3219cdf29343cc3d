/*
 * Loads, shares and gives back textures through the engine's texture cache. getTexture() looks a
 * path up, loads it on a miss and adds a reference on request; releaseTexture() undoes that
 * reference and handles the case where the cache's own is the only one left. The sole state kept
 * here is the full-path flag, which is read on a miss.
 */
#include "render/texture_cache.h"

#include <cstdint>
#include <string>

#include "engine/file_utils.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"

namespace GL2 {
namespace {

bool g_fullPathRelativeToResourceDirectory = false;

const char* withoutLeadingSlash(const char* path) {
    // Drops one slash only: "//a.png" becomes "/a.png". An empty path stays empty.
    return path[0] == '/' ? path + 1 : path;
}

}  // namespace

stage::Texture* TextureCache::getTexture(const char* path, bool retain) {
    if (path == nullptr) {
        return nullptr;
    }
    stage::TextureCache& cache = stage::TextureCache::shared();
    const std::string key = withoutLeadingSlash(path);
    stage::Texture* texture = cache.textureForKey(key);
    if (texture == nullptr) {
        const std::string file = g_fullPathRelativeToResourceDirectory
                                     ? stage::FileUtils::instance().fullPathForFilename(key)
                                     : key;
        if (file.empty()) {
            return nullptr;
        }
        texture = cache.addImage(file);
        if (texture == nullptr) {
            return nullptr;
        }
    }
    // Without retain the caller owns nothing and must not call releaseTexture() for this result.
    if (retain) {
        texture->retain();
    }
    return texture;
}

void TextureCache::releaseTexture(stage::Texture* texture) {
    if (texture == nullptr) {
        return;
    }
    // With a count of 2, one the cache's and one the caller's, the plain release() below leaves 1
    // and the texture stays cached.
    if (texture->referenceCount() == 1) {
        stage::TextureCache& cache = stage::TextureCache::shared();
        if (!cache.keyForTexture(texture).empty()) {
            // The cache's reference is the last one: removing the texture releases it, and a
            // second release would reach a destroyed texture.
            cache.removeTexture(texture);
            return;
        }
    }
    texture->release();
}

void TextureCache::releaseTexture(const char* key) {
    if (key == nullptr) {
        return;
    }
    // The key is looked up as given; unlike in getTexture(), no leading slash is dropped.
    releaseTexture(stage::TextureCache::shared().textureForKey(key));
}

bool TextureCache::isPresetTexture(const char* key) {
    return key != nullptr && stage::TextureCache::shared().textureForKey(key) != nullptr;
}

void TextureCache::presetTexture(const char* key, const char* data, unsigned size) {
    // The first image under a key wins: presetting the key again does not replace it.
    if (key == nullptr || data == nullptr || size == 0 || isPresetTexture(key)) {
        return;
    }
    stage::TextureCache::shared().addImageData(reinterpret_cast<const uint8_t*>(data), size, key);
}

void TextureCache::cleanTexture() {
    stage::TextureCache::shared().removeUnusedTextures();
}

void TextureCache::setFullPathRelativeToResourceDirectory(bool enabled) {
    g_fullPathRelativeToResourceDirectory = enabled;
}

bool TextureCache::isFullPathRelativeToResourceDirectory() {
    return g_fullPathRelativeToResourceDirectory;
}

}  // namespace GL2
