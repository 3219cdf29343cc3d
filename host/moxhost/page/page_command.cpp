/*
 * Runs the page command from its arguments to its exit status. Options and script are checked
 * first, then the output folder, content root, clock and sound capture are set up, and runPage
 * builds the chain of proxy, GL context, browser and session. Commands travel from the page
 * through the session to the runtime; callback URLs travel back through a queue that the session
 * drains. Much of the setup is process-wide state (file utilities, clock, host call handler, proxy
 * instance), so the order of setup and teardown matters.
 */
#include "host/moxhost/page/page_command.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/file_utils.h"
#include "host/cli/command_line.h"
#include "host/devtools/browser.h"
#include "host/moxhost/host_call_handler.h"
#include "host/moxhost/options.h"
#include "host/moxhost/page/page_runner.h"
#include "host/moxhost/page/page_runtime.h"
#include "host/moxhost/page/session.h"
#include "host/moxhost/runner.h"
#include "host/moxhost/script.h"
#include "host/moxhost/sound_capture.h"
#include "host/moxhost/storage_directory.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "proxy/config.h"
#include "proxy/proxy.h"
#include "proxy/url_encode.h"

namespace moxhost::page {

namespace {

// These numbers are also listed in the text of printHelp, so a change has to be made in both
// places. Status 2 is missing here because it stands for a bad command line, which goes through
// usageError.
constexpr int kExitBadScript = 1;
constexpr int kExitNoGl = 3;
constexpr int kExitNoProxy = 4;
constexpr int kExitNoBrowser = 5;
constexpr int kExitLoad = 6;
constexpr int kExitPageScript = 7;
constexpr int kExitBrowserGone = 8;

// Upper limit handed to navigate for loading the page.
constexpr double kLoadSeconds = 60.0;

void printHelp(const std::vector<hostcli::Option>& options) {
    // The three inserted texts are, in order, the option table, the script syntax shared with
    // plain moxhost and the lines only the page command has.
    std::printf(
        "usage: moxhost page --url URL [--size WxH] [--script FILE] [--out DIR]\n"
        "                    [--content-dir DIR] [--proxy-ports A,B] [--cache-dir DIR]\n"
        "                    [--audio FILE.wav]\n"
        "\n"
        "Previews the game as the device shows it: its HTML page in headless Chromium, loaded\n"
        "through the caching proxy as the web view loads it\n"
        "(http://127.0.0.1:26284/cache?url=<encoded URL>), with the runtime's GL layer over\n"
        "the page. The page's $.nativefn.call(command) hands command texts to the runtime and\n"
        "gets the synchronous reply as a promise; the runtime's callback URLs run in the page.\n"
        "The runtime renders on its own clock as in moxhost (frame N is the same on every\n"
        "run); the browser reaches nothing but 127.0.0.1.\n"
        "\n"
        "%s"
        "\n"
        "%s"
        "%s"
        "  touch, down, move, up, tap, swipe\n"
        "                       go to the runtime when its hit test wants the point where the\n"
        "                       finger went down, else to the page, for the whole gesture\n"
        "  snapshot NAME.png    the page with the GL layer over it; the GL layer alone\n"
        "                       (premultiplied RGBA) goes to NAME-layer.png\n"
        "\n"
        "Output: the runtime's callback URLs and the values of evaluate lines on stdout, one a\n"
        "line; the page's console, blocked requests and log lines on stderr; the browser's own\n"
        "messages in OUT/browser.log.\n"
        "Exit status: 0 done, 1 bad script line or failed step, 2 bad command line, 3 no\n"
        "OpenGL ES 2.0 context, 4 the proxy cannot start, 5 no Chromium (or it cannot start),\n"
        "6 the page failed to load, 7 a script error in the page, 8 the browser exited.\n",
        hostcli::optionsHelp(options).c_str(), scriptSyntaxHelp(), pageSyntaxHelp());
}

int usageError(const std::string& message) {
    return hostcli::usageError("moxhost page", message);
}

int failureStatus(Failure failure) {
    switch (failure) {
        case Failure::Load:
            return kExitLoad;
        case Failure::Script:
            return kExitPageScript;
        case Failure::Browser:
            return kExitBrowserGone;
        // No session failure means that the script step itself failed, so the status is that of a
        // bad script, 1.
        case Failure::None:
            break;
    }
    return kExitBadScript;
}

// The callback URLs the runtime sent, waiting to be run in the page.
class CallbackQueue {
  public:
    void push(const std::string& url) {
        // The lock lets the runtime push from a different thread than the one that takes.
        std::lock_guard<std::mutex> lock(mutex_);
        urls_.push_back(url);
    }
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> urls;
        // Swapping empties the queue and keeps the order of arrival while holding the lock only
        // briefly. A URL pushed after the swap waits for the next take, so none is lost or
        // delivered twice.
        urls.swap(urls_);
        return urls;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> urls_;
};

// The folder of an http(s) URL, ending in "/", which the page's relative addresses resolve
// against; "" for anything else.
std::string folderOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos ||
        (url.compare(0, scheme, "http") != 0 && url.compare(0, scheme, "https") != 0)) {
        return "";
    }
    const size_t end = std::min(url.find_first_of("?#", scheme + 3), url.size());
    const size_t slash = url.rfind('/', end - 1);
    if (slash == std::string::npos || slash < scheme + 3) {
        return url.substr(0, end) + "/";
    }
    return url.substr(0, slash + 1);
}

