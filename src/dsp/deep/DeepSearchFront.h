#pragma once

#include <memory>
#include <span>
#include <vector>

#include "dsp/core/BandShifter.h"
#include "dsp/core/BasebandFront.h"

namespace emesig::dsp {

// The deep search's front end: the shared one, with the search's centre first moved
// to 961.5 Hz (without an image, timing kept to the sample). Fed block by block in
// any sizes, it makes the same baseband: a file read at once and a live input heard
// over an hour give the search the same samples.
class DeepSearchFront {
 public:
  DeepSearchFront(double rate, double shiftHz);

  void Push(std::span<const double> block);
  void Push(std::span<const float> block);
  // Moves the baseband made so far to the end of `out`; Finish then returns the rest.
  void Take(std::vector<Complex>& out) { front_.Take(out); }
  // Drains the filters: the rest of the baseband.
  std::vector<Complex> Finish();

  int64_t Frames() const { return front_.Frames(); }

 private:
  BasebandFront front_;
  std::unique_ptr<BandShifter> shifter_;
  std::vector<double> widened_, shifted_;
};

}  // namespace emesig::dsp
