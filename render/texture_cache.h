#pragma once
// The one way render nodes load and give back textures by path: a thin set of operations over
// the engine's shared texture cache (which holds one reference on each texture it contains).
//
// A caller that asks for a texture with retain holds one reference of its own and gives it
// back with releaseTexture(). Textures stay in the engine cache after a release as long as the
// cache holds them; cleanTexture() frees those nobody else holds.
//
// GL thread only (textures are GL objects).

namespace stage {
class Texture;
}

namespace GL2 {

class TextureCache {
  public:
    TextureCache() = delete;

    // The texture for path, loading and caching it when needed, or null when it does not load
    // (missing or undecodable file, null path). One leading "/" is dropped, so "/a.png" and
    // "a.png" are the same texture. A texture found under the key (loaded or preset) is
    // returned without checking the file again. With the full-path flag set, a path not yet
    // cached is loaded through its full path (and cached under it). With retain, the caller
    // takes one reference.
    static stage::Texture* getTexture(const char* path, bool retain);
    // Gives back one reference. When the count is exactly 1 the texture is taken out of the
    // engine cache first: it is destroyed by this call, once, whoever held that last reference.
    // Null is ignored.
    static void releaseTexture(stage::Texture* texture);
    // The same for the texture the engine cache holds under key (nothing when none).
    static void releaseTexture(const char* key);
    // True when the engine cache has a texture under key.
    static bool isPresetTexture(const char* key);
    // Decodes size bytes of an encoded image (PNG or JPEG, format detected from the data) and
    // adds it to the engine cache under key, unless key is there already. Undecodable data
    // leaves the cache unchanged.
    static void presetTexture(const char* key, const char* data, unsigned size);
    // Frees every texture that only the engine cache holds.
    static void cleanTexture();

    // When true, paths are turned into full paths by the engine's file utilities before
    // loading. False initially.
    static void setFullPathRelativeToResourceDirectory(bool enabled);
    static bool isFullPathRelativeToResourceDirectory();
};

}  // namespace GL2
