// Cost of hit testing with 1,000 hit-testable nodes: the per-frame rebuild of the hit bounds
// list (updateHitBoundsList) beside the bare world transforms of the same engine nodes, and
// one topmost-node query (getHitNode) beside a bare scan of the same list. The point queried
// lies under the bottom node only, so the query walks every entry: its worst case.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "animation/node.h"
#include "animation/node_root.h"
#include "animation/touch_test.h"
#include "engine/node.h"
#include "render/node.h"
#include "render/node_base.h"

namespace {

using AnimationBuilder::AnimationBuilderNode;
using AnimationBuilder::TouchTest;
using AnimationBuilder::TPoint;
using AnimationBuilder::TRect;

constexpr int kNodes = 1000;

// The layer under test, with one 8 × 8 hit rectangle per node. The constructor has to load the
// tree before it can find nodes by name, and give them positions and bounds before the list is
// first filled.
struct Scene {
    Scene() : parent(std::make_unique<GL2::Node>()) {
        std::string text = R"({"ver": 1.0, "tree": [)";
        for (int i = 0; i < kNodes; ++i) {
            text += (i > 0 ? "," : "");
            text += R"({"name": "n)" + std::to_string(i) +
                    R"(", "type": "null", "attrs": {"visible": true}})";
        }
        text += "]}";
        root = new AnimationBuilder::AnimationBuilderNodeRoot(nullptr, parent.get(), "hit.json");
        root->setJsonData(text);
        // As on a 480-unit-high screen, so that layer coordinates are screen coordinates.
        root->getRenderNode()->engineNode.setPosition(0.f, 480.f);
        for (int i = 0; i < kNodes; ++i) {
            AnimationBuilderNode* node = root->find(("n" + std::to_string(i)).c_str());
            stage::Node& engine = node->getRenderNode()->engineNode;
            engine.setScale(1.f);
            // Node 0 (drawn first, so bottom) alone covers (0, 0); the rest lie to the right.
            engine.setPosition(i == 0 ? 0.f : 20.f + static_cast<float>(i % 30) * 10.f,
                               static_cast<float>(i % 40) * 10.f);
            TouchTest::addHitBounds(*node, stage::Rect(0, 0, 8, 8), "r");
            nodes.push_back(node);
        }
        // The ordering is started afresh, then given the nodes from n0 upwards, the order they are
        // drawn in; the list is filled last, from the finished order.
        TouchTest::initOrderHitTestNode();
        for (AnimationBuilderNode* node : nodes) {
            TouchTest::orderHitTestNode(node);
        }
        TouchTest::updateHitBoundsList(list);
    }
    // Runs before the members are destroyed, so the root is deleted while its parent still exists.
    ~Scene() { root->deleteNode(); }

    std::unique_ptr<GL2::Node> parent;
    AnimationBuilder::AnimationBuilderNodeRoot* root = nullptr;
    std::vector<AnimationBuilderNode*> nodes;
    std::vector<TRect<float>> list;
};

// Built on first use and shared by all benchmarks and main. getHitNode is given no scene and works
// from TouchTest's own state, so a second scene would add its nodes to the same state.
Scene& scene() {
    static Scene s;
    return s;
}

void BM_UpdateHitBoundsList1000(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        TouchTest::updateHitBoundsList(s.list);
        benchmark::DoNotOptimize(s.list.data());
    }
    // A list of another length would make the timing meaningless, so the run is reported as an
    // error. The check stands outside the timed loop.
    if (s.list.size() != kNodes) {
        state.SkipWithError("list does not hold one rectangle per node");
    }
}

void BM_WorldTransforms1000(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        for (AnimationBuilderNode* node : s.nodes) {
            const stage::AffineTransform t =
                node->getRenderNode()->engineNode.nodeToWorldTransform();
            // Keeps the compiler from dropping a transform whose result nobody reads.
            benchmark::DoNotOptimize(t);
        }
    }
}

void BM_GetHitNode1000(benchmark::State& state) {
    Scene& s = scene();
    TRect<float> rect;
    AnimationBuilderNode* hit = nullptr;
    for (auto _ : state) {
        hit = TouchTest::getHitNode(TPoint<float>{1.f, 1.f}, rect, false, nullptr);
        benchmark::DoNotOptimize(hit);
    }
    // Only n0's rectangle, 0 to 8 on both axes, holds (1, 1); another answer means the query did
    // not do the work to be measured.
    if (hit != s.nodes.front()) {
        state.SkipWithError("the bottom node was not found");
    }
}

void BM_BareListScan1000(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        int found = -1;
        for (size_t i = 0; i < s.list.size(); ++i) {
            const TRect<float>& r = s.list[i];
            // Half-open test: the left and top edges count as inside, x + width and y + height do
            // not. The scan stops at the first match, so its length depends on where n0 stands in
            // the list.
            if (r.x <= 1.f && 1.f < r.x + r.width && r.y <= 1.f && 1.f < r.y + r.height) {
                found = static_cast<int>(i);
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

BENCHMARK(BM_UpdateHitBoundsList1000);
BENCHMARK(BM_WorldTransforms1000);
BENCHMARK(BM_GetHitNode1000);
BENCHMARK(BM_BareListScan1000);

// Nanoseconds per call of fn, over enough calls for a stable figure.
template <typename Fn>
double nsPerCall(Fn fn) {
    // The clock is read once around all calls, which spreads its cost: 4 ms in total gives
    // 4,000,000 / 2000 = 2000 ns per call.
    constexpr int kCalls = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) {
        fn();
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / kCalls;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // If a command-line filter ran no benchmark, the scene is built here, before any of the
    // timings below.
    Scene& s = scene();
    TRect<float> rect;
    // The ratios come from these separate timings, not from the benchmark results above, so they
    // are printed whatever filter was given. A rebuild of 30,000 ns beside transforms of 20,000 ns
    // prints 1.50.
    const double rebuild = nsPerCall([&] { TouchTest::updateHitBoundsList(s.list); });
    const double transforms = nsPerCall([&] {
        for (AnimationBuilderNode* node : s.nodes) {
            benchmark::DoNotOptimize(node->getRenderNode()->engineNode.nodeToWorldTransform());
        }
    });
    const double query = nsPerCall([&] {
        benchmark::DoNotOptimize(TouchTest::getHitNode({1.f, 1.f}, rect, false, nullptr));
    });
    const double scan = nsPerCall([&] {
        for (const TRect<float>& r : s.list) {
            if (r.x <= 1.f && 1.f < r.x + r.width && r.y <= 1.f && 1.f < r.y + r.height) {
                benchmark::DoNotOptimize(&r);
                break;
            }
        }
    });
    std::printf(
        "ratio updateHitBoundsList/world transforms (1000 nodes): %.2f (%.0f ns vs %.0f ns)\n",
        rebuild / transforms, rebuild, transforms);
    std::printf(
        "ratio getHitNode/bare list scan (1000 nodes, worst case): %.2f (%.0f ns vs %.0f ns)\n",
        query / scan, query, scan);
    benchmark::Shutdown();
    return 0;
}
