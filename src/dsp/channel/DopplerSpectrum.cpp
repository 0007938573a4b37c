#include "dsp/channel/DopplerSpectrum.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "dsp/core/Fft.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {

namespace {

// The truncated Lorentzian of the weak-signal simulators: its spread figure is the
// support, and its half-power width 0.305 of that (the relation those simulators'
// users quote; the tests measure it on what comes out).
constexpr double kLorentzianShare = 0.305;
// The Gaussian's full width at half power over its 2 sigma: sqrt(2 ln 2).
const double kGaussianFwhmPer2Sigma = std::sqrt(2 * std::numbers::ln2);
// The Gaussian's slow process runs at 20 samples per hertz of width: its spectrum is
// then far inside the slow rate's band and the linear interpolation leaves it alone.
constexpr double kGaussianSlowPerHz = 20;
// The band-limited shapes' slow process runs at 8 times their support: the linear
// interpolation's images lie 7.5 supports out and 23 dB down.
constexpr double kSlowPerSupport = 8;
// Taps of the band-limited shapes' filters, designed by frequency sampling: the
// support spans 256 bins, so the Hann window blurs an edge by under 1 %.
constexpr size_t kSampledTaps = 2048;
// The half-power width of a filter is read off a zero-padded transform this long
// at the least.
constexpr size_t kWidthTransform = size_t{1} << 16;

// The truncated Lorentzian's figures in units of its half width at half power:
// it is cut off at `Cut()` of them.
double Cut() { return 1 / kLorentzianShare; }

// Twice the RMS width over the half-power width, for the band-limited shapes.
double TwoSigmaPerFwhm(FadingModel model) {
  if (model == FadingModel::Jakes) return 1 / std::numbers::sqrt2;  // sigma = fd / sqrt 2, support 2 fd
  // Lorentzian 1/(1+u^2) on |u| < a: sigma^2 = (a - atan a) / atan a in units of the half width.
  const double a = Cut();
  return std::sqrt((a - std::atan(a)) / std::atan(a));
}

// The existing Gaussian design: a Gaussian impulse response, whose power spectrum is
// a Gaussian of full width at half power `fwhm`.
DopplerFilter GaussianFilter(double fwhm, double rate) {
  DopplerFilter f;
  f.slowRate = std::clamp(kGaussianSlowPerHz * fwhm, 2.0, rate);
  const double sigmaT = std::sqrt(std::numbers::ln2) / (std::numbers::pi * fwhm);
  const int half = static_cast<int>(std::ceil(4 * sigmaT * f.slowRate));
  f.taps.resize(static_cast<size_t>(2 * half + 1));
  for (int i = -half; i <= half; ++i) {
    double t = i / f.slowRate;
    f.taps[static_cast<size_t>(i + half)] = std::exp(-t * t / (2 * sigmaT * sigmaT));
  }
  return f;
}

// A filter by frequency sampling: each bin's amplitude the square root of the spectrum's
// mean over the bin (from `cumulative`, the spectrum's integral from 0 Hz, so a
// singular edge such as Jakes' keeps its power), the inverse transform centred and
// Hann-windowed. The spectrum is zero outside the support.
DopplerFilter SampledFilter(double support, double rate, const std::function<double(double)>& cumulative) {
  DopplerFilter f;
  f.slowRate = std::min(kSlowPerSupport * support, rate);
  Fft fft(kSampledTaps);
  const long n = static_cast<long>(kSampledTaps);
  const double bin = f.slowRate / static_cast<double>(n);
  auto edge = [&](double hz) { return cumulative(std::clamp(hz, -support / 2, support / 2)); };
  for (long k = 0; k < n; ++k) {
    double hz = static_cast<double>(k <= n / 2 ? k : k - n) * bin;
    fft[static_cast<size_t>(k)] = std::sqrt(std::max(0.0, edge(hz + bin / 2) - edge(hz - bin / 2)) / bin);
  }
  fft.Inverse();
  const std::vector<double> window = HannWindow(kSampledTaps);
  f.taps.resize(kSampledTaps);
  for (size_t i = 0; i < kSampledTaps; ++i)
    f.taps[i] = fft[(i + kSampledTaps / 2) % kSampledTaps].real() * window[i];
  return f;
}

}  // namespace

double LorentzianHalfPowerShare() { return kLorentzianShare; }

std::optional<double> HalfPowerWidthHz(FadingModel model, double spreadHz, SpreadConvention convention) {
  const bool gaussian = model == FadingModel::Gaussian || model == FadingModel::Rician;
  switch (convention) {
    case SpreadConvention::Fwhm: return spreadHz;
    case SpreadConvention::TwoSigma:
      return gaussian ? spreadHz * kGaussianFwhmPer2Sigma : spreadHz / TwoSigmaPerFwhm(model);
    case SpreadConvention::Support:
      if (gaussian) return std::nullopt;
      // Jakes fills its support up to its peaks at the edges.
      return model == FadingModel::Jakes ? spreadHz : spreadHz * kLorentzianShare;
  }
  return std::nullopt;
}

DopplerFilter DesignDopplerFilter(FadingModel model, double halfPowerHz, double rate) {
  switch (model) {
    case FadingModel::Jakes: {
      // 1/sqrt(1 - (f/fd)^2) within the maximum Doppler fd.
      const double fd = halfPowerHz / 2;
      return SampledFilter(halfPowerHz, rate,
                           [fd](double hz) { return fd * std::asin(std::clamp(hz / fd, -1.0, 1.0)); });
    }
    case FadingModel::Lorentzian: {
      // 1/(1 + (f/g)^2), g the half width at half power, cut off at the support.
      const double g = halfPowerHz / 2;
      return SampledFilter(halfPowerHz / kLorentzianShare, rate,
                           [g](double hz) { return g * std::atan(hz / g); });
    }
    default: return GaussianFilter(halfPowerHz, rate);
  }
}

double HalfPowerWidthOf(const DopplerFilter& filter) {
  size_t length = kWidthTransform;
  while (length < 16 * filter.taps.size()) length *= 2;
  Fft fft(length);
  for (size_t i = 0; i < length; ++i) fft[i] = i < filter.taps.size() ? filter.taps[i] : 0.0;
  fft.Forward();
  std::vector<double> power(length);
  for (size_t i = 0; i < length; ++i) power[i] = std::norm(fft[i]);
  return HalfPowerWidth(power, filter.slowRate / static_cast<double>(length));
}

double HalfPowerWidth(std::span<const double> power, double binHz) {
  const size_t n = power.size();
  if (n < 2) return 0;
  const double half = *std::max_element(power.begin(), power.end()) / 2;
  // The outermost crossing on one side: `at(j)` is the power j bins out from 0 Hz.
  auto edge = [&](const std::function<double(size_t)>& at) {
    for (size_t j = n / 2; j > 0; --j) {
      if (at(j) < half) continue;
      if (j == n / 2) return static_cast<double>(j);
      return static_cast<double>(j) + (at(j) - half) / (at(j) - at(j + 1));
    }
    return at(0) >= half && n > 1 ? (at(0) - half) / (at(0) - at(1)) : 0.0;
  };
  double up = edge([&](size_t j) { return power[j]; });
  double down = edge([&](size_t j) { return power[(n - j) % n]; });
  return (up + down) * binHz;
}

}  // namespace emesig::dsp
