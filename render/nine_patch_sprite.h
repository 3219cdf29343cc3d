#pragma once
// The nine-patch render node for window frames and panels: an image region cut into a 3 × 3
// grid by four insets; the corners keep their size while the edges and the centre stretch to
// the node's size (the engine's scale-9 sprite does the layout, see engine/scale9_sprite.h for
// insets that do not fit and sizes smaller than the corners).
//
// Image: a region given as UV fractions of the texture, with insets in texture pixels as
// (x = left, y = top, width = right, height = bottom), and the atlas's rotated flag. The region
// is drawn as the engine's scale-9 sprite draws it, with linear filtering and premultiplied
// colouring; the node's colour and alpha cascade to it.
//
// Anchor: setAnchorPoint(p) stores (p.x, 1 − p.y) on the engine node.
//
// Blend mode: only once an image is set; Alpha → (ONE, ONE_MINUS_SRC_ALPHA), Add → (ONE, ONE),
// other values change nothing. A later setImage() does not apply a mode set before it.
//
// GL thread only.

#include "engine/geometry.h"
#include "engine/scale9_sprite.h"
#include "render/abcc_node.h"
#include "render/color.h"
#include "render/node_base.h"

namespace GL2 {

class NinePatchSprite : public NodeBase {
  public:
    // The engine side: a scale-9 sprite that loads its image through GL2::TextureCache. The text
    // edit node uses create() for its background.
    class NinePatchEngineSprite : public stage::Scale9Sprite {
      public:
        // Constructed, initialised empty and autoreleased; null when initialisation fails.
        static NinePatchEngineSprite* create();
        NinePatchEngineSprite() = default;
        // Gives the texture back (_removeTexture) before the scale-9 sprite goes.
        ~NinePatchEngineSprite() override;

        // See above; size is the displayed size in points. False (the previous image kept) when
        // the image does not load or no batch node can be made.
        bool setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                      const stage::Rect& insets, bool rotated);
        void setBlendMode(BlendMode mode);
        // Drops the parts and gives back the batch node's reference on the texture.
        void _removeTexture();
        // As the scale-9 sprite's, then premultiplied colouring on.
        bool updateWithBatchNode(stage::SpriteBatchNode* batch, const stage::Rect& region,
                                 bool rotated, const stage::Rect& capInsets) override;
    };

    NinePatchSprite();
    ~NinePatchSprite() override;

    // As NinePatchEngineSprite::setImage; the result is not passed on.
    void setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                  const stage::Rect& insets, bool rotated);
    // The engine node's content size: the nine parts are laid out again.
    void setSize(const stage::Size& size) override;
    stage::Size getSize() override;
    // Stores (p.x, 1 − p.y).
    void setAnchorPoint(const AnimationBuilder::TPoint<float>& anchor) override;
    void setIsHitTestEnable(bool enable) override;
    virtual void setBlendMode(BlendMode mode);

    ABCCNode<NinePatchEngineSprite>& engineSprite() { return sprite_; }

  private:
    ABCCNode<NinePatchEngineSprite> sprite_;
};

}  // namespace GL2
