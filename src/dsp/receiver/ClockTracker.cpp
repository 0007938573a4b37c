#include "dsp/receiver/ClockTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/core/Resampler.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/ExpectedText.h"

namespace emesig::dsp {

namespace {

constexpr int kReach = kBitTimingReach;  // samples either side searched
constexpr int kMinCharacters = 3;
constexpr int64_t kAdjacentSlackChips = 4;  // a slip the decoder may absorb between characters

// Sub-sample timing of one character: where its bits' correlations add up highest.
bool FineTiming(const BitStartCorrelations& grids, int offset, const DecodedCharacter& c, double& shift) {
  const std::vector<int64_t> starts = BitStartChips(c);
  std::vector<double> sum(2 * kReach + 1, 0.0);
  for (int d = -kReach; d <= kReach; ++d) {
    for (int64_t chip : starts) {
      int64_t sample = chip * kBasebandPerChip + offset + d;
      double corr = 0;
      if (!grids.At(sample, corr)) return false;
      sum[static_cast<size_t>(d + kReach)] += corr;
    }
  }
  int top = 1;
  for (int i = 1; i < 2 * kReach; ++i)
    if (sum[static_cast<size_t>(i)] > sum[static_cast<size_t>(top)]) top = i;
  double l = sum[static_cast<size_t>(top - 1)], m = sum[static_cast<size_t>(top)],
         r = sum[static_cast<size_t>(top + 1)];
  double denom = l - 2 * m + r;
  shift = (top - kReach) + (denom < 0 ? std::clamp(0.5 * (l - r) / denom, -0.5, 0.5) : 0.0);
  return true;
}

}  // namespace

ClockEstimate EstimateClock(const BitStartCorrelations& grids, int offset,
                            const std::vector<DecodedCharacter>& characters) {
  ClockEstimate est;
  // Chains of characters that follow each other at once: ideal position x (from
  // the chips their bits take) against the measured one y, both in samples.
  double sxx = 0, sxy = 0;
  std::vector<double> xs, ys;
  auto close = [&] {
    if (xs.size() >= 2) {
      double mx = 0, my = 0;
      for (size_t i = 0; i < xs.size(); ++i) {
        mx += xs[i];
        my += ys[i];
      }
      mx /= static_cast<double>(xs.size());
      my /= static_cast<double>(xs.size());
      for (size_t i = 0; i < xs.size(); ++i) {
        sxx += (xs[i] - mx) * (xs[i] - mx);
        sxy += (xs[i] - mx) * (ys[i] - my);
      }
      est.characters += static_cast<int>(xs.size());
    }
    xs.clear();
    ys.clear();
  };
  const DecodedCharacter* previous = nullptr;
  double x = 0;
  for (const DecodedCharacter& c : characters) {
    double shift = 0;
    if (!c.complete || !c.parityOk || !FineTiming(grids, offset, c, shift)) {
      close();
      previous = nullptr;
      continue;
    }
    if (previous) {
      int64_t span = CharacterChips(previous->character);
      if (std::llabs(c.leadInChip - previous->leadInChip - span) > kAdjacentSlackChips)
        close();
      else
        x += static_cast<double>(span * kBasebandPerChip);
    }
    if (xs.empty()) x = 0;
    xs.push_back(x);
    ys.push_back(static_cast<double>(c.leadInChip * kBasebandPerChip) + shift);
    previous = &c;
  }
  close();
  if (est.characters < kMinCharacters || sxx <= 0) return est;
  est.ppm = (sxy / sxx - 1) * 1e6;
  est.ok = std::isfinite(est.ppm);
  return est;
}

namespace {

template <class Sample>
std::vector<Sample> RescaleRun(const std::vector<Sample>& z, double ppm) {
  const double step = 1 + ppm * 1e-6;
  const size_t count = z.empty() ? 0 : static_cast<size_t>(static_cast<double>(z.size() - 1) / step) + 1;
  std::vector<double> re(z.size()), im(z.size());
  for (size_t n = 0; n < z.size(); ++n) {
    re[n] = z[n].real();
    im[n] = z[n].imag();
  }
  // Band-limited, so the noise stays white to the band's edge: the levels are read
  // off its floor well away from the carrier.
  re = Resample(re, kBasebandRate * step, kBasebandRate);
  im = Resample(im, kBasebandRate * step, kBasebandRate);
  std::vector<Sample> out(count);
  for (size_t n = 0; n < count; ++n) {
    size_t i = std::min({n, re.size() - 1, im.size() - 1});
    out[n] = re.empty() || im.empty() ? Sample{} : Sample(Complex(re[i], im[i]));
  }
  return out;
}

}  // namespace

std::vector<Complex> Rescale(const std::vector<Complex>& z, double ppm) { return RescaleRun(z, ppm); }

HeldBaseband Rescale(const HeldBaseband& z, double ppm) { return RescaleRun(z, ppm); }

}  // namespace emesig::dsp
