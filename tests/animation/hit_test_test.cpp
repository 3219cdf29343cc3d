// Hit testing: the drawing-order record, the screen rectangles of the hit bounds list, the
// topmost node under a point with its walk downwards, scissors, hidden and removed nodes and
// the user hit bounds.

#include <gtest/gtest.h>

#include <vector>

#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "engine/node.h"
#include "render/node_base.h"
#include "tests/animation/support/runtime_fixture.h"

namespace {

using AnimationBuilder::AnimationBuilderNode;
using AnimationBuilder::g_nodeFromIndexList;
using AnimationBuilder::nullRect;
using AnimationBuilder::TouchTest;
using AnimationBuilder::TPoint;
using AnimationBuilder::TRect;
using mox_test::Layer;

// Design height without a GL view.
constexpr float kH = 480.f;

// Three plain nodes, placed by the fixture at (10, 20), (10, 20) and (200, 300).
const char* kTree = R"({"ver": 1.0, "tree": [
  {"name": "under", "type": "null", "attrs": {"visible": true}},
  {"name": "over", "type": "null", "attrs": {"visible": true}},
  {"name": "far", "type": "null", "attrs": {"visible": true}}]})";

// The snapshot list lives for the whole test program, as the host's does.
std::vector<TRect<float>>& snapshot() {
    static std::vector<TRect<float>> list;
    return list;
}

// One drawing pass reporting the nodes bottom to top, then the rebuild.
void pass(const std::vector<AnimationBuilderNode*>& drawOrder) {
    TouchTest::initOrderHitTestNode();
    for (AnimationBuilderNode* node : drawOrder) {
        TouchTest::orderHitTestNode(node);
    }
    TouchTest::updateHitBoundsList(snapshot());
}

AnimationBuilderNode* hit(float x, float y, bool resume = false, const char** name = nullptr,
                          TRect<float>* rect = nullptr) {
    TRect<float> out;
    AnimationBuilderNode* node = TouchTest::getHitNode(TPoint<float>{x, y}, out, resume, name);
    if (rect != nullptr) {
        *rect = out;
    }
    return node;
}

// Layer position (right and down from the top-left corner) at unit scale.
void place(AnimationBuilderNode* node, float x, float y) {
    stage::Node& engine = node->getRenderNode()->engineNode;
    engine.setPosition(x, y);
    engine.setScale(1.f);
}

struct HitTest : ::testing::Test {
    HitTest() : layer(kTree) {
        under = layer.node("under");
        over = layer.node("over");
        far = layer.node("far");
        // As on a 480-unit-high screen: layer coordinates are then screen coordinates.
        layer.root->getRenderNode()->engineNode.setPosition(0.f, kH);
        place(under, 10, 20);
        place(over, 10, 20);
        place(far, 200, 300);
        TouchTest::setUserHitBounds({});
    }
    Layer layer;
    AnimationBuilderNode* under = nullptr;
    AnimationBuilderNode* over = nullptr;
    AnimationBuilderNode* far = nullptr;
};

TEST_F(HitTest, TopmostFirstThenTheNodeBeneathThenNothing) {
    ASSERT_TRUE(layer.loaded);
    TouchTest::addHitBounds(*under, stage::Rect(0, 0, 100, 50), "u");
    TouchTest::addHitBounds(*over, stage::Rect(0, 0, 40, 40), "o");
    pass({under, over});
    // Unturned: the registered rectangle moved by the node's position, topmost first.
    ASSERT_EQ(snapshot().size(), 2u);
    EXPECT_EQ(snapshot()[0], (TRect<float>{10, 20, 40, 40}));
    EXPECT_EQ(snapshot()[1], (TRect<float>{10, 20, 100, 50}));
    EXPECT_EQ(g_nodeFromIndexList, (std::vector<AnimationBuilderNode*>{over, under}));

    const float y = 30;
    const char* name = nullptr;
    TRect<float> rect;
    EXPECT_EQ(hit(20, y, false, &name, &rect), over);
    EXPECT_STREQ(name, "o");
    EXPECT_EQ(rect, snapshot()[0]);
    EXPECT_EQ(hit(20, y, true, &name), under);
    EXPECT_STREQ(name, "u");
    EXPECT_EQ(hit(20, y, true), nullptr);
    // A finished walk stays finished; a fresh query starts from the top again.
    EXPECT_EQ(hit(20, y, true), nullptr);
    EXPECT_EQ(hit(20, y), over);
    // Outside `over` only `under` answers.
    EXPECT_EQ(hit(80, y), under);
}

