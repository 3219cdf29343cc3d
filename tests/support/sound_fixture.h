#pragma once
// A sound engine on the loopback output under the manual clock, with its samples kept, and a
// folder of fixture files per test case (ctest runs the cases at once).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/file_utils.h"
#include "engine/sound_engine.h"
#include "platform/clock.h"
#include "tests/support/sound.h"

namespace moxtest {

class SoundFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::path(MOX_TEST_OUTPUT_DIR) / info->test_suite_name() / info->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        platform::HostClock::setManual(true);
        platform::HostClock::reset();
        stage::SoundEngine::shutDown();
        stage::SoundEngine::setPlaysOgg(true);
        sink_ = std::make_shared<MemorySink>();
        stage::SoundEngine::setLoopbackSink(sink_);
        stage::FileUtils::instance().setResourceRoot(dir_.string());
        stage::FileUtils::instance().setSearchPaths({});
    }
    void TearDown() override {
        stage::SoundEngine::shutDown();
        stage::SoundEngine::setLoopbackSink(nullptr);
    }

    stage::SoundEngine& engine() { return stage::SoundEngine::shared(); }
    // Path (relative to the resource root) of a new tone fixture.
    std::string tones(const std::string& name, const std::vector<ToneSegment>& segments,
                      int channels = 2, long rate = 44100) {
        std::filesystem::create_directories((dir_ / name).parent_path());
        EXPECT_TRUE(writeOggTones((dir_ / name).string(), segments, channels, rate));
        return name;
    }
    std::string full(const std::string& name) const { return (dir_ / name).string(); }
    // Runs the host clock on in frames of 1/60 s.
    void run(double seconds) {
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i) {
            platform::HostClock::advance(1.0 / 60);
        }
    }
    std::vector<float> out() const { return sink_->samples(); }
    // Tone and level of the left channel over [from, from + seconds) of the output.
    double tone(double hz, double from, double seconds) const {
        return toneLevel(out(), 2, 0, framesOf(from), framesOf(seconds), hz);
    }
    double rms(double from, double seconds) const {
        return rmsLevel(out(), 2, 0, framesOf(from), framesOf(seconds));
    }

    std::filesystem::path dir_;
    std::shared_ptr<MemorySink> sink_;
};

}  // namespace moxtest
