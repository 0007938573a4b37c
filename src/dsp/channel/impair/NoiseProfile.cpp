/*
 * Gives a per-sample amplitude scale from one dB figure a second, joined by straight lines in dB
 * and holding the last figure.
 */
#include "dsp/channel/impair/NoiseProfile.h"

#include <cmath>
#include <utility>

namespace emesig::dsp {

NoiseProfile::NoiseProfile(double rate, std::vector<double> dbPerSecond)
    : rate_(rate), db_(std::move(dbPerSecond)) {}

double NoiseProfile::Next() {
  const double t = static_cast<double>(n_++) / rate_;
  const size_t second = static_cast<size_t>(t);
  double db = db_.back();
  // With five figures, t = 4.5 gives second 4, so the last figure is held.
  if (second + 1 < db_.size()) {
    const double frac = t - static_cast<double>(second);
    db = (1 - frac) * db_[second] + frac * db_[second + 1];
  }
  return std::pow(10.0, db / 20);
}

}  // namespace emesig::dsp
