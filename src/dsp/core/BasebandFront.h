#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/core/Downconverter.h"
#include "dsp/core/ImpulseBlanker.h"
#include "dsp/core/Resampler.h"

namespace emesig::dsp {

// A sample of the baseband a whole run is held in: single precision, half the
// memory of Complex. Figures made from it are worked out in double; a float's
// 24-bit mantissa rounds a sample about 140 dB below itself, far under the floor
// of any recording (a 16-bit file's is 96 dB down).
using HeldSample = std::complex<float>;
using HeldBaseband = std::vector<HeldSample>;

// A sample as the front end takes it: NaN, infinities, absurd levels and denormal
// dust become silence, so no later figure overflows.
double SaneSample(double v);

// The receiver's front end: audio samples at any rate, block by block, to the
// complex baseband the later stages work on (the source rate, then mixed down by
// the nominal carrier and decimated), with clicks blanked first at the input
// rate. A file and a sound device feed it alike. Every figure is made in double;
// `Sample` is only how the baseband made is handed out and held (BasebandFront:
// Complex; HeldBasebandFront: HeldSample, for a run held whole).
template <class Sample>
class BasicBasebandFront {
 public:
  explicit BasicBasebandFront(double inputRate);

  void Push(std::span<const float> samples);
  void Push(std::span<const double> samples);
  // Room for the baseband of `inputFrames` frames, so a run whose length is known
  // is held in one allocation of its own size (a growing one ends up to twice it).
  void Reserve(int64_t inputFrames);
  // Moves the baseband made so far to the end of `out`, for a consumer that works
  // as the samples come (the live decoder); Finish then returns only the rest.
  void Take(std::vector<Sample>& out);
  // Drains the filters; the baseband is then complete.
  std::vector<Sample> Finish();

  double InputRate() const { return inputRate_; }
  int64_t Frames() const { return frames_; }

 private:
  void Run();
  void Keep();
  double inputRate_;
  ImpulseBlanker blanker_;
  Resampler resampler_;
  Downconverter down_;
  std::vector<double> block_, unclicked_, resampled_;
  std::vector<Complex> made_;  // the last block's baseband, before it is kept
  std::vector<Sample> baseband_;
  int64_t frames_ = 0;
};

using BasebandFront = BasicBasebandFront<Complex>;
using HeldBasebandFront = BasicBasebandFront<HeldSample>;

extern template class BasicBasebandFront<Complex>;
extern template class BasicBasebandFront<HeldSample>;

}  // namespace emesig::dsp
