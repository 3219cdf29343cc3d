// Touches as the host delivers them, through the engine's touch entries to the world, and the
// page's callbacks they raise: began, moved, entered, exited, ended, click, long tap and swipe
// on nodes and on the screen, with their touch data. The surface is 640 × 960 pixels, so a point
// (x, y) in design units is delivered at (2x, 2y) pixels.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "bridge/host_entry.h"
#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "engine/action.h"
#include "engine/file_utils.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "render/node_base.h"
#include "tests/support/callback_urls.h"
#include "tests/support/host_frames.h"
#include "tests/support/test_output.h"
#include "world/drag_touch.h"
#include "world/mox_world.h"

namespace {

namespace fs = std::filesystem;

// "under" and "over" overlap on (100..150, 100..150) design units, "over" drawn on top; "side"
// stands apart.
constexpr const char* kProject = R"({"ver": 1.0, "fps": 60, "tree": [
  {"name": "under", "type": "null", "attrs": {"frame": [50, 50, 0, 0], "scale": [1, 1], "visible": true},
   "children": [{"name": "underHit", "type": "collision", "attrs": {"frame": [0, 0, 100, 100]}}]},
  {"name": "over", "type": "null", "attrs": {"frame": [100, 100, 0, 0], "scale": [1, 1], "visible": true},
   "children": [{"name": "overHit", "type": "collision", "attrs": {"frame": [0, 0, 100, 100]}}]},
  {"name": "side", "type": "null", "attrs": {"frame": [200, 300, 0, 0], "scale": [1, 1], "visible": true},
   "children": [{"name": "sideHit", "type": "collision", "attrs": {"frame": [0, 0, 60, 60]}}]}]})";

using Events = std::vector<std::string>;

// Every touch action, registered under callback ids 1..8.
const char* const kActions[] = {
    "action_touch_began", "action_touch_moved", "action_touch_enterd",   "action_touch_exited",
    "action_touch_ended", "action_touch_click", "action_touch_long_tap", "action_touch_swipe"};
const char* const kShort[] = {"began", "moved", "entered", "exited",
                              "ended", "click", "long",    "swipe"};

class TouchRoutingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::HostClock::setManual(true);
        gl_ = platform::HeadlessGlContext::create(640, 960);
        ASSERT_NE(gl_, nullptr);
        const fs::path root = moxtest::freshCaseDir("touch-routing");
        std::ofstream(root / "touch.json") << kProject;
        stage::FileUtils::instance().setResourceRoot(root.string());
        moxtest::recordCallbackUrls(urls_);
        HostEntry::nativeInit(640, 960, 0);
        WebViewBridge::callFromJavaScript(R"(setIsEnableTouchEvent{"isEnable":true})");
        moxtest::runAnimationStream(
            R"([{"exec": "createLayer", "abproj": "/touch.json", "layer": "main"}])");
        frames(1);
        for (int i = 0; i < 8; ++i) {
            CallbackParam param;
            param.id = i + 1;
            param.event = kActions[i];
            MoxWorld::controller().addCallback(param);
        }
    }
    void TearDown() override {
        MoxWorld::controller().removeAllCallback();
        moxtest::runAnimationStream(R"([{"exec": "destroyLayer", "layer": "*", "forced": true}])");
        platform::HostCalls::setHandler({});
    }
    void frames(int count) { moxtest::renderHostFrames(*gl_, count); }
    // Touches at design units.
    static void down(float x, float y, int id = 0) {
        HostEntry::touchesBegan({{id, 2 * x, 2 * y}});
    }
    static void move(float x, float y, int id = 0) {
        HostEntry::touchesMoved({{id, 2 * x, 2 * y}});
    }
    static void up(float x, float y, int id = 0) { HostEntry::touchesEnded({{id, 2 * x, 2 * y}}); }
    // The callbacks so far as "action:node".
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const std::string& url : urls_) {
            const size_t open = url.find('(');
            const int id = std::atoi(url.c_str() + open + 1);
            const size_t at = url.find("\"node\":\"") + 8;
            const std::string node = url.substr(at, url.find('"', at) - at);
            out.push_back(std::string(id >= 1 && id <= 8 ? kShort[id - 1] : "?") + ":" + node);
        }
        return out;
    }

    std::unique_ptr<platform::HeadlessGlContext> gl_;
    std::vector<std::string> urls_;
};