TEST_F(HitTest, EdgesAreHalfOpen) {
    TouchTest::addHitBounds(*far, stage::Rect(0, 0, 10, 10), nullptr);
    pass({far});
    const TRect<float> r = snapshot()[0];
    struct Case {
        float x, y;
        bool hits;
    };
    const Case cases[] = {
        {r.x, r.y, true},                        // left and top edges are inside
        {r.x + r.width - 0.01f, r.y + 5, true},  // just inside the right edge
        {r.x + r.width, r.y + 5, false},         // the right edge is outside
        {r.x + 5, r.y + r.height, false},        // the bottom edge is outside
        {r.x - 0.01f, r.y + 5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hit(c.x, c.y) == far, c.hits) << c.x << "," << c.y;
    }
}

TEST_F(HitTest, NodeWithTwoRectanglesAnswersOnceWithItsFirstRectangle) {
    TouchTest::addHitBounds(*far, stage::Rect(0, 0, 50, 50), "big");
    TouchTest::addHitBounds(*far, stage::Rect(0, 0, 10, 10), "small");
    pass({far});
    const char* name = nullptr;
    TRect<float> rect;
    EXPECT_EQ(hit(205, 305, false, &name, &rect), far);
    EXPECT_STREQ(name, "big");
    EXPECT_EQ(rect, snapshot()[0]);
    EXPECT_EQ(hit(205, 305, true), nullptr);
    EXPECT_STREQ(TouchTest::getCollisionName(*far, 1), "small");
    EXPECT_EQ(TouchTest::getCollisionName(*far, 2), nullptr);
}

TEST_F(HitTest, HiddenRemovedAndBareNodesAreNotHit) {
    TouchTest::addHitBounds(*under, stage::Rect(0, 0, 100, 50), nullptr);
    TouchTest::addHitBounds(*far, stage::Rect(0, 0, 10, 10), nullptr);
    // `over` takes part in the pass without rectangles: never hit, no list entry.
    pass({under, over, far});
    ASSERT_EQ(snapshot().size(), 2u);
    EXPECT_EQ(hit(20, 30), under);
    EXPECT_EQ(hit(20, 30, true), nullptr);

    // Hidden after the rebuild: the rectangle stays in the list, the query skips the node.
    over->getRenderNode()->engineNode.setVisible(false);
    under->getRenderNode()->engineNode.setVisible(false);
    EXPECT_EQ(snapshot().size(), 2u);
    EXPECT_EQ(hit(20, 30), nullptr);
    // Hidden at the rebuild: left out of the list.
    pass({under, far});
    EXPECT_EQ(snapshot().size(), 1u);

    // Removed: its index list elements become null and it is no longer found.
    TouchTest::removeNode(*far);
    EXPECT_EQ(g_nodeFromIndexList, (std::vector<AnimationBuilderNode*>{nullptr}));
    EXPECT_EQ(hit(205, 305), nullptr);
    EXPECT_EQ(TouchTest::getCollisionInfo(*far), nullptr);
}

TEST_F(HitTest, ScissorCutsRectanglesOfItsLayer) {
    TouchTest::addHitBounds(*under, stage::Rect(0, 0, 100, 50), nullptr);
    TouchTest::addHitBounds(*over, stage::Rect(0, 0, 100, 50), "clipped");
    TouchTest::addHitBounds(*over, stage::Rect(0, 0, 100, 50), "second");
    // The layer clips to the screen's top-left 60 x 480 (top-left origin).
    layer.root->setScissor(TRect<float>{0, 0, 60, kH});
    pass({under, over});
    EXPECT_EQ(TouchTest::getScisserRectFromHitBoundsList(0), (TRect<float>{0, 0, 60, kH}));
    const float y = 30;
    EXPECT_EQ(hit(30, y), over);
    // Inside the rectangles but outside the scissor: no rectangle of the layer counts.
    EXPECT_EQ(hit(80, y), nullptr);
    // The clip was recorded at the rebuild: a later change shows at the next one.
    layer.root->setScissor(nullRect);
    EXPECT_EQ(hit(80, y), nullptr);
    pass({under, over});
    EXPECT_EQ(hit(80, y), over);
}

