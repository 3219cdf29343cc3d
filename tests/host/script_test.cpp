// The moxhost script language: every kind of line, and bad lines reported with their number.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/moxhost/script.h"

namespace {

using moxhost::ScriptStep;
using moxhost::StepKind;
using moxhost::TouchPhase;

// Feeds script text to moxhost::parseScript and checks the ScriptStep list it fills, or the
// ScriptError it leaves at a bad line. Nothing is executed, so the tests pin the grammar alone,
// without a runtime, a clock or a GL context. Steps of different kinds share one struct, and a
// test reads just the fields that its kind of line fills: count holds frames, the "show" integer
// or an on/off switch, and text holds file names, commands or typed characters. Bad scripts are
// judged by line number, a fragment of the message and the steps kept before the failure.
TEST(Script, EveryStepKindParses) {
    // The last line has no newline, so the end of the text must also finish a step.
    const char* text =
        "# moxhost test\n"
        "\n"
        "   \t\n"
        "wait 30\n"
        "snapshot frame-30_a.png\n"
        "touch began 10 20.5\n"
        "touch moved -3.25 1e2 7\n"
        "touch ended 0 0 7\n"
        "touch cancelled 1 2 0\n"
        "show 0\n"
        "background\n"
        "foreground\r\n"
        "lose-context\n"
        "  processAnimation{\"stream\": [{\"a\": \"b c\"}]}  \n"
        "stopMusic{}";
    std::vector<ScriptStep> steps;
    moxhost::ScriptError error;
    ASSERT_TRUE(moxhost::parseScript(text, steps, error)) << error.line << ": " << error.message;
    // Fifteen lines less one comment and two blank ones leave twelve steps. This must be an
    // ASSERT, because the checks below index up to steps[11].
    ASSERT_EQ(steps.size(), 12u);

    EXPECT_EQ(steps[0].kind, StepKind::Wait);
    EXPECT_EQ(steps[0].count, 30);
    EXPECT_EQ(steps[0].line, 4);  // comments and blank lines still count as lines
    EXPECT_EQ(steps[1].kind, StepKind::Snapshot);
    EXPECT_EQ(steps[1].text, "frame-30_a.png");

    struct Touch {
        TouchPhase phase;
        float x, y;
        int id;
    };
    const Touch touches[] = {{TouchPhase::Began, 10.f, 20.5f, 0},
                             {TouchPhase::Moved, -3.25f, 100.f, 7},
                             {TouchPhase::Ended, 0.f, 0.f, 7},
                             {TouchPhase::Cancelled, 1.f, 2.f, 0}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // The wait and snapshot steps come first, so touch i is step 2 + i, and the four touches
        // fill steps 2 to 5.
        const ScriptStep& s = steps[2 + i];
        EXPECT_EQ(s.kind, StepKind::Touch);
        EXPECT_EQ(s.phase, touches[i].phase);
        EXPECT_FLOAT_EQ(s.x, touches[i].x);
        EXPECT_FLOAT_EQ(s.y, touches[i].y);
        EXPECT_EQ(s.touchId, touches[i].id);
    }
    EXPECT_EQ(steps[6].kind, StepKind::Show);
    EXPECT_EQ(steps[6].count, 0);
    EXPECT_EQ(steps[7].kind, StepKind::Background);
    EXPECT_EQ(steps[8].kind, StepKind::Foreground);  // CRLF line ending tolerated
    EXPECT_EQ(steps[9].kind, StepKind::LoseContext);
    EXPECT_EQ(steps[10].kind, StepKind::Command);
    // Only the outer blanks go: the JSON text reaches the runtime as written.
    EXPECT_EQ(steps[10].text, "processAnimation{\"stream\": [{\"a\": \"b c\"}]}");
    EXPECT_EQ(steps[11].text, "stopMusic{}");
    EXPECT_EQ(steps[11].line, 15);
}

// Touch verbs: view pixels by default, design units after "design"; tap and swipe carry their
// frame counts.
TEST(Script, TouchVerbsParse) {
    std::vector<ScriptStep> steps;
    moxhost::ScriptError error;
    ASSERT_TRUE(
        moxhost::parseScript("down 10 20\n"
                             "move design 1.5 2 3\n"
                             "up design 4 5\n"
                             "tap 7 8\n"
                             "tap design 7 8 30\n"
                             "swipe design 10 240 300 240 6\n"
                             "hit-rects on\n"
                             "hit-rects off",
                             steps, error))
        << error.message;
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[0].kind, StepKind::Touch);
    EXPECT_EQ(steps[0].phase, TouchPhase::Began);
    // Without the word "design" the point counts as view pixels, so the flag has to be off by
    // default.
    EXPECT_FALSE(steps[0].design);
    EXPECT_EQ(steps[1].phase, TouchPhase::Moved);
    EXPECT_TRUE(steps[1].design);
    EXPECT_FLOAT_EQ(steps[1].x, 1.5f);
    // In "move design 1.5 2 3" the two numbers after "design" are the point and the third is the
    // touch ID.
    EXPECT_EQ(steps[1].touchId, 3);
    EXPECT_EQ(steps[2].phase, TouchPhase::Ended);
    EXPECT_EQ(steps[2].touchId, 0);
    EXPECT_EQ(steps[3].kind, StepKind::Tap);
    // A tap without a frame count holds for one frame.
    EXPECT_EQ(steps[3].count, 1);
    EXPECT_TRUE(steps[4].design);
    // The optional last number of a tap is its frame count, not a touch ID as it is for down, move
    // and up: "tap design 7 8 30" holds for 30 frames.
    EXPECT_EQ(steps[4].count, 30);
    EXPECT_EQ(steps[5].kind, StepKind::Swipe);
    // The order on a swipe line is start x, start y, end x, end y, frames: 10 240 300 240 6.
    EXPECT_FLOAT_EQ(steps[5].x, 10.f);
    EXPECT_FLOAT_EQ(steps[5].y2, 240.f);
    EXPECT_FLOAT_EQ(steps[5].x2, 300.f);
    EXPECT_EQ(steps[5].count, 6);
    EXPECT_EQ(steps[6].kind, StepKind::HitRects);
    // The switch travels in count: 1 for on, 0 for off.
    EXPECT_EQ(steps[6].count, 1);
    EXPECT_EQ(steps[7].count, 0);
}

