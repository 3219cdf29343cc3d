// The drag sub-command: makes a node draggable (or a scroll-and-zoom view) with the drag
// action and sets its properties.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "animation/json_reader.h"
#include "bridge/detail/animation_handlers.h"
#include "world/ab_drag.h"

namespace bridge::detail {

using AnimationBuilder::getBool;
using AnimationBuilder::getFloat;

namespace {

// The denominators of minScale: content plus margin per axis. A content that is not larger
// than nothing would give an infinite or negative zoom limit, so minScale is then kept.
void fitMinScale(Mox::ABDrag& drag) {
    const AnimationBuilder::TMargin<float>& m = drag.contentMargin();
    const float width = drag.contentSize().width + m.left + m.right;
    const float height = drag.contentSize().height + m.top + m.bottom;
    if (width <= 0.f || height <= 0.f) {
        return;
    }
    // The larger ratio wins, so at the smallest zoom the content still covers the viewport on both
    // axes. With a viewport of 320 by 480 and content plus margins of 640 by 800, the ratios are
    // 0.5 and 0.6; 0.6 leaves 384 by 480, while 0.5 would leave the height at 400.
    drag.setMinScale(std::max(drag.viewport().width / width, drag.viewport().height / height));
    drag._updateTransform();
}

// Measures the content node when the step runs. Without such a node, or without its render node,
// the drag keeps its content size and minScale.
void setContent(Mox::ABDrag& drag, const Param& p) {
    AnimationBuilderNode* content = getContentNode(*p.params, *p.currentLayer, p.baseNode);
    if (content == nullptr || content->getRenderNode() == nullptr) {
        return;
    }
    const stage::Node& engine = content->getRenderNode()->engineNode;
    const stage::Size size = engine.nodeToWorldTransform().apply(engine.contentSize());
    // A mirrored node gives a negative extent: a width of 100 at scale -2 becomes -200, stored as
    // 200.
    drag.setContentSize({std::fabs(size.width), std::fabs(size.height)});
    drag._updateTransform();
    // Must follow setContentSize, because fitMinScale reads the size back from the drag.
    fitMinScale(drag);
}

}  // namespace

// One step creates the drag action or adjusts the running one. Only properties present in the step
// are set, so a later step can change one and leave the others.
void setDragEnable(const Param& p) {
    const Json::Value& step = *p.params;
    AnimationBuilderNode* node = getTargetNode(step, *p.currentLayer, p.baseNode);
    if (node == nullptr || node->getRenderNode() == nullptr) {
        return;
    }
    stage::Node& engine = node->getRenderNode()->engineNode;
    // The cast relies on this tag being used for no other kind of action on the node.
    auto* drag = static_cast<Mox::ABDrag*>(engine.actionByTag(Mox::ABDrag::kTag));
    // A step without "isEnable" counts as off: it stops the drag, and its other properties are not
    // read.
    if (!getBool(step, "isEnable", false)) {
        engine.stopActionByTag(Mox::ABDrag::kTag);
        return;
    }
    if (drag == nullptr) {
        drag = Mox::ABDrag::create(FLT_MAX);
        // Without the tag the next step would not find this action and would start a second one.
        drag->setTag(Mox::ABDrag::kTag);
        engine.runAction(drag);
    }
    auto has = [&step](const char* key) { return step.isMember(key); };
    if (has("slowdownRate")) {
        drag->setSlowdownRate(getFloat(step, "slowdownRate"));
    }
    if (has("velocity")) {
        const float v = getFloat(step, "velocity");
        drag->setVelocity({v, v});
    }
    // Runs after "velocity" and replaces both axes: "velocity" 5 with "velocityX" 3 gives 3 and 0.
    // "velocityY" is read only when "velocityX" is present.
    if (has("velocityX")) {
        drag->setVelocity({getFloat(step, "velocityX"), getFloat(step, "velocityY", 0.f)});
    }
    if (has("trackBackRate")) {
        drag->setTrackBackRate(getFloat(step, "trackBackRate"));
    }
    if (has("velocityThreshold")) {
        drag->setVelocityThreshold(getFloat(step, "velocityThreshold"));
    }
    if (has("swipeTimeThreshold")) {
        // Scaled by 1000 and cut to a whole number, so 0.25 is stored as 250.
        drag->setSwipeTimeThreshold(
            static_cast<int>(getFloat(step, "swipeTimeThreshold") * 1000.f));
    }
    // From here on, each change of area, margin, size or scale limit is followed by
    // _updateTransform, so the drag takes it into account before the next one.
    if (has("dragArea")) {
        drag->setDragArea(AnimationBuilder::getRect(step, "dragArea", drag->dragArea()));
        drag->_updateTransform();
    }
    if (has("dragMargin")) {
        drag->setDragMargin(AnimationBuilder::getMargin(step, "dragMargin", drag->dragMargin()));
        drag->_updateTransform();
    }
    if (has("isConsume")) {
        drag->setIsConsume(getBool(step, "isConsume"));
    }
    if (has("isEnablePinch")) {
        drag->setIsEnablePinch(getBool(step, "isEnablePinch"));
    }
    if (has("targetVelocity")) {
        drag->setTargetVelocity(getFloat(step, "targetVelocity"));
    }
    if (has("viewport")) {
        drag->setViewport(AnimationBuilder::getSize(step, "viewport"));
        drag->_updateTransform();
    }
    if (has("contentSize")) {
        drag->setContentSize(AnimationBuilder::getSize(step, "contentSize"));
        drag->_updateTransform();
    }
    if (has("maxScale")) {
        drag->setMaxScale(getFloat(step, "maxScale"));
        drag->_updateTransform();
    }
    if (has("minScale")) {
        drag->setMinScale(getFloat(step, "minScale"));
        drag->_updateTransform();
    }
    if (has("contentMargin")) {
        drag->setContentMargin(
            AnimationBuilder::getMargin(step, "contentMargin", drag->contentMargin()));
        drag->_updateTransform();
    }
    // Stays last because it works from the viewport and contentMargin set above. It replaces a
    // "contentSize" from the same step, and "minScale" too when the content has a positive extent
    // on both axes.
    if (has("contentLayer")) {
        setContent(*drag, p);
    }
}

}  // namespace bridge::detail
