// Text fields as the page sees them: a "textEdit" node in a layer the page created, its
// callbacks registered with "addCallback", edits started by the page's "openKeyboard" or a tap,
// typed into with the scripted keyboard, its notifications arriving as callback URLs; goldens
// of the field with its placeholder, while typing and after the edit.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "bridge/host_entry.h"
#include "engine/edit_box.h"
#include "engine/file_utils.h"
#include "engine/true_type_label.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "platform/image.h"
#include "render/text_edit.h"
#include "tests/support/callback_urls.h"
#include "tests/support/golden.h"
#include "tests/support/host_frames.h"
#include "world/mox_world.h"

namespace {

namespace keyboard = stage::scripted_keyboard;
using AnimationBuilder::AnimationBuilderManager;

constexpr int kWidth = 640;
constexpr int kHeight = 960;
const moxtest::GoldenTolerance kTextTolerance{8, 40, 1.0};

class TextEditTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::HostClock::setManual(true);
        gl_ = platform::HeadlessGlContext::create(kWidth, kHeight);
        ASSERT_NE(gl_, nullptr);
        namespace fs = std::filesystem;
        // A folder per case: ctest runs the cases as processes at once, and a case that rewrote
        // another's project while it loaded left that case without its field.
        const fs::path root = moxtest::freshCaseDir("text-edit");
        // The tag "ask" opens the field's keyboard from the timeline.
        std::ofstream(root / "field.json") << R"({"ver": 1.0, "fps": 60,
            "tag": {"t": [0, 10, 0], "ask": [20, 30, 0]},
            "tree": [{"name": "field", "type": "textEdit", "attrs": {"visible": true, "alpha": 1, "scale": [1, 1],
                "frame": [20, 40, 280, 40], "fontSize": 24, "color": [1, 1, 0.5],
                "url": "DejaVu Sans", "maxLength": 0, "placeHolderText": "name here"}}],
            "action": [{"frame": 22, "actionName": "action_openKeyboard", "node": "field",
                        "text": "hi%21", "urlEncoded": true}]})";
        stage::FileUtils::instance().setResourceRoot(root.string());
        moxtest::recordCallbackUrls(urls_);
        keyboard::install();
        HostEntry::nativeInit(kWidth, kHeight, 0);
        MoxWorld::show(true);
        // The page loads the form and registers a callback per notification: 1 begin, 2 end,
        // 3 changed, 4 return.
        ASSERT_EQ(moxtest::runAnimationStream(R"([
            {"exec": "createLayer", "abproj": "/field.json", "layer": "form"},
            {"exec": "addCallback", "callback": 1, "event": "action_textbox_begin_edit", "layer": "form"},
            {"exec": "addCallback", "callback": 2, "event": "action_textbox_end_edit", "layer": "form"},
            {"exec": "addCallback", "callback": 3, "event": "action_textbox_text_changed", "layer": "form"},
            {"exec": "addCallback", "callback": 4, "event": "action_textbox_text_return", "layer": "form"}])"),
                  "C:field.json");
    }
    // One step run on the field by the page, with extra members.
    static void onField(const char* exec, const std::string& members = "") {
        moxtest::runAnimationStream(std::string(R"([{"exec": ")") + exec +
                                    R"(", "layer": "form", "node": "field")" +
                                    (members.empty() ? "" : ", " + members) + "}]");
    }
    static void openKeyboard() { onField("openKeyboard"); }
    void TearDown() override {
        MoxWorld::controller().removeAllCallback();
        AnimationBuilderManager::removeData("form");
        platform::HostCalls::setHandler({});
        stage::setEditBoxImplFactory({});
    }
    GL2::TextEdit* field() {
        AnimationBuilder::AnimationBuilderNodeRoot* root =
            AnimationBuilderManager::getAnimeData("form");
        AnimationBuilder::AnimationBuilderNode* node = root ? root->find("field") : nullptr;
        return node ? dynamic_cast<GL2::TextEdit*>(node->getRenderNode()) : nullptr;
    }
    platform::RgbaImage frame(int count) {
        moxtest::renderHostFrames(*gl_, count);
        return gl_->readPixels();
    }
    // The callback URLs since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(urls_);
        return out;
    }
    static std::string expected(int id, const char* action, const std::string& tail) {
        return "javascript:$.nativefn.callCallback(" + std::to_string(id) +
               ", {\"id\":" + std::to_string(id) +
               ",\"layer\":\"form\",\"node\":\"field\",\"tag\":\"\"," +
               "\"action\":[{\"actionName\":\"" + action +
               "\"}],\"trackingId\":\"\",\"param\":\"\" " + tail + "})";
    }

    std::unique_ptr<platform::HeadlessGlContext> gl_;
    std::vector<std::string> urls_;
};

