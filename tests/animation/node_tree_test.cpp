// The animation node tree: channels written into render nodes, lookups on both trees, user
// parameters, visual parents across layers and what destruction leaves behind.

#include <gtest/gtest.h>

#include <string>

#include "animation/callback_store.h"
#include "animation/environment.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "engine/node.h"
#include "render/node_base.h"
#include "tests/animation/support/runtime_fixture.h"

namespace {

using AnimationBuilder::AnimationBuilderNode;
using mox_test::Layer;
using mox_test::RecordingController;

// a (posX 0..100 and rotZ 90 over frames 0..10) holds b (posY 0..50) and c, which holds d.
const char* kTree = R"({"ver": 1.0, "tag": {"t": [0, 10, 0]}, "tree": [
  {"name": "a", "type": "null",
   "attrs": {"visible": true, "alpha": 1, "frame": [5, 7, 0, 0],
             "anime": {"posX": [{"point": [0, 0, 10, 100]}],
                       "rotZ": [{"point": [0, 90, 10, 90]}]}},
   "children": [
     {"name": "b", "type": "null",
      "attrs": {"visible": true, "frame": [1, 2, 0, 0],
                "anime": {"posY": [{"point": [0, 0, 10, 50]}]}}},
     {"name": "c", "type": "null", "attrs": {"visible": true},
      "children": [{"name": "d", "type": "null", "attrs": {"visible": true}}]}]}]})";

stage::Node& engineOf(AnimationBuilderNode* node) {
    return node->getRenderNode()->engineNode;
}

TEST(NodeTree, ChannelsWriteOnlyTheirOwnComponents) {
    Layer layer(kTree);
    ASSERT_TRUE(layer.loaded);
    layer.root->setFrame(5.f, nullptr, false);
    // posX alone moves x; y keeps the position the node was built with.
    EXPECT_FLOAT_EQ(engineOf(layer.node("a")).position().x, 50.f);
    EXPECT_FLOAT_EQ(engineOf(layer.node("a")).position().y, 7.f);
    // rotZ is negated into the engine rotation.
    EXPECT_FLOAT_EQ(engineOf(layer.node("a")).rotation(), -90.f);
    // Children are updated with the same frame.
    EXPECT_FLOAT_EQ(engineOf(layer.node("b")).position().x, 1.f);
    EXPECT_FLOAT_EQ(engineOf(layer.node("b")).position().y, 25.f);
}

TEST(NodeTree, ChildWithItsOwnPlayerIsLeftAloneByItsParent) {
    Layer layer(kTree);
    AnimationBuilderNode* b = layer.node("b");
    // b shows frame 0 of its own play and holds there (negative delay).
    layer.root->play("t", b, AnimationBuilder::LoopFlag::False, nullptr, -1.f, nullptr, 1.f, false,
                     true, true, 0.f);
    ASSERT_NE(b->getPlayer(), nullptr);
    EXPECT_FLOAT_EQ(engineOf(b).position().y, 0.f);
    layer.root->setFrame(10.f, nullptr, false);
    EXPECT_FLOAT_EQ(engineOf(layer.node("a")).position().x, 100.f);
    EXPECT_FLOAT_EQ(engineOf(b).position().y, 0.f);
}

TEST(NodeTree, LogicalLookups) {
    Layer layer(kTree);
    AnimationBuilderNode* b = layer.node("b");
    AnimationBuilderNode* d = layer.node("d");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(layer.root->find("AnimationBuilderRoot"), layer.root);
    EXPECT_EQ(layer.root->find(nullptr), layer.root);
    EXPECT_EQ(layer.root->find("missing"), nullptr);
    EXPECT_EQ(d->findAncestor("a"), layer.node("a"));
    EXPECT_EQ(d->findAncestor("d"), nullptr);
    // Outward from b: its level (a and a's other children, with their subtrees) first.
    EXPECT_EQ(b->findNodeFromAncestor("d", nullptr), d);
    EXPECT_EQ(d->findNodeFromAncestor("b", nullptr), b);
    EXPECT_EQ(b->findNodeFromAncestor("nowhere", nullptr), nullptr);
    EXPECT_EQ(d->getAnimationBuilderNodeRoot(), layer.root);
    EXPECT_EQ(layer.root->findNodeUsingCacheEx("c d", nullptr), d);
    EXPECT_EQ(layer.root->findNodeUsingCacheEx("d", "a"), d);
    EXPECT_EQ(layer.root->findNodeUsingCacheEx("a missing", nullptr), nullptr);
}

