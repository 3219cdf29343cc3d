// moxhost: the Linux host that plays the Android host's part in one process (headless GL
// surface, fixed-step frames, touches, life cycle, script callbacks printed on stdout).

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/file_utils.h"
#include "host/moxhost/host_call_handler.h"
#include "host/moxhost/mox_runtime.h"
#include "host/moxhost/options.h"
#include "host/moxhost/page/page_command.h"
#include "host/moxhost/proxy_command.h"
#include "host/moxhost/runner.h"
#include "host/moxhost/script.h"
#include "host/moxhost/sound_capture.h"
#include "host/moxhost/storage_directory.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"

namespace {

constexpr int kExitBadScript = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoGl = 3;

void printHelp() {
    std::printf(
        "usage: moxhost [--script FILE] [--out DIR] [--size WxH] [--frames N] [--audio FILE.wav]\n"
        "               [--storage-dir DIR] [--writable-dir DIR] [--headless]\n"
        "       moxhost page --url URL [...]   the game's page in a browser with the runtime\n"
        "       moxhost proxy [...]            the caching proxy alone\n"
        "\n"
        "Plays the Android host's part for the runtime in one process: a headless OpenGL ES 2.0\n"
        "surface, frames on a fixed-step clock (1/60 s, or the interval the page set; frame N is\n"
        "the same on every run), touches, the app's life cycle and PNG snapshots, driven by a\n"
        "script.\n"
        "\n"
        "  --script FILE  the script to run (see below); without it only --frames are rendered\n"
        "  --out DIR      where snapshots are written (default: the current directory; created\n"
        "                 if missing)\n"
        "  --size WxH     the surface in pixels (default 640x960)\n"
        "  --frames N     render N more frames after the script (default 0)\n"
        "  --audio FILE   write the sound of the whole run to FILE (WAV, 32-bit float stereo at\n"
        "                 44100 Hz): each clock step renders its own samples, so the sound of\n"
        "                 frame N is the same on every run (music and effect files are looked up\n"
        "                 under the current directory)\n"
        "  --storage-dir DIR\n"
        "                 where the page's key/value files live, one file a key (default:\n"
        "                 OUT/storage; created when the page first stores something)\n"
        "  --writable-dir DIR\n"
        "                 the runtime's writable directory, which holds the local database\n"
        "                 \"Vantelope.db\" (default: OUT; must exist)\n"
        "  --headless     accepted for compatibility; moxhost always renders offscreen\n"
        "  --help         this text\n"
        "\n"
        "%s"
        "\n"
        "Output: every script callback URL the runtime sends (\"javascript:...\"), one a line on\n"
        "stdout; log lines and synchronous replies go to stderr.\n"
        "Exit status: 0 done, 1 bad script line or failed step (the line number is printed),\n"
        "2 bad command line, 3 no OpenGL ES 2.0 context.\n",
        moxhost::scriptSyntaxHelp());
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "moxhost: %s (see moxhost --help)\n", message.c_str());
    return kExitUsage;
}