TEST_F(HitTest, UserBoundsCloseTheListAndAreNeverReturned) {
    TouchTest::addHitBounds(*far, stage::Rect(0, 0, 10, 10), nullptr);
    TouchTest::setUserHitBounds({TRect<float>{-10000, -10000, 20000, 20000}});
    pass({far});
    ASSERT_EQ(snapshot().size(), 2u);
    EXPECT_EQ(snapshot()[1], (TRect<float>{-10000, -10000, 20000, 20000}));
    EXPECT_EQ(g_nodeFromIndexList.size(), 1u);
    EXPECT_EQ(TouchTest::getScisserRectFromHitBoundsList(1), nullRect);
    EXPECT_EQ(TouchTest::getScisserRectFromHitBoundsList(99), nullRect);
    EXPECT_EQ(hit(1, 1), nullptr);
    EXPECT_EQ(hit(205, 305), far);
    TouchTest::setUserHitBounds({});
}

TEST_F(HitTest, RotatedRectangleStoresItsBoundingBox) {
    TouchTest::addHitBounds(*far, stage::Rect(0, 0, 40, 10), nullptr);
    // A quarter turn stands the 40 x 10 rectangle on the node's position: on the screen it
    // covers x 200..210 and rises from y 300 to 260. Only that box is stored.
    far->getRenderNode()->engineNode.setRotation(90.f);
    pass({far});
    const TRect<float> r = snapshot()[0];
    EXPECT_NEAR(r.x, 200.f, 1e-3);
    EXPECT_NEAR(r.width, 10.f, 1e-3);
    EXPECT_NEAR(r.height, 40.f, 1e-3);
    EXPECT_NEAR(r.y, 260.f, 1e-3);
}

TEST_F(HitTest, ManyReportedNodesKeepTheirDrawingOrder) {
    // 1,200 reports of alternating nodes: keys run from 1000 below zero and the last report
    // comes first.
    TouchTest::addHitBounds(*under, stage::Rect(0, 0, 1, 1), nullptr);
    TouchTest::addHitBounds(*far, stage::Rect(0, 0, 1, 1), nullptr);
    TouchTest::initOrderHitTestNode();
    std::vector<AnimationBuilderNode*> reported;
    for (int i = 0; i < 1200; ++i) {
        reported.push_back(i % 2 == 0 ? under : far);
        TouchTest::orderHitTestNode(reported.back());
    }
    TouchTest::updateHitBoundsList(snapshot());
    const std::vector<AnimationBuilderNode*> ordered = TouchTest::getOrderedNodes();
    ASSERT_EQ(ordered.size(), 1200u);
    EXPECT_EQ(ordered.front(), reported.back());
    EXPECT_EQ(ordered.back(), reported.front());
    EXPECT_EQ(snapshot().size(), 1200u);
    // Each of the 600 entries of `far` is a separate walk step.
    int steps = 0;
    for (AnimationBuilderNode* n = hit(200.5f, 300.5f); n != nullptr;
         n = hit(200.5f, 300.5f, true)) {
        EXPECT_EQ(n, far);
        ++steps;
    }
    EXPECT_EQ(steps, 600);
}

TEST_F(HitTest, QueryBetweenPassAndRebuildFindsNothing) {
    TouchTest::addHitBounds(*far, stage::Rect(0, 0, 10, 10), nullptr);
    pass({far});
    TouchTest::initOrderHitTestNode();
    TouchTest::orderHitTestNode(far);
    EXPECT_EQ(hit(205, 305), nullptr);
    TouchTest::updateHitBoundsList(snapshot());
    EXPECT_EQ(hit(205, 305), far);
}

}  // namespace
