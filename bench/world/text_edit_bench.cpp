// A text field in a layer the page loaded, with the page's callbacks registered by
// "addCallback"; the host receives the callback URLs.
//   BM_Keystrokes               two keys typed into the field (a character, then backspace):
//                               two "action_textbox_text_changed" callback URLs, the label
//                               shown anew each time;
//   BM_TimelineChanges          two frame updates, each firing a timeline action of the same
//                               name on the same layer: the same callback twice (the reference);
//   BM_EndOfEdit/1000           return pressed on a field holding 1,000 characters ("é" and
//                               ASCII mixed, so the text URL-encodes to 4,500 bytes): the end
//                               and return callbacks, each carrying the encoded text; the edit
//                               is opened and filled outside the timing; /10 for a short text
//                               (the best setting);
//   BM_TimelineEnd              one frame update firing timeline actions of the same two names:
//                               the same two callbacks without text (the reference).
// Ratio lines compare each with its reference, measured in the same run.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "animation/manager.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "bench/support/ratio_main.h"
#include "bridge/host_entry.h"
#include "bridge/web_view_bridge.h"
#include "engine/edit_box.h"
#include "engine/file_utils.h"
#include "platform/clock.h"
#include "platform/gl_context.h"
#include "platform/host_calls.h"
#include "render/text_edit.h"

namespace {

namespace keyboard = stage::scripted_keyboard;
using AnimationBuilder::AnimationBuilderManager;

struct Received {
    long count = 0;
    size_t lastLength = 0;
};
Received g_received;

// The form: the field, and a root timeline whose tag "changes" (frames 0..60) fires the change
// action on every frame and whose tag "ends" (frames 100..160) fires the end and return
// actions on every frame (the references).
std::string project() {
    std::string actions;
    const auto add = [&actions](int frame, const char* name) {
        actions += actions.empty() ? "" : ",";
        actions += "{\"frame\": " + std::to_string(frame) + ", \"actionName\": \"" + name + "\"}";
    };
    for (int frame = 0; frame < 60; ++frame) {
        add(frame, "action_textbox_text_changed");
        add(100 + frame, "action_textbox_end_edit");
        add(100 + frame, "action_textbox_text_return");
    }
    return R"({"ver": 1.0, "fps": 60, "tag": {"changes": [0, 60, 1], "ends": [100, 160, 1]},
      "tree": [{"name": "field", "type": "textEdit", "attrs": {"visible": true, "alpha": 1,
                "scale": [1, 1], "frame": [20, 40, 280, 40], "fontSize": 24,
                "url": "DejaVu Sans", "placeHolderText": "name"}}],
      "action": [)" +
           actions + "]}";
}

bool setUp() {
    static bool ready = [] {
        static std::unique_ptr<platform::HeadlessGlContext> gl =
            platform::HeadlessGlContext::create(320, 480);
        if (gl == nullptr) {
            return false;
        }
        platform::HostClock::setManual(true);
        const std::filesystem::path root =
            std::filesystem::temp_directory_path() / "mox-bench-text-edit";
        std::filesystem::create_directories(root);
        std::ofstream(root / "form.json") << project();
        stage::FileUtils::instance().setResourceRoot(root.string());
        platform::HostCalls::setHandler([](const platform::HostCall& call, bool& found) {
            found = true;
            if (call.method == "callCallback" && !call.stringArgs.empty()) {
                ++g_received.count;
                g_received.lastLength = call.stringArgs[0].size();
            }
            return std::string();
        });
        keyboard::install();
        HostEntry::nativeInit(320, 480, 0);
        WebViewBridge::_fileCacheRefCounter = 1;
        WebViewBridge::callFromJavaScript(R"(processAnimation{"stream": [
            {"exec": "createLayer", "abproj": "/form.json", "layer": "form"},
            {"exec": "addCallback", "callback": 2, "event": "action_textbox_end_edit", "layer": "form"},
            {"exec": "addCallback", "callback": 3, "event": "action_textbox_text_changed", "layer": "form"},
            {"exec": "addCallback", "callback": 4, "event": "action_textbox_text_return", "layer": "form"}]})");
        return AnimationBuilderManager::getAnimeData("form") != nullptr;
    }();
    return ready;
}

