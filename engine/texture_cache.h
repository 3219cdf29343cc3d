#pragma once
// The engine's textures by key (a path or a name chosen by the caller). The cache holds one
// reference on each texture it contains; a texture whose count is 1 is held by the cache alone.
// GL thread only. The one instance is shared().

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "platform/image.h"

namespace stage {

class Texture;

class TextureCache {
  public:
    static TextureCache& shared();

    // The texture under key, null when none.
    Texture* textureForKey(const std::string& key) const;
    // The texture under path when cached; otherwise loads the image file that the file
    // utilities find for path (absolute as given, relative under the search paths and the
    // resource root), caches it under path as given and returns it. Null (logged) when it
    // does not load.
    Texture* addImage(const std::string& path);
    // Adds a decoded image (straight alpha; premultiplied on the way in) under key and returns
    // the texture; returns the cached one when key is present already. Null for an empty image.
    Texture* addImage(const platform::RgbaImage& image, const std::string& key);
    // The same from encoded PNG or JPEG bytes. Null (logged) when they do not decode.
    Texture* addImageData(const uint8_t* data, size_t size, const std::string& key);

    // Removes the texture (under whatever key) and releases the cache's reference.
    void removeTexture(Texture* texture);
    void removeTextureForKey(const std::string& key);
    // Removes every texture that only the cache holds (count 1).
    void removeUnusedTextures();
    void removeAllTextures();
    // After a context loss: uploads every live texture again from its source (those outside
    // the cache too).
    void reloadAllTextures();

    // The key of a cached texture, empty when it is not cached.
    std::string keyForTexture(const Texture* texture) const;
    size_t textureCount() const { return textures_.size(); }

  private:
    TextureCache() = default;
    Texture* insert(Texture* texture, const std::string& key);

    std::map<std::string, Texture*> textures_;
};

}  // namespace stage
