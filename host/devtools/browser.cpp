/*
 * Finds a Chromium executable, starts it headless with a DevTools pipe on its descriptors 3 and 4,
 * and ends it again. launch() makes one socket pair per direction, spawns the child and gives the
 * host's ends to the Pipe that the returned Browser owns. pid_ holds the child's process id until
 * reap() has collected its exit status and is -1 from then on, which running() and the destructor
 * rely on. The destructor asks the browser to close, goes on reading for about five seconds and
 * then kills it.
 */
#include "host/devtools/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/clock.h"
#include "platform/log.h"

extern char** environ;

namespace devtools {

namespace {

// The regular-file test is needed beside access(): directories usually carry the execute bit too,
// so a directory named chromium in $PATH would pass without it.
bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty entry means the current directory, as in a shell: "/usr/bin::/bin" tries
        // /usr/bin/chromium, ./chromium and then /bin/chromium.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return "";
}

// A descriptor number above the ones the child is given (3 and 4), so that placing them never
// overwrites one still to be placed.
int moveAbove(int fd) {
    // Gives the lowest free number from 10 up and sets close-on-exec on it, which a plain dup()
    // would leave off.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

}  // namespace

std::string Browser::findExecutable() {
    // A non-empty MOX_CHROMIUM is final: when it names no executable file the result is "" and
    // $PATH is not tried. It is taken as a path, so a bare name is not searched for in $PATH
    // either.
    if (const char* chosen = std::getenv("MOX_CHROMIUM"); chosen != nullptr && *chosen != '\0') {
        return isExecutableFile(chosen) ? chosen : "";
    }
    for (const char* name : {"chromium", "chromium-browser"}) {
        std::string found = findInPath(name);
        if (!found.empty()) {
            return found;
        }
    }
    return "";
}

std::vector<std::string> Browser::arguments(const BrowserOptions& options) {
    std::vector<std::string> args = {
        "--headless",
        "--remote-debugging-pipe",
        "--user-data-dir=" + options.profileDir,
        "--window-size=" + std::to_string(options.width) + "," + std::to_string(options.height),
        "--force-device-scale-factor=1",
        "--hide-scrollbars",
        "--mute-audio",
        "--disable-gpu",
        "--font-render-hinting=none",
        "--no-first-run",
        "--no-default-browser-check",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-default-apps",
        "--disable-extensions",
        "--disable-sync",
        "--disable-domain-reliability",
        "--disable-client-side-phishing-detection",
        "--disable-breakpad",
        "--metrics-recording-only",
        "--no-pings",
        "--safebrowsing-disable-auto-update",
        "--disable-features=OptimizationHints,MediaRouter,Translate,AutofillServerCommunication,"
        "CertificateTransparencyComponentUpdater,InterestFeedContentSuggestions,DnsOverHttps",
        // No UDP around the proxy: no QUIC, and WebRTC only through the (dead) proxy.
        "--disable-quic",
        "--force-webrtc-ip-handling-policy=disable_non_proxied_udp",
        // Only 127.0.0.1 resolves; anything that is not loopback goes to a proxy on
        // 127.0.0.1 port 9, where nothing answers (loopback bypasses proxies).
        "--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1",
        "--proxy-server=http://127.0.0.1:9",
        "about:blank",
    };
    // The browser refuses to start its sandbox as root (containers, CI boxes).
    if (::geteuid() == 0) {
        args.insert(args.begin() + 1, "--no-sandbox");
    }
    // Inserted before the last element, so that about:blank stays at the end, behind the extra
    // switches.
    args.insert(args.end() - 1, options.extraArgs.begin(), options.extraArgs.end());
    return args;
}

std::unique_ptr<Browser> Browser::launch(const BrowserOptions& options, std::string& error) {
    const std::string executable =
        options.executable.empty() ? findExecutable() : options.executable;
    // Tests a path given in the options as well, and catches the "" that findExecutable() returns
    // when it finds nothing.
    if (!isExecutableFile(executable)) {
        error =
            "no Chromium found (install the Debian package \"chromium\", or name the "
            "browser in MOX_CHROMIUM)";
        return nullptr;
    }
    // commands: the host writes to[0], the browser reads fd 3 (to[1]); events: the browser
    // writes fd 4 (from[1]), the host reads from[0].
    int to[2];
    int from[2];
    // Sockets, not plain pipes, let Pipe write with MSG_NOSIGNAL. Close-on-exec keeps these
    // numbers from leaking into a started program.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, to) != 0) {
        error = "cannot create the DevTools pipe";
        return nullptr;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, from) != 0) {
        ::close(to[0]);
        ::close(to[1]);
        error = "cannot create the DevTools pipe";
        return nullptr;
    }
    for (int* fd : {&to[0], &to[1], &from[0], &from[1]}) {
        *fd = moveAbove(*fd);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs the actions in the order they are added. The copies that dup2 makes at 3 and
    // 4 do not carry close-on-exec, so they stay open in the browser while the originals vanish.
    posix_spawn_file_actions_adddup2(&actions, to[1], 3);
    posix_spawn_file_actions_adddup2(&actions, from[1], 4);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string log = options.logFile.empty() ? "/dev/null" : options.logFile;
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = arguments(options);
    // argv only points into executable and args, so neither may change or go away before
    // posix_spawn() returns.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
    // The child has its own copies now. The host must close its copies of the child's ends: while
    // it held from[1], the end of the browser would not show as end of file on from[0].
    posix_spawn_file_actions_destroy(&actions);
    ::close(to[1]);
    ::close(from[1]);
    if (spawned != 0) {
        ::close(to[0]);
        ::close(from[0]);
        error = "cannot start " + executable;
        return nullptr;
    }
    MOX_LOGI("devtools", "started %s (pid %d)", executable.c_str(), static_cast<int>(pid));
    return std::unique_ptr<Browser>(new Browser(pid, std::make_unique<Pipe>(to[0], from[0])));
}

// Collects the exit status, blocking only when wait is set. True means that the child is gone,
// also on later calls; pid_ is then -1, so a process id that the system hands out again is not
// waited for or killed. exitDescription_ is set only here, so it stays empty until a call notices
// the exit.
bool Browser::reap(bool wait) {
    if (pid_ < 0) {
        return true;
    }
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
    if (done != pid_) {
        return false;
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
        exitDescription_ = "exited with status " + std::to_string(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
        exitDescription_ = "killed by signal " + std::to_string(WTERMSIG(status));
    } else {
        exitDescription_ = "ended";
    }
    return true;
}

bool Browser::running() {
    return !reap(false);
}

Browser::~Browser() {
    if (pid_ < 0) {
        return;
    }
    if (!pipe_->closed()) {
        // The reply is not awaited; the loop below watches for the end of the process instead.
        pipe_->send("Browser.close", Json::Value());
    }
    const double deadline = platform::HostClock::realNow() + 5.0;
    // A round waits up to 50 ms for data. On a closed pipe poll() returns at once, and the 20 ms
    // sleep keeps the loop from spinning.
    while (!reap(false) && platform::HostClock::realNow() < deadline) {
        // Reading on lets the browser finish writing before it exits.
        if (!pipe_->poll(0.05)) {
            ::usleep(20 * 1000);
        }
    }
    // SIGKILL cannot be caught or ignored, so the blocking reap() can follow it; without that the
    // child would stay a zombie.
    if (pid_ >= 0) {
        ::kill(pid_, SIGKILL);
        reap(true);
    }
}

}  // namespace devtools
