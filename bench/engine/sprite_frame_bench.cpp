// Frame cost of a scene of many sprites on the headless surface (640 × 960 pixels over the
// 320 × 480 design space), split in two:
//   spriteFrameCpu       the engine's side: update (every sprite turns, so every transform is
//                        recomputed) and visit (quads built and batched; nothing reaches GL
//                        before the flush);
//   spriteFrameGl        the driver's side: the batch flushed and the frame finished (vertex
//                        processing, rasterising and blending in Mesa);
//   spriteFrameUnbatched the whole frame with one draw call per sprite (batching disabled).
// Each is timed by hand around its own part; the rest of the frame runs untimed in the same
// iteration. Argument: sprite count.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "platform/gl_context.h"
#include "platform/image.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 640;
constexpr int kHeight = 960;

platform::HeadlessGlContext* context() {
    static std::unique_ptr<platform::HeadlessGlContext> gl =
        platform::HeadlessGlContext::create(kWidth, kHeight);
    return gl.get();
}

struct SpriteScene {
    stage::Node* root = nullptr;
    std::vector<stage::Sprite*> sprites;

    SpriteScene(int count) {
        platform::RgbaImage image;
        image.width = image.height = 16;
        image.pixels.resize(16 * 16 * 4);
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            image.pixels[i] = uint8_t(i * 7);
            image.pixels[i + 1] = uint8_t(i * 3);
            image.pixels[i + 2] = 200;
            image.pixels[i + 3] = (i / 4) % 5 == 0 ? 128 : 255;
        }
        stage::Texture* texture = stage::Texture::createWithImage(image);
        root = stage::Node::create();
        root->retain();
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        for (int i = 0; i < count; ++i) {
            stage::Sprite* sprite = stage::Sprite::createWithTexture(texture);
            sprite->setTextureRect(stage::Rect(0, 0, 16, 16), false, stage::Size(24, 24));
            sprite->setPosition(next() * 320.f, next() * 480.f);
            sprite->setAlpha(0.5f + 0.5f * next());
            root->addChild(sprite);
            sprites.push_back(sprite);
        }
        stage::AutoreleasePool::drain();
    }
    ~SpriteScene() { root->release(); }

    void update(int frame) {
        for (size_t i = 0; i < sprites.size(); ++i) {
            sprites[i]->setRotation(float(frame) + float(i % 360));
        }
    }
};

bool frameHasContent() {
    const platform::RgbaImage image = context()->readPixels();
    uint64_t lit = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        lit += image.pixels[i + 2] != 0;
    }
    return lit > uint64_t(kWidth) * kHeight / 4;
}

enum class Part { Cpu, Gl, Unbatched };

void run(benchmark::State& state, Part part) {
    if (context() == nullptr) {
        state.SkipWithError("no headless OpenGL ES 2.0 context");
        return;
    }
    context()->bindTarget();
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.setGlDefaults(kWidth, kHeight, stage::Size(320, 480));
    renderer.setBatchDisabled(part == Part::Unbatched);
    SpriteScene scene(int(state.range(0)));
    int frame = 0;
    auto drawFrame = [&](double& cpu, double& gl) {
        const auto start = Clock::now();
        scene.update(frame++);
        renderer.beginFrame();
        scene.root->visit();
        const auto visited = Clock::now();
        renderer.endFrame();
        context()->finish();
        const auto finished = Clock::now();
        cpu = std::chrono::duration<double>(visited - start).count();
        gl = std::chrono::duration<double>(finished - visited).count();
    };
    double cpu = 0, gl = 0;
    drawFrame(cpu, gl);  // warm-up: programs built, buffers allocated
    for (auto _ : state) {
        drawFrame(cpu, gl);
        state.SetIterationTime(part == Part::Cpu ? cpu : part == Part::Gl ? gl : cpu + gl);
    }
    state.counters["draw_calls"] = double(renderer.drawCallCount());
    if (!frameHasContent()) {
        state.SkipWithError("the frame did not show the sprites");
    }
    renderer.setBatchDisabled(false);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void spriteFrameCpu(benchmark::State& state) {
    run(state, Part::Cpu);
}
void spriteFrameGl(benchmark::State& state) {
    run(state, Part::Gl);
}
void spriteFrameUnbatched(benchmark::State& state) {
    run(state, Part::Unbatched);
}

}  // namespace

BENCHMARK(spriteFrameCpu)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(spriteFrameGl)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(spriteFrameUnbatched)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