// A fresh folder for the browser's profile, removed again when the run ends.
class ProfileDir {
  public:
    ProfileDir() {
        const std::filesystem::path base = std::filesystem::temp_directory_path();
        // mkdtemp replaces the six X characters in place, so it needs a writable string. If it
        // fails, path_ stays empty, and runPage checks for that.
        std::string pattern = (base / "moxhost-page-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~ProfileDir() {
        if (!path_.empty()) {
            // The error code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
        }
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// Values as given on the command line. An empty scriptPath means no steps, an empty cacheDir means
// proxy-cache under outDir, an empty contentDir leaves the resource root as it is, and an empty
// audioPath means no sound capture.
struct Options {
    std::string url;
    std::string scriptPath;
    std::string outDir = ".";
    std::string contentDir;
    std::string cacheDir;
    std::string audioPath;
    int width = 640;
    int height = 960;
    int proxyPort = CProxy::kProxyPort;
    int proxySecondPort = CProxy::kProxySecondPort;
};

// 0 when the options are good, else the exit status (help printed, or a usage error).
int parseOptions(int argc, char** argv, Options& options, bool& helped) {
    // Help and good options both return 0, so this flag is what tells the caller to stop after
    // printing help.
    helped = false;
    auto textInto = [](std::string& field, const char* refusal) {
        // Builds the setter of a plain text option. The closure keeps a reference to the field, so
        // the Options object has to outlive the table. The refusal text is stored before the check
        // and matters only when false is returned, which happens for an empty value.
        return [&field, refusal](const char* value, std::string* why) {
            *why = refusal;
            field = value;
            return !field.empty();
        };
    };
    const std::vector<hostcli::Option> table = {
        {"url", 0, "URL",
         "the page (http://127.0.0.1:...; the proxy resolves the page's\nrelative cache?url= "
         "addresses against its folder)",
         textInto(options.url, "needs a URL")},
        {"size", 0, "WxH", "the view in pixels, page and GL layer alike (default 640x960)",
         [&](const char* value, std::string* why) {
             *why = "needs WxH with both sides in 1..8192";
             return parseSize(value, options.width, options.height);
         }},
        {"script", 0, "FILE", "the script to run once the page has loaded (see below)",
         textInto(options.scriptPath, "needs a file")},
        {"out", 0, "DIR",
         "where snapshots, storage and the browser's log go (default:\nthe current directory; "
         "created if missing)",
         textInto(options.outDir, "needs a directory")},
        {"content-dir", 0, "DIR",
         "where the runtime finds content (project files, images,\nsounds; default: the current "
         "directory)",
         textInto(options.contentDir, "needs a directory")},
        {"proxy-ports", 0, "A,B",
         "the proxy's two ports (default 26284,56453; 0 picks a free\none)",
         [&](const char* value, std::string* why) {
             *why = "takes two ports from 0 to 65535 as A,B";
             return parsePortPair(value, options.proxyPort, options.proxySecondPort);
         }},
        {"cache-dir", 0, "DIR", "the proxy's cache (default: OUT/proxy-cache)",
         textInto(options.cacheDir, "needs a directory")},
        {"audio", 0, "FILE.wav",
         "write the runtime's sound of the whole run to FILE, as\nmoxhost --audio does",
         textInto(options.audioPath, "needs a file")},
    };
    int status = 0;
    if (!hostcli::parseOptionsOnly(
            argc, argv, table, "moxhost page", "moxhost", [&] { printHelp(table); }, &status)) {
        helped = status == 0;
        return status;
    }
    if (options.url.empty()) {
        return usageError("--url is required");
    }
    if (folderOf(options.url).empty()) {
        return usageError("--url needs an http:// or https:// URL");
    }
    return 0;
}

bool readScript(const Options& options, std::vector<ScriptStep>& steps) {
    // Running without a script is allowed: the page is still loaded, and no steps follow.
    if (options.scriptPath.empty()) {
        return true;
    }
    std::ifstream file(options.scriptPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "moxhost page: cannot read the script %s\n",
                     options.scriptPath.c_str());
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    ScriptError error;
    ScriptOptions syntax;
    // Accepts the lines that only the page command has.
    syntax.pageLines = true;
    if (!parseScript(text.str(), steps, error, syntax)) {
        std::fprintf(stderr, "moxhost page: %s:%d: %s\n", options.scriptPath.c_str(), error.line,
                     error.message.c_str());
        return false;
    }
    return true;
}

// Starts the caching proxy in front of the page's folder. False when it cannot start.
bool startProxy(const Options& options, int& port) {
    CProxy::Config config;
    // The proxy resolves the page's relative addresses against this folder, not against the page's
    // own URL.
    config.baseURL = folderOf(options.url);
    config.cachesAbsDir = options.cacheDir.empty()
                              ? (std::filesystem::path(options.outDir) / "proxy-cache").string()
                              : options.cacheDir;
    config.documentsAbsDir = config.cachesAbsDir;
    config.port = options.proxyPort;
    config.secondPort = options.proxySecondPort;
    std::error_code ec;
    std::filesystem::create_directories(config.cachesAbsDir, ec);
    CProxy::Proxy* proxy = CProxy::Proxy::getStaticInstance();
    proxy->initialize(config, nullptr);
    proxy->start();
    if (!proxy->isRunning()) {
        return false;
    }
    // Asks for the port really bound, since a requested 0 is only replaced by a number once the
    // proxy has started.
    port = proxy->boundPort(0);
    return true;
}

int runPage(const Options& options, const std::vector<ScriptStep>& steps) {
    int proxyPort = 0;
    if (!startProxy(options, proxyPort)) {
        std::fprintf(stderr,
                     "moxhost page: the proxy cannot start (a port taken, or the cache directory "
                     "unusable: see the log above; --proxy-ports 0,0 picks free ports)\n");
        return kExitNoProxy;
    }
    auto gl = platform::HeadlessGlContext::create(options.width, options.height);
    if (!gl) {
        std::fprintf(stderr, "moxhost page: no headless OpenGL ES 2.0 context\n");
        return kExitNoGl;
    }
    // Declared before the browser so that it is destroyed after it: the folder is removed only
    // once the browser object is gone, on the early returns too.
    ProfileDir profile;
    devtools::BrowserOptions browserOptions;
    browserOptions.profileDir = profile.path();
    browserOptions.logFile = (std::filesystem::path(options.outDir) / "browser.log").string();
    browserOptions.width = options.width;
    browserOptions.height = options.height;
    std::string error;
    if (profile.path().empty()) {
        std::fprintf(stderr, "moxhost page: cannot create the browser's profile folder\n");
        return kExitNoBrowser;
    }
    std::unique_ptr<devtools::Browser> browser = devtools::Browser::launch(browserOptions, error);
    if (!browser) {
        std::fprintf(stderr, "moxhost page: %s\n", error.c_str());
        return kExitNoBrowser;
    }
    std::unique_ptr<Session> session =
        Session::open(*browser, options.width, options.height, error);
    if (!session) {
        std::fprintf(stderr, "moxhost page: %s (see %s)\n", error.c_str(),
                     browserOptions.logFile.c_str());
        return kExitNoBrowser;
    }

    StorageDirectory storage((std::filesystem::path(options.outDir) / "storage").string());
    CallbackQueue callbacks;
    // The handler keeps references to storage and callbacks, so it has to be cleared before they
    // go out of scope. Each URL is printed to stdout and also queued for the page.
    platform::HostCalls::setHandler(makeHostCallHandler(&storage, [&](const std::string& url) {
        printCallbackLine(url);
        callbacks.push(url);
    }));

    // The inner block ends the life of the runtime and both runners before the browser, the
    // handler and the proxy are taken down.
    int status = 0;
    {
        PageRuntime runtime;
        ScriptRunner runner(*gl, runtime, options.outDir);
        runner.start();
        // Both directions are connected before navigate, because the page's scripts may send
        // commands while the page is still loading.
        session->setCommandHandler(
            [&runtime](const std::string& command) { return runtime.command(command); });
        session->setCallbackSource([&callbacks] { return callbacks.take(); });

        // The page is loaded through the proxy on its bound port. The address has to be encoded,
        // or a "?" or "&" in it would be read as part of the proxy's own query.
        const std::string pageUrl = "http://127.0.0.1:" + std::to_string(proxyPort) +
                                    "/cache?url=" + CProxy::URLEncode::encode(options.url);
        PageRunner pageRunner(runtime, runner, *session, options.outDir);
        ScriptError scriptError;
        if (!session->navigate(pageUrl, options.url, kLoadSeconds)) {
            std::fprintf(stderr, "moxhost page: %s\n", session->message().c_str());
            status = failureStatus(session->failure());
        } else if (!pageRunner.run(steps, scriptError)) {
            std::fprintf(stderr, "moxhost page: %s:%d: %s\n", options.scriptPath.c_str(),
                         scriptError.line, scriptError.message.c_str());
            status = failureStatus(session->failure());
        }
        // The session's command handler refers to the runtime, so the session has to go before the
        // block destroys the runtime.
        session.reset();
    }
    // The browser is a client of the proxy, so it is closed first.
    browser.reset();
    // Drops the closure that refers to the local storage and queue.
    platform::HostCalls::setHandler({});
    CProxy::Proxy::destroyStaticInstance();
    return status;
}

}  // namespace

int runPageCommand(int argc, char** argv) {
    Options options;
    bool helped = false;
    if (const int status = parseOptions(argc, argv, options, helped); status != 0 || helped) {
        return status;
    }
    std::vector<ScriptStep> steps;
    // The script is parsed before anything is created, so a syntax error leaves no output folder
    // and starts no browser.
    if (!readScript(options, steps)) {
        return kExitBadScript;
    }
    std::error_code ec;
    // Has to exist before the run, which puts storage, the browser's log and by default the proxy
    // cache under it. A folder that is already there is no error.
    std::filesystem::create_directories(options.outDir, ec);
    if (ec) {
        return usageError("cannot create the --out directory " + options.outDir);
    }
    if (!options.contentDir.empty()) {
        if (!std::filesystem::is_directory(options.contentDir)) {
            return usageError("--content-dir " + options.contentDir + " is not a directory");
        }
        // Made absolute so that the root no longer depends on the current directory.
        stage::FileUtils::instance().setResourceRoot(
            std::filesystem::absolute(options.contentDir).string());
    }
    stage::FileUtils::instance().setWritablePath(options.outDir);
    // Switched to manual before runPage creates the runtime, so that engine time does not follow
    // real time and frame N comes out the same on every run.
    platform::HostClock::setManual(true);
    platform::HostClock::reset();
    // Capture begins before the runtime exists, so the file covers the whole run.
    if (!options.audioPath.empty() && !startSoundCapture(options.audioPath)) {
        return usageError("cannot write the sound to " + options.audioPath);
    }
    const int status = runPage(options, steps);
    // Reached for every status runPage returns, so a failed run also ends its capture.
    stopSoundCapture();
    return status;
}

}  // namespace moxhost::page
