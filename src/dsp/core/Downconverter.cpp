/*
 * Turns a real input at the source rate into complex baseband. DesignLowPass makes a windowed-sinc
 * prototype, and the constructor folds the carrier mix into two sets of taps. Emit runs the FIR
 * only at every kDecimation-th input and keeps just the history the next output needs. Process
 * takes blocks of any size; Flush ends the stream.
 */
#include "dsp/core/Downconverter.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "dsp/core/SignalFormat.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {

namespace {
constexpr int kHalfTaps = 96;
constexpr double kCutoffHz = 850.0;
}  // namespace

std::vector<double> DesignLowPass(int taps, double cutoffHz, double rate) {
  std::vector<double> h = BlackmanWindow(static_cast<size_t>(taps));
  double centre = (taps - 1) / 2.0, sum = 0;
  for (int i = 0; i < taps; ++i) {
    double t = i - centre;
    double x = 2 * cutoffHz / rate;
    // At t == 0 the sinc takes its limit, x; dividing by the sum below then gives unity gain at 0
    // Hz.
    double sinc = t == 0 ? x : std::sin(std::numbers::pi * x * t) / (std::numbers::pi * t);
    h[static_cast<size_t>(i)] *= sinc;
    sum += h[static_cast<size_t>(i)];
  }
  for (double& v : h) v /= sum;
  return h;
}

Downconverter::Downconverter() : half_(kHalfTaps) {
  std::vector<double> h = DesignLowPass(2 * half_ + 1, kCutoffHz, kSourceRate);
  // Output m uses inputs 8m-half..8m+half; the oscillator phase repeats every 16 inputs,
  // so even and odd outputs each have one fixed set of mixed taps.
  for (int parity = 0; parity < 2; ++parity) {
    taps_[parity].resize(h.size());
    for (int i = 0; i < static_cast<int>(h.size()); ++i) {
      int n = parity * kDecimation + i - half_;
      // C++ % keeps the sign of n, so negative n are lifted: n = -5 gives -5 + 16 = 11 with 16
      // samples per cycle.
      int k = ((n % kSamplesPerCycle) + kSamplesPerCycle) % kSamplesPerCycle;
      double angle = -2 * std::numbers::pi * k / kSamplesPerCycle;
      // The factor 2 restores the level that is halved when the real input's image at minus the
      // carrier is filtered away.
      taps_[parity][static_cast<size_t>(i)] =
          2.0 * h[static_cast<size_t>(i)] * Complex(std::cos(angle), std::sin(angle));
    }
  }
  history_.assign(static_cast<size_t>(half_), 0.0);  // the samples before the first are silence
  // base_ is the input index of history_[0]; with half_ leading zeros, output 0 is centred on
  // input 0.
  base_ = -half_;
}

void Downconverter::Emit(std::vector<Complex>& out, int64_t limit) {
  const int64_t end = base_ + static_cast<int64_t>(history_.size());
  while (next_ < limit && next_ * kDecimation + half_ < end) {
    const double* x = history_.data() + (next_ * kDecimation - half_ - base_);
    const std::vector<Complex>& taps = taps_[next_ & 1];
    double re = 0, im = 0;
    for (size_t i = 0; i < taps.size(); ++i) {
      re += x[i] * taps[i].real();
      im += x[i] * taps[i].imag();
    }
    out.emplace_back(re, im);
    ++next_;
  }
  // Inputs before the next output's window are never read again.
  int64_t keepFrom = next_ * kDecimation - half_;
  if (keepFrom > base_) {
    history_.erase(history_.begin(), history_.begin() + (keepFrom - base_));
    base_ = keepFrom;
  }
}

void Downconverter::Process(const std::vector<double>& in, std::vector<Complex>& out) {
  history_.insert(history_.end(), in.begin(), in.end());
  Emit(out, INT64_MAX);
}

void Downconverter::Flush(std::vector<Complex>& out) {
  // Only outputs centred on real input samples are emitted; the rest is padding.
  int64_t total = base_ + static_cast<int64_t>(history_.size());
  history_.insert(history_.end(), static_cast<size_t>(half_ + kDecimation), 0.0);
  Emit(out, (total + kDecimation - 1) / kDecimation);
}

}  // namespace emesig::dsp
