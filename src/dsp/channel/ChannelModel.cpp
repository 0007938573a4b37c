#include "dsp/channel/ChannelModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/Resampler.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {

namespace {

using Complex = std::complex<double>;

constexpr size_t kHilbertHalf = 127;  // odd taps 1..127 either side
constexpr double kNoiseBandwidth = 2500.0;
constexpr double kOutputRms = 0.1;  // about -20 dBFS leaves room for noise peaks
constexpr size_t kBlock = 1 << 16;

// A windowed FIR Hilbert transformer: odd taps only, the real part taken as it is.
std::vector<double> HilbertTaps() {
  std::vector<double> h(kHilbertHalf + 1, 0.0);
  for (size_t n = 1; n <= kHilbertHalf; n += 2) {
    double w = BlackmanAt(static_cast<double>(n) / (kHilbertHalf + 1));
    h[n] = 2.0 / (std::numbers::pi * static_cast<double>(n)) * w;
  }
  return h;
}

}  // namespace

double RecordingClockRate(double rate, const PathSettings& settings) {
  return settings.clockPpm == 0 ? rate : rate * (1 + settings.clockPpm * 1e-6);
}

ActivePower::ActivePower(double rate) : block_(std::max<size_t>(1, static_cast<size_t>(rate / 100))) {}

void ActivePower::Add(const std::vector<double>& x) {
  for (double v : x) {
    blockSum_ += v * v;
    if (++inBlock_ == block_) {
      EndBlock(blockSum_ / static_cast<double>(block_));
      blockSum_ = 0;
      inBlock_ = 0;
    }
  }
  if (pass_ == 0) samples_ += x.size();
}

void ActivePower::EndBlock(double power) {
  if (pass_ == 0)
    loudest_ = std::max(loudest_, power);
  else if (power >= 0.1 * loudest_) {
    sum_ += power;
    ++used_;
  }
}

void ActivePower::NextPass() {
  pass_ = 1;
  blockSum_ = 0;
  inBlock_ = 0;
}

double ActiveSignalPower(const std::vector<double>& x, double rate) {
  ActivePower power(rate);
  power.Add(x);
  power.NextPass();
  power.Add(x);
  return power.Power();
}

Fading::Slow::Slow(const std::vector<double>* taps, uint64_t seed)
    : taps(taps), engine(seed ^ 0x9E3779B97F4A7C15ull), gauss(0.0, std::sqrt(0.5)) {
  white.resize(taps->size());
  for (auto& w : white) w = Complex(gauss(engine), gauss(engine));
}

Complex Fading::Slow::Next() {
  Complex sum = 0;
  for (size_t i = 0; i < taps->size(); ++i) sum += (*taps)[i] * white[i];
  white.erase(white.begin());
  white.push_back(Complex(gauss(engine), gauss(engine)));
  return sum;
}

