#pragma once
// The render node: the system's own interface over one engine scene-graph node, which does the
// transforming and drawing. The animation runtime talks only to NodeBase; drawable kinds
// derive from it.
//
// The render-node tree is exactly the engine-node tree: NodeBase keeps no child list of its
// own, addChild/removeChild re-parent engine nodes.
//
// Engine nodes held by render nodes are never destroyed by reference counting: every removal
// from an engine parent is preceded by one extra retain, so the parent's release cannot reach
// zero. An engine node goes only with the render node that holds it.
//
// GL thread only.

#include <vector>

#include "animation/touch_test.h"
#include "animation/types.h"
#include "engine/geometry.h"
#include "engine/node.h"
#include "render/color.h"

namespace GL2 {

class NodeBase {
  public:
    // Stores the reference (the engine node may not be constructed yet: the constructor does
    // not touch it) and counts the node. The engine node is never created or destroyed here.
    explicit NodeBase(stage::Node& node);
    virtual ~NodeBase();
    NodeBase(const NodeBase&) = delete;
    NodeBase& operator=(const NodeBase&) = delete;

    // ---- Virtual operations, in this order ------------------------------------------------

    // Moves child's engine node under this node's engine node, with the child's current
    // z-order; a child that has an engine parent leaves it without clean-up (its actions and
    // schedules go on). child must not be null. A child that is this node or one of its
    // ancestors is refused (logged) and stays where it is: the tree would become a loop.
    virtual void addChild(NodeBase* child);
    // Detaches child's engine node from this node's engine node without clean-up. A child that
    // is not ours is ignored.
    virtual void removeChild(NodeBase* child);
    // Anchor as a fraction of the content size.
    virtual void setAnchorPoint(const AnimationBuilder::TPoint<float>& anchor);
    // x and y scale factors.
    virtual void setScale(const AnimationBuilder::TPoint<float>& scale);
    virtual AnimationBuilder::TPoint<float> getScale();
    // Colour multiplier, 0..1 per component, applied to the whole subtree.
    virtual void setRGB(const Color& color);
    // The engine node's colour multiplier; white (1, 1, 1) when none was set.
    virtual Color getRGB() const;
    // Appends to `out` (not cleared) one screen rectangle per entry, in entry order: the
    // axis-aligned box of the entry's rectangle under the node-to-world transform, with y
    // flipped to a top-left origin by getDesignResolutionHeight(). Design units.
    virtual void getCollisionRect(
        const std::vector<AnimationBuilder::TouchTest::CollisionInfo>& entries,
        std::vector<AnimationBuilder::TRect<float>>& out) const;
    virtual void setSize(const stage::Size& size) = 0;
    virtual stage::Size getSize() = 0;
    virtual void setIsHitTestEnable(bool enable) = 0;
    // Accepted; the base ignores it.
    virtual void setIsDrawRect(bool draw);
    // Per-frame update with the manager's running clock in milliseconds, for nodes in the
    // update list. The base does nothing.
    virtual void update(unsigned long long milliseconds);

    // ---- Non-virtual operations -----------------------------------------------------------

    // Pause / resume the engine node's own schedules and actions, only when at least one
    // action runs on it. Children are not affected.
    void suspendAction();
    void resumeAction();
    // The anchor point's position on screen in points, origin top-left (y flipped by the
    // window height).
    stage::Point getScreenPositon() const;
    // Reorders the engine node in its parent, or only stores z when it has none (applied when
    // it is added).
    void setZOrder(int z);
    // Enters (true) or leaves (false) the per-frame update list; repeating the current state
    // does nothing. A node still listed when it is destroyed leaves the list then.
    void setIsUpdateRequired(bool required);
    bool isUpdateRequired() const { return updateRequired_; }

    // The engine node that represents this render node in the scene graph (not owned here).
    stage::Node& engineNode;

  private:
    bool updateRequired_ : 1;
};

// Number of live render nodes (diagnostic).
int getNodeBaseCounter();

}  // namespace GL2
