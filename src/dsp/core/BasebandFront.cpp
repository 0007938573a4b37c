#include "dsp/core/BasebandFront.h"

#include <cmath>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

namespace {

// Nothing real is louder than a thousand times full scale or quieter than this;
// such values (and NaN) are taken as silence so no later figure overflows.
constexpr double kLoudest = 1e3;
constexpr double kQuietest = 1e-20;

}  // namespace

double SaneSample(double v) {
  if (!std::isfinite(v) || std::abs(v) > kLoudest || std::abs(v) < kQuietest) return 0.0;
  return v;
}

BasebandFront::BasebandFront(double inputRate)
    : inputRate_(inputRate), blanker_(inputRate), resampler_(inputRate, kSourceRate) {}

void BasebandFront::Push(std::span<const float> samples) {
  block_.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) block_[i] = SaneSample(samples[i]);
  Run();
}

void BasebandFront::Push(std::span<const double> samples) {
  block_.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) block_[i] = SaneSample(samples[i]);
  Run();
}

void BasebandFront::Run() {
  frames_ += static_cast<int64_t>(block_.size());
  unclicked_.clear();
  blanker_.Process(block_, unclicked_);
  resampled_.clear();
  resampler_.Process(unclicked_, resampled_);
  down_.Process(resampled_, baseband_);
}

void BasebandFront::Take(std::vector<Complex>& out) {
  out.insert(out.end(), baseband_.begin(), baseband_.end());
  baseband_.clear();
}

std::vector<Complex> BasebandFront::Finish() {
  unclicked_.clear();
  blanker_.Flush(unclicked_);
  resampled_.clear();
  resampler_.Process(unclicked_, resampled_);
  resampler_.Flush(resampled_);
  down_.Process(resampled_, baseband_);
  down_.Flush(baseband_);
  return std::move(baseband_);
}

}  // namespace emesig::dsp
