// The start-up cut-scene as the host starts it: the opening plays under "openingLayer", the
// host's "showServerlist" comes once, after frame 320 and not before, and the layer stays; a
// missing opening hands control back at once.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "animation/file_cache.h"
#include "animation/manager.h"
#include "bridge/host_entry.h"
#include "engine/file_utils.h"
#include "engine/sound_engine.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "tests/support/host_frames.h"
#include "tests/support/sound_fixture.h"
#include "world/mox_world.h"

namespace {

namespace fs = std::filesystem;
using AnimationBuilder::AnimationBuilderManager;

class AnimationCgTest : public moxtest::SoundFixture {
  protected:
    void SetUp() override {
        SoundFixture::SetUp();
        platform::HostClock::setManual(true);
        gl_ = platform::HeadlessGlContext::create(320, 480);
        ASSERT_NE(gl_, nullptr);
        platform::HostCalls::setHandler([this](const platform::HostCall& call, bool& found) {
            found = call.method == "showServerlist" && call.className == "jp/kelo/mox/Mox";
            if (found) {
                ++handBacks_;
                musicAtHandBack_ = stage::SoundEngine::shared().isBackgroundMusicPlaying();
            }
            return std::string();
        });
        HostEntry::nativeInit(320, 480, 0);
    }
    void TearDown() override {
        AnimationBuilderManager::removeData("openingLayer");
        frames(2);  // the layer goes with the next frames
        AnimationBuilder::FileCache::sharedFileCache()->clean();
        platform::HostCalls::setHandler({});
        SoundFixture::TearDown();
    }
    // A content root holding the opening project (or none).
    void contentRoot(const char* name, bool withOpening) {
        const fs::path root = dir_ / name;
        fs::create_directories(root / "bgm_ogg");
        ASSERT_TRUE(moxtest::writeOggTones((root / "bgm_ogg/bgm_009.ogg").string(),
                                           {{20.0, 440, 440, 0.5}}));
        fs::create_directories(root / "Content/lang/ab/cut_in/opening");
        if (withOpening) {
            std::ofstream(root / "Content/lang/ab/cut_in/opening/opening.json")
                << R"({"ver": 1.0, "fps": 60, "tag": {"scene1": [0, 400, 0]},
                "tree": [{"name": "story_nul", "type": "null", "attrs": {"visible": true,
                    "anime": {"posX": [{"point": [0, 0, 400, 100]}]}}}]})";
        }
        stage::FileUtils::instance().setResourceRoot(root.string());
    }
    void frames(int count) { moxtest::renderHostFrames(*gl_, count); }

    std::unique_ptr<platform::HeadlessGlContext> gl_;
    int handBacks_ = 0;
    bool musicAtHandBack_ = true;
};

TEST_F(AnimationCgTest, HandsBackOnceAfterTheLastFrameAndKeepsTheLayer) {
    contentRoot("opening", true);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        handBacks_ = 0;
        HostEntry::startGameCG();
        ASSERT_NE(AnimationBuilderManager::getAnimeData("openingLayer"), nullptr);
        frames(300);
        EXPECT_EQ(handBacks_, 0);
        EXPECT_TRUE(stage::SoundEngine::shared().isBackgroundMusicPlaying());
        frames(60);
        EXPECT_EQ(handBacks_, 1);
        EXPECT_FALSE(musicAtHandBack_);
        frames(60);
        EXPECT_EQ(handBacks_, 1);
        EXPECT_NE(AnimationBuilderManager::getAnimeData("openingLayer"), nullptr);
    }
}

TEST_F(AnimationCgTest, MissingOpeningHandsBackAtOnce) {
    contentRoot("no-opening", false);
    HostEntry::startGameCG();
    EXPECT_EQ(handBacks_, 1);
    EXPECT_FALSE(stage::SoundEngine::shared().isBackgroundMusicPlaying());
    frames(400);
    EXPECT_EQ(handBacks_, 1);
}

}  // namespace

namespace {

// A host without "showServerlist": the music still stops at the end and nothing else happens.
TEST_F(AnimationCgTest, HostWithoutHandBackMethodStillStopsTheMusic) {
    contentRoot("no-method", true);
    platform::HostCalls::setHandler([](const platform::HostCall&, bool& found) {
        found = false;
        return std::string();
    });
    HostEntry::startGameCG();
    frames(300);
    EXPECT_TRUE(stage::SoundEngine::shared().isBackgroundMusicPlaying());
    frames(60);
    EXPECT_FALSE(stage::SoundEngine::shared().isBackgroundMusicPlaying());
    EXPECT_NE(AnimationBuilderManager::getAnimeData("openingLayer"), nullptr);
}

}  // namespace
