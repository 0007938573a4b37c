#include "dsp/channel/impair/ImpulseNoise.h"

#include <cmath>

namespace emesig::dsp {

ImpulseNoise::ImpulseNoise(double rate, const ImpulseSettings& s, double noisePower, uint64_t seed)
    : meanGap_(rate / s.ratePerS),
      peakPower_(noisePower * std::pow(10.0, s.levelDb / 10)),
      decay_(std::exp(-2.0 / (s.widthMs * 1e-3 * rate))),
      // A click lands anywhere within its first sample: taken at the sample's middle,
      // its samples carry the continuous envelope's energy even when it is a few samples wide.
      firstPower_(peakPower_ * std::sqrt(decay_)),
      engine_(seed) {
  untilNext_ = meanGap_ * gap_(engine_);
}

double ImpulseNoise::Next() {
  while (untilNext_ < 1) {  // more than one click may land in a sample
    power_ += firstPower_;
    untilNext_ += meanGap_ * gap_(engine_);
  }
  untilNext_ -= 1;
  double v = std::sqrt(power_) * gauss_(engine_);
  power_ *= decay_;
  return v;
}

}  // namespace emesig::dsp
