#include "dsp/channel/impair/NoiseBursts.h"

#include <cmath>

namespace emesig::dsp {

NoiseBursts::NoiseBursts(double rate, const BurstSettings& s, double noisePower, uint64_t seed)
    : rate_(rate),
      periodS_(s.periodS),
      lengthS_(s.lengthS),
      amplitude_(std::sqrt(noisePower * std::pow(10.0, s.levelDb / 10))),
      engine_(seed) {
  phaseS_ = std::uniform_real_distribution<double>(0.0, periodS_)(engine_);
}

double NoiseBursts::Next() {
  // The time is taken from the sample count each time, so hours of samples do not drift.
  double t = std::fmod(static_cast<double>(n_++) / rate_ + phaseS_, periodS_);
  double noise = gauss_(engine_);  // drawn always, so the bursts' noise is the same whatever their length
  return t < lengthS_ ? amplitude_ * noise : 0.0;
}

}  // namespace emesig::dsp
