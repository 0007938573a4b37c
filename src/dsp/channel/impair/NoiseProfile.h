#pragma once

#include <cstdint>
#include <vector>

namespace emesig::dsp {

// The noise's level through a recording from a measured or planned profile: one
// figure a second, dB over the level --snr sets, joined by straight lines in dB and
// held after the last. A station's log of its noise (a sky-noise or sun-noise
// measurement each second) is read as it stands.
class NoiseProfile {
 public:
  NoiseProfile(double rate, std::vector<double> dbPerSecond);
  // The noise's amplitude scale for the next sample.
  double Next();

 private:
  double rate_;
  std::vector<double> db_;
  uint64_t n_ = 0;
};

}  // namespace emesig::dsp
