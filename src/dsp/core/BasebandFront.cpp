#include "dsp/core/BasebandFront.h"

#include <cmath>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

namespace {

// Nothing real is louder than a thousand times full scale or quieter than this;
// such values (and NaN) are taken as silence so no later figure overflows.
constexpr double kLoudest = 1e3;
constexpr double kQuietest = 1e-20;
// Baseband samples reserved beyond a run's length: the filters' tails, a few
// hundred samples, with room to spare.
constexpr size_t kReserveSlack = 4096;
// ... and room for the run read on a slower chip clock, rescaled in place: a
// thousandth is 1000 ppm, far beyond two sound cards' clocks (tens of ppm).
constexpr double kRescaleRoom = 1e-3;

}  // namespace

double SaneSample(double v) {
  if (!std::isfinite(v) || std::abs(v) > kLoudest || std::abs(v) < kQuietest) return 0.0;
  return v;
}

template <class Sample>
BasicBasebandFront<Sample>::BasicBasebandFront(double inputRate)
    : inputRate_(inputRate), blanker_(inputRate), resampler_(inputRate, kSourceRate) {}

template <class Sample>
void BasicBasebandFront<Sample>::Push(std::span<const float> samples) {
  block_.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) block_[i] = SaneSample(samples[i]);
  Run();
}

template <class Sample>
void BasicBasebandFront<Sample>::Push(std::span<const double> samples) {
  block_.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) block_[i] = SaneSample(samples[i]);
  Run();
}

template <class Sample>
void BasicBasebandFront<Sample>::Reserve(int64_t inputFrames) {
  if (inputFrames <= 0) return;
  const double seconds = static_cast<double>(inputFrames) / inputRate_;
  baseband_.reserve(static_cast<size_t>(seconds * kBasebandRate * (1 + kRescaleRoom)) + kReserveSlack);
}

template <class Sample>
void BasicBasebandFront<Sample>::Run() {
  frames_ += static_cast<int64_t>(block_.size());
  unclicked_.clear();
  blanker_.Process(block_, unclicked_);
  resampled_.clear();
  resampler_.Process(unclicked_, resampled_);
  down_.Process(resampled_, made_);
  Keep();
}

template <class Sample>
void BasicBasebandFront<Sample>::Keep() {
  for (const Complex& v : made_) baseband_.push_back(Sample(v));
  made_.clear();
}

template <class Sample>
void BasicBasebandFront<Sample>::Take(std::vector<Sample>& out) {
  out.insert(out.end(), baseband_.begin(), baseband_.end());
  baseband_.clear();
}

template <class Sample>
std::vector<Sample> BasicBasebandFront<Sample>::Finish() {
  unclicked_.clear();
  blanker_.Flush(unclicked_);
  resampled_.clear();
  resampler_.Process(unclicked_, resampled_);
  resampler_.Flush(resampled_);
  down_.Process(resampled_, made_);
  down_.Flush(made_);
  Keep();
  return std::move(baseband_);
}

template class BasicBasebandFront<Complex>;
template class BasicBasebandFront<HeldSample>;

}  // namespace emesig::dsp