TEST_F(TouchRoutingTest, TapOnOverlappingNodesReachesTheTopOneWithItsTouchData) {
    down(120, 130);
    up(120, 130);
    EXPECT_EQ(events(), (Events{"began:over", "ended:over", "click:over"}));
    ASSERT_EQ(urls_.size(), 3u);
    EXPECT_EQ(urls_[0],
              "javascript:$.nativefn.callCallback(1, {\"id\":1,\"layer\":\"main\",\"node\":"
              "\"over\",\"tag\":\"\",\"action\":[{\"actionName\":\"action_touch_began\"}],"
              "\"trackingId\":\"\",\"param\":\"\" ,\"posOnDragNode\":[0,0],\"isLongTap\":false,"
              "\"touch\":\"overHit\",\"beganSX\":120,\"beganSY\":130,\"screenX\":120,"
              "\"screenY\":130,\"screen\":[120,130],\"localX\":20,\"localY\":30,"
              "\"local\":[20,30]  })");
    // The end's position on the node is its point in the rectangle it hit.
    EXPECT_NE(urls_[1].find("\"posOnDragNode\":[20,30],\"isLongTap\":false"), std::string::npos)
        << urls_[1];
}

// From "over" to the part of "under" it does not cover, then off every node: each step raises
// moved on the node left, exited on it, entered on the next; off the nodes the screen takes
// part. Ending elsewhere than where the touch began is no click.
TEST_F(TouchRoutingTest, MovingAcrossNodesRaisesMovedExitedEnteredInOrder) {
    down(120, 130);
    move(60, 60);
    move(5, 5);
    up(5, 5);
    EXPECT_EQ(events(),
              (Events{"began:over", "moved:over", "exited:over", "entered:under", "moved:under",
                      "exited:under", "entered:ABScreen", "ended:ABScreen"}));
    EXPECT_NE(urls_.back().find("\"layer\":\"ABScreen\",\"node\":\"ABScreen\""), std::string::npos);
    EXPECT_NE(urls_.back().find("\"param\":\"\" ,\"screenX\":5,\"screenY\":5,\"screen\":[5,5],"
                                "\"localX\":5,\"localY\":5,\"local\":[5,5]  }"),
              std::string::npos)
        << urls_.back();

    // Began on "over", lifted over "under" alone: ended there, no click.
    urls_.clear();
    down(120, 130);
    up(60, 60);
    EXPECT_EQ(events(), (Events{"began:over", "ended:under"}));
}

TEST_F(TouchRoutingTest, CapturingNodeTakesEveryMoveAndTheEnd) {
    moxtest::runAnimationStream(
        R"([{"exec": "setIsTouchCapture", "layer": "main", "node": "over", "isCapture": true}])");
    down(120, 130);
    move(5, 5);
    move(220, 320);
    up(5, 5);
    EXPECT_EQ(events(),
              (Events{"began:over", "moved:over", "moved:over", "ended:over", "click:over"}));
    // Local points stay relative to the rectangle the touch began in.
    EXPECT_NE(urls_[3].find("\"touch\":\"overHit\",\"beganSX\":120,\"beganSY\":130,\"screenX\":5,"
                            "\"screenY\":5,\"screen\":[5,5],\"localX\":-95,\"localY\":-95"),
              std::string::npos)
        << urls_[3];
}

// A second finger on its own neither begins nor ends a touch, and its long hold and its
// flick raise nothing on the node of the touch before.
TEST_F(TouchRoutingTest, SecondFingerAloneRaisesNothing) {
    down(120, 130);
    up(120, 130);
    urls_.clear();
    down(120, 130, 1);
    frames(40);
    up(120, 200, 1);
    frames(20);
    EXPECT_EQ(events(), Events{});
}

// A cancelled touch forgets its nodes: the long tap that comes due afterwards raises nothing.
TEST_F(TouchRoutingTest, CancelledTouchRaisesNoLongTap) {
    down(120, 130);
    HostEntry::touchesCancelled({{0, 240, 260}});
    frames(40);
    EXPECT_EQ(events(), (Events{"began:over"}));
}

