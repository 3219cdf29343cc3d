#pragma once
// Colours: three floats in 0..1 (colour multipliers), three or four bytes (vertex colours,
// pixel values).

#include <cstdint>

namespace stage {

struct Color3B;

// Red, green, blue in 0..1 (values outside are kept, not clamped).
struct Color3F {
    float r = 1.f;
    float g = 1.f;
    float b = 1.f;

    constexpr Color3F() = default;
    constexpr Color3F(float red, float green, float blue) : r(red), g(green), b(blue) {}
    // Component-wise product (how multipliers combine down a subtree).
    constexpr Color3F operator*(const Color3F& o) const { return {r * o.r, g * o.g, b * o.b}; }
    constexpr bool operator==(const Color3F& o) const = default;

    static constexpr Color3F white() { return {1.f, 1.f, 1.f}; }
    static constexpr Color3F black() { return {0.f, 0.f, 0.f}; }
    // Each byte / 255.
    static Color3F fromBytes(const Color3B& c);
};

struct Color3B {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;

    constexpr bool operator==(const Color3B& o) const = default;
    // Each component clamped to 0..1, times 255, rounded to nearest.
    static Color3B fromFloats(const Color3F& c);
};

struct Color4B {
    uint8_t r = 255;
    uint8_t g = 255;
    uint8_t b = 255;
    uint8_t a = 255;

    constexpr bool operator==(const Color4B& o) const = default;
    // Colour and alpha clamped to 0..1 and rounded; with premultiplied set, r, g, b are
    // multiplied by alpha first.
    static Color4B fromFloats(const Color3F& c, float alpha, bool premultiplied);
};

}  // namespace stage
