// A project with "mask", "light" and "window" nodes loaded by the page's "createLayer" command
// text and played by "play", drawn by the host's frames on a headless GL surface and read back:
// the mask's animated UV rectangle moves the plus over the lit dome between the two goldens.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "bridge/host_entry.h"
#include "bridge/web_view_bridge.h"
#include "engine/file_utils.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "render/mask.h"
#include "tests/animation/support/render_kinds_project.h"
#include "tests/support/golden.h"
#include "tests/support/host_frames.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own headless surface and loads its project from real files, so the page's
// command text takes the same route as in the host. The images are written before the resource
// root is set and the host started; a failed write or a missing context ends SetUp early through
// ASSERT.
class RenderKindsCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Golden frames need repeatable times, so the clock is switched to manual before anything
        // is loaded or drawn.
        platform::HostClock::setManual(true);
        gl_ = platform::HeadlessGlContext::create(640, 960);
        ASSERT_NE(gl_, nullptr);
        const fs::path root = fs::path(MOX_TEST_OUTPUT_DIR) / "render-kinds-commands";
        fs::create_directories(root / "img");
        std::ofstream(root / "kinds.json") << animationtest::kRenderKindsProject;
        for (const animationtest::ProjectImage& image : animationtest::renderKindsImages()) {
            ASSERT_TRUE(platform::writePngFile((root / image.path).string(), image.image));
        }
        stage::FileUtils::instance().setResourceRoot(root.string());
        HostEntry::nativeInit(640, 960, 0);
    }
    // Layers go while gl_ is still alive, because gtest destroys the fixture and its members after
    // TearDown.
    void TearDown() override { run(R"([{"exec": "destroyLayer", "layer": "*", "forced": true}])"); }
    static std::string run(const std::string& stream) {
        return moxtest::runAnimationStream(stream);
    }
    platform::RgbaImage frames(int count) {
        moxtest::renderHostFrames(*gl_, count);
        return gl_->readPixels();
    }
    // Looks the node up afresh on every call and gives a borrowed pointer. Null means no layer
    // "main", no node "cut", or a render node of another type.
    static GL2::Mask* mask() {
        auto* root = AnimationBuilder::AnimationBuilderManager::getAnimeData("main");
        auto* node = root != nullptr ? root->findNodeUsingCacheEx("cut", "") : nullptr;
        return node != nullptr ? dynamic_cast<GL2::Mask*>(node->getRenderNode()) : nullptr;
    }

    std::unique_ptr<platform::HeadlessGlContext> gl_;
};

TEST_F(RenderKindsCommandsTest, CreatedLayerDrawsAndItsMaskUvsMove) {
    ASSERT_EQ(run(R"([{"exec": "createLayer", "abproj": "/kinds.json", "layer": "main"},
                      {"exec": "play", "layer": "main", "node": "AnimationBuilderRoot",
                       "tag": "t"}])"),
              "C:kinds.json");
    ASSERT_NE(mask(), nullptr) << "the factory made a mask render node";
    const platform::RgbaImage first = frames(1);
    EXPECT_FLOAT_EQ(mask()->getTextureUVRect().origin.x, 0.f);
    EXPECT_TRUE(moxtest::matchesGolden(
        first, moxtest::goldenPath("bridge", "kinds_commands_frame0.png"), {2, 0, 255.0}));

    // The first call drew frame 0, so five more frames end on frame 5.
    const platform::RgbaImage later = frames(5);
    EXPECT_NEAR(mask()->getTextureUVRect().origin.x, 0.125f, 1e-4f) << "frame 5 of 10";
    EXPECT_TRUE(moxtest::matchesGolden(
        later, moxtest::goldenPath("bridge", "kinds_commands_frame5.png"), {2, 0, 255.0}));
    // Comparing the two renders with each other makes sure the goldens do not match merely because
    // nothing moved.
    EXPECT_GT(moxtest::compareImages(later, first, {2, 0, 255.0}).differingPixels, 500)
        << "the mask moved over its content";
}

}  // namespace
