#pragma once

#include <optional>
#include <span>
#include <vector>

namespace emesig::dsp {

// The shape of a fading gain's Doppler spectrum. Rician is the Gaussian with a
// steady part added.
enum class FadingModel { Gaussian, Rician, Jakes, Lorentzian };

// What a spread figure measures:
//   Fwhm     the full width at half power;
//   Support  the full width of the band the spectrum fills (Jakes: twice the maximum
//            Doppler; the truncated Lorentzian: where it is cut off; a Gaussian has none);
//   TwoSigma twice the spectrum's RMS width (the Gaussian's 2 sigma of the HF
//            channel standards).
enum class SpreadConvention { Fwhm, Support, TwoSigma };

// The half-power width of a `spreadHz` spread of `model` read in `convention`;
// nothing where the shape has no such width (a Gaussian has no support).
std::optional<double> HalfPowerWidthHz(FadingModel model, double spreadHz, SpreadConvention convention);

// The truncated Lorentzian's half-power width over its support.
double LorentzianHalfPowerShare();

// An FIR filter that, run on white complex Gaussian noise at `slowRate`, makes a
// process of the shape's spectrum.
struct DopplerFilter {
  std::vector<double> taps;
  double slowRate = 1;
};

// The filter for a spectrum of `halfPowerHz` half-power width, for a gain used at
// `rate` (the slow rate stays at or below it).
DopplerFilter DesignDopplerFilter(FadingModel model, double halfPowerHz, double rate);

// The half-power width of the spectrum `filter` makes, Hz.
double HalfPowerWidthOf(const DopplerFilter& filter);

// The width between the outermost frequencies at which a two-sided power spectrum,
// in FFT order (bin 0 is 0 Hz, the upper half negative), reaches half its peak;
// the crossings found by linear interpolation between bins.
double HalfPowerWidth(std::span<const double> power, double binHz);

}  // namespace emesig::dsp
