#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "dsp/channel/DopplerSpectrum.h"

namespace emesig::dsp {

// What one fading gain is made of.
struct FadingSetup {
  FadingModel model = FadingModel::Gaussian;
  double halfPowerHz = 0;  // the Doppler spectrum's full width at half power; 0 for none
  double ricianKDb = 6;    // Rician: steady power over scattered power
  uint64_t seed = 1;
};

// Complex gain of a path, unit mean power over the `count` samples it is made for:
// white complex Gaussian noise through the shape's Doppler filter at a slow rate,
// interpolated linearly to `rate`. Rician adds a steady part, K = their power ratio.
// Zero width: a constant 1.
class Fading {
 public:
  Fading(size_t count, double rate, const FadingSetup& setup);
  Fading(const Fading&) = delete;  // the slow process points at filter_
  Fading& operator=(const Fading&) = delete;
  std::complex<double> Next();
  // The half-power width of the spectrum the filter makes (the scattered part's for
  // Rician), Hz; 0 without fading.
  double HalfPowerHz() const { return halfPowerHz_; }

 private:
  // The slow process before interpolation: filtered white Gaussian noise, the newest
  // samples held twice over so the filter reads them as one run, oldest first.
  struct Slow {
    Slow(const std::vector<double>* taps, uint64_t seed);
    std::complex<double> Next();
    const std::vector<double>* taps;
    std::mt19937_64 engine;
    std::normal_distribution<double> gauss;
    std::vector<std::complex<double>> white;  // twice the filter's length
    size_t oldest = 0;
  };
  void Advance();
  double rate_ = 1, slowRate_ = 1, halfPowerHz_ = 0;
  size_t slowCount_ = 0, produced_ = 0, n_ = 0;
  double scale_ = 1, steady_ = 0, scattered_ = 1;
  std::vector<double> taps_;
  std::optional<Slow> slow_;
  std::complex<double> current_, next_;
};

}  // namespace emesig::dsp
