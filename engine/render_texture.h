#pragma once
// An offscreen drawing target: an RGBA8 texture (premultiplied colour, like every engine
// texture) behind a framebuffer of its own, and a sprite that shows it.
//
// Size: the target is made for a size in points, which becomes this node's content size and
// the sprite's displayed size (begin() maps the sprite's size onto the target). Its texture has
// that many pixels, or, with the device-pixel option on, size × the director's content scale × the
// GL view's scale on each axis (rounded to the nearest pixel), so content drawn into it keeps the
// screen's resolution.
//
// Drawing into it:
//     target->begin(0, 0, 0, 0, worldToTarget);  // clears; nodes visited now draw into it
//     child->visit();
//     target->end();                             // back to whatever was bound before
// begin() flushes the sprite batch and saves the bound framebuffer, the viewport, the scissor
// test, the projection and view and the model stack's top; it binds the target, sets the
// viewport to its pixels, a projection that maps (0, 0)–size in points onto it (y up), an
// identity view, and `worldToTarget` as the model top as it stands (drawn transforms are world
// transforms; the caller says how world points map into the target), turns scissoring off and
// clears. end() flushes and restores all of it. Begin/end pairs of different targets nest; a
// target that is already drawing refuses a second begin().
//
// Its sprite is a child of this node covering (0, 0)–size, turned over by a y scale of −1 so
// that what was drawn at the target's bottom shows at the bottom; its quad keeps the texture's
// own coordinates (the quad's top corners sample the first texel row, the target's bottom), for
// nodes that draw the target through programs of their own. Visiting this node shows the
// content.
// Sampling is linear or nearest by the flag given at creation (the texture's own parameters,
// and the sprite's filtering).
//
// Context loss: the texture comes back blank with every other texture; the framebuffer is
// made again at the next begin() (the renderer's context generation tells). Content drawn
// before the loss is gone until drawn again.
//
// Reference counted; GL thread only.

#include "engine/geometry.h"
#include "engine/node.h"

namespace stage {

class Sprite;
class Texture;

class RenderTexture : public Node {
  public:
    // A target of width × height points with the device-pixel option off; autoreleased, null
    // (logged) when initTarget() fails.
    static RenderTexture* create(float width, float height, bool linear);

    RenderTexture();
    ~RenderTexture() override;

    // Sizes the next initTarget() in device pixels (see above). Off by default.
    void setDevicePixels(bool enabled) { devicePixels_ = enabled; }
    bool isDevicePixels() const { return devicePixels_; }

    // Makes the texture, framebuffer and sprite for width × height points (replacing earlier
    // ones). False, logged, with nothing allocated, when a side in pixels is < 1 or beyond the
    // GL maximum (texture and renderbuffer), or when the framebuffer is incomplete.
    bool initTarget(float width, float height, bool linear);

    // See above. Clear colour components 0..1 (premultiplied). False (nothing bound) without a
    // target or while already drawing.
    bool begin(float r, float g, float b, float a,
               const AffineTransform& worldToTarget = AffineTransform::identity());
    // Ends what begin() started; ignored when not drawing.
    void end();
    bool isDrawing() const { return drawing_; }

    // The sprite showing the target (null before initTarget()); owned as a child of this node.
    Sprite* sprite() const { return sprite_; }
    // The target's texture (null before initTarget()); held by the sprite.
    Texture* texture() const;
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }

  private:
    struct Saved {
        int framebuffer = 0;
        int viewport[4] = {0, 0, 0, 0};
        bool scissor = false;
    };

    bool makeFramebuffer();
    void deleteFramebuffer();

    Sprite* sprite_ = nullptr;
    unsigned framebuffer_ = 0;
    unsigned framebufferGeneration_ = 0;
    int pixelWidth_ = 0;
    int pixelHeight_ = 0;
    bool devicePixels_ = false;
    bool drawing_ = false;
    Saved saved_;
};

}  // namespace stage
