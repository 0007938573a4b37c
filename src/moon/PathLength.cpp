#include "moon/PathLength.h"

#include <cmath>

namespace emesig::moon {

namespace {

constexpr long kBehind = 2, kAhead = 3;  // the interpolator's reach
constexpr size_t kKeep = 1 << 16;        // trim the window in steps this large

}  // namespace

PathLength::PathLength(double rate, const MoonProfile& profile)
    : rate_(rate), profile_(profile), start_(profile.DelayS(0)) {}

double PathLength::Position(size_t n) const {
  double u = static_cast<double>(n) / rate_;
  return (u - (profile_.DelayS(u) - start_)) * rate_;
}

double PathLength::Sample(long i) const {
  if (i < static_cast<long>(windowStart_) || i >= static_cast<long>(received_)) return 0.0;
  return window_[static_cast<size_t>(i) - windowStart_];
}

void PathLength::Process(const std::vector<double>& in, std::vector<double>& out) {
  window_.insert(window_.end(), in.begin(), in.end());
  received_ += in.size();
  Emit(false, out);
  // Keep only the interpolator's reach behind the next sample to emit.
  double next = std::floor(Position(emitted_)) - kBehind;
  size_t keepFrom = next > 0 ? static_cast<size_t>(next) : 0;
  if (keepFrom > windowStart_ + kKeep) {
    window_.erase(window_.begin(), window_.begin() + static_cast<long>(keepFrom - windowStart_));
    windowStart_ = keepFrom;
  }
}

void PathLength::Finish(std::vector<double>& out) { Emit(true, out); }

// Six-point Lagrange interpolation through x[i-2..i+3], at i + frac: within
// 1e-4 of the signal for tones up to a tenth of the sample rate.
void PathLength::Emit(bool all, std::vector<double>& out) {
  for (; emitted_ < received_; ++emitted_) {
    double pos = Position(emitted_);
    double whole = std::floor(pos);
    long i = static_cast<long>(whole);
    if (!all && i + kAhead >= static_cast<long>(received_)) break;
    double frac = pos - whole, sum = 0;
    for (long k = -kBehind; k <= kAhead; ++k) {
      double weight = 1;
      for (long j = -kBehind; j <= kAhead; ++j)
        if (j != k) weight *= (frac - static_cast<double>(j)) / static_cast<double>(k - j);
      sum += weight * Sample(i + k);
    }
    out.push_back(sum);
  }
}

std::vector<double> FollowPathLength(const std::vector<double>& in, double rate, const MoonProfile& profile) {
  PathLength path(rate, profile);
  std::vector<double> out;
  path.Process(in, out);
  path.Finish(out);
  return out;
}

}  // namespace emesig::moon
