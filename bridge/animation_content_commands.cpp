// Animation sub-commands that change what a node shows: the text of a label, the image of an
// image sprite. Nodes of other kinds are skipped.

#include "animation/json_reader.h"
#include "bridge/detail/animation_handlers.h"
#include "render/label.h"
#include "render/sprite_node.h"

namespace bridge::detail {

using AnimationBuilder::getBool;

namespace {

// The target's render node when the target is of kind and its render node is a T, else null.
template <typename T>
T* targetOfKind(const Param& p, AnimationBuilderNode::Kind kind) {
    AnimationBuilderNode* node = getTargetNode(*p.params, *p.currentLayer, p.baseNode);
    return node != nullptr && node->isKind(kind) ? dynamic_cast<T*>(node->getRenderNode())
                                                 : nullptr;
}

}  // namespace

// A text field takes "text" as its own (setTextOfTextEdit). Any label kind (bitmap font,
// TrueType, FreeType): "isEllipsize" when present, then the text ("{n}" line breaks are the
// label's).
void setText(const Param& p) {
    if (setTextOfTextEdit(p)) {
        return;
    }
    GL2::Label* label = targetOfKind<GL2::Label>(p, AnimationBuilderNode::kText);
    if (label == nullptr) {
        return;
    }
    const Json::Value& step = *p.params;
    if (step.isMember("isEllipsize")) {
        label->setIsEllipsize(getBool(step, "isEllipsize", false));
    }
    label->setText(memberString(step, "text", ""));
}

// "file" (required) shown at "size" (zero width or height: the sprite's current size) from the
// part "uv" of it (a negative width or height: the sprite's current part, the whole image when
// it shows none). The sprite keeps its anchor point.
void setImage(const Param& p) {
    GL2::SpriteNode* sprite = targetOfKind<GL2::SpriteNode>(p, AnimationBuilderNode::kImage);
    const Json::Value& step = *p.params;
    const char* file = memberString(step, "file");
    if (sprite == nullptr || file == nullptr) {
        return;
    }
    stage::Rect uv = AnimationBuilder::getRect(step, "uv", stage::Rect(0.f, 0.f, -1.f, -1.f));
    stage::Size size = AnimationBuilder::getSize(step, "size");
    if (size.width == 0.f || size.height == 0.f) {
        size = sprite->getSize();
    }
    if (uv.size.width < 0.f || uv.size.height < 0.f) {
        uv = sprite->getTextureUVRect();
        if (uv.size.width == 0.f && uv.size.height == 0.f) {
            uv = stage::Rect(0.f, 0.f, 1.f, 1.f);
        }
    }
    const stage::Point anchor = sprite->engineNode.anchorPoint();
    sprite->setImage(file, size, uv, false);
    sprite->engineNode.setAnchorPoint(anchor);
}

}  // namespace bridge::detail