TEST(NodeTree, RelativeVisualPaths) {
    Layer layer(kTree);
    AnimationBuilderNode* d = layer.node("d");
    EXPECT_EQ(d->getRelativeVisualNode("../../x"), layer.node("a"));
    EXPECT_EQ(d->getRelativeVisualNode("../"), layer.node("c"));
    EXPECT_EQ(d->getRelativeVisualNode("./x"), d);
    EXPECT_EQ(d->getRelativeVisualNode("../../../"), layer.root);
    // Above the root is a render node that carries no animation node.
    EXPECT_EQ(d->getRelativeVisualNode("../../../../"), nullptr);
    EXPECT_EQ(d->getVisualParentRoot(), layer.root);
}

TEST(NodeTree, UserParametersAreInheritedAlongTheLogicalTree) {
    Layer layer(kTree);
    AnimationBuilderNode* a = layer.node("a");
    AnimationBuilderNode* b = layer.node("b");
    b->setUserParameter("x", "X");
    a->setUserParameter("y", "Y");
    layer.root->setUserParameter("z", "Z");
    struct Case {
        const char* text;
        const char* expected;
        bool result;
    } cases[] = {
        {"$(x)-$(y)", "X-Y", true},    {"$(z)", "Z", true},      {"$(x)$(y)$(z)", "XYZ", true},
        {"$(none)", "$(none)", false}, {"plain", "plain", true},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(b->replaceUserParameter(text), c.result) << c.text;
        EXPECT_EQ(text, c.expected) << c.text;
    }
    // A later value replaces the earlier one; the event fragment lists the node's own pairs.
    b->setUserParameter("x", "X2");
    EXPECT_EQ(b->getUserParameterMap().getJson(), ",\"userParam\":{\"x\":\"X2\"}");
    EXPECT_EQ(layer.node("d")->getUserParameterMap().getJson(), "");
}

TEST(NodeTree, VisualParentInAnotherLayer) {
    Layer first(kTree);
    Layer second(kTree, nullptr, "second.json");
    AnimationBuilderNode* b = first.node("b");
    AnimationBuilderNode* target = second.node("d");
    b->setVisualParent(target);
    EXPECT_TRUE(b->isVisualParentDiffers());
    EXPECT_EQ(b->getVisualParent(), target);
    EXPECT_EQ(b->getVisualParentRoot(), second.root);
    // The logical tree is untouched; the visual tree of the other layer now finds it.
    EXPECT_EQ(b->getParent(), first.node("a"));
    EXPECT_EQ(first.root->find("b"), b);
    EXPECT_EQ(second.root->findVisualNodeUsingCache("b", target), b);
    // Updating the first layer still moves b, wherever it hangs.
    first.root->setFrame(10.f, nullptr, false);
    EXPECT_FLOAT_EQ(engineOf(b).position().y, 50.f);

    // Destroying the node's own layer leaves the other layer's visual cache without it.
    first.root->deleteNode();
    first.root = nullptr;
    EXPECT_EQ(second.root->findVisualNodeUsingCache("b", target), nullptr);
    EXPECT_EQ(target->getRenderNode()->engineNode.childCount(), 0u);
}

TEST(NodeTree, LayerWithMovedChildrenDestroyedBeforeTheirOwnLayer) {
    Layer first(kTree);
    auto* second = new Layer(kTree, nullptr, "second.json");
    // Nodes of the first layer hang under the second layer, and one of the second layer's
    // nodes under the first.
    first.node("b")->setVisualParent(second->node("d"));
    first.node("c")->setVisualParent(second->root);
    second->node("b")->setVisualParent(first.node("a"));
    second->root->play("t", nullptr, AnimationBuilder::LoopFlag::True, nullptr, 0.f, nullptr, 1.f,
                       false, true, true, 0.f);
    second->root->onUpdate(1.f / 60.f);
    delete second;
    // What moved away is detached, not destroyed: it still belongs to the first layer.
    EXPECT_EQ(first.node("b")->getVisualParent(), nullptr);
    EXPECT_EQ(first.node("c")->getVisualParent(), nullptr);
    EXPECT_EQ(first.node("d")->getVisualParent(), first.node("c"));
    first.root->setFrame(3.f, nullptr, false);
    EXPECT_FLOAT_EQ(engineOf(first.node("b")).position().y, 15.f);
}

TEST(NodeTree, RemovingVisualChildren) {
    Layer layer(kTree);
    AnimationBuilderNode* a = layer.node("a");
    a->removeVisualChild(layer.node("b"));
    EXPECT_EQ(layer.node("b")->getVisualParent(), nullptr);
    a->removeAllVisualChildren();
    EXPECT_EQ(layer.node("c")->getVisualParent(), nullptr);
    EXPECT_EQ(engineOf(a).childCount(), 0u);
    // Logical children stay.
    EXPECT_EQ(a->getChildren()->size(), 2u);
}

