#include "scene_fixture.h"

#include <memory>

#include "engine/director.h"
#include "engine/gl_view.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture_cache.h"

namespace rendertest {

platform::HeadlessGlContext* glContext() {
    static std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(kFrameWidth, kFrameHeight);
    return context.get();
}

void SceneTest::SetUp() {
    if (glContext() == nullptr) {
        GTEST_SKIP() << "no GLES2 context";
    }
    glContext()->makeCurrent();
    glContext()->bindTarget();
    stage::Director& director = stage::Director::instance();
    director.reset();
    stage::GLView* view = stage::GLView::create();
    view->setFrameSize(kFrameWidth, kFrameHeight);
    view->setDesignResolutionSize(320, 480, stage::ResolutionPolicy::ExactFit);
    director.setGLView(view);
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.setGlDefaults(kFrameWidth, kFrameHeight, stage::Size(320, 480));
    renderer.setClearColor(0, 0, 0, 1);
    renderer.setBatchDisabled(false);
}

void SceneTest::TearDown() {
    stage::AutoreleasePool::drain();
    stage::TextureCache::shared().removeAllTextures();
    stage::Director::instance().reset();
}

platform::RgbaImage SceneTest::render(stage::Node& root) {
    stage::Renderer& renderer = stage::Renderer::shared();
    glContext()->bindTarget();
    renderer.beginFrame();
    root.visit();
    renderer.endFrame();
    glContext()->finish();
    return glContext()->readPixels();
}

stage::Node* SceneTest::flippedRoot() {
    stage::Node* root = stage::Node::create();
    root->setScaleY(-1.f);
    root->setPosition(0.f, 480.f);
    return root;
}

void SceneTest::presetImage(const std::string& key, const platform::RgbaImage& image) {
    stage::TextureCache::shared().addImage(image, key);
}

}  // namespace rendertest