Fading::Fading(size_t count, double rate, const PathSettings& s) : rate_(rate) {
  const double spreadHz = s.dopplerSpreadHz;
  if (spreadHz <= 0 || count == 0) return;
  // Gaussian impulse response -> Gaussian power spectrum with FWHM = spread.
  slowRate_ = std::clamp(20 * spreadHz, 2.0, rate);
  const double sigmaT = std::sqrt(std::numbers::ln2) / (std::numbers::pi * spreadHz);
  const int half = static_cast<int>(std::ceil(4 * sigmaT * slowRate_));
  taps_.resize(static_cast<size_t>(2 * half + 1));
  for (int i = -half; i <= half; ++i) {
    double t = i / slowRate_;
    taps_[static_cast<size_t>(i + half)] = std::exp(-t * t / (2 * sigmaT * sigmaT));
  }
  slowCount_ = static_cast<size_t>(std::ceil(static_cast<double>(count) / rate * slowRate_)) + 2;
  // Unit mean power over the whole span: one run through the slow process to measure it.
  Slow measure(&taps_, s.seed);
  double power = 0;
  for (size_t k = 0; k < slowCount_; ++k) power += std::norm(measure.Next());
  scale_ = 1.0 / std::sqrt(power / static_cast<double>(slowCount_));
  if (s.fading == FadingModel::Rician) {
    double k = std::pow(10.0, s.ricianKDb / 10);
    steady_ = std::sqrt(k / (k + 1));
    scattered_ = std::sqrt(1 / (k + 1));
  }
  slow_.emplace(&taps_, s.seed);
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

PathModel::PathModel(double rate, const PathSettings& s, double signalPower, size_t length)
    : settings_(s),
      trueRate_(RecordingClockRate(rate, s)),
      delay_(static_cast<size_t>(std::llround(std::max(0.0, s.delaySeconds) * trueRate_))),
      line_(s.offsetHz, s.driftHzPerMin / 60.0, trueRate_),
      fading_(length, trueRate_, s),
      hilbert_(HilbertTaps()),
      delayLeft_(delay_) {
  double noiseVariance = 0;
  if (s.snrDb) {
    // Noise power in 2500 Hz is the signal power over the SNR; white noise spreads over
    // the file's own rate/2, the band a receiver reading it sees.
    double inBand = signalPower / std::pow(10.0, *s.snrDb / 10.0);
    noiseVariance = inBand * (rate / 2) / kNoiseBandwidth;
    noiseEngine_.seed(s.seed);
    noise_.emplace(0.0, std::sqrt(noiseVariance));
  }
  double total = signalPower + noiseVariance;
  gain_ = total > 0 ? kOutputRms / std::sqrt(total) : 1.0;
  if (s.impairments.Any()) {
    const double g2 = gain_ * gain_;
    impairments_.emplace(trueRate_, s.impairments,
                         ChainLevels{signalPower * g2, noiseVariance * g2, kOutputRms * kOutputRms}, s.seed);
  }
}

double PathModel::Finalise(Complex v) {
  double noise = noise_ ? (*noise_)(noiseEngine_) : 0.0;
  if (impairments_) return impairments_->Next(v * gain_, noise * gain_);
  return (v.real() + noise) * gain_;
}

bool PathModel::Lead(std::vector<double>& out) {
  size_t n = std::min(delayLeft_, kBlock);
  for (size_t i = 0; i < n; ++i) out.push_back(Finalise(0.0));
  delayLeft_ -= n;
  return delayLeft_ > 0;
}

void PathModel::Process(const std::vector<double>& in, std::vector<double>& out) {
  window_.insert(window_.end(), in.begin(), in.end());
  received_ += in.size();
  if (received_ > kHilbertHalf) Emit(received_ - kHilbertHalf, out);
  // Keep only the reach of the filter behind the next sample to emit.
  size_t keepFrom = emitted_ > kHilbertHalf ? emitted_ - kHilbertHalf : 0;
  if (keepFrom > windowStart_ + kBlock) {
    window_.erase(window_.begin(), window_.begin() + static_cast<long>(keepFrom - windowStart_));
    windowStart_ = keepFrom;
  }
}

void PathModel::Finish(std::vector<double>& out) { Emit(received_, out); }

void PathModel::Emit(size_t upTo, std::vector<double>& out) {
  while (delayLeft_ > 0) Lead(out);
  auto x = [&](size_t i) { return window_[i - windowStart_]; };
  for (size_t i = emitted_; i < upTo; ++i) {
    double im = 0;
    for (size_t n = 1; n <= kHilbertHalf; n += 2) {
      double ahead = i + n < received_ ? x(i + n) : 0.0;
      double behind = i >= n ? x(i - n) : 0.0;
      im += hilbert_[n] * (behind - ahead);
    }
    Complex analytic(x(i), im);
    Complex shift;
    if (settings_.offsetAt) {
      double t = static_cast<double>(i + delay_) / trueRate_;
      varyingCycles_ += settings_.offsetAt(t) / trueRate_;
      varyingCycles_ -= std::floor(varyingCycles_);
      double angle = 2 * std::numbers::pi * varyingCycles_;
      shift = Complex(std::cos(angle), std::sin(angle));
    } else {
      shift = line_.At(i + delay_);  // the drift runs from the first output sample
    }
    out.push_back(Finalise(analytic * fading_.Next() * shift));
  }
  emitted_ = std::max(emitted_, upTo);
}

std::vector<double> ApplyPath(const std::vector<double>& signal, double rate, const PathSettings& settings) {
  const double trueRate = RecordingClockRate(rate, settings);
  std::vector<double> resampled;
  if (trueRate != rate) resampled = Resample(signal, rate, trueRate);
  const std::vector<double>& x = trueRate != rate ? resampled : signal;
  PathModel path(rate, settings, ActiveSignalPower(x, trueRate), x.size());
  std::vector<double> out, block;
  for (size_t start = 0; start < x.size(); start += kBlock) {
    block.assign(x.begin() + static_cast<long>(start),
                 x.begin() + static_cast<long>(std::min(x.size(), start + kBlock)));
    path.Process(block, out);
  }
  path.Finish(out);
  return out;
}

}  // namespace emesig::dsp
