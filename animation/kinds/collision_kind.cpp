// "collision": no render node; its rectangle, moved by its anchor, catches touches for its
// parent.

#include "animation/detail/node_kinds.h"
#include "animation/json_reader.h"
#include "animation/node.h"
#include "animation/touch_test.h"
#include "render/node_base.h"

namespace AnimationBuilder::detail {

// Adds the node's rectangle to the parent's hit areas under this node's name and enables hit
// testing there, so null is returned on success too.
GL2::NodeBase* createCollisionKind(const KindContext& context) {
    context.node.setKind(AnimationBuilderNode::kCollision);
    // The kind is already set here, so a node without parent or attributes still counts as a
    // collision node.
    if (context.parent == nullptr || !isNonEmpty(context.attrs)) {
        return nullptr;
    }
    float frame[4] = {0.f, 0.f, 0.f, 0.f};
    getFloatArray(context.attrs, "frame", frame, 4);
    const stage::Point anchor = getPoint(context.attrs, "anchor");
    // The anchor is a fraction of the size: frame {100, 50, 40, 20} with anchor (0.5, 0.5) starts
    // at (80, 40).
    const stage::Rect rect(frame[0] - frame[2] * anchor.x, frame[1] - frame[3] * anchor.y, frame[2],
                           frame[3]);
    TouchTest::addHitBounds(*context.parent, rect, context.node.getName());
    context.parent->setIsHitTestEnable(true);
    return nullptr;
}

}  // namespace AnimationBuilder::detail
