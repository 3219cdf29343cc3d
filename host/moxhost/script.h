#pragma once
// The moxhost script: one step a line. Host lines drive the host (frames, snapshots, touches,
// app life cycle); every other non-blank, non-comment line is a command text as the page sends
// it. The whole script is parsed before anything runs, so a bad line stops the run before the
// first frame.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/moxhost/runtime.h"

namespace moxhost {

enum class StepKind {
    Wait,         // render `count` frames
    Snapshot,     // write the current frame as `text` (a file name ending in ".png")
    Touch,        // deliver a touch
    Tap,          // a finger down at (x, y), `count` frames, up at the same point
    Swipe,        // a finger down at (x, y), moved evenly to (x2, y2) over `count` frames, up
    HitRects,     // snapshots draw the hit rectangles over the frame (`count` 1) or not (0)
    Layer,        // load the project file `path` as the animation layer `text`
    Play,         // play the tag `tag` of layer `text` on node `path` (empty: the layer)
    Show,         // showGL(`count`)
    Background,   // the app goes to the background
    Foreground,   // the app comes back
    LoseContext,  // the GL context is destroyed and created again
    Key,          // a keyboard key: `key`, with the typed `text` for KeyKind::Type
    Command,      // the command text `text`
    Evaluate,     // page lines only: evaluate the script expression `text` in the page
};

struct ScriptStep {
    StepKind kind = StepKind::Command;
    int line = 0;      // 1-based line number in the script
    int count = 0;     // Wait, Tap: frames (≥ 0); Swipe: frames (≥ 1); Show: the value passed
                       // on; HitRects: 1 on, 0 off
    std::string text;  // Snapshot: file name; Command: the command text, trimmed; Layer, Play:
                       // the layer name
    std::string path;  // Layer: the project file; Play: the node path
    std::string tag;   // Play: the tag
    KeyKind key = KeyKind::Type;
    TouchPhase phase = TouchPhase::Began;
    int touchId = 0;  // ≥ 0
    float x = 0.f;    // view pixels, or design units when `design` is set
    float y = 0.f;
    float x2 = 0.f;  // Swipe: where the finger is lifted
    float y2 = 0.f;
    bool design = false;  // Touch, Tap, Swipe: the points are in design units (320 × 480)
};

struct ScriptError {
    int line = 0;
    std::string message;
};

// Which lines a script may hold beyond the host lines and command texts.
struct ScriptOptions {
    bool pageLines = false;  // "evaluate EXPR" (moxhost page)
};

// Parses one line. Returns true with hasStep false for blank and comment lines, true with
// hasStep true and step filled for a step, false with error filled for a bad line.
bool parseScriptLine(std::string_view line, int lineNumber, ScriptStep& step, bool& hasStep,
                     ScriptError& error, const ScriptOptions& options = {});

// Parses a whole script (lines separated by LF or CRLF). Returns false and the first bad line
// in error; steps then holds the steps before it.
bool parseScript(std::string_view text, std::vector<ScriptStep>& steps, ScriptError& error,
                 const ScriptOptions& options = {});

// The command lines the runtime would ignore: a name that isKnown refuses, or JSON that does
// not parse. One entry per such line, in script order, its message naming the command.
std::vector<ScriptError> checkCommandSteps(const std::vector<ScriptStep>& steps,
                                           const std::function<bool(const std::string&)>& isKnown);

// The reference of the script language, as printed by moxhost --help.
const char* scriptSyntaxHelp();
// The page lines, as printed by moxhost page --help.
const char* pageSyntaxHelp();

}  // namespace moxhost
