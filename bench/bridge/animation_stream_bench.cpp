// Sub-commands per second for a "processAnimation" stream of 10 setter steps on a loaded layer,
// beside jsoncpp parsing the same command's parameter text alone.
//
// On a shared machine: --benchmark_enable_random_interleaving=true --benchmark_repetitions=40
// --benchmark_min_time=0.02 (both sides see the same load; the ratio takes each side's fastest
// repetition).

#include <benchmark/benchmark.h>

#include <string>

#include "animation/controller.h"
#include "animation/manager.h"
#include "bench/bridge/json_parse_alone.h"
#include "bench/support/ratio_main.h"
#include "bridge/web_view_bridge.h"

namespace {

// Must equal the number of entries in the steps array below, since both benchmarks multiply their
// iterations by it to report items.
constexpr int kSteps = 10;

// Built once and kept in a static, so the c_str() pointers both benchmarks take stay valid while
// they run.
const std::string& command() {
    static const std::string text = [] {
        std::string stream;
        // The layer and node names have to match the tree that loadLayer sets up.
        const char* steps[] = {
            R"({"exec":"setVisible","layer":"main","node":"a","visible":true})",
            R"({"exec":"setAlpha","layer":"main","node":"b","alpha":0.5})",
            R"({"exec":"setRot","layer":"main","node":"c","z":30})",
            R"({"exec":"setColor","layer":"main","node":"a","rgb":65280})",
            R"({"exec":"setZOrder","layer":"main","node":"b","z":2})",
            R"({"exec":"setPosition","layer":"main","node":"c","x":10,"y":20})",
            R"({"exec":"setScale","layer":"main","node":"a","scale":[1,2]})",
            R"({"exec":"setIsCascadeAlpha","layer":"main","node":"b","isCascade":true})",
            R"({"exec":"setIsHitTestEnable","layer":"main","node":"c","isHitTest":false})",
            R"({"exec":"stop","layer":"main","node":"a","descendant":true})",
        };
        for (const char* step : steps) {
            // The stream is empty only before the first step, so commas fall between steps and
            // none leads or trails.
            stream += stream.empty() ? "" : ",";
            stream += step;
        }
        return "processAnimation{\"stream\":[" + stream + "]}";
    }();
    return text;
}

class NullController : public AnimationBuilder::AnimationBuilderController {};

void loadLayer() {
    // Static because its address is handed to the manager: it has to outlive this call and last
    // until main removes the layers.
    static NullController controller;
    // The benchmark function can be entered more than once per process; later entries find the
    // layer and keep it.
    if (AnimationBuilder::AnimationBuilderManager::getAnimeData("main") != nullptr) {
        return;
    }
    AnimationBuilder::AnimationBuilderManager::setJsonData("main",
                                                           R"({"ver": 1.0, "fps": 60, "tree": [
            {"name": "a", "type": "null", "attrs": {"visible": true}, "children": [
             {"name": "b", "type": "null", "attrs": {"visible": true}},
             {"name": "c", "type": "null", "attrs": {"visible": true}}]}]})",
                                                           &controller, nullptr, nullptr);
    // Keep the layer's project file around between streams, as a page would.
    WebViewBridge::_fileCacheRefCounter = 1;
}

void BM_SetterStream(benchmark::State& state) {
    // Loading happens ahead of the loop, so only the dispatch of the stream is timed.
    loadLayer();
    const char* text = command().c_str();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WebViewBridge::callFromJavaScript(text));
    }
    // One call carries ten steps, so 1000 iterations count as 10000 items.
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_SetterStream);

void BM_JsonParseAlone(benchmark::State& state) {
    // Parses the very text the setter stream sends, from its first brace on, so the two times
    // differ only by what the bridge does beyond parsing.
    mox::bench::parseParametersAlone(state, command().c_str());
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_JsonParseAlone);

}  // namespace

int main(int argc, char** argv) {
    const int rc = mox::bench::runWithRatios(
        argc, argv, {{"setter stream over jsoncpp parse", "BM_SetterStream", "BM_JsonParseAlone"}});
    // Layers go after the last benchmark but before static destruction, while the controller they
    // were given still exists. A ratio of 3 would mean the whole stream takes three times the bare
    // parse.
    AnimationBuilder::AnimationBuilderManager::removeAllLayer();
    return rc;
}
