#include "dsp/deep/DeepSearchCorrelator.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

namespace {

constexpr int kBasebandPerSample = kBasebandPerChip / DeepSearchPattern::kSamplesPerChip;
// The line is followed over a second: narrower than any reversal, and as a phase
// reference the best balance of its own noise against a 1 Hz fading spread.
constexpr size_t kLineWindow = 481;

double MedianPower(const std::vector<ComplexF>& v, std::vector<float>& scratch) {
  scratch.resize(v.size());
  for (size_t i = 0; i < v.size(); ++i) scratch[i] = std::norm(v[i]);
  auto mid = scratch.begin() + static_cast<long>(scratch.size() / 2);
  std::nth_element(scratch.begin(), mid, scratch.end());
  return *mid;
}

fftw_complex* Buffer(void* p) { return static_cast<fftw_complex*>(p); }

}  // namespace

SegmentCorrelator::SegmentCorrelator(const DeepSearchPattern& pattern)
    : period_(static_cast<size_t>(pattern.Samples())) {
  buffer_ = fftw_alloc_complex(period_);
  fftw_complex* b = Buffer(buffer_);
  forward_ = fftw_plan_dft_1d(static_cast<int>(period_), b, b, FFTW_FORWARD, FFTW_ESTIMATE);
  backward_ = fftw_plan_dft_1d(static_cast<int>(period_), b, b, FFTW_BACKWARD, FFTW_ESTIMATE);
  for (size_t i = 0; i < period_; ++i) {
    b[i][0] = pattern.Reference()[i];
    b[i][1] = 0;
  }
  fftw_execute(static_cast<fftw_plan>(forward_));
  referenceSpectrum_.resize(period_);
  for (size_t i = 0; i < period_; ++i) referenceSpectrum_[i] = {b[i][0], -b[i][1]};
}

SegmentCorrelator::~SegmentCorrelator() {
  fftw_destroy_plan(static_cast<fftw_plan>(forward_));
  fftw_destroy_plan(static_cast<fftw_plan>(backward_));
  fftw_free(buffer_);
}

SegmentCorrelations SegmentCorrelator::Correlate(const std::vector<Complex>& samples, size_t span) {
  SegmentCorrelations out;
  out.span = span = std::min(span, period_);
  fftw_complex* b = Buffer(buffer_);
  std::vector<float> scratch;
  for (size_t start = 0; start + span <= samples.size(); start += span) {
    for (size_t i = 0; i < period_; ++i) {
      Complex v = i < span ? samples[start + i] : Complex{};
      b[i][0] = v.real();
      b[i][1] = v.imag();
    }
    fftw_execute(static_cast<fftw_plan>(forward_));
    for (size_t i = 0; i < period_; ++i) {
      Complex v = Complex{b[i][0], b[i][1]} * referenceSpectrum_[i];
      b[i][0] = v.real();
      b[i][1] = v.imag();
    }
    fftw_execute(static_cast<fftw_plan>(backward_));
    // Local lag t is the pattern starting at (start + t) in the recording.
    std::vector<ComplexF> row(period_);
    size_t shift = start % period_;
    for (size_t t = 0; t < period_; ++t) {
      size_t global = (t + shift) % period_;
      row[global] = ComplexF(static_cast<float>(b[t][0]), static_cast<float>(b[t][1]));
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
