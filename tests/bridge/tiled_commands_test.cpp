// "tiled" nodes of a layer the page creates with a "processAnimation" command text: a map
// straight from the map editor (its tileset image drawn as it is) and a map with a texture atlas
// beside its tileset image, drawn by the host's frames on a headless GL surface of the design
// size (one pixel per point) and compared with golden frames while a tag slides the editor map.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "animation/file_cache.h"
#include "bridge/host_entry.h"
#include "bridge/web_view_bridge.h"
#include "engine/file_utils.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "platform/image.h"
#include "tests/support/golden.h"
#include "tests/support/host_frames.h"

namespace {

class TiledCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::HostClock::setManual(true);
        gl_ = platform::HeadlessGlContext::create(320, 480);
        ASSERT_NE(gl_, nullptr);
        // The maps are the engine's TMX fixtures; the project is this folder's own.
        stage::FileUtils& files = stage::FileUtils::instance();
        oldRoot_ = files.resourceRoot();
        oldSearchPaths_ = files.searchPaths();
        files.setResourceRoot(std::string(MOX_SOURCE_DIR) + "/tests/engine/data");
        files.setSearchPaths({std::string(MOX_SOURCE_DIR) + "/tests/bridge/data"});
        platform::HostCalls::setHandler([](const platform::HostCall&, bool& found) {
            found = true;
            return std::string();
        });
        HostEntry::nativeInit(320, 480, 0);
    }
    void TearDown() override {
        run(R"([{"exec": "destroyLayer", "layer": "*", "forced": true}])");
        AnimationBuilder::FileCache::sharedFileCache()->clean();
        platform::HostCalls::setHandler({});
        stage::FileUtils& files = stage::FileUtils::instance();
        files.setSearchPaths(oldSearchPaths_);
        files.setResourceRoot(oldRoot_);
    }
    static std::string run(const std::string& stream) {
        return moxtest::runAnimationStream(stream);
    }
    // Renders count host frames of 1/60 s and reads the last one back.
    platform::RgbaImage frames(int count) {
        moxtest::renderHostFrames(*gl_, count);
        gl_->finish();
        return gl_->readPixels();
    }

    std::unique_ptr<platform::HeadlessGlContext> gl_;
    std::string oldRoot_;
    std::vector<std::string> oldSearchPaths_;
};

TEST_F(TiledCommandsTest, CreatedLayerDrawsEditorAndAtlasMapsAtFixedFrames) {
    ASSERT_EQ(run(R"([{"exec": "createLayer", "abproj": "/ui/tiled.json", "layer": "maps"}])"),
              "C:tiled.json");
    const platform::RgbaImage still = frames(1);
    EXPECT_TRUE(moxtest::matchesGolden(still, moxtest::goldenPath("bridge", "tiled_frame0.png")));

    // The tag moves the editor map from x 10 to 110 over its frames 0 to 10; the first host
    // frame after play shows frame 0, so ten frames later it is at 100. The atlas map stays.
    run(R"([{"exec": "play", "layer": "maps", "node": "ortho", "tag": "slide"}])");
    const platform::RgbaImage moved = frames(10);
    auto lit = [&moved](int x, int y) {
        const uint8_t* pixel = moved.at(x, y);
        return pixel[0] + pixel[1] + pixel[2] > 0;
    };
    EXPECT_FALSE(lit(99, 40));
    EXPECT_TRUE(lit(100, 40));
    EXPECT_TRUE(moxtest::matchesGolden(moved, moxtest::goldenPath("bridge", "tiled_frame10.png")));
}

}  // namespace
