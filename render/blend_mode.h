#pragma once
// How a BlendMode maps onto the engine's blend function, for every node kind that blends
// (sprites, labels, nine-patch sprites), so that they all agree.

#include "engine/blend_func.h"
#include "render/color.h"

namespace GL2 {

// Alpha → (ONE, ONE_MINUS_SRC_ALPHA), Add → (ONE, ONE). False for any other raw value (the
// caller then keeps its blending).
constexpr bool blendFuncFor(BlendMode mode, stage::BlendFunc& out) {
    if (mode == BlendMode::Alpha) {
        out = stage::BlendFunc::alphaPremultiplied();
        return true;
    }
    if (mode == BlendMode::Add) {
        out = stage::BlendFunc::additive();
        return true;
    }
    return false;
}

// Add exactly when the function is (ONE, ONE), else Alpha.
constexpr BlendMode blendModeOf(const stage::BlendFunc& func) {
    return func == stage::BlendFunc::additive() ? BlendMode::Add : BlendMode::Alpha;
}

// Sets the mode's blend function on an engine node kind with setBlendFunc and
// setOpacityModifyRgb, and turns premultiplied colouring on. Invalid modes change nothing.
template <typename EngineSprite>
void applyBlendMode(EngineSprite& node, BlendMode mode) {
    stage::BlendFunc func;
    if (!blendFuncFor(mode, func)) {
        return;
    }
    node.setBlendFunc(func);
    node.setOpacityModifyRgb(true);
}

}  // namespace GL2
