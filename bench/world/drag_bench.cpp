// One frame of the drag action with inertia on 1,000 dragged nodes, beside one frame of the
// engine's MoveBy on the same nodes: both step each node's action once with dt 1/60, which
// moves every node. Scenarios:
//   dragFreeInertia       free mode, a flick whose inertia never decays (slowdownRate 0) inside
//                         a drag area too large to clamp: every frame moves and re-applies the
//                         position (the common case);
//   dragViewportInertia   viewport mode (scroll views), same inertia: every frame also rebuilds
//                         the content transform and hands it to the node (the worst case);
//   moveBy                the reference.
// Counters give the time per node; the ratio lines divide drag by MoveBy (1.0: a drag costs what
// a MoveBy costs). The worst setting is printed beside the best.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <memory>
#include <vector>

#include "animation/node.h"
#include "bench/support/ratio_main.h"
#include "engine/action.h"
#include "engine/node.h"
#include "render/tnode.h"
#include "world/ab_drag.h"

namespace {

constexpr int kNodes = 1000;
constexpr float kDt = 1.f / 60.f;

struct DraggedNode {
    GL2::TNode<stage::Node> render;
    AnimationBuilder::AnimationBuilderNode node{nullptr, &render};
    DraggedNode() { render.engineNode.setUserData(&node); }
};

struct Scene {
    std::vector<std::unique_ptr<DraggedNode>> nodes;
    std::vector<stage::Action*> actions;
    Scene() {
        for (int i = 0; i < kNodes; ++i) {
            nodes.push_back(std::make_unique<DraggedNode>());
        }
    }
    ~Scene() {
        for (stage::Action* action : actions) {
            action->stop();
            action->release();
        }
    }
    void run(stage::Action* action, DraggedNode& n) {
        action->retain();
        action->startWithTarget(&n.render.engineNode);
        actions.push_back(action);
    }
    void frame() {
        for (stage::Action* action : actions) {
            action->step(kDt);
        }
    }
};

void runDrag(benchmark::State& state, bool viewport) {
    Scene scene;
    for (auto& n : scene.nodes) {
        Mox::ABDrag* drag = Mox::ABDrag::create(FLT_MAX);
        drag->setSlowdownRate(0.f);
        if (viewport) {
            drag->setViewport({100.f, 100.f});
            drag->setContentSize({1e9f, 1e9f});
        } else {
            drag->setDragArea({-1e9f, -1e9f, 2e9f, 2e9f});
        }
        scene.run(drag, *n);
        drag->step(kDt);  // bounds
        drag->dragStart();
        drag->dragMove(-1.f, -1.f);
        drag->dragEnd(-5.f, -3.f, 10);
    }
    // What a step computes reaches the node at the next one: two frames put the flick on it.
    scene.frame();
    scene.frame();
    for (auto _ : state) {
        scene.frame();
    }
    const float x = scene.nodes.front()->render.engineNode.position().x +
                    scene.nodes.front()->render.engineNode.additionalTransform().tx;
    if (!(x < -1.f)) {
        state.SkipWithError("the drag did not move its node");
    }
    state.counters["ns_per_node"] =
        benchmark::Counter(double(kNodes) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void dragFreeInertia(benchmark::State& state) {
    runDrag(state, false);
}
BENCHMARK(dragFreeInertia)->Unit(benchmark::kMicrosecond);

void dragViewportInertia(benchmark::State& state) {
    runDrag(state, true);
}
BENCHMARK(dragViewportInertia)->Unit(benchmark::kMicrosecond);

void moveBy(benchmark::State& state) {
    Scene scene;
    for (auto& n : scene.nodes) {
        scene.run(stage::MoveBy::create(1e6f, {-1e6f, -6e5f}), *n);
        n->render.engineNode.setPosition(0.f, 0.f);
    }
    scene.frame();  // the first step applies t = 0
    for (auto _ : state) {
        scene.frame();
    }
    if (!(scene.nodes.front()->render.engineNode.position().x < 0.f)) {
        state.SkipWithError("MoveBy did not move its node");
    }
    state.counters["ns_per_node"] =
        benchmark::Counter(double(kNodes) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(moveBy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return mox::bench::runWithRatios(
        argc, argv,
        {
            {"drag per node vs MoveBy per node, free mode (best)", "dragFreeInertia", "moveBy"},
            {"drag per node vs MoveBy per node, viewport mode (worst)", "dragViewportInertia",
             "moveBy"},
        });
}
