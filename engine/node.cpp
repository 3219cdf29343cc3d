/*
 * Keeps a tree of nodes consistent while callbacks may change it, and turns each node's local
 * properties into the state it is drawn with. Adding or removing a child updates the links, the
 * reference count, the running state and the marked-node counts of the ancestors together. Setters
 * mark the cached local transform stale, and the next query or visit rebuilds it. A visit goes
 * from parent to child, because each node combines its own values with the drawn state its parent
 * has just computed. Timers and actions are handed on to the scheduler and the action manager.
 */
#include "engine/node.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "engine/action.h"
#include "engine/action_manager.h"
#include "engine/director.h"
#include "engine/scheduler.h"
#include "platform/log.h"

namespace stage {
namespace {

constexpr const char* kTag = "stage";

// Shared by all parents, so no two insertions or reorderings get the same stamp.
uint64_t g_arrivalCounter = 0;
bool g_visitSkipping = true;

// What a node adds to the count of each ancestor: a marked node with 3 marked descendants weighs
// 4. Attaching and detaching must both use this weight, or the counts drift and visits skip the
// wrong subtrees.
int markWeight(const Node* node) {
    return node->markedDescendantCount() + (node->isMarked() ? 1 : 0);
}

}  // namespace

Node* Node::create() {
    Node* node = new Node();
    node->autorelease();
    return node;
}

// Both pointers are fetched once and used again in the destructor, so the scheduler and the action
// manager must outlive the node.
Node::Node()
    : scheduler_(&Director::instance().scheduler()),
      actionManager_(&Director::instance().actionManager()) {}

Node::~Node() {
    // The callback made in scheduleUpdate captures a raw this, so the schedules have to go before
    // the node does.
    actionManager_->forgetTarget(this);
    scheduler_->forgetTarget(this);
    if (parent_ != nullptr) {
        // Destroyed by an owner while still attached: leave the parent's list without the
        // release that the parent's reference would normally get.
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        // The weight covers the whole subtree, so the ancestors' counts need no further change
        // when the children are let go below.
        const int weight = markWeight(this);
        if (weight != 0) {
            parent_->addToAncestorMarks(-weight);
        }
        parent_ = nullptr;
    }
    std::vector<Node*> children;
    // Emptying children_ first means that code run by a child's onExit or destructor can't alter
    // the list being walked.
    children.swap(children_);
    for (Node* child : children) {
        if (child->running_) {
            child->onExit();
        }
        // Cleared before the release: if that destroys the child, its destructor then doesn't
        // reach back into this half-destroyed parent.
        child->parent_ = nullptr;
        child->release();
    }
}

// ---- Hierarchy
// ------------------------------------------------------------------------------------

void Node::addChild(Node* child) {
    if (child == nullptr) {
        MOX_LOGE(kTag, "stage::Node::addChild(): null child");
        return;
    }
    addChild(child, child->localZOrder_);
}

void Node::addChild(Node* child, int localZOrder) {
    if (child == nullptr || child->parent_ != nullptr) {
        MOX_LOGE(kTag, "stage::Node::addChild(): child is null or already has a parent");
        // Builds with assertions stop here; with NDEBUG defined the call is logged and ignored.
        assert(false && "invalid child");
        return;
    }
    // Content (a script's re-parenting) can ask for this: a loop would make every visit and
    // transform query recurse without end.
    if (child->isAncestorOrSelfOf(this)) {
        MOX_LOGE(kTag, "stage::Node::addChild(): the child is this node or one of its ancestors");
        return;
    }
    insertChild(child, localZOrder);
}

// Walks up from the given node, so the cost is the depth of the tree and not the size of the
// subtree.
bool Node::isAncestorOrSelfOf(const Node* node) const {
    for (const Node* n = node; n != nullptr; n = n->parent_) {
        if (n == this) {
            return true;
        }
    }
    return false;
}

// Callers have already checked that child is not null, has no parent and would not close a loop.
// The child is appended out of order, and sorting waits until the order is needed, so adding many
// children costs one sort.
void Node::insertChild(Node* child, int localZOrder) {
    child->retain();
    child->localZOrder_ = localZOrder;
    child->orderOfArrival_ = ++g_arrivalCounter;
    child->parent_ = this;
    children_.push_back(child);
    childrenSorted_ = false;
    const int weight = markWeight(child);
    if (weight != 0) {
        addToAncestorMarks(weight);
    }
    // Entering comes last, so an onEnter override finds the parent link, the stamp and the mark
    // counts in place.
    if (running_) {
        child->onEnter();
    }
}

void Node::removeChild(Node* child, bool cleanup) {
    if (child == nullptr || child->parent_ != this) {
        return;
    }
    const auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) {
        return;
    }
    detachChild(child, static_cast<size_t>(it - children_.begin()), cleanup);
}

