#pragma once
// Value types of the animation runtime: points, rectangles and margins over any member type,
// the all-zero constants used as "none", and the loop flag of a play.

#include <cstdint>

namespace AnimationBuilder {

// Two members x, y. TPoint<float> holds positions, scales, anchors and velocities (design
// units or plain factors, as the user says); TPoint<bool> a flag per axis; TPoint<TPoint<float>>
// a range per axis.
template <typename T>
struct TPoint {
    T x{};
    T y{};
    bool operator==(const TPoint&) const = default;
};

// x, y, width, height in that order (the member order of the engine's rectangle).
// TRect<float>: hit bounds in design units; TRect<short>: scissor boxes in pixels.
template <typename T>
struct TRect {
    T x{};
    T y{};
    T width{};
    T height{};
    bool operator==(const TRect&) const = default;
};

// left, top, right, bottom. Left and right are added to widths, top and bottom to heights.
template <typename T>
struct TMargin {
    T left{};
    T top{};
    T right{};
    T bottom{};
    bool operator==(const TMargin&) const = default;
};

// All members 0. A rectangle of width 0 means "no scissor".
inline constexpr TRect<float> nullRect{};
inline constexpr TMargin<float> nullMargin{};

// How a play loops: Default takes the tag's own setting, False plays once, True loops.
enum class LoopFlag : int32_t { Default = -1, False = 0, True = 1 };

// "Default", "False", "True", or "Unknown" for any other value. Static text.
const char* loopFlagToString(LoopFlag flag);
inline const char* loopFlagToString(int flag) {
    return loopFlagToString(static_cast<LoopFlag>(flag));
}

}  // namespace AnimationBuilder
