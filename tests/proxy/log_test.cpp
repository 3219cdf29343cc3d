/*
 * Checks the proxy's log calls by capturing the lines they hand to the platform log, with the echo
 * to stderr turned off for the length of each capture.
 */
#include "proxy/log.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/log.h"

namespace CProxy {
namespace {

TEST(ProxyLog, LevelsMapToPrioritiesUnderTheProxyTag) {
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    Log::debug("not written %d", 1);
    Log::info("info %d", 2);
    Log::error("error %s", "three");
    Log::printString("debug stream", LogStreams::Debug);
    Log::printString("odd stream", 7);
    const auto lines = platform::logCaptureStop();
    platform::setLogEchoToStderr(true);

    // Five calls give four lines: Log::debug leaves none, yet the Debug stream of printString does
    // arrive, at Debug priority.
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.tag, "CProxy");
    }
    EXPECT_EQ(lines[0].text, "info 2");
    EXPECT_EQ(lines[0].priority, platform::LogPriority::Info);
    EXPECT_EQ(lines[1].text, "error three");
    EXPECT_EQ(lines[1].priority, platform::LogPriority::Error);
    EXPECT_EQ(lines[2].priority, platform::LogPriority::Debug);
    // Stream number 7 comes out at Info priority instead of being dropped.
    EXPECT_EQ(lines[3].priority, platform::LogPriority::Info);
}

TEST(ProxyLog, LongMessagesAreCutTo4095Bytes) {
    const std::string text(5000, 'x');
    platform::setLogEchoToStderr(false);
    platform::logCaptureStart();
    Log::info("%s", text.c_str());
    const auto lines = platform::logCaptureStop();
    platform::setLogEchoToStderr(true);
    // One line, not two: of the 5000 bytes the last 905 are lost, not carried over.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string(4095, 'x'));
}

}  // namespace
}  // namespace CProxy
