// Goal: one update of 10,000 particles with size, colour and alpha keys within 0.5 ms of CPU
// on one core. The reference is a plain loop that integrates position, size, colour and alpha
// over arrays of the same records and writes one quad each: the ratio line tells what the
// emitter's bookkeeping costs beyond the arithmetic every particle system does.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/support/ratio_main.h"
#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture_cache.h"
#include "particles/emitter.h"
#include "particles/particle_emitter.h"
#include "particles/random.h"
#include "platform/gl_context.h"
#include "platform/image.h"

namespace {

using stage::Point;

platform::HeadlessGlContext* context() {
    static std::unique_ptr<platform::HeadlessGlContext> gl =
        platform::HeadlessGlContext::create(320, 480);
    return gl.get();
}

// Gives a benchmark a fresh director, view and texture. It has to run before makeEmitter(), which
// refers to "bench/white.png" by its cache key, and it runs again whenever the library calls the
// benchmark function anew with another iteration count.
void setUpFrame() {
    stage::Director& director = stage::Director::instance();
    director.reset();
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(320.f, 480.f);
    view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
    director.setGLView(view);
    stage::Renderer::shared().setGlDefaults(320, 480, stage::Size(320, 480));
    platform::RgbaImage image;
    image.width = image.height = 8;
    // All bytes 255 make opaque white.
    image.pixels.assign(8 * 8 * 4, 255);
    stage::TextureCache::shared().addImage(image, "bench/white.png");
}

// A full emitter: every particle alive for the whole run (long life, no emission after the
// first frames), with size, colour and alpha keys.
std::unique_ptr<GL2::ParticleEmitter> makeEmitter(unsigned count, bool streaks) {
    // Reseeding before each emitter is built restarts the random sequence, so repeated runs begin
    // from the same sequence rather than from where the last one stopped.
    GL2::ParticleRandom::seed(GL2::ParticleRandom::kDefaultSeed);
    auto e = std::make_unique<GL2::ParticleEmitter>(count);
    e->setTexture("bench/white.png", stage::Rect(0, 0, 1, 1), false);
    e->setPositionBoxRange(Point(150, 200));
    // At 1/60 s per update, a life of 1e6 s lasts for 60 million updates, so the particle count
    // should hold steady while timing.
    e->setParticleLifeTime(1e6f, 1e6f);
    // One step of 1/60 s at this rate calls for about 16.7 million particles, far above the 1,000
    // or 10,000 used here.
    e->setParticleRate(1e9f);
    e->setEmitterTime(0);
    e->setSpeed(10, 40);
    e->setAngle(90, 180);
    e->setRandomSize(0.f, Point(4, 4), Point(8, 8));
    e->setRandomSize(1.f, Point(12, 12), Point(12, 12));
    e->setRandomColor(0.f, GL2::Color{1, 0, 0}, GL2::Color{1, 0.5f, 0});
    e->setRandomColor(1.f, GL2::Color{0, 0, 1}, GL2::Color{0, 0, 1});
    e->setColorAlpha(0.f, 1.f);
    e->setColorAlpha(1.f, 0.f);
    e->setSizeAspectRatio(false);
    if (streaks) {
        GL2::MotionStreakProperty s;
        s.fade = 0.5f;
        s.minSeg = 1;
        s.stroke = 4;
        // The lookup relies on setUpFrame() having added the image under this key.
        s.texture = stage::TextureCache::shared().textureForKey("bench/white.png");
        e->initMotionStreak(s);
    }
    e->engineNode.setPosition(160, 240);
    e->play();
    // Fills the emitter before timing starts. The count is the loop's one exit, so `count` must be
    // a number the emitter can reach, and play() has to come first.
    while (e->emitter().getParticleCount() < count) {
        e->emitter().update(1.f / 60.f);
    }
    return e;
}

void BM_EmitterUpdate(benchmark::State& state) {
    setUpFrame();
    auto e = makeEmitter(unsigned(state.range(0)), false);
    for (auto _ : state) {
        e->emitter().update(1.f / 60.f);
        benchmark::DoNotOptimize(e->emitter().quads());
    }
    // Counts particles, not updates, so the reported rate is particles per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_EmitterUpdateAndDraw(benchmark::State& state) {
    setUpFrame();
    auto e = makeEmitter(unsigned(state.range(0)), false);
    stage::Node root;
    // The node is a member of the emitter object, which `e` owns. It is taken out of `root` again
    // at the end, so that the parent holds no pointer to it when both are destroyed.
    root.addChild(&e->engineNode, 0);
    stage::Renderer& renderer = stage::Renderer::shared();
    for (auto _ : state) {
        e->emitter().update(1.f / 60.f);
        renderer.beginFrame();
        root.visit();
        renderer.endFrame();
    }
    // Waits for the driver after the loop, so work still queued at that point stays out of the
    // measured time.
    context()->finish();
    root.removeChild(&e->engineNode);
}

void BM_StreakUpdate(benchmark::State& state) {
    setUpFrame();
    auto e = makeEmitter(unsigned(state.range(0)), true);
    for (auto _ : state) {
        e->emitter().update(1.f / 60.f);
    }
}

// The reference: the same records integrated by a plain loop (motion, size, colour, alpha at
// constant rates) writing one quad per particle.
void BM_PlainLoop(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    struct Plain {
        float x, y, vx, vy, w, dw, r, g, b, a, dr, dg, db, da, life;
    };
    std::vector<Plain> p(n);
    // Allocated once and overwritten by each pass, so no allocation falls into the timed loop.
    std::vector<GL2::ParticleQuad> quads(n);
    for (size_t i = 0; i < n; ++i) {
        p[i] = Plain{float(i % 300), float(i % 400), 1,    2,      4,   0.1f, 1, 0.5f, 0, 1,
                     -0.1f,          0.1f,           0.2f, -0.05f, 1e6f};
    }
    const float dt = 1.f / 60.f;
    // The records carry over from pass to pass. Red, for example, loses 0.1 a second and reaches 0
    // after about 600 passes, where the clamp holds it.
    for (auto _ : state) {
        for (size_t i = 0; i < n; ++i) {
            Plain& q = p[i];
            q.life -= dt;
            q.x += q.vx * dt;
            q.y += q.vy * dt;
            q.w += q.dw * dt;
            // The clamps keep the channels within 0..1, so that the products with 255 fit a byte;
            // converting a float outside the range of uint8_t is undefined. The fraction is cut
            // off: 0.5 gives 127.
            q.r = std::clamp(q.r + q.dr * dt, 0.f, 1.f);
            q.g = std::clamp(q.g + q.dg * dt, 0.f, 1.f);
            q.b = std::clamp(q.b + q.db * dt, 0.f, 1.f);
            q.a = std::clamp(q.a + q.da * dt, 0.f, 1.f);
            const stage::Color4B c{uint8_t(q.r * 255.f), uint8_t(q.g * 255.f), uint8_t(q.b * 255.f),
                                   uint8_t(q.a * 255.f)};
            const float h = q.w / 2.f;
            GL2::ParticleQuad& o = quads[i];
            // The braces replace the whole vertex, so `u` and `v` are passed back in to survive.
            // The particle is the centre of its quad: a width of 4 puts the corners 2 to either
            // side.
            o.bl = {q.x - h, q.y - h, 0.f, c, o.bl.u, o.bl.v};
            o.br = {q.x + h, q.y - h, 0.f, c, o.br.u, o.br.v};
            o.tl = {q.x - h, q.y + h, 0.f, c, o.tl.u, o.tl.v};
            o.tr = {q.x + h, q.y + h, 0.f, c, o.tr.u, o.tr.v};
        }
        benchmark::DoNotOptimize(quads.data());
    }
}

// The argument becomes part of the benchmark's name, as in "BM_EmitterUpdate/10000". main() looks
// the results up by these names, so a new count has to be changed there too.
BENCHMARK(BM_EmitterUpdate)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmitterUpdateAndDraw)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreakUpdate)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Without a context the program ends with status 0 before any benchmark runs, so such a
    // machine does not count as a failure.
    if (context() == nullptr) {
        return 0;
    }
    context()->makeCurrent();
    const int status =
        mox::bench::runWithRatios(argc, argv,
                                  {{"emitter update/plain loop, 10000 particles",
                                    "BM_EmitterUpdate/10000", "BM_PlainLoop/10000"},
                                   {"emitter update and draw/plain loop, 10000 particles",
                                    "BM_EmitterUpdateAndDraw/10000", "BM_PlainLoop/10000"}});
    // Textures and view are let go while the context still exists; it is a static object,
    // destroyed after main() returns.
    stage::TextureCache::shared().removeAllTextures();
    stage::Director::instance().reset();
    return status;
}
