// The gesture layer on a stepped host clock: long tap and its cancel distance, long-tap
// consume, vertical swipe against tap, taps and double taps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director.h"
#include "engine/touch.h"
#include "platform/clock.h"
#include "world/mox_layer.h"

namespace {

struct RecordingLayer : MoxLayer {
    void moxTouchesBegan(const stage::TouchSet&, long long) override { events.push_back("began"); }
    void moxTouchesEnded(const stage::TouchSet&, long long, long, float, float,
                         bool isLongTap) override {
        events.push_back(isLongTap ? "ended:long" : "ended");
    }
    void moxTapGesture(const stage::Point&) override { events.push_back("tap"); }
    void moxDoubleTapGesture(const stage::Point&) override { events.push_back("double"); }
    void moxLongTapGesture(const stage::Point&) override { events.push_back("long"); }
    void moxSwipeGesture(const stage::Point&, MoxTouchDirection direction, float, float) override {
        events.push_back("swipe:" + std::to_string(direction));
    }
    std::vector<std::string> events;
};

struct MoxLayerTest : ::testing::Test {
    void SetUp() override {
        platform::HostClock::setManual(true);
        platform::HostClock::reset();
    }
    // Time passes: the clock moves and the scheduler ticks in 10 ms frames.
    void wait(int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            platform::HostClock::advance(0.01);
            stage::Director::instance().scheduler().tick(0.01f);
        }
    }
    void down(float x, float y) {
        touch = stage::Touch(0, stage::Point(x, y));
        layer.touchesBegan({touch});
    }
    void move(float x, float y) {
        touch.moveTo(stage::Point(x, y));
        layer.touchesMoved({touch});
    }
    void up() { layer.touchesEnded({touch}); }

    RecordingLayer layer;
    stage::Touch touch;
};

using Events = std::vector<std::string>;

TEST_F(MoxLayerTest, HeldStillFingerLongTapsUnlessItMovesBeyondTheTolerance) {
    down(100, 100);
    wait(490);
    EXPECT_EQ(layer.events, (Events{"began"}));
    wait(20);
    EXPECT_EQ(layer.events, (Events{"began", "long"}));
    up();
    EXPECT_EQ(layer.events.back(), "ended:long");

    layer.events.clear();
    wait(500);
    down(100, 100);
    wait(100);
    move(104, 103);  // squared distance 25: still within the tolerance
    wait(100);
    move(104, 104);  // 32: beyond it, the long tap is cancelled
    wait(600);
    EXPECT_EQ(layer.events, (Events{"began"}));
}

TEST_F(MoxLayerTest, LongTapConsumeSwallowsTheEnd) {
    layer.setLongTapConsume(true);
    down(50, 50);
    wait(600);
    up();
    EXPECT_EQ(layer.events, (Events{"began", "long"}));
}

TEST_F(MoxLayerTest, VerticalFlickSwipesAndIsNoTapWhileAHorizontalOneStillTaps) {
    // 50 units in 50 ms: 10 units per 10 ms.
    down(100, 100);
    wait(50);
    move(100, 150);
    up();
    wait(300);
    EXPECT_EQ(layer.events, (Events{"began", "swipe:3", "ended"}));

    layer.events.clear();
    down(100, 100);
    wait(50);
    up();
    wait(300);
    // A still touch: one tap.
    EXPECT_EQ(layer.events, (Events{"began", "ended", "tap"}));

    layer.events.clear();
    down(100, 100);
    wait(50);
    move(150, 100);
    up();
    wait(300);
    // Moved, so the tap timer fires without a tap gesture, but it was counted: no double tap
    // either, and the swipe still fired.
    EXPECT_EQ(layer.events, (Events{"began", "swipe:1", "ended"}));
}

TEST_F(MoxLayerTest, TwoQuickTapsAreADoubleTap) {
    down(10, 10);
    up();
    wait(100);
    down(10, 10);
    up();
    wait(300);
    EXPECT_EQ(layer.events, (Events{"began", "ended", "began", "ended", "double"}));
}

}  // namespace
