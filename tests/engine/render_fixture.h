#pragma once
// Shared set-up of the engine's GL tests: one headless context per test executable, a frame
// of 160 × 240 pixels showing the 320 × 480 design space (half scale), fixture images.

#include <gtest/gtest.h>

#include <string>

#include "platform/gl_context.h"
#include "platform/image.h"

namespace stage {
class Node;
class Texture;
}  // namespace stage

namespace enginetest {

constexpr int kFrameWidth = 160;
constexpr int kFrameHeight = 240;

// The process's context (created on first use, current on the calling thread); null when no
// GLES2 context can be made.
platform::HeadlessGlContext* glContext();

// Path of a fixture under tests/engine/data/.
std::string fixturePath(const std::string& name);

// Test base: skips without a context; sets the engine's GL defaults for the frame, clears the
// texture cache and turns batching on before each test; drains the autorelease pool after it.
class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // One frame: clear to the clear colour, visit root, flush, read back (rows top-down).
    platform::RgbaImage render(stage::Node* root);
    // A texture of a fixture file through the engine's texture cache.
    stage::Texture* fixtureTexture(const std::string& name);
};

}  // namespace enginetest
