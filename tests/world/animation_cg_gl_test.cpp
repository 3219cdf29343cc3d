// The start-up cut-scene as the host starts it: the opening plays under "openingLayer" with its
// music, the host's "showServerlist" comes once, after frame 320 and not before, with the music
// stopped, and the layer stays; goldens of the opening at fixed frames; a missing opening hands
// control back at once; a host without the method only loses the music.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "animation/file_cache.h"
#include "animation/manager.h"
#include "bridge/host_entry.h"
#include "engine/file_utils.h"
#include "engine/sound_engine.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "tests/support/golden.h"
#include "tests/support/host_frames.h"
#include "tests/support/sound_fixture.h"
#include "world/mox_world.h"

namespace {

namespace fs = std::filesystem;
using AnimationBuilder::AnimationBuilderManager;

// Text edges differ by a few levels between rasteriser builds.
const moxtest::GoldenTolerance kOpeningTolerance{8, 40, 1.0};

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
        MoxWorld::show(true);
    }
    void TearDown() override {
        AnimationBuilderManager::removeData("openingLayer");
        frames(2);  // the layer goes with the next frames
        AnimationBuilder::FileCache::sharedFileCache()->clean();
        platform::HostCalls::setHandler({});
        SoundFixture::TearDown();
    }
    // A content root holding the music and the opening project (or no project).
    void contentRoot(const char* name, bool withOpening) {
        const fs::path root = dir_ / name;
        fs::create_directories(root / "bgm_ogg");
        ASSERT_TRUE(moxtest::writeOggTones((root / "bgm_ogg/bgm_009.ogg").string(),
                                           {{20.0, 440, 440, 0.5}}));
        const fs::path opening = root / "Content/lang/ab/cut_in/opening";
        fs::create_directories(opening);
        if (withOpening) {
            fs::copy_file(MOX_OPENING_FIXTURE, opening / "opening.json");
        }
        stage::FileUtils::instance().setResourceRoot(root.string());
    }
    void frames(int count) { moxtest::renderHostFrames(*gl_, count); }
    static bool musicPlaying() { return stage::SoundEngine::shared().isBackgroundMusicPlaying(); }

    std::unique_ptr<platform::HeadlessGlContext> gl_;
    int handBacks_ = 0;
    bool musicAtHandBack_ = true;
};

// The opening shows frames 0 to 320 of its tag, one a host frame: the host frame after the
// 320th drawn ends the play.
TEST_F(AnimationCgTest, HandsBackOnceAfterFrame320AndKeepsTheLayer) {
    contentRoot("opening", true);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        handBacks_ = 0;
        HostEntry::startGameCG();
        ASSERT_NE(AnimationBuilderManager::getAnimeData("openingLayer"), nullptr);
        EXPECT_TRUE(musicPlaying());
        frames(320);
        EXPECT_EQ(handBacks_, 0);
        EXPECT_TRUE(musicPlaying());
        frames(1);
        EXPECT_EQ(handBacks_, 1);
        EXPECT_FALSE(musicAtHandBack_);
        EXPECT_FALSE(musicPlaying());
        frames(60);
        EXPECT_EQ(handBacks_, 1);
        EXPECT_NE(AnimationBuilderManager::getAnimeData("openingLayer"), nullptr);
    }
}

// The opening's title slides right as its null node moves half a unit a frame.
TEST_F(AnimationCgTest, OpeningFramesMatchTheirGoldens) {
    contentRoot("goldens", true);
    HostEntry::startGameCG();
    int drawn = 0;
    for (int frame : {0, 160, 319}) {
        SCOPED_TRACE(frame);
        frames(frame + 1 - drawn);
        drawn = frame + 1;
        EXPECT_TRUE(moxtest::matchesGolden(
            gl_->readPixels(),
            moxtest::goldenPath("world", "opening_frame_" + std::to_string(frame) + ".png"),
            kOpeningTolerance));
    }
    EXPECT_EQ(handBacks_, 0);
}

TEST_F(AnimationCgTest, MissingOpeningHandsBackAtOnce) {
    contentRoot("no-opening", false);
    HostEntry::startGameCG();
    EXPECT_EQ(handBacks_, 1);
    EXPECT_FALSE(musicPlaying());
    frames(400);
    EXPECT_EQ(handBacks_, 1);
}

// A host without "showServerlist": the music still stops at the end and nothing else happens.
TEST_F(AnimationCgTest, HostWithoutHandBackMethodStillStopsTheMusic) {
    contentRoot("no-method", true);
    platform::HostCalls::setHandler([](const platform::HostCall&, bool& found) {
        found = false;
        return std::string();
    });
    HostEntry::startGameCG();
    frames(320);
    EXPECT_TRUE(musicPlaying());
    frames(1);
    EXPECT_FALSE(musicPlaying());
    EXPECT_NE(AnimationBuilderManager::getAnimeData("openingLayer"), nullptr);
}

}  // namespace
