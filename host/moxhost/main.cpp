// moxhost: the Linux host that plays the Android host's part in one process (headless GL
// surface, fixed-step frames, touches, life cycle, script callbacks printed on stdout).

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/host_entry.h"
#include "engine/file_utils.h"
#include "host/cli/command_line.h"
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

// Also the status when the script file cannot be read, or when --strict turns a warning into an
// error.
constexpr int kExitBadScript = 1;
constexpr int kExitUsage = hostcli::kExitUsage;
constexpr int kExitNoGl = 3;

// The option lines come from the same table that main() parses with. The text is a printf format
// whose two %s take those lines and the script syntax, so a literal percent sign added to it must
// be doubled.
void printHelp(const std::vector<hostcli::Option>& options) {
    std::printf(
        "usage: moxhost [options]\n"
        "       moxhost page --url URL [...]\n"
        "       moxhost proxy --cache-dir DIR --base-url URL [...]\n"
        "\n"
        "Plays the Android host's part for the runtime in one process: a headless OpenGL ES 2.0\n"
        "surface, frames on a fixed-step clock (1/60 s, or the interval the page set; frame N is\n"
        "the same on every run), touches, the app's life cycle and PNG snapshots, driven by a\n"
        "script.\n"
        "\n"
        "%s"
        "\n"
        "Sub-commands:\n"
        "  page                      the game's page in a browser with the runtime\n"
        "                            (moxhost page --help)\n"
        "  proxy                     runs the caching proxy alone in front of a web server\n"
        "                            (moxhost proxy --help)\n"
        "\n"
        "%s"
        "\n"
        "Output: every script callback URL the runtime sends (\"javascript:...\"), one a line on\n"
        "stdout; log lines and synchronous replies go to stderr. Command lines that the runtime\n"
        "would ignore (an unknown command, JSON that does not parse) are reported on stderr with\n"
        "their line number before the run, and are errors with --strict.\n"
        "Exit status: 0 done, 1 bad script line or failed step (the line number is printed),\n"
        "2 bad command line, 3 no OpenGL ES 2.0 context.\n",
        hostcli::optionsHelp(options).c_str(), moxhost::scriptSyntaxHelp());
}

// The page's key/value files are kept in the storage directory, as the Java host keeps them.
std::unique_ptr<moxhost::StorageDirectory> g_storage;

}  // namespace

