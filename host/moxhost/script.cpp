/*
 * Turns script text into a list of steps, each carrying its line number for later error messages.
 * The text is cut at newlines, and each line is trimmed, split into words and matched by its first
 * word; what matches no keyword may still be a command text. Parsing stops at the first bad line,
 * and the error is written through one small helper that also yields the false to return. Whether
 * commands are known and their JSON parses is a separate pass over the finished steps, which
 * gathers its findings instead of stopping.
 */
#include "host/moxhost/script.h"

#include <json/reader.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <initializer_list>

namespace moxhost {

namespace {

// The carriage return counts as a blank, so files with CRLF line ends parse like those with LF.
// The newline is not listed because parseScript() has already cut the text there.
constexpr std::string_view kSpace = " \t\r";

// Returns a view into the argument, so the result lives only as long as the text behind it. A text
// of nothing but blanks gives an empty view.
std::string_view trim(std::string_view text) {
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(kSpace);
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    size_t at = 0;
    while ((at = text.find_first_not_of(kSpace, at)) != std::string_view::npos) {
        // The last word has no blank after it; find_first_of then returns npos, which min() brings
        // down to the end of the text. Runs of blanks yield no empty words, because the loop looks
        // for the next non-blank first.
        const size_t end = std::min(text.find_first_of(kSpace, at), text.size());
        result.push_back(text.substr(at, end - at));
        at = end;
    }
    return result;
}

// Accepts a word only when the number fills it: "12" passes, while "12a" stops short of the end,
// and "+5", an empty word or a value too large for int gives an error code.
bool toInt(std::string_view word, int& out) {
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, out);
    return ec == std::errc() && ptr == end;
}

bool toFloat(std::string_view word, float& out) {
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, out);
    // from_chars also reads "inf" and "nan" as valid floats, so the finite test is needed to keep
    // them out of the coordinates.
    return ec == std::errc() && ptr == end && std::isfinite(out);
}

