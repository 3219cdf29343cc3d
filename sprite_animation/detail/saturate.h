#pragma once
// Float to 16-bit conversion for precomputed frames: truncates toward zero and saturates at
// the int16 range (an out-of-range float-to-integer conversion is undefined); NaN reads 0.

#include <cmath>
#include <cstdint>

namespace AnimationBuilder::SpriteAnimation::detail {

inline int16_t saturateInt16(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= 32767.f) {
        return INT16_MAX;
    }
    if (value <= -32768.f) {
        return INT16_MIN;
    }
    return static_cast<int16_t>(value);
}

// True for the values saturateInt16() clamps to.
inline bool isSaturated(int16_t value) {
    return value == INT16_MAX || value == INT16_MIN;
}

}  // namespace AnimationBuilder::SpriteAnimation::detail
