// Easing curves at their ends, outside 0..1 and at points between. Expected values are worked
// out by hand from each formula (shown in the rows' comments), with b = 0 and c = 1.
#include "animation/easing.h"

#include <gtest/gtest.h>

namespace AnimationBuilder {
namespace {

using Ease = float (*)(float, float, float);

struct Curve {
    const char* name;
    Ease fn;
    float at25;
    float at50;
    float at75;
};

// clang-format off
const Curve kCurves[] = {
    // t², t(2 - t), halves of both
    {"QuadraticEaseIn", QuadraticEaseIn, 0.0625f, 0.25f, 0.5625f},
    {"QuadraticEaseOut", QuadraticEaseOut, 0.4375f, 0.75f, 0.9375f},
    {"QuadraticEaseInOut", QuadraticEaseInOut, 0.125f, 0.5f, 0.875f},
    // t³, (t-1)³ + 1; in-out: ½u³ at u = 0.5, ½((u-2)³ + 2) at u = 1.5
    {"CubicEaseIn", CubicEaseIn, 0.015625f, 0.125f, 0.421875f},
    {"CubicEaseOut", CubicEaseOut, 0.578125f, 0.875f, 0.984375f},
    {"CubicEaseInOut", CubicEaseInOut, 0.0625f, 0.5f, 0.9375f},
    // t⁴, 1 - (t-1)⁴; in-out ½u⁴, -½((u-2)⁴ - 2)
    {"QuarticEaseIn", QuarticEaseIn, 0.00390625f, 0.0625f, 0.31640625f},
    {"QuarticEaseOut", QuarticEaseOut, 0.68359375f, 0.9375f, 0.99609375f},
    {"QuarticEaseInOut", QuarticEaseInOut, 0.03125f, 0.5f, 0.96875f},
    // t⁵, (t-1)⁵ + 1; in-out ½u⁵, ½((u-2)⁵ + 2)
    {"QuinticEaseIn", QuinticEaseIn, 0.0009765625f, 0.03125f, 0.2373046875f},
    {"QuinticEaseOut", QuinticEaseOut, 0.7626953125f, 0.96875f, 0.9990234375f},
    {"QuinticEaseInOut", QuinticEaseInOut, 0.015625f, 0.5f, 0.984375f},
    // 1 - cos(tπ/2): cos(π/8) 0.9238795, cos(π/4) 0.7071068, cos(3π/8) 0.3826834
    {"SinusoidalEaseIn", SinusoidalEaseIn, 0.0761205f, 0.2928932f, 0.6173166f},
    {"SinusoidalEaseOut", SinusoidalEaseOut, 0.3826834f, 0.7071068f, 0.9238795f},
    // -½(cos(πt) - 1)
    {"SinusoidalEaseInOut", SinusoidalEaseInOut, 0.1464466f, 0.5f, 0.8535534f},
    // 2^(10(t-1)): 2^-7.5 0.0055243, 2^-5, 2^-2.5 0.1767767
    {"ExponentialEaseIn", ExponentialEaseIn, 0.0055243f, 0.03125f, 0.1767767f},
    {"ExponentialEaseOut", ExponentialEaseOut, 0.8232233f, 0.96875f, 0.9944757f},
    // ½·2^(10(u-1)) at u 0.5 and 1: 2^-5 / 2, 0.5; ½(2 - 2^-5) at u = 1.5
    {"ExponentialEaseInOut", ExponentialEaseInOut, 0.015625f, 0.5f, 0.984375f},
    // 1 - √(1 - t²): √0.9375 0.9682458, √0.75 0.8660254, √0.4375 0.6614378
    {"CircularEaseIn", CircularEaseIn, 0.0317542f, 0.1339746f, 0.3385622f},
    {"CircularEaseOut", CircularEaseOut, 0.6614378f, 0.8660254f, 0.9682458f},
    {"CircularEaseInOut", CircularEaseInOut, 0.0669873f, 0.5f, 0.9330127f},
};
// clang-format on

TEST(Easing, CurvesMatchTheirFormulasBetweenTheEnds) {
    for (const Curve& curve : kCurves) {
        SCOPED_TRACE(curve.name);
        EXPECT_NEAR(curve.fn(0.25f, 0.f, 1.f), curve.at25, 2e-6f);
        EXPECT_NEAR(curve.fn(0.5f, 0.f, 1.f), curve.at50, 2e-6f);
        EXPECT_NEAR(curve.fn(0.75f, 0.f, 1.f), curve.at75, 2e-6f);
    }
}

TEST(Easing, EveryCurveClampsToStartAndChangeOutside) {
    for (const Curve& curve : kCurves) {
        SCOPED_TRACE(curve.name);
        EXPECT_EQ(curve.fn(0.f, 0.f, 1.f), 0.f);
        EXPECT_EQ(curve.fn(1.f, 0.f, 1.f), 1.f);
        EXPECT_EQ(curve.fn(1.2f, 0.f, 1.f), 1.f);
        EXPECT_EQ(curve.fn(-0.5f, 0.f, 1.f), 0.f);
        // The clamps return b and c themselves, whatever the curve between does.
        EXPECT_EQ(curve.fn(-1.f, 3.f, 7.f), 3.f);
        EXPECT_EQ(curve.fn(2.f, 3.f, 7.f), 7.f);
    }
}

TEST(Easing, LinearInterpolationTakesTheEndValue) {
    // (1 - t)·b + t·c with b 2, c 10: t 0.25 -> 1.5 + 2.5 = 4
    EXPECT_FLOAT_EQ(LinearInterpolation(0.25f, 2.f, 10.f), 4.f);
    EXPECT_FLOAT_EQ(LinearInterpolation(0.5f, 0.f, 1.f), 0.5f);
    EXPECT_FLOAT_EQ(LinearInterpolation(0.f, 2.f, 10.f), 2.f);
    EXPECT_FLOAT_EQ(LinearInterpolation(1.5f, 2.f, 10.f), 10.f);
}

TEST(Easing, BezierEasesUseControlValuesOfOneTenth) {
    struct Row {
        float x;
        float in;
        float out;
    };
    // in(x) = x³ + 0.3(x²(1-x) + (1-x)²x); out(x) = 1 - in(1 - x)
    //   in(0.25) = 0.015625 + 0.3(0.046875 + 0.140625) = 0.071875
    //   in(0.5) = 0.125 + 0.3·0.25 = 0.2
    //   in(0.75) = 0.421875 + 0.3(0.140625 + 0.046875) = 0.478125
    const Row rows[] = {
        {0.f, 0.f, 0.f},    {0.25f, 0.071875f, 0.521875f},
        {0.5f, 0.2f, 0.8f}, {0.75f, 0.478125f, 0.928125f},
        {1.f, 1.f, 1.f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_NEAR(BezierEaseIn(row.x), row.in, 1e-6f);
        EXPECT_NEAR(BezierEaseOut(row.x), row.out, 1e-6f);
    }
}

}  // namespace
}  // namespace AnimationBuilder
