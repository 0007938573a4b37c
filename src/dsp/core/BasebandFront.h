#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "dsp/core/Downconverter.h"
#include "dsp/core/ImpulseBlanker.h"
#include "dsp/core/Resampler.h"

namespace emesig::dsp {

// A sample as the front end takes it: NaN, infinities, absurd levels and denormal
// dust become silence, so no later figure overflows.
double SaneSample(double v);

// The receiver's front end: audio samples at any rate, block by block, to the
// complex baseband the later stages work on (the source rate, then mixed down by
// the nominal carrier and decimated), with clicks blanked first at the input
// rate. A file and a sound device feed it alike.
class BasebandFront {
 public:
  explicit BasebandFront(double inputRate);

  void Push(std::span<const float> samples);
  void Push(std::span<const double> samples);
  // Moves the baseband made so far to the end of `out`, for a consumer that works
  // as the samples come (the live decoder); Finish then returns only the rest.
  void Take(std::vector<Complex>& out);
  // Drains the filters; the baseband is then complete.
  std::vector<Complex> Finish();

  double InputRate() const { return inputRate_; }
  int64_t Frames() const { return frames_; }

 private:
  void Run();
  double inputRate_;
  ImpulseBlanker blanker_;
  Resampler resampler_;
  Downconverter down_;
  std::vector<double> block_, unclicked_, resampled_;
  std::vector<Complex> baseband_;
  int64_t frames_ = 0;
};

}  // namespace emesig::dsp
