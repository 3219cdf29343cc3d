// The host's hit test over the snapshot of hit rectangles: half-open edges, first match decides,
// and the scissor of the matching rectangle.

#include <gtest/gtest.h>

#include <map>

#include "bridge/platform_bridge.h"

namespace {

using Rect = AnimationBuilder::TRect<float>;

std::map<unsigned, Rect> g_scissors;

Rect scissorOf(unsigned index) {
    auto it = g_scissors.find(index);
    return it == g_scissors.end() ? Rect{} : it->second;
}

class HostHitTest : public ::testing::Test {
  protected:
    void SetUp() override { PlatformBridge::setScissorLookup(&scissorOf); }
    void TearDown() override {
        PlatformBridge::setScissorLookup(nullptr);
        g_scissors.clear();
        std::lock_guard lock(g_hitBoundsMutex);
        g_hitBoundsList.clear();
    }
    static void setSnapshot(std::vector<Rect> rects) {
        std::lock_guard lock(g_hitBoundsMutex);
        g_hitBoundsList = std::move(rects);
    }
};

TEST_F(HostHitTest, EmptySnapshotCatchesNothing) {
    EXPECT_FALSE(PlatformBridge::hitTestAnimationBuilderNode(0, 0));
}

TEST_F(HostHitTest, EdgesAreHalfOpen) {
    setSnapshot({{10, 20, 30, 40}});  // covers [10, 40) × [20, 60)
    struct Case {
        const char* name;
        float x, y;
        bool hit;
    } cases[] = {
        {"top-left corner is inside", 10, 20, true},
        {"inside", 25, 30, true},
        {"just inside the right edge", 39.99f, 59.99f, true},
        {"right edge is outside", 40, 30, false},
        {"bottom edge is outside", 25, 60, false},
        {"left of the left edge", 9.99f, 30, false},
        {"above the top edge", 25, 19.99f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.hit, PlatformBridge::hitTestAnimationBuilderNode(c.x, c.y));
    }
}

TEST_F(HostHitTest, ScissorOfTheFirstMatchDecides) {
    // Two overlapping rectangles; the first is clipped by a scissor that leaves out x ≥ 50.
    setSnapshot({{0, 0, 100, 100}, {0, 0, 200, 200}});
    g_scissors[0] = {0, 0, 50, 100};
    EXPECT_TRUE(PlatformBridge::hitTestAnimationBuilderNode(49, 10));
    // Outside the first rectangle's scissor: false, although the second would take the point.
    EXPECT_FALSE(PlatformBridge::hitTestAnimationBuilderNode(50, 10));
    // Beyond the first rectangle only the second holds the point; it has no scissor.
    EXPECT_TRUE(PlatformBridge::hitTestAnimationBuilderNode(150, 150));
}

TEST_F(HostHitTest, ScissorUsesHalfOpenEdgesToo) {
    setSnapshot({{0, 0, 100, 100}});
    g_scissors[0] = {10, 10, 20, 20};
    EXPECT_TRUE(PlatformBridge::hitTestAnimationBuilderNode(10, 10));
    EXPECT_FALSE(PlatformBridge::hitTestAnimationBuilderNode(30, 15));
    EXPECT_FALSE(PlatformBridge::hitTestAnimationBuilderNode(15, 30));
}

TEST_F(HostHitTest, ScissorIsLookedUpByTheIndexOfTheMatch) {
    setSnapshot({{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}});
    g_scissors[2] = {45, 0, 5, 10};
    EXPECT_TRUE(PlatformBridge::hitTestAnimationBuilderNode(5, 5));
    EXPECT_FALSE(PlatformBridge::hitTestAnimationBuilderNode(41, 5));
    EXPECT_TRUE(PlatformBridge::hitTestAnimationBuilderNode(46, 5));
}

}  // namespace
