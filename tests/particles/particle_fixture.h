/*
 * Gives each particle test a clean engine on a GL context that the whole process shares. SetUp
 * resets the director, view, renderer and random sequence and registers the textures; TearDown
 * empties the tree and the caches again. A test calls place() to hang an emitter under root_ and
 * tie it to parent_, configures and plays it, advances it with run(), and may then draw the tree
 * with render() and compare the pixels.
 */
#pragma once
// A GLES2 frame of 160 × 240 pixels over the 320 × 480 design space, a soft round dot
// texture under the key "dot.png" and a white one under "white.png", and a node that stands
// in for the particle builder node (frame rate, disappear count, attractor look-up).
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "particles/particle_emitter.h"
#include "particles/random.h"
#include "platform/gl_context.h"
#include "platform/image.h"
#include "render/texture_cache.h"
#include "tests/support/golden.h"

namespace GL2::test {

// Exactly half the design space on both axes, so one design unit covers half a pixel and nothing
// is distorted. The size of the golden images follows from these two values.
constexpr int kWidth = 160;
constexpr int kHeight = 240;

// Created on first use and kept until the process ends. If creation fails the pointer stays null
// and is not tried again, so every test is skipped.
inline platform::HeadlessGlContext* glContext() {
    static std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(kWidth, kHeight);
    return context.get();
}

// The frame rate matches the default step of run(). Unknown attractor names give null and are not
// added to the map.
struct FakeParent : ParticleEmitterParent {
    float fps = 60.f;
    int disappeared = 0;
    std::map<std::string, ParticleAttractor*> attractors;
    float particleFrameRate() const override { return fps; }
    void onDisappear() override { ++disappeared; }
    ParticleAttractor* findAttractor(const std::string& name) override {
        auto it = attractors.find(name);
        return it == attractors.end() ? nullptr : it->second;
    }
};

class ParticleGlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (glContext() == nullptr) {
            GTEST_SKIP() << "no GLES2 context";
        }
        glContext()->makeCurrent();
        glContext()->bindTarget();
        stage::Director::instance().reset();
        stage::GLView* view = stage::GLView::create();
        view->setFrameSize(kWidth, kHeight);
        view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
        stage::Director::instance().setGLView(view);
        stage::Renderer::shared().setGlDefaults(kWidth, kHeight, stage::Size(320, 480));
        stage::Renderer::shared().setClearColor(0, 0, 0, 1);
        // The golden images depend on this seed and on the order in which random numbers are drawn
        // after it.
        ParticleRandom::seed(ParticleRandom::kDefaultSeed);
        addTexture("dot.png", 16, [](int x, int y, uint8_t* px) {
            // Distances are taken from pixel centres. At x = y = 7 both offsets are -0.0625, the
            // distance is about 0.088 and alpha becomes 232. In the corners the distance exceeds
            // 1, and max() keeps alpha at 0 where the conversion of a negative value would be
            // undefined.
            const float dx = (float(x) + 0.5f - 8.f) / 8.f;
            const float dy = (float(y) + 0.5f - 8.f) / 8.f;
            const float v = std::max(0.f, 1.f - std::sqrt(dx * dx + dy * dy));
            px[0] = px[1] = px[2] = 255;
            px[3] = uint8_t(255.f * v);
        });
        addTexture("white.png", 8,
                   [](int, int, uint8_t* px) { px[0] = px[1] = px[2] = px[3] = 255; });
    }
    void TearDown() override {
        // TearDown runs even after a skip, when there may be no context to work with.
        if (IsSkipped()) {
            return;
        }
        root_.removeAllChildren();
        stage::AutoreleasePool::drain();
        stage::TextureCache::shared().removeAllTextures();
        stage::Director::instance().reset();
    }

    template <typename Fn>
    void addTexture(const char* key, int side, Fn fn) {
        platform::RgbaImage image;
        image.width = image.height = side;
        image.pixels.assign(size_t(side) * side * 4, 0);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                fn(x, y, image.at(x, y));
            }
        }
        // A failed assertion leaves only this function, not the test that called it.
        ASSERT_NE(stage::TextureCache::shared().addImage(image, key), nullptr);
    }

    // An emitter placed at (x, y) of the design space, with the dot texture.
    std::unique_ptr<ParticleEmitter> place(unsigned capacity, float x, float y) {
        auto e = std::make_unique<ParticleEmitter>(capacity);
        e->setParent(&parent_);
        e->setTexture("dot.png", stage::Rect(0, 0, 1, 1), false);
        e->engineNode.setPosition(x, y);
        root_.addChild(&e->engineNode, 0);
        // The caller owns the emitter; root_ refers to the node inside it, so it has to stay alive
        // for as long as it is to be drawn.
        return e;
    }

    static void run(ParticleEmitter& e, int frames, float dt = 1.f / 60.f) {
        for (int i = 0; i < frames; ++i) {
            e.emitter().update(dt);
        }
    }

    platform::RgbaImage render(unsigned* drawCalls = nullptr) {
        stage::Renderer& renderer = stage::Renderer::shared();
        glContext()->bindTarget();
        renderer.beginFrame();
        root_.visit();
        renderer.endFrame();
        if (drawCalls != nullptr) {
            *drawCalls = renderer.drawCallCount();
        }
        glContext()->finish();
        // EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return glContext()->readPixels();
    }

    FakeParent parent_;
    stage::Node root_;
};

}  // namespace GL2::test
