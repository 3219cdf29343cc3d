// Building and destroying layers: the example layer from its text, and generated projects of
// 1,000 and 10,000 nodes. Each build (the root, the parse and the node tree with its render
// nodes and tracks) is set beside jsoncpp parsing the same text alone (goal: at most 2×);
// build and destroy print their time per node for both sizes, which should stay flat (linear
// growth). Before the runs, the memory a built layer holds is printed per node beside the
// project text per node (goal: at most 2×), once for the layer's own objects and once with its
// parsed JSON.
//
// The example's images load once into the texture cache when a GLES2 context exists; without
// one they are looked up and fail each time, and the example's figures say so.
#include <benchmark/benchmark.h>
#include <json/reader.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "animation/environment.h"
#include "animation/node_root.h"
#include "bench/support/gl_stage.h"
#include "bench/support/ratio_main.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_view.h"
#include "engine/ref.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "render/node.h"
#include "render/texture_cache.h"

// ---- Live heap bytes, counted through the global allocation functions ----------------------

namespace {
size_t g_liveBytes = 0;
}  // namespace

void* operator new(size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    g_liveBytes += malloc_usable_size(p);
    return p;
}

void operator delete(void* p) noexcept {
    if (p != nullptr) {
        g_liveBytes -= malloc_usable_size(p);
        std::free(p);
    }
}

void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

namespace {

std::string readExample() {
    std::ifstream in(std::string(MOX_SOURCE_DIR) + "/examples/layer/layer.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// count nodes: groups of ten, a plain node holding nine children, each with two tracks.
std::string generateProject(int count) {
    std::string text = R"({"ver": 1.0, "fps": 60, "tag": {"all": [0, 120, 1]}, "tree": [)";
    char node[512];
    for (int i = 0; i < count; ++i) {
        const bool group = i % 10 == 0;
        if (group && i > 0) {
            text += "]},";
        } else if (!group) {
            text += i % 10 == 1 ? "" : ",";
        }
        std::snprintf(
            node, sizeof node,
            R"({"name": "n%d", "type": "null", "attrs": {"frame": [%d, %d, 0, 0], )"
            R"("alpha": 1, "visible": true, "anime": {)"
            R"("posX": [{"point": [0, %d, 120, %d]}], )"
            R"("alpha": [{"type": "spline", "point": [0, 1, 40, 0.5, 80, 0.5, 120, 1]}]}})",
            i, i % 320, i % 480, i % 320, (i * 7) % 320);
        text += node;
        text += group ? R"(, "children": [)" : "}";
    }
    if (count > 0) {
        text += "]}";
    }
    text += "]}";
    return text;
}

const std::string& projectText(int which) {
    static const std::string example = readExample();
    static const std::string small = generateProject(1000);
    static const std::string large = generateProject(10000);
    return which == 0 ? example : which == 1 ? small : large;
}

// The animation nodes a project builds (the root included).
int nodeCount(int which) {
    static int counts[3] = {-1, -1, -1};
    if (counts[which] < 0) {
        GL2::Node parent;
        auto* root = new AnimationBuilder::AnimationBuilderNodeRoot(nullptr, &parent, "bench");
        root->setJsonData(projectText(which));
        counts[which] = AnimationBuilder::getAnimationBuilderNodeCounter();
        root->deleteNode();
    }
    return counts[which];
}

const char* label(int which) {
    return which == 0 ? "example" : which == 1 ? "1000" : "10000";
}

void BM_ParseJson(benchmark::State& state) {
    const std::string& text = projectText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        Json::Value json;
        Json::Reader reader;
        if (!reader.parse(text, json, false)) {
            state.SkipWithError("project does not parse");
            return;
        }
        benchmark::DoNotOptimize(json);
    }
    state.SetLabel(label(static_cast<int>(state.range(0))));
}

void BM_BuildLayer(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::string& text = projectText(which);
    const int nodes = nodeCount(which);
    GL2::Node parent;
    for (auto _ : state) {
        auto* root = new AnimationBuilder::AnimationBuilderNodeRoot(nullptr, &parent, "bench");
        if (!root->setJsonData(text)) {
            state.SkipWithError("layer does not load");
        }
        state.PauseTiming();
        root->deleteNode();
        state.ResumeTiming();
    }
    // Seconds per node, printed with an SI prefix (u: microseconds, n: nanoseconds).
    state.counters["time_per_node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * nodes,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(label(which));
}

void BM_DestroyLayer(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const std::string& text = projectText(which);
    const int nodes = nodeCount(which);
    GL2::Node parent;
    for (auto _ : state) {
        state.PauseTiming();
        auto* root = new AnimationBuilder::AnimationBuilderNodeRoot(nullptr, &parent, "bench");
        root->setJsonData(text);
        state.ResumeTiming();
        root->deleteNode();
    }
    // Seconds per node, printed with an SI prefix (u: microseconds, n: nanoseconds).
    state.counters["time_per_node"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * nodes,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(label(which));
}

BENCHMARK(BM_ParseJson)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildLayer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DestroyLayer)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Live bytes a built layer holds per node, beside the project text per node.
void printMemory(int which) {
    const std::string& text = projectText(which);
    GL2::Node parent;
    const size_t before = g_liveBytes;
    size_t jsonBytes = 0;
    {
        Json::Value json;
        Json::Reader reader;
        reader.parse(text, json, false);
        jsonBytes = g_liveBytes - before;
    }
    const size_t start = g_liveBytes;
    auto* root = new AnimationBuilder::AnimationBuilderNodeRoot(nullptr, &parent, "bench");
    root->setJsonData(text);
    const size_t withJson = g_liveBytes - start;
    const int nodes = AnimationBuilder::getAnimationBuilderNodeCounter();
    root->deleteNode();
    const size_t own = withJson > jsonBytes ? withJson - jsonBytes : 0;
    const double textPerNode = static_cast<double>(text.size()) / nodes;
    std::printf(
        "memory %s: %d nodes, text %.0f B/node, layer %.0f B/node (ratio %.2f), "
        "layer with its JSON %.0f B/node (ratio %.2f)\n",
        label(which), nodes, textPerNode, static_cast<double>(own) / nodes,
        static_cast<double>(own) / nodes / textPerNode, static_cast<double>(withJson) / nodes,
        static_cast<double>(withJson) / nodes / textPerNode);
}

}  // namespace

int main(int argc, char** argv) {
    std::unique_ptr<platform::HeadlessGlContext> context = mox::bench::makeGlStage(320, 480);
    if (context == nullptr) {
        std::printf("no GLES2 context: the example's images do not load\n");
    }
    stage::FileUtils::instance().setResourceRoot(std::string(MOX_SOURCE_DIR) + "/examples/layer");
    for (int which = 0; which < 3; ++which) {
        printMemory(which);
    }
    const int status = mox::bench::runWithRatios(
        argc, argv,
        {{"build/parse example", "BM_BuildLayer/0", "BM_ParseJson/0"},
         {"build/parse 1000", "BM_BuildLayer/1", "BM_ParseJson/1"},
         {"build/parse 10000", "BM_BuildLayer/2", "BM_ParseJson/2"},
         {"build 10000/1000 (10 is linear)", "BM_BuildLayer/2", "BM_BuildLayer/1"},
         {"destroy 10000/1000 (10 is linear)", "BM_DestroyLayer/2", "BM_DestroyLayer/1"}});
    // The example's textures stay in the engine cache until it is emptied.
    stage::AutoreleasePool::drain();
    GL2::TextureCache::cleanTexture();
    stage::TextureCache::shared().removeAllTextures();
    stage::Director::instance().reset();
    return status;
}
