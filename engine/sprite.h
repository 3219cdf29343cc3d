#pragma once
// A node that shows a rectangle of a texture.
//
// Texture rectangle: a region of the texture in pixels (x right, y down the image rows from
// the top-left texel); values beyond the texture are allowed (the texture's wrap mode decides
// what they show). Rotated means the region is stored in its texture turned 90° clockwise: it
// then covers rect.size.height texels across and rect.size.width texels down, while rect.size
// keeps the upright size. The region is stretched over the displayed size, which is the node's
// content size.
//
// Colour: the node's drawn colour and alpha (inherited, see Node). With premultiplied colouring
// (opacity modifies RGB, on for premultiplied textures) the vertex colour is colour × alpha in
// RGB as well; otherwise only its alpha channel carries the alpha. Sampling is linear or nearest
// by the node's drawn filtering flag. Blending by the blend function (reset from the texture's
// premultiplied flag whenever another texture is set).
//
// A sprite's anchor starts at its centre (0.5, 0.5).
//
// Flips mirror the texture over the quad without moving the node (flip Y shows the region's
// bottom row at the top).
//
// Drawing goes through Renderer::drawQuad(): consecutive sprites with the same texture,
// program, blend and sampling draw together. A sprite without texture draws its quad in the
// vertex colour with "ShaderPositionColor".

#include "engine/blend_func.h"
#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/renderer.h"

namespace stage {

class GlProgram;
class Texture;

class Sprite : public Node {
  public:
    // Autoreleased; null when a texture given is null.
    static Sprite* create();
    static Sprite* createWithTexture(Texture* texture);
    static Sprite* createWithTexture(Texture* texture, const Rect& rect, bool rotated);

    Sprite();
    ~Sprite() override;

    // Re-initialises without texture: empty rectangle, content size (0, 0), flips off, blend
    // (ONE, ONE_MINUS_SRC_ALPHA), "ShaderPositionColor".
    bool init();
    // Re-initialises with the texture's whole area (or the given region); the content size
    // becomes the region's size. false for a null texture (then as init()).
    bool initWithTexture(Texture* texture);
    bool initWithTexture(Texture* texture, const Rect& rect, bool rotated);

    // Shows another texture (null: none). Retains the new texture and releases the old one;
    // when it differs from the current one, the blend function and premultiplied colouring are
    // reset from its premultiplied flag. A sprite whose rectangle is empty then shows the
    // whole texture. The program follows (textured / untextured) unless a custom one is set.
    virtual void setTexture(Texture* texture);
    Texture* texture() const { return texture_; }

    // The region, not rotated, shown at its own size.
    void setTextureRect(const Rect& rect);
    // The region with its rotated flag, shown at displayedSize (the new content size).
    void setTextureRect(const Rect& rect, bool rotated, const Size& displayedSize);
    const Rect& textureRect() const { return rect_; }
    bool isTextureRectRotated() const { return rectRotated_; }
    // Content size is the displayed size: the region is stretched to it.
    void setContentSize(const Size& size) override;

    void setFlipX(bool flip);
    void setFlipY(bool flip);
    bool isFlipX() const { return flipX_; }
    bool isFlipY() const { return flipY_; }

    // Premultiplied colouring ("opacity modifies RGB").
    void setOpacityModifyRgb(bool modify) { opacityModifyRgb_ = modify; }
    bool isOpacityModifyRgb() const { return opacityModifyRgb_; }

    void setBlendFunc(const BlendFunc& blend) { blend_ = blend; }
    const BlendFunc& blendFunc() const { return blend_; }

    // A program of the sprite's own (retained), kept across texture changes; null (or a
    // standard program) returns to the standard choice: "ShaderPositionTextureColor" with a
    // texture, "ShaderPositionColor" without. No GL work happens before the first draw.
    void setProgram(GlProgram* program);
    // The program the sprite draws with now (built on first use for the standard ones).
    GlProgram* program() const;

    // Draws the quad with the drawn colour, alpha and filtering.
    void draw() override;

    // The quad in node space (positions from (0, 0) to the content size, texture coordinates
    // of the region with rotation and flips applied; colours unset), for nodes that draw a
    // sprite's texture through programs of their own.
    const Quad& localQuad() const { return quad_; }

  protected:
    // The quad in world space with the drawn colour, ready for Renderer::drawQuad().
    Quad worldQuad() const;

  private:
    void updateTexCoords();
    void updatePositions();

    Texture* texture_ = nullptr;
    GlProgram* customProgram_ = nullptr;
    Rect rect_;
    bool rectRotated_ = false;
    bool flipX_ = false;
    bool flipY_ = false;
    bool opacityModifyRgb_ = true;
    BlendFunc blend_;
    Quad quad_{};
};

}  // namespace stage
