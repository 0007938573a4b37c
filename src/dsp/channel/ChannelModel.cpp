/*
 * Simulates what a receiving station records after a radio path. ApplyPath resamples the signal to
 * the recording card's true clock when clockPpm is set, measures its active power with
 * ActivePower's two passes, and feeds it in 65536-sample blocks to a PathModel, then calls Finish
 * and Report. PathModel turns each real sample into an analytic one with a windowed FIR Hilbert
 * filter, fades it through the taps, shifts its frequency, writes the delay as leading noise, adds
 * noise and scales the total, optionally through an impairment chain, and meters every output
 * sample.
 */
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
  // Stores one side only, h[n] = 2/(πn) windowed at odd n and zero at even n; Emit applies the
  // antisymmetry as h[n]·(x[i-n] - x[i+n]).
  std::vector<double> h(kHilbertHalf + 1, 0.0);
  for (size_t n = 1; n <= kHilbertHalf; n += 2) {
    double w = BlackmanAt(static_cast<double>(n) / (kHilbertHalf + 1));
    h[n] = 2.0 / (std::numbers::pi * static_cast<double>(n)) * w;
  }
  return h;
}

}  // namespace

double RecordingClockRate(double rate, const PathSettings& settings) {
  // +100 ppm on a 48000 Hz file gives a true rate of 48004.8 Hz.
  return settings.clockPpm == 0 ? rate : rate * (1 + settings.clockPpm * 1e-6);
}

// Blocks are 10 ms long, and at least one sample even for a rate below 100 Hz.
ActivePower::ActivePower(double rate) : block_(std::max<size_t>(1, static_cast<size_t>(rate / 100))) {}

// A partial block carries over between calls; a trailing partial block never reaches EndBlock.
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
  // Pass 0 only finds the loudest block; pass 1 averages the blocks within 10 dB of it.
  if (pass_ == 0)
    loudest_ = std::max(loudest_, power);
  else if (power >= 0.1 * loudest_) {
    sum_ += power;
    ++used_;
  }
}

void ActivePower::NextPass() {
  // Drops any partial block so the second pass's blocks line up with the first's.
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

PathModel::PathModel(double rate, const PathSettings& s, double signalPower, size_t length)
    : settings_(s),
      trueRate_(RecordingClockRate(rate, s)),
      delay_(static_cast<size_t>(std::llround(std::max(0.0, s.delaySeconds) * trueRate_))),
      line_(s.offsetHz, s.driftHzPerMin / 60.0, trueRate_),
      taps_(length, trueRate_, s.taps, FadingSetup{s.fading, s.dopplerSpreadHz, s.ricianKDb, s.seed}),
      meter_(ImpairmentChain::ClipLevel(s.impairments)),
      clips_(s.impairments.clipDbfs.has_value() || s.impairments.bits.has_value()),
      hilbert_(HilbertTaps()),
      delayLeft_(delay_) {
  double noiseVariance = 0;
  if (s.snrDb) {
    // Noise power in 2500 Hz is the signal power over the SNR; white noise spreads over
    // the file's own rate/2, the band a receiver reading it sees.
    double inBand = signalPower / std::pow(10.0, *s.snrDb / 10.0);
    // With an SNR of 10 dB and signal power 0.01, the in-band noise is 0.001; at a 48000 Hz file
    // rate it spreads over 24000 Hz, so the variance is 0.001 × 24000 / 2500 = 0.0096.
    noiseVariance = inBand * (rate / 2) / kNoiseBandwidth;
    noiseEngine_.seed(s.seed);
    noise_.emplace(0.0, std::sqrt(noiseVariance));
  }
  double total = signalPower + noiseVariance;
  // Scales signal plus noise to an RMS of 0.1; a zero total leaves the gain at 1.
  gain_ = total > 0 ? kOutputRms / std::sqrt(total) : 1.0;
  if (s.impairments.Any()) {
    const double g2 = gain_ * gain_;
    impairments_.emplace(trueRate_, s.impairments,
                         ChainLevels{signalPower * g2, noiseVariance * g2, kOutputRms * kOutputRms}, s.seed);
  }
}

double PathModel::Finalise(Complex v) {
  double noise = noise_ ? (*noise_)(noiseEngine_) : 0.0;
  // Noise joins only the real part; with impairments, the chain receives signal and noise
  // separately, both already scaled.
  double out = impairments_ ? impairments_->Next(v * gain_, noise * gain_) : (v.real() + noise) * gain_;
  meter_.Add(out);
  return out;
}

PathReport PathModel::Report() const {
  PathReport r;
  if (settings_.snrDb) {
    // The signal's power as the taps' fading realised it, over the noise in 2500 Hz.
    r.snrDb = *settings_.snrDb + 10 * std::log10(std::max(taps_.RealisedPower(), 1e-30));
    r.cn0DbHz = *r.snrDb + 10 * std::log10(kNoiseBandwidth);
  }
  r.peakToAverageDb = meter_.PeakToAverageDb();
  if (clips_) r.clippedPercent = meter_.ClippedPercent();
  r.taps = taps_.Figures();
  return r;
}

bool PathModel::Lead(std::vector<double>& out) {
  size_t n = std::min(delayLeft_, kBlock);
  // Lead samples are noise alone, passed through the same gain, impairments and meter as the
  // signal.
  for (size_t i = 0; i < n; ++i) out.push_back(Finalise(0.0));
  delayLeft_ -= n;
  return delayLeft_ > 0;
}

void PathModel::Process(const std::vector<double>& in, std::vector<double>& out) {
  window_.insert(window_.end(), in.begin(), in.end());
  received_ += in.size();
  // Each output needs 127 samples ahead of it, so only outputs up to received_ - 127 can be
  // finished now.
  if (received_ > kHilbertHalf) Emit(received_ - kHilbertHalf, out);
  // Keep only the reach of the filter behind the next sample to emit.
  size_t keepFrom = emitted_ > kHilbertHalf ? emitted_ - kHilbertHalf : 0;
  // The window is trimmed only once it holds more than a block beyond the filter's reach, so
  // erasing does not happen on every call.
  if (keepFrom > windowStart_ + kBlock) {
    window_.erase(window_.begin(), window_.begin() + static_cast<long>(keepFrom - windowStart_));
    windowStart_ = keepFrom;
  }
}

// Samples past the end read as zero, so the last 127 outputs see a truncated filter.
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
      // Integrates the frequency into phase sample by sample and wraps the cycles to [0, 1), so
      // the phase stays continuous and keeps its precision over long runs.
      varyingCycles_ += settings_.offsetAt(t) / trueRate_;
      varyingCycles_ -= std::floor(varyingCycles_);
      double angle = 2 * std::numbers::pi * varyingCycles_;
      shift = Complex(std::cos(angle), std::sin(angle));
    } else {
      shift = line_.At(i + delay_);  // the drift runs from the first output sample
    }
    out.push_back(Finalise(taps_.Next(analytic) * shift));
  }
  emitted_ = std::max(emitted_, upTo);
}

std::vector<double> ApplyPath(const std::vector<double>& signal, double rate, const PathSettings& settings,
                              PathReport* report) {
  const double trueRate = RecordingClockRate(rate, settings);
  std::vector<double> resampled;
  // Power is measured on the resampled signal at the true rate, the same samples the path
  // processes.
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
  if (report) *report = path.Report();
  return out;
}

}  // namespace emesig::dsp