GL2::TextEdit* field() {
    AnimationBuilder::AnimationBuilderNodeRoot* root =
        AnimationBuilderManager::getAnimeData("form");
    AnimationBuilder::AnimationBuilderNode* node = root ? root->find("field") : nullptr;
    return node ? dynamic_cast<GL2::TextEdit*>(node->getRenderNode()) : nullptr;
}

// Plays the root timeline whose actions fire on every frame, and checks one frame's callbacks.
bool playTimeline(const char* tag, long perFrame) {
    AnimationBuilderManager::play("form", tag, nullptr, AnimationBuilder::LoopFlag::True, nullptr,
                                  0.f, nullptr, 1.f);
    AnimationBuilderManager::updateFrame(1.f / 60.f);
    const long before = g_received.count;
    AnimationBuilderManager::updateFrame(1.f / 60.f);
    return g_received.count - before == perFrame;
}

void stopTimeline() {
    AnimationBuilderManager::stop("form", nullptr);
}

void BM_Keystrokes(benchmark::State& state) {
    if (!setUp() || field() == nullptr) {
        state.SkipWithError("no text field");
        return;
    }
    field()->openKeyboard(nullptr, false);
    keyboard::type("Hello, wor");
    const long before = g_received.count;
    for (auto _ : state) {
        keyboard::type("l");
        keyboard::backspace();
    }
    if (g_received.count - before != 2 * state.iterations()) {
        state.SkipWithError("a keystroke did not reach the page");
    }
    keyboard::pressReturn();
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_Keystrokes);

void BM_TimelineChanges(benchmark::State& state) {
    if (!setUp() || !playTimeline("changes", 1)) {
        state.SkipWithError("the timeline does not reach the page");
        return;
    }
    const long before = g_received.count;
    for (auto _ : state) {
        AnimationBuilderManager::updateFrame(1.f / 60.f);
        AnimationBuilderManager::updateFrame(1.f / 60.f);
    }
    stopTimeline();
    // Every frame fires one action except where the loop wraps (one frame in 60).
    if (g_received.count - before < 2 * state.iterations() * 58 / 60) {
        state.SkipWithError("a timeline action did not reach the page");
    }
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_TimelineChanges);

std::string longText(int characters) {
    std::string text;
    for (int i = 0; i < characters; ++i) {
        text += i % 4 == 0 ? "\xC3\xA9" : (i % 4 == 1 ? " " : "x");
    }
    return text;
}

void BM_EndOfEdit(benchmark::State& state) {
    if (!setUp() || field() == nullptr) {
        state.SkipWithError("no text field");
        return;
    }
    const std::string text = longText(static_cast<int>(state.range(0)));
    const long before = g_received.count;
    for (auto _ : state) {
        state.PauseTiming();
        field()->openKeyboard(text.c_str(), false);
        state.ResumeTiming();
        keyboard::pressReturn();
    }
    // The return callback carries the whole text, URL-encoded.
    if (g_received.count - before != 2 * state.iterations() ||
        g_received.lastLength < field()->text().size()) {
        state.SkipWithError("the end of the edit did not reach the page whole");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EndOfEdit)->Arg(1000)->Arg(10);

void BM_TimelineEnd(benchmark::State& state) {
    if (!setUp() || !playTimeline("ends", 2)) {
        state.SkipWithError("the timeline does not reach the page");
        return;
    }
    for (auto _ : state) {
        AnimationBuilderManager::updateFrame(1.f / 60.f);
    }
    stopTimeline();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimelineEnd);

}  // namespace

int main(int argc, char** argv) {
    const int rc = mox::bench::runWithRatios(
        argc, argv,
        {{"keystrokes over timeline actions", "BM_Keystrokes", "BM_TimelineChanges"},
         {"1,000-character end of edit over timeline actions", "BM_EndOfEdit/1000",
          "BM_TimelineEnd"},
         {"10-character end of edit over timeline actions", "BM_EndOfEdit/10", "BM_TimelineEnd"}});
    AnimationBuilderManager::removeAllLayer();
    return rc;
}
