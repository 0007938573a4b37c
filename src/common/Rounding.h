#pragma once

#include <cmath>

namespace emesig {

// The double that v shown with `decimals` places (printf's %.*f) reads as, so a
// report's JSON holds each figure as its text shows it. Up to four places the
// product is exact in a long double, so ties go to even as printf's do.
inline double RoundedAsShown(double v, int decimals) {
  const long double scale = std::pow(10.0L, decimals);
  const long double kept = std::nearbyint(static_cast<long double>(v) * scale);
  // One division of exact doubles: the nearest double to the decimal, as reading it gives.
  return static_cast<double>(kept) / static_cast<double>(scale);
}

}  // namespace emesig
