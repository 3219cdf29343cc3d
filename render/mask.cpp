#include "render/mask.h"

#include <utility>
#include <vector>

#include "engine/renderer.h"
#include "engine/texture.h"
#include "render/detail/tiling.h"
#include "render/texture_cache.h"

namespace GL2 {

// ---- Mask -----------------------------------------------------------------------------------

Mask::Mask() : NodeBase(object_) {}

Mask::~Mask() {
    object_.stopAllActions();
    object_.retain();
    object_.removeFromParent(true);
}

void Mask::setImage(const char* path, const stage::Size& size, const stage::Rect& uv, bool rotated,
                    bool antiAlias) {
    object_.setImage(path, size, uv, rotated, antiAlias);
    size_ = size;
    initUV_ = uv;
}

stage::Rect Mask::getTextureUVRect() const {
    const stage::Texture* image = object_.imageHolder().texture();
    const MaskTexture* target = object_.renderTexture();
    if (image == nullptr || target == nullptr) {
        return stage::Rect();
    }
    const stage::Rect pixels = target->getTextureUVRect();
    const float w = float(image->pixelWidth());
    const float h = float(image->pixelHeight());
    return stage::Rect(pixels.origin.x / w, pixels.origin.y / h, pixels.size.width / w,
                       pixels.size.height / h);
}

void Mask::setTextureUVRect(const stage::Rect& uv) {
    if (object_.imageHolder().texture() != nullptr && object_.renderTexture() != nullptr) {
        object_.renderTexture()->setTextureUVRect(uv);
    }
}

void Mask::setTilingTexture() {
    stage::Texture* texture = object_.imageHolder().texture();
    if (detail::checkTileable(texture)) {
        detail::setRepeat(texture);
    }
}

void Mask::setIsHitTestEnable(bool enable) {
    object_.imageHolder().setIsHitTestEnable(enable);
}

// ---- MaskObject -----------------------------------------------------------------------------

Mask::MaskObject::MaskObject() {
    setDrawsContent(true);
}

Mask::MaskObject::~MaskObject() {
    _removeTexture(&holder_);
}

void Mask::MaskObject::_removeTexture(stage::Sprite* holder) {
    if (holder != nullptr && holder->texture() != nullptr) {
        holder->setTexture(nullptr);
    }
}

void Mask::MaskObject::setImage(const char* path, const stage::Size& size, const stage::Rect& uv,
                                bool rotated, bool antiAlias) {
    _removeTexture(&holder_);
    stage::Texture* texture = TextureCache::getTexture(path, false);
    if (texture == nullptr) {
        return;
    }
    holder_.initWithTexture(texture);
    holder_.setAnchorPoint(stage::Point(0, 0));
    _createRenderTexture(int(size.width), int(size.height), uv, rotated, antiAlias);
}

void Mask::MaskObject::_createRenderTexture(int width, int height, const stage::Rect& uv,
                                            bool rotated, bool antiAlias) {
    if (renderTexture_ != nullptr) {
        MaskTexture* old = std::exchange(renderTexture_, nullptr);
        old->removeFromParent(true);
    }
    MaskTexture* target =
        MaskTexture::create(width, height, holder_.texture(), uv, rotated, antiAlias);
    if (target == nullptr) {
        return;
    }
    renderTexture_ = target;
    addChild(target);
}

void Mask::MaskObject::setAlpha(float alpha) {
    if (renderTexture_ != nullptr) {
        renderTexture_->setAlpha(alpha);
    }
}

void Mask::MaskObject::visit() {
    if (renderTexture_ == nullptr || !isVisible()) {
        return;
    }
    // The children inherit this frame's state, not the previous visit's.
    refreshDrawnState();
    stage::Renderer::shared().flushBatch();
    // Children are placed in the target's own space (below), so world points map back
    // through this node's transform.
    if (!renderTexture_->begin(0.f, 0.f, 0.f, 0.f, drawnTransform().invert())) {
        return;
    }
    const stage::Size size = renderTexture_->sprite()->contentSize();
    const float w = size.width;
    const float h = size.height;
    const stage::Point anchor = anchorPoint();

    // Index loop over a copy: a child's visit may change the child list.
    const std::vector<stage::Node*> children = this->children();
    std::vector<std::pair<stage::Node*, bool>> visibility;
    visibility.reserve(children.size());
    for (stage::Node* child : children) {
        if (child == nullptr) {
            break;
        }
        if (child == renderTexture_) {
            continue;
        }
        const stage::Point saved = child->position();
        const float rotation = child->rotation();
        // Into the target's space: shifted by the anchor, y flipped within the target's height.
        // The flip mirrors turning too, so the rotation is negated with the y scale: rotated
        // content keeps its direction of turn once the target is shown.
        child->setPosition(stage::Point(saved.x + w * anchor.x, h - (saved.y + h * anchor.y)));
        child->setScaleY(-child->scaleY());
        child->setRotation(-rotation);
        child->visit();
        visibility.emplace_back(child, child->isVisible());
        child->setVisible(false);
        child->setRotation(rotation);
        child->setScaleY(-child->scaleY());
        child->setPosition(saved);
    }
    stage::Renderer::shared().flushBatch();
    renderTexture_->end();

    // The target is drawn from its corner: it sits at minus the anchor's share of its size in
    // this node's own space, so the content lands where it was, also when this node is
    // scaled, rotated or drawn inside another mask's pass (whose space is not flipped).
    renderTexture_->setPosition(stage::Point(-w * anchor.x, -h * anchor.y));
    renderTexture_->sprite()->setVisible(false);
    stage::Node::visit();

    for (stage::Node* child : this->children()) {
        if (child == nullptr) {
            break;
        }
        if (child == renderTexture_) {
            continue;
        }
        for (const auto& [node, visible] : visibility) {
            if (node == child) {
                child->setVisible(visible);
                break;
            }
        }
    }
}

}  // namespace GL2
