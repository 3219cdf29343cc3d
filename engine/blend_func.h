#pragma once
// Blend factors of a drawing node, as GL enums (GL_ONE, GL_SRC_ALPHA, ...). They apply to the
// colour channels; the alpha channel always blends (ONE, ONE_MINUS_SRC_ALPHA) so that the
// screen's destination alpha stays opaque (see gl_state.h).

#include <GLES2/gl2.h>

namespace stage {

struct BlendFunc {
    unsigned source = GL_ONE;
    unsigned destination = GL_ONE_MINUS_SRC_ALPHA;

    constexpr bool operator==(const BlendFunc& o) const = default;

    // Colour premultiplied by alpha (the engine's textures): (ONE, ONE_MINUS_SRC_ALPHA).
    static constexpr BlendFunc alphaPremultiplied() { return {GL_ONE, GL_ONE_MINUS_SRC_ALPHA}; }
    // Straight alpha: (SRC_ALPHA, ONE_MINUS_SRC_ALPHA).
    static constexpr BlendFunc alphaNonPremultiplied() {
        return {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    }
    // Additive: (ONE, ONE).
    static constexpr BlendFunc additive() { return {GL_ONE, GL_ONE}; }
    // No blending: (ONE, ZERO).
    static constexpr BlendFunc disabled() { return {GL_ONE, GL_ZERO}; }
};

}  // namespace stage
