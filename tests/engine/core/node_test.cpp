// The scene-graph node: child order, reference counts, transforms, drawn state, visit marks.

#include <cfloat>

#include "engine/action.h"
#include "engine/node.h"
#include "engine/scheduler.h"
#include "fixture.h"

namespace stage::test {
namespace {

class NodeTest : public EngineTest {};

// Lists the tags in the order of children(), as strings, so that a failed comparison prints the
// whole order.
std::vector<std::string> names(const Node& parent) {
    std::vector<std::string> out;
    for (Node* child : parent.children()) {
        out.push_back(std::to_string(child->tag()));
    }
    return out;
}

// The pool holds the only reference to the returned node, so a test has to add or retain it before
// the next drain.
Node* tagged(int tag) {
    Node* node = Node::create();
    node->setTag(tag);
    return node;
}

TEST_F(NodeTest, ChildrenAreOrderedByZThenArrival) {
    Node* parent = Node::create();
    parent->addChild(tagged(1), 0);
    parent->addChild(tagged(2), -1);
    parent->addChild(tagged(3), 0);
    parent->addChild(tagged(4), 5);
    parent->addChild(tagged(5), -1);
    // Grouped by z-order: −1 holds 2 and 5, 0 holds 1 and 3, 5 holds 4. Within a group the order
    // of the addChild() calls decides.
    EXPECT_EQ(names(*parent), (std::vector<std::string>{"2", "5", "1", "3", "4"}));

    // A reordered child becomes the last arrival among its new z-order.
    parent->reorderChild(parent->childByTag(1), 0);
    // Child 1 already had z-order 0, yet it moves behind 3: reordering to the same value still
    // counts as a new arrival.
    EXPECT_EQ(names(*parent), (std::vector<std::string>{"2", "5", "3", "1", "4"}));
    parent->reorderChild(parent->childByTag(4), -1);
    // Child 4 drops from z-order 5 to −1 and lands behind 2 and 5, which were there before it.
    EXPECT_EQ(names(*parent), (std::vector<std::string>{"2", "5", "4", "3", "1"}));

    // A stored z-order does not move the child until it is added again.
    Node* three = parent->childByTag(3);
    three->setLocalZOrderStored(-10);
    EXPECT_EQ(names(*parent), (std::vector<std::string>{"2", "5", "4", "3", "1"}));
    // Keeps the node alive between the removal, which drops the parent's reference, and the new
    // addChild().
    three->retain();
    parent->removeChild(three, false);
    // Without a z-order argument addChild() uses the stored one, −10, so child 3 now comes first.
    parent->addChild(three);
    three->release();
    EXPECT_EQ(names(*parent), (std::vector<std::string>{"3", "2", "5", "4", "1"}));
}

TEST_F(NodeTest, VisitDrawsNegativeZThenSelfThenTheRest) {
    auto* root = RecordingNode::create(&log, "root");
    root->addChild(RecordingNode::create(&log, "front"), 1);
    root->addChild(RecordingNode::create(&log, "back"), -1);
    root->addChild(RecordingNode::create(&log, "middle"), 0);
    // None of these nodes is marked as drawing, so with skipping on the children would not be
    // visited and the order could not be seen.
    Node::setVisitSkipping(false);
    // The children were added as front, back, middle, so the expected order can only come from
    // their z-orders 1, −1 and 0, with the root drawn between the negative ones and the rest.
    root->visit();
    EXPECT_EQ(log,
              (std::vector<std::string>{"back:draw", "root:draw", "middle:draw", "front:draw"}));
}

TEST_F(NodeTest, ReferenceCountsOverRemovalAndReparenting) {
    Node* a = Node::create();
    Node* b = Node::create();
    // The test's own references carry both parents through the pool drains; they are given back by
    // the release() calls further down.
    a->retain();
    b->retain();
    auto* child = RecordingNode::create(&log, "child");
    AutoreleasePool::drain();  // a, b: 1 (ours); child: 0 pending → destroyed unless held
    EXPECT_EQ(log, (std::vector<std::string>{"child:destroyed"}));
    log.clear();

    // The drain destroyed the first child, so the old pointer must not be used again and a new
    // node takes its place.
    child = RecordingNode::create(&log, "child");
    a->addChild(child);
    EXPECT_EQ(child->referenceCount(), 2u);  // pool + parent
    AutoreleasePool::drain();
    EXPECT_EQ(child->referenceCount(), 1u);

    // Re-parenting the way the runtime does it: one extra reference, remove without clean-up,
    // add elsewhere. The count is back where it was, and an action keeps running.
    child->runAction(MoveBy::create(FLT_MAX, Point(1, 0)));
    // Without this reference the removal would take the count from 1 to 0 and destroy the child
    // before it reaches b.
    child->retain();
    a->removeChild(child, false);
    EXPECT_EQ(child->referenceCount(), 1u);
    EXPECT_EQ(child->parent(), nullptr);
    b->addChild(child);
    EXPECT_EQ(child->referenceCount(), 2u);
    child->release();
    // The one reference left is b's. The action still runs, so a running action adds nothing to
    // its node's count.
    EXPECT_EQ(child->referenceCount(), 1u);
    EXPECT_EQ(child->runningActionCount(), 1u);
    EXPECT_EQ(child->parent(), b);

    // Removal with clean-up stops the action; the last reference going destroys the node.
    child->retain();
    b->removeChild(child, true);
    EXPECT_EQ(child->runningActionCount(), 0u);
    // The parent's reference is gone, but the retain() above still holds the node, so it must not
    // be destroyed yet.
    EXPECT_TRUE(log.empty());
    child->release();
    EXPECT_EQ(log, (std::vector<std::string>{"child:destroyed"}));

    // A parent's destruction releases its children.
    log.clear();
    a->addChild(RecordingNode::create(&log, "orphan"));
    AutoreleasePool::drain();
    // The drain has already taken the pool's reference to the orphan and a's pool entry, so this
    // release destroys a, and with it goes the last reference to the orphan.
    a->release();
    EXPECT_EQ(log, (std::vector<std::string>{"orphan:destroyed"}));
    b->release();
}

// A loop in the tree would make the next visit recurse until the stack runs out.
TEST_F(NodeTest, AddingItselfOrAnAncestorAsChildIsRefused) {
    Node* root = Node::create();
    Node* middle = Node::create();
    Node* leaf = Node::create();
    root->addChild(middle);
    middle->addChild(leaf);
    Node* loose = Node::create();
    // The refusal must leave no half-made link, so both the parent pointer and the child count are
    // checked afterwards.
    loose->addChild(loose);
    EXPECT_EQ(loose->parent(), nullptr);
    EXPECT_EQ(loose->childCount(), 0u);
    // Detaching middle first leaves it without a parent, so the refusal below can only come from
    // the ancestor check: leaf is still a child of middle.
    root->removeChild(middle, false);  // middle keeps its pool reference for the drain
    leaf->addChild(middle);
    EXPECT_EQ(middle->parent(), nullptr);
    EXPECT_EQ(leaf->childCount(), 0u);
    // The receiver is the possible ancestor and the argument the node whose parents are searched;
    // swapping them gives the opposite answer.
    EXPECT_TRUE(middle->isAncestorOrSelfOf(leaf));
    EXPECT_FALSE(leaf->isAncestorOrSelfOf(middle));
    // These visits have no expectation of their own: returning at all is the check, as a loop
    // would keep them recursing.
    root->visit();
    middle->visit();
}

// An embedded engine node is destroyed by its owner whatever its count. Its destructor must
// leave nothing behind: no schedule, no action, no entry in its parent, no child pointing back.
TEST_F(NodeTest, DestroyingAnAttachedNodeLeavesNoTrace) {
    Node* parent = Node::create();
    // Keeps the parent alive through the drain below, so that it can be released explicitly at the
    // end.
    parent->retain();
    auto* doomed = new RecordingNode(&log, "doomed");
    doomed->retain();  // extra reference as render nodes take
    parent->addChild(doomed);
    doomed->autorelease();  // a pending pool entry must be withdrawn too
    Node* grandchild = Node::create();
    // The grandchild now has the test's reference and the pool's; addChild() adds a third, which
    // the destructor of doomed has to give back.
    grandchild->retain();
    doomed->addChild(grandchild);
    doomed->scheduleUpdate(0);
    // The delay of 0.1 s is shorter than the 0.5 s frame drawn later, so a timer left behind would
    // fire there and add its entry to the log.
    doomed->scheduleOnce(
        "later", [this](float) { log.push_back("timer fired"); }, 0.1f);
    doomed->runAction(MoveBy::create(1.f, Point(5, 5)));
    doomed->setVisitMarked(true);
    EXPECT_EQ(parent->markedDescendantCount(), 1);

    // Deletes directly, past the references still held by the test, the parent and the pool, so
    // the destructor cannot rely on the count having reached zero.
    delete doomed;

    EXPECT_EQ(parent->childCount(), 0u);
    EXPECT_EQ(parent->markedDescendantCount(), 0);
    EXPECT_EQ(grandchild->parent(), nullptr);
    EXPECT_EQ(grandchild->referenceCount(), 2u);  // ours and the pending pool entry
    auto& scheduler = Director::instance().scheduler();
    EXPECT_EQ(scheduler.updateCount(), 1u);  // only the action manager's own update
    EXPECT_EQ(scheduler.timerCount(), 0u);
    Director::instance().drawFrame(0.5);  // would touch freed memory if anything remained
    // A pool entry that had not been withdrawn would now release the deleted node.
    AutoreleasePool::drain();
    // A single entry also rules out a leftover schedule: the frame would have added
    // "doomed:update" or "timer fired".
    EXPECT_EQ(log, (std::vector<std::string>{"doomed:destroyed"}));
    grandchild->release();
    parent->release();
}

// Each case sends one point from node space to parent space and back. "scale about anchor": the
// anchor lies at (50, 25), so (100, 50) is (50, 25) away from it, and scaling by (2, 3) gives
// (100, 75). "rotate about anchor": (100, 25) is (50, 0) away, a clockwise quarter turn makes that
// (0, −50), and adding the position (100, 100) gives (100, 50).
TEST_F(NodeTest, NodeToParentTransformFollowsPositionRotationScaleAndAnchor) {
    struct Case {
        const char* name;
        Point position;
        float rotation;
        float scaleX, scaleY;
        Point anchor;
        bool ignoreAnchor;
        Point in;
        Point out;
    };
    // Content size 100 × 50 in every case.
    const Case cases[] = {
        {"plain", {10, 20}, 0, 1, 1, {0, 0}, false, {0, 0}, {10, 20}},
        {"anchor centre", {10, 20}, 0, 1, 1, {0.5f, 0.5f}, false, {50, 25}, {10, 20}},
        {"anchor ignored", {10, 20}, 0, 1, 1, {0.5f, 0.5f}, true, {0, 0}, {10, 20}},
        {"scale about anchor", {0, 0}, 0, 2, 3, {0.5f, 0.5f}, false, {100, 50}, {100, 75}},
        // Rotation is clockwise on screen: +x turns into −y.
        {"rotate 90", {0, 0}, 90, 1, 1, {0, 0}, false, {10, 0}, {0, -10}},
        {"rotate about anchor", {100, 100}, 90, 1, 1, {0.5f, 0.5f}, false, {100, 25}, {100, 50}},
        {"negative scale mirrors", {0, 0}, 0, -1, 1, {0, 0}, false, {10, 5}, {-10, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Node* node = Node::create();
        node->setContentSize(Size(100, 50));
        node->setPosition(c.position);
        node->setRotation(c.rotation);
        node->setScaleX(c.scaleX);
        node->setScaleY(c.scaleY);
        node->setAnchorPoint(c.anchor);
        node->setIgnoreAnchorPointForPosition(c.ignoreAnchor);
        const Point out = node->nodeToParentTransform().apply(c.in);
        // A tolerance is needed because the sine and cosine of 90° are not exact in floating
        // point.
        EXPECT_NEAR(out.x, c.out.x, 1e-3f);
        EXPECT_NEAR(out.y, c.out.y, 1e-3f);
        // Starts from the computed point, not the expected one, so this checks the inverse against
        // the forward transform itself.
        const Point back = node->parentToNodeTransform().apply(out);
        EXPECT_NEAR(back.x, c.in.x, 1e-3f);
        EXPECT_NEAR(back.y, c.in.y, 1e-3f);
    }
}

TEST_F(NodeTest, WorldTransformChainsParentsAndAdditionalTransformAppliesAfterOwn) {
    Node* root = Node::create();
    root->setPosition(100, 0);
    root->setScale(2.f);
    Node* child = Node::create();
    child->setPosition(10, 10);
    root->addChild(child);
    // From the inside out: (1, 1) + (10, 10) = (11, 11), doubled by the root to (22, 22), then
    // moved by (100, 0) to (122, 22).
    EXPECT_EQ(child->convertToWorldSpace(Point(1, 1)), Point(122, 22));
    EXPECT_EQ(child->convertToNodeSpace(Point(122, 22)), Point(1, 1));
    EXPECT_EQ(child->worldToNodeTransform().apply(child->nodeToWorldTransform().apply(Point(3, 4))),
              Point(3, 4));

    // Own transform first (translate by 10), then the additional one (scale by 3).
    child->setAdditionalTransform(AffineTransform::make(3, 0, 0, 3, 0, 0));
    // (1 + 10) × 3 = 33. In the opposite order the result would be 1 × 3 + 10 = 13, so the value
    // pins down which transform comes first.
    EXPECT_EQ(child->nodeToParentTransform().apply(Point(1, 1)), Point(33, 33));
    child->clearAdditionalTransform();
    EXPECT_EQ(child->nodeToParentTransform().apply(Point(1, 1)), Point(11, 11));
}

TEST_F(NodeTest, TransformDirtyUntilComputed) {
    Node* node = Node::create();
    // Called for its side effect: computing the transform clears the dirty flag, which gives the
    // setters below a known starting state.
    node->nodeToParentTransform();
    EXPECT_FALSE(node->isTransformDirty());
    node->setRotation(10);
    EXPECT_TRUE(node->isTransformDirty());
    // A visit also computes the transform, so it clears the flag just as the getter does.
    node->visit();
    EXPECT_FALSE(node->isTransformDirty());
    node->setAnchorPoint(Point(1, 1));
    EXPECT_TRUE(node->isTransformDirty());
}

TEST_F(NodeTest, ColourMultipliesDownTheTreeAndAlphaOnlyWhereCascading) {
    Node::setVisitSkipping(false);
    auto* root = RecordingNode::create(nullptr, "root");
    auto* middle = RecordingNode::create(nullptr, "middle");
    auto* leaf = RecordingNode::create(nullptr, "leaf");
    root->addChild(middle);
    middle->addChild(leaf);
    // Each node dims a different channel, so the expected colours show exactly which ancestors
    // contributed: middle gets (0.5, 0.5, 1) and leaf (0.5, 0.5, 0.5).
    root->setColor(Color3F(0.5f, 1.f, 1.f));
    middle->setColor(Color3F(1.f, 0.5f, 1.f));
    leaf->setColor(Color3F(1.f, 1.f, 0.5f));
    root->setAlpha(0.5f);
    middle->setAlpha(0.5f);
    leaf->setAlpha(0.5f);

    struct Case {
        const char* name;
        bool rootCascades, middleCascades;
        float middleAlpha, leafAlpha;
    };
    // The flag belongs to the node that passes its alpha on, not to the one that receives it. With
    // only the root cascading, middle gets 0.5 × 0.5 = 0.25 but leaf keeps its own 0.5; with both,
    // leaf gets 0.25 × 0.5 = 0.125.
    const Case cases[] = {
        {"no cascade", false, false, 0.5f, 0.5f},
        {"root only: its children, not its grandchildren", true, false, 0.25f, 0.5f},
        {"middle only", false, true, 0.5f, 0.25f},
        {"both", true, true, 0.25f, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root->setCascadeAlpha(c.rootCascades);
        middle->setCascadeAlpha(c.middleCascades);
        root->visit();
        // Exact comparison works because products of halves have exact float values.
        EXPECT_EQ(root->seenAlpha, 0.5f);
        EXPECT_EQ(middle->seenAlpha, c.middleAlpha);
        EXPECT_EQ(leaf->seenAlpha, c.leafAlpha);
        // The colour expectations are the same in all four cases, since the cascade flags affect
        // alpha alone.
        EXPECT_EQ(middle->seenColor, Color3F(0.5f, 0.5f, 1.f));
        EXPECT_EQ(leaf->seenColor, Color3F(0.5f, 0.5f, 0.5f));
    }
}

TEST_F(NodeTest, FilteringIsInheritedFromTheNearestNodeThatSetsIt) {
    Node::setVisitSkipping(false);
    auto* root = RecordingNode::create(nullptr, "root");
    auto* group = RecordingNode::create(nullptr, "group");
    auto* sprite = RecordingNode::create(nullptr, "sprite");
    root->addChild(group);
    group->addChild(sprite);

    root->visit();
    EXPECT_TRUE(sprite->seenAntiAlias);  // nothing set: linear
    root->setAntiAlias(false);
    root->visit();
    EXPECT_FALSE(sprite->seenAntiAlias);
    // The sprite has set nothing itself, so this getter answers with the value inherited from the
    // root.
    EXPECT_FALSE(sprite->isAntiAlias());
    // The group is nearer to the sprite than the root, so its true wins over the root's false.
    group->setAntiAlias(true);
    root->visit();
    EXPECT_TRUE(sprite->seenAntiAlias);
    sprite->setAntiAlias(false);
    // Clearing is not the same as setting false: the group goes back to inheriting and takes true
    // from the root, while the sprite's own false still wins for the sprite.
    group->clearAntiAlias();
    root->setAntiAlias(true);
    root->visit();
    EXPECT_FALSE(sprite->seenAntiAlias);
    EXPECT_TRUE(group->seenAntiAlias);
}

TEST_F(NodeTest, InvisibleSubtreesAreNotDrawnAndVisibleInTreeChecksAncestors) {
    // With skipping off, a missing draw can only be due to the visibility flag.
    Node::setVisitSkipping(false);
    auto* root = RecordingNode::create(&log, "root");
    auto* group = RecordingNode::create(&log, "group");
    auto* leaf = RecordingNode::create(&log, "leaf");
    root->addChild(group);
    group->addChild(leaf);
    group->setVisible(false);
    root->visit();
    EXPECT_EQ(log, std::vector<std::string>{"root:draw"});
    // isVisible() reports the node's own flag only; isVisibleInTree() also needs every ancestor to
    // be visible, so the hidden group makes it false for the leaf.
    EXPECT_TRUE(leaf->isVisible());
    EXPECT_FALSE(leaf->isVisibleInTree());
    EXPECT_TRUE(root->isVisibleInTree());
}

// Subtrees without a marked node are not visited; marking a plain group brings it back.
TEST_F(NodeTest, VisitMarkCountsMarkedDescendantsAndSkipsUnmarkedSubtrees) {
    auto* root = RecordingNode::create(&log, "root");
    auto* group = RecordingNode::create(&log, "group");
    auto* sprite = RecordingNode::create(&log, "sprite");
    auto* empty = RecordingNode::create(&log, "empty");
    // The only mark in the tree. Root and group are drawn because it lies below them, whereas
    // "empty" has neither a mark nor a marked descendant and is passed over.
    sprite->markDrawing();
    group->addChild(sprite);
    root->addChild(group);
    root->addChild(empty);
    EXPECT_EQ(root->markedDescendantCount(), 1);
    EXPECT_EQ(group->markedDescendantCount(), 1);

    root->visit();
    EXPECT_EQ(log, (std::vector<std::string>{"root:draw", "group:draw", "sprite:draw"}));

    log.clear();
    empty->setVisitMarked(true);
    EXPECT_EQ(root->markedDescendantCount(), 2);
    root->visit();
    EXPECT_EQ(log,
              (std::vector<std::string>{"root:draw", "group:draw", "sprite:draw", "empty:draw"}));

    // Unmarking the group's only marked child and moving it elsewhere updates every ancestor.
    log.clear();
    empty->setVisitMarked(false);
    // The parent's reference goes with the removal, so the test holds its own until the sprite has
    // been added to its new parent.
    sprite->retain();
    group->removeChild(sprite, false);
    // Both marks have left the count: the one on "empty" was cleared, and the sprite took its own
    // along when it was detached.
    EXPECT_EQ(root->markedDescendantCount(), 0);
    root->visit();
    // The node on which visit() is called still draws itself; the skipping applies to its
    // children.
    EXPECT_EQ(log, (std::vector<std::string>{"root:draw"}));
    empty->addChild(sprite);
    sprite->release();
    // Attaching a marked node raises the count along its whole new chain of parents, here "empty"
    // and the root.
    EXPECT_EQ(root->markedDescendantCount(), 1);
    EXPECT_EQ(empty->markedDescendantCount(), 1);
    // Marking twice counts once.
    group->setVisitMarked(true);
    group->setVisitMarked(true);
    // One for the sprite and one for the group; had the repeated mark been counted, this would be
    // 3.
    EXPECT_EQ(root->markedDescendantCount(), 2);
}

TEST_F(NodeTest, RunningStateFollowsTheScene) {
    Node* root = Node::create();
    Node* child = Node::create();
    root->addChild(child);
    // Called directly, without a scene or the director, to show that entering passes down to the
    // children.
    root->onEnter();
    EXPECT_TRUE(child->isRunning());
    Node* late = Node::create();
    // The parent is already running, so the new child has to be entered on being added; no later
    // onEnter() would reach it.
    child->addChild(late);
    EXPECT_TRUE(late->isRunning());
    late->retain();
    // Even without clean-up the removal ends the running state. The retain() before it keeps the
    // node valid for the check.
    child->removeChild(late, false);
    EXPECT_FALSE(late->isRunning());
    late->release();
    root->onExit();
    EXPECT_FALSE(child->isRunning());
}

TEST_F(NodeTest, FlagsAndUserDataAreStored) {
    Node* node = Node::create();
    int owner = 0;
    node->setUserData(&owner);
    node->setAutoZOrder(true);
    // Five bits are passed in but only the low four are kept: 0x1F (31) is read back as 0xF (15).
    node->setZOrderMaskShift(0x1F);
    EXPECT_EQ(node->userData(), &owner);
    EXPECT_TRUE(node->isAutoZOrder());
    EXPECT_EQ(node->zOrderMaskShift(), 0xFu);
}

}  // namespace
}  // namespace stage::test
