#pragma once
// A mask node: cuts its content out with the alpha channel of an image.
//
// Content: the render nodes added as children (sprites, labels, other masks). Every frame the
// mask draws them off screen into a render target of its own, then draws that target once
// through a two-texture program that multiplies the content's alpha with the mask image's:
//     alpha = (1 − (1 − mask alpha) × strength) × content alpha
// so a strength of 0 shows the content unmasked, 1 applies the mask image fully. Where the
// content is fully transparent nothing is drawn, whatever the mask.
//
// Strength: the engine node's alpha (setAlpha on engineNode, as the animation runtime's alpha
// channel does), redirected to the render target; the mask's own alpha is not changed.
//
// Sizes: the render target has the size given to setImage() in points (truncated to whole
// points), sized in device pixels (points × content scale × view scale), drawn with its corner
// at (−width × anchor x, −height × anchor y) of the mask's position. A size without pixels or
// beyond the GL limit gives no target: the mask then draws nothing (logged once).
//
// UV rectangles are fractions 0..1 of the mask image; rotated says the region is stored turned
// 90° in its atlas.
//
// Without an image the mask draws nothing, not even its children. A mask never takes part in
// hit testing: its image holder is never visited, whatever setIsHitTestEnable() says.
//
// GL thread only.

#include "engine/geometry.h"
#include "engine/node.h"
#include "engine/render_texture.h"
#include "engine/sprite.h"
#include "render/abcc_node.h"
#include "render/node_base.h"

namespace stage {
class GlProgram;
class Texture;
}  // namespace stage

namespace GL2 {

class Mask : public NodeBase {
  public:
    // The render target: holds the content and draws it masked.
    class MaskTexture : public stage::RenderTexture {
      public:
        // A target of width × height points (device pixels) masking with the region uv of
        // mask (which it retains); autoreleased, null (logged) when no target can be made.
        static MaskTexture* create(int width, int height, stage::Texture* mask,
                                   const stage::Rect& uv, bool rotated, bool antiAlias);
        ~MaskTexture() override;

        // The mask region in mask-texture pixels (stored as fractions).
        stage::Rect getTextureUVRect() const;
        void setTextureUVRect(const stage::Rect& uv) { uv_ = uv; }
        stage::Texture* maskTexture() const { return mask_; }
        bool isRotated() const { return rotated_; }

        // Draws the content through the mask program with this node's alpha as the strength.
        void draw() override;

      private:
        MaskTexture(stage::Texture* mask, const stage::Rect& uv, bool rotated);
        bool _initShader();

        stage::Texture* mask_;
        stage::Rect uv_;
        bool rotated_;
        stage::GlProgram* program_ = nullptr;
        int textureLocation_ = -1;
        int maskLocation_ = -1;
        int maskAlphaLocation_ = -1;
    };

    // The engine node of the mask: the children's parent; does the off-screen pass.
    class MaskObject : public stage::Node {
      public:
        MaskObject();
        ~MaskObject() override;

        void setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                      bool rotated, bool antiAlias);
        // Replaces the render target (null when it cannot be made).
        void _createRenderTexture(int width, int height, const stage::Rect& uv, bool rotated,
                                  bool antiAlias);
        // Gives back the holder's texture (none: nothing happens).
        void _removeTexture(stage::Sprite* holder);
        // The mask strength: goes to the render target (nothing without one).
        void setAlpha(float alpha) override;
        // The off-screen pass, then the target drawn masked; children keep their visibility.
        void visit() override;

        ABCCNode<stage::Sprite>& imageHolder() { return holder_; }
        const ABCCNode<stage::Sprite>& imageHolder() const { return holder_; }
        MaskTexture* renderTexture() const { return renderTexture_; }

      private:
        ABCCNode<stage::Sprite> holder_;
        MaskTexture* renderTexture_ = nullptr;
    };

    Mask();
    ~Mask() override;

    // The mask image: the region uv of the image at path, a render target of size; see above.
    // An image that does not load leaves the holder without texture while an earlier target
    // keeps drawing with the earlier image. size and uv are stored either way.
    void setImage(const char* path, const stage::Size& size, const stage::Rect& uv, bool rotated,
                  bool antiAlias);
    // Stored only (the render target keeps the size given to setImage()).
    void setSize(const stage::Size& size) override { size_ = size; }
    stage::Size getSize() override { return size_; }
    // The UV region in use; the zero rectangle without an image.
    stage::Rect getTextureUVRect() const;
    // Uses another region of the image (nothing without one); the initial coordinates stay.
    void setTextureUVRect(const stage::Rect& uv);
    // The region given to setImage(), (0, 0, 1, 1) before.
    stage::Rect getInitTextureCoords() const { return initUV_; }
    // Lets the mask image repeat: both sides powers of two → linear filtering and repeat
    // wrapping (on every call); otherwise the message box "Invalid Texture" tells the sizes and
    // the texture stays as it is. Nothing without an image.
    void setTilingTexture();
    // Sets the holder's hit-test bit; the mask is never hit either way.
    void setIsHitTestEnable(bool enable) override;

    MaskObject& maskObject() { return object_; }

  private:
    MaskObject object_;
    stage::Rect initUV_{0.f, 0.f, 1.f, 1.f};
    stage::Size size_;
};

}  // namespace GL2