// Key lines: the typed text is the rest of the line, inner spaces and UTF-8 kept.
TEST(Script, KeyLinesParse) {
    std::vector<ScriptStep> steps;
    moxhost::ScriptError error;
    // The two escaped bytes are one accented letter in UTF-8. The \n right after them also ends
    // the hex escape, which would otherwise take in the "b" of "backspace" as another digit.
    ASSERT_TRUE(moxhost::parseScript("type a b \xC3\xA9\nbackspace\nreturn\ncancel", steps, error))
        << error.message;
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].kind, StepKind::Key);
    EXPECT_EQ(steps[0].key, moxhost::KeyKind::Type);
    EXPECT_EQ(steps[0].text, "a b \xC3\xA9");
    EXPECT_EQ(steps[1].key, moxhost::KeyKind::Backspace);
    EXPECT_EQ(steps[2].key, moxhost::KeyKind::Return);
    EXPECT_EQ(steps[3].key, moxhost::KeyKind::Cancel);
    // "type" needs text to type, while "return" takes no argument.
    EXPECT_FALSE(moxhost::parseScript("type", steps, error));
    EXPECT_FALSE(moxhost::parseScript("return now", steps, error));
}

TEST(Script, BadLinesAreRejectedWithTheirLineNumber) {
    struct Case {
        const char* line;
        // Just a fragment of the message is compared, so the rest of the wording may change. Lines
        // with the wrong number of arguments mostly look for "expected", and lines with a bad
        // value for the name of the faulty part.
        const char* messagePart;
    };
    const Case cases[] = {
        {"wait x", "frame count"},
        {"wait -1", "frame count"},
        {"wait 99999999999", "frame count"},  // overflows int
        {"wait", "expected \"wait N\""},
        {"wait 1 2", "expected \"wait N\""},
        {"wait 30 # thirty", "expected \"wait N\""},  // no trailing comments
        {"snapshot", "expected"},
        {"snapshot frame.jpg", ".png"},
        {"snapshot ../up.png", ".png"},  // must not leave the output directory
        {"snapshot sub/a.png", ".png"},
        {"snapshot .png", ".png"},
        {"touch pressed 1 2", "phase"},
        {"touch began 1", "expected"},
        {"touch began x 2", "numbers"},
        {"touch began 1 nan", "numbers"},
        {"touch began 1 2 -1", "ID"},
        {"touch began 1 2 3 4", "expected"},
        {"down 1", "expected"},
        {"down design 1", "expected"},
        {"move 1 y", "numbers"},
        {"up 1 2 -3", "ID"},
        {"up design 1 2 3 4", "expected"},
        {"tap 1 2 -1", "FRAMES"},
        {"tap", "expected"},
        {"swipe 1 2 3 4", "expected"},
        {"swipe 1 2 3 4 0", "FRAMES"},
        {"swipe 1 2 x 4 5", "numbers"},
        {"hit-rects", "expected"},
        {"hit-rects yes", "on or off"},
        {"show", "expected"},
        {"show yes", "integer"},
        {"background now", "expected"},
        {"lose-context 1", "expected"},
        {"wiat 30", "neither a host line"},
        {"{\"a\":1}", "neither a host line"},  // no command name
        {"play music{}", "neither a host line"},
        {"layer main", "expected"},
        {"play-tag main", "expected"},
        {"play-tag main t node extra", "expected"},
        {"stopMusic{", "neither a host line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string("# first\nwait 1\n") + c.line + "\nwait 2\n";
        std::vector<ScriptStep> steps;
        moxhost::ScriptError error;
        EXPECT_FALSE(moxhost::parseScript(text, steps, error));
        EXPECT_EQ(error.line, 3);
        EXPECT_NE(error.message.find(c.messagePart), std::string::npos) << error.message;
        EXPECT_EQ(steps.size(), 1u);  // the steps before the bad line
    }
}

TEST(Script, EvaluateLinesOnlyWhereThePageRuns) {
    const char* text = "evaluate  document.title + ' ' + 1 \nevaluate\n";
    std::vector<ScriptStep> steps;
    moxhost::ScriptError error;
    EXPECT_FALSE(moxhost::parseScript(text, steps, error));
    EXPECT_EQ(error.line, 1);
    EXPECT_NE(error.message.find("moxhost page"), std::string::npos) << error.message;

    moxhost::ScriptOptions page;
    page.pageLines = true;
    EXPECT_FALSE(moxhost::parseScript(text, steps, error, page));
    EXPECT_EQ(error.line, 2);
    EXPECT_NE(error.message.find("evaluate EXPR"), std::string::npos) << error.message;
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, StepKind::Evaluate);
    // Both blanks after the verb and the one before the line end are dropped; those inside the
    // expression stay.
    EXPECT_EQ(steps[0].text, "document.title + ' ' + 1");
}

}  // namespace
