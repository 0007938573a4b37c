#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <vector>

#include "dsp/core/Downconverter.h"
#include "dsp/core/Fft.h"
#include "dsp/deep/DeepSearchPattern.h"

namespace emesig::dsp {

using ComplexF = std::complex<float>;

// Consecutive segments of chip samples, each correlated with the pattern at every
// timing: segment i spans samples [i * Span(), (i + 1) * Span()) of the recording's
// chip samples, so it is centred at (i + 0.5) * Span().
class SegmentRows {
 public:
  virtual ~SegmentRows() = default;
  virtual size_t Count() const = 0;
  virtual size_t Span() const = 0;
  virtual size_t Period() const = 0;  // timings per row
  // Segment i's correlations, unit mean power on noise, indexed by where the pattern
  // starts in the recording (mod the period); empty for a silent stretch. Valid until
  // the next call.
  virtual const std::vector<ComplexF>& Row(size_t i) = 0;
};

// Segments correlated once and kept, for tries that read them many times.
struct SegmentCorrelations final : SegmentRows {
  size_t span = 0;                            // samples per segment
  std::vector<double> centres;                // centre of each, in samples
  std::vector<std::vector<ComplexF>> values;  // [segment][timing], unit mean power on noise

  size_t Count() const override { return values.size(); }
  size_t Span() const override { return span; }
  size_t Period() const override;
  const std::vector<ComplexF>& Row(size_t i) override { return values[i]; }
};

// Correlates consecutive segments with the whole periodic pattern at once: one
// FFT correlation per segment against the pattern repeated over the segment's
// length, so every timing costs the same as one. The transforms are of a length
// with no prime factor above 5 (the period itself holds 107, for which FFTW is some
// five times slower). Each result is indexed by where the pattern starts in the
// recording's own sample count, so segments line up, and is scaled by its own noise
// (the median over timings, which a single peak cannot move).
class SegmentCorrelator {
 public:
  explicit SegmentCorrelator(const DeepSearchPattern& pattern);
  ~SegmentCorrelator();

  SegmentCorrelations Correlate(const std::vector<ComplexF>& samples, size_t span);
  // Segment `index` of `span` samples into `row` (left empty when silent).
  void CorrelateOne(const std::vector<ComplexF>& samples, size_t span, size_t index,
                    std::vector<ComplexF>& row);
  size_t Period() const { return period_; }

 private:
  // The transform for one segment length, and the repeated pattern's spectrum there.
  struct SpanPlan {
    size_t span;
    Fft fft;
    std::vector<Complex> referenceSpectrum;  // conjugated
    SpanPlan(size_t span, size_t length) : span(span), fft(length) {}
  };
  SpanPlan& PlanFor(size_t span);

  std::vector<double> reference_;
  size_t period_;
  std::vector<std::unique_ptr<SpanPlan>> plans_;
  std::vector<float> scratch_;
};

// The shortest length at least `least` with no prime factor above 5.
size_t SmoothLength(size_t least);

// Segments correlated only when asked for, each once: a try that reads every
// segment once in order holds one row, not the recording's worth.
class CorrelatedOnDemand final : public SegmentRows {
 public:
  CorrelatedOnDemand(SegmentCorrelator& correlator, const std::vector<ComplexF>& samples, size_t span);
  size_t Count() const override { return count_; }
  size_t Span() const override { return span_; }
  size_t Period() const override { return correlator_.Period(); }
  const std::vector<ComplexF>& Row(size_t i) override;

 private:
  SegmentCorrelator& correlator_;
  const std::vector<ComplexF>& samples_;
  size_t span_, count_;
  std::vector<ComplexF> row_;
};

// Complex baseband turned back along a carrier track (offset at the first sample).
std::vector<Complex> TurnBack(const std::vector<Complex>& baseband, double offsetHz, double driftHzPerSec);

// Sums over a quarter chip at a given chip clock of baseband turned back along a
// carrier track: what LineRemoved reads, made as it reads them, so neither the
// turned baseband nor the sums are ever held whole.
struct QuarterChipSums {
  QuarterChipSums(const std::vector<Complex>& baseband, double offsetHz, double driftHzPerSec,
                  double clockPpm);
  const std::vector<Complex>& baseband;
  double offsetHz, driftHzPerSec, clockPpm;
};

// Chip samples from quarter-chip sums, with the carrier's own line taken out (a
// one-second moving mean), so only the reversals are left to correlate; kept as
// floats (a search holds a recording's worth on every thread). With
// `pilot` the line is also kept as the phase reference: each sample is turned
// by it, so fading no longer scatters the phase and a whole recording adds up
// coherently (the line's own strength weighs each stretch, as a fade deserves).
std::vector<ComplexF> LineRemoved(const QuarterChipSums& chips, bool pilot);

}  // namespace emesig::dsp