// The page's key/value files are kept in the storage directory, as the Java host keeps them.
std::unique_ptr<moxhost::StorageDirectory> g_storage;

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "proxy") {
        return moxhost::runProxyCommand(argc - 1, argv + 1);
    }
    if (argc > 1 && std::string_view(argv[1]) == "page") {
        return moxhost::page::runPageCommand(argc - 1, argv + 1);
    }
    std::string scriptPath;
    std::string outDir = ".";
    int width = 640;
    int height = 960;
    int extraFrames = 0;
    std::string storageDir;
    std::string writableDir;
    std::string audioPath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&](std::string_view name) -> const char* {
            if (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                arg[name.size()] == '=') {
                return argv[i] + name.size() + 1;
            }
            if (arg == name && i + 1 < argc) {
                return argv[++i];
            }
            return nullptr;
        };
        if (arg == "--help" || arg == "-h") {
            printHelp();
            return 0;
        }
        if (arg == "--headless") {
            continue;
        }
        if (arg.substr(0, 8) == "--script") {
            const char* v = value("--script");
            if (v == nullptr) {
                return usageError("--script needs a file");
            }
            scriptPath = v;
        } else if (arg.substr(0, 5) == "--out") {
            const char* v = value("--out");
            if (v == nullptr) {
                return usageError("--out needs a directory");
            }
            outDir = v;
        } else if (arg.substr(0, 6) == "--size") {
            const char* v = value("--size");
            if (v == nullptr || !moxhost::parseSize(v, width, height)) {
                return usageError("--size needs WxH with both sides in 1..8192");
            }
        } else if (arg.substr(0, 7) == "--audio") {
            const char* v = value("--audio");
            if (v == nullptr || *v == '\0') {
                return usageError("--audio needs a file");
            }
            audioPath = v;
        } else if (arg.substr(0, 13) == "--storage-dir") {
            const char* v = value("--storage-dir");
            if (v == nullptr || *v == '\0') {
                return usageError("--storage-dir needs a directory");
            }
            storageDir = v;
        } else if (arg.substr(0, 14) == "--writable-dir") {
            const char* v = value("--writable-dir");
            if (v == nullptr || *v == '\0') {
                return usageError("--writable-dir needs a directory");
            }
            writableDir = v;
        } else if (arg.substr(0, 8) == "--frames") {
            const char* v = value("--frames");
            if (v == nullptr || !moxhost::parseCount(v, extraFrames)) {
                return usageError("--frames needs a count >= 0");
            }
        } else {
            return usageError("unknown argument \"" + std::string(arg) + "\"");
        }
    }

    std::vector<moxhost::ScriptStep> steps;
    if (!scriptPath.empty()) {
        std::ifstream file(scriptPath, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "moxhost: cannot read the script %s\n", scriptPath.c_str());
            return kExitBadScript;
        }
        std::ostringstream text;
        text << file.rdbuf();
        moxhost::ScriptError error;
        if (!moxhost::parseScript(text.str(), steps, error)) {
            std::fprintf(stderr, "moxhost: %s:%d: %s\n", scriptPath.c_str(), error.line,
                         error.message.c_str());
            return kExitBadScript;
        }
    }

    g_storage = std::make_unique<moxhost::StorageDirectory>(storageDir.empty() ? outDir + "/storage"
                                                                               : storageDir);
    stage::FileUtils::instance().setWritablePath(writableDir.empty() ? outDir : writableDir);

    platform::HostClock::setManual(true);
    platform::HostClock::reset();
    // Stands in for the Java host: callCallback hands the URL to the web view; here it is
    // printed as one line.
    platform::HostCalls::setHandler(
        moxhost::makeHostCallHandler(g_storage.get(), moxhost::printCallbackLine));
    if (!audioPath.empty() && !moxhost::startSoundCapture(audioPath)) {
        std::fprintf(stderr, "moxhost: cannot write the sound to %s\n", audioPath.c_str());
        return kExitUsage;
    }

    auto gl = platform::HeadlessGlContext::create(width, height);
    if (!gl) {
        std::fprintf(stderr, "moxhost: no headless OpenGL ES 2.0 context\n");
        return kExitNoGl;
    }
    int status = 0;
    {
        moxhost::MoxRuntime runtime;
        moxhost::ScriptRunner runner(*gl, runtime, outDir);
        runner.start();
        moxhost::ScriptError error;
        if (!runner.run(steps, error)) {
            std::fprintf(stderr, "moxhost: %s:%d: %s\n", scriptPath.c_str(), error.line,
                         error.message.c_str());
            status = kExitBadScript;
        } else {
            runner.renderFrames(extraFrames);
        }
    }
    moxhost::stopSoundCapture();
    platform::HostCalls::setHandler({});
    g_storage.reset();
    return status;
}
