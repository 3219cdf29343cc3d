#pragma once
// Keyframe tracks over a particle's life and the sine oscillation steps, shared by every
// track kind of the emitter.

#include <cstdint>
#include <vector>

#include "particles/emitter_types.h"
#include "particles/random.h"

namespace GL2::detail {

inline float varied(float value, float var) {
    const float v = value + var * ParticleRandom::signedUnit();
    return v > 0.f ? v : 0.f;
}

// Change per second from `current` to the next key's (varied) value over the segment.
inline float segmentRate(float tNext, float tCur, float life, float current, float nextValue,
                         float nextVar) {
    return (varied(nextValue, nextVar) - current) / (0.0000001f + life * (tNext - tCur));
}

template <typename Key>
float keyVar(const Key& key, float Key::*var) {
    return var != nullptr ? key.*var : 0.f;
}

// At birth: the first key's value (± variance) and the rate towards the second.
template <typename Key>
void startTrack(const std::vector<Key>& keys, float life, float Key::*value, float Key::*var,
                float& out, float& rate) {
    if (keys.empty()) {
        rate = 0.f;
        return;
    }
    out = varied(keys[0].*value, keyVar(keys[0], var));
    rate = keys.size() > 1 ? segmentRate(keys[1].time, keys[0].time, life, out, keys[1].*value,
                                         keyVar(keys[1], var))
                           : 0.f;
}

// Once the age reaches the key at the cursor, the cursor moves on; when a key follows, the
// value restarts at the reached key's mean and runs towards the following one.
// Runs for every particle and track on every update and nearly always returns at once, so it
// is kept inline.
template <typename Key>
[[gnu::always_inline]] inline void advanceTrack(const std::vector<Key>& keys, uint8_t& cursor,
                                                float age, float life, float Key::*value,
                                                float Key::*var, float& out, float& rate) {
    const size_t n = keys.size();
    if (cursor >= n || age < keys[cursor].time) [[likely]] {
        return;
    }
    ++cursor;
    if (cursor < n) {
        const Key& reached = keys[cursor - 1];
        const Key& next = keys[cursor];
        out = reached.*value;
        rate = segmentRate(next.time, reached.time, life, out, next.*value, keyVar(next, var));
    }
}

// Advances an oscillation by step seconds (see the emitter's oscillation rules); keepValue
// (scale) draws a new random easing that continues the current value without a jump.
void moveEasing(SineEasing& easing, float step, const RandomSineEasingParams& params,
                bool keepValue);
// The scale oscillation's value: a quarter period back, so a cycle starts at its minimum.
float scaleValue(const SineEasing& easing);

}  // namespace GL2::detail
