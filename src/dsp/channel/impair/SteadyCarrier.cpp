#include "dsp/channel/impair/SteadyCarrier.h"

#include <cmath>
#include <numbers>
#include <random>

namespace emesig::dsp {

SteadyCarrier::SteadyCarrier(double rate, const CarrierSettings& s, double signalPower, uint64_t seed)
    : line_(s.hz, 0.0, rate) {
  std::mt19937_64 engine(seed);
  double phase = std::uniform_real_distribution<double>(0.0, 2 * std::numbers::pi)(engine);
  // The real part of A e^(j w t) has power A^2 / 2.
  start_ = std::polar(std::sqrt(2 * signalPower * std::pow(10.0, s.levelDb / 10)), phase);
}

std::complex<double> SteadyCarrier::Next() { return start_ * line_.At(n_++); }

}  // namespace emesig::dsp