TEST_F(TextEditTest, TypingAndReturnReachThePageWithTheTextUrlEncoded) {
    ASSERT_NE(field(), nullptr);
    openKeyboard();
    EXPECT_EQ(take(), std::vector<std::string>{expected(1, "action_textbox_begin_edit", "")});
    for (const char* key : {"a", " ", "b"}) {
        keyboard::type(key);
    }
    // A change never carries the text.
    EXPECT_EQ(take(), std::vector<std::string>(3, expected(3, "action_textbox_text_changed", "")));
    keyboard::pressReturn();
    EXPECT_EQ(take(), (std::vector<std::string>{
                          expected(2, "action_textbox_end_edit", ",\"text\":\"a%20b\""),
                          expected(4, "action_textbox_text_return", ",\"text\":\"a%20b\"")}));
    EXPECT_EQ(field()->text(), "a b");
    // The keyboard is closed: keys reach nothing.
    keyboard::type("c");
    EXPECT_TRUE(take().empty());
}

TEST_F(TextEditTest, EmptyEndHasNoTextAndCancelledReturnRaisesNothing) {
    openKeyboard();
    take();
    keyboard::pressReturn();
    EXPECT_EQ(take(), (std::vector<std::string>{expected(2, "action_textbox_end_edit", ""),
                                                expected(4, "action_textbox_text_return", "")}));
    openKeyboard();
    keyboard::type("x");
    take();
    keyboard::cancel();
    EXPECT_EQ(take(),
              std::vector<std::string>{expected(2, "action_textbox_end_edit", ",\"text\":\"x\"")});
}

TEST_F(TextEditTest, QuotesBackslashAndAccentsArriveEncoded) {
    openKeyboard();
    keyboard::type("\"\\\xC3\xA9");
    take();
    keyboard::pressReturn();
    const std::vector<std::string> urls = take();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[1], expected(4, "action_textbox_text_return", ",\"text\":\"%22%5c%c3%a9\""));
}

// The page's callback text is not cut, whatever the length of the field's text.
TEST_F(TextEditTest, LongTextArrivesWhole) {
    openKeyboard();
    keyboard::type(std::string(2000, 'q'));
    take();
    keyboard::pressReturn();
    const std::vector<std::string> urls = take();
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[1], expected(4, "action_textbox_text_return",
                                ",\"text\":\"" + std::string(2000, 'q') + "\""));
}

TEST_F(TextEditTest, SetTextDecodesOnlyWhenAsked) {
    struct Row {
        const char* members;
        const char* shown;
    } rows[] = {
        {R"("text": "a%20b", "urlEncoded": true)", "a b"},
        {R"("text": "a%20b", "urlEncoded": false)", "a%20b"},
        {R"("text": "%22%5c%c3%a9", "urlEncoded": true)", "\"\\\xC3\xA9"},
        {R"("text": "x%20y")", "x%20y"},     // not encoded unless the page says so
        {R"("urlEncoded": true)", "x%20y"},  // no text: the field keeps its own
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.members);
        onField("setText", row.members);
        EXPECT_EQ(field()->editBox().text(), row.shown);
    }
    // Showing a text is no edit: the page hears nothing, and the text is what the next
    // return reports.
    EXPECT_TRUE(take().empty());
    onField("openKeyboard", R"("text": "a%20b", "urlEncoded": true)");
    keyboard::pressReturn();
    const std::vector<std::string> urls = take();
    ASSERT_EQ(urls.size(), 3u);
    EXPECT_EQ(urls[2], expected(4, "action_textbox_text_return", ",\"text\":\"a%20b\""));
}

// The page closes the keyboard: the edit ends as with the return key.
TEST_F(TextEditTest, CloseKeyboardEndsTheEdit) {
    openKeyboard();
    keyboard::type("ok");
    take();
    onField("closeKeyboard");
    EXPECT_EQ(take(), (std::vector<std::string>{
                          expected(2, "action_textbox_end_edit", ",\"text\":\"ok\""),
                          expected(4, "action_textbox_text_return", ",\"text\":\"ok\"")}));
    EXPECT_EQ(keyboard::focused(), nullptr);
    // Keyboard steps on a node of another kind, or on no node, do nothing.
    moxtest::runAnimationStream(
        R"([{"exec": "openKeyboard", "layer": "form", "node": "nothing"}])");
    EXPECT_EQ(keyboard::focused(), nullptr);
    EXPECT_TRUE(take().empty());
}

