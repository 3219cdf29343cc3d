#pragma once
// The image node whose region is animated by UV tracks: as SpriteBase, and it can let its
// texture repeat so that regions beyond 0..1 show the image tiled.
//
// Tiling (setTilingTexture): needs a texture whose sides are both powers of two. Any other
// texture is never set to repeat: each attempt shows the engine's message box titled
// "Invalid Texture" naming the sides. Otherwise the texture's parameters become linear
// filtering and repeat on both axes, once per node. The parameters belong to the texture, so
// every sprite sharing it repeats from then on. Without a texture nothing happens (a sprite
// created before its image repeats from the first call after the image is set).
//
// Instantiated for stage::Sprite and NormalMappedSprite. GL thread only.

#include "render/sprite_base.h"

namespace GL2 {

template <typename T>
class SpriteTilingBase : public SpriteBase<T> {
  public:
    SpriteTilingBase() = default;

    // As SpriteBase, then remembers uv as the initial texture coordinates (also when the image
    // does not load). Tiling already applied stays applied.
    bool setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                  bool rotated) override;
    void setTilingTexture() override;
    // The uv of the last setImage(); (0, 0, 1, 1) before any.
    stage::Rect getInitTextureCoords() override { return initTextureCoords_; }
    bool isTilingApplied() const { return tilingApplied_; }

  private:
    stage::Rect initTextureCoords_{0.f, 0.f, 1.f, 1.f};
    bool tilingApplied_ = false;
};

extern template class SpriteTilingBase<stage::Sprite>;
extern template class SpriteTilingBase<NormalMappedSprite>;

}  // namespace GL2
