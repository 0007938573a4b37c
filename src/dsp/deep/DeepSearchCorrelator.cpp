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

// A track's turn is computed exactly this often; between, it is stepped on by its
// phase increment, whose own change (the drift) is a constant turn: two products a
// sample instead of a sine and cosine, drifting from the exact value by a few
// rounding errors per step (far below the float the correlations keep).
constexpr size_t kTurnAnchor = 1024;

// The turns of a carrier track for baseband samples asked for in increasing order
// (each at most a few ahead of the last).
class TrackTurner {
 public:
  TrackTurner(double offsetHz, double driftHzPerSec)
      : offset_(offsetHz),
        drift_(driftHzPerSec),
        driftTurn_(std::polar(1.0, -2 * std::numbers::pi * driftHzPerSec / (kBasebandRate * kBasebandRate))) {
    Anchor(0);
  }
  Complex At(size_t m) {
    while (at_ < m) {
      if ((at_ + 1) % kTurnAnchor == 0) {
        Anchor(at_ + 1);
        continue;
      }
      turn_ *= step_;
      step_ *= driftTurn_;
      ++at_;
    }
    return turn_;
  }

 private:
  void Anchor(size_t m) {
    at_ = m;
    turn_ = TrackTurn(m, offset_, drift_);
    const double mm = static_cast<double>(m);
    const double cycles =
        offset_ / kBasebandRate + 0.5 * drift_ * (2 * mm + 1) / (kBasebandRate * kBasebandRate);
    step_ = std::polar(1.0, -2 * std::numbers::pi * (cycles - std::floor(cycles)));
  }
  double offset_, drift_;
  Complex driftTurn_, turn_, step_;
  size_t at_ = 0;
};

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

size_t SmoothLength(size_t least) {
  for (size_t n = std::max<size_t>(least, 1);; ++n) {
    size_t m = n;
    for (size_t f : {2, 3, 5})
      while (m % f == 0) m /= f;
    if (m == 1) return n;
  }
}

SegmentCorrelator::SegmentCorrelator(const DeepSearchPattern& pattern)
    : reference_(pattern.Reference()), period_(reference_.size()) {}

SegmentCorrelator::~SegmentCorrelator() = default;

SegmentCorrelator::SpanPlan& SegmentCorrelator::PlanFor(size_t span) {
  for (const std::unique_ptr<SpanPlan>& plan : plans_)
    if (plan->span == span) return *plan;
  // Lag t reads the pattern at n - t for segment sample n: from -(period - 1) to
  // span - 1, so a transform of period + span - 1 holds every lag without a wrap.
  auto plan = std::make_unique<SpanPlan>(span, SmoothLength(period_ + span - 1));
  Fft& fft = plan->fft;
  const size_t length = fft.Size();
  std::fill(fft.Data().begin(), fft.Data().end(), Complex{});
  const long p = static_cast<long>(period_), l = static_cast<long>(length);
  for (long m = -(p - 1); m < static_cast<long>(span); ++m)
    fft[static_cast<size_t>((m % l + l) % l)] = {reference_[static_cast<size_t>((m % p + p) % p)], 0};
  fft.Forward();
  plan->referenceSpectrum.resize(length);
  for (size_t i = 0; i < length; ++i) plan->referenceSpectrum[i] = std::conj(fft[i]);
  plans_.push_back(std::move(plan));
  return *plans_.back();
}

void SegmentCorrelator::CorrelateOne(const std::vector<ComplexF>& samples, size_t span, size_t index,
                                     std::vector<ComplexF>& row) {
  SpanPlan& plan = PlanFor(span);
  Fft& fft = plan.fft;
  const size_t start = index * span;
  for (size_t i = 0; i < fft.Size(); ++i) fft[i] = i < span ? Complex(samples[start + i]) : Complex{};
  fft.Forward();
  for (size_t i = 0; i < fft.Size(); ++i) fft[i] *= plan.referenceSpectrum[i];
  fft.Inverse();
  // Local lag t is the pattern starting at (start + t) in the recording.
  row.resize(period_);
  const size_t shift = start % period_;
  for (size_t t = 0; t < period_; ++t) {
    const size_t global = (t + shift) % period_;
    row[global] = ComplexF(static_cast<float>(fft[t].real()), static_cast<float>(fft[t].imag()));
  }
  const double level = MedianPower(row, scratch_) / std::numbers::ln2;
  if (!(level > 0)) {  // a silent stretch says nothing
    row.clear();
    return;
  }
  const float scale = static_cast<float>(1 / std::sqrt(level));
  for (ComplexF& v : row) v *= scale;
}

SegmentCorrelations SegmentCorrelator::Correlate(const std::vector<ComplexF>& samples, size_t span) {
  SegmentCorrelations out;
  out.span = span = std::min(span, period_);
  for (size_t i = 0; (i + 1) * span <= samples.size(); ++i) {
    out.values.emplace_back();
    CorrelateOne(samples, span, i, out.values.back());
    out.centres.push_back((static_cast<double>(i) + 0.5) * static_cast<double>(span));
  }
  return out;
}

CorrelatedOnDemand::CorrelatedOnDemand(SegmentCorrelator& correlator, const std::vector<ComplexF>& samples,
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
  for (size_t m = 0; m < baseband.size(); ++m)
    turned[m] = baseband[m] * TrackTurn(m, offsetHz, driftHzPerSec);
  return turned;
}

QuarterChipSums::QuarterChipSums(const std::vector<Complex>& baseband, double offsetHz, double driftHzPerSec,
                                 double clockPpm)
    : baseband(baseband), offsetHz(offsetHz), driftHzPerSec(driftHzPerSec), clockPpm(clockPpm) {}

std::vector<ComplexF> LineRemoved(const QuarterChipSums& chips, bool pilot) {
  const std::vector<Complex>& baseband = chips.baseband;
  const double stretch = kBasebandPerSample * (1 + chips.clockPpm * 1e-6);
  const size_t count = QuarterChipCount(baseband.size(), stretch), half = kLineWindow / 2;
  const bool turn = chips.offsetHz != 0 || chips.driftHzPerSec != 0;
  TrackTurner turner(chips.offsetHz, chips.driftHzPerSec);
  // The sums from the window's start to its end, the next made when the end moves on.
  std::vector<Complex> held(kLineWindow + 1);
  auto sum = [&](size_t k) -> Complex& { return held[k % held.size()]; };
  // A centred moving mean, shortened at the ends: the window's sum carried along.
  std::vector<ComplexF> result(count);
  Complex window{};
  size_t lo = 0, hi = 0;
  for (size_t k = 0; k < count; ++k) {
    for (const size_t end = std::min(count, k + half + 1); hi < end; ++hi) {
      const size_t first = static_cast<size_t>(static_cast<double>(hi) * stretch);
      Complex made{};
      for (size_t i = first; i < first + kBasebandPerSample && i < baseband.size(); ++i)
        made += turn ? baseband[i] * turner.At(i) : baseband[i];
      window += sum(hi) = made;
    }
    for (const size_t begin = k >= half ? k - half : 0; lo < begin; ++lo) window -= sum(lo);
    const Complex line = window / static_cast<double>(hi - lo);
    Complex v = sum(k) - line;
    if (pilot) v *= std::conj(line);
    result[k] = ComplexF(static_cast<float>(v.real()), static_cast<float>(v.imag()));
  }
  return result;
}

}  // namespace emesig::dsp
