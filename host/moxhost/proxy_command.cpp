/*
 * Turns command-line options into a proxy configuration, starts the process-wide proxy and reports
 * its state on stdout until a stop signal comes. The proxy's callbacks only write atomic words;
 * the main thread polls these ten times a second and does the printing. The start has a fixed
 * order: stop signals are blocked first, then the proxy is initialized, started and checked, and
 * only then are the callbacks installed. Both ways out after the start destroy the proxy before
 * the function returns.
 */
#include "host/moxhost/proxy_command.h"

#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/command_line.h"
#include "host/moxhost/options.h"
#include "platform/asset_manager.h"
#include "proxy/config.h"
#include "proxy/http_client.h"
#include "proxy/proxy.h"

namespace moxhost {

namespace {

// Matches the exit status 4 promised in the help text.
constexpr int kExitCannotStart = 4;

// The words a host polls, written by the proxy's worker threads.
std::atomic<int> g_progressTotal{0};
std::atomic<int> g_progressDone{0};
// Set through the proxy's callback and cleared by the printing loop; several updates within one
// tick give one line.
std::atomic<bool> g_cacheUpdated{false};

// The same contract as the host bridge's progress callback: a positive total that is exceeded
// aborts the transfer; otherwise total is recorded, and done when it is not negative.
int recordProgress(void*, double total, double now, double, double) {
    // With total 100 and now 150 the transfer is aborted and both words keep their values. With
    // total 0 the limit does not apply, and 150 is recorded as done.
    if (total > 0 && now > total) {
        return -1;
    }
    g_progressTotal.store(static_cast<int>(total));
    if (now >= 0) {
        g_progressDone.store(static_cast<int>(now));
    }
    return 0;
}

void recordCacheUpdated() {
    g_cacheUpdated.store(true);
}

void printHelp(const std::vector<hostcli::Option>& options) {
    std::printf(
        "usage: moxhost proxy --cache-dir DIR --base-url URL [options]\n"
        "\n"
        "Runs the caching proxy alone on 127.0.0.1:26284 and :56453 (or --ports) in front of a\n"
        "web server, until SIGINT or SIGTERM. Assets are asked for as\n"
        "http://127.0.0.1:26284/cache?url=<encoded URL>&ver=<version>.\n"
        "\n"
        "%s"
        "\n"
        "Output on stdout, one line whenever a word changes:\n"
        "  progress total=<bytes> done=<bytes>\n"
        "  cache-updated            (script or style content was served; reset after printing)\n"
        "  requests=<count in progress>\n"
        "Exit status: 0 stopped by a signal, 2 bad command line, 4 the proxy cannot start.\n",
        hostcli::optionsHelp(options).c_str());
}

int usageError(const std::string& message) {
    return hostcli::usageError("moxhost proxy", message);
}

bool readCredentials(const std::string& path, std::string& credentials) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    credentials = text.str();
    // Text files usually end with a line break, which would otherwise become part of the password.
    // Spaces are kept, and an empty file gives empty credentials, not an error.
    while (!credentials.empty() && (credentials.back() == '\n' || credentials.back() == '\r')) {
        credentials.pop_back();
    }
    return true;
}

}  // namespace

