#pragma once
// Shared set-up of the GL tests that draw a scene: one headless GLES2 context per frame size
// for the whole test executable, the director with a GL view whose frame shows the 320 × 480
// design space (exact fit), the renderer's defaults, and one frame rendered and read back.
// All of it runs on the test's thread, which is the GL thread.

#include <gtest/gtest.h>

#include "platform/gl_context.h"
#include "platform/image.h"

namespace stage {
class Node;
}  // namespace stage

namespace moxtest {

// The process's context for a frame of width × height pixels (> 0), made on first use and kept
// until exit; null when no GLES2 context can be made. Not made current by this call.
platform::HeadlessGlContext* glContext(int width, int height);

// Binds the context's target and sets the renderer's GL defaults for a frame of its size
// showing the 320 × 480 design space, the clear colour (components 0 to 1) and batching on.
void resetRenderer(platform::HeadlessGlContext& context, float clearRed = 0, float clearGreen = 0,
                   float clearBlue = 0);

// One frame: clear to the clear colour, visit root, flush the batch, finish and read back (rows
// top-down). drawCalls, when given, receives the renderer's draw calls of the frame. Expects no
// GL error pending at the end.
platform::RgbaImage renderFrame(platform::HeadlessGlContext& context, stage::Node& root,
                                unsigned* drawCalls = nullptr);

// Test base for a scene drawn at width × height pixels. SetUp skips the test without a context;
// otherwise makes the context current, resets the director, gives it a GL view of the frame
// size with the 320 × 480 design size and resets the renderer (black, batching on). TearDown
// (nothing when skipped) drains the autorelease pool, empties the engine's texture cache and
// resets the director. A derived SetUp calls this one first and returns when IsSkipped(); a
// derived TearDown does its own clean-up first and calls this one last.
class GlSceneTest : public ::testing::Test {
  protected:
    GlSceneTest(int width, int height) : width_(width), height_(height) {}
    void SetUp() override;
    void TearDown() override;

    platform::HeadlessGlContext* context() const { return glContext(width_, height_); }
    platform::RgbaImage render(stage::Node& root, unsigned* drawCalls = nullptr);

    int width_;
    int height_;
};

}  // namespace moxtest
