#pragma once

#include <complex>
#include <cstddef>

namespace emesig::dsp {

// A carrier line's oscillator: exp(j 2 pi (f t + drift t^2 / 2)) at sample n of a
// fixed rate, with t counted from `startSeconds`. The phase is taken in cycles
// modulo one before the angle, so hours of samples keep their precision.
class LineOscillator {
 public:
  LineOscillator(double hz, double driftHzPerSec, double rate, double startSeconds = 0)
      : hz_(hz), drift_(driftHzPerSec), rate_(rate), start_(startSeconds) {}
  std::complex<double> At(size_t n) const;

 private:
  double hz_, drift_, rate_, start_;
};

}  // namespace emesig::dsp
