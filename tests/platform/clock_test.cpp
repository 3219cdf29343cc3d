// The host clock: reproducible manual steps and the real monotonic mode.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/clock.h"

namespace {

class HostClockTest : public ::testing::Test {
  protected:
    // The clock is reached through static functions, so its mode and time outlive a test. Each
    // test therefore starts from manual mode at zero.
    void SetUp() override {
        platform::HostClock::setManual(true);
        platform::HostClock::reset();
    }
    // The real-mode test switches manual mode off; this puts it back for whatever runs next in the
    // process.
    void TearDown() override {
        platform::HostClock::setManual(true);
        platform::HostClock::reset();
    }
};

TEST_F(HostClockTest, ManualClockMovesOnlyByAdvance) {
    EXPECT_TRUE(platform::HostClock::isManual());
    EXPECT_EQ(platform::HostClock::now(), 0.0);
    platform::HostClock::advance(0.25);
    platform::HostClock::advance(-1.0);  // ignored: time never runs backwards
    EXPECT_DOUBLE_EQ(platform::HostClock::now(), 0.25);
}

TEST_F(HostClockTest, EqualFrameStepsGiveEqualIntervalsAfterAnHourOfFrames) {
    const double step = 1.0 / 60.0;
    double previous = platform::HostClock::now();
    double firstInterval = 0.0;
    // 60 frames * 60 seconds * 60 minutes = 216000 steps of 1/60 s, which is 3600 s.
    for (int frame = 0; frame < 60 * 60 * 60; ++frame) {
        platform::HostClock::advance(step);
        const double now = platform::HostClock::now();
        if (frame == 0) {
            firstInterval = now - previous;
        }
        // After the loop this holds the reading of the last frame, so one further advance gives
        // exactly one late interval to compare with the first.
        previous = now;
    }
    // One hour of 60 Hz frames lands within a millisecond of 3600 s, and the last interval is
    // the same as the first (no accumulation error that grows with the time).
    EXPECT_NEAR(platform::HostClock::now(), 3600.0, 1e-3);
    platform::HostClock::advance(step);
    EXPECT_NEAR(platform::HostClock::now() - previous, firstInterval, 1e-9);
}

TEST_F(HostClockTest, RealModeFollowsTheMonotonicClock) {
    platform::HostClock::setManual(false);
    EXPECT_FALSE(platform::HostClock::isManual());
    const double before = platform::HostClock::now();
    // The comparison below is strict, so some real time has to pass between the two readings.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(platform::HostClock::now(), before);
}

TEST_F(HostClockTest, ConcurrentReadersSeeTimeOnlyGrow) {
    std::atomic<bool> stop{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            // Each reader compares only with its own previous reading. Starting at 0.0 fits the
            // value that SetUp reset the clock to.
            double last = 0.0;
            while (!stop.load()) {
                const double now = platform::HostClock::now();
                if (now < last) {
                    ++backwards;
                }
                last = now;
            }
        });
    }
    // 20000 steps of 0.001 s end at 20.0 s, the total checked once the readers are done.
    for (int i = 0; i < 20000; ++i) {
        platform::HostClock::advance(0.001);
    }
    // The readers loop until they see this flag, so it has to be set before the joins.
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_NEAR(platform::HostClock::now(), 20.0, 1e-6);
}

}  // namespace
