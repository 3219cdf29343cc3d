/*
 * Backs whole-scene tests with a GL context, a y-down root and images cached under caller-chosen
 * keys.
 */
#include "scene_fixture.h"

#include "engine/texture_cache.h"

namespace rendertest {

platform::HeadlessGlContext* glContext() {
    return moxtest::glContext(kFrameWidth, kFrameHeight);
}

stage::Node* SceneTest::flippedRoot() {
    stage::Node* root = stage::Node::create();
    // A child's y lands at 480 − y, so y 100 sits at 380 from the bottom.
    root->setScaleY(-1.f);
    root->setPosition(0.f, 480.f);
    return root;
}

void SceneTest::presetImage(const std::string& key, const platform::RgbaImage& image) {
    stage::TextureCache::shared().addImage(image, key);
}

}  // namespace rendertest
