#pragma once

#include <complex>
#include <cstdint>

#include "dsp/channel/impair/ImpairmentSettings.h"
#include "dsp/core/LineOscillator.h"

namespace emesig::dsp {

// A steady unmodulated carrier (a birdie from the station's own electronics, or a
// beacon) at `hz`, its power `levelDb` over `signalPower`, at a starting phase drawn
// from the seed. Analytic: its real part carries that power.
class SteadyCarrier {
 public:
  SteadyCarrier(double rate, const CarrierSettings& settings, double signalPower, uint64_t seed);
  std::complex<double> Next();

 private:
  LineOscillator line_;
  std::complex<double> start_;  // amplitude and starting phase
  size_t n_ = 0;
};

}  // namespace emesig::dsp
