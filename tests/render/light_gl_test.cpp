// The layer's light node lighting normal-mapped sprites: a soft disc (transparent corners, soft
// rim) with a generated hemisphere normal map, drawn at one pixel per point under a flipped
// layer root.
//
// Tolerances: llvmpipe draws these the same on every run; the channel delta of 2 absorbs the
// rounding of the per-pixel lighting in medium precision on other Mesa drivers.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/gl_program.h"
#include "engine/sprite.h"
#include "engine/texture_cache.h"
#include "generated_images.h"
#include "render/light.h"
#include "render/sprite_base.h"
#include "render/sprite_normal.h"
#include "scene_fixture.h"
#include "tests/support/golden.h"

namespace GL2 {
namespace {

using rendertest::pixelAt;
using stage::Point;
using stage::Rect;
using stage::Size;

const moxtest::GoldenTolerance kTolerance{2, 0, 255.0};

class LightTest : public rendertest::SceneTest {
  protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        presetImage("disc.png", rendertest::softDisc(128, 200, 150, 90));
        presetImage("dome_n.png", rendertest::hemisphereNormalMap(128, 100));
        root_ = flippedRoot();
        root_->retain();
        root_->addChild(ground());
    }
    void TearDown() override {
        if (root_ != nullptr) {
            root_->release();
        }
        SceneTest::TearDown();
    }

    static stage::Sprite* ground() {
        stage::Sprite* sprite = stage::Sprite::create();
        sprite->setContentSize(Size(320, 480));
        sprite->setAnchorPoint(Point(0, 0));
        sprite->setColor({0.2f, 0.3f, 0.5f});
        return sprite;
    }

    // A lit dome centred on (x, y), 128 points wide.
    std::unique_ptr<SpriteNormal> dome(float x, float y) {
        auto sprite = std::make_unique<SpriteNormal>();
        EXPECT_TRUE(sprite->setImage("disc.png", Size(128, 128), Rect(0, 0, 1, 1), false));
        sprite->setNormalMap("dome_n.png");
        sprite->engineNode.setPosition(x, y);
        root_->addChild(&sprite->engineNode);
        return sprite;
    }

    static void aim(Light& light, const Point& position, const Point& target) {
        light.engineNode.setPosition(position);
        light.setTargetPosition(target);
        light.setLightColor(Color{1.f, 1.f, 1.f});
        light.setRGB(Color{0.1f, 0.1f, 0.1f});
        light.setStrength(1.f);
        light.setDistance(100.f);
        light.setRadius(60.f);
        light.setOuterRadius(120.f);
    }

