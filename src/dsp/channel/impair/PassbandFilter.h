#pragma once

#include <array>
#include <vector>

#include "dsp/channel/impair/ImpairmentSettings.h"

namespace emesig::dsp {

// The receiver's SSB (or CW) filter: a Butterworth band-pass, -3 dB exactly at both
// edges (the bilinear transform with both edges prewarped), unit gain at the
// geometric centre, kPrototypeOrder poles either side, as an 8-pole crystal filter
// has. Second-order sections, one sample at a time.
class PassbandFilter {
 public:
  static constexpr int kPrototypeOrder = 4;  // 24 dB an octave on each skirt

  PassbandFilter(double rate, const PassbandSettings& settings);
  double Filter(double x);

 private:
  struct Section {
    double b0, b2, a1, a2;  // b1 = 0: a zero at DC and one at the Nyquist frequency
    double s1 = 0, s2 = 0;
  };
  std::vector<Section> sections_;
};

}  // namespace emesig::dsp
