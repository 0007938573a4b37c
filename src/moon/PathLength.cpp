#include "moon/PathLength.h"

#include <cmath>

namespace emesig::moon {

namespace {

double Sample(const std::vector<double>& x, long i) {
  return i >= 0 && i < static_cast<long>(x.size()) ? x[static_cast<size_t>(i)] : 0.0;
}

// Six-point Lagrange interpolation through x[i-2..i+3], at i + frac: within
// 1e-4 of the signal for tones up to a tenth of the sample rate.
double Interpolate(const std::vector<double>& x, long i, double frac) {
  double sum = 0;
  for (int k = -2; k <= 3; ++k) {
    double weight = 1;
    for (int j = -2; j <= 3; ++j)
      if (j != k) weight *= (frac - j) / (k - j);
    sum += weight * Sample(x, i + k);
  }
  return sum;
}

}  // namespace

std::vector<double> FollowPathLength(const std::vector<double>& in, double rate, const MoonProfile& profile) {
  std::vector<double> out(in.size());
  const double start = profile.DelayS(0);
  for (size_t n = 0; n < in.size(); ++n) {
    double u = static_cast<double>(n) / rate;
    double pos = (u - (profile.DelayS(u) - start)) * rate;
    double whole = std::floor(pos);
    out[n] = Interpolate(in, static_cast<long>(whole), pos - whole);
  }
  return out;
}

}  // namespace emesig::moon
