#pragma once

#include <cstdint>
#include <random>

#include "dsp/channel/impair/ImpairmentSettings.h"

namespace emesig::dsp {

// Impulsive noise: clicks at Poisson arrivals (exponential gaps, mean 1/rate), each
// a burst of white Gaussian noise whose power starts `levelDb` over `noisePower`
// and decays as exp(-2t/width) (amplitude by 1/e every width), as a power-line
// spark or an ignition pulse rings through the receiver's front end. Clicks that
// overlap add their powers. The mean power is rate * peak * width / 2, as the
// continuous envelope's.
class ImpulseNoise {
 public:
  ImpulseNoise(double rate, const ImpulseSettings& settings, double noisePower, uint64_t seed);
  double Next();

 private:
  double meanGap_;     // samples
  double untilNext_;   // samples to the next arrival
  double peakPower_;   // a click's starting power
  double decay_;       // per sample, of the power
  double firstPower_;  // a click's power at its first sample
  double power_ = 0;   // the envelope's power now
  std::mt19937_64 engine_;
  std::exponential_distribution<double> gap_{1.0};
  std::normal_distribution<double> gauss_{0.0, 1.0};
};

}  // namespace emesig::dsp
