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

void LineOscillator::Fill(size_t begin, std::span<std::complex<double>> out) const {
  if (out.empty()) return;
  // The phase from sample n to n + 1 grows by f + drift (t_n + 1 / (2 rate)), in
  // cycles over the rate: a step that itself turns by drift / rate^2 a sample.
  const double t = start_ + static_cast<double>(begin) / rate_;
  const double stepCycles = (hz_ + drift_ * (t + 0.5 / rate_)) / rate_;
  const double turnCycles = drift_ / (rate_ * rate_);
  const auto unit = [](double cycles) {
    const double angle = 2 * std::numbers::pi * (cycles - std::floor(cycles));
    return std::complex<double>(std::cos(angle), std::sin(angle));
  };
  std::complex<double> value = At(begin), step = unit(stepCycles);
  const std::complex<double> turn = unit(turnCycles);
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = value;
    value *= step;
    step *= turn;
  }
}

}  // namespace emesig::dsp
