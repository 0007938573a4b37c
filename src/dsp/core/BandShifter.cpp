#include "dsp/core/BandShifter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/Fft.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {

namespace {

// The filter's transition near 0 Hz is about four times rate / taps: 40 Hz here.
constexpr double kTransitionHz = 40.0;
constexpr size_t kMinTaps = 65;
constexpr int kRenormaliseEvery = 4096;

}  // namespace

BandShifter::BandShifter(double rate, double shiftHz) {
  taps_ = std::max(kMinTaps, static_cast<size_t>(4 * rate / kTransitionHz) | 1);
  fft_ = 1;
  while (fft_ < 4 * taps_) fft_ *= 2;
  step_ = fft_ - taps_ + 1;
  transform_ = std::make_unique<Fft>(fft_);
  Fft& t = *transform_;
  // Analytic FIR: the delayed impulse plus j times a windowed Hilbert transformer.
  const std::vector<double> window = BlackmanWindow(taps_);
  const long centre = static_cast<long>(taps_ / 2);
  std::fill(t.Data().begin(), t.Data().end(), Complex{});
  for (size_t i = 0; i < taps_; ++i) {
    long k = static_cast<long>(i) - centre;
    double hilbert = k % 2 != 0 ? 2.0 / (std::numbers::pi * static_cast<double>(k)) : 0.0;
    t[i] = Complex(k == 0 ? 1.0 : 0.0, hilbert * window[i]);
  }
  t.Forward();
  response_.assign(t.Data().begin(), t.Data().end());
  for (Complex& v : response_) v /= static_cast<double>(fft_);
  // The overlap the first block needs is silence; the filter's delay is dropped.
  pending_.assign(taps_ - 1, 0.0);
  toSkip_ = centre;
  step1_ = std::polar(1.0, -2 * std::numbers::pi * shiftHz / rate);
}

BandShifter::~BandShifter() = default;

void BandShifter::RunBlock(std::vector<double>& out) {
  Fft& t = *transform_;
  std::transform(pending_.begin(), pending_.begin() + static_cast<long>(fft_), t.Data().begin(),
                 [](double v) { return Complex(v, 0); });
  t.Forward();
  for (size_t i = 0; i < fft_; ++i) t[i] *= response_[i];
  t.Inverse();
  for (size_t i = taps_ - 1; i < fft_; ++i) {
    if (toSkip_ > 0) {
      --toSkip_;
      continue;
    }
    if (emitted_ >= pushed_) break;
    // The oscillator runs on the output's own sample count, so its phase is that of file time.
    out.push_back((t[i] * turn_).real());
    turn_ *= step1_;
    if (++emitted_ % kRenormaliseEvery == 0) turn_ /= std::abs(turn_);
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(step_));
}

void BandShifter::Push(std::span<const double> in, std::vector<double>& out) {
  pending_.insert(pending_.end(), in.begin(), in.end());
  pushed_ += static_cast<int64_t>(in.size());
  while (pending_.size() >= fft_) RunBlock(out);
}

void BandShifter::Flush(std::vector<double>& out) {
  while (emitted_ < pushed_) {
    pending_.resize(fft_, 0.0);
    RunBlock(out);
  }
}

}  // namespace emesig::dsp
