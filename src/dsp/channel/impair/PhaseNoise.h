#pragma once

#include <complex>
#include <cstdint>
#include <random>

#include "dsp/channel/impair/ImpairmentSettings.h"

namespace emesig::dsp {

// The receiver's oscillator phase noise: its phase a random walk (white frequency
// noise), whose single-sideband level L(f) falls 20 dB a decade from the carrier,
// the close-in slope of a free-running or loosely locked oscillator. The step's
// variance is set from L at the given offset by the walk's exact discrete spectrum,
// sigma^2 / (4 sin^2(pi f / rate)); far enough out that the phase stays small
// there, the line's skirt measures L(f), and within it the line spreads into a
// Lorentzian 2 pi f^2 L(f) wide.
class PhaseNoise {
 public:
  PhaseNoise(double rate, const PhaseNoiseSettings& settings, uint64_t seed);
  std::complex<double> Apply(std::complex<double> v);
  // The Lorentzian line's full width at half power that these settings make, Hz.
  static double LineWidthHz(const PhaseNoiseSettings& settings);

 private:
  double phase_ = 0;
  std::mt19937_64 engine_;
  std::normal_distribution<double> step_;
};

}  // namespace emesig::dsp
