#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace emesig::dsp {

class Fft;

// Moves a real signal's spectrum down by `shiftHz` (up when negative) without an
// image: its analytic part (a Hilbert FIR run by FFT blocks), turned by a complex
// oscillator, then the real part. The output keeps the input's timing, sample for
// sample; frequencies that the shift carries below 0 Hz fold back.
class BandShifter {
 public:
  BandShifter(double rate, double shiftHz);
  ~BandShifter();
  BandShifter(const BandShifter&) = delete;
  BandShifter& operator=(const BandShifter&) = delete;

  // Appends to `out` the shifted samples that are ready.
  void Push(std::span<const double> in, std::vector<double>& out);
  // The rest, as many in all as were pushed.
  void Flush(std::vector<double>& out);

 private:
  void RunBlock(std::vector<double>& out);
  using Complex = std::complex<double>;
  size_t taps_ = 0, fft_ = 0, step_ = 0;
  std::vector<Complex> response_;  // the analytic filter's spectrum
  std::vector<double> pending_;    // input not yet filtered, after the overlap
  std::unique_ptr<Fft> transform_;
  Complex turn_{1, 0}, step1_{1, 0};
  int64_t pushed_ = 0, emitted_ = 0, toSkip_ = 0;
};

}  // namespace emesig::dsp
