/*
 * Formats printf-style messages and sends each to stderr, to an in-memory list, or to both. The
 * variadic entry point wraps its arguments for logWriteV, which filters on priority, builds the
 * text in local storage and takes the mutex only to emit it. That mutex guards the echo flag, the
 * capture flag and the captured lines; the minimum priority is a separate atomic, so dropped lines
 * never lock.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex g_logMutex;
std::atomic<int> g_minimum{static_cast<int>(LogPriority::Verbose)};
bool g_echo = true;
bool g_capturing = false;
std::vector<LogLine> g_captured;

char priorityLetter(LogPriority priority) {
    switch (priority) {
        case LogPriority::Verbose: return 'V';
        case LogPriority::Debug: return 'D';
        case LogPriority::Info: return 'I';
        case LogPriority::Warn: return 'W';
        case LogPriority::Error: return 'E';
        case LogPriority::Fatal: return 'F';
    }
    return '?';
}

}  // namespace

void logWriteV(LogPriority priority, const char* tag, const char* format, va_list args) {
    if (static_cast<int>(priority) < g_minimum.load(std::memory_order_relaxed)) {
        return;
    }
    char stackBuffer[1024];
    // The first vsnprintf uses up the list it gets, so it works on a copy and args stays valid for
    // a second pass.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(stackBuffer, sizeof stackBuffer, format, copy);
    va_end(copy);
    std::string text;
    if (length < 0) {
        text = "(unformattable log line)";
    } else if (static_cast<size_t>(length) < sizeof stackBuffer) {
        text.assign(stackBuffer, static_cast<size_t>(length));
    } else {
        // A length of 1023 still fits the stack buffer with its terminator; 1024 lands here. The
        // extra byte takes the terminator and is cut off again afterwards.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const char* safeTag = tag ? tag : "";

    std::lock_guard lock(g_logMutex);
    // Skipped only when echo is off during a capture, so a line that passed the filter has at
    // least one destination.
    if (g_echo || !g_capturing) {
        std::fprintf(stderr, "%c/%s: %s\n", priorityLetter(priority), safeTag, text.c_str());
    }
    if (g_capturing) {
        g_captured.push_back({priority, safeTag, std::move(text)});
    }
}

void logWrite(LogPriority priority, const char* tag, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logWriteV(priority, tag, format, args);
    va_end(args);
}

void setLogMinimumPriority(LogPriority priority) {
    g_minimum.store(static_cast<int>(priority), std::memory_order_relaxed);
}

void setLogEchoToStderr(bool echo) {
    std::lock_guard lock(g_logMutex);
    g_echo = echo;
}

void logCaptureStart() {
    std::lock_guard lock(g_logMutex);
    g_captured.clear();
    g_capturing = true;
}

std::vector<LogLine> logCaptureStop() {
    std::lock_guard lock(g_logMutex);
    g_capturing = false;
    return std::exchange(g_captured, {});
}

std::vector<LogLine> logCaptured() {
    std::lock_guard lock(g_logMutex);
    return g_captured;
}

}  // namespace platform
