#include "dsp/channel/impair/PassbandFilter.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace emesig::dsp {

namespace {

using Complex = std::complex<double>;

// The band-pass's analog poles with a positive imaginary part (the others are their
// conjugates): each prototype pole p gives the two roots of s^2 - p B s + w0^2.
std::vector<Complex> AnalogPoles(double lowW, double highW) {
  const double width = highW - lowW, centre2 = lowW * highW;
  const int n = PassbandFilter::kPrototypeOrder;
  std::vector<Complex> poles;
  for (int k = 0; k < n; ++k) {
    Complex p = std::polar(1.0, std::numbers::pi * (2 * k + n + 1) / (2 * n));
    if (p.imag() <= 0) continue;
    Complex root = std::sqrt(p * p * width * width - 4 * centre2);
    poles.push_back((p * width + root) / 2.0);
    poles.push_back((p * width - root) / 2.0);
  }
  return poles;
}

}  // namespace

PassbandFilter::PassbandFilter(double rate, const PassbandSettings& s) {
  auto prewarp = [rate](double hz) { return 2 * rate * std::tan(std::numbers::pi * hz / rate); };
  const double lowW = prewarp(s.lowHz), highW = prewarp(s.highHz);
  // The digital frequency the analog geometric centre maps to, where the gain is one.
  const double centre = 2 * std::atan(std::sqrt(lowW * highW) / (2 * rate));
  const Complex z = std::polar(1.0, centre);
  Complex response = 1;
  for (Complex pole : AnalogPoles(lowW, highW)) {
    if (pole.imag() < 0) pole = std::conj(pole);  // the conjugate pair is the same section
    Complex zp = (2 * rate + pole) / (2 * rate - pole);
    Section section{1.0, -1.0, -2 * zp.real(), std::norm(zp)};
    response *= (1.0 - 1.0 / (z * z)) / (1.0 + section.a1 / z + section.a2 / (z * z));
    sections_.push_back(section);
  }
  const double scale = 1 / std::abs(response);
  sections_.front().b0 *= scale;
  sections_.front().b2 *= scale;
}

double PassbandFilter::Filter(double x) {
  for (Section& s : sections_) {  // transposed direct form II
    double y = s.b0 * x + s.s1;
    s.s1 = -s.a1 * y + s.s2;
    s.s2 = s.b2 * x - s.a2 * y;
    x = y;
  }
  return x;
}

}  // namespace emesig::dsp
