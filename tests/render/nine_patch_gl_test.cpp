// Nine-patch sprites drawn at one pixel per point. The source region is 64 × 48 pixels with a
// different colour in every texel, so a corner that is stretched, shifted or turned shows.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <memory>

#include "engine/node.h"
#include "engine/ref.h"
#include "engine/sprite.h"
#include "engine/sprite_batch_node.h"
#include "engine/texture.h"
#include "engine/texture_cache.h"
#include "generated_images.h"
#include "render/nine_patch_sprite.h"
#include "render/texture_cache.h"
#include "scene_fixture.h"
#include "tests/support/golden.h"

namespace GL2 {
namespace {

using rendertest::pixelAt;
using stage::Point;
using stage::Rect;
using stage::Size;

// Every texel its own colour: red across, green down, blue in a checker.
platform::RgbaImage panelImage() {
    platform::RgbaImage image = rendertest::filled(64, 48, 0, 0, 0, 255);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 5);
            p[2] = uint8_t(((x + y) & 1) ? 200 : 60);
        }
    }
    return image;
}

const Rect kInsets(10, 8, 10, 8);  // left, top, right, bottom

class NinePatchTest : public rendertest::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        source_ = panelImage();
        // An atlas holding the panel upright at (0, 0) and turned clockwise at (64, 0).
        platform::RgbaImage atlas = rendertest::filled(128, 64, 0, 0, 0, 0);
        rendertest::blit(source_, atlas, 0, 0);
        rendertest::blit(rendertest::rotatedClockwise(source_), atlas, 64, 0);
        presetImage("panel.png", atlas);
        liveAtStart_ = stage::Texture::liveCount();
    }

    platform::RgbaImage source_;
    size_t liveAtStart_ = 0;
};

TEST_F(NinePatchTest, InsetsBecomeTheCentreCellOfTheRegion) {
    NinePatchSprite patch;
    patch.setImage("panel.png", Size(200, 100), Rect(0, 0, 0.5f, 0.75f), kInsets, false);
    const auto& engine = patch.engineSprite();
    EXPECT_EQ(engine.region(), Rect(0, 0, 64, 48));
    EXPECT_EQ(engine.capInsets(), Rect(10, 8, 44, 32));
    EXPECT_EQ(patch.getSize(), Size(200, 100));
    patch.setAnchorPoint({0.5f, 0.25f});
    EXPECT_EQ(engine.anchorPoint(), Point(0.5f, 0.75f));
}

// At 200 × 100 the corners are the source's corners texel for texel; the same panel from the
// rotated atlas region draws the same.
TEST_F(NinePatchTest, StretchedPanelKeepsItsCornersExactly) {
    stage::Node* root = stage::Node::create();
    NinePatchSprite upright, turned;
    upright.setImage("panel.png", Size(200, 100), Rect(0, 0, 0.5f, 0.75f), kInsets, false);
    turned.setImage("panel.png", Size(200, 100), Rect(0.5f, 0, 0.5f, 0.75f), kInsets, true);
    upright.setAnchorPoint({0, 1});  // stored (0, 0): lower-left corner at the position
    turned.setAnchorPoint({0, 1});
    upright.engineNode.setPosition(60, 300);
    turned.engineNode.setPosition(60, 60);
    root->addChild(&upright.engineNode);
    root->addChild(&turned.engineNode);
    const platform::RgbaImage frame = render(*root);

    // Rows top-down: the upright panel covers frame rows 80..179, the turned one 320..419.
    struct Corner {
        const char* name;
        int sx, sy, w, h;  // source texels
        int fx, fy;        // offset of the corner in the 200 × 100 panel, top-down
    };
    const Corner corners[] = {{"top-left", 0, 0, 10, 8, 0, 0},
                              {"top-right", 54, 0, 10, 8, 190, 0},
                              {"bottom-left", 0, 40, 10, 8, 0, 92},
                              {"bottom-right", 54, 40, 10, 8, 190, 92}};
    for (int top : {80, 320}) {
        for (const Corner& c : corners) {
            SCOPED_TRACE(std::string(c.name) + (top == 80 ? " upright" : " turned"));
            int differing = 0;
            for (int y = 0; y < c.h; ++y) {
                for (int x = 0; x < c.w; ++x) {
                    const uint8_t* want = source_.at(c.sx + x, c.sy + y);
                    const uint8_t* got = pixelAt(frame, 60 + c.fx + x, top + c.fy + y);
                    differing += want[0] != got[0] || want[1] != got[1] || want[2] != got[2];
                }
            }
            EXPECT_EQ(differing, 0);
        }
    }
    EXPECT_TRUE(moxtest::matchesGolden(frame, moxtest::goldenPath("render", "nine_patch.png"),
                                       moxtest::GoldenTolerance{}));
    root->removeChild(&upright.engineNode, false);
    root->removeChild(&turned.engineNode, false);
}

