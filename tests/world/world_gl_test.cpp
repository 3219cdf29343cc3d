// The world scene as the host starts and drives it: first start and context loss, visibility
// requested before the world exists, the host's hit snapshot across frames, the overlay
// switches and the lifecycle's frame loop.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "animation/file_cache.h"
#include "animation/manager.h"
#include "bridge/host_entry.h"
#include "bridge/platform_bridge.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/notification_center.h"
#include "engine/renderer.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "render/environment.h"
#include "tests/support/callback_urls.h"
#include "tests/support/host_frames.h"
#include "world/mox_world.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 960;

class WorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::HostClock::setManual(true);
        gl_ = platform::HeadlessGlContext::create(kWidth, kHeight);
        ASSERT_NE(gl_, nullptr);
    }
    void start() { HostEntry::nativeInit(kWidth, kHeight, 0); }
    void frames(int count) { moxtest::renderHostFrames(*gl_, count); }
    std::unique_ptr<platform::HeadlessGlContext> gl_;
};

TEST_F(WorldTest, FirstStartCreatesTheWorldAndTheDesignScale) {
    EXPECT_EQ(MoxWorld::getMoxWorld(), nullptr);
    start();
    ASSERT_NE(MoxWorld::getMoxWorld(), nullptr);
    EXPECT_EQ(MoxWorld::getCurrentScene(), MoxWorld::getMoxWorld());
    EXPECT_FLOAT_EQ(g_designScaleX, 0.5f);
    EXPECT_FLOAT_EQ(g_designScaleY, 0.5f);
    EXPECT_EQ(stage::Director::instance().winSize().width, 320.f);
    EXPECT_EQ(stage::Director::instance().winSize().height, 480.f);
}

// A surface whose sides scale differently: each design scale takes its own side, and the
// labels' retina scale takes the larger of the two pixel ratios.
TEST_F(WorldTest, FirstStartScalesEachAxisAndLabelsByTheLargerRatio) {
    HostEntry::nativeInit(480, 1440, 0);
    EXPECT_FLOAT_EQ(g_designScaleX, 320.f / 480.f);
    EXPECT_FLOAT_EQ(g_designScaleY, 480.f / 1440.f);
    EXPECT_FLOAT_EQ(GL2::getRetinaScale(), 3.f);
}

TEST_F(WorldTest, ReCreatedContextKeepsTheWorldAndTheDesignScale) {
    int foregroundPosts = 0;
    stage::NotificationCenter::instance().addObserver(this, stage::kEventComeToForeground,
                                                      [&](stage::Ref*) { ++foregroundPosts; });
    start();
    EXPECT_EQ(foregroundPosts, 0);  // the first start is no return to the foreground
    MoxWorld* world = MoxWorld::getMoxWorld();
    frames(2);
    ASSERT_TRUE(gl_->recreate());
    // A second start at another size is a context loss: nothing is re-created or re-scaled.
    HostEntry::nativeInit(kWidth / 2, kHeight / 2, 0);
    frames(2);
    EXPECT_EQ(foregroundPosts, 1);
    EXPECT_EQ(MoxWorld::getMoxWorld(), world);
    EXPECT_FLOAT_EQ(g_designScaleX, 0.5f);
    EXPECT_FLOAT_EQ(GL2::getRetinaScale(), 2.f);
    // A re-created context does not need a size: one reported as 0 × 0 still recovers and
    // sets the batch switch.
    ASSERT_TRUE(gl_->recreate());
    HostEntry::nativeInit(0, 0, 1);
    EXPECT_TRUE(stage::Renderer::shared().isBatchDisabled());
    frames(1);
    EXPECT_EQ(MoxWorld::getMoxWorld(), world);
    EXPECT_EQ(foregroundPosts, 2);
    stage::NotificationCenter::instance().removeAllObservers(this);
}

TEST_F(WorldTest, FirstStartWithoutAUsableSizeStartsNothing) {
    HostEntry::nativeInit(0, 960, 0);
    EXPECT_EQ(MoxWorld::getMoxWorld(), nullptr);
    EXPECT_FALSE(stage::Director::instance().hasGLView());
    start();
    EXPECT_NE(MoxWorld::getMoxWorld(), nullptr);
}

TEST_F(WorldTest, ShowBeforeTheWorldExistsCreatesItHidden) {
    HostEntry::showGL(0);
    start();
    ASSERT_NE(MoxWorld::getMoxWorld(), nullptr);
    EXPECT_FALSE(MoxWorld::getMoxWorld()->isVisible());
    HostEntry::showGL(1);
    EXPECT_TRUE(MoxWorld::getMoxWorld()->isVisible());
}