// The index is a hint that saves a search when nothing moved. The child is still attached during
// onExit and cleanup, so overrides can reach its parent.
void Node::detachChild(Node* child, size_t index, bool cleanup) {
    if (child->running_) {
        child->onExit();
    }
    if (cleanup) {
        child->cleanup();
    }
    // onExit may have changed the children; find the child again.
    if (index >= children_.size() || children_[index] != child) {
        const auto it = std::find(children_.begin(), children_.end(), child);
        // The child has left the list in the meantime, and that removal has already dealt with the
        // link, the counts and the reference.
        if (it == children_.end()) {
            return;
        }
        index = static_cast<size_t>(it - children_.begin());
    }
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
    child->parent_ = nullptr;
    const int weight = markWeight(child);
    if (weight != 0) {
        addToAncestorMarks(-weight);
    }
    // Must stay last, since it may destroy the child.
    child->release();
}

void Node::removeFromParent(bool cleanup) {
    if (parent_ != nullptr) {
        parent_->removeChild(this, cleanup);
    }
}

void Node::removeAllChildren(bool cleanup) {
    // Takes from the back, so no remaining pointers have to shift, and rereads the list each round
    // because onExit may change it.
    while (!children_.empty()) {
        detachChild(children_.back(), children_.size() - 1, cleanup);
    }
}

void Node::reorderChild(Node* child, int localZOrder) {
    if (child == nullptr || child->parent_ != this) {
        return;
    }
    child->localZOrder_ = localZOrder;
    // A fresh stamp is given even when the z-order is unchanged, which moves the child in front of
    // its equals.
    child->orderOfArrival_ = ++g_arrivalCounter;
    childrenSorted_ = false;
}

// Const because the list and its flag are mutable. Stamps are unique, so an unstable sort still
// gives one definite order: (z 1, stamp 5), (z 0, stamp 7), (z 1, stamp 3) becomes stamps 7, 3, 5.
void Node::sortChildren() const {
    if (childrenSorted_) {
        return;
    }
    std::sort(children_.begin(), children_.end(), [](const Node* l, const Node* r) {
        if (l->localZOrder_ != r->localZOrder_) {
            return l->localZOrder_ < r->localZOrder_;
        }
        return l->orderOfArrival_ < r->orderOfArrival_;
    });
    childrenSorted_ = true;
}

const std::vector<Node*>& Node::children() const {
    sortChildren();
    return children_;
}

Node* Node::childByTag(int tag) const {
    // Going through children() sorts first, so among equal tags the one drawn earliest is
    // returned.
    for (Node* child : children()) {
        if (child->tag_ == tag) {
            return child;
        }
    }
    return nullptr;
}

void Node::cleanup() {
    stopAllActions();
    unscheduleAll();
    // An index and a fresh size check on each step, because iterators would be invalidated if the
    // list changed during the walk.
    for (size_t i = 0; i < children_.size(); ++i) {
        children_[i]->cleanup();
    }
}

// ---- Running state
// ----------------------------------------------------------------------------------

void Node::onEnter() {
    // Set before the children enter: a child added from now on is entered by insertChild, and the
    // check in the loop keeps it from being entered twice.
    running_ = true;
    for (size_t i = 0; i < children_.size(); ++i) {
        if (!children_[i]->running_) {
            children_[i]->onEnter();
        }
    }
}

void Node::onExit() {
    // Cleared first, so a child added during the exit is not entered.
    running_ = false;
    for (size_t i = 0; i < children_.size(); ++i) {
        if (children_[i]->running_) {
            children_[i]->onExit();
        }
    }
}

// ---- Transform
// ----------------------------------------------------------------------------------------

void Node::setPosition(const Point& position) {
    position_ = position;
    transformDirty_ = true;
}

void Node::setRotation(float degrees) {
    rotation_ = degrees;
    transformDirty_ = true;
}

void Node::setScaleX(float scaleX) {
    scaleX_ = scaleX;
    transformDirty_ = true;
}

void Node::setScaleY(float scaleY) {
    scaleY_ = scaleY;
    transformDirty_ = true;
}

void Node::setScale(float scale) {
    scaleX_ = scale;
    scaleY_ = scale;
    transformDirty_ = true;
}

void Node::setAnchorPoint(const Point& anchor) {
    anchorPoint_ = anchor;
    updateAnchorInPoints();
}

void Node::setIgnoreAnchorPointForPosition(bool ignore) {
    ignoreAnchorPointForPosition_ = ignore;
    transformDirty_ = true;
}

void Node::setContentSize(const Size& size) {
    contentSize_ = size;
    updateAnchorInPoints();
}

// Derived from both anchor and size, so each of their setters must call it. Anchor (0.5, 0.5) with
// size 100 × 40 gives (50, 20).
void Node::updateAnchorInPoints() {
    anchorPointInPoints_ =
        Point(anchorPoint_.x * contentSize_.width, anchorPoint_.y * contentSize_.height);
    transformDirty_ = true;
}

