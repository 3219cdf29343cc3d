/*
 * Ties the shared GL scene helpers to one frame size and gives each GL test a current context and
 * a reset renderer. Rendering and texture loading rely on SetUp having run first.
 */
#include "render_fixture.h"

#include "engine/node.h"
#include "engine/ref.h"
#include "engine/texture_cache.h"
#include "tests/support/gl_scene.h"

namespace enginetest {

platform::HeadlessGlContext* glContext() {
    return moxtest::glContext(kFrameWidth, kFrameHeight);
}

std::string fixturePath(const std::string& name) {
    return std::string(MOX_SOURCE_DIR) + "/tests/engine/data/" + name;
}

void RenderTest::SetUp() {
    // Has to come before the context is used: the skip returns from SetUp, and the test body is
    // then not run.
    if (glContext() == nullptr) {
        GTEST_SKIP() << "no GLES2 context";
    }
    glContext()->makeCurrent();
    moxtest::resetRenderer(*glContext());
}

void RenderTest::TearDown() {
    // Drained first, so that pooled objects drop their references to textures before the cache is
    // emptied.
    stage::AutoreleasePool::drain();
    stage::TextureCache::shared().removeAllTextures();
}

platform::RgbaImage RenderTest::render(stage::Node* root) {
    return moxtest::renderFrame(*glContext(), *root);
}

stage::Texture* RenderTest::fixtureTexture(const std::string& name) {
    return stage::TextureCache::shared().addImage(fixturePath(name));
}

}  // namespace enginetest
