// The "mask", "light" and "window" kinds through project JSON: the render nodes the factory
// makes and what it gives them, a layer that draws all three (a lit dome cut by a mask whose
// UV rectangle is animated, a stretched panel), and the light and UV channels of the tracks.
// One pixel per point; generated images preset in the engine's texture cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "animation/node.h"
#include "animation/node_root.h"
#include "engine/node.h"
#include "engine/render_texture.h"
#include "engine/sprite_batch_node.h"
#include "engine/texture_cache.h"
#include "render/light.h"
#include "render/light_source.h"
#include "render/mask.h"
#include "render/nine_patch_sprite.h"
#include "render/sprite_normal.h"
#include "render/tnode.h"
#include "tests/animation/support/render_kinds_project.h"
#include "tests/render/scene_fixture.h"
#include "tests/support/golden.h"

namespace AnimationBuilder {
namespace {

class RenderKindsTest : public rendertest::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (const animationtest::ProjectImage& image : animationtest::renderKindsImages()) {
            presetImage(image.path, image.image);
        }
        worldNode_.setPosition(0, 0);
        root_ = std::make_unique<AnimationBuilderNodeRoot>(nullptr, &world_, "kinds.json");
        ASSERT_TRUE(root_->setJsonData(std::string(animationtest::kRenderKindsProject)));
    }
    void TearDown() override {
        root_.reset();
        SceneTest::TearDown();
    }
    AnimationBuilderNode& node(const char* name) {
        AnimationBuilderNode* found = root_->find(name);
        EXPECT_NE(found, nullptr) << name;
        return found != nullptr ? *found : *root_;
    }
    template <typename Kind>
    Kind* renderAs(const char* name) {
        return dynamic_cast<Kind*>(node(name).getRenderNode());
    }

    stage::Node worldNode_;
    GL2::TNode<stage::Node&> world_{worldNode_};
    std::unique_ptr<AnimationBuilderNodeRoot> root_;
};

TEST_F(RenderKindsTest, KindsGetTheirRenderNodes) {
    auto* light = renderAs<GL2::Light>("lamp");
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(node("lamp").isKind(AnimationBuilderNode::kLight));
    EXPECT_EQ(GL2::currentLight(), light);
    EXPECT_EQ(light->getTargetPosition(), stage::Point(160, 120));
    EXPECT_EQ(light->getLightColor(), (GL2::Color{1.f, 0.9f, 0.8f}));
    EXPECT_FLOAT_EQ(light->getRadius(), 60.f) << "absolute value";
    EXPECT_FLOAT_EQ(light->getStrength(), 1.5f);
    EXPECT_FLOAT_EQ(light->getOuterRadius(), 140.f);
    EXPECT_EQ(node("noAttrs").getRenderNode(), nullptr);

    auto* mask = renderAs<GL2::Mask>("cut");
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(node("cut").isKind(AnimationBuilderNode::kMask));
    ASSERT_NE(mask->maskObject().renderTexture(), nullptr);
    EXPECT_FALSE(mask->maskObject().renderTexture()->sprite()->isAntiAlias()) << "antiAlias";
    EXPECT_EQ(renderAs<GL2::SpriteNormal>("dome")->engineNode.parent(), &mask->engineNode)
        << "the content hangs under the mask";
    auto* empty = renderAs<GL2::Mask>("emptyMask");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->maskObject().renderTexture(), nullptr) << "no image for an empty size";
    EXPECT_EQ(renderAs<GL2::Mask>("bareMask")->getSize(), stage::Size(30, 20));

    auto* panel = renderAs<GL2::NinePatchSprite>("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(node("panel").isKind(AnimationBuilderNode::kNinePatch));
    EXPECT_EQ(panel->engineSprite().capInsets(), stage::Rect(10, 8, 44, 48));
    EXPECT_EQ(panel->getSize(), stage::Size(200, 100));
    EXPECT_EQ(panel->engineSprite().batchNode()->blendFunc(), stage::BlendFunc::additive());
    auto* bare = renderAs<GL2::NinePatchSprite>("bareWindow");
    ASSERT_NE(bare, nullptr) << "a window without image is still a nine-patch node";
    EXPECT_EQ(bare->engineSprite().batchNode(), nullptr);
}

// Frames 0 and 5 of the tag: the mask's UV x moves from 0 to 0.125 (the plus slides left over
// the dome) and the light rises from 100 to 150 points.
TEST_F(RenderKindsTest, LayerDrawsAndItsTracksMoveMaskAndLight) {
    auto* mask = renderAs<GL2::Mask>("cut");
    auto* light = renderAs<GL2::Light>("lamp");
    ASSERT_NE(mask, nullptr);
    ASSERT_NE(light, nullptr);
    root_->play("t", nullptr, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false, true, true,
                0.f);
    EXPECT_FLOAT_EQ(mask->getTextureUVRect().origin.x, 0.f);
    const platform::RgbaImage first = render(worldNode_);
    EXPECT_TRUE(moxtest::matchesGolden(first, moxtest::goldenPath("animation", "kinds_frame0.png"),
                                       {2, 0, 255.0}));
    // The first update after the play starts it; each one after that is one frame.
    for (int update = 0; update < 6; ++update) {
        root_->onUpdate(1.f / 60.f);
    }
    EXPECT_NEAR(mask->getTextureUVRect().origin.x, 0.125f, 1e-4f);
    EXPECT_EQ(mask->getInitTextureCoords(), stage::Rect(0, 0, 1, 1));
    EXPECT_NEAR(light->getDistance(), 150.f, 1e-3f);
    const platform::RgbaImage last = render(worldNode_);
    EXPECT_TRUE(moxtest::matchesGolden(last, moxtest::goldenPath("animation", "kinds_frame5.png"),
                                       {2, 0, 255.0}));
    const moxtest::ImageComparison moved = moxtest::compareImages(last, first, {2, 0, 255.0});
    EXPECT_GT(moved.differingPixels, 500) << "the mask moved over its content";
}

}  // namespace
}  // namespace AnimationBuilder