TEST_F(WorldTest, SnapshotIsKeptWhileTouchEventsAreDisabled) {
    start();
    {
        std::lock_guard lock(g_hitBoundsMutex);
        g_hitBoundsList = {{1, 2, 3, 4}};
    }
    frames(3);
    std::lock_guard lock(g_hitBoundsMutex);
    ASSERT_EQ(g_hitBoundsList.size(), 1u);
    EXPECT_EQ(g_hitBoundsList[0], (AnimationBuilder::TRect<float>{1, 2, 3, 4}));
}

// Loading a layer reads its project through the file cache under the path without its one
// leading "/"; a file that cannot be read leaves no entry.
TEST_F(WorldTest, LayerProjectIsReadThroughTheFileCacheWithoutTheLeadingSlash) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(MOX_TEST_OUTPUT_DIR) / "world-files";
    fs::create_directories(root);
    std::ofstream(root / "project.json") << "{}";
    stage::FileUtils::instance().setResourceRoot(root.string());
    start();
    auto* cache = AnimationBuilder::FileCache::sharedFileCache();
    const size_t before = cache->entryCount();

    MoxWorld::setAnimationBuilderJson("/missing.json", "layer");
    EXPECT_EQ(cache->entryCount(), before);
    MoxWorld::setAnimationBuilderJson("/project.json", "layer");
    EXPECT_EQ(cache->entryCount(), before + 1);
    fs::remove(root / "project.json");
    // Only the cache holds the file now, under the name without the slash.
    EXPECT_TRUE(cache->isFileExist("project.json"));
    EXPECT_FALSE(cache->isFileExist("/project.json"));
}

// A layer loaded by the world plays with the host's frames, and the page's callback for its
// tag's end arrives once, from the world's controller.
TEST_F(WorldTest, LoadedLayerPlaysWithTheFramesAndReportsItsEndOnce) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(MOX_TEST_OUTPUT_DIR) / "world-layer";
    fs::create_directories(root);
    std::ofstream(root / "p.json") << R"({"ver": 1.0, "fps": 60, "tag": {"t": [0, 10, 0]},
        "tree": [{"name": "a", "type": "null", "attrs": {"visible": true,
                  "anime": {"posX": [{"point": [0, 0, 10, 100]}]}}}]})";
    stage::FileUtils::instance().setResourceRoot(root.string());
    std::vector<std::string> urls;
    moxtest::recordCallbackUrls(urls);
    start();
    using AnimationBuilder::AnimationBuilderManager;
    MoxWorld::setAnimationBuilderJson("/p.json", "main");
    ASSERT_NE(AnimationBuilderManager::getAnimeData("main"), nullptr);
    CallbackParam param;
    param.id = 4;
    param.event = "action_stop";
    param.layer = "main";
    param.tag = "t";
    MoxWorld::controller().addCallback(param);
    ASSERT_TRUE(AnimationBuilderManager::play(
        "main", "t", nullptr, AnimationBuilder::LoopFlag::Default, nullptr, 0.f, nullptr, 1.f));
    frames(5);
    EXPECT_TRUE(AnimationBuilderManager::isPlay("main", nullptr));
    EXPECT_TRUE(urls.empty());
    frames(20);
    EXPECT_FALSE(AnimationBuilderManager::isPlay("main", nullptr));
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0],
              "javascript:$.nativefn.callCallback(4, {\"id\":4,\"layer\":\"main\",\"node\":\"\","
              "\"tag\":\"t\",\"action\":[{\"actionName\":\"action_stop\"}],\"trackingId\":"
              "\"\",\"param\":\"\" })");
    MoxWorld::controller().removeAllCallback();
    platform::HostCalls::setHandler({});
}

TEST_F(WorldTest, NativeInfoSwitchesAreStored) {
    EXPECT_FALSE(MoxWorld::isDisplayNativeInfo());
    EXPECT_EQ(MoxWorld::getDisplayNativeInfoPoint().x, 8.f);
    EXPECT_EQ(MoxWorld::getDisplayNativeInfoPoint().y, 20.f);
    MoxWorld::toggleNativeInfo(true, 10, 30);
    EXPECT_TRUE(MoxWorld::isDisplayNativeInfo());
    EXPECT_EQ(MoxWorld::getDisplayNativeInfoPoint().x, 10.f);
    EXPECT_EQ(MoxWorld::getDisplayNativeInfoPoint().y, 30.f);
    MoxWorld::toggleTinyNativeInfo(true);
    EXPECT_TRUE(MoxWorld::isDisplayTinyNativeInfo());
}

TEST_F(WorldTest, BackgroundStopsTheFrameLoopAndForegroundRestartsIt) {
    start();
    frames(2);
    const uint64_t before = stage::Director::instance().totalFrames();
    HostEntry::pause();
    frames(5);
    EXPECT_EQ(stage::Director::instance().totalFrames(), before);
    HostEntry::resume();
    frames(1);
    EXPECT_EQ(stage::Director::instance().totalFrames(), before + 1);
}

}  // namespace
