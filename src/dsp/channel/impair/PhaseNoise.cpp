/*
 * Turns each sample by a random-walk phase whose Gaussian step is set from the L(f) given, plus
 * the line width those settings imply.
 */
#include "dsp/channel/impair/PhaseNoise.h"

#include <cmath>
#include <numbers>

namespace emesig::dsp {

namespace {

double StepDeviation(double rate, const PhaseNoiseSettings& s) {
  double sine = std::sin(std::numbers::pi * s.offsetHz / rate);
  // Solves the walk's spectrum for the step variance, with L per Hz scaled by the rate.
  return std::sqrt(std::pow(10.0, s.dbcPerHz / 10) * rate * 4 * sine * sine);
}

}  // namespace

PhaseNoise::PhaseNoise(double rate, const PhaseNoiseSettings& s, uint64_t seed)
    : engine_(seed), step_(0.0, StepDeviation(rate, s)) {}

double PhaseNoise::LineWidthHz(const PhaseNoiseSettings& s) {
  // For -80 dBc/Hz at 100 Hz: 2 pi * 10^4 * 10^-8 = about 6.3e-4 Hz.
  return 2 * std::numbers::pi * s.offsetHz * s.offsetHz * std::pow(10.0, s.dbcPerHz / 10);
}

std::complex<double> PhaseNoise::Apply(std::complex<double> v) {
  // Wrapping to within pi keeps the phase from growing over long runs without changing the
  // rotation.
  phase_ = std::remainder(phase_ + step_(engine_), 2 * std::numbers::pi);
  return v * std::polar(1.0, phase_);
}

}  // namespace emesig::dsp
