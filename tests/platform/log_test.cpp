/*
 * Exercises log capture: each test starts a capture, writes through the logging macros and
 * inspects the lines returned by stopping it. The minimum priority and the stderr echo outlive a
 * capture, so tests that change them set them again afterwards.
 */
#include "platform/log.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Log, CaptureKeepsTagPriorityAndFormattedTextWithoutTrailingNewline) {
    platform::logCaptureStart();
    MOX_LOGE("CProxy", "failed %d times: %s\n", 3, "timeout");
    MOX_LOGD("main", "%s", "ok");
    auto lines = platform::logCaptureStop();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, platform::LogPriority::Error);
    EXPECT_EQ(lines[0].tag, "CProxy");
    EXPECT_EQ(lines[0].text, "failed 3 times: timeout");
    EXPECT_EQ(lines[1].tag, "main");
    EXPECT_EQ(lines[1].text, "ok");
}

TEST(Log, LongLinesAreNotCut) {
    std::string big(5000, 'x');
    platform::logCaptureStart();
    MOX_LOGI("t", "<%s>", big.c_str());
    auto lines = platform::logCaptureStop();
    ASSERT_EQ(lines.size(), 1u);
    // The 5000 characters plus the two angle brackets must all survive formatting.
    EXPECT_EQ(lines[0].text.size(), big.size() + 2);
}

TEST(Log, LinesBelowTheMinimumPriorityAreDropped) {
    platform::setLogMinimumPriority(platform::LogPriority::Info);
    platform::logCaptureStart();
    MOX_LOGD("t", "dropped");
    MOX_LOGW("t", "kept");
    auto lines = platform::logCaptureStop();
    // Reset before the assertions, since a failing ASSERT returns at once and would leave the
    // filter on for later tests.
    platform::setLogMinimumPriority(platform::LogPriority::Verbose);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "kept");
}

// Lines written from many threads at once arrive whole and none is lost.
TEST(Log, ConcurrentWritersLoseNoLine) {
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                MOX_LOGI("w", "thread %d line %d", t, i);
        });
    }
    // All writers must finish before the capture stops, or late lines would be missing from the
    // count.
    for (auto& w : writers)
        w.join();
    auto lines = platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    ASSERT_EQ(lines.size(), 8u * 200u);
    // rfind from position 0 can only match at the start, so this is a prefix test.
    for (const auto& line : lines)
        EXPECT_EQ(line.text.rfind("thread ", 0), 0u);
}

}  // namespace
