#pragma once

#include <cstdint>
#include <random>

#include "dsp/channel/impair/ImpairmentSettings.h"

namespace emesig::dsp {

// Periodic wideband bursts: white Gaussian noise `levelDb` over `noisePower`, on for
// `length` every `period` and silent between, as a radar's sweep or a switching
// supply's hash is heard. The first burst starts at a point of the period drawn from
// the seed: a station does not begin its recording in step with the radar.
class NoiseBursts {
 public:
  NoiseBursts(double rate, const BurstSettings& settings, double noisePower, uint64_t seed);
  double Next();

 private:
  double rate_, periodS_, lengthS_, amplitude_;
  double phaseS_;  // where in the period the first sample falls
  uint64_t n_ = 0;
  std::mt19937_64 engine_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
};

}  // namespace emesig::dsp
