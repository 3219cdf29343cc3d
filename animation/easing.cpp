/*
 * Computes easing curves: each three-argument function maps progress t to a value, returning b at
 * or below 0, c at or above 1 and a formula's result in between. They share the clamp in eased, so
 * the formulas handle no end cases themselves. In-out curves other than the sinusoidal one double
 * t and join two half-size curves at t = 0.5. The two Bezier functions take a bare x and do not
 * clamp. Examples below use b = 0 and c = 1.
 */
#include "animation/easing.h"

#include <cmath>
#include <numbers>

namespace AnimationBuilder {
namespace {

// The clamps shared by every three-argument curve; `curve` sees only 0 < t < 1.
template <typename Curve>
float eased(float t, float b, float c, Curve curve) {
    if (t <= 0.f) {
        return b;
    }
    if (t >= 1.f) {
        return c;
    }
    return curve(t);
}

float pow2(float x) {
    return std::pow(2.0f, x);
}

}  // namespace

float LinearInterpolation(float t, float b, float c) {
    return eased(t, b, c, [&](float u) { return (1.f - u) * b + u * c; });
}

float QuadraticEaseIn(float t, float b, float c) {
    return eased(t, b, c, [&](float u) { return b + c * u * u; });
}

float QuadraticEaseOut(float t, float b, float c) {
    return eased(t, b, c, [&](float u) { return c * u * (2.f - u); });
}

float QuadraticEaseInOut(float t, float b, float c) {
    return eased(t, b, c, [&](float v) {
        // Each half covers half of the change: t = 0.25 gives u = 0.5 and 0.125, t = 0.75 gives u
        // = 1.5 and 0.875. Both branches give 0.5 at u = 1, so the curve does not jump.
        const float u = 2.f * v;
        if (u < 1.f) {
            return b + c / 2.f * u * u;
        }
        return b - c / 2.f * ((u - 1.f) * (u - 3.f) - 1.f);
    });
}

float CubicEaseIn(float t, float b, float c) {
    return eased(t, b, c, [&](float u) { return b + c * u * u * u; });
}

float CubicEaseOut(float t, float b, float c) {
    return eased(t, b, c, [&](float u) {
        const float w = u - 1.f;
        return b + c * (w * w * w + 1.f);
    });
}

float CubicEaseInOut(float t, float b, float c) {
    return eased(t, b, c, [&](float v) {
        const float u = 2.f * v;
        if (u < 1.f) {
            return b + c / 2.f * u * u * u;
        }
        // w runs from -1 to 0, which makes this half an ease-out: t = 0.75 gives w = -0.5 and
        // 0.9375.
        const float w = u - 2.f;
        return b + c / 2.f * (w * w * w + 2.f);
    });
}

float QuarticEaseIn(float t, float b, float c) {
    return eased(t, b, c, [&](float u) { return b + c * u * u * u * u; });
}

float QuarticEaseOut(float t, float b, float c) {
    return eased(t, b, c, [&](float u) {
        const float w = u - 1.f;
        // An even power loses the sign of w, so the term is subtracted where the cubic adds it: t
        // = 0.5 gives 1 - 0.0625 = 0.9375.
        return b - c * (w * w * w * w - 1.f);
    });
}

float QuarticEaseInOut(float t, float b, float c) {
    return eased(t, b, c, [&](float v) {
        const float u = 2.f * v;
        if (u < 1.f) {
            return b + c / 2.f * u * u * u * u;
        }
        const float w = u - 2.f;
        return b - c / 2.f * (w * w * w * w - 2.f);
    });
}

float QuinticEaseIn(float t, float b, float c) {
    return eased(t, b, c, [&](float u) { return b + c * u * u * u * u * u; });
}

float QuinticEaseOut(float t, float b, float c) {
    return eased(t, b, c, [&](float u) {
        const float w = u - 1.f;
        return b + c * (w * w * w * w * w + 1.f);
    });
}

float QuinticEaseInOut(float t, float b, float c) {
    return eased(t, b, c, [&](float v) {
        const float u = 2.f * v;
        if (u < 1.f) {
            return b + c / 2.f * u * u * u * u * u;
        }
        const float w = u - 2.f;
        return b + c / 2.f * (w * w * w * w * w + 2.f);
    });
}

float SinusoidalEaseIn(float t, float b, float c) {
    return eased(t, b, c, [&](float u) {
        // The constant pi is a double; the cast brings the angle back so that std::cos works in
        // float.
        const auto angle = static_cast<float>(u * std::numbers::pi / 2.0);
        return b + c - c * std::cos(angle);
    });
}

float SinusoidalEaseOut(float t, float b, float c) {
    return eased(t, b, c, [&](float u) {
        const auto angle = static_cast<float>(u * std::numbers::pi / 2.0);
        return b + c * std::sin(angle);
    });
}

float SinusoidalEaseInOut(float t, float b, float c) {
    return eased(t, b, c, [&](float u) {
        const auto angle = static_cast<float>(std::numbers::pi * u);
        return b - c / 2.f * (std::cos(angle) - 1.f);
    });
}

float ExponentialEaseIn(float t, float b, float c) {
    // The power never reaches 0: just above t = 0 it is about 1/1024, and the clamp supplies the
    // exact start.
    return eased(t, b, c, [&](float u) { return b + c * pow2(10.f * (u - 1.f)); });
}

float ExponentialEaseOut(float t, float b, float c) {
    return eased(t, b, c, [&](float u) { return b + c * (1.f - pow2(-10.f * u)); });
}

float ExponentialEaseInOut(float t, float b, float c) {
    return eased(t, b, c, [&](float v) {
        const float u = 2.f * v;
        if (u < 1.f) {
            return b + c / 2.f * pow2(10.f * (u - 1.f));
        }
        return b + c / 2.f * (2.f - pow2(-10.f * (u - 1.f)));
    });
}

float CircularEaseIn(float t, float b, float c) {
    // The clamp keeps u below 1, so the root never gets a negative number. t = 0.6 gives 1 - 0.8 =
    // 0.2.
    return eased(t, b, c, [&](float u) { return b - c * (std::sqrt(1.f - u * u) - 1.f); });
}

float CircularEaseOut(float t, float b, float c) {
    return eased(t, b, c, [&](float u) {
        const float w = u - 1.f;
        return b + c * std::sqrt(1.f - w * w);
    });
}

float CircularEaseInOut(float t, float b, float c) {
    return eased(t, b, c, [&](float v) {
        const float u = 2.f * v;
        if (u < 1.f) {
            return b - c / 2.f * (std::sqrt(1.f - u * u) - 1.f);
        }
        const float w = u - 2.f;
        return b + c / 2.f * (std::sqrt(1.f - w * w) + 1.f);
    });
}

// A cubic Bezier from 0 to 1 with both inner control values at 0.1, hence the factor 3 * 0.1. x =
// 0.5 gives 0.125 + 0.3 * 0.25 = 0.2. Outside 0 to 1 the polynomial runs on: x = 2 gives 7.4.
float BezierEaseIn(float x) {
    const float y = 1.f - x;
    return x * x * x + 0.3f * (x * x * y + y * y * x);
}

float BezierEaseOut(float x) {
    // The ease-in rotated half a turn about (0.5, 0.5): x = 0.5 gives 1 - 0.2 = 0.8.
    return 1.f - BezierEaseIn(1.f - x);
}

}  // namespace AnimationBuilder