int runProxyCommand(int argc, char** argv) {
    CProxy::Config config;
    std::string cacheDir;
    std::string documentsDir;
    std::string embeddedDir;
    std::string caFile;
    bool embeddedBaseGiven = false;
    // Makes an option handler that stores its value in field. The handler keeps a reference, so
    // the field must live as long as the option list.
    auto into = [](std::string& field) {
        return [&field](const char* value, std::string*) {
            field = value;
            return true;
        };
    };
    const std::vector<hostcli::Option> options = {
        {"cache-dir", 0, "DIR", "where the \"cache\" database lives (DIR/ddb_cache)",
         into(cacheDir)},
        {"documents-dir", 0, "DIR", "where the \"document\" database lives (default: cache dir)",
         into(documentsDir)},
        {"base-url", 0, "URL", "what requested URLs resolve against (end it with \"/\")",
         into(config.baseURL)},
        {"cdn-url", 0, "URL", "single-asset downloads go to this base instead",
         into(config.cdnURL)},
        {"embedded-dir", 0, "DIR", "the directory standing for the application package",
         into(embeddedDir)},
        {"www-dir", 0, "NAME", "folder inside the package with embedded_cache.manifest",
         into(config.wwwAbsDir)},
        {"embedded-base-url", 0, "URL",
         "what manifest paths resolve against (default: base URL\nwhen --embedded-dir is given)",
         [&](const char* value, std::string*) {
             config.embeddedBaseURL = value;
             // Remembers that the option was there at all, so that an empty URL given on purpose
             // is not replaced by the base URL below.
             embeddedBaseGiven = true;
             return true;
         }},
        {"precache-base-url", 0, "URL", "the bundle service", into(config.precacheBaseURL)},
        {"credentials-file", 0, "FILE",
         "\"user:password\" for the origin, read from FILE (kept off\nthe command line, where "
         "other users could see it)",
         [&](const char* value, std::string* why) {
             *why = "cannot read the credentials file";
             return readCredentials(value, config.userPassword);
         }},
        {"ca-file", 0, "FILE", "PEM CA certificates for HTTPS origins (default: system's)",
         into(caFile)},
        {"all-interfaces", 0, nullptr, "listen on every interface, not only 127.0.0.1",
         [&](const char*, std::string*) {
             config.localOnly = false;
             return true;
         }},
        {"ports", 0, "A,B",
         "the two listening ports (default 26284,56453; 0 picks a\nfree port; the chosen ones "
         "are printed at start)",
         [&](const char* value, std::string* why) {
             *why = "takes two ports from 0 to 65535 as A,B";
             // A port given as 0 stays 0 in config; the number really bound is asked from the
             // proxy after the start.
             return parsePortPair(value, config.port, config.secondPort);
         }},
        {"threads", 0, "N",
         "server worker threads, 1 to 256 (default 16; at most\nthree of them download at a time)",
         [&](const char* value, std::string* why) {
             char* end = nullptr;
             const long threads = std::strtol(value, &end, 10);
             *why = "takes a number from 1 to 256";
             // The whole text must be a number: "8x" leaves end at the x and is refused, as is an
             // empty value. A number too large for long is clamped by strtol and fails the upper
             // limit.
             if (*value == '\0' || *end != '\0' || threads < 1 || threads > 256) {
                 return false;
             }
             config.serverThreads = static_cast<int>(threads);
             return true;
         }},
    };
    int status = 0;
    if (!hostcli::parseOptionsOnly(
            argc, argv, options, "moxhost proxy", "moxhost", [&] { printHelp(options); },
            &status)) {
        // Parsing has ended the command, and status holds the exit status to hand on.
        return status;
    }
    if (cacheDir.empty()) {
        return usageError("--cache-dir is required");
    }
    if (config.baseURL.empty()) {
        return usageError("--base-url is required");
    }
    config.cachesAbsDir = cacheDir;
    config.documentsAbsDir = documentsDir.empty() ? cacheDir : documentsDir;
    // Only a package directory given without its own base URL takes over the origin's; without a
    // package the field stays as it is.
    if (!embeddedDir.empty() && !embeddedBaseGiven) {
        config.embeddedBaseURL = config.baseURL;
    }

    // Signals are taken synchronously by the loop below, so block them before the server's
    // threads exist (they inherit the mask).
    sigset_t stopSignals;
    // sigtimedwait() needs these signals blocked: left unblocked, their default action would end
    // the process without the shutdown below.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The proxy gets a plain pointer to the package, so this owner must outlive it; on both ways
    // out the proxy is destroyed first.
    std::unique_ptr<platform::AssetManager> package;
    if (!embeddedDir.empty()) {
        package = std::make_unique<platform::AssetManager>(embeddedDir);
    }
    CProxy::Proxy* proxy = CProxy::Proxy::getStaticInstance();
    proxy->initialize(config, package.get());
    if (!caFile.empty()) {
        // Set before start(), so the certificates are in place when the workers begin to serve.
        CProxy::HTTPClient::setCAFile(caFile);
    }
    proxy->start();
    // start() gives no result here, so success is read from the proxy's state.
    if (!proxy->isRunning()) {
        std::fprintf(stderr,
                     "moxhost proxy: the proxy cannot start (a port taken, or the cache directory "
                     "unusable: see the log above)\n");
        CProxy::Proxy::destroyStaticInstance();
        return kExitCannotStart;
    }
    CProxy::Proxy::setProgressCallback(&recordProgress);
    CProxy::Proxy::setCacheUpdatedCallback(&recordCacheUpdated);
    // A copy of the configuration with the ports really bound, so that --ports 0,0 prints the
    // chosen numbers instead of zeros.
    CProxy::Config bound = config;
    bound.port = proxy->boundPort(0);
    bound.secondPort = proxy->boundPort(1);
    std::printf("listening on %s\n", CProxy::Proxy::listeningPorts(bound).c_str());
    // Output to a pipe is buffered in blocks; without the flush a waiting parent would not see the
    // ports.
    std::fflush(stdout);

    int lastTotal = 0;
    int lastDone = 0;
    int lastRequests = 0;
    // 100 ms in nanoseconds: the longest wait before the words are looked at again. A stop signal
    // ends the wait early.
    const timespec tick{0, 100 * 1000 * 1000};
    for (;;) {
        // A tick without a signal returns -1, which matches neither signal and falls through to
        // the polling.
        int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM) {
            break;
        }
        const int total = g_progressTotal.load();
        const int done = g_progressDone.load();
        // Compared with the last printed pair, so a value that changes and returns within one tick
        // leaves no line.
        if (total != lastTotal || done != lastDone) {
            std::printf("progress total=%d done=%d\n", total, done);
            lastTotal = total;
            lastDone = done;
        }
        // Reads and clears in one step, so an update arriving just after it is kept for the next
        // tick.
        if (g_cacheUpdated.exchange(false)) {
            std::printf("cache-updated\n");
        }
        const int requests = proxy->getProcessingRequestCount();
        if (requests != lastRequests) {
            std::printf("requests=%d\n", requests);
            lastRequests = requests;
        }
        std::fflush(stdout);
    }
    // Destroyed while package still exists. The callbacks may still be set during this, and they
    // write only to static words that last as long as the process.
    CProxy::Proxy::destroyStaticInstance();
    CProxy::Proxy::setCacheUpdatedCallback(nullptr);
    std::printf("stopped\n");
    return 0;
}

}  // namespace moxhost
