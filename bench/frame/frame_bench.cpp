// Cost of an empty frame on the headless surface: clear the colour target and wait for the
// driver to finish, as the host's swap does. Arguments are the surface width and height.

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/gl_context.h"
#include "platform/image.h"

namespace {

void emptyFrame(benchmark::State& state) {
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto gl = platform::HeadlessGlContext::create(width, height);
    if (!gl) {
        state.SkipWithError("no headless OpenGL ES 2.0 context");
        return;
    }
    gl->bindTarget();
    glClearColor(0.25f, 0.5f, 0.75f, 1.f);
    // Warm-up: the first clear and finish allocate the driver's buffers.
    glClear(GL_COLOR_BUFFER_BIT);
    gl->finish();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        gl->finish();
    }
    // The frames must have drawn what they were asked to: check one pixel after timing.
    const platform::RgbaImage image = gl->readPixels();
    const uint8_t* p = image.empty() ? nullptr : image.at(width / 2, height / 2);
    if (p == nullptr || p[0] != 64 || p[1] != 128 || p[2] != 191 || p[3] != 255) {
        state.SkipWithError("the cleared frame has the wrong colour");
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Repeated runs report their median and minimum; --benchmark_format=csv gives them as CSV.
BENCHMARK(emptyFrame)
    ->Args({640, 960})
    ->Args({320, 480})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });

BENCHMARK_MAIN();
