#include "render_fixture.h"

#include <GLES2/gl2.h>

#include <memory>

#include "engine/node.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture_cache.h"

namespace enginetest {

platform::HeadlessGlContext* glContext() {
    static std::unique_ptr<platform::HeadlessGlContext> context =
        platform::HeadlessGlContext::create(kFrameWidth, kFrameHeight);
    return context.get();
}

std::string fixturePath(const std::string& name) {
    return std::string(MOX_SOURCE_DIR) + "/tests/engine/data/" + name;
}

void RenderTest::SetUp() {
    if (glContext() == nullptr) {
        GTEST_SKIP() << "no GLES2 context";
    }
    glContext()->makeCurrent();
    glContext()->bindTarget();
    stage::Renderer& renderer = stage::Renderer::shared();
    renderer.setGlDefaults(kFrameWidth, kFrameHeight, stage::Size(320, 480));
    renderer.setClearColor(0, 0, 0, 1);
    renderer.setBatchDisabled(false);
}

void RenderTest::TearDown() {
    stage::AutoreleasePool::drain();
    stage::TextureCache::shared().removeAllTextures();
}

platform::RgbaImage RenderTest::render(stage::Node* root) {
    stage::Renderer& renderer = stage::Renderer::shared();
    glContext()->bindTarget();
    renderer.beginFrame();
    root->visit();
    renderer.endFrame();
    glContext()->finish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return glContext()->readPixels();
}

stage::Texture* RenderTest::fixtureTexture(const std::string& name) {
    return stage::TextureCache::shared().addImage(fixturePath(name));
}

}  // namespace enginetest