// Animation data opens the keyboard with the same step as the page.
TEST_F(TextEditTest, TimelineActionOpensTheKeyboard) {
    moxtest::runAnimationStream(
        R"([{"exec": "play", "layer": "form", "node": "AnimationBuilderRoot", "tag": "ask"}])");
    frame(1);
    EXPECT_EQ(keyboard::focused(), nullptr);
    frame(4);
    ASSERT_EQ(keyboard::focused(), &field()->editBox());
    EXPECT_EQ(field()->editBox().text(), "hi!");
    EXPECT_EQ(take(), std::vector<std::string>{expected(1, "action_textbox_begin_edit", "")});
}

// A tap inside the field starts an edit; a tap elsewhere, a touch that leaves the field before
// it lifts, or a tap while hidden does not.
TEST_F(TextEditTest, TapInsideTheFieldStartsAnEdit) {
    frame(1);
    // The field spans design x 20..300, y 40..80 (view pixels twice that).
    const auto tap = [](float x0, float y0, float x1, float y1) {
        HostEntry::touchesBegan({{0, x0, y0}});
        HostEntry::touchesEnded({{0, x1, y1}});
    };
    tap(200, 400, 200, 400);
    tap(200, 120, 200, 400);
    EXPECT_EQ(keyboard::focused(), nullptr);
    onField("setVisible", R"("visible": false)");
    tap(200, 120, 210, 125);
    EXPECT_EQ(keyboard::focused(), nullptr);
    onField("setVisible", R"("visible": true)");
    EXPECT_TRUE(take().empty());
    tap(200, 120, 210, 125);
    EXPECT_EQ(keyboard::focused(), &field()->editBox());
    EXPECT_EQ(take(), std::vector<std::string>{expected(1, "action_textbox_begin_edit", "")});
    // A second tap during the edit starts nothing more.
    tap(200, 120, 200, 120);
    EXPECT_TRUE(take().empty());
}

TEST_F(TextEditTest, MaximumLengthCountsCharacters) {
    field()->editBox().setMaxLength(3);
    openKeyboard();
    keyboard::type("\xC3\xA9\xC3\xA9xyz");
    EXPECT_EQ(field()->editBox().text(), "\xC3\xA9\xC3\xA9x");
    keyboard::backspace();
    keyboard::backspace();
    EXPECT_EQ(field()->editBox().text(), "\xC3\xA9");
}

// Removing the layer during an edit closes the keyboard: later keys reach nothing.
TEST_F(TextEditTest, DestroyedDuringAnEditLaterKeysReachNothing) {
    openKeyboard();
    ASSERT_NE(keyboard::focused(), nullptr);
    take();
    EXPECT_EQ(moxtest::runAnimationStream(R"([{"exec": "destroyLayer", "layer": "form"}])"),
              "D:form");
    EXPECT_EQ(keyboard::focused(), nullptr);
    keyboard::type("a");
    keyboard::pressReturn();
    EXPECT_TRUE(take().empty());
}

TEST_F(TextEditTest, PlaceholderAtCreationAndDuringAnEditNotAfter) {
    stage::TrueTypeLabel* label = field()->editBox().label();
    EXPECT_EQ(label->string(), "name here");
    EXPECT_TRUE(moxtest::matchesGolden(
        frame(1), moxtest::goldenPath("world", "text_edit_placeholder.png"), kTextTolerance));
    openKeyboard();
    EXPECT_EQ(label->string(), "name here");
    keyboard::type("Hello w");
    EXPECT_EQ(label->string(), "Hello w");
    EXPECT_TRUE(moxtest::matchesGolden(
        frame(2), moxtest::goldenPath("world", "text_edit_typing.png"), kTextTolerance));
    for (int i = 0; i < 7; ++i) {
        keyboard::backspace();
    }
    EXPECT_EQ(label->string(), "name here");
    keyboard::type("Done");
    keyboard::pressReturn();
    EXPECT_EQ(field()->editBox().placeholder(), "");
    EXPECT_TRUE(moxtest::matchesGolden(
        frame(3), moxtest::goldenPath("world", "text_edit_ended.png"), kTextTolerance));
}

// A process without a keyboard: nothing happens.
TEST(TextEditWithoutKeyboard, CallsDoNothing) {
    auto gl = platform::HeadlessGlContext::create(64, 64);
    ASSERT_NE(gl, nullptr);
    stage::setEditBoxImplFactory({});
    GL2::TextEdit field;
    field.setSize(stage::Size(50, 20));
    EXPECT_EQ(field.editBox().implementation(), nullptr);
    field.openKeyboard("a", false);
    field.setText("b", false);
    field.closeKeyboard();
    EXPECT_FALSE(field.editBox().isEditing());
    EXPECT_EQ(field.editBox().text(), "");
}

}  // namespace
