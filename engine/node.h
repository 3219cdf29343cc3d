#pragma once
// The scene-graph node: a transform, a colour and alpha that cascade, a list of children in
// drawing order, and hooks for drawing and per-frame updates. Drawing node kinds derive from
// it and override draw(); group nodes draw nothing themselves.
//
// Ownership: a parent retains each child it holds and releases it when the child leaves. A
// node may also be embedded as a member of another object and destroyed by that owner whatever
// its count; the destructor then leaves no trace: it stops its actions, drops its schedules,
// detaches from its parent (without a release) and releases its children.
//
// Children are kept ordered by local z-order, then by arrival (the order in which they were
// added or last reordered); visit() draws children with z < 0, then the node, then the rest.
//
// Time never enters a node directly: updates and actions receive dt (seconds) from the
// scheduler, which the director drives.
//
// GL thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/color.h"
#include "engine/geometry.h"
#include "engine/ref.h"

namespace stage {

class Action;
class ActionManager;
class Scheduler;

class Node : public Ref {
  public:
    // Tag value of a node or action that has none.
    static constexpr int kNoTag = -1;

    // A new node with a count of 1 handed to the autorelease pool.
    static Node* create();

    Node();
    ~Node() override;

    // ---- Hierarchy -------------------------------------------------------------------------

    // Adds child (not null, without parent) with its stored local z-order. Retains it. When
    // this node is running, the child enters the running state (onEnter). A child that is this
    // node or one of its ancestors is refused (logged): the tree would become a loop.
    void addChild(Node* child);
    // Same with a local z-order; the z-order is stored on the child.
    virtual void addChild(Node* child, int localZOrder);
    // True when this node is `node` or one of its ancestors.
    bool isAncestorOrSelfOf(const Node* node) const;
    // Removes a child of this node (anything else is ignored). With cleanup, the child's
    // actions are stopped and its schedules dropped, down its whole subtree; without, they are
    // kept (it can be added elsewhere and go on). The child leaves the running state and is
    // released, which may destroy it: take a reference first to keep it.
    virtual void removeChild(Node* child, bool cleanup = true);
    // removeChild on the parent; nothing without a parent.
    void removeFromParent(bool cleanup = true);
    void removeAllChildren(bool cleanup = true);
    // Moves a child to a new local z-order; it becomes the last arrival among equal z-orders.
    virtual void reorderChild(Node* child, int localZOrder);
    // Stores the local z-order without touching the parent's order (applied at the next add
    // or reorder).
    void setLocalZOrderStored(int localZOrder) { localZOrder_ = localZOrder; }
    int localZOrder() const { return localZOrder_; }
    // Arrival stamp, increasing over the whole process; ties of z-order are broken by it.
    uint64_t orderOfArrival() const { return orderOfArrival_; }

    Node* parent() const { return parent_; }
    // Children in drawing order (z-order, then arrival). The reference is valid until the
    // children change.
    const std::vector<Node*>& children() const;
    size_t childCount() const { return children_.size(); }
    // First child with the tag, or null.
    Node* childByTag(int tag) const;

    // Stops actions and drops schedules of this node and of its whole subtree.
    void cleanup();

    // ---- Running state -----------------------------------------------------------------------

    // Called when the node becomes part of the running scene (and on its children). Overrides
    // must call the base.
    virtual void onEnter();
    // Called when the node leaves the running scene. Overrides must call the base.
    virtual void onExit();
    bool isRunning() const { return running_; }

    // ---- Transform ---------------------------------------------------------------------------

    // Position of the anchor point in the parent's space (or of the lower-left corner when the
    // anchor is ignored for positioning).
    virtual void setPosition(const Point& position);
    void setPosition(float x, float y) { setPosition(Point(x, y)); }
    const Point& position() const { return position_; }
    // Rotation in degrees, clockwise on screen (y-up space); any value, no wrapping.
    virtual void setRotation(float degrees);
    float rotation() const { return rotation_; }
    virtual void setScaleX(float scaleX);
    virtual void setScaleY(float scaleY);
    // Both scales.
    virtual void setScale(float scale);
    float scaleX() const { return scaleX_; }
    float scaleY() const { return scaleY_; }
    // Anchor as a fraction of the content size ((0, 0) lower-left, (1, 1) upper-right; values
    // outside are allowed).
    virtual void setAnchorPoint(const Point& anchor);
    const Point& anchorPoint() const { return anchorPoint_; }
    // Anchor × content size, in points.
    const Point& anchorPointInPoints() const { return anchorPointInPoints_; }
    virtual void setIgnoreAnchorPointForPosition(bool ignore);
    bool isIgnoreAnchorPointForPosition() const { return ignoreAnchorPointForPosition_; }
    virtual void setContentSize(const Size& size);
    const Size& contentSize() const { return contentSize_; }

