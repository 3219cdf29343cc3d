/*
 * Carries out render-node operations on the referenced engine node, so transform, colour, z-order
 * and parentage have no second copy here that could drift. Kept beside it are an update flag,
 * which guards entry to and exit from the runtime's update list, and a count of live nodes.
 * Positions and boxes are handed out with y measured down from the top, flipped from the engine's
 * upward y.
 */
#include "render/node_base.h"

#include "animation/environment.h"
#include "platform/log.h"
#include "render/environment.h"
#include "render/runtime_hooks.h"

namespace GL2 {
namespace {

int g_nodeBaseCounter = 0;

}  // namespace

int getNodeBaseCounter() {
    return g_nodeBaseCounter;
}

NodeBase::NodeBase(stage::Node& node) : engineNode(node), updateRequired_(false) {
    ++g_nodeBaseCounter;
}

// engineNode must not be used here, nor by the removeUpdate hook: a derived class such as
// SpriteBase has already released it when this base destructor runs.
NodeBase::~NodeBase() {
    // A listed node that went without leaving would stay in the update list as a dangling
    // entry and be updated after its destruction.
    setIsUpdateRequired(false);
    --g_nodeBaseCounter;
}

void NodeBase::addChild(NodeBase* child) {
    stage::Node& node = child->engineNode;
    // Checked before the child leaves its parent, so that a refused move changes nothing.
    if (node.isAncestorOrSelfOf(&engineNode)) {
        MOX_LOGE("GL2",
                 "GL2::NodeBase::addChild(): the child is this node or one of its ancestors");
        return;
    }
    if (stage::Node* parent = node.parent()) {
        node.retain();
        parent->removeChild(&node, false);
    }
    // Passing localZOrder() lets a z that setZOrder() stored while the node had no parent take
    // effect now.
    engineNode.addChild(&node, node.localZOrder());
}

void NodeBase::removeChild(NodeBase* child) {
    stage::Node& node = child->engineNode;
    node.retain();
    engineNode.removeChild(&node, false);
}

void NodeBase::setAnchorPoint(const AnimationBuilder::TPoint<float>& anchor) {
    engineNode.setAnchorPoint(stage::Point(anchor.x, anchor.y));
}

void NodeBase::setScale(const AnimationBuilder::TPoint<float>& scale) {
    engineNode.setScaleX(scale.x);
    engineNode.setScaleY(scale.y);
}

AnimationBuilder::TPoint<float> NodeBase::getScale() {
    return {engineNode.scaleX(), engineNode.scaleY()};
}

void NodeBase::setRGB(const Color& color) {
    engineNode.setColor(stage::Color3F(color.red, color.green, color.blue));
}

Color NodeBase::getRGB() const {
    const stage::Color3F& c = engineNode.color();
    return Color{c.r, c.g, c.b};
}

void NodeBase::getCollisionRect(
    const std::vector<AnimationBuilder::TouchTest::CollisionInfo>& entries,
    std::vector<AnimationBuilder::TRect<float>>& out) const {
    const stage::AffineTransform toWorld = engineNode.nodeToWorldTransform();
    const float height = getDesignResolutionHeight();
    for (const auto& entry : entries) {
        const stage::Rect r = toWorld.apply(entry.rect);
        // The flipped y is that of the box's top edge: with a design height of 640, a box at y 100
        // that is 50 high comes out at 640 - 100 - 50 = 490.
        out.push_back(
            {r.origin.x, height - r.origin.y - r.size.height, r.size.width, r.size.height});
    }
}

void NodeBase::setIsDrawRect(bool /*draw*/) {}

void NodeBase::update(unsigned long long /*milliseconds*/) {}

void NodeBase::suspendAction() {
    if (engineNode.runningActionCount() > 0) {
        engineNode.pause();
    }
}

void NodeBase::resumeAction() {
    if (engineNode.runningActionCount() > 0) {
        engineNode.resume();
    }
}

stage::Point NodeBase::getScreenPositon() const {
    const stage::Size window = AnimationBuilder::getScreenSize();
    const stage::AffineTransform toWorld = engineNode.nodeToWorldTransform();
    const stage::Point& anchor = engineNode.anchorPointInPoints();
    // The node's origin maps to the transform's translation, so no point needs to be transformed
    // in this case.
    if (anchor == stage::Point(0.f, 0.f)) {
        return {toWorld.tx, window.height - toWorld.ty};
    }
    const stage::Point p = toWorld.apply(anchor);
    return {p.x, window.height - p.y};
}

void NodeBase::setZOrder(int z) {
    if (stage::Node* parent = engineNode.parent()) {
        parent->reorderChild(&engineNode, z);
    } else {
        engineNode.setLocalZOrderStored(z);
    }
}

void NodeBase::setIsUpdateRequired(bool required) {
    // Keeps a node from being listed twice: removeUpdate takes out only the first occurrence, so a
    // second entry would outlive the node.
    if (required == updateRequired_) {
        return;
    }
    const RuntimeHooks& hooks = runtimeHooks();
    if (required && hooks.addUpdate != nullptr) {
        hooks.addUpdate(*this);
    } else if (!required && hooks.removeUpdate != nullptr) {
        hooks.removeUpdate(*this);
    }
    // Set even when the hook is null, so the flag tells what was asked for, not that the node is
    // listed.
    updateRequired_ = required;
}

}  // namespace GL2
