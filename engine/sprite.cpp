/*
 * Keeps a textured rectangle as a quad in the node's own coordinates and hands a transformed copy
 * to the renderer on each draw. The quad has two independent halves: updatePositions() derives the
 * corners from the content size, and updateTexCoords() derives the texture coordinates from the
 * texture, its region and the flips. A setter must rerun the half whose inputs it changes, since
 * draw() uses the stored quad as it stands. The sprite holds a reference to its texture and to its
 * custom program until they are replaced or it is destroyed.
 */
#include "engine/sprite.h"

#include <utility>

#include "engine/gl_program.h"
#include "engine/program_cache.h"
#include "engine/texture.h"

namespace stage {

Sprite* Sprite::create() {
    auto* sprite = new Sprite();
    sprite->autorelease();
    return sprite;
}

Sprite* Sprite::createWithTexture(Texture* texture) {
    if (texture == nullptr) {
        return nullptr;
    }
    auto* sprite = new Sprite();
    sprite->initWithTexture(texture);
    sprite->autorelease();
    return sprite;
}

Sprite* Sprite::createWithTexture(Texture* texture, const Rect& rect, bool rotated) {
    if (texture == nullptr) {
        return nullptr;
    }
    auto* sprite = new Sprite();
    sprite->initWithTexture(texture, rect, rotated);
    sprite->autorelease();
    return sprite;
}

Sprite::Sprite() {
    setDrawsContent(true);
    setAnchorPoint(Point(0.5f, 0.5f));
    init();
}

Sprite::~Sprite() {
    if (texture_ != nullptr) {
        texture_->release();
    }
    if (customProgram_ != nullptr) {
        customProgram_->release();
    }
}

// Returns the sprite to its empty, untextured state and can be called repeatedly. The texture is
// cleared before updateTexCoords() runs, so the coordinates become 0. A custom program is left in
// place.
bool Sprite::init() {
    if (texture_ != nullptr) {
        texture_->release();
        texture_ = nullptr;
    }
    flipX_ = flipY_ = false;
    opacityModifyRgb_ = true;
    blend_ = BlendFunc::alphaPremultiplied();
    rectRotated_ = false;
    rect_ = Rect();
    setContentSize(Size());
    updateTexCoords();
    return true;
}

bool Sprite::initWithTexture(Texture* texture) {
    // A null texture still resets the sprite, so whatever it showed before is gone although the
    // call returns false.
    if (texture == nullptr) {
        init();
        return false;
    }
    const Size size = texture->contentSize();
    return initWithTexture(texture, Rect(0, 0, size.width, size.height), false);
}

bool Sprite::initWithTexture(Texture* texture, const Rect& rect, bool rotated) {
    if (texture == nullptr) {
        init();
        return false;
    }
    // init() drops the current texture, which may be this one and held by this sprite alone.
    texture->retain();
    init();
    setTexture(texture);
    // After init() the region is empty, so setTexture() has just selected the whole texture; this
    // call puts the requested region in its place.
    setTextureRect(rect, rotated, rect.size);
    // Drops only the temporary reference taken above; setTexture() holds its own.
    texture->release();
    return true;
}

void Sprite::setTexture(Texture* texture) {
    // Setting the same texture again keeps the current blend mode, while a different one resets it
    // to suit its alpha.
    if (texture != texture_) {
        assignRetained(texture_, texture);
        const bool premultiplied = texture == nullptr || texture->hasPremultipliedAlpha();
        blend_ =
            premultiplied ? BlendFunc::alphaPremultiplied() : BlendFunc::alphaNonPremultiplied();
        opacityModifyRgb_ = premultiplied;
    }
    // An empty region means none was chosen yet, so the whole texture is shown. Otherwise region
    // and size survive the change and only the coordinates are recomputed: an edge at 32 texels is
    // 0.5 in a 64-wide texture and 0.25 in a 128-wide one.
    if (texture != nullptr && rect_.size.width == 0.f && rect_.size.height == 0.f) {
        const Size size = texture->contentSize();
        setTextureRect(Rect(0, 0, size.width, size.height), false, size);
        return;
    }
    updateTexCoords();
}

void Sprite::setProgram(GlProgram* program) {
    // A standard program is stored as null, so program() goes on choosing by whether there is a
    // texture, even if that changes later.
    if (program != nullptr && ProgramCache::shared().isStandardProgram(program)) {
        program = nullptr;
    }
    assignRetained(customProgram_, program);
}

GlProgram* Sprite::program() const {
    if (customProgram_ != nullptr) {
        return customProgram_;
    }
    ProgramCache& cache = ProgramCache::shared();
    return texture_ != nullptr ? cache.positionTextureColor() : cache.positionColor();
}

void Sprite::setTextureRect(const Rect& rect) {
    setTextureRect(rect, false, rect.size);
}

// The region is in texels and its size is that of the upright image, even when rotated. A
// displayedSize that differs from it stretches the image.
void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& displayedSize) {
    rect_ = rect;
    rectRotated_ = rotated;
    setContentSize(displayedSize);
    updateTexCoords();
}

