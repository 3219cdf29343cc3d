#pragma once
// The plain image node: one engine sprite of kind T (the engine's sprite, or
// NormalMappedSprite for lit sprites), embedded in the render node and linked back to the
// animation runtime for hit testing (ABCCNode). Operations as SpriteNode states them.
//
// Textures: the engine sprite holds one reference on the texture it shows. Images are loaded
// by path through GL2::TextureCache, which leaves them in the engine's texture cache; dropping
// a texture (a new image, destruction) gives back only the sprite's reference, so a texture
// loaded by path stays cached until the cache is cleaned.
//
// Blend mode: kept in the engine sprite's blend function; setImage() re-applies the mode in
// force before it, since giving the engine sprite a texture resets its blending.
//
// Destruction: the texture is dropped, then the engine sprite goes in the fixed order of
// embedded engine nodes (actions stopped, one extra reference, removed from its parent with
// clean-up, destroyed), then the NodeBase part.
//
// Instantiated for stage::Sprite and NormalMappedSprite. GL thread only.

#include "engine/geometry.h"
#include "engine/sprite.h"
#include "render/abcc_node.h"
#include "render/normal_mapped_sprite.h"
#include "render/sprite_node.h"
#include "render/tnode.h"

namespace GL2 {

template <typename T>
class SpriteBase : private EmbeddedEngineNode<ABCCNode<T>>, public SpriteNode {
  public:
    using EngineSprite = ABCCNode<T>;

    // An engine sprite without texture; hit-test and draw-rect bits clear.
    SpriteBase();
    ~SpriteBase() override;

    EngineSprite& getSprite() { return EmbeddedEngineNode<EngineSprite>::engine(); }
    const EngineSprite& getSprite() const { return EmbeddedEngineNode<EngineSprite>::engine(); }

    // Displayed size in points: the current region is stretched to it.
    void setSize(const stage::Size& size) override;
    // The engine sprite's content size.
    stage::Size getSize() override;
    void setIsHitTestEnable(bool enable) override;
    // Recorded in the engine sprite's draw-rect bit; nothing draws from it.
    void setIsDrawRect(bool draw) override;

    bool setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                  bool rotated) override;
    void setTexture(stage::Texture* texture) override;
    stage::Texture* getTexture() override;
    void initWithTexture(stage::Texture* texture) override;
    void setTextureRect(const stage::Rect& pixels, bool rotated) override;
    stage::Rect getTextureUVRect() override;
    void setTextureUVRect(const stage::Rect& uv) override;
    BlendMode getBlendMode() override;
    void setBlendMode(BlendMode mode) override;
    // Plain sprites do not tile.
    void setTilingTexture() override {}
    stage::Rect getInitTextureCoords() override { return stage::Rect(0.f, 0.f, 1.f, 1.f); }

  protected:
    // Gives back the engine sprite's reference on its texture and leaves it without one.
    void dropTexture();
};

extern template class SpriteBase<stage::Sprite>;
extern template class SpriteBase<NormalMappedSprite>;

}  // namespace GL2
