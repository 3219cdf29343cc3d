// Cost of a mask: one frame of 50 soft-edged sprites drawn inside one full-screen mask (drawn
// off screen, then once through the mask program) beside the same 50 sprites drawn directly,
// at view scale 1 (320 × 480 pixels) and 2 (640 × 960; the mask's render target is sized in
// device pixels, so it grows with the screen). Each iteration is a whole frame, finished on the
// GPU (glFinish). Argument: view scale.
//
// Ratios printed: masked / unmasked at each scale (the price of the off-screen pass and the
// masked draw), and each kind at scale 2 / scale 1 (fill cost).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "bench/support/gl_frame.h"
#include "bench/support/ratio_main.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/sprite.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "render/mask.h"
#include "tests/render/generated_images.h"

namespace {

constexpr int kSprites = 50;

platform::HeadlessGlContext* context() {
    static std::unique_ptr<platform::HeadlessGlContext> gl =
        platform::HeadlessGlContext::create(640, 960);
    return gl.get();
}

// The frame at a view scale: a GL view of (320, 480) × scale pixels over the design space,
// drawn into the lower-left part of the surface.
void useViewScale(int scale) {
    stage::Director& director = stage::Director::instance();
    director.reset();
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(320.f * scale, 480.f * scale);
    view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
    director.setGLView(view);
    stage::Renderer::shared().setGlDefaults(320 * scale, 480 * scale, stage::Size(320, 480));
}

struct Scene {
    stage::Node* root = nullptr;
    std::unique_ptr<GL2::Mask> mask;

    Scene(bool masked) {
        stage::TextureCache& cache = stage::TextureCache::shared();
        cache.addImage(rendertest::softDisc(64, 220, 90, 40), "bench/disc.png");
        cache.addImage(rendertest::plusMask(64), "bench/plus.png");
        root = stage::Node::create();
        root->retain();
        root->setScaleY(-1.f);
        root->setPosition(0, 480);
        stage::Node* parent = root;
        if (masked) {
            mask = std::make_unique<GL2::Mask>();
            mask->setImage("bench/plus.png", stage::Size(320, 480), stage::Rect(0, 0, 1, 1), false,
                           true);
            mask->setAnchorPoint({0.5f, 0.5f});
            mask->engineNode.setPosition(160, 240);
            root->addChild(&mask->engineNode);
            parent = &mask->maskObject();
        }
        uint32_t seed = 2024;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return float(seed >> 8) / float(1u << 24);
        };
        stage::Texture* disc = cache.textureForKey("bench/disc.png");
        for (int i = 0; i < kSprites; ++i) {
            stage::Sprite* sprite = stage::Sprite::createWithTexture(disc);
            sprite->setTextureRect(sprite->textureRect(), false, stage::Size(96, 96));
            sprite->setFlipY(true);
            // Positions relative to the mask's centre when masked, to the screen otherwise.
            const float x = next() * 320.f - (masked ? 160.f : 0.f);
            const float y = next() * 480.f - (masked ? 240.f : 0.f);
            sprite->setPosition(x, y);
            parent->addChild(sprite);
        }
        stage::AutoreleasePool::drain();
    }
    ~Scene() {
        mask.reset();
        root->release();
        stage::TextureCache::shared().removeAllTextures();
    }
};

void run(benchmark::State& state, bool masked) {
    if (context() == nullptr) {
        state.SkipWithError("no GLES2 context");
        return;
    }
    const int scale = int(state.range(0));
    useViewScale(scale);
    Scene scene(masked);
    // warm-up: textures, programs and the render target in place
    mox::bench::drawFrame(*scene.root, *context());
    for (auto _ : state) {
        mox::bench::drawFrame(*scene.root, *context());
    }
    // Checked after timing: the sprites reached the screen.
    const platform::RgbaImage pixels = context()->readPixels();
    uint64_t sum = 0;
    for (uint8_t v : pixels.pixels) {
        sum += v;
    }
    if (sum <= uint64_t(pixels.width) * pixels.height * 255) {  // no more than the alpha
        state.SkipWithError("nothing drawn");
    }
    state.counters["sprites"] = kSprites;
}

void BM_MaskedFrame(benchmark::State& state) {
    run(state, true);
}
void BM_UnmaskedFrame(benchmark::State& state) {
    run(state, false);
}

BENCHMARK(BM_MaskedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnmaskedFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (context() != nullptr) {
        context()->makeCurrent();
    }
    const int status = mox::bench::runWithRatios(
        argc, argv,
        {{"masked/unmasked at view scale 1", "BM_MaskedFrame/1", "BM_UnmaskedFrame/1"},
         {"masked/unmasked at view scale 2", "BM_MaskedFrame/2", "BM_UnmaskedFrame/2"},
         {"masked scale 2/scale 1", "BM_MaskedFrame/2", "BM_MaskedFrame/1"},
         {"unmasked scale 2/scale 1", "BM_UnmaskedFrame/2", "BM_UnmaskedFrame/1"}});
    stage::Director::instance().reset();
    return status;
}
