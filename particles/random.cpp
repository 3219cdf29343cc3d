#include "particles/random.h"

namespace GL2::ParticleRandom {

namespace {
// xorshift32 state; never 0.
uint32_t g_state = kDefaultSeed;
}  // namespace

void seed(uint32_t value) {
    g_state = value == 0 ? kDefaultSeed : value;
}

uint32_t next31() {
    uint32_t x = g_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_state = x;
    return x >> 1;
}

// The top 24 of the 31 bits: a float holds them exactly, so the value never rounds up to 1.
float uniform() {
    return float(next31() >> 7) * (1.f / 16777216.f);
}

float signedUnit() {
    return uniform() * 2.f - 1.f;
}

}  // namespace GL2::ParticleRandom
