/*
 * Converts label text and colours between the render nodes' form and the engine's; fill colours
 * are scaled between 0..1 and bytes, effect colours already use the byte range, and both are
 * clamped by toByte.
 */
#include "render/detail/label_support.h"

#include <cmath>
#include <cstring>

namespace GL2::detail {

std::string expandLineBreaks(const char* text) {
    std::string out = text != nullptr ? text : "";
    const size_t brace = out.find('{');
    if (brace == std::string::npos || brace + 1 >= out.size() || out[brace + 1] != 'n') {
        return out;
    }
    size_t at = 0;
    while ((at = out.find("{n}", at)) != std::string::npos) {
        out.replace(at, 3, "\n");
        at += 1;
    }
    return out;
}

uint8_t toByte(float v) {
    // Negated so that NaN also gives 0; converting an out-of-range float to uint8_t would be
    // undefined.
    if (!(v > 0.f)) {
        return 0;
    }
    if (v >= 255.f) {
        return 255;
    }
    // Fractions are dropped, so a fill of 0.5 becomes 127.5 and then 127.
    return static_cast<uint8_t>(std::trunc(v));
}

stage::Color3B fillToBytes(const Color& c) {
    return {toByte(255.f * c.red), toByte(255.f * c.green), toByte(255.f * c.blue)};
}

stage::Color3B effectToBytes(const Color& c) {
    return {toByte(c.red), toByte(c.green), toByte(c.blue)};
}

Color bytesToFill(const stage::Color3B& c) {
    return {float(c.r) / 255.f, float(c.g) / 255.f, float(c.b) / 255.f};
}

Color bytesToEffect(const stage::Color3B& c) {
    return {float(c.r), float(c.g), float(c.b)};
}

}  // namespace GL2::detail