void Node::setAdditionalTransform(const AffineTransform& transform) {
    additionalTransform_ = transform;
    hasAdditionalTransform_ = true;
    transformDirty_ = true;
}

void Node::clearAdditionalTransform() {
    additionalTransform_ = AffineTransform::identity();
    hasAdditionalTransform_ = false;
    transformDirty_ = true;
}

// Caches just the step to the parent, so moving an ancestor does not make this node's cache stale.
const AffineTransform& Node::nodeToParentTransform() const {
    if (!transformDirty_) {
        return transform_;
    }
    float x = position_.x;
    float y = position_.y;
    if (ignoreAnchorPointForPosition_) {
        // Cancels the anchor shift made below for an unrotated, unscaled node, which puts its
        // lower-left corner on the position.
        x += anchorPointInPoints_.x;
        y += anchorPointInPoints_.y;
    }
    // Node rotation is clockwise on screen: the matrix turns by −rotation.
    float cosine = 1.f;
    float sine = 0.f;
    if (rotation_ != 0.f) {
        // At 90 degrees the cosine is 0 and the sine -1, so with scale 1 the point (1, 0) goes to
        // (0, -1), a clockwise turn.
        const float radians = -degreesToRadians(rotation_);
        cosine = std::cos(radians);
        sine = std::sin(radians);
    }
    AffineTransform t = AffineTransform::make(cosine * scaleX_, sine * scaleX_, -sine * scaleY_,
                                              cosine * scaleY_, x, y);
    // The anchor is the origin of rotation and scale: shift it onto the position.
    const Point& anchor = anchorPointInPoints_;
    if (anchor.x != 0.f || anchor.y != 0.f) {
        // With position (200, 100), scale 2, no rotation and anchor (50, 20), the translation
        // becomes (100, 60), and the anchor point lands on 2 · 50 + 100 = 200 and 2 · 20 + 60 =
        // 100.
        t.tx -= t.a * anchor.x + t.c * anchor.y;
        t.ty -= t.b * anchor.x + t.d * anchor.y;
    }
    if (hasAdditionalTransform_) {
        t = concat(t, additionalTransform_);
    }
    transform_ = t;
    transformDirty_ = false;
    return transform_;
}

AffineTransform Node::parentToNodeTransform() const {
    return nodeToParentTransform().invert();
}

AffineTransform Node::nodeToWorldTransform() const {
    AffineTransform t = nodeToParentTransform();
    // Multiplies current local transforms up to the root, so the result is up to date even if
    // nothing has been visited since a change.
    for (const Node* p = parent_; p != nullptr; p = p->parent_) {
        t = concat(t, p->nodeToParentTransform());
    }
    return t;
}

AffineTransform Node::worldToNodeTransform() const {
    return nodeToWorldTransform().invert();
}

Point Node::convertToNodeSpace(const Point& worldPoint) const {
    return worldToNodeTransform().apply(worldPoint);
}

Point Node::convertToWorldSpace(const Point& nodePoint) const {
    return nodeToWorldTransform().apply(nodePoint);
}

// ---- Visibility, colour, alpha, filtering
// ------------------------------------------------------------

void Node::setVisible(bool visible) {
    visible_ = visible;
}

bool Node::isVisibleInTree() const {
    for (const Node* n = this; n != nullptr; n = n->parent_) {
        if (!n->visible_) {
            return false;
        }
    }
    return true;
}

void Node::setColor(const Color3F& color) {
    color_ = color;
}

void Node::setAlpha(float alpha) {
    alpha_ = alpha;
}

void Node::setAntiAlias(bool linear) {
    antiAliasState_ = linear ? AntiAliasState::Linear : AntiAliasState::Nearest;
}

// Looks up the tree at the time of the call, whereas drawnAntiAlias_ holds the value from the last
// refresh.
bool Node::isAntiAlias() const {
    for (const Node* n = this; n != nullptr; n = n->parent_) {
        if (n->antiAliasState_ != AntiAliasState::Unset) {
            return n->antiAliasState_ == AntiAliasState::Linear;
        }
    }
    return true;
}

// ---- Drawing
// -------------------------------------------------------------------------------------------

