// Cost of an empty frame on the headless surface: clear the colour target and wait for the
// driver to finish, as the host's swap does (arguments: the surface width and height); and the
// same through the runtime, whose world has no layer yet: director, scheduler, world update
// and visit, hit snapshot and the renderer's frame.

#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bridge/host_entry.h"
#include "engine/director.h"
#include "platform/clock.h"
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

void emptyWorldFrame(benchmark::State& state) {
    // The runtime starts once per process; its surface stays for every run.
    static std::unique_ptr<platform::HeadlessGlContext> gl =
        platform::HeadlessGlContext::create(640, 960);
    if (!gl || !gl->makeCurrent()) {
        state.SkipWithError("no headless OpenGL ES 2.0 context");
        return;
    }
    platform::HostClock::setManual(true);
    stage::Director& director = stage::Director::instance();
    if (!director.hasGLView()) {
        HostEntry::nativeInit(640, 960, 0);
    }
    HostEntry::renderFrame();
    gl->finish();
    const uint64_t before = director.totalFrames();
    for (auto _ : state) {
        platform::HostClock::advance(1.0 / 60.0);
        HostEntry::renderFrame();
        gl->finish();
    }
    if (director.totalFrames() - before != static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("the runtime skipped frames");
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

BENCHMARK(emptyWorldFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });

BENCHMARK_MAIN();
