#include "dsp/core/LineOscillator.h"

#include <cmath>
#include <numbers>

namespace emesig::dsp {

std::complex<double> LineOscillator::At(size_t n) const {
  double t = start_ + static_cast<double>(n) / rate_;
  double cycles = hz_ * t + 0.5 * drift_ * t * t;
  double angle = 2 * std::numbers::pi * (cycles - std::floor(cycles));
  return {std::cos(angle), std::sin(angle)};
}

}  // namespace emesig::dsp
