#pragma once
// The interface of the image nodes of a layer: a rectangle of a texture drawn at a given size
// with a blend mode. Three kinds implement it (sprite_base.h, sprite_tiling_base.h,
// sprite_normal.h); the animation runtime talks to them only through these operations.
//
// Coordinates: `uv` rectangles are fractions of the whole texture (0..1 across it; values
// beyond address texels outside the texture, which only a repeating texture shows); `pixels`
// rectangles are texels from the texture's top-left corner. Sizes are points.
//
// Every sprite shows its image flipped vertically, because layers are drawn under a root whose
// y axis points down: images appear upright there.
//
// GL thread only.

#include "engine/geometry.h"
#include "render/color.h"
#include "render/node_base.h"

namespace stage {
class Texture;
}

namespace GL2 {

class SpriteNode : public NodeBase {
  public:
    using NodeBase::NodeBase;

    // Loads the image at path through GL2::TextureCache (no reference of the caller's) and
    // shows its part `uv` at `size`; `rotated` says the region is stored turned clockwise in
    // its atlas. The blend mode in force before the call is kept. false when the image does
    // not load: the sprite is then left without texture (the previous one is dropped already).
    virtual bool setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                          bool rotated) = 0;
    // Shows the whole texture (null: none), flipped for the layer. The blend function follows
    // the texture.
    virtual void setTexture(stage::Texture* texture) = 0;
    // The texture shown, null when none.
    virtual stage::Texture* getTexture() = 0;
    // Re-initialises the engine sprite with the texture's whole area (engine defaults
    // otherwise, not flipped).
    virtual void initWithTexture(stage::Texture* texture) = 0;
    // Shows a region in texels; the displayed size becomes the region's size.
    virtual void setTextureRect(const stage::Rect& pixels, bool rotated) = 0;
    // The region shown as UV fractions; (0, 0, 0, 0) without texture.
    virtual stage::Rect getTextureUVRect() = 0;
    // Shows another region, keeping the rotated flag and the displayed size. Nothing without
    // texture.
    virtual void setTextureUVRect(const stage::Rect& uv) = 0;
    // Add exactly when the blend function is (ONE, ONE), else Alpha.
    virtual BlendMode getBlendMode() = 0;
    // Alpha or Add; any other value is ignored.
    virtual void setBlendMode(BlendMode mode) = 0;
    // Lets the texture repeat (tiling sprites; the others ignore it).
    virtual void setTilingTexture() = 0;
    // The UV rectangle the image was set with (tiling sprites), (0, 0, 1, 1) otherwise.
    virtual stage::Rect getInitTextureCoords() = 0;
};

}  // namespace GL2
