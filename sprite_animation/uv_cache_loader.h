#pragma once
// The process-wide cache of loaded UV atlases, kept per project document and per item (the
// JSON object of the node, emitter or sprite-animation file that named the atlas, by address).
// Two items naming the same atlas get two loaders; a project's loaders live until
// releasePackerJson() of that project, which the manager calls when the project's parsed data
// is released.
//
// GL thread only; no locks.

#include <json/value.h>

#include <cstddef>

namespace AnimationBuilder::SpriteAnimation {

class UVLoader;

class UVCacheLoader {
  public:
    UVCacheLoader() = delete;

    // The loader cached for (project, item), or a new one loaded from path (atlas image loaded
    // too with loadTexture). Null when the file is missing or does not parse; the project's
    // entry stays (empty) then. The loader is owned by the cache.
    static UVLoader* loadPackerJson(const char* path, const Json::Value& project,
                                    const Json::Value& item, bool loadTexture);
    // Destroys every loader cached for the project (releasing their atlas textures). False
    // when the project had no entry.
    static bool releasePackerJson(const Json::Value& project);
    // Number of projects with an entry.
    static size_t getParsedUVCount();
};

}  // namespace AnimationBuilder::SpriteAnimation
