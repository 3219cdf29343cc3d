#pragma once
// CProxy::Log: the proxy's log front end. Every line goes to the runtime log (platform/log.h)
// under the tag "CProxy". Stateless: each call formats into its own buffer, so any thread may
// log at any time. Never pass credentials (userPassword) to it.

namespace CProxy {

struct LogStreams {
    enum LogStream : int { Debug = 0, Info = 1, Error = 2 };
};

class Log {
  public:
    Log() = delete;

    // Does nothing: debug output of the proxy is compiled out.
    static void debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Formats printf-style into a 4096-byte buffer (longer text is cut to its first 4095 bytes)
    // and passes it to printString with the info (1) or error (2) stream.
    static void info(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void error(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Writes text as one line with tag "CProxy": priority Debug for stream 0, Error for stream 2,
    // Info for every other value.
    static void printString(const char* text, int stream);
};

}  // namespace CProxy
