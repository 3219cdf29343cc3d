// The sound engine on a real output device: OpenAL's wave-file driver stands for the sound
// hardware (a configuration file given to OpenAL through ALSOFT_CONF before it starts), and
// the music is fed by the engine's feeder thread in real time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/file_utils.h"
#include "engine/sound_engine.h"
#include "platform/clock.h"
#include "tests/support/sound.h"

namespace moxtest {
namespace {

const std::filesystem::path& outDir() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path d = std::filesystem::path(MOX_TEST_OUTPUT_DIR) /
                                  std::to_string(static_cast<long>(::getpid()));
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Set up before the first OpenAL call of the process, as OpenAL reads its configuration once.
class WaveDriver : public ::testing::Environment {
  public:
    void SetUp() override {
        const std::filesystem::path conf = outDir() / "alsoft.conf";
        std::ofstream(conf) << "[general]\ndrivers = wave\n[wave]\nfile = "
                            << (outDir() / "device.wav").string() << "\n";
        ::setenv("ALSOFT_CONF", conf.c_str(), 1);
    }
};
const auto* const g_waveDriver = ::testing::AddGlobalTestEnvironment(new WaveDriver);

class SoundOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::HostClock::setManual(false);
        stage::SoundEngine::shutDown();
        stage::FileUtils::instance().setResourceRoot(outDir().string());
    }
    void TearDown() override {
        stage::SoundEngine::shutDown();
        platform::HostClock::setManual(true);
    }
};

TEST_F(SoundOutputTest, DeviceOutputPlaysMusicInRealTime) {
    ASSERT_TRUE(writeOggTones((outDir() / "m.ogg").string(), {{0.6, 440, 440, 0.5}}));
    stage::SoundEngine& engine = stage::SoundEngine::shared();
    ASSERT_EQ(engine.output(), stage::SoundEngine::Output::Device);
    ASSERT_TRUE(engine.playBackgroundMusic("m.ogg", false, false));
    // The track is longer than the queue the start fills: the feeder keeps it going.
    const auto start = std::chrono::steady_clock::now();
    while (engine.isBackgroundMusicPlaying() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(engine.isBackgroundMusicPlaying());
    stage::SoundEngine::shutDown();

    WavData wav;
    ASSERT_TRUE(readWav((outDir() / "device.wav").string(), wav));
    ASSERT_GT(wav.channels, 0);
    const size_t frames = wav.samples.size() / static_cast<size_t>(wav.channels);
    // Find the sound and check that its 0.6 s hold the tone throughout.
    size_t first = 0;
    while (first < frames && std::abs(wav.samples[first * wav.channels]) < 0.05f) {
        ++first;
    }
    ASSERT_LT(first + static_cast<size_t>(0.6 * wav.rate), frames);
    for (int w = 0; w < 5; ++w) {
        SCOPED_TRACE(w);
        const size_t at = first + static_cast<size_t>((0.02 + w * 0.11) * wav.rate);
        EXPECT_GT(toneLevel(wav.samples, wav.channels, 0, at, static_cast<size_t>(0.1 * wav.rate),
                            440, wav.rate),
                  0.2);
    }
}

// The GL thread's commands against the feeder thread that refills the music queue.
TEST_F(SoundOutputTest, FeederThreadAgainstCommands) {
    ASSERT_TRUE(writeOggTones((outDir() / "a.ogg").string(), {{0.3, 440, 440, 0.5}}));
    ASSERT_TRUE(writeOggTones((outDir() / "b.ogg").string(), {{0.2, 660, 660, 0.5}}, 1));
    stage::SoundEngine& engine = stage::SoundEngine::shared();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds(2); ++i) {
        switch (i % 8) {
            case 0:
                engine.playBackgroundMusic("a.ogg", i % 16 == 0, true);
                break;
            case 1:
                engine.addToMusicPlaylist(i % 3 == 0 ? "a.ogg" : "b.ogg");
                break;
            case 2:
                engine.playBackgroundMusic("a.ogg", 0.1f, 0.2f);
                break;
            case 3:
                engine.setBackgroundMusicVolume(float(i % 10) / 10.f);
                engine.playEffect("b.ogg", i % 5 == 0, 0.5f);
                break;
            case 4:
                engine.pauseBackgroundMusic();
                engine.resumeBackgroundMusic();
                break;
            case 5:
                engine.stopBackgroundMusic();
                break;
            case 6:
                engine.playBackgroundMusic("b.ogg", false, false);
                engine.resetMusicPlaylist();
                break;
            default:
                engine.isBackgroundMusicPlaying();
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    engine.stopAllEffects();
    SUCCEED();
}

}  // namespace
}  // namespace moxtest
