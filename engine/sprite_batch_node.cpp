/*
 * Keeps a group of sprites on one texture and one blend function so that their quads can be drawn
 * together. Both values live in the batch and are pushed to the children: addChild() aligns a
 * newcomer, and the two setters pass later changes on. Because addChild() lets in only sprites,
 * the setters cast the children without checking.
 */
#include "engine/sprite_batch_node.h"

#include "engine/ref.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "platform/log.h"

namespace stage {

namespace {
constexpr const char* kTag = "stage";
}

SpriteBatchNode* SpriteBatchNode::create(Texture* texture, size_t capacity) {
    if (texture == nullptr) {
        MOX_LOGE(kTag, "stage::SpriteBatchNode::create(): no texture");
        return nullptr;
    }
    auto* batch = new SpriteBatchNode();
    batch->initWithTexture(texture, capacity);
    batch->autorelease();
    return batch;
}

SpriteBatchNode::SpriteBatchNode() {
    setCascadeAlpha(true);
}

SpriteBatchNode::~SpriteBatchNode() {
    if (texture_ != nullptr) {
        texture_->release();
    }
}

bool SpriteBatchNode::initWithTexture(Texture* texture, size_t capacity) {
    capacity_ = capacity;
    setTexture(texture);
    // Taken from the texture's flag only here; a later setTexture() leaves the batch's blend
    // function as it is.
    blend_ = texture->hasPremultipliedAlpha() ? BlendFunc::alphaPremultiplied()
                                              : BlendFunc::alphaNonPremultiplied();
    return true;
}

void SpriteBatchNode::setTexture(Texture* texture) {
    assignRetained(texture_, texture);
    for (Node* child : children()) {
        auto* sprite = static_cast<Sprite*>(child);
        // A sprite resets its blend function when its texture changes.
        sprite->setTexture(texture);
        sprite->setBlendFunc(blend_);
    }
}

void SpriteBatchNode::setBlendFunc(const BlendFunc& blend) {
    blend_ = blend;
    for (Node* child : children()) {
        static_cast<Sprite*>(child)->setBlendFunc(blend);
    }
}

void SpriteBatchNode::addChild(Node* child, int localZOrder) {
    auto* sprite = dynamic_cast<Sprite*>(child);
    if (sprite == nullptr) {
        MOX_LOGE(kTag, "stage::SpriteBatchNode::addChild(): only sprites join a sprite batch");
        return;
    }
    // Rectangle, rotation and size are read before the switch because setTexture() makes a sprite
    // with an empty rectangle show the whole texture; putting them back keeps an empty one empty.
    if (sprite->texture() != texture_) {
        const Rect rect = sprite->textureRect();
        const bool rotated = sprite->isTextureRectRotated();
        const Size size = sprite->contentSize();
        sprite->setTexture(texture_);
        sprite->setTextureRect(rect, rotated, size);
    }
    sprite->setBlendFunc(blend_);
    Node::addChild(child, localZOrder);
}

}  // namespace stage
