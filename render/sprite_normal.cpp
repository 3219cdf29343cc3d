/*
 * Loads a normal map with one reference, which the engine sprite takes over.
 */
#include "render/sprite_normal.h"

#include "render/texture_cache.h"

namespace GL2 {

void SpriteNormal::setNormalMap(const char* path) {
    getSprite().setNormalMap(TextureCache::getTexture(path, true));
}

}  // namespace GL2
