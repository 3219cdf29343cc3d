#include "engine/color.h"

#include <algorithm>
#include <cmath>

namespace stage {
namespace {

uint8_t toByte(float v) {
    // NaN compares false everywhere and would reach the cast; treat it as 0.
    if (!(v > 0.f)) {
        return 0;
    }
    return static_cast<uint8_t>(std::lround(std::min(v, 1.f) * 255.f));
}

}  // namespace

Color3F Color3F::fromBytes(const Color3B& c) {
    return {c.r / 255.f, c.g / 255.f, c.b / 255.f};
}

Color3B Color3B::fromFloats(const Color3F& c) {
    return {toByte(c.r), toByte(c.g), toByte(c.b)};
}

Color4B Color4B::fromFloats(const Color3F& c, float alpha, bool premultiplied) {
    const float a = std::clamp(alpha, 0.f, 1.f);
    const float k = premultiplied ? a : 1.f;
    return {toByte(c.r * k), toByte(c.g * k), toByte(c.b * k), toByte(a)};
}

}  // namespace stage
