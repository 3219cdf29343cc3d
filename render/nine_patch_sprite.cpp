/*
 * Shows a stretchable image by wrapping an engine scale-9 sprite in a render node. The outer node
 * forwards size, anchor, blend mode and image calls to an engine sprite that it holds as a member.
 * That inner sprite gets its texture from the texture cache, converts the region and insets to
 * pixels, and builds its parts on a batch node. On destruction the texture goes back through the
 * same cache, so the parts and the batch's texture pointer have to be cleared in a set order.
 */
#include "render/nine_patch_sprite.h"

#include "engine/sprite_batch_node.h"
#include "engine/texture.h"
#include "render/blend_mode.h"
#include "render/texture_cache.h"

namespace GL2 {

// ---- NinePatchEngineSprite ------------------------------------------------------------------

NinePatchSprite::NinePatchEngineSprite* NinePatchSprite::NinePatchEngineSprite::create() {
    auto* sprite = new NinePatchEngineSprite();
    if (!sprite->init()) {
        sprite->release();
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

NinePatchSprite::NinePatchEngineSprite::~NinePatchEngineSprite() {
    // Runs while the base class is still alive, so batchNode() and removeParts() remain usable.
    _removeTexture();
}

bool NinePatchSprite::NinePatchEngineSprite::setImage(const char* path, const stage::Size& size,
                                                      const stage::Rect& uv,
                                                      const stage::Rect& insets, bool rotated) {
    stage::Texture* texture = TextureCache::getTexture(path, false);
    if (texture == nullptr) {
        return false;
    }
    // Capacity for nine quads, one for each cell of the 3 × 3 grid.
    stage::SpriteBatchNode* batch = stage::SpriteBatchNode::create(texture, 9);
    if (batch == nullptr) {
        return false;
    }
    // The region arrives as fractions but the insets are already in pixels, so the region is
    // converted before the two are combined. A 60 × 40 region with insets of left 10, top 8, right
    // 12 and bottom 6 has its centre cell at (10, 8), sized 38 × 26.
    const float w = float(texture->pixelWidth());
    const float h = float(texture->pixelHeight());
    const stage::Rect region(uv.origin.x * w, uv.origin.y * h, uv.size.width * w,
                             uv.size.height * h);
    // The centre cell, from the left and top insets to the right and bottom ones.
    const stage::Rect capInsets(insets.origin.x, insets.origin.y,
                                region.size.width - (insets.origin.x + insets.size.width),
                                region.size.height - (insets.origin.y + insets.size.height));
    if (!initWithBatchNode(batch, region, rotated, capInsets)) {
        return false;
    }
    setContentSize(size);
    batch->setAntiAlias(true);
    return true;
}

bool NinePatchSprite::NinePatchEngineSprite::updateWithBatchNode(stage::SpriteBatchNode* batch,
                                                                 const stage::Rect& region,
                                                                 bool rotated,
                                                                 const stage::Rect& capInsets) {
    if (!stage::Scale9Sprite::updateWithBatchNode(batch, region, rotated, capInsets)) {
        return false;
    }
    // Set after the base class has succeeded; a failed update leaves the flag as it was.
    setOpacityModifyRgb(true);
    return true;
}

void NinePatchSprite::NinePatchEngineSprite::setBlendMode(BlendMode mode) {
    stage::SpriteBatchNode* batch = batchNode();
    if (batch == nullptr) {
        return;
    }
    stage::BlendFunc func;
    // An unsupported mode makes blendFuncFor() return false, and the batch keeps its current blend
    // function.
    if (blendFuncFor(mode, func)) {
        batch->setBlendFunc(func);
    }
}

void NinePatchSprite::NinePatchEngineSprite::_removeTexture() {
    stage::SpriteBatchNode* batch = batchNode();
    if (batch == nullptr) {
        return;
    }
    // The parts go first, while the batch still has its texture.
    removeParts();
    if (stage::Texture* texture = batch->texture()) {
        TextureCache::releaseTexture(texture);
        // Offsets the reference that setTexture(nullptr) drops, so the texture is given back once,
        // through the cache. A repeated call finds no texture on the batch and skips this block.
        texture->retain();
        batch->setTexture(nullptr);
    }
}

// ---- NinePatchSprite ------------------------------------------------------------------------

NinePatchSprite::NinePatchSprite() : NodeBase(sprite_) {}

NinePatchSprite::~NinePatchSprite() {
    sprite_.stopAllActions();
    // The sprite is a member, not a heap object of its own. The extra reference keeps its count
    // above zero when the parent lets go, so removal cannot try to delete it; its storage ends
    // with this node.
    sprite_.retain();
    sprite_.removeFromParent(true);
}

void NinePatchSprite::setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                               const stage::Rect& insets, bool rotated) {
    sprite_.setImage(path, size, uv, insets, rotated);
}

void NinePatchSprite::setSize(const stage::Size& size) {
    sprite_.setContentSize(size);
}

stage::Size NinePatchSprite::getSize() {
    return sprite_.contentSize();
}

void NinePatchSprite::setAnchorPoint(const AnimationBuilder::TPoint<float>& anchor) {
    // Flips the vertical axis: an anchor of (0.5, 0.25) is stored as (0.5, 0.75).
    sprite_.setAnchorPoint(stage::Point(anchor.x, 1.f - anchor.y));
}

void NinePatchSprite::setIsHitTestEnable(bool enable) {
    sprite_.setIsHitTestEnable(enable);
}

void NinePatchSprite::setBlendMode(BlendMode mode) {
    sprite_.setBlendMode(mode);
}

}  // namespace GL2
