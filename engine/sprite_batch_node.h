#pragma once
// A group of sprites that all show one texture with one blend function, so the renderer draws
// them together (consecutive quads of one texture, program, blend and sampling go out in one
// draw call).
//
// Children: sprites only. addChild() gives each child the batch's texture (keeping the child's
// texture rectangle) and blend function; anything that is not a sprite is refused (logged).
// setTexture() and setBlendFunc() reach every child sprite. Sampling follows the anti-alias flag
// of this node (Node::setAntiAlias), which its sprites inherit; colour and alpha cascade to
// them (cascading alpha is on).
//
// Capacity: the number of children the creator expects (recorded; more are accepted).
//
// Reference counted; GL thread only.

#include <cstddef>

#include "engine/blend_func.h"
#include "engine/node.h"

namespace stage {

class Texture;

class SpriteBatchNode : public Node {
  public:
    // Autoreleased; null (logged) for a null texture.
    static SpriteBatchNode* create(Texture* texture, size_t capacity);

    SpriteBatchNode();
    ~SpriteBatchNode() override;

    // The batch's texture (retained; null: none) and every child's.
    void setTexture(Texture* texture);
    Texture* texture() const { return texture_; }

    // Blend function of the batch and every child; starts from the texture's premultiplied
    // flag: (ONE, ONE_MINUS_SRC_ALPHA), else (SRC_ALPHA, ONE_MINUS_SRC_ALPHA).
    void setBlendFunc(const BlendFunc& blend);
    const BlendFunc& blendFunc() const { return blend_; }

    size_t capacity() const { return capacity_; }

    // Sprites only (see above).
    void addChild(Node* child, int localZOrder) override;
    using Node::addChild;

  private:
    bool initWithTexture(Texture* texture, size_t capacity);

    Texture* texture_ = nullptr;
    BlendFunc blend_;
    size_t capacity_ = 0;
};

}  // namespace stage
