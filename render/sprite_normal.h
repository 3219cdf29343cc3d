#pragma once
// The normal-mapped image node: a tiling sprite over NormalMappedSprite, lit by the current
// light (light_source.h). The node factory creates it only when the normal map loads.
//
// GL thread only.

#include "render/normal_mapped_sprite.h"
#include "render/sprite_tiling_base.h"

namespace GL2 {

class SpriteNormal : public SpriteTilingBase<NormalMappedSprite> {
  public:
    SpriteNormal() = default;

    // Loads the normal map through GL2::TextureCache with one reference for the sprite (given
    // back when it is replaced or the sprite goes) and hands it to the engine sprite, which
    // then draws lit. A path that does not load leaves the sprite without normal map (drawn
    // unlit, as a plain sprite).
    void setNormalMap(const char* path);
};

}  // namespace GL2
