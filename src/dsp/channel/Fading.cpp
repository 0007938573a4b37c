#include "dsp/channel/Fading.h"

#include <algorithm>
#include <cmath>

namespace emesig::dsp {

namespace {

using Complex = std::complex<double>;

// Spreads the seed's bits before the engine takes it (the golden ratio's bits).
constexpr uint64_t kSeedMix = 0x9E3779B97F4A7C15ull;

}  // namespace

Fading::Slow::Slow(const std::vector<double>* taps, uint64_t seed)
    : taps(taps), engine(seed ^ kSeedMix), gauss(0.0, std::sqrt(0.5)) {
  const size_t n = taps->size();
  white.resize(2 * n);
  for (size_t i = 0; i < n; ++i) {
    white[i] = Complex(gauss(engine), gauss(engine));
    white[i + n] = white[i];
  }
}

Complex Fading::Slow::Next() {
  const size_t n = taps->size();
  Complex sum = 0;
  const Complex* run = white.data() + oldest;
  for (size_t i = 0; i < n; ++i) sum += (*taps)[i] * run[i];
  // The oldest sample gives way to a new one, at both of its places.
  const Complex fresh(gauss(engine), gauss(engine));
  white[oldest] = fresh;
  white[oldest + n] = fresh;
  oldest = (oldest + 1) % n;
  return sum;
}

Fading::Fading(size_t count, double rate, const FadingSetup& setup) : rate_(rate) {
  if (setup.halfPowerHz <= 0 || count == 0) return;
  DopplerFilter filter = DesignDopplerFilter(setup.model, setup.halfPowerHz, rate);
  taps_ = std::move(filter.taps);
  slowRate_ = filter.slowRate;
  halfPowerHz_ = HalfPowerWidthOf(DopplerFilter{taps_, slowRate_});
  slowCount_ = static_cast<size_t>(std::ceil(static_cast<double>(count) / rate * slowRate_)) + 2;
  // Unit mean power over the whole span: one run through the slow process to measure it.
  Slow measure(&taps_, setup.seed);
  double power = 0;
  for (size_t k = 0; k < slowCount_; ++k) power += std::norm(measure.Next());
  scale_ = 1.0 / std::sqrt(power / static_cast<double>(slowCount_));
  if (setup.model == FadingModel::Rician) {
    double k = std::pow(10.0, setup.ricianKDb / 10);
    steady_ = std::sqrt(k / (k + 1));
    scattered_ = std::sqrt(1 / (k + 1));
  }
  slow_.emplace(&taps_, setup.seed);
}

void Fading::Advance() {
  current_ = next_;
  next_ = slow_->Next();
  ++produced_;
}

Complex Fading::Next() {
  if (!slow_) return Complex(1, 0);
  double pos = static_cast<double>(n_++) / rate_ * slowRate_;
  size_t k = std::min(static_cast<size_t>(pos), slowCount_ - 1);
  double frac = pos - static_cast<double>(k);
  size_t k1 = std::min(k + 1, slowCount_ - 1);
  while (produced_ <= k1) Advance();
  // slow[k1] is the newest sample; slow[k] the one before it, or the same at the end.
  Complex atK = k == k1 ? next_ : current_;
  Complex g = scale_ * ((1 - frac) * atK + frac * next_);
  if (steady_ == 0) return g;
  return steady_ + scattered_ * g;
}

}  // namespace emesig::dsp