TEST_F(TouchRoutingTest, LongTapFiresAfterHalfASecondUnlessTheFingerMovesAway) {
    down(120, 130);
    frames(29);  // 483 ms
    EXPECT_EQ(events(), (Events{"began:over"}));
    frames(2);
    up(120, 130);
    EXPECT_EQ(events(), (Events{"began:over", "long:over", "ended:over", "click:over"}));
    EXPECT_NE(urls_[1].find("\"posOnDragNode\":[120,130],\"isLongTap\":true"), std::string::npos)
        << urls_[1];
    EXPECT_NE(urls_[2].find("\"isLongTap\":true"), std::string::npos) << urls_[2];

    // 6 units away (36 > 25) cancels it; a larger tolerance from the page keeps it.
    urls_.clear();
    down(120, 130);
    move(126, 130);
    frames(40);
    up(126, 130);
    EXPECT_EQ(events(), (Events{"began:over", "moved:over", "ended:over", "click:over"}));
    WebViewBridge::callFromJavaScript(R"(setIsEnableTouchEvent{"calibration":100})");
    urls_.clear();
    down(120, 130);
    move(126, 130);
    frames(40);
    up(126, 130);
    EXPECT_EQ(events(),
              (Events{"began:over", "moved:over", "long:over", "ended:over", "click:over"}));
    WebViewBridge::callFromJavaScript(R"(setIsEnableTouchEvent{"calibration":25})");

    // With longTapConsume the lifted finger raises nothing more.
    moxtest::runAnimationStream(R"([{"exec": "setToutchParam", "longTapConsume": true}])");
    urls_.clear();
    down(120, 130);
    frames(31);
    up(120, 130);
    EXPECT_EQ(events(), (Events{"began:over", "long:over"}));
    moxtest::runAnimationStream(R"([{"exec": "setToutchParam", "longTapConsume": false}])");
}

// A flick downwards over 40 units in two frames is a swipe (direction 3, down) on the node it
// began on; with a minimum speed above it, no swipe.
TEST_F(TouchRoutingTest, VerticalFlickSwipesTheNodeItBeganOn) {
    auto flick = [this] {
        urls_.clear();
        down(120, 110);
        frames(1);
        move(120, 130);
        frames(1);
        move(120, 150);
        up(120, 150);
    };
    flick();
    EXPECT_EQ(events(), (Events{"began:over", "moved:over", "moved:over", "swipe:over",
                                "ended:over", "click:over"}));
    EXPECT_NE(urls_[3].find("\"local\":[20,50]  ,dir:3, speed:12.121212})"), std::string::npos)
        << urls_[3];
    WebViewBridge::callFromJavaScript(R"(setSwaipeSettings{"velocity":100})");
    flick();
    EXPECT_EQ(events(),
              (Events{"began:over", "moved:over", "moved:over", "ended:over", "click:over"}));
    WebViewBridge::callFromJavaScript(R"(setSwaipeSettings{})");  // no velocity: unchanged
    EXPECT_EQ(MoxWorld::getMoxWorld()->getSwipeVelocity(), 100.f);
    WebViewBridge::callFromJavaScript(R"(setSwaipeSettings{"velocity":5})");
}

// The layer goes while the finger is down: the rest of the touch, and the long tap that
// comes due, find no node (the sanitizers catch any use of the destroyed one).
TEST_F(TouchRoutingTest, NodeDestroyedDuringTheTouchIsForgotten) {
    moxtest::runAnimationStream(
        R"([{"exec": "setIsTouchCapture", "layer": "main", "node": "over", "isCapture": true}])");
    down(120, 130);
    moxtest::runAnimationStream(R"([{"exec": "destroyLayer", "layer": "main"}])");
    frames(1);
    move(121, 130);
    frames(40);
    up(121, 130);
    EXPECT_EQ(events(), (Events{"began:over", "moved:ABScreen", "ended:ABScreen"}));
}