void Node::visit() {
    // Returning here leaves the whole subtree unvisited, with its drawn state as it was.
    if (!visible_) {
        return;
    }
    refreshDrawnState();

    // A child added or reordered later in this visit is not sorted into place until the next sort.
    sortChildren();
    // Index loops: a child's visit may add or remove nodes (render targets, the runtime's
    // hit-order pass); the bounds are checked on each step.
    size_t i = 0;
    for (; i < children_.size(); ++i) {
        Node* child = children_[i];
        if (child->localZOrder_ >= 0) {
            // The list is sorted, so the first child with z ≥ 0 ends the part behind the node. The
            // second loop goes on from the same i: with z -1, 0, 2, one child is drawn before the
            // node and two after.
            break;
        }
        if (!g_visitSkipping || child->isMarked() || child->markedDescendants_ != 0) {
            child->visit();
        }
    }
    draw();
    for (; i < children_.size(); ++i) {
        Node* child = children_[i];
        if (!g_visitSkipping || child->isMarked() || child->markedDescendants_ != 0) {
            child->visit();
        }
    }
}

// Reads the parent's drawn values without recomputing them, so the parent must have been refreshed
// first.
void Node::refreshDrawnState() {
    const Node* p = parent_;
    const AffineTransform& local = nodeToParentTransform();
    if (p != nullptr) {
        drawnTransform_ = concat(local, p->drawnTransform_);
        drawnColor_ = p->drawnColor_ * color_;
        // Own alpha 0.8 under a parent drawn at 0.5 gives 0.4 if the parent cascades and 0.8 if
        // not. Colour is multiplied in either case.
        drawnAlpha_ = alpha_ * (p->cascadeAlpha_ ? p->drawnAlpha_ : 1.f);
        drawnAntiAlias_ = antiAliasState_ == AntiAliasState::Unset
                              ? p->drawnAntiAlias_
                              : antiAliasState_ == AntiAliasState::Linear;
    } else {
        drawnTransform_ = local;
        drawnColor_ = color_;
        drawnAlpha_ = alpha_;
        drawnAntiAlias_ = antiAliasState_ != AntiAliasState::Nearest;
    }
}

void Node::draw() {}

// ---- Visit mark
// ----------------------------------------------------------------------------------------

void Node::addToAncestorMarks(int delta) {
    for (Node* n = this; n != nullptr; n = n->parent_) {
        n->markedDescendants_ += delta;
    }
}

void Node::setVisitMarked(bool marked) {
    const bool before = isMarked();
    visitMarked_ = marked;
    // The two marks count as one: marking a node that already draws content changes no count, and
    // neither does unmarking it.
    if (isMarked() != before && parent_ != nullptr) {
        parent_->addToAncestorMarks(before ? -1 : 1);
    }
}

void Node::setDrawsContent(bool draws) {
    const bool before = isMarked();
    drawsContent_ = draws;
    if (isMarked() != before && parent_ != nullptr) {
        parent_->addToAncestorMarks(before ? -1 : 1);
    }
}

void Node::setVisitSkipping(bool enabled) {
    g_visitSkipping = enabled;
}

bool Node::isVisitSkipping() {
    return g_visitSkipping;
}

// ---- Updates and timers
// ----------------------------------------------------------------------------------

void Node::update(float /*dt*/) {}

void Node::scheduleUpdate(int priority) {
    // The lambda calls the virtual update(), so derived overrides run.
    scheduler_->scheduleUpdate(this, priority, [this](float dt) { update(dt); });
}

void Node::unscheduleUpdate() {
    scheduler_->unscheduleUpdate(this);
}

void Node::schedule(const std::string& key, std::function<void(float)> callback, float interval,
                    unsigned repeat, float delay) {
    scheduler_->schedule(this, key, std::move(callback), interval, repeat, delay);
}

void Node::scheduleOnce(const std::string& key, std::function<void(float)> callback, float delay) {
    // A repeat of 0 means one call. It shares its keys with schedule(), so reusing a key replaces
    // the earlier timer.
    scheduler_->schedule(this, key, std::move(callback), 0.f, 0, delay);
}

void Node::unschedule(const std::string& key) {
    scheduler_->unschedule(this, key);
}

bool Node::isScheduled(const std::string& key) const {
    return scheduler_->isScheduled(this, key);
}

void Node::unscheduleAll() {
    scheduler_->unscheduleAll(this);
}

// ---- Actions
// ------------------------------------------------------------------------------------------------

Action* Node::runAction(Action* action) {
    if (action == nullptr) {
        MOX_LOGE(kTag, "stage::Node::runAction(): null action");
        return nullptr;
    }
    actionManager_->addAction(action, this, false);
    return action;
}

void Node::stopAllActions() {
    actionManager_->removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
    actionManager_->removeAction(action);
}

void Node::stopActionByTag(int tag) {
    actionManager_->removeActionByTag(tag, this);
}

Action* Node::actionByTag(int tag) const {
    return actionManager_->actionByTag(tag, this);
}

size_t Node::runningActionCount() const {
    return actionManager_->runningActionCount(this);
}

void Node::pause() {
    scheduler_->pauseTarget(this);
    actionManager_->pauseTarget(this);
}

void Node::resume() {
    scheduler_->resumeTarget(this);
    actionManager_->resumeTarget(this);
}

}  // namespace stage
