/*
 * Feeds command text, a name followed by a JSON object, to WebViewBridge::callFromJavaScript and
 * checks what comes of it. Effects are observed through callback URLs caught at the host-call
 * boundary, through a log written by registered listeners, and through state read back from the
 * director, renderer, world and animation manager. That state, the host handler and the listener
 * list outlive a single test, so handlers and listeners are taken down again before the locals
 * they refer to go away. The last test skips the text path and checks the command lookup directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "animation/manager.h"
#include "bridge/detail/builtin_commands.h"
#include "bridge/platform_bridge.h"
#include "bridge/web_view_bridge.h"
#include "engine/director.h"
#include "engine/renderer.h"
#include "platform/host_calls.h"
#include "world/mox_world.h"

namespace {

// Collects the callback URLs the runtime hands to the host.
class CallbackRecorder {
  public:
    CallbackRecorder() {
        // The lambda captures this, so the recorder must stay at one address for as long as the
        // handler is installed.
        platform::HostCalls::setHandler([this](const platform::HostCall& call, bool& found) {
            // Any other host call is reported as not found and leaves no trace in urls.
            found = call.className == "jp/kelo/mox/PlatformBridge" && call.method == "callCallback";
            if (found && !call.stringArgs.empty())
                urls.push_back(call.stringArgs[0]);
            return std::string();
        });
    }
    // The destructor body runs before urls is destroyed, so the handler is replaced while the
    // vector it writes to still exists.
    ~CallbackRecorder() { platform::HostCalls::setHandler({}); }
    // URLs in order of arrival. Tests compare the whole vector, so an extra, missing or reordered
    // callback fails them.
    std::vector<std::string> urls;
};

// A listener that records "<tag>:<name>" into a shared log and handles what it is told to.
class RecordingListener : public ABBridge::UserProcessCommand {
  public:
    RecordingListener(std::string tag, std::vector<std::string>& log, bool handles)
        : tag_(std::move(tag)), log_(log), handles_(handles) {}
    // Logs before answering, so the log shows who was asked even when the answer is false.
    // Returning true ends the dispatch: neither older listeners nor the built-in command run.
    bool process(std::string name, const Json::Value&) override {
        log_.push_back(tag_ + ":" + name);
        return handles_;
    }

  private:
    std::string tag_;
    // Held by reference so that several listeners write to one log and their relative order shows.
    // The log must be declared before the listeners that use it.
    std::vector<std::string>& log_;
    bool handles_;
};

// Calls the bridge directly, without command text. The JSON is pasted in unquoted with its inner
// blanks kept, and a negative id and the largest 32-bit int both print as plain decimals.
TEST(PlatformBridge, CallbackUrlInsertsIdAndJsonVerbatim) {
    CallbackRecorder recorder;
    PlatformBridge::callCallback(-5, "{}");
    PlatformBridge::callCallback(2147483647, "{\"a\": [1, \"x\"]}");
    EXPECT_EQ(recorder.urls,
              (std::vector<std::string>{
                  "javascript:$.nativefn.callCallback(-5, {})",
                  "javascript:$.nativefn.callCallback(2147483647, {\"a\": [1, \"x\"]})",
              }));
}

TEST(Dispatcher, TestCallbackAnswersItsCallbackId) {
    CallbackRecorder recorder;
    EXPECT_EQ(WebViewBridge::callFromJavaScript("testCallback{\"callback\":5}"), "");
    // A missing callback member does not suppress the answer; it goes out with id 0. The reply
    // string is empty either way, because the result travels through the callback.
    EXPECT_EQ(WebViewBridge::callFromJavaScript("testCallback{}"), "");
    EXPECT_EQ(recorder.urls, (std::vector<std::string>{
                                 "javascript:$.nativefn.callCallback(5, {foo: 42})",
                                 "javascript:$.nativefn.callCallback(0, {foo: 42})",
                             }));
}

// Text that must do nothing: no callback, empty reply.
TEST(Dispatcher, MalformedTextDoesNothing) {
    CallbackRecorder recorder;
    const char* texts[] = {
        "testCallback",                   // no parameters at all
        "testCallback{\"callback\":",     // JSON cut short
        "testCallback{callback:5}",       // keys must be quoted
        "TestCallback{\"callback\":1}",   // names are case-sensitive
        "testCallback {\"callback\":1}",  // the name runs up to the brace, blank included
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(WebViewBridge::callFromJavaScript(text), "");
    }
    EXPECT_EQ(WebViewBridge::callFromJavaScript(nullptr), "");
    // Nesting beyond the JSON reader's depth limit once escaped as an exception and ended the
    // process.
    const std::string deep = "testCallback{\"callback\":1,\"a\":" + std::string(2000, '[') +
                             std::string(2000, ']') + "}";
    // The brackets balance, 2000 opened and 2000 closed, so depth alone makes this text fail. The
    // callback id stands before the nested part, yet no callback may go out.
    EXPECT_EQ(WebViewBridge::callFromJavaScript(deep.c_str()), "");
    // Checked once at the end, so it covers each text above, the null pointer and the deep
    // nesting.
    EXPECT_TRUE(recorder.urls.empty());
}

TEST(Dispatcher, TextAfterTheParameterObjectIsIgnored) {
    CallbackRecorder recorder;
    WebViewBridge::callFromJavaScript("testCallback{\"callback\":3}xyz");
    EXPECT_EQ(recorder.urls,
              std::vector<std::string>{"javascript:$.nativefn.callCallback(3, {foo: 42})"});
}

// A callback member of the wrong kind must not abort the command.
TEST(Dispatcher, OddCallbackValuesReadAsNumbersOrZero) {
    CallbackRecorder recorder;
    // A quoted number is not parsed, so "7" gives 0. The next calls show 7.9 cut to 7, 1e300 held
    // at the largest int, and an array read as 0.
    WebViewBridge::callFromJavaScript("testCallback{\"callback\":\"7\"}");
    WebViewBridge::callFromJavaScript("testCallback{\"callback\":7.9}");
    WebViewBridge::callFromJavaScript("testCallback{\"callback\":1e300}");
    WebViewBridge::callFromJavaScript("testCallback{\"callback\":[1]}");
    EXPECT_EQ(recorder.urls, (std::vector<std::string>{
                                 "javascript:$.nativefn.callCallback(0, {foo: 42})",
                                 "javascript:$.nativefn.callCallback(7, {foo: 42})",
                                 "javascript:$.nativefn.callCallback(2147483647, {foo: 42})",
                                 "javascript:$.nativefn.callCallback(0, {foo: 42})",
                             }));
}

// The figure is truncated, not rounded: 60.9 frames per second answer 60.
TEST(Dispatcher, FrameRateIsTheDirectorsFigureTruncated) {
    CallbackRecorder recorder;
    // Expects 0 here, so no frame may have been drawn on the shared director earlier in the same
    // process.
    WebViewBridge::callFromJavaScript("getFrameRate{\"callback\":7}");
    // One frame lasting 1/60.9 seconds gives a figure of about 60.9; rounding would answer 61.
    stage::Director::instance().drawFrame(1.0 / 60.9);
    WebViewBridge::callFromJavaScript("getFrameRate{\"callback\":7}");
    EXPECT_EQ(recorder.urls, (std::vector<std::string>{
                                 "javascript:$.nativefn.callCallback(7, {\"fps\":0})",
                                 "javascript:$.nativefn.callCallback(7, {\"fps\":60})",
                             }));
}

TEST(Dispatcher, SettingsCommandsReachTheDirectorRendererAndWorld) {
    stage::Renderer& renderer = stage::Renderer::shared();
    struct Case {
        const char* text;
        bool batchDisabled;
    } batchCases[] = {
        {"setIsDisableSpriteBatchRenderer{\"isDisable\":true}", true},
        {"setIsDisableSpriteBatchRenderer{}", false},  // default false
        {"setIsDisableSpriteBatchRenderer{\"isDisable\":\"true\"}", true},
        {"setIsDisableSpriteBatchRenderer{\"isDisable\":1}", false},  // not a bool: default
    };
    for (const auto& c : batchCases) {
        SCOPED_TRACE(c.text);
        // Starts from the opposite value so that the command itself has to make the change. For
        // the row with {} the flag is first true, which shows that the default false is written
        // rather than the old value kept.
        renderer.setBatchDisabled(!c.batchDisabled);
        WebViewBridge::callFromJavaScript(c.text);
        EXPECT_EQ(renderer.isBatchDisabled(), c.batchDisabled);
    }

    WebViewBridge::callFromJavaScript("setAnimationInterval{\"value\":0.05}");
    EXPECT_DOUBLE_EQ(stage::Director::instance().animationInterval(), 0.05);

    WebViewBridge::callFromJavaScript("showNativeInfo{\"isShow\":true,\"x\":10,\"y\":30}");
    EXPECT_TRUE(MoxWorld::isDisplayNativeInfo());
    EXPECT_EQ(MoxWorld::getDisplayNativeInfoPoint().x, 10.f);
    EXPECT_EQ(MoxWorld::getDisplayNativeInfoPoint().y, 30.f);
    WebViewBridge::callFromJavaScript("showTinyNativeInfo{\"isShow\":true}");
    EXPECT_TRUE(MoxWorld::isDisplayTinyNativeInfo());
    // Members read directly: missing ones read as false and 0.
    WebViewBridge::callFromJavaScript("showNativeInfo{}");
    // The earlier call left true and x at 10, so false and 0 prove that missing members overwrite
    // the old values.
    EXPECT_FALSE(MoxWorld::isDisplayNativeInfo());
    EXPECT_EQ(MoxWorld::getDisplayNativeInfoPoint().x, 0.f);
}

TEST(Dispatcher, NewestListenerIsAskedFirstAndAHandlingListenerStopsEverything) {
    CallbackRecorder recorder;
    std::vector<std::string> log;
    RecordingListener first("first", log, false);
    RecordingListener second("second", log, false);
    // The bridge is handed the local object itself, so each listener has to be removed before the
    // test returns.
    WebViewBridge::addUserProcessCommand(first);
    WebViewBridge::addUserProcessCommand(second);
    WebViewBridge::callFromJavaScript("testCallback{\"callback\":1}");
    EXPECT_EQ(log, (std::vector<std::string>{"second:testCallback", "first:testCallback"}));
    EXPECT_EQ(recorder.urls.size(), 1u);  // nobody handled it: the built-in command ran

    RecordingListener taker("taker", log, true);
    WebViewBridge::addUserProcessCommand(taker);
    log.clear();
    EXPECT_EQ(WebViewBridge::callFromJavaScript("testCallback{\"callback\":1}"), "");
    EXPECT_EQ(WebViewBridge::callFromJavaScript("processAnimation{\"stream\":[]}"), "");
    // Neither "second" nor "first" appears, although both are still registered: the newest
    // listener's true ended the search.
    EXPECT_EQ(log, (std::vector<std::string>{"taker:testCallback", "taker:processAnimation"}));
    // Still the one URL from the first call, so the built-in testCallback did not run a second
    // time.
    EXPECT_EQ(recorder.urls.size(), 1u);

    EXPECT_TRUE(WebViewBridge::removeUserProcessCommand(taker));
    EXPECT_TRUE(WebViewBridge::removeUserProcessCommand(second));
    EXPECT_TRUE(WebViewBridge::removeUserProcessCommand(first));
    // Removing a listener that is no longer listed reports false.
    EXPECT_FALSE(WebViewBridge::removeUserProcessCommand(first));
}

TEST(Dispatcher, ListenerAddedTwiceIsListedTwiceAndRemovedOneAtATime) {
    std::vector<std::string> log;
    RecordingListener twice("twice", log, false);
    WebViewBridge::addUserProcessCommand(twice);
    WebViewBridge::addUserProcessCommand(twice);
    WebViewBridge::callFromJavaScript("stopMusic{}");
    EXPECT_EQ(log, (std::vector<std::string>{"twice:stopMusic", "twice:stopMusic"}));
    // Takes out a single entry, so the next command is logged once instead of twice.
    EXPECT_TRUE(WebViewBridge::removeUserProcessCommand(twice));
    log.clear();
    WebViewBridge::callFromJavaScript("stopMusic{}");
    EXPECT_EQ(log, std::vector<std::string>{"twice:stopMusic"});
    EXPECT_TRUE(WebViewBridge::removeUserProcessCommand(twice));
    EXPECT_FALSE(WebViewBridge::removeUserProcessCommand(twice));
}

}  // namespace

TEST(Dispatcher, ManagerSwitchesChangeOnlyWhenTheirMemberIsPresent) {
    using AnimationBuilder::AnimationBuilderManager;
    WebViewBridge::callFromJavaScript(R"(setIsEnableTouchEvent{"isEnable":true})");
    EXPECT_TRUE(AnimationBuilderManager::isEnableTouchEvent());
    EXPECT_FALSE(AnimationBuilderManager::isEnableScreenTouchEvent());
    // Only the screen switch is named, so the touch switch must keep the true set above.
    WebViewBridge::callFromJavaScript(R"(setIsEnableTouchEvent{"isEnableScreen":true})");
    EXPECT_TRUE(AnimationBuilderManager::isEnableTouchEvent());
    EXPECT_TRUE(AnimationBuilderManager::isEnableScreenTouchEvent());
    WebViewBridge::callFromJavaScript(
        R"(setIsEnableTouchEvent{"isEnable":false,"isEnableScreen":false})");
    EXPECT_FALSE(AnimationBuilderManager::isEnableTouchEvent());
    EXPECT_FALSE(AnimationBuilderManager::isEnableScreenTouchEvent());

    WebViewBridge::callFromJavaScript(R"(setKeepJsonCache{"isEnable":true})");
    EXPECT_TRUE(AnimationBuilderManager::isKeepJsonCache());
    // Unlike the two touch switches, this one does not keep its value when isEnable is missing: it
    // falls back to false.
    WebViewBridge::callFromJavaScript(R"(setKeepJsonCache{})");
    EXPECT_FALSE(AnimationBuilderManager::isKeepJsonCache());
}

// Every built-in command is found by exactly its name; prefixes, extensions, other cases and
// the empty name find nothing.
TEST(Dispatcher, CommandsAreFoundByTheirExactName) {
    // Walks the command table itself, so a newly added command is checked without editing this
    // test.
    for (const bridge::detail::BuiltinCommand& command : bridge::detail::builtinCommands()) {
        const std::string name = command.name;
        SCOPED_TRACE(name);
        EXPECT_EQ(bridge::detail::findBuiltinCommand(name), command.run);
        // Also demands that no command's name equals another's without its last letter; the next
        // check does the same for an added "s".
        EXPECT_EQ(bridge::detail::findBuiltinCommand(name.substr(0, name.size() - 1)), nullptr);
        EXPECT_EQ(bridge::detail::findBuiltinCommand(name + "s"), nullptr);
        std::string upper = name;
        // Shifts the first letter to upper case, for example testCallback to TestCallback. This
        // relies on each command name starting with a lower-case ASCII letter.
        upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
        EXPECT_EQ(bridge::detail::findBuiltinCommand(upper), nullptr);
    }
    EXPECT_EQ(bridge::detail::findBuiltinCommand(""), nullptr);
}
