/*
 * Remembers the GL state last set through it and skips requests that would change nothing. The
 * functions share one static State, in which kUnknown or a cleared known flag forces the next
 * request through to GL. The memory is right only while other code leaves this state alone or
 * calls invalidate() afterwards.
 */
#include "engine/gl_state.h"

#include <GLES2/gl2.h>

namespace stage::gl {

namespace {

constexpr unsigned kUnits = 2;
// 0 is a real value here (no program, no texture), so unknown needs a number of its own.
constexpr unsigned kUnknown = ~0u;

struct State {
    unsigned program = kUnknown;
    unsigned blendSource = kUnknown;
    unsigned blendDestination = kUnknown;
    bool blendEnabled = false;
    bool blendKnown = false;
    unsigned activeUnit = kUnknown;
    unsigned textures[kUnits] = {kUnknown, kUnknown};
    uint32_t attribs = 0;
    bool attribsKnown = false;
    unsigned passed = 0;
};

State& state() {
    static State s;
    return s;
}

void activeTexture(State& s, unsigned unit) {
    if (s.activeUnit != unit) {
        glActiveTexture(GL_TEXTURE0 + unit);
        s.activeUnit = unit;
        ++s.passed;
    }
}

}  // namespace

void invalidate() {
    State& s = state();
    s = State{};
}

void useProgram(unsigned program) {
    State& s = state();
    if (s.program != program) {
        glUseProgram(program);
        s.program = program;
        ++s.passed;
    }
}

void deleteProgram(unsigned program) {
    State& s = state();
    if (s.program == program) {
        // GL keeps a deleted program that is current until another replaces it; marking it unknown
        // makes the next useProgram() reach GL whatever its number.
        s.program = kUnknown;
    }
    glDeleteProgram(program);
}

void blendFunc(unsigned source, unsigned destination) {
    State& s = state();
    const bool enable = !(source == GL_ONE && destination == GL_ZERO);
    if (!s.blendKnown || s.blendEnabled != enable) {
        if (enable) {
            glEnable(GL_BLEND);
        } else {
            glDisable(GL_BLEND);
        }
        s.blendEnabled = enable;
        s.blendKnown = true;
        ++s.passed;
    }
    // GL keeps the factors while blending is off, so they stay cached: going from (ONE,
    // ONE_MINUS_SRC_ALPHA) to (ONE, ZERO) and back costs one glDisable and one glEnable, with no
    // new factor call.
    if (enable && (s.blendSource != source || s.blendDestination != destination)) {
        glBlendFuncSeparate(source, destination, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        s.blendSource = source;
        s.blendDestination = destination;
        ++s.passed;
    }
}

void blendResetToDefault() {
    blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
}

void bindTexture2D(unsigned unit, unsigned texture) {
    State& s = state();
    activeTexture(s, unit);
    if (unit >= kUnits) {
        glBindTexture(GL_TEXTURE_2D, texture);
        return;
    }
    if (s.textures[unit] != texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        s.textures[unit] = texture;
        ++s.passed;
    }
}

void deleteTexture(unsigned texture) {
    State& s = state();
    for (unsigned& bound : s.textures) {
        if (bound == texture) {
            bound = kUnknown;
        }
    }
    glDeleteTextures(1, &texture);
}

void enableVertexAttribs(uint32_t flags) {
    State& s = state();
    // With arrays 0, 1 and 2 on (7), a request for 3 makes one call, disabling array 2; after
    // invalidate() all four are set.
    for (unsigned i = 0; i < 4; ++i) {
        const uint32_t bit = 1u << i;
        const bool want = (flags & bit) != 0;
        const bool have = (s.attribs & bit) != 0;
        if (!s.attribsKnown || want != have) {
            if (want) {
                glEnableVertexAttribArray(i);
            } else {
                glDisableVertexAttribArray(i);
            }
            ++s.passed;
        }
    }
    s.attribs = flags & 0xfu;
    s.attribsKnown = true;
}

unsigned passedCallCount() {
    return state().passed;
}

}  // namespace stage::gl
