#include "dsp/deep/DeepSearchCorrelator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"

namespace emesig::dsp {

namespace {

constexpr int kBasebandPerSample = kBasebandPerChip / DeepSearchPattern::kSamplesPerChip;
// The line is followed over a second: narrower than any reversal, and as a phase
// reference the best balance of its own noise against a 1 Hz fading spread.
constexpr size_t kLineWindow = 481;

double MedianPower(const std::vector<ComplexF>& v, std::vector<float>& scratch) {
  scratch.resize(v.size());
  for (size_t i = 0; i < v.size(); ++i) scratch[i] = std::norm(v[i]);
  return MedianInPlace(std::span<float>(scratch));
}

// The turn that takes a carrier track back to 0 Hz at baseband sample m.
Complex TrackTurn(size_t m, double offsetHz, double driftHzPerSec) {
  const double t = static_cast<double>(m) / kBasebandRate;
  const double cycles = offsetHz * t + 0.5 * driftHzPerSec * t * t;
  return std::polar(1.0, -2 * std::numbers::pi * (cycles - std::floor(cycles)));
}

size_t QuarterChipCount(size_t basebandSamples, double stretch) {
  return static_cast<size_t>(
      std::max(0.0, (static_cast<double>(basebandSamples) - kBasebandPerSample) / stretch));
}

}  // namespace

size_t SegmentCorrelations::Period() const {
  for (const std::vector<ComplexF>& row : values)
    if (!row.empty()) return row.size();
  return 0;
}

SegmentCorrelator::SegmentCorrelator(const DeepSearchPattern& pattern)
    : period_(static_cast<size_t>(pattern.Samples())), fft_(period_) {
  for (size_t i = 0; i < period_; ++i) fft_[i] = {pattern.Reference()[i], 0};
  fft_.Forward();
  referenceSpectrum_.resize(period_);
  for (size_t i = 0; i < period_; ++i) referenceSpectrum_[i] = std::conj(fft_[i]);
}

void SegmentCorrelator::CorrelateOne(const std::vector<Complex>& samples, size_t span, size_t index,
                                     std::vector<ComplexF>& row) {
  const size_t start = index * span;
  fft_.Load({samples.data() + start, span});
  fft_.Forward();
  for (size_t i = 0; i < period_; ++i) fft_[i] *= referenceSpectrum_[i];
  fft_.Inverse();
  // Local lag t is the pattern starting at (start + t) in the recording.
  row.resize(period_);
  const size_t shift = start % period_;
  for (size_t t = 0; t < period_; ++t) {
    const size_t global = (t + shift) % period_;
    row[global] = ComplexF(static_cast<float>(fft_[t].real()), static_cast<float>(fft_[t].imag()));
  }
  const double level = MedianPower(row, scratch_) / std::numbers::ln2;
  if (!(level > 0)) {  // a silent stretch says nothing
    row.clear();
    return;
  }
  const float scale = static_cast<float>(1 / std::sqrt(level));
  for (ComplexF& v : row) v *= scale;
}

SegmentCorrelations SegmentCorrelator::Correlate(const std::vector<Complex>& samples, size_t span) {
  SegmentCorrelations out;
  out.span = span = std::min(span, period_);
  for (size_t i = 0; (i + 1) * span <= samples.size(); ++i) {
    out.values.emplace_back();
    CorrelateOne(samples, span, i, out.values.back());
    out.centres.push_back((static_cast<double>(i) + 0.5) * static_cast<double>(span));
  }
  return out;
}

CorrelatedOnDemand::CorrelatedOnDemand(SegmentCorrelator& correlator, const std::vector<Complex>& samples,
                                       size_t span)
    : correlator_(correlator),
      samples_(samples),
      span_(std::min(span, correlator.Period())),
      count_(span_ > 0 ? samples.size() / span_ : 0) {}

const std::vector<ComplexF>& CorrelatedOnDemand::Row(size_t i) {
  correlator_.CorrelateOne(samples_, span_, i, row_);
  return row_;
}

std::vector<Complex> TurnBack(const std::vector<Complex>& baseband, double offsetHz, double driftHzPerSec) {
  std::vector<Complex> turned(baseband.size());
  for (size_t m = 0; m < baseband.size(); ++m) turned[m] = baseband[m] * TrackTurn(m, offsetHz, driftHzPerSec);
  return turned;
}

std::vector<Complex> QuarterChipSums(const std::vector<Complex>& baseband, double offsetHz,
                                     double driftHzPerSec, double clockPpm) {
  const double stretch = kBasebandPerSample * (1 + clockPpm * 1e-6);
  std::vector<Complex> out(QuarterChipCount(baseband.size(), stretch));
  const bool turn = offsetHz != 0 || driftHzPerSec != 0;
  for (size_t k = 0; k < out.size(); ++k) {
    const size_t first = static_cast<size_t>(static_cast<double>(k) * stretch);
    Complex sum{};
    for (size_t i = first; i < first + kBasebandPerSample && i < baseband.size(); ++i)
      sum += turn ? baseband[i] * TrackTurn(i, offsetHz, driftHzPerSec) : baseband[i];
    out[k] = sum;
  }
  return out;
}

std::vector<Complex> LineRemoved(const std::vector<Complex>& sums, bool pilot) {
  // A centred moving mean, shortened at the ends.
  const size_t count = sums.size();
  std::vector<Complex> prefix(count + 1);
  for (size_t k = 0; k < count; ++k) prefix[k + 1] = prefix[k] + sums[k];
  const size_t half = kLineWindow / 2;
  std::vector<Complex> result(count);
  for (size_t k = 0; k < count; ++k) {
    const size_t lo = k >= half ? k - half : 0, hi = std::min(count, k + half + 1);
    const Complex line = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
    result[k] = sums[k] - line;
    if (pilot) result[k] *= std::conj(line);
  }
  return result;
}

std::vector<Complex> ChipSamples(const std::vector<Complex>& turned, double clockPpm, bool pilot) {
  return LineRemoved(QuarterChipSums(turned, 0, 0, clockPpm), pilot);
}

}  // namespace emesig::dsp
