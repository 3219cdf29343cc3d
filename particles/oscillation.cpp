// Sine oscillations of particle position, scale and rotation. A zero amplitude or frequency
// means no oscillation; elapsed times are wrapped with fmod so that tiny periods cost no
// loops.
#include <algorithm>
#include <cmath>

#include "particles/detail/tracks.h"
#include "particles/emitter_types.h"
#include "particles/random.h"

namespace GL2 {

namespace {
constexpr float kTwoPi = 6.2831853f;

float periodOf(float frequency) {
    return frequency != 0.f && std::isfinite(frequency) ? std::fabs(1.f / frequency) : 0.f;
}

// Brings a time into [0, period). A zero or NaN period, or a non-finite time, gives 0, so fmod
// never divides by zero.
float wrap(float elapsed, float period) {
    if (!(period > 0.f) || !std::isfinite(elapsed)) {
        return 0.f;
    }
    const float w = std::fmod(elapsed, period);
    // fmod keeps the sign of its first argument: -0.1 with period 0.5 becomes 0.4.
    return w < 0.f ? w + period : w;
}
}  // namespace

float SineEasing::valueAt(float t) const {
    return center + std::sin(t * frequency * kTwoPi) * amplitude;
}

SineEasing RandomSineEasingParams::draw(bool centredOnZero) const {
    float from = fromLow;
    float to = toLow;
    if (randomRange) {
        from = fromLow + (fromHigh - fromLow) * ParticleRandom::uniform();
        to = toLow + (toHigh - toLow) * ParticleRandom::uniform();
    }
    SineEasing e;
    e.center = centredOnZero ? 0.f : (from + to) / 2.f;
    // Half the distance, as the sine swings both ways: 0.8 to 1.2 gives amplitude 0.2 around 1.0.
    e.amplitude = std::fabs(to - from) / 2.f;
    e.frequency = randomFreq ? freqLow + (freqHigh - freqLow) * ParticleRandom::uniform() : freqLow;
    e.elapsed = 0.f;
    return e;
}

namespace detail {

void moveEasing(SineEasing& easing, float step, const RandomSineEasingParams& params,
                bool keepValue) {
    const float period = periodOf(easing.frequency);
    easing.elapsed += step;
    if (period == 0.f) {
        easing.elapsed = 0.f;
        return;
    }
    if (easing.elapsed < period) {
        return;
    }
    if (!params.randomRange && !params.randomFreq) {
        easing.elapsed = wrap(easing.elapsed, period);
        return;
    }
    // Time past the finished cycle is carried into the next one, so the step length doesn't shift
    // the phase: period 0.5 and elapsed 0.53 leave 0.03.
    const float over = easing.elapsed - period;
    if (!keepValue) {
        SineEasing next = params.draw(true);
        next.elapsed = wrap(over, periodOf(next.frequency));
        easing = next;
        return;
    }
    // scaleValue starts and ends a cycle of positive frequency at its low point, so d is the value
    // to continue from.
    const float d = easing.center - easing.amplitude;
    SineEasing next = params.draw(false);
    // Shifts the new range just enough to contain d, else no phase could reproduce it: d 0.8
    // against 1.0..1.4 moves the center from 1.2 to 1.0.
    if (d < next.center - next.amplitude) {
        next.center = d + next.amplitude;
    } else if (d > next.center + next.amplitude) {
        next.center = d - next.amplitude;
    }
    const float nextPeriod = periodOf(next.frequency);
    // With no amplitude the center already equals d, and the division below must be skipped.
    if (next.amplitude == 0.f || nextPeriod == 0.f) {
        next.elapsed = 0.f;
        easing = next;
        return;
    }
    // Rounding could push the ratio slightly beyond ±1, where asin returns NaN.
    const float s = std::clamp((d - next.center) / next.amplitude, -1.f, 1.f);
    // Inverts scaleValue, hence the added quarter period: s = -1 gives 0 and s = 0 a quarter
    // period, each plus the carried time.
    next.elapsed =
        wrap(std::asin(s) / (kTwoPi * next.frequency) + over + nextPeriod / 4.f, nextPeriod);
    easing = next;
}

float scaleValue(const SineEasing& easing) {
    const float period = periodOf(easing.frequency);
    return easing.center +
           std::sin((easing.elapsed - period / 4.f) * easing.frequency * kTwoPi) * easing.amplitude;
}

}  // namespace detail
}  // namespace GL2
