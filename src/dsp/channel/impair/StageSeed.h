#pragma once

#include <cstdint>

namespace emesig::dsp {

// Each impairment draws from its own engine, seeded from the run's seed and the
// stage's own number, so adding one stage leaves the others' draws as they were.
// The mixing is SplitMix64's finaliser: nearby seeds give unrelated engines.
inline uint64_t StageSeed(uint64_t runSeed, uint64_t stage) {
  uint64_t z = runSeed + 0x9E3779B97F4A7C15ull * (stage + 1);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace emesig::dsp
