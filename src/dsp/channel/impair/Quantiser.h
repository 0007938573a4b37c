#pragma once

#include <algorithm>
#include <cmath>

namespace emesig::dsp {

// The card's converter: samples rounded to the nearest of 2^bits two's-complement
// steps over full scale (-1 to 1 - step), without dither, as a converter gives them.
// Steps of 8 or 16 bits are exact in the 16-bit output file.
class Quantiser {
 public:
  explicit Quantiser(int bits) : step_(std::ldexp(1.0, 1 - bits)) {}
  double Apply(double x) const { return std::clamp(std::nearbyint(x / step_) * step_, -1.0, 1.0 - step_); }
  double Step() const { return step_; }

 private:
  double step_;
};

}  // namespace emesig::dsp
