// One frame of 100 layers of 100 animated nodes each (position, scale, rotation and alpha
// tracks, nothing drawn): the manager's updateFrame plus the visit of the world, per animated
// node, beside the engine's bare update and visit of 10,000 plain nodes moved the same way by
// hand (goal: the frame at most 1 ms on one core in the release build).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "animation/manager.h"
#include "bench/support/gl_stage.h"
#include "bench/support/ratio_main.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "platform/gl_context.h"
#include "render/node.h"

namespace {

using AnimationBuilder::AnimationBuilderManager;
using AnimationBuilder::LoopFlag;

// Both benchmarks move 100 × 100 = 10,000 nodes per iteration; the per-node counters divide by
// this product.
constexpr int kLayers = 100;
constexpr int kNodes = 100;

// Builds the text one layer is loaded from. Each raw string stops inside the quoted name so that
// the index can be put in, giving "n0" to "n99". The tracks' end values are the ones
// BM_EngineFrame uses by hand, so a change here needs the same change there.
std::string project() {
    std::string text = R"({"ver": 1.0, "fps": 60, "tag": {"loop": [0, 120, 1]}, "tree": [)";
    for (int i = 0; i < kNodes; ++i) {
        if (i != 0) {
            text += ",";
        }
        text += R"({"name": "n)" + std::to_string(i) +
                R"(", "type": "null", "attrs": {"visible": true, "anime": {
                "posX": [{"point": [0, 0, 120, 300]}], "posY": [{"point": [0, 0, 120, 400]}],
                "scaleX": [{"point": [0, 1, 120, 2]}], "scaleY": [{"point": [0, 1, 120, 2]}],
                "rotZ": [{"point": [0, 0, 120, 360]}], "alpha": [{"point": [0, 1, 120, 0]}]}}})";
    }
    return text + "]}";
}

// Loading and starting the layers happens before the timed loop, so only the frame itself is
// measured.
void BM_ManagerFrame(benchmark::State& state) {
    GL2::Node world;
    const std::string text = project();
    for (int i = 0; i < kLayers; ++i) {
        const std::string name = "layer" + std::to_string(i);
        AnimationBuilderManager::setJsonData(name.c_str(), text.c_str(), nullptr, &world,
                                             "frame.json");
        AnimationBuilderManager::play(name.c_str(), "loop", nullptr, LoopFlag::Default, nullptr,
                                      0.f, nullptr, 1.f);
    }
    for (auto _ : state) {
        // At the project's 60 fps, a step of 1/60 second advances each layer by one frame.
        AnimationBuilderManager::updateFrame(1.f / 60);
        world.engine().visit();
    }
    // The inverted rate is time / (iterations × 10,000), in seconds and printed with an SI prefix:
    // a frame of 1 ms gives 100n.
    state.counters["ns/node"] = benchmark::Counter(
        static_cast<double>(kLayers * kNodes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The manager's layers are static state and hang under the local world. They must go before it
    // does, and before the framework calls this function again with another iteration count.
    AnimationBuilderManager::removeAllLayer();
}

void BM_EngineFrame(benchmark::State& state) {
    stage::Node world;
    std::vector<std::unique_ptr<stage::Node>> layers;
    std::vector<std::unique_ptr<stage::Node>> nodes;
    for (int i = 0; i < kLayers; ++i) {
        layers.push_back(std::make_unique<stage::Node>());
        world.addChild(layers.back().get());
        for (int j = 0; j < kNodes; ++j) {
            nodes.push_back(std::make_unique<stage::Node>());
            layers.back()->addChild(nodes.back().get());
        }
    }
    float frame = 0.f;
    for (auto _ : state) {
        // Wraps at 120, the length of the tag. At frame 60, t is 0.5: position (150, 200), scale
        // 1.5, rotation 180 and alpha 0.5.
        frame = std::fmod(frame + 1.f, 120.f);
        const float t = frame / 120.f;
        for (auto& node : nodes) {
            node->update(1.f / 60);
            node->setPosition(300.f * t, 400.f * t);
            node->setScaleX(1.f + t);
            node->setScaleY(1.f + t);
            node->setRotation(360.f * t);
            node->setAlpha(1.f - t);
        }
        world.visit();
    }
    state.counters["ns/node"] = benchmark::Counter(
        static_cast<double>(kLayers * kNodes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // The vectors own the nodes, so the parent links are cut while all of them still live.
    for (auto& layer : layers) {
        layer->removeAllChildren();
    }
    world.removeAllChildren();
}

BENCHMARK(BM_ManagerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<platform::HeadlessGlContext> context = mox::bench::makeGlStage(320, 480);
    // The two names are those of the functions registered above; renaming one means changing it
    // here.
    const int status = mox::bench::runWithRatios(
        argc, argv, {{"manager frame/engine frame", "BM_ManagerFrame", "BM_EngineFrame"}});
    // The pool and the director are emptied while the context, a local of main, still exists.
    stage::AutoreleasePool::drain();
    stage::Director::instance().reset();
    return status;
}