// Asked for every node under the finger, the touch data lists them top to bottom.
TEST_F(TouchRoutingTest, EveryNodeUnderTheFingerIsListedWhenAskedFor) {
    moxtest::runAnimationStream(R"([{"exec": "setIsSendTouchEventAll", "isSendAll": true}])");
    down(120, 130);
    moxtest::runAnimationStream(R"([{"exec": "setIsSendTouchEventAll", "isSendAll": false}])");
    ASSERT_EQ(urls_.size(), 1u);
    EXPECT_NE(urls_[0].find("\"local\":[20,30]  ,nodes:[{\"node\":\"over\",\"localX\":20,"
                            "\"localY\":30,\"touch\":\"overHit\"  },{\"node\":\"under\","
                            "\"localX\":70,\"localY\":80,\"touch\":\"underHit\"  }]})"),
              std::string::npos)
        << urls_[0];
}

// What routing asks of a drag action, recorded: a stand-in run under the drag action's tag.
class RecordingDrag : public stage::Action, public Mox::DragTouchReceiver {
  public:
    RecordingDrag(std::string name, std::vector<std::string>& log, bool consume)
        : name_(std::move(name)), log_(log), flags_(consume ? kConsume : 0u) {}
    void dragStart() override { log_.push_back(name_ + ":start"); }
    void dragMove(float dx, float dy) override {
        flags_ |= kDragging;
        log_.push_back(name_ + ":move " + std::to_string(int(dx)) + "," + std::to_string(int(dy)));
    }
    void setScaling(float ratio) override {
        log_.push_back(name_ + ":scale " + std::to_string(ratio).substr(0, 4));
    }
    void dragEnd(float, float, int) override {
        flags_ &= ~kDragging;
        log_.push_back(name_ + ":end");
    }
    stage::Point getLocalPoint(const stage::Point& p) override {
        return stage::Point(p.x + 1000.f, p.y);
    }
    unsigned dragFlags() const override { return flags_; }
    Action* copy() const override { return nullptr; }
    bool isDone() const override { return false; }

  private:
    std::string name_;
    std::vector<std::string>& log_;
    unsigned flags_;
};

void runDrag(const char* node, std::vector<std::string>& log, bool consume) {
    auto* root = AnimationBuilder::AnimationBuilderManager::getAnimeData("main");
    auto* drag = new RecordingDrag(node, log, consume);
    drag->setTag(Mox::DragTouchReceiver::kTag);
    drag->autorelease();
    root->findNodeUsingCacheEx(node, "")->getRenderNode()->engineNode.runAction(drag);
}

// Every drag under the finger hears the touch's start, its moves once beyond the tolerance,
// a pinch's ratio and the release; the release's position on the node is the drag's.
TEST_F(TouchRoutingTest, DragsUnderTheFingerAreFedTopToBottom) {
    std::vector<std::string> log;
    runDrag("over", log, false);
    runDrag("under", log, false);
    down(120, 130);
    move(122, 130);  // squared distance 4: within the tolerance
    move(130, 130);
    HostEntry::touchesBegan({{1, 280, 260}});  // a second finger 20 units to the right
    HostEntry::touchesMoved({{0, 220, 260}, {1, 300, 260}});  // 40 units apart
    up(125, 130);
    EXPECT_EQ(log, (std::vector<std::string>{"over:start", "under:start", "over:move 8,0",
                                             "under:move 8,0", "over:scale 2.00",
                                             "under:scale 2.00", "over:end", "under:end"}));
    EXPECT_EQ(events().back(), "click:over");
    EXPECT_NE(urls_[urls_.size() - 2].find("\"posOnDragNode\":[1125,130]"), std::string::npos)
        << urls_[urls_.size() - 2];
}

// A consuming drag keeps the nodes beneath out of it, and a touch it dragged ends without the
// ended action; the click still comes.
TEST_F(TouchRoutingTest, ConsumingDragSwallowsTheEndOfADrag) {
    std::vector<std::string> log;
    runDrag("over", log, true);
    runDrag("under", log, false);
    down(120, 130);
    move(130, 130);
    up(130, 130);
    EXPECT_EQ(log, (std::vector<std::string>{"over:start", "over:move 10,0", "over:end"}));
    EXPECT_EQ(events(), (Events{"began:over", "moved:over", "click:over"}));
    // Not dragged: the end is not swallowed.
    urls_.clear();
    down(120, 130);
    up(120, 130);
    EXPECT_EQ(events(), (Events{"began:over", "ended:over", "click:over"}));
}

}  // namespace
