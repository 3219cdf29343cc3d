// The sound engine without any sound device: OpenAL is told of no driver (ALSOFT_DRIVERS,
// set before its first call), so the engine renders to nowhere on its feeder thread at the
// pace of the real clock. Nothing sounds, but music still ends and effects still finish.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "engine/file_utils.h"
#include "engine/sound_engine.h"
#include "platform/clock.h"
#include "tests/support/sound.h"

namespace moxtest {
namespace {

class NoDriver : public ::testing::Environment {
  public:
    void SetUp() override { ::setenv("ALSOFT_DRIVERS", "no-such-driver", 1); }
};
const auto* const g_noDriver = ::testing::AddGlobalTestEnvironment(new NoDriver);

TEST(SoundNowhere, MusicEndsAndEffectsFinishInRealTime) {
    const std::filesystem::path dir =
        std::filesystem::path(MOX_TEST_OUTPUT_DIR) / std::to_string(static_cast<long>(::getpid()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(writeOggTones((dir / "m.ogg").string(), {{0.3, 440, 440, 0.5}}));
    ASSERT_TRUE(writeOggTones((dir / "e.ogg").string(), {{0.2, 880, 880, 0.5}}, 1));
    stage::FileUtils::instance().setResourceRoot(dir.string());
    platform::HostClock::setManual(false);
    stage::SoundEngine& engine = stage::SoundEngine::shared();
    ASSERT_EQ(engine.output(), stage::SoundEngine::Output::Nowhere);
    ASSERT_TRUE(engine.playBackgroundMusic("m.ogg", false, false));
    ASSERT_NE(engine.playEffect("e.ogg", false, 1.f), 0u);
    const auto start = std::chrono::steady_clock::now();
    while ((engine.isBackgroundMusicPlaying() || engine.activeEffectCount() > 0) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(engine.isBackgroundMusicPlaying());
    EXPECT_EQ(engine.activeEffectCount(), 0);
    // Rendered at the clock's pace, not all at once.
    EXPECT_GT(took, 0.25);
    stage::SoundEngine::shutDown();
    platform::HostClock::setManual(true);
}

}  // namespace
}  // namespace moxtest
