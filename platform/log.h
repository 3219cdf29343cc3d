#pragma once
// Android-log-shaped logging for the runtime: a tag, a priority and a printf format.
// Lines go to stderr as "<P>/<tag>: <text>" and, while a capture is active, into an in-memory
// list that tests read. Safe to call from any thread.

#include <cstdarg>
#include <string>
#include <vector>

namespace platform {

// Priorities in Android's order; higher is more severe.
enum class LogPriority : int { Verbose = 2, Debug = 3, Info = 4, Warn = 5, Error = 6, Fatal = 7 };

struct LogLine {
    LogPriority priority;
    std::string tag;
    std::string text;
};

// Formats and writes one line. A trailing line feed in the text is dropped.
void logWrite(LogPriority priority, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void logWriteV(LogPriority priority, const char* tag, const char* format, va_list args);

// Lines below this priority are dropped (default Verbose: everything is written).
void setLogMinimumPriority(LogPriority priority);
// Whether lines still go to stderr while a capture is active (default true).
void setLogEchoToStderr(bool echo);

// Starts (or restarts, emptying it) the in-memory capture of every line written from now on.
void logCaptureStart();
// Stops the capture and returns what it holds.
std::vector<LogLine> logCaptureStop();
// A copy of what the active capture holds so far (empty when none is active).
std::vector<LogLine> logCaptured();

}  // namespace platform

#define MOX_LOGD(tag, ...) ::platform::logWrite(::platform::LogPriority::Debug, tag, __VA_ARGS__)
#define MOX_LOGI(tag, ...) ::platform::logWrite(::platform::LogPriority::Info, tag, __VA_ARGS__)
#define MOX_LOGW(tag, ...) ::platform::logWrite(::platform::LogPriority::Warn, tag, __VA_ARGS__)
#define MOX_LOGE(tag, ...) ::platform::logWrite(::platform::LogPriority::Error, tag, __VA_ARGS__)
