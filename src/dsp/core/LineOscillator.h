#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace emesig::dsp {

// A carrier line's oscillator: exp(j 2 pi (f t + drift t^2 / 2)) at sample n of a
// fixed rate, with t counted from `startSeconds`. The phase is taken in cycles
// modulo one before the angle, so hours of samples keep their precision.
class LineOscillator {
 public:
  LineOscillator(double hz, double driftHzPerSec, double rate, double startSeconds = 0)
      : hz_(hz), drift_(driftHzPerSec), rate_(rate), start_(startSeconds) {}
  std::complex<double> At(size_t n) const;
  // At(begin), At(begin + 1), ... into `out`: the first taken as At takes it, the
  // rest turned on from it (a rotation per sample, itself turned by the drift), so
  // a block costs one angle, not one a sample.
  void Fill(size_t begin, std::span<std::complex<double>> out) const;

 private:
  double hz_, drift_, rate_, start_;
};

}  // namespace emesig::dsp