TEST_F(NinePatchTest, BlendModeNeedsAnImageFirst) {
    NinePatchSprite patch;
    patch.setBlendMode(BlendMode::Add);
    patch.setImage("panel.png", Size(100, 100), Rect(0, 0, 0.5f, 0.75f), kInsets, false);
    stage::SpriteBatchNode* batch = patch.engineSprite().batchNode();
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->blendFunc(), stage::BlendFunc::alphaPremultiplied())
        << "the mode set before the image is not applied";
    patch.setBlendMode(BlendMode::Add);
    EXPECT_EQ(batch->blendFunc(), stage::BlendFunc::additive());
    EXPECT_EQ(patch.engineSprite().part(1, 1)->blendFunc(), stage::BlendFunc::additive());
    patch.setBlendMode(BlendMode::fromRaw(7));  // unknown: kept
    EXPECT_EQ(batch->blendFunc(), stage::BlendFunc::additive());
    EXPECT_TRUE(batch->isAntiAlias());
    EXPECT_TRUE(patch.engineSprite().part(0, 0)->isOpacityModifyRgb());
}

TEST_F(NinePatchTest, ImageThatDoesNotLoadKeepsThePreviousOne) {
    NinePatchSprite patch;
    patch.setImage("panel.png", Size(100, 100), Rect(0, 0, 0.5f, 0.75f), kInsets, false);
    stage::SpriteBatchNode* batch = patch.engineSprite().batchNode();
    EXPECT_FALSE(patch.engineSprite().setImage("no/such.png", Size(10, 10), Rect(0, 0, 1, 1),
                                               kInsets, false));
    EXPECT_EQ(patch.engineSprite().batchNode(), batch);
    EXPECT_EQ(patch.getSize(), Size(100, 100));
}

// Destroying the node gives its texture back: once the engine cache is cleaned the texture
// count is where it started.
TEST_F(NinePatchTest, TexturesAreGivenBackWhenTheNodeGoes) {
    stage::TextureCache::shared().removeAllTextures();
    stage::AutoreleasePool::drain();
    const size_t before = stage::Texture::liveCount();
    presetImage("panel2.png", source_);
    {
        auto patch = std::make_unique<NinePatchSprite>();
        patch->setImage("panel2.png", Size(100, 100), Rect(0, 0, 1, 1), kInsets, false);
        patch->setImage("panel2.png", Size(120, 100), Rect(0, 0, 1, 1), kInsets, false);
        stage::Node* root = stage::Node::create();
        root->addChild(&patch->engineNode);
        render(*root);
    }
    stage::AutoreleasePool::drain();
    TextureCache::cleanTexture();
    EXPECT_EQ(stage::Texture::liveCount(), before);
}

TEST_F(NinePatchTest, CreateMakesAnEmptyEngineSprite) {
    NinePatchSprite::NinePatchEngineSprite* sprite =
        NinePatchSprite::NinePatchEngineSprite::create();
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->batchNode(), nullptr);
    EXPECT_EQ(sprite->contentSize(), Size());
}

}  // namespace
}  // namespace GL2
