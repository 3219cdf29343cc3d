/*
 * Turns printf-style calls into entries of the platform log. info and error collect their
 * arguments in a va_list and share one formatter, which hands the finished text and a stream
 * number to printString; that maps the number to a priority.
 */
#include "proxy/log.h"

#include <cstdarg>
#include <cstdio>

#include "platform/log.h"

namespace CProxy {
namespace {

constexpr const char* kTag = "CProxy";
constexpr size_t kBufferSize = 4096;

void formatAndPrint(int stream, const char* format, va_list args) {
    char buffer[kBufferSize];
    // vsnprintf cuts at kBufferSize - 1 bytes and always terminates.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    Log::printString(buffer, stream);
}

}  // namespace

void Log::debug(const char* /*format*/, ...) {}

void Log::info(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatAndPrint(LogStreams::Info, format, args);
    va_end(args);
}

void Log::error(const char* format, ...) {
    va_list args;
    va_start(args, format);
    formatAndPrint(LogStreams::Error, format, args);
    va_end(args);
}

void Log::printString(const char* text, int stream) {
    platform::LogPriority priority = platform::LogPriority::Info;
    if (stream == LogStreams::Debug) {
        priority = platform::LogPriority::Debug;
    } else if (stream == LogStreams::Error) {
        priority = platform::LogPriority::Error;
    }
    // The text is an argument of a fixed format, so a percent sign in it is not interpreted again.
    platform::logWrite(priority, kTag, "%s\n", text ? text : "");
}

}  // namespace CProxy
