#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace emesig::dsp {

struct PathSettings {
  std::optional<double> snrDb;   // signal over noise in 2500 Hz; no noise when absent
  double offsetHz = 0;
  double driftHzPerMin = 0;
  // When set, the offset (Hz) at each output time (s) in place of offset and
  // drift; followed phase-continuously however it varies.
  std::function<double(double)> offsetAt;
  double dopplerSpreadHz = 0;    // two-sided width (FWHM) of the fading spectrum
  double delaySeconds = 0;
  uint64_t seed = 1;
};

// Power of the signal where it is present: the mean square over the 10 ms blocks
// that hold at least a tenth of the loudest block's power.
double ActiveSignalPower(const std::vector<double>& x, double rate);

// Unit-mean-power complex Gaussian fading, its spectrum a Gaussian of the given
// two-sided width, sampled at `rate`.
std::vector<std::complex<double>> MakeFading(size_t count, double rate, double spreadHz, uint64_t seed);

// What a station records after the path: frequency offset and drift (on the
// analytic signal), fading, the delay as leading silence, and white Gaussian noise
// over the whole output. Returns samples at `rate`, scaled to leave 16-bit headroom.
std::vector<double> ApplyPath(const std::vector<double>& signal, double rate, const PathSettings& settings);

}  // namespace emesig::dsp
