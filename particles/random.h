#pragma once
// The particles' one source of random numbers: a process-wide 31-bit generator with a fixed
// seed, so that a run of the same frames gives the same particles every time (tests and
// moxhost snapshots compare frames). seed() starts the sequence again.
//
// GL thread only.

#include <cstdint>

namespace GL2::ParticleRandom {

// Restarts the sequence; the process starts as if seed(kDefaultSeed) had been called.
constexpr uint32_t kDefaultSeed = 20261223u;
void seed(uint32_t value);
// Next integer in [0, 2^31).
uint32_t next31();
// u in [0, 1), in steps of 2^−24.
float uniform();
// r in [−1, 1): 2u − 1.
float signedUnit();

}  // namespace GL2::ParticleRandom
