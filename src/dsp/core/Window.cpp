/*
 * Builds Blackman and Hann window tables from closed-form cosine sums; the symmetric Blackman maps
 * each index to an offset in -1..1 about its centre.
 */
#include "dsp/core/Window.h"

#include <cmath>
#include <numbers>

namespace emesig::dsp {

double BlackmanAt(double x) {
  return 0.42 + 0.5 * std::cos(std::numbers::pi * x) + 0.08 * std::cos(2 * std::numbers::pi * x);
}

std::vector<double> BlackmanWindow(size_t length) {
  std::vector<double> w(length, 1.0);
  // Zero or one point stays all ones, since the half-length would be zero.
  if (length < 2) return w;
  const double half = static_cast<double>(length - 1) / 2;
  for (size_t i = 0; i < length; ++i) w[i] = BlackmanAt((static_cast<double>(i) - half) / half);
  return w;
}

std::vector<double> HannWindow(size_t length) {
  std::vector<double> w(length);
  // Dividing by length rather than length-1 makes it periodic: w[0] is 0, and the last point stops
  // one step short of repeating it.
  for (size_t i = 0; i < length; ++i)
    w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length));
  return w;
}

}  // namespace emesig::dsp
