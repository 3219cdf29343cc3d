// The script runner drives the runtime as the Android host does: fixed clock steps before each
// frame, no frames while in the background, surfaceCreated again after a context loss, and
// snapshots of what the runtime drew.

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/moxhost/runner.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "tests/support/golden.h"

namespace {

// Records every call as "name:args"; frames record the clock they saw, in frames of 1/60 s.
class RecordingRuntime : public moxhost::Runtime {
  public:
    std::vector<std::string> calls;
    double interval = 1.0 / 60.0;
    std::vector<moxhost::HitRect> hitRects;

    void surfaceCreated(int width, int height) override {
        calls.push_back("surfaceCreated:" + std::to_string(width) + "x" + std::to_string(height));
    }
    void frame() override {
        const double frames = platform::HostClock::now() * 60.0;
        calls.push_back("frame:" + std::to_string(int(frames + 0.5)));
        // Draws a colour that depends on the frame count so that a snapshot shows which frame
        // it took.
        glClearColor(float(calls.size() % 256) / 255.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    std::string command(const std::string& text) override {
        calls.push_back("command:" + text);
        return "C:reply";
    }
    void touch(moxhost::TouchPhase phase, int id, float x, float y) override {
        calls.push_back("touch:" + std::to_string(int(phase)) + "," + std::to_string(id) + "," +
                        std::to_string(int(x)) + "," + std::to_string(int(y)));
    }
    void showGL(int value) override { calls.push_back("showGL:" + std::to_string(value)); }
    std::vector<moxhost::HitRect> hitRectangles() const override { return hitRects; }
    void enterBackground() override { calls.push_back("background"); }
    void enterForeground() override { calls.push_back("foreground"); }
    double frameInterval() const override { return interval; }
};

std::vector<moxhost::ScriptStep> parse(const char* text) {
    std::vector<moxhost::ScriptStep> steps;
    moxhost::ScriptError error;
    EXPECT_TRUE(moxhost::parseScript(text, steps, error)) << error.message;
    return steps;
}

class ScriptRunnerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { gl_ = platform::HeadlessGlContext::create(8, 4); }
    static void TearDownTestSuite() { gl_.reset(); }
    void SetUp() override {
        ASSERT_NE(gl_, nullptr);
        platform::HostClock::setManual(true);
        platform::HostClock::reset();
        outDir_ = moxtest::testOutputDir() + "/" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(outDir_);
    }

    // Starts a runner on runtime that writes into outDir_ and runs text on it; a failure
    // carries the error's message. frames, when given, receives the frames the runner drew.
    ::testing::AssertionResult runScript(RecordingRuntime& runtime, const char* text,
                                         int* frames = nullptr) {
        moxhost::ScriptRunner runner(*gl_, runtime, outDir_);
        runner.start();
        moxhost::ScriptError error;
        const bool ran = runner.run(parse(text), error);
        if (frames != nullptr) {
            *frames = runner.framesRendered();
        }
        return ran ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure()
                         << "line " << error.line << ": " << error.message;
    }

    static std::unique_ptr<platform::HeadlessGlContext> gl_;
    std::string outDir_;
};

std::unique_ptr<platform::HeadlessGlContext> ScriptRunnerTest::gl_;

TEST_F(ScriptRunnerTest, StepsReachTheRuntimeInOrderWithTheClockOneFrameAhead) {
    RecordingRuntime runtime;
    int frames = 0;
    ASSERT_TRUE(runScript(runtime,
                          "wait 2\n"
                          "touch began 5 6 2\n"
                          "show 2\n"
                          "stopMusic{}\n"
                          "background\n"
                          "wait 3\n"  // time passes, nothing is drawn
                          "foreground\n"
                          "wait 1\n"
                          "lose-context\n"
                          "wait 1\n",
                          &frames));
    const std::vector<std::string> expected = {
        "surfaceCreated:8x4", "frame:1",    "frame:2",
        "touch:0,2,5,6",      "showGL:2",   "command:stopMusic{}",
        "background",         "foreground", "frame:6",
        "surfaceCreated:8x4", "frame:7",
    };
    EXPECT_EQ(runtime.calls, expected);
    EXPECT_EQ(frames, 4);
}

// Design-unit points reach the runtime in view pixels; a tap holds for its frames; a swipe
// moves once a frame along its line and lifts right after the last move.
TEST_F(ScriptRunnerTest, TouchVerbsDeliverTheirTouchesBetweenFrames) {
    RecordingRuntime runtime;
    // The surface is 8 × 4 pixels: 1/40 and 1/120 pixel per design unit.
    ASSERT_TRUE(runScript(runtime,
                          "down design 80 240 1\n"
                          "up 3 2 1\n"
                          "tap 5 1 2\n"
                          "swipe 0 0 6 3 3\n"));
    const std::vector<std::string> expected = {
        "surfaceCreated:8x4",
        "touch:0,1,2,2",
        "touch:2,1,3,2",
        "touch:0,0,5,1",
        "frame:1",
        "frame:2",
        "touch:2,0,5,1",
        "touch:0,0,0,0",
        "frame:3",
        "touch:1,0,2,1",
        "frame:4",
        "touch:1,0,4,2",
        "frame:5",
        "touch:1,0,6,3",
        "touch:2,0,6,3",
    };
    EXPECT_EQ(runtime.calls, expected);
}

// With hit-rects on, snapshots carry the outlines of the runtime's hit rectangles; the
// frame underneath stays as drawn.
TEST_F(ScriptRunnerTest, HitRectanglesAreOutlinedInSnapshotsWhenSwitchedOn) {
    RecordingRuntime runtime;
    // The right half of the 8 × 4 surface: x 4..8, y 0..4 pixels.
    runtime.hitRects = {{160.f, 0.f, 160.f, 480.f}};
    ASSERT_TRUE(runScript(runtime, "wait 1\nsnapshot off.png\nhit-rects on\nsnapshot on.png\n"));
    platform::RgbaImage off, on;
    ASSERT_TRUE(platform::readPngFile(outDir_ + "/off.png", off));
    ASSERT_TRUE(platform::readPngFile(outDir_ + "/on.png", on));
    auto isOutline = [](const platform::RgbaImage& image, int x, int y) {
        const uint8_t* p = image.at(x, y);
        return p[0] == 255 && p[1] == 0 && p[2] == 255;
    };
    EXPECT_FALSE(isOutline(off, 4, 0));
    EXPECT_TRUE(isOutline(on, 4, 0));  // the corner
    EXPECT_TRUE(isOutline(on, 7, 3));
    EXPECT_FALSE(isOutline(on, 3, 0));  // left of the rectangle: the frame as drawn
    EXPECT_EQ(on.at(3, 0)[0], off.at(3, 0)[0]);
}

// The clock steps by whatever interval the runtime asks for at each frame.
TEST_F(ScriptRunnerTest, FramesArePacedByTheRuntimesInterval) {
    RecordingRuntime runtime;
    moxhost::ScriptRunner runner(*gl_, runtime, outDir_);
    runner.start();
    runner.renderFrames(2);
    runtime.interval = 1.0 / 30.0;
    runner.renderFrames(2);
    const std::vector<std::string> expected = {"surfaceCreated:8x4", "frame:1", "frame:2",
                                               "frame:4", "frame:6"};
    EXPECT_EQ(runtime.calls, expected);
}

TEST_F(ScriptRunnerTest, SnapshotHoldsTheLastFrameAndBadOutputFails) {
    RecordingRuntime runtime;
    moxhost::ScriptRunner runner(*gl_, runtime, outDir_ + "/made/on/demand");
    runner.start();
    moxhost::ScriptError error;
    ASSERT_TRUE(runner.run(parse("wait 3\nsnapshot shot.png\n"), error)) << error.message;
    platform::RgbaImage shot;
    ASSERT_TRUE(platform::readPngFile(outDir_ + "/made/on/demand/shot.png", shot));
    ASSERT_EQ(shot.width, 8);
    ASSERT_EQ(shot.height, 4);
    EXPECT_EQ(shot.at(7, 3)[0], 4);  // the fourth call (third frame) cleared to red 4/255
    EXPECT_EQ(shot.at(0, 0)[3], 255);

    // A file where the output directory should be: the snapshot fails with its line number.
    const std::string blocked = outDir_ + "/blocked";
    std::filesystem::create_directories(outDir_);
    {
        std::FILE* f = std::fopen(blocked.c_str(), "w");
        std::fclose(f);
    }
    moxhost::ScriptRunner blockedRunner(*gl_, runtime, blocked);
    EXPECT_FALSE(blockedRunner.run(parse("wait 1\n\nsnapshot x.png\n"), error));
    EXPECT_EQ(error.line, 3);
    EXPECT_NE(error.message.find("x.png"), std::string::npos) << error.message;
}

}  // namespace
