#pragma once
// Value types shared by every render node: the colour triple and the blend mode.

#include <cstdint>

namespace GL2 {

// Red, green, blue. As a node colour multiplier and a label fill colour each component is in
// 0..1; label shadow and stroke colours use 0..255 (the label says where). No clamping here.
struct Color {
    float red = 0.f;
    float green = 0.f;
    float blue = 0.f;
    bool operator==(const Color&) const = default;
};

// How a node's pixels combine with what is below, one byte wide.
//   Alpha (0): source ONE, destination ONE_MINUS_SRC_ALPHA (premultiplied alpha).
//   Add   (1): source ONE, destination ONE (additive).
// Any other raw value is carried as is; setters of render nodes ignore it.
class BlendMode {
  public:
    enum Value : uint8_t { Alpha = 0, Add = 1 };

    constexpr BlendMode() = default;
    constexpr BlendMode(Value value) : value_(value) {}  // NOLINT: implicit by design
    static constexpr BlendMode fromRaw(uint8_t raw) {
        BlendMode mode;
        mode.value_ = raw;
        return mode;
    }

    constexpr uint8_t raw() const { return value_; }
    // True for Alpha and Add.
    constexpr bool isValid() const { return value_ == Alpha || value_ == Add; }
    constexpr bool operator==(const BlendMode&) const = default;

  private:
    uint8_t value_ = Alpha;
};
static_assert(sizeof(BlendMode) == 1);

}  // namespace GL2
