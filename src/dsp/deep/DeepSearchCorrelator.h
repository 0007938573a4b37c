#pragma once

#include <complex>
#include <cstddef>
#include <vector>

#include "dsp/core/Downconverter.h"
#include "dsp/core/Fft.h"
#include "dsp/deep/DeepSearchPattern.h"

namespace emesig::dsp {

using ComplexF = std::complex<float>;

// Segments of chip samples, each correlated with the pattern at every timing.
struct SegmentCorrelations {
  size_t span = 0;                            // samples per segment
  std::vector<double> centres;                // centre of each, in samples
  std::vector<std::vector<ComplexF>> values;  // [segment][timing], unit mean power on noise
};

// Correlates consecutive segments with the whole periodic pattern at once: one
// circular correlation per segment (zero-padded when shorter than the period), so
// every timing costs the same as one. Each result is indexed by where the pattern
// starts in the recording's own sample count, so segments line up, and is scaled
// by its own noise (the median over timings, which a single peak cannot move).
class SegmentCorrelator {
 public:
  explicit SegmentCorrelator(const DeepSearchPattern& pattern);

  SegmentCorrelations Correlate(const std::vector<Complex>& samples, size_t span);

 private:
  size_t period_;
  Fft fft_;
  std::vector<Complex> referenceSpectrum_;  // conjugated
};

// Complex baseband turned back along a carrier track (offset at the first sample).
std::vector<Complex> TurnBack(const std::vector<Complex>& baseband, double offsetHz, double driftHzPerSec);

// Chip samples from turned-back baseband: sums over a quarter chip at a given chip
// clock, with the carrier's own line taken out (a one-second moving mean), so only
// the reversals are left to correlate. With `pilot` the line is also kept as
// the phase reference: each sample is turned
// by it, so fading no longer scatters the phase and a whole recording adds up
// coherently (the line's own strength weighs each stretch, as a fade deserves).
std::vector<Complex> ChipSamples(const std::vector<Complex>& turned, double clockPpm, bool pilot);

}  // namespace emesig::dsp
