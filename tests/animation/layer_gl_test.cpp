// The example layer (examples/layer/layer.json) on a GLES2 context: golden frames at chosen
// timeline frames (set-frame, never wall time), the UV channels of an image sprite, and whole
// layers destroyed while their nodes hang under each other's render nodes.
//
// The frame is 160 × 240 pixels over the 320 × 480 design space. The example's stone is lit by
// a light at a fixed place. Tolerances as for the sprite goldens: llvmpipe renders these
// frames bit-exactly; a channel delta of 2 absorbs other drivers' rounding.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <json/reader.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "animation/environment.h"
#include "animation/key_data.h"
#include "animation/node.h"
#include "animation/node_root.h"
#include "engine/director.h"
#include "engine/file_utils.h"
#include "engine/gl_view.h"
#include "engine/ref.h"
#include "engine/renderer.h"
#include "engine/texture_cache.h"
#include "platform/gl_context.h"
#include "render/light_source.h"
#include "render/sprite_base.h"
#include "render/sprite_normal.h"
#include "render/sprite_tiling_base.h"
#include "render/texture_cache.h"
#include "tests/animation/support/runtime_fixture.h"
#include "tests/support/gl_scene.h"
#include "tests/support/golden.h"

namespace {

using AnimationBuilder::AnimationBuilderNode;
using AnimationBuilder::LoopFlag;
using mox_test::Layer;
using mox_test::RecordingController;

constexpr int kWidth = 160;
constexpr int kHeight = 240;

std::string exampleText() {
    std::ifstream in(std::string(MOX_SOURCE_DIR) + "/examples/layer/layer.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct FixedLight : GL2::LightSource {
    GL2::LightParams params;
    GL2::LightParams lightParams() const override { return params; }
};

class LayerGlTest : public moxtest::GlSceneTest {
  protected:
    LayerGlTest() : GlSceneTest(kWidth, kHeight) {}
    void SetUp() override {
        GlSceneTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        savedRoot_ = stage::FileUtils::instance().resourceRoot();
        stage::FileUtils::instance().setResourceRoot(std::string(MOX_SOURCE_DIR) +
                                                     "/examples/layer");

        light_.params.position = stage::Point(170, 330);
        light_.params.target = stage::Point(240, 400);
        light_.params.ambient = GL2::Color{0.2f, 0.2f, 0.2f};
        light_.params.lightColor = GL2::Color{1.f, 0.95f, 0.8f};
        light_.params.strength = 1.2f;
        light_.params.distance = 120.f;
        light_.params.radius = 60.f;
        light_.params.outerRadius = 120.f;
        GL2::setCurrentLight(&light_);
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        GL2::clearCurrentLight(&light_);
        stage::FileUtils::instance().setResourceRoot(savedRoot_);
        stage::AutoreleasePool::drain();
        GL2::TextureCache::cleanTexture();
        GlSceneTest::TearDown();
    }

    FixedLight light_;
    std::string savedRoot_;
};

TEST_F(LayerGlTest, ExampleLayerAtChosenFrames) {
    RecordingController controller;
    Layer layer(exampleText(), &controller, "layer.json");
    ASSERT_TRUE(layer.loaded);
    // Every node but the one built on demand.
    EXPECT_EQ(AnimationBuilder::getAnimationBuilderNodeCounter(), 9);
    EXPECT_EQ(layer.node("later"), nullptr);
    EXPECT_NE(dynamic_cast<GL2::SpriteTilingBase<stage::Sprite>*>(
                  layer.node("background")->getRenderNode()),
              nullptr);
    EXPECT_NE(dynamic_cast<GL2::SpriteNormal*>(layer.node("stone")->getRenderNode()), nullptr);
    auto* glow = dynamic_cast<GL2::SpriteNode*>(layer.node("glow")->getRenderNode());
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->getBlendMode(), GL2::BlendMode::Add);

    for (const int frame : {0, 45, 100}) {
        layer.root->setFrame(static_cast<float>(frame), nullptr, false);
        const platform::RgbaImage image = render(layer.parent->engineNode);
        EXPECT_TRUE(moxtest::matchesGolden(
            image,
            moxtest::goldenPath("animation", "example_layer_" + std::to_string(frame) + ".png"),
            {2, 0, 255.0}))
            << "frame " << frame;
    }
}

TEST_F(LayerGlTest, NodeBuiltOnDemandJoinsTheFrame) {
    Layer layer(exampleText(), nullptr, "layer.json");
    AnimationBuilderNode* later = layer.root->createNode("later", nullptr);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->getParent(), layer.node("stage"));
    layer.root->setFrame(0.f, nullptr, false);
    const platform::RgbaImage image = render(layer.parent->engineNode);
    // The yellow diamond at (160, 60) in layer points.
    const uint8_t* px = image.at(80, 30);
    EXPECT_GT(px[0], 200);
    EXPECT_GT(px[1], 180);
    EXPECT_LT(px[2], 80);
}

