#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "dsp/channel/DopplerSpectrum.h"
#include "dsp/channel/PathReport.h"
#include "dsp/channel/TapSet.h"
#include "dsp/channel/impair/ImpairmentChain.h"
#include "dsp/channel/impair/OutputMeter.h"
#include "dsp/core/LineOscillator.h"

namespace emesig::dsp {

struct PathSettings {
  std::optional<double> snrDb;  // signal over noise in 2500 Hz; no noise when absent
  double offsetHz = 0;
  double driftHzPerMin = 0;
  // When set, the offset (Hz) at each output time (s) in place of offset and
  // drift; followed phase-continuously however it varies.
  std::function<double(double)> offsetAt;
  double dopplerSpreadHz = 0;  // two-sided width (FWHM) of the scattered part's spectrum
  FadingModel fading = FadingModel::Gaussian;
  double ricianKDb = 6;  // Rician: steady power over scattered power
  // Several paths, each faded on its own (a tap without a spread takes
  // dopplerSpreadHz); none is one path at the delay.
  std::vector<PathTap> taps;
  double delaySeconds = 0;  // of the first arrival
  double clockPpm = 0;      // the recording card's sample clock, fast when positive
  uint64_t seed = 1;
  ImpairmentSettings impairments;  // interferers, clicks and the receiver's own chain
};

// The rate the recording card truly samples at while its file says `rate`: the path
// runs in this time base, so the signal must be resampled to it before the path.
double RecordingClockRate(double rate, const PathSettings& settings);

// Power of the signal where it is present: the mean square over the 10 ms blocks
// that hold at least a tenth of the loudest block's power. Two passes over the same
// samples: the first finds the loudest block, the second sums.
class ActivePower {
 public:
  explicit ActivePower(double rate);
  void Add(const std::vector<double>& x);
  void NextPass();
  double Power() const { return used_ ? sum_ / static_cast<double>(used_) : 0.0; }
  // Samples seen in the first pass.
  size_t Samples() const { return samples_; }

 private:
  void EndBlock(double power);
  size_t block_;
  int pass_ = 0;
  size_t samples_ = 0, inBlock_ = 0, used_ = 0;
  double blockSum_ = 0, loudest_ = 0, sum_ = 0;
};
double ActiveSignalPower(const std::vector<double>& x, double rate);

// What a station records after the path, sample by sample: frequency offset and
// drift (on the analytic signal), the taps' fading, the delay as leading silence, and white
// Gaussian noise over the whole output, scaled to leave 16-bit headroom. The input
// is sampled at RecordingClockRate; `signalPower` and `length` are ActivePower's
// figures for the whole input.
class PathModel {
 public:
  PathModel(double rate, const PathSettings& settings, double signalPower, size_t length);
  // Appends up to a block of the delay's leading noise; false once it is all out.
  // Process emits whatever is left of it at once.
  bool Lead(std::vector<double>& out);
  // Appends to `out` what `in` makes; the output lags by the Hilbert filter's reach.
  void Process(const std::vector<double>& in, std::vector<double>& out);
  // Appends the rest; call once after the last block.
  void Finish(std::vector<double>& out);
  // What the path made of the samples so far.
  PathReport Report() const;

 private:
  void Emit(size_t upTo, std::vector<double>& out);
  double Finalise(std::complex<double> v);
  PathSettings settings_;
  double trueRate_;
  size_t delay_;
  LineOscillator line_;       // the fixed offset and drift
  double varyingCycles_ = 0;  // of offsetAt, kept in [0, 1)
  TapSet taps_;
  std::optional<std::normal_distribution<double>> noise_;
  std::mt19937_64 noiseEngine_;
  double gain_ = 1;
  std::optional<ImpairmentChain> impairments_;
  OutputMeter meter_;   // of the samples written
  bool clips_ = false;  // whether a stage of the receiver's chain clips or rounds
  std::vector<double> hilbert_;
  std::vector<double> window_;  // input from sample `windowStart_` on
  size_t windowStart_ = 0, received_ = 0, emitted_ = 0;
  size_t delayLeft_;
};

// The whole path on a signal held in memory, sampled at `rate` (resampled to the
// recording clock first when it is off); `report`, when given, gets what it made.
std::vector<double> ApplyPath(const std::vector<double>& signal, double rate, const PathSettings& settings,
                              PathReport* report = nullptr);

}  // namespace emesig::dsp