// Moves the corners along with the size; the texture coordinates stay, so the same texels are
// stretched.
void Sprite::setContentSize(const Size& size) {
    Node::setContentSize(size);
    updatePositions();
}

void Sprite::setFlipX(bool flip) {
    if (flipX_ != flip) {
        flipX_ = flip;
        updateTexCoords();
    }
}

void Sprite::setFlipY(bool flip) {
    if (flipY_ != flip) {
        flipY_ = flip;
        updateTexCoords();
    }
}

void Sprite::updatePositions() {
    const Size& size = contentSize();
    quad_.bl.x = quad_.tl.x = 0.f;
    quad_.br.x = quad_.tr.x = size.width;
    quad_.bl.y = quad_.br.y = 0.f;
    quad_.tl.y = quad_.tr.y = size.height;
    quad_.bl.z = quad_.br.z = quad_.tl.z = quad_.tr.z = 0.f;
}

void Sprite::updateTexCoords() {
    if (texture_ == nullptr) {
        quad_.bl.u = quad_.bl.v = quad_.br.u = quad_.br.v = 0.f;
        quad_.tl.u = quad_.tl.v = quad_.tr.u = quad_.tr.v = 0.f;
        return;
    }
    const float w = float(texture_->pixelWidth());
    const float h = float(texture_->pixelHeight());
    // Avoids dividing by zero; the previous coordinates remain.
    if (w <= 0.f || h <= 0.f) {
        return;
    }
    if (rectRotated_) {
        // Stored turned clockwise: the upright image's left edge runs along the region's top
        // texel row and its bottom edge along the region's left column.
        float left = rect_.origin.x / w;
        // Height is added to x and width to y because the stored region lies on its side. For a
        // region at (10, 20), 30 wide and 50 high, in a 100 by 100 texture, u runs from 0.1 to 0.6
        // and v from 0.2 to 0.5.
        float right = (rect_.origin.x + rect_.size.height) / w;
        float top = rect_.origin.y / h;
        float bottom = (rect_.origin.y + rect_.size.width) / h;
        // The image's horizontal axis runs along v here, so a horizontal flip swaps top and
        // bottom.
        if (flipX_) {
            std::swap(top, bottom);
        }
        if (flipY_) {
            std::swap(left, right);
        }
        quad_.bl.u = left;
        quad_.bl.v = top;
        quad_.br.u = left;
        quad_.br.v = bottom;
        quad_.tl.u = right;
        quad_.tl.v = top;
        quad_.tr.u = right;
        quad_.tr.v = bottom;
    } else {
        float left = rect_.origin.x / w;
        float right = (rect_.origin.x + rect_.size.width) / w;
        float top = rect_.origin.y / h;
        float bottom = (rect_.origin.y + rect_.size.height) / h;
        if (flipX_) {
            std::swap(left, right);
        }
        if (flipY_) {
            std::swap(top, bottom);
        }
        // Quad y grows upwards while v grows down the region, so the bottom corners take the
        // larger v.
        quad_.bl.u = left;
        quad_.bl.v = bottom;
        quad_.br.u = right;
        quad_.br.v = bottom;
        quad_.tl.u = left;
        quad_.tl.v = top;
        quad_.tr.u = right;
        quad_.tr.v = top;
    }
}

Quad Sprite::worldQuad() const {
    const AffineTransform t = concat(drawnTransform(), Renderer::shared().modelTop());
    const Color4B color = Color4B::fromFloats(drawnColor(), drawnAlpha(), opacityModifyRgb_);
    // Works on a copy, so quad_ stays in local coordinates and the transform is not applied twice
    // on the next draw.
    Quad q = quad_;
    for (V3fC4bT2f* v : {&q.bl, &q.br, &q.tl, &q.tr}) {
        const Point p = t.apply(Point(v->x, v->y));
        v->x = p.x;
        v->y = p.y;
        v->color = color;
    }
    return q;
}

void Sprite::draw() {
    const Size& size = contentSize();
    if (size.width == 0.f || size.height == 0.f) {
        return;
    }
    GlProgram* drawing = program();
    if (drawing == nullptr) {
        return;
    }
    // texture_ may be null here; program() has then picked the colour-only program unless a custom
    // one is set.
    Renderer::shared().drawQuad(worldQuad(), texture_, drawing, blend_, drawnAntiAlias());
}

}  // namespace stage