    // A transform applied after the node's own (node → own → additional → parent), kept until
    // cleared.
    void setAdditionalTransform(const AffineTransform& transform);
    void clearAdditionalTransform();
    bool hasAdditionalTransform() const { return hasAdditionalTransform_; }
    const AffineTransform& additionalTransform() const { return additionalTransform_; }

    // Node space → parent space (computed on demand, then cached until a property changes).
    const AffineTransform& nodeToParentTransform() const;
    AffineTransform parentToNodeTransform() const;
    // Node space → world (the space of the root of the tree it is in).
    AffineTransform nodeToWorldTransform() const;
    AffineTransform worldToNodeTransform() const;
    Point convertToNodeSpace(const Point& worldPoint) const;
    Point convertToWorldSpace(const Point& nodePoint) const;
    // True after a transform property changed and before the transform was next computed
    // (by a visit or a transform query).
    bool isTransformDirty() const { return transformDirty_; }

    // ---- Visibility, colour, alpha ---------------------------------------------------------

    virtual void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    // This node and all its ancestors are visible.
    bool isVisibleInTree() const;

    // Colour multiplier in 0..1 per channel (white by default); it multiplies the colour of
    // this node and its whole subtree.
    virtual void setColor(const Color3F& color);
    const Color3F& color() const { return color_; }
    // Opacity in 0..1 (1 by default; values are stored as given).
    virtual void setAlpha(float alpha);
    float alpha() const { return alpha_; }
    // With cascade on (default off), this node's alpha also multiplies its subtree's alpha.
    void setCascadeAlpha(bool cascade) { cascadeAlpha_ = cascade; }
    bool isCascadeAlpha() const { return cascadeAlpha_; }

    // ---- Texture filtering --------------------------------------------------------------------

    // Linear (true) or nearest (false) sampling for drawing nodes of this subtree. Unset by
    // default: a node then follows its nearest ancestor that has it set, and linear when none
    // has.
    void setAntiAlias(bool linear);
    void clearAntiAlias() { antiAliasState_ = AntiAliasState::Unset; }
    bool hasAntiAliasSet() const { return antiAliasState_ != AntiAliasState::Unset; }
    // The effective value (own, else inherited, else true).
    bool isAntiAlias() const;

    // ---- Z-order flags (stored for the runtime) ------------------------------------------------

    void setAutoZOrder(bool automatic) { autoZOrder_ = automatic; }
    bool isAutoZOrder() const { return autoZOrder_; }
    // 0..15; higher bits are dropped.
    void setZOrderMaskShift(unsigned shift) { zOrderMaskShift_ = shift & 0xFu; }
    unsigned zOrderMaskShift() const { return zOrderMaskShift_; }

    // ---- Identity ---------------------------------------------------------------------------

    void setTag(int tag) { tag_ = tag; }
    int tag() const { return tag_; }
    // Opaque pointer for the owner; never dereferenced or freed by the engine.
    void setUserData(void* data) { userData_ = data; }
    void* userData() const { return userData_; }

    // ---- Drawing ----------------------------------------------------------------------------

    // Draws this node and its subtree: refreshes the drawn state from the parent's (world
    // transform, colour, alpha, filtering), then visits children with z < 0, draws, visits the
    // rest. Nothing happens when invisible. Children whose subtree holds no marked node are
    // skipped (see the visit mark).
    virtual void visit();
    // Draws the node itself; the base draws nothing. Called from visit() with the drawn state
    // current.
    virtual void draw();

    // The state computed by the last visit, for draw(): node → world transform, colour
    // multiplier (product down from the root), alpha (own × cascading ancestors'), filtering.
    const AffineTransform& drawnTransform() const { return drawnTransform_; }
    const Color3F& drawnColor() const { return drawnColor_; }
    float drawnAlpha() const { return drawnAlpha_; }
    bool drawnAntiAlias() const { return drawnAntiAlias_; }

