// Commands per second through the script command dispatcher, beside jsoncpp parsing the same
// parameter text alone: the dispatcher's own cost is the ratio's excess over 1.
//
// On a shared machine: --benchmark_enable_random_interleaving=true --benchmark_repetitions=40
// --benchmark_min_time=0.02 (both sides see the same load; the ratio takes each side's fastest
// repetition).

#include <benchmark/benchmark.h>

#include "bench/bridge/json_parse_alone.h"
#include "bench/support/ratio_main.h"
#include "bridge/web_view_bridge.h"

namespace {

// A small command near the end of the built-in table whose handler sends no callback, so only
// parsing, matching and the handler's own reads are measured.
constexpr const char* kCommand = R"(setKeepJsonCache{"isEnable":false,"callback":12})";

void BM_Dispatch(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(WebViewBridge::callFromJavaScript(kCommand));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Dispatch);

void BM_JsonParseAlone(benchmark::State& state) {
    mox::bench::parseParametersAlone(state, kCommand);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JsonParseAlone);

}  // namespace

int main(int argc, char** argv) {
    return mox::bench::runWithRatios(
        argc, argv, {{"dispatch over jsoncpp parse", "BM_Dispatch", "BM_JsonParseAlone"}});
}