// Snapshot files land in the output directory itself: no separators, no hidden or parent
// names, so a script cannot write outside it.
bool isSnapshotName(std::string_view name) {
    // The length test makes sure that substr() has four characters to take and that something
    // stands before the extension: ".png" is refused, "a.png" passes. The extension is compared in
    // lower case only.
    if (name.size() <= 4 || name.substr(name.size() - 4) != ".png" || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// "name{...}": a name without blanks before the first brace and a closing brace at the end.
bool looksLikeCommand(std::string_view text) {
    // text.back() needs a non-empty text. It is not reached for an empty one, because find() has
    // then already given npos.
    const size_t brace = text.find('{');
    if (brace == 0 || brace == std::string_view::npos || text.back() != '}') {
        return false;
    }
    // Blanks are barred only before the brace: name{"a": 1} is a command, name {"a": 1} is not.
    return text.substr(0, brace).find_first_of(kSpace) == std::string_view::npos;
}

// Joins the parts of a message; plain appends rather than operator+ chains, which GCC 12
// mistakes for overlapping copies (-Wrestrict) at -O3.
struct Fail {
    // Held by reference, so the helper must not outlive the caller's error object. The message
    // parts are views too, but they are copied into the message before the call returns.
    ScriptError& error;
    int line;
    bool operator()(std::initializer_list<std::string_view> parts) const {
        error.line = line;
        error.message.clear();
        for (std::string_view part : parts) {
            error.message.append(part);
        }
        // The result is false in each case, so a caller can report and leave in one statement:
        // return fail({...}).
        return false;
    }
};

bool expectArguments(const std::vector<std::string_view>& w, size_t minimum, size_t maximum,
                     std::string_view usage, const Fail& fail) {
    // The keyword itself is not counted. w must hold at least that word, or the unsigned
    // subtraction would wrap around; the parser ensures it by returning early on blank lines.
    if (w.size() - 1 < minimum || w.size() - 1 > maximum) {
        return fail({"expected \"", usage, "\""});
    }
    return true;
}

// The optional word "design" after a touch verb: the points that follow are in design units.
// Returns the words after it, the verb dropped.
std::vector<std::string_view> touchArguments(const std::vector<std::string_view>& w, bool& design) {
    design = w.size() > 1 && w[1] == "design";
    // For "tap design 160 240" this leaves {"160", "240"}, the same as for "tap 160 240", so the
    // callers count and index arguments alike in both forms. A lone "tap design" leaves nothing
    // and fails their count check.
    return std::vector<std::string_view>(w.begin() + (design ? 2 : 1), w.end());
}

// args must hold at least count words and out must have room for as many floats; neither is
// checked here, so callers test the argument count first. On failure the earlier values are
// already written.
bool toPoints(const std::vector<std::string_view>& args, size_t count, float* out) {
    for (size_t i = 0; i < count; ++i) {
        if (!toFloat(args[i], out[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool parseScriptLine(std::string_view rawLine, int lineNumber, ScriptStep& step, bool& hasStep,
                     ScriptError& error, const ScriptOptions& options) {
    // Cleared first, so blank lines, comments and errors all leave it false. The return value
    // tells only whether the line was acceptable; a caller must look at hasStep before using step.
    hasStep = false;
    const std::string_view line = trim(rawLine);
    if (line.empty() || line.front() == '#') {
        return true;
    }
    const Fail fail{error, lineNumber};
    // The trimmed line is not empty here, so there is at least one word and w[0] exists. The words
    // are views into rawLine, which is why the text a step keeps is copied into strings below.
    const std::vector<std::string_view> w = words(line);
    const std::string_view keyword = w[0];
    // Starts from the defaults, so nothing from a step parsed earlier into the same object carries
    // over.
    step = ScriptStep();
    step.line = lineNumber;

    if (keyword == "wait") {
        if (!expectArguments(w, 1, 1, "wait N", fail)) {
            return false;
        }
        // toInt() comes first because count holds a usable value only when it succeeds.
        if (!toInt(w[1], step.count) || step.count < 0) {
            return fail({"wait needs a frame count >= 0, not \"", w[1], "\""});
        }
        step.kind = StepKind::Wait;
    } else if (keyword == "snapshot") {
        if (!expectArguments(w, 1, 1, "snapshot NAME.png", fail)) {
            return false;
        }
        if (!isSnapshotName(w[1])) {
            return fail(
                {"snapshot needs a plain file name ending in .png (letters, digits, "
                 "'-', '_', '.'), not \"",
                 w[1], "\""});
        }
        step.kind = StepKind::Snapshot;
        step.text = std::string(w[1]);
    } else if (keyword == "touch") {
        if (!expectArguments(w, 3, 4, "touch began|moved|ended|cancelled X Y [ID]", fail)) {
            return false;
        }
        const std::string_view phase = w[1];
        if (phase == "began") {
            step.phase = TouchPhase::Began;
        } else if (phase == "moved") {
            step.phase = TouchPhase::Moved;
        } else if (phase == "ended") {
            step.phase = TouchPhase::Ended;
        } else if (phase == "cancelled") {
            step.phase = TouchPhase::Cancelled;
        } else {
            return fail(
                {"touch phase must be began, moved, ended or cancelled, not \"", phase, "\""});
        }
        if (!toFloat(w[2], step.x) || !toFloat(w[3], step.y)) {
            return fail({"touch needs X and Y as numbers in view pixels"});
        }
        // Five words mean that the optional ID is there: keyword, phase, X, Y, ID. Without it
        // touchId keeps its default.
        if (w.size() == 5 && (!toInt(w[4], step.touchId) || step.touchId < 0)) {
            return fail({"touch ID must be an integer >= 0, not \"", w[4], "\""});
        }
        step.kind = StepKind::Touch;
    } else if (keyword == "down" || keyword == "move" || keyword == "up") {
        const std::vector<std::string_view> a = touchArguments(w, step.design);
        if (a.size() < 2 || a.size() > 3) {
            return fail({"expected \"", keyword, " [design] X Y [ID]\""});
        }
        float xy[2];
        if (!toPoints(a, 2, xy)) {
            return fail({keyword, " needs X and Y as numbers"});
        }
        step.x = xy[0];
        step.y = xy[1];
        if (a.size() == 3 && (!toInt(a[2], step.touchId) || step.touchId < 0)) {
            return fail({keyword, " ID must be an integer >= 0, not \"", a[2], "\""});
        }
        // The branch admits just three keywords, so whatever is neither "down" nor "move" is "up".
        // A cancelled touch can be written only with the longer "touch" form.
        step.phase = keyword == "down"   ? TouchPhase::Began
                     : keyword == "move" ? TouchPhase::Moved
                                         : TouchPhase::Ended;
        step.kind = StepKind::Touch;
    } else if (keyword == "tap") {
        const std::vector<std::string_view> a = touchArguments(w, step.design);
        if (a.size() < 2 || a.size() > 3) {
            return fail({"expected \"tap [design] X Y [FRAMES]\""});
        }
        float xy[2];
        if (!toPoints(a, 2, xy)) {
            return fail({"tap needs X and Y as numbers"});
        }
        step.x = xy[0];
        step.y = xy[1];
        // The default hold of one frame, set before the optional argument can replace it. An
        // explicit 0 is allowed and puts no frame between down and up.
        step.count = 1;
        if (a.size() == 3 && (!toInt(a[2], step.count) || step.count < 0)) {
            return fail({"tap FRAMES must be an integer >= 0, not \"", a[2], "\""});
        }
        step.kind = StepKind::Tap;
    } else if (keyword == "swipe") {
        const std::vector<std::string_view> a = touchArguments(w, step.design);
        if (a.size() != 5) {
            return fail({"expected \"swipe [design] X1 Y1 X2 Y2 FRAMES\""});
        }
        float points[4];
        if (!toPoints(a, 4, points)) {
            return fail({"swipe needs X1 Y1 X2 Y2 as numbers"});
        }
        // At least 1, unlike the hold of a tap: the runner divides by this count and sends one
        // move per frame, so 0 would give a swipe without any movement.
        if (!toInt(a[4], step.count) || step.count < 1) {
            return fail({"swipe FRAMES must be an integer >= 1, not \"", a[4], "\""});
        }
        step.x = points[0];
        step.y = points[1];
        step.x2 = points[2];
        step.y2 = points[3];
        step.kind = StepKind::Swipe;
    } else if (keyword == "hit-rects") {
        if (!expectArguments(w, 1, 1, "hit-rects on|off", fail)) {
            return false;
        }
        if (w[1] != "on" && w[1] != "off") {
            return fail({"hit-rects needs on or off, not \"", w[1], "\""});
        }
        // The switch travels in count, and the runner turns the outlines on when it equals 1.
        step.count = w[1] == "on" ? 1 : 0;
        step.kind = StepKind::HitRects;
    } else if (keyword == "layer") {
        if (!expectArguments(w, 2, 2, "layer NAME FILE", fail)) {
            return false;
        }
        // The name goes into text and the file into path. Since the line was split at blanks,
        // neither can contain one, and quotes have no special meaning.
        step.kind = StepKind::Layer;
        step.text = std::string(w[1]);
        step.path = std::string(w[2]);
    } else if (keyword == "play-tag") {
        if (!expectArguments(w, 2, 3, "play-tag LAYER TAG [NODE]", fail)) {
            return false;
        }
        step.kind = StepKind::Play;
        step.text = std::string(w[1]);
        step.tag = std::string(w[2]);
        // path holds the node here, not a file. An empty one stands for the whole layer.
        step.path = w.size() == 4 ? std::string(w[3]) : std::string();
    } else if (keyword == "show") {
        if (!expectArguments(w, 1, 1, "show N", fail)) {
            return false;
        }
        // Negative values are accepted too; the number is passed on to the runtime as it is.
        if (!toInt(w[1], step.count)) {
            return fail({"show needs an integer, not \"", w[1], "\""});
        }
        step.kind = StepKind::Show;
    } else if (keyword == "background" || keyword == "foreground" || keyword == "lose-context") {
        // These lines take no arguments, so the keyword doubles as the usage text in the message.
        if (!expectArguments(w, 0, 0, keyword, fail)) {
            return false;
        }
        step.kind = keyword == "background"   ? StepKind::Background
                    : keyword == "foreground" ? StepKind::Foreground
                                              : StepKind::LoseContext;
    } else if (keyword == "evaluate") {
        // Refused while parsing, so a script meant for another mode fails before any of its steps
        // has run.
        if (!options.pageLines) {
            return fail({"evaluate is a page line: it runs only in moxhost page"});
        }
        // Everything after "evaluate " is the expression.
        const std::string_view expression = trim(line.substr(8));
        if (expression.empty()) {
            return fail({"evaluate needs a script expression: evaluate EXPR"});
        }
        step.kind = StepKind::Evaluate;
        step.text = std::string(expression);
    } else if (keyword == "type") {
        // Everything after "type " is the text, spaces included.
        const size_t at = line.find("type") + 4;
        if (at >= line.size() || line.substr(at + 1).empty()) {
            return fail({"type needs the text to type: type TEXT"});
        }
        step.kind = StepKind::Key;
        step.key = KeyKind::Type;
        step.text = std::string(line.substr(at + 1));
    } else if (keyword == "backspace" || keyword == "return" || keyword == "cancel") {
        if (!expectArguments(w, 0, 0, keyword, fail)) {
            return false;
        }
        step.kind = StepKind::Key;
        step.key = keyword == "backspace" ? KeyKind::Backspace
                   : keyword == "return"  ? KeyKind::Return
                                          : KeyKind::Cancel;
    } else if (looksLikeCommand(line)) {
        step.kind = StepKind::Command;
        step.text = std::string(line);
    } else {
        return fail({"\"", line,
                     "\" is neither a host line (wait, snapshot, touch, down, move, up, tap, "
                     "swipe, hit-rects, layer, play-tag, show, type, backspace, return, cancel, "
                     "background, foreground, lose-context) nor a command text name{json}"});
    }
    // Reached only by branches that filled in a complete step, as the failing ones have returned.
    hasStep = true;
    return true;
}

std::vector<ScriptError> checkCommandSteps(const std::vector<ScriptStep>& steps,
                                           const std::function<bool(const std::string&)>& isKnown) {
    std::vector<ScriptError> found;
    for (const ScriptStep& step : steps) {
        if (step.kind != StepKind::Command) {
            continue;
        }
        // A brace is sure to be found in a step that came from the parser, which makes a Command
        // only of text that has one after a name. Steps built in another way must keep to that, as
        // brace is used below without a check.
        const size_t brace = step.text.find('{');
        const std::string name = step.text.substr(0, brace);
        // Read as the runtime reads it, so that what is reported is what it would ignore.
        Json::Value params;
        bool parsed = false;
        try {
            Json::Reader reader;
            const char* json = step.text.c_str() + brace;
            // Parses from the brace to the end of the text: in a{"x":1} the brace is at 1, so 7 of
            // the 8 characters are read. The last argument tells the reader not to collect
            // comments.
            parsed = reader.parse(json, json + (step.text.size() - brace), params, false);
        } catch (const std::exception&) {
            parsed = false;
        }
        // At most one finding per step: the name is looked up only when the JSON parsed.
        if (!parsed) {
            found.push_back({step.line, "the JSON of command \"" + name + "\" does not parse"});
        } else if (!isKnown(name)) {
            found.push_back({step.line, "unknown command \"" + name + "\""});
        }
    }
    return found;
}

bool parseScript(std::string_view text, std::vector<ScriptStep>& steps, ScriptError& error,
                 const ScriptOptions& options) {
    steps.clear();
    int lineNumber = 0;
    size_t at = 0;
    // The comparison includes the end itself, so an empty text is read as one blank line, and a
    // text ending in a newline gets a last blank line that adds no step. It ends because at moves
    // past the newline each time, and past the size after the last line.
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\n', at), text.size());
        ++lineNumber;
        ScriptStep step;
        bool hasStep = false;
        // On failure the steps of the earlier lines stay in the list, so a caller must go by the
        // return value and not by whether the list is empty.
        if (!parseScriptLine(text.substr(at, end - at), lineNumber, step, hasStep, error,
                             options)) {
            return false;
        }
        if (hasStep) {
            steps.push_back(std::move(step));
        }
        at = end + 1;
    }
    return true;
}

// The text is a string literal, so the caller neither frees nor copies it. It is written by hand
// apart from the parser: a new keyword needs an entry here, a branch in parseScriptLine() and a
// place in that function's list of host lines.
const char* scriptSyntaxHelp() {
    return "Script lines (one step a line, run in order):\n"
           "  # comment            ignored, as are blank lines\n"
           "  wait N               render N frames (N >= 0), each 1/60 s apart unless a\n"
           "                       setAnimationInterval command changed the interval; in the\n"
           "                       background the clock still moves but no frame is rendered\n"
           "  snapshot NAME.png    write the current frame as PNG into the --out directory\n"
           "                       (a plain file name: letters, digits, '-', '_', '.')\n"
           "  touch began|moved|ended|cancelled X Y [ID]\n"
           "                       a touch at X, Y view pixels (origin top-left), finger ID\n"
           "                       (default 0)\n"
           "  down [design] X Y [ID]\n"
           "  move [design] X Y [ID]\n"
           "  up [design] X Y [ID]   finger ID (default 0) goes down, moves, is lifted at X, Y:\n"
           "                       view pixels, or design units (320 x 480, origin top-left)\n"
           "                       after the word design; only finger 0 begins and ends a\n"
           "                       touch on the native layer\n"
           "  tap [design] X Y [FRAMES]\n"
           "                       finger 0 down at X, Y, FRAMES frames (default 1), then up\n"
           "                       at the same point (hold 30 frames for a long tap)\n"
           "  swipe [design] X1 Y1 X2 Y2 FRAMES\n"
           "                       finger 0 down at X1, Y1, then one move a frame along the\n"
           "                       straight line to X2, Y2 over FRAMES frames (>= 1), lifted\n"
           "                       right after the last move (a flick: the release speed is\n"
           "                       the distance over FRAMES frames)\n"
           "  hit-rects on|off     snapshots draw the rectangles that catch touches (the host's\n"
           "                       hit snapshot: magenta outlines) over the frame, or not\n"
           "  layer NAME FILE      load the animation project FILE as the layer NAME\n"
           "  play-tag LAYER TAG [NODE]\n"
           "                       play the tag TAG of the layer on the node (default: the\n"
           "                       whole layer) once, or looping when the tag loops\n"
           "  type TEXT            type TEXT (the rest of the line) into the text field being\n"
           "                       edited (an edit starts with a tap inside a field or the\n"
           "                       page's openKeyboard step); nothing when no field is\n"
           "  backspace            delete the field's last character\n"
           "  return               end the edit with the return key\n"
           "  cancel               end the edit with the cancel key\n"
           "  show N               the host's showGL(N) (only 1 shows the native layer)\n"
           "  background           the app goes to the background\n"
           "  foreground           the app comes back\n"
           "  lose-context         the GL context and surface are destroyed and created again\n"
           "  name{json}           any other line: a command text as the page sends it\n";
}

// Kept apart from the general help because evaluate parses only when the pageLines option is set.
const char* pageSyntaxHelp() {
    return "Page lines (moxhost page only):\n"
           "  evaluate EXPR        evaluate the script expression EXPR (the rest of the line)\n"
           "                       in the page, wait for it when it is a promise, and print\n"
           "                       its value on stdout: a string as it is, anything else as\n"
           "                       JSON\n";
}

}  // namespace moxhost
