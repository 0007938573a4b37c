#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace emesig::dsp {

using Complex = std::complex<double>;

// Low-pass taps by the windowed-sinc method (Blackman window), unit gain at DC.
std::vector<double> DesignLowPass(int taps, double cutoffHz, double rate);

// Mixes real samples at the source rate down by the nominal carrier (exactly a
// sixteenth of the rate, so the oscillator is a table) and decimates by 8 through
// a linear-phase low-pass. Output sample m is centred on input sample 8m.
class Downconverter {
 public:
  Downconverter();
  void Process(const std::vector<double>& in, std::vector<Complex>& out);
  void Flush(std::vector<Complex>& out);

 private:
  void Emit(std::vector<Complex>& out, int64_t limit);
  std::vector<Complex> taps_[2];
  int half_ = 0;
  std::vector<double> history_;  // input samples from index base_ on
  int64_t base_ = 0;
  int64_t next_ = 0;  // next output index m
};

}  // namespace emesig::dsp
