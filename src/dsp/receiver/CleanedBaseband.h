#pragma once

#include <span>
#include <vector>

#include "dsp/core/BasebandFront.h"
#include "dsp/core/LineOscillator.h"

namespace emesig::dsp {

// A trial's view of the one held baseband: the carrier line it tries taken off and
// the interfering lines notched, each sample made as it is read. A trial never
// copies the run (a copy is as large as the baseband); only each notch's
// amplitude, a thirty-second of the run, is kept.
class CleanedBaseband {
 public:
  // `baseband` must outlive this view; the line is at `basebandHz` at time 0.
  CleanedBaseband(const HeldBaseband& baseband, double basebandHz, double driftHzPerSec);

  // Notches a steady line (an interferer) `basebandHz` from the carrier: its complex
  // amplitude, followed by a centred average over `halfSamples` either side, is
  // subtracted, a notch about rate / (2 halfSamples) wide. Notches apply in turn,
  // each measured on the baseband the ones before it left.
  void Notch(double basebandHz, double driftHzPerSec, int halfSamples);

  size_t size() const { return baseband_.size(); }
  // Samples from `begin` on, as many as `out` holds (all within size()).
  void Read(size_t begin, std::span<Complex> out) const;
  // The whole run into `out`, which may be the held baseband itself (each sample
  // is read before it is written).
  void WriteAll(HeldBaseband& out) const;
  // Each offset's chips (the sums of kBasebandPerChip samples from it on, whole
  // chips only), all from one pass over the run.
  std::vector<std::vector<Complex>> Chips(const std::vector<int>& offsets) const;

 private:
  struct LineNotch {
    LineOscillator line;
    std::vector<Complex> amplitude;  // per block of kNotchBlock samples
  };
  // Samples from `begin` on into `out`, the carrier taken off and the first
  // `notches` notches applied.
  void Clean(size_t begin, std::span<Complex> out, size_t notches) const;

  const HeldBaseband& baseband_;
  LineOscillator carrier_;
  std::vector<LineNotch> notches_;
};

}  // namespace emesig::dsp
