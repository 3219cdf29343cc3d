// The host's hit test on its own thread against the hit snapshot while the GL thread loads,
// moves and destroys layers and rebuilds the snapshot every pass. Run under ThreadSanitizer:
// the UI thread reads only the snapshot and its recorded clipping rectangles, never a node.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "bridge/platform_bridge.h"
#include "engine/node.h"
#include "render/node_base.h"
#include "tests/animation/support/runtime_fixture.h"

namespace {

using AnimationBuilder::AnimationBuilderNode;
using AnimationBuilder::TouchTest;
using AnimationBuilder::TRect;

const char* kTree = R"({"ver": 1.0, "tree": [
  {"name": "a", "type": "null", "attrs": {"visible": true}},
  {"name": "b", "type": "null", "attrs": {"visible": true}}]})";

void drawPass(const std::vector<AnimationBuilderNode*>& nodes) {
    TouchTest::initOrderHitTestNode();
    for (AnimationBuilderNode* node : nodes) {
        TouchTest::orderHitTestNode(node);
    }
    PlatformBridge::makeHitTestBounds();
}

TEST(HitSnapshotThreads, HostHitTestsWhileTheSceneChanges) {
    PlatformBridge::setHitBoundsBuilder(&TouchTest::updateHitBoundsList);
    PlatformBridge::setScissorLookup(&TouchTest::getScisserRectFromHitBoundsList);

    std::atomic<bool> stop{false};
    std::atomic<int> hits{0};
    std::thread ui([&] {
        while (!stop.load()) {
            if (PlatformBridge::hitTestAnimationBuilderNode(10.f, 470.f)) {
                hits.fetch_add(1);
            }
        }
    });

    for (int round = 0; round < 200; ++round) {
        auto layer = std::make_unique<mox_test::Layer>(kTree);
        ASSERT_TRUE(layer->loaded);
        AnimationBuilderNode* a = layer->node("a");
        AnimationBuilderNode* b = layer->node("b");
        a->getRenderNode()->engineNode.setScale(1.f);
        b->getRenderNode()->engineNode.setScale(1.f);
        TouchTest::addHitBounds(*a, stage::Rect(0, 0, 100, 100), "a");
        TouchTest::addHitBounds(*b, stage::Rect(0, 0, 20, 20), "b");
        if (round % 2 == 0) {
            layer->root->setScissor(TRect<float>{0, 0, 60, 480});
        }
        for (int frame = 0; frame < 5; ++frame) {
            a->getRenderNode()->engineNode.setPosition(static_cast<float>(frame), 0.f);
            drawPass({a, b});
        }
        // The layer goes between passes: the snapshot still names its rectangles until the
        // next rebuild, and the host keeps reading it meanwhile.
        layer.reset();
        std::this_thread::yield();
        drawPass({});
    }
    stop.store(true);
    ui.join();

    PlatformBridge::setHitBoundsBuilder(nullptr);
    PlatformBridge::setScissorLookup(nullptr);
    // The last pass had nothing to report: the snapshot is empty.
    EXPECT_FALSE(PlatformBridge::hitTestAnimationBuilderNode(10.f, 470.f));
}

}  // namespace
