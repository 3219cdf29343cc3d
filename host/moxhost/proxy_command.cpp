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
#include <string_view>

#include "host/moxhost/options.h"
#include "platform/asset_manager.h"
#include "proxy/config.h"
#include "proxy/http_client.h"
#include "proxy/proxy.h"

namespace moxhost {

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitCannotStart = 4;

// The words a host polls, written by the proxy's worker threads.
std::atomic<int> g_progressTotal{0};
std::atomic<int> g_progressDone{0};
std::atomic<bool> g_cacheUpdated{false};

// The same contract as the host bridge's progress callback: a positive total that is exceeded
// aborts the transfer; otherwise total is recorded, and done when it is not negative.
int recordProgress(void*, double total, double now, double, double) {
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

void printHelp() {
    std::printf(
        "usage: moxhost proxy --cache-dir DIR --base-url URL [options]\n"
        "\n"
        "Runs the caching proxy alone on 127.0.0.1:26284 and :56453 (or --ports) in front of a\n"
        "web server, until SIGINT or SIGTERM. Assets are asked for as\n"
        "http://127.0.0.1:26284/cache?url=<encoded URL>&ver=<version>.\n"
        "\n"
        "  --cache-dir DIR           where the \"cache\" database lives (DIR/ddb_cache)\n"
        "  --documents-dir DIR       where the \"document\" database lives (default: cache dir)\n"
        "  --base-url URL            what requested URLs resolve against (end it with \"/\")\n"
        "  --cdn-url URL             single-asset downloads go to this base instead\n"
        "  --embedded-dir DIR        the directory standing for the application package\n"
        "  --www-dir NAME            folder inside the package with embedded_cache.manifest\n"
        "  --embedded-base-url URL   what manifest paths resolve against (default: base URL\n"
        "                            when --embedded-dir is given)\n"
        "  --precache-base-url URL   the bundle service\n"
        "  --credentials-file FILE   \"user:password\" for the origin, read from FILE (kept off\n"
        "                            the command line, where other users could see it)\n"
        "  --ca-file FILE            PEM CA certificates for HTTPS origins (default: system's)\n"
        "  --all-interfaces          listen on every interface, not only 127.0.0.1\n"
        "  --ports A,B               the two listening ports (default 26284,56453; 0 picks a\n"
        "                            free port; the chosen ones are printed at start)\n"
        "  --threads N               server worker threads, 1 to 256 (default 16; at most\n"
        "                            three of them download at a time)\n"
        "  --help                    this text\n"
        "\n"
        "Output on stdout, one line whenever a word changes:\n"
        "  progress total=<bytes> done=<bytes>\n"
        "  cache-updated            (script or style content was served; reset after printing)\n"
        "  requests=<count in progress>\n");
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "moxhost proxy: %s (see moxhost proxy --help)\n", message.c_str());
    return kExitUsage;
}

bool readCredentials(const std::string& path, std::string& credentials) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    credentials = text.str();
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
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        if (arg == "--all-interfaces") {
            config.localOnly = false;
            continue;
        }
        if (i + 1 >= argc) {
            return usageError("unknown or incomplete argument \"" + std::string(arg) + "\"");
        }
        const std::string value = argv[++i];
        if (arg == "--cache-dir") {
            cacheDir = value;
        } else if (arg == "--documents-dir") {
            documentsDir = value;
        } else if (arg == "--base-url") {
            config.baseURL = value;
        } else if (arg == "--cdn-url") {
            config.cdnURL = value;
        } else if (arg == "--embedded-dir") {
            embeddedDir = value;
        } else if (arg == "--www-dir") {
            config.wwwAbsDir = value;
        } else if (arg == "--embedded-base-url") {
            config.embeddedBaseURL = value;
            embeddedBaseGiven = true;
        } else if (arg == "--precache-base-url") {
            config.precacheBaseURL = value;
        } else if (arg == "--credentials-file") {
            if (!readCredentials(value, config.userPassword)) {
                return usageError("cannot read the credentials file");
            }
        } else if (arg == "--ca-file") {
            caFile = value;
        } else if (arg == "--ports") {
            if (!parsePortPair(value, config.port, config.secondPort)) {
                return usageError("--ports takes two ports from 0 to 65535 as A,B");
            }
        } else if (arg == "--threads") {
            char* end = nullptr;
            const long threads = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || threads < 1 || threads > 256) {
                return usageError("--threads takes a number from 1 to 256");
            }
            config.serverThreads = static_cast<int>(threads);
        } else {
            return usageError("unknown argument \"" + std::string(arg) + "\"");
        }
    }
    if (cacheDir.empty()) {
        return usageError("--cache-dir is required");
    }
    if (config.baseURL.empty()) {
        return usageError("--base-url is required");
    }
    config.cachesAbsDir = cacheDir;
    config.documentsAbsDir = documentsDir.empty() ? cacheDir : documentsDir;
    if (!embeddedDir.empty() && !embeddedBaseGiven) {
        config.embeddedBaseURL = config.baseURL;
    }

    // Signals are taken synchronously by the loop below, so block them before the server's
    // threads exist (they inherit the mask).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<platform::AssetManager> package;
    if (!embeddedDir.empty()) {
        package = std::make_unique<platform::AssetManager>(embeddedDir);
    }
    CProxy::Proxy* proxy = CProxy::Proxy::getStaticInstance();
    proxy->initialize(config, package.get());
    if (!caFile.empty()) {
        CProxy::HTTPClient::setCAFile(caFile);
    }
    proxy->start();
    if (!proxy->isRunning()) {
        std::fprintf(stderr,
                     "moxhost proxy: the proxy cannot start (a port taken, or the cache directory "
                     "unusable: see the log above)\n");
        CProxy::Proxy::destroyStaticInstance();
        return kExitCannotStart;
    }
    CProxy::Proxy::setProgressCallback(&recordProgress);
    CProxy::Proxy::setCacheUpdatedCallback(&recordCacheUpdated);
    CProxy::Config bound = config;
    bound.port = proxy->boundPort(0);
    bound.secondPort = proxy->boundPort(1);
    std::printf("listening on %s\n", CProxy::Proxy::listeningPorts(bound).c_str());
    std::fflush(stdout);

    int lastTotal = 0;
    int lastDone = 0;
    int lastRequests = 0;
    const timespec tick{0, 100 * 1000 * 1000};
    for (;;) {
        int signal = sigtimedwait(&stopSignals, nullptr, &tick);
        if (signal == SIGINT || signal == SIGTERM) {
            break;
        }
        const int total = g_progressTotal.load();
        const int done = g_progressDone.load();
        if (total != lastTotal || done != lastDone) {
            std::printf("progress total=%d done=%d\n", total, done);
            lastTotal = total;
            lastDone = done;
        }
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
    CProxy::Proxy::destroyStaticInstance();
    CProxy::Proxy::setCacheUpdatedCallback(nullptr);
    std::printf("stopped\n");
    return 0;
}

}  // namespace moxhost
