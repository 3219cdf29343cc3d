#pragma once
// devtools::Browser: a headless Chromium started with --remote-debugging-pipe, its DevTools
// pipe on the child's descriptors 3 (commands in) and 4 (replies and events out).
//
// Network: the browser is started so that it reaches nothing but 127.0.0.1. Every host name
// other than 127.0.0.1 fails to resolve, every non-loopback connection is sent to a proxy
// address on 127.0.0.1 where nothing listens, UDP that would pass the proxy (QUIC, WebRTC) is
// off, and the browser's own background traffic (updates, metrics, safe browsing, sync,
// DNS over HTTPS) is switched off. What the page asks for is checked
// once more by the page's session (request interception).
//
// Threads: the thread that launched the browser uses it.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "host/devtools/pipe.h"

namespace devtools {

struct BrowserOptions {
    std::string executable;  // from findExecutable() unless given
    std::string profileDir;  // an empty directory that holds the browser's profile
    std::string logFile;     // the browser's own stderr goes here ("": /dev/null)
    int width = 640;         // the window in CSS pixels
    int height = 960;
    std::vector<std::string> extraArgs;
};

class Browser {
  public:
    // The browser to run: $MOX_CHROMIUM when set, else "chromium" or "chromium-browser" found
    // in $PATH. "" when none is an executable file.
    static std::string findExecutable();
    // The command line the browser is started with (after the executable).
    static std::vector<std::string> arguments(const BrowserOptions& options);

    // Starts the browser. nullptr with error set when it cannot be started.
    static std::unique_ptr<Browser> launch(const BrowserOptions& options, std::string& error);

    // Closes the browser (Browser.close, then SIGKILL when it is still there after a few
    // seconds) and reaps it.
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    Pipe& pipe() { return *pipe_; }
    // The browser process is still there (reaps it when it has exited).
    bool running();
    // How it ended, as text ("exited with status 1", "killed by signal 9"); "" while running.
    const std::string& exitDescription() const { return exitDescription_; }

  private:
    Browser(pid_t pid, std::unique_ptr<Pipe> pipe) : pid_(pid), pipe_(std::move(pipe)) {}
    bool reap(bool wait);

    pid_t pid_ = -1;
    std::unique_ptr<Pipe> pipe_;
    std::string exitDescription_;
};

}  // namespace devtools
