#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace emesig::dsp {

// The sky and system noise changing through a recording (the Moon moving across a
// noisier part of the sky, the sun coming up): the white noise's power moves by a
// steady dB an hour from its level at the output's first sample. The change is held
// within kMostDb either way: beyond that a recording is of a different station.
class NoiseRamp {
 public:
  static constexpr double kMostDb = 40;

  NoiseRamp(double rate, double dbPerHour) : dbPerSample_(dbPerHour / 3600 / rate) {}
  // The noise's amplitude scale for the next sample.
  double Next() {
    double db = std::clamp(dbPerSample_ * static_cast<double>(n_++), -kMostDb, kMostDb);
    return std::pow(10.0, db / 20);
  }

 private:
  double dbPerSample_;
  uint64_t n_ = 0;
};

}  // namespace emesig::dsp
