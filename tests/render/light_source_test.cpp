// The current light and the lighting uniforms derived from it.
#include <gtest/gtest.h>

#include <cmath>

#include "render/light_source.h"

namespace GL2 {
namespace {

// Covers which light counts as current and how a light's parameters turn into screen-centred
// uniforms. FixedLight returns whatever a test wrote into params, so each expected number follows
// from values set a few lines above it. The uniform tests hand the light straight to
// lightUniformsFor and never register it; only the first test touches the shared current light,
// and it ends with none set.
struct FixedLight : LightSource {
    LightParams params;
    LightParams lightParams() const override { return params; }
};

TEST(LightSourceTest, NewestLightIsCurrentAndAnOlderOneDoesNotComeBack) {
    FixedLight first;
    FixedLight second;
    setCurrentLight(&first);
    setCurrentLight(&second);
    EXPECT_EQ(currentLight(), &second);
    // Clearing compares against the current light, so a light that was already replaced can go
    // away late without switching off its successor.
    clearCurrentLight(&first);
    EXPECT_EQ(currentLight(), &second) << "clearing a light that is not current changes nothing";
    clearCurrentLight(&second);
    EXPECT_EQ(currentLight(), nullptr);
}

TEST(LightSourceTest, UniformsAreCentredOnTheScreenWithYUp) {
    FixedLight light;
    light.params.position = stage::Point(100, 40);
    light.params.target = stage::Point(200, 340);
    light.params.ambient = Color{0.2f, 0.3f, 0.4f};
    light.params.lightColor = Color{1.f, 0.5f, 0.25f};
    light.params.strength = 2.f;
    light.params.distance = 50.f;
    light.params.radius = 30.f;
    light.params.outerRadius = 90.f;
    // Positions are measured from the screen centre (160, 240) with y turned over: x is 100 − 160
    // = −60 and y is 240 − 40 = 200. The target gives 200 − 160 = 40 and 240 − 340 = −100, at
    // height 0.
    const LightUniforms u = lightUniformsFor(&light, stage::Size(320, 480));
    EXPECT_FLOAT_EQ(u.lightPos[0], -60.f);
    EXPECT_FLOAT_EQ(u.lightPos[1], 200.f);
    EXPECT_FLOAT_EQ(u.lightPos[2], 50.f);
    EXPECT_FLOAT_EQ(u.lightTargetPos[0], 40.f);
    EXPECT_FLOAT_EQ(u.lightTargetPos[1], -100.f);
    EXPECT_FLOAT_EQ(u.lightTargetPos[2], 0.f);
    EXPECT_FLOAT_EQ(u.color[1], 0.3f) << "the light node's colour is the ambient term";
    // The light colour arrives already multiplied by strength: 1 × 2 = 2 for red and 0.25 × 2 =
    // 0.5 for blue.
    EXPECT_FLOAT_EQ(u.lightColor[0], 2.f);
    EXPECT_FLOAT_EQ(u.lightColor[2], 0.5f);
    // The cone angles use the full 3D distance from light to target, here √102500 ≈ 320.2, with
    // the distance parameter as the height.
    const float d = std::sqrt(100.f * 100.f + 300.f * 300.f + 50.f * 50.f);
    EXPECT_FLOAT_EQ(u.radius[0], std::atan2(30.f, d));
    EXPECT_FLOAT_EQ(u.radius[1], std::atan2(90.f, d));
}

// Straight above its target the cone angles depend on the height alone.
TEST(LightSourceTest, LightAboveItsTargetMeasuresTheConeByItsDistance) {
    FixedLight light;
    light.params.position = light.params.target = stage::Point(10, 10);
    light.params.distance = 40.f;
    light.params.radius = 40.f;
    light.params.outerRadius = 80.f;
    const LightUniforms u = lightUniformsFor(&light, stage::Size(320, 480));
    // With no sideways offset d is just 40, so the inner angle is 45° and the outer about 63.4°.
    EXPECT_FLOAT_EQ(u.radius[0], std::atan2(40.f, 40.f));
    EXPECT_FLOAT_EQ(u.radius[1], std::atan2(80.f, 40.f));
}

TEST(LightSourceTest, WithoutLightEveryUniformIsZero) {
    // A null light is valid input and gives zeros, which are compared exactly because no
    // arithmetic is involved.
    const LightUniforms u = lightUniformsFor(nullptr, stage::Size(320, 480));
    for (float v : {u.lightPos[0], u.lightPos[1], u.lightPos[2], u.lightTargetPos[0], u.color[0],
                    u.color[1], u.color[2], u.lightColor[0], u.radius[0], u.radius[1]}) {
        EXPECT_EQ(v, 0.f);
    }
}

}  // namespace
}  // namespace GL2
