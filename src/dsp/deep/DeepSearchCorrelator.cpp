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

}  // namespace

SegmentCorrelator::SegmentCorrelator(const DeepSearchPattern& pattern)
    : period_(static_cast<size_t>(pattern.Samples())), fft_(period_) {
  for (size_t i = 0; i < period_; ++i) fft_[i] = {pattern.Reference()[i], 0};
  fft_.Forward();
  referenceSpectrum_.resize(period_);
  for (size_t i = 0; i < period_; ++i) referenceSpectrum_[i] = std::conj(fft_[i]);
}

SegmentCorrelations SegmentCorrelator::Correlate(const std::vector<Complex>& samples, size_t span) {
  SegmentCorrelations out;
  out.span = span = std::min(span, period_);
  std::vector<float> scratch;
  for (size_t start = 0; start + span <= samples.size(); start += span) {
    fft_.Load({samples.data() + start, span});
    fft_.Forward();
    for (size_t i = 0; i < period_; ++i) fft_[i] *= referenceSpectrum_[i];
    fft_.Inverse();
    // Local lag t is the pattern starting at (start + t) in the recording.
    std::vector<ComplexF> row(period_);
    size_t shift = start % period_;
    for (size_t t = 0; t < period_; ++t) {
      size_t global = (t + shift) % period_;
      row[global] = ComplexF(static_cast<float>(fft_[t].real()), static_cast<float>(fft_[t].imag()));
    }
    double level = MedianPower(row, scratch) / std::numbers::ln2;
    if (!(level > 0)) continue;  // a silent stretch says nothing
    float scale = static_cast<float>(1 / std::sqrt(level));
    for (ComplexF& v : row) v *= scale;
    out.values.push_back(std::move(row));
    out.centres.push_back(static_cast<double>(start) + 0.5 * static_cast<double>(span));
  }
  return out;
}

std::vector<Complex> TurnBack(const std::vector<Complex>& baseband, double offsetHz, double driftHzPerSec) {
  std::vector<Complex> turned(baseband.size());
  for (size_t m = 0; m < baseband.size(); ++m) {
    double t = static_cast<double>(m) / kBasebandRate;
    double cycles = offsetHz * t + 0.5 * driftHzPerSec * t * t;
    turned[m] = baseband[m] * std::polar(1.0, -2 * std::numbers::pi * (cycles - std::floor(cycles)));
  }
  return turned;
}

std::vector<Complex> ChipSamples(const std::vector<Complex>& turned, double clockPpm, bool pilot) {
  double stretch = kBasebandPerSample * (1 + clockPpm * 1e-6);
  size_t count =
      static_cast<size_t>(std::max(0.0, (static_cast<double>(turned.size()) - kBasebandPerSample) / stretch));
  std::vector<Complex> out(count);
  for (size_t k = 0; k < count; ++k) {
    size_t first = static_cast<size_t>(static_cast<double>(k) * stretch);
    Complex sum{};
    for (size_t i = first; i < first + kBasebandPerSample && i < turned.size(); ++i) sum += turned[i];
    out[k] = sum;
  }
  // Take out the line: a centred moving mean, shortened at the ends.
  std::vector<Complex> prefix(count + 1);
  for (size_t k = 0; k < count; ++k) prefix[k + 1] = prefix[k] + out[k];
  size_t half = kLineWindow / 2;
  std::vector<Complex> result(count);
  for (size_t k = 0; k < count; ++k) {
    size_t lo = k >= half ? k - half : 0, hi = std::min(count, k + half + 1);
    Complex line = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
    result[k] = out[k] - line;
    if (pilot) result[k] *= std::conj(line);
  }
  return result;
}

}  // namespace emesig::dsp
