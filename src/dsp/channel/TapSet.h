#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "dsp/channel/Fading.h"

namespace emesig::dsp {

// One path of several: its delay behind the first arrival, its power against the
// others, and its own Doppler spread (the path's when absent).
struct PathTap {
  double delaySeconds = 0;
  double gainDb = 0;
  std::optional<double> halfPowerHz;
};

// What one tap made over the run.
struct TapFigures {
  double delaySeconds = 0;  // as applied, whole samples
  double shareDb = 0;       // its designed share of the signal's power
  double realisedDb = 0;    // its mean power over the run, against the signal's
  double halfPowerHz = 0;   // its fading's half-power width; 0 for none
};

// The paths of a multipath channel on the analytic signal, sample by sample: each
// tap delays the signal by whole samples and multiplies it by its own fading gain,
// drawn independently. The gains are scaled so the taps together carry the signal's
// power. The first tap takes `setup`'s seed, so one tap at no delay and 0 dB is the
// single fading path.
class TapSet {
 public:
  TapSet(size_t count, double rate, const std::vector<PathTap>& taps, const FadingSetup& setup);
  // The output for the next analytic input sample.
  std::complex<double> Next(std::complex<double> analytic);
  std::vector<TapFigures> Figures() const;
  // Sum of the taps' realised mean powers (1 where the fading made exactly its mean).
  double RealisedPower() const;

 private:
  struct Tap {
    size_t delay = 0;
    double amplitude = 1;
    std::unique_ptr<Fading> fading;
    double power = 0;  // sum of |amplitude * gain|^2 so far
  };
  double rate_;
  std::vector<Tap> taps_;
  std::vector<std::complex<double>> history_;  // the analytic input, newest at `newest_`
  size_t newest_ = 0, count_ = 0;
};

}  // namespace emesig::dsp