    // ---- Visit mark -------------------------------------------------------------------------
    //
    // A node is marked when it draws content or when its owner marks it (hit testing). Each node
    // counts the marked nodes below it, kept up to date as nodes are added, removed and
    // (un)marked. While visit skipping is on (default), a parent's visit passes over children
    // that are neither marked nor have marked descendants.

    // Owner's mark (hit testing).
    void setVisitMarked(bool marked);
    bool isVisitMarked() const { return visitMarked_; }
    // Marked for any reason.
    bool isMarked() const { return visitMarked_ || drawsContent_; }
    // Marked nodes in the subtree below this node (not counting itself).
    int markedDescendantCount() const { return markedDescendants_; }
    // Process-wide switch; off visits every visible node.
    static void setVisitSkipping(bool enabled);
    static bool isVisitSkipping();

    // ---- Updates and timers ---------------------------------------------------------------------

    // Per-frame update with dt in seconds (already time-scaled). The base does nothing.
    virtual void update(float dt);
    // Calls update(dt) every frame; lower priorities run first. Re-scheduling changes the
    // priority.
    void scheduleUpdate(int priority = 0);
    void unscheduleUpdate();
    // Calls callback(dt) every interval seconds (0: every frame), repeat + 1 times in all
    // (repeat = Scheduler::kRepeatForever: without end), first after delay seconds. A key already
    // in use on this node replaces that timer.
    void schedule(const std::string& key, std::function<void(float)> callback, float interval,
                  unsigned repeat, float delay);
    // Calls callback once, delay seconds from now.
    void scheduleOnce(const std::string& key, std::function<void(float)> callback, float delay);
    void unschedule(const std::string& key);
    bool isScheduled(const std::string& key) const;
    // Drops every schedule of this node (updates and timers).
    void unscheduleAll();

    // ---- Actions ------------------------------------------------------------------------------

    // Starts action on this node (retained by the action manager until done or stopped);
    // returns it.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    // The first running action with the tag, or null.
    Action* actionByTag(int tag) const;
    size_t runningActionCount() const;

    // Pauses / resumes this node's updates, timers and actions (not its children's).
    void pause();
    void resume();

    Scheduler& scheduler() const { return *scheduler_; }
    ActionManager& actionManager() const { return *actionManager_; }

  protected:
    // Drawing node kinds call this in their constructor: the node counts as marked.
    void setDrawsContent(bool draws);
    bool drawsContent() const { return drawsContent_; }
    // Refreshes the drawn state from the parent's as visit() does first (world transform,
    // colour, alpha, filtering); for kinds that draw their children before their own visit.
    void refreshDrawnState();
    // Marks the transform for recomputation; setters of derived kinds that feed the transform
    // call it.
    void markTransformDirty() { transformDirty_ = true; }

  private:
    enum class AntiAliasState : uint8_t { Unset, Linear, Nearest };

    void insertChild(Node* child, int localZOrder);
    void detachChild(Node* child, size_t index, bool cleanup);
    void sortChildren() const;
    void addToAncestorMarks(int delta);
    void updateAnchorInPoints();

    Node* parent_ = nullptr;
    mutable std::vector<Node*> children_;
    mutable bool childrenSorted_ = true;

    int localZOrder_ = 0;
    uint64_t orderOfArrival_ = 0;
    int tag_ = kNoTag;
    void* userData_ = nullptr;

    Point position_;
    float rotation_ = 0.f;
    float scaleX_ = 1.f;
    float scaleY_ = 1.f;
    Point anchorPoint_;
    Point anchorPointInPoints_;
    Size contentSize_;
    AffineTransform additionalTransform_;
    mutable AffineTransform transform_;
    mutable bool transformDirty_ = true;
    bool hasAdditionalTransform_ = false;
    bool ignoreAnchorPointForPosition_ = false;

    bool visible_ = true;
    bool running_ = false;
    bool cascadeAlpha_ = false;
    bool autoZOrder_ = false;
    bool visitMarked_ = false;
    bool drawsContent_ = false;
    AntiAliasState antiAliasState_ = AntiAliasState::Unset;
    unsigned zOrderMaskShift_ = 0;
    int markedDescendants_ = 0;

    Color3F color_;
    float alpha_ = 1.f;

    AffineTransform drawnTransform_;
    Color3F drawnColor_;
    float drawnAlpha_ = 1.f;
    bool drawnAntiAlias_ = true;

    Scheduler* scheduler_;
    ActionManager* actionManager_;
};

}  // namespace stage
