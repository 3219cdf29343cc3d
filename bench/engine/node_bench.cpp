// CPU cost of the scene graph without drawing:
//   nodeTransform   node → parent transform recomputed after a property change, per node
//                   (position, rotation, scale and anchor all set);
//   nodeWorldTransform  node → world through a chain of the given depth, per query;
//   nodeFrame       one director frame over N nodes in groups of 100 under a scene: every
//                   node's scheduled update turns it (so every transform is dirty), then the
//                   visit computes the drawn state of each; no GL.
// Each checks a result after timing, so that the work cannot be optimised away.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/director.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/scene.h"

namespace {

// A node that counts as drawing content (so the visit reaches it) and turns every update.
class TurningNode : public stage::Node {
  public:
    TurningNode() { setDrawsContent(true); }
    void update(float dt) override { setRotation(rotation() + 90.f * dt); }
    void draw() override {
        ++draws;
        drawnX += drawnTransform().tx;
    }
    int64_t draws = 0;
    double drawnX = 0.0;
};

void nodeTransform(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<stage::Node*> nodes;
    for (int i = 0; i < count; ++i) {
        stage::Node* node = stage::Node::create();
        node->retain();
        node->setContentSize(stage::Size(32, 32));
        nodes.push_back(node);
    }
    stage::AutoreleasePool::drain();
    float angle = 0.f;
    double sum = 0.0;
    for (auto _ : state) {
        angle += 1.f;
        for (stage::Node* node : nodes) {
            node->setPosition(angle, -angle);
            node->setRotation(angle);
            node->setScale(1.5f);
            node->setAnchorPoint(stage::Point(0.5f, 0.5f));
            sum += node->nodeToParentTransform().tx;
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
    if (!std::isfinite(sum)) {
        state.SkipWithError("transforms went non-finite");
    }
    for (stage::Node* node : nodes) {
        node->release();
    }
}
BENCHMARK(nodeTransform)->Arg(10000);

void nodeWorldTransform(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    stage::Node* root = stage::Node::create();
    root->retain();
    stage::Node* leaf = root;
    for (int i = 0; i < depth; ++i) {
        stage::Node* child = stage::Node::create();
        child->setPosition(1, 0);
        child->setRotation(5.f);
        leaf->addChild(child);
        leaf = child;
    }
    stage::AutoreleasePool::drain();
    float sum = 0.f;
    for (auto _ : state) {
        sum += leaf->nodeToWorldTransform().tx;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
    if (!std::isfinite(sum)) {
        state.SkipWithError("transforms went non-finite");
    }
    root->release();
}
BENCHMARK(nodeWorldTransform)->Arg(4)->Arg(16);

void nodeFrame(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    auto& director = stage::Director::instance();
    director.reset();
    stage::Scene* scene = stage::Scene::create();
    std::vector<TurningNode*> nodes;
    stage::Node* group = nullptr;
    for (int i = 0; i < count; ++i) {
        if (i % 100 == 0) {
            group = stage::Node::create();
            group->setPosition(static_cast<float>(i / 100), 0.f);
            scene->addChild(group);
        }
        auto* node = new TurningNode();
        node->setPosition(static_cast<float>(i % 100), static_cast<float>(i % 7));
        node->setContentSize(stage::Size(16, 16));
        node->setAnchorPoint(stage::Point(0.5f, 0.5f));
        node->scheduleUpdate(0);
        group->addChild(node, i % 3);
        node->release();
        nodes.push_back(node);
    }
    director.runWithScene(scene);
    director.drawFrame(1.0 / 60.0);  // warm-up frame
    for (auto _ : state) {
        director.drawFrame(1.0 / 60.0);
    }
    state.SetItemsProcessed(state.iterations() * count);
    // Every node was drawn on every frame (the warm-up one included), at finite places.
    for (const TurningNode* node : nodes) {
        if (node->draws != state.iterations() + 1 || !std::isfinite(node->drawnX)) {
            state.SkipWithError("a node was not visited");
            break;
        }
    }
    director.reset();
}
BENCHMARK(nodeFrame)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