// An image sprite whose only track is "image_uvs_0": the region's x is the value's fraction.
TEST_F(LayerGlTest, UvTrackWrapsIntoTheUnitRange) {
    auto* sprite = new GL2::SpriteTilingBase<stage::Sprite>();
    ASSERT_TRUE(sprite->setImage("tile.png", stage::Size(64, 64), stage::Rect(0, 0, 1, 1), false));
    AnimationBuilderNode node(nullptr, nullptr);
    node.setOwnedRenderNode(sprite);
    node.setKind(AnimationBuilderNode::kImage);
    Json::Value track;
    Json::Reader().parse(R"([{"point": [0, -1, 10, 1.5]}])", track, false);
    AnimationBuilder::AnimationBuilderKeyArray keys;
    keys.setKeyArray(track);
    AnimationBuilderNode::TrackList tracks;
    tracks.push_back({std::move(keys), 12});
    node.setTracks(std::move(tracks));

    struct Case {
        float frame;  // value -1 + frame / 4
        float x;
    } cases[] = {{9.f, 0.25f}, {3.f, 0.75f}, {4.f, 0.f}, {0.f, 0.f}};
    for (const Case& c : cases) {
        AnimationBuilder::AnimationBuilderPlayer::UpdateParam param;
        param.frame = c.frame;
        node.updateFrame(param);
        EXPECT_NEAR(sprite->getTextureUVRect().origin.x, c.x, 1e-5f) << "frame " << c.frame;
        EXPECT_FLOAT_EQ(sprite->getTextureUVRect().size.width, 1.f);
    }
}

// Two example layers whose nodes hang under each other's render nodes, playing, drawn, then
// destroyed one after the other in both orders: AddressSanitizer reports any node, render
// node or engine node used after it went.
TEST_F(LayerGlTest, LayersDestroyedWithVisualParentsAcrossThem) {
    for (const bool firstGoesFirst : {true, false}) {
        GL2::Node scene;
        auto* first = new Layer(exampleText(), nullptr, "first.json");
        auto* second = new Layer(exampleText(), nullptr, "second.json");
        scene.addChild(first->parent.get());
        scene.addChild(second->parent.get());
        first->node("box")->setVisualParent(second->node("ball"));
        second->node("badge")->setVisualParent(first->node("spinner"));
        second->node("glow")->setVisualParent(first->root);
        first->node("ball")->setVisualParent(second->node("badge"));
        for (Layer* layer : {first, second}) {
            layer->root->play("loop", nullptr, LoopFlag::Default, nullptr, 0.f, nullptr, 1.f, false,
                              true, true, 0.f);
            layer->root->onUpdate(1.f / 60.f);
        }
        EXPECT_EQ(second->root->findVisualNodeUsingCache("box", second->node("ball")),
                  first->node("box"));
        render(scene.engineNode);

        Layer* goesFirst = firstGoesFirst ? first : second;
        Layer* staying = firstGoesFirst ? second : first;
        goesFirst->root->deleteNode();
        goesFirst->root = nullptr;
        staying->root->clearFindVisualNodeCache();
        for (const char* name : {"box", "badge", "glow", "ball", "spinner", "stage"}) {
            if (AnimationBuilderNode* found =
                    staying->root->findVisualNodeUsingCache(name, nullptr)) {
                EXPECT_EQ(found->getAnimationBuilderNodeRoot(), staying->root) << name;
            }
        }
        staying->root->onUpdate(1.f / 60.f);
        render(scene.engineNode);
        delete goesFirst;
        delete staying;
        EXPECT_EQ(AnimationBuilder::getAnimationBuilderNodeCounter(), 0);
    }
}

}  // namespace