    stage::Node* root_ = nullptr;
};

// The dome with the light up-left, then down-right of it: the lit side follows the light.
TEST_F(LightTest, DomeIsLitFromWhereTheLightIs) {
    std::unique_ptr<SpriteNormal> sprite = dome(160, 240);
    Light light;
    struct Case {
        Point position;
        const char* golden;
        Point brighter;
        Point darker;
    };
    const Case cases[] = {
        {Point(100, 180), "light_up_left.png", Point(130, 210), Point(190, 270)},
        {Point(230, 300), "light_down_right.png", Point(190, 270), Point(130, 210)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        aim(light, c.position, Point(160, 240));
        const platform::RgbaImage frame = render(*root_);
        EXPECT_GT(pixelAt(frame, int(c.brighter.x), int(c.brighter.y))[0],
                  pixelAt(frame, int(c.darker.x), int(c.darker.y))[0] + 30);
        EXPECT_TRUE(
            moxtest::matchesGolden(frame, moxtest::goldenPath("render", c.golden), kTolerance));
    }
    root_->removeChild(&sprite->engineNode, false);
}

// Two lights built in turn: the second one lights the sprite; once it is gone no light is
// current and the dome draws black with its alpha kept (the ground shows through the rim).
TEST_F(LightTest, DestroyingTheCurrentLightLeavesSpritesBlack) {
    std::unique_ptr<SpriteNormal> sprite = dome(160, 240);
    Light first;
    aim(first, Point(100, 180), Point(160, 240));
    first.setLightColor(Color{1.f, 0.f, 0.f});
    auto second = std::make_unique<Light>();
    aim(*second, Point(100, 180), Point(160, 240));
    second->setLightColor(Color{0.f, 1.f, 0.f});
    EXPECT_EQ(currentLight(), second.get());

    const platform::RgbaImage lit = render(*root_);
    const uint8_t* px = pixelAt(lit, 140, 220);
    EXPECT_GT(px[1], px[0] + 40) << "green: the second light";

    second.reset();
    EXPECT_EQ(currentLight(), nullptr) << "the first light does not come back";
    const platform::RgbaImage dark = render(*root_);
    const uint8_t* centre = pixelAt(dark, 160, 240);
    EXPECT_LE(centre[0] + centre[1] + centre[2], 3);
    const uint8_t* ground = pixelAt(dark, 5, 5);
    const uint8_t* corner = pixelAt(dark, 100, 180);  // transparent corner of the disc
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(corner[c], ground[c]);
    }
    // On the soft rim the black covers the ground only partly.
    const uint8_t* rim = pixelAt(dark, 160 + 46, 240);
    EXPECT_GT(rim[2], 5);
    EXPECT_LT(rim[2], ground[2]);
    root_->removeChild(&sprite->engineNode, false);
}

// Strength 0 and a white colour multiplier: only the ambient term, the texture as it is.
TEST_F(LightTest, StrengthZeroWithWhiteAmbientIsTheUnlitTexture) {
    std::unique_ptr<SpriteNormal> sprite = dome(90, 240);
    SpriteBase<stage::Sprite> plain;
    ASSERT_TRUE(plain.setImage("disc.png", Size(128, 128), Rect(0, 0, 1, 1), false));
    plain.engineNode.setPosition(230, 240);
    root_->addChild(&plain.engineNode);
    Light light;
    aim(light, Point(90, 200), Point(90, 240));
    light.setStrength(0.f);
    light.setRGB(Color{1.f, 1.f, 1.f});
    const platform::RgbaImage frame = render(*root_);
    int differing = 0;
    for (int y = 176; y < 304; ++y) {
        for (int x = 0; x < 128; ++x) {
            const uint8_t* a = pixelAt(frame, 26 + x, y);
            const uint8_t* b = pixelAt(frame, 166 + x, y);
            differing +=
                std::abs(a[0] - b[0]) > 1 || std::abs(a[1] - b[1]) > 1 || std::abs(a[2] - b[2]) > 1;
        }
    }
    EXPECT_EQ(differing, 0);
    root_->removeChild(&sprite->engineNode, false);
    root_->removeChild(&plain.engineNode, false);
}

// A light right above its target: d = distance, and the cone angles read back from the
// program are (atan2(radius, distance), atan2(outer radius, distance)).
TEST_F(LightTest, LightAboveItsTargetSetsTheConeAnglesFromItsHeight) {
    std::unique_ptr<SpriteNormal> sprite = dome(160, 240);
    Light light;
    aim(light, Point(150, 230), Point(150, 230));
    light.setDistance(-80.f);  // stored as 80
    light.setRadius(30.f);
    light.setOuterRadius(90.f);
    render(*root_);
    const stage::GlProgram* program = sprite->getSprite().program();
    ASSERT_NE(program, nullptr);
    const int location = program->uniformLocation("u_radius");
    ASSERT_NE(location, -1);
    GLfloat radius[2] = {-1.f, -1.f};
    glGetUniformfv(program->name(), location, radius);
    EXPECT_NEAR(radius[0], std::atan2(30.f, 80.f), 1e-6f);
    EXPECT_NEAR(radius[1], std::atan2(90.f, 80.f), 1e-6f);
    root_->removeChild(&sprite->engineNode, false);
}

// A light at height 0 right on its target: the cone axis and the direction to the pixel under
// the light have no length; they count as straight down, so with a white ambient term every
// pixel is at least the unlit texture (NaN would blacken them).
TEST_F(LightTest, LightAtHeightZeroOnItsTargetStaysFinite) {
    std::unique_ptr<SpriteNormal> sprite = dome(160, 240);
    Light light;
    aim(light, Point(160, 240), Point(160, 240));
    light.setDistance(0.f);
    light.setRGB(Color{1.f, 1.f, 1.f});
    const platform::RgbaImage frame = render(*root_);
    const uint8_t* centre = pixelAt(frame, 160, 240);
    EXPECT_GE(centre[0], 250) << "white centre of the disc stays white";
    const uint8_t* side = pixelAt(frame, 130, 240);
    EXPECT_GT(side[0] + side[1] + side[2], 300) << "ambient light on the whole disc";
    root_->removeChild(&sprite->engineNode, false);
}

TEST_F(LightTest, SizeIsStoredOnly) {
    Light light;
    light.setSize(Size(30, 40));
    EXPECT_EQ(light.getSize(), Size(30, 40));
    light.setOuterRadius(-12.f);
    EXPECT_FLOAT_EQ(light.lightParams().outerRadius, 12.f);
}

}  // namespace
}  // namespace GL2
