#pragma once
// Set-up of the render-node GL tests that draw whole scenes: one headless context of 320 × 480
// pixels per test executable showing the 320 × 480 design space (one pixel per point), a GL
// view and director as the runtime has them, and a flipped layer root like the animation
// layers' (y grows downward from the top of the screen).

#include <gtest/gtest.h>

#include <string>

#include "engine/node.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "tests/support/gl_scene.h"

namespace rendertest {

constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 480;

platform::HeadlessGlContext* glContext();

// The scene set-up of moxtest::GlSceneTest at kFrameWidth × kFrameHeight; render(root) draws
// one frame cleared to opaque black and reads it back (rows top-down).
class SceneTest : public moxtest::GlSceneTest {
  protected:
    SceneTest() : GlSceneTest(kFrameWidth, kFrameHeight) {}

    // A node flipped as an animation layer's root: y scale −1 at the top of the screen, so its
    // children's y counts points down from the top.
    static stage::Node* flippedRoot();
    // Adds a generated image to the engine's texture cache under key (straight alpha).
    static void presetImage(const std::string& key, const platform::RgbaImage& image);
};

// Pixel at a point with the origin at the top-left (the layer's coordinates).
inline const uint8_t* pixelAt(const platform::RgbaImage& frame, int x, int yDown) {
    return frame.at(x, yDown);
}

}  // namespace rendertest