// Options and script are checked before any process-wide state is set up, so a bad line ends the
// program without touching storage, clock or GL. Then come storage, clock, call handler, sound
// capture, GL context and runtime, each ready before the later ones may need it. After a run they
// are taken down in the opposite order.
int main(int argc, char** argv) {
    // A sub-command counts only as the first argument. Passing argc - 1 and argv + 1 puts its name
    // in the place of the program name, so its own options start at index 1, where parsing begins.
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
    bool strict = false;
    bool headless = false;
    // Makes the apply function of an option that stores text. The refusal is written to *why first
    // and matters only when false is returned, which happens for an empty value. The result holds
    // a reference to the field, so the field must live as long as the option table.
    auto textInto = [](std::string& field, const char* refusal) {
        return [&field, refusal](const char* value, std::string* why) {
            *why = refusal;
            field = value;
            return !field.empty();
        };
    };
    // A flag has no value to refuse, so its function returns true and leaves *why alone; giving
    // the flag twice changes nothing.
    auto flag = [](bool& field) {
        return [&field](const char*, std::string*) {
            field = true;
            return true;
        };
    };
    // The third member decides the kind of option: a placeholder means that a value is taken,
    // nullptr makes a flag. The functions write straight into the locals above, whose initial
    // values stand as the defaults for options that are not given.
    const std::vector<hostcli::Option> options = {
        {"script", 0, "FILE",
         "the script to run (see below); without it only --frames are\nrendered",
         textInto(scriptPath, "needs a file")},
        {"out", 0, "DIR",
         "where snapshots are written (default: the current directory;\ncreated if missing)",
         textInto(outDir, "needs a directory")},
        {"size", 0, "WxH", "the surface in pixels (default 640x960)",
         [&](const char* value, std::string* why) {
             *why = "needs WxH with both sides in 1..8192";
             return moxhost::parseSize(value, width, height);
         }},
        {"frames", 0, "N", "render N more frames after the script (default 0)",
         [&](const char* value, std::string* why) {
             *why = "needs a count >= 0";
             return moxhost::parseCount(value, extraFrames);
         }},
        {"audio", 0, "FILE",
         "write the sound of the whole run to FILE (WAV, 32-bit float\nstereo at 44100 Hz): each "
         "clock step renders its own samples,\nso the sound of frame N is the same on every run "
         "(music and\neffect files are looked up under the current directory)",
         textInto(audioPath, "needs a file")},
        {"storage-dir", 0, "DIR",
         "where the page's key/value files live, one file a key\n(default: OUT/storage; created "
         "when the page first stores\nsomething)",
         textInto(storageDir, "needs a directory")},
        {"writable-dir", 0, "DIR",
         "the runtime's writable directory, which holds the local\ndatabase \"Vantelope.db\" "
         "(default: OUT; must exist)",
         textInto(writableDir, "needs a directory")},
        {"strict", 0, nullptr,
         "command lines the runtime would ignore (unknown command,\nJSON that does not parse) are "
         "errors, not warnings",
         flag(strict)},
        {"headless", 0, nullptr, "accepted for compatibility; moxhost always renders offscreen",
         flag(headless)},
    };
    // False does not mean an error alone: done is 0 after --help or --version and 2 after a bad
    // command line, so it is returned as it is.
    if (int done = 0; !hostcli::parseOptionsOnly(
            argc, argv, options, "moxhost", "moxhost", [&] { printHelp(options); }, &done)) {
        return done;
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
        // A line that the script parser refuses ends the program with or without --strict, unlike
        // the ignored commands reported below.
        if (!moxhost::parseScript(text.str(), steps, error)) {
            std::fprintf(stderr, "moxhost: %s:%d: %s\n", scriptPath.c_str(), error.line,
                         error.message.c_str());
            return kExitBadScript;
        }
        const std::vector<moxhost::ScriptError> ignored =
            moxhost::checkCommandSteps(steps, &HostEntry::isBuiltinCommand);
        // The whole list is printed before --strict ends the program, so one run shows every
        // command line to correct.
        for (const moxhost::ScriptError& warning : ignored) {
            std::fprintf(stderr, "moxhost: %s:%d: %s%s\n", scriptPath.c_str(), warning.line,
                         strict ? "" : "warning: ", warning.message.c_str());
        }
        if (strict && !ignored.empty()) {
            return kExitBadScript;
        }
    }

    // Worked out only now because both defaults follow --out: "--out shots" alone gives
    // shots/storage for the key/value files and shots as the writable directory. Each of the two
    // options replaces its own default and leaves the other.
    g_storage = std::make_unique<moxhost::StorageDirectory>(storageDir.empty() ? outDir + "/storage"
                                                                               : storageDir);
    stage::FileUtils::instance().setWritablePath(writableDir.empty() ? outDir : writableDir);

    // Done before the sound capture and the runtime start, so that both begin on the hand-stepped
    // clock and not on real time; the repeatable frames and samples that the help promises depend
    // on it.
    platform::HostClock::setManual(true);
    platform::HostClock::reset();
    // Stands in for the Java host: callCallback hands the URL to the web view; here it is
    // printed as one line.
    platform::HostCalls::setHandler(
        moxhost::makeHostCallHandler(g_storage.get(), moxhost::printCallbackLine));
    // Without --audio the path is empty and no capture is started. A file that cannot be written
    // counts as a bad command line, status 2.
    if (!audioPath.empty() && !moxhost::startSoundCapture(audioPath)) {
        std::fprintf(stderr, "moxhost: cannot write the sound to %s\n", audioPath.c_str());
        return kExitUsage;
    }

    // Comes after the script checks, so mistakes in a script are reported even on a machine
    // without OpenGL ES.
    auto gl = platform::HeadlessGlContext::create(width, height);
    if (!gl) {
        std::fprintf(stderr, "moxhost: no headless OpenGL ES 2.0 context\n");
        return kExitNoGl;
    }
    int status = 0;
    {
        // The inner block destroys the runner first and then the runtime it was given, while the
        // GL context, the sound capture and the call handler still exist for anything their
        // destructors do.
        moxhost::MoxRuntime runtime;
        moxhost::ScriptRunner runner(*gl, runtime, outDir);
        runner.start();
        moxhost::ScriptError error;
        if (!runner.run(steps, error)) {
            std::fprintf(stderr, "moxhost: %s:%d: %s\n", scriptPath.c_str(), error.line,
                         error.message.c_str());
            // Only the status is set here, with no return, so that a failed step still passes
            // through the teardown below. The extra frames of --frames are left out in that case.
            status = kExitBadScript;
        } else {
            runner.renderFrames(extraFrames);
        }
    }
    // Reached after a failed step as well as after a full run, and also when no capture was
    // started.
    moxhost::stopSoundCapture();
    // The handler holds a bare pointer to the storage directory, so it must be taken out before
    // g_storage is reset; in the other order a late call could reach a destroyed object.
    platform::HostCalls::setHandler({});
    g_storage.reset();
    return status;
}
