/*
 * Sets up and renders scenes for GL tests. A process-wide table hands out one headless context per
 * frame size, and the fixture makes that context current, gives the director a fresh view and
 * resets the renderer before each test. Drawing goes from the fixture's render through
 * renderFrame, which relies on that set-up having run. Since the contexts, the director and the
 * renderer outlive a single test, the tear-down clears engine state for the next one.
 */
#include "tests/support/gl_scene.h"

#include <GLES2/gl2.h>

#include <map>
#include <memory>
#include <utility>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture_cache.h"

namespace moxtest {

namespace {

constexpr float kDesignWidth = 320;
constexpr float kDesignHeight = 480;

}  // namespace

platform::HeadlessGlContext* glContext(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<platform::HeadlessGlContext>> contexts;
    const auto key = std::make_pair(width, height);
    auto it = contexts.find(key);
    if (it == contexts.end()) {
        // A failed creation is stored as a null entry, so later calls for that size return null
        // without another try.
        it = contexts.emplace(key, platform::HeadlessGlContext::create(width, height)).first;
    }
    return it->second.get();
}

void resetRenderer(platform::HeadlessGlContext& context, float clearRed, float clearGreen,
                   float clearBlue) {
    context.bindTarget();
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.setGlDefaults(context.width(), context.height(),
                           stage::Size(kDesignWidth, kDesignHeight));
    renderer.setClearColor(clearRed, clearGreen, clearBlue, 1);
    renderer.setBatchDisabled(false);
}

platform::RgbaImage renderFrame(platform::HeadlessGlContext& context, stage::Node& root,
                                unsigned* drawCalls) {
    stage::Renderer& renderer = stage::Renderer::shared();
    context.bindTarget();
    renderer.beginFrame();
    root.visit();
    renderer.endFrame();
    if (drawCalls != nullptr) {
        *drawCalls = renderer.drawCallCount();
    }
    context.finish();
    // A GL error flag stays set until it is read, so this also catches errors raised before the
    // frame, such as during scene set-up; the read-back below comes after the check.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return context.readPixels();
}

void GlSceneTest::SetUp() {
    platform::HeadlessGlContext* gl = context();
    if (gl == nullptr) {
        GTEST_SKIP() << "no GLES2 context";
    }
    gl->makeCurrent();
    gl->bindTarget();
    stage::Director::instance().reset();
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(width_, height_);
    view->setDesignResolutionSize(kDesignWidth, kDesignHeight, stage::ResolutionPolicy::ExactFit);
    stage::Director::instance().setGLView(view);
    resetRenderer(*gl);
}

void GlSceneTest::TearDown() {
    if (IsSkipped()) {
        return;
    }
    stage::AutoreleasePool::drain();
    stage::TextureCache::shared().removeAllTextures();
    stage::Director::instance().reset();
}

platform::RgbaImage GlSceneTest::render(stage::Node& root, unsigned* drawCalls) {
    return renderFrame(*context(), root, drawCalls);
}

}  // namespace moxtest
