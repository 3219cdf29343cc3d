// The director's frame, its clock, frame rate and loop switch; the GL view's sizes and touch
// conversion; delivery of touch sets to layers.

#include "engine/director.h"

#include "engine/gl_view.h"
#include "engine/layer.h"
#include "engine/scene.h"
#include "fixture.h"

namespace stage::test {
namespace {

// Adds nothing to EngineTest but a suite name of its own; the inherited SetUp and TearDown reset
// the director and switch the host clock to manual, so no test here depends on real time.
class DirectorTest : public EngineTest {};

// One frame is: updates, then the visit (between the frame hooks), then the pool drain.
TEST_F(DirectorTest, FrameRunsUpdateThenVisitThenDrainsThePool) {
    auto& director = Director::instance();
    FrameHooks hooks;
    hooks.beginFrame = [&] { log.push_back("begin"); };
    hooks.endFrame = [&] { log.push_back("end"); };
    hooks.drawCallCount = [] { return 3u; };
    director.setFrameHooks(hooks);

    Scene* scene = Scene::create();
    auto* node = RecordingNode::create(&log, "node");
    // Visit skipping is on after the reset, so without this mark the visit would pass the node by
    // and "node:draw" would be absent from the log.
    node->markDrawing();
    node->scheduleUpdate(0);
    scene->addChild(node);
    director.runWithScene(scene);
    EXPECT_TRUE(scene->isRunning());
    EXPECT_TRUE(node->isRunning());

    // Only the pool holds this node, so its "destroyed" entry shows when the drain happens: after
    // "end", at the close of the frame.
    auto* temporary = RecordingNode::create(&log, "temporary");  // autoreleased, unowned
    director.scheduler().setTimeScale(2.f);
    // The time scale reaches the update: 0.25 s × 2 = 0.5 s, checked through lastDt below.
    director.drawFrame(0.25);
    EXPECT_EQ(log, (std::vector<std::string>{"node:update", "begin", "node:draw", "end",
                                             "temporary:destroyed"}));
    (void)temporary;
    EXPECT_FLOAT_EQ(node->lastDt, 0.5f);
    EXPECT_EQ(director.drawCallCount(), 3u);
    EXPECT_EQ(director.totalFrames(), 1u);
}

TEST_F(DirectorTest, MainLoopTakesDtFromTheHostClockAndReportsFrameRateInDouble) {
    auto& director = Director::instance();
    Scene* scene = Scene::create();
    auto* node = RecordingNode::create(nullptr, "node");
    node->scheduleUpdate(0);
    scene->addChild(node);
    director.runWithScene(scene);

    director.mainLoop();  // first frame: dt 0
    EXPECT_EQ(node->lastDt, 0.f);
    for (int i = 0; i < 600; ++i) {
        platform::HostClock::advance(1.0 / 60.0);
        director.mainLoop();
        // The comparison is exact, so rounding in the summed clock must never show in the float
        // result. ASSERT ends the test at the first wrong frame instead of reporting up to 600
        // failures.
        ASSERT_EQ(director.frameRate(), 60.f) << "frame " << i;
    }
    EXPECT_FLOAT_EQ(node->lastDt, 1.f / 60.f);

    // While stopped nothing runs; after the restart the pause does not arrive as one long dt.
    director.stopAnimation();
    platform::HostClock::advance(10.0);
    director.mainLoop();
    // 601 is the first frame plus the 600 of the loop; the call made while stopped is not counted.
    EXPECT_EQ(director.totalFrames(), 601u);
    director.startAnimation();
    director.mainLoop();
    EXPECT_EQ(node->lastDt, 0.f);
    platform::HostClock::advance(0.5);
    director.mainLoop();
    EXPECT_FLOAT_EQ(node->lastDt, 0.5f);
}

TEST_F(DirectorTest, ViewSizesAndExactFitScale) {
    auto& director = Director::instance();
    EXPECT_FALSE(director.hasGLView());
    EXPECT_EQ(director.winSize(), Size());
    // Raised by the hook, which runs once when the view is set and once more on the explicit
    // setGLDefaultValues() at the end.
    int defaults = 0;
    FrameHooks hooks;
    hooks.applyDefaults = [&] { ++defaults; };
    director.setFrameHooks(hooks);

    GLView* view = GLView::create();
    view->setFrameSize(640, 1136);
    EXPECT_EQ(view->designResolutionSize(), Size(640, 1136));  // follows the frame until set
    view->setDesignResolutionSize(320, 480, ResolutionPolicy::ExactFit);
    view->setDesignResolutionSize(0, 480, ResolutionPolicy::ExactFit);  // ignored
    director.setGLView(view);
    EXPECT_TRUE(director.hasGLView());
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(director.winSize(), Size(320, 480));
    EXPECT_EQ(director.winSizeInPixels(), Size(640, 1136));
    // ExactFit scales each axis on its own, 640 / 320 = 2 and 1136 / 480 ≈ 2.37, so the aspect
    // ratio is not kept.
    EXPECT_FLOAT_EQ(view->scaleX(), 2.f);
    EXPECT_FLOAT_EQ(view->scaleY(), 1136.f / 480.f);
    // Pixels (top-left origin) → design units, still y down; then to GL (y up).
    const Point design = view->convertToDesign(Point(320, 1136));
    // The point is the middle of the frame's bottom edge: 320 / 2 = 160 across and 1136 / (1136 /
    // 480) = 480 down.
    EXPECT_FLOAT_EQ(design.x, 160.f);
    EXPECT_FLOAT_EQ(design.y, 480.f);
    // Only y is flipped, against the design height: 480 − 480 = 0, and 480 − 0 = 480 on the way
    // back.
    EXPECT_EQ(director.convertToGL(Point(160, 480)), Point(160, 0));
    EXPECT_EQ(director.convertToUI(Point(160, 0)), Point(160, 480));
    director.setGLDefaultValues();
    EXPECT_EQ(defaults, 2);
}

class TouchLayer : public Layer {
  public:
    void touchesBegan(const TouchSet& t) override { record("began", t); }
    void touchesMoved(const TouchSet& t) override { record("moved", t); }
    void touchesEnded(const TouchSet& t) override { record("ended", t); }
    void touchesCancelled(const TouchSet& t) override { record("cancelled", t); }
    // Writes one entry per touch, not per call, so a set of two touches gives two entries. After
    // such a set, last holds the touch that was iterated last.
    void record(const char* phase, const TouchSet& touches) {
        for (const Touch& touch : touches) {
            log.push_back(std::string(phase) + " " + std::to_string(touch.id()));
            last = touch;
        }
    }
    std::vector<std::string> log;
    Touch last;
};

TEST_F(DirectorTest, TouchesReachRunningTouchEnabledLayersInDesignUnits) {
    auto& director = Director::instance();
    GLView* view = GLView::create();
    view->setFrameSize(640, 960);
    view->setDesignResolutionSize(320, 480, ResolutionPolicy::ExactFit);
    director.setGLView(view);
    Scene* scene = Scene::create();
    auto* layer = new TouchLayer();
    layer->autorelease();
    scene->addChild(layer);
    // Enabling touches is not enough: the layer must also be running, which is why the begin below
    // logs nothing until runWithScene().
    layer->setTouchEnabled(true);

    const int ids[] = {0, 1};
    const float xs[] = {100, 300};
    const float ys[] = {200, 400};
    view->handleTouchesBegin(1, ids, xs, ys);
    EXPECT_TRUE(layer->log.empty()) << "not running yet";
    // Ends touch 0 in the view before its id is used again below. The layer is still not running,
    // so no "cancelled" entry appears in the final log.
    view->handleTouchesCancel(1, ids, xs, ys);

    director.runWithScene(scene);
    view->handleTouchesBegin(2, ids, xs, ys);
    const float xs2[] = {120, 300};
    const float ys2[] = {260, 400};
    // The count of 1 limits the call to the first id, so touch 1 stays down without a "moved"
    // entry.
    view->handleTouchesMove(1, ids, xs2, ys2);
    // The frame is twice the design size on both axes, so pixels (120, 260) become (60, 130) and
    // the begin at (100, 200) becomes (50, 100). y still runs downwards here. After a single move,
    // the previous and the start location are the same.
    EXPECT_EQ(layer->last.location(), Point(60, 130));
    EXPECT_EQ(layer->last.previousLocation(), Point(50, 100));
    EXPECT_EQ(layer->last.startLocation(), Point(50, 100));
    const Touch copy = layer->last;  // copies keep their values
    // Overwrites last with touch 1, so the check on copy proves that it shares nothing with the
    // layer's current touch.
    view->handleTouchesEnd(2, ids, xs2, ys2);
    EXPECT_EQ(copy.location(), Point(60, 130));
    const int unknown[] = {7};
    view->handleTouchesMove(1, unknown, xs, ys);  // dropped
    EXPECT_EQ(layer->log,
              (std::vector<std::string>{"began 0", "began 1", "moved 0", "ended 0", "ended 1"}));
    EXPECT_EQ(view->activeTouchCount(), 0u);

    layer->setTouchEnabled(false);
    view->handleTouchesBegin(1, ids, xs, ys);
    // Still the five entries from above: a running layer with touches disabled receives no begin.
    EXPECT_EQ(layer->log.size(), 5u);
}

}  // namespace
}  // namespace stage::test