class CountingNotify : public AnimationBuilder::NotifyDestroyedABNode {
  public:
    void destroyedABNode() override { ++count; }
    int count = 0;
};

TEST(NodeTree, DestructionLeavesNoRegistration) {
    RecordingController controller;
    const int before = AnimationBuilder::getAnimationBuilderNodeCounter();
    ASSERT_EQ(before, 0);
    auto* layer = new Layer(kTree, &controller);
    EXPECT_EQ(controller.firstNodeCount, 1);
    EXPECT_EQ(AnimationBuilder::getAnimationBuilderNodeCounter(), 5);

    AnimationBuilderNode* c = layer->node("c");
    CountingNotify one;
    CountingNotify two;
    AnimationBuilder::CCCallbackStore::add(c, &one);
    AnimationBuilder::CCCallbackStore::add(c, &two);
    AnimationBuilder::TouchTest::addHitBounds(*c, stage::Rect(0, 0, 10, 10), "hit");
    c->setIsHitTestEnable(true);
    AnimationBuilder::TouchTest::addHitBounds(*c, stage::Rect(0, 0, 10, 10), "hit");
    layer->root->play("t", c, AnimationBuilder::LoopFlag::True, nullptr, 0.f, "track", 1.f, false,
                      true, true, 0.f);
    EXPECT_EQ(layer->root->getPlayerCount(), 1u);

    EXPECT_EQ(layer->root->findNodeUsingCache("d", nullptr), layer->node("d"));
    EXPECT_EQ(layer->root->findVisualNodeUsingCache("d", nullptr), layer->node("d"));
    c->deleteNode();
    // Neither cache of the layer still answers with the destroyed subtree.
    EXPECT_EQ(layer->root->findNodeUsingCache("d", nullptr), nullptr);
    EXPECT_EQ(layer->root->findVisualNodeUsingCache("d", nullptr), nullptr);
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(two.count, 1);
    EXPECT_EQ(layer->root->getPlayerCount(), 0u);
    EXPECT_EQ(layer->root->find("d"), nullptr);
    EXPECT_EQ(layer->node("a")->getChildren()->size(), 1u);
    AnimationBuilder::CCCallbackStore::destroyABNode(c);  // nothing left to call
    EXPECT_EQ(one.count, 1);

    delete layer;
    EXPECT_EQ(AnimationBuilder::getAnimationBuilderNodeCounter(), 0);
    EXPECT_EQ(controller.allNodesRemovedCount, 1);
}

// A played node destroyed in a layer without a controller takes its player with it, so the
// next update does not reach the destroyed node.
TEST(NodeTree, PlayedNodeWithoutControllerLeavesItsPlayer) {
    Layer layer(kTree);
    AnimationBuilderNode* c = layer.node("c");
    layer.root->play("t", c, AnimationBuilder::LoopFlag::True, nullptr, 0.f, nullptr, 1.f, false,
                     true, true, 0.f);
    ASSERT_EQ(layer.root->getPlayerCount(), 1u);
    c->deleteNode();
    EXPECT_EQ(layer.root->getPlayerCount(), 0u);
    layer.root->onUpdate(1.f / 60.f);
}

// A scale is steady when its track keeps the same value ten frames ahead; a node's scale is
// equal when it and every visual ancestor are steady.
TEST(NodeTree, SteadyScaleFollowsTheVisualChain) {
    Layer layer(R"({"ver": 1.0, "tree": [{"name": "p", "type": "null",
        "attrs": {"visible": true, "anime": {"scaleY": [{"point": [0, 1, 20, 2]}]}},
        "children": [{"name": "q", "type": "null", "attrs": {"visible": true}}]}]})");
    AnimationBuilderNode* q = layer.node("q");
    layer.root->setFrame(5.f, nullptr, false);
    EXPECT_FALSE(layer.node("p")->isEqualScale());
    EXPECT_FALSE(q->isEqualScale());
    layer.root->setFrame(25.f, nullptr, false);
    EXPECT_TRUE(layer.node("p")->isEqualScale());
    EXPECT_TRUE(q->isEqualScale());
    // Tracks replaced after an update leave the flags of the frame last updated.
    layer.root->setFrame(5.f, nullptr, false);
    layer.node("p")->setTracks({});
    EXPECT_FALSE(q->isEqualScale());
}

}  // namespace
