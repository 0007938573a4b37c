#include "dsp/receiver/KeyedInterferer.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/ChipFilter.h"
#include "dsp/core/LineOscillator.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"

namespace emesig::dsp {

namespace {

// 32 baseband samples, 17 ms: shorter than a Morse dit at 40 words a minute (30 ms).
constexpr size_t kBlock = 32;
// The keying is read only where a block's on-level stands this far over its noise.
constexpr double kVisibleOverNoise = 20.0;
// On above half the loud level (the 90th percentile of the blocks), off below a
// tenth of it: on a keyed carrier the two are far apart, in noise rarely crossed.
constexpr double kLoudShare = 0.9;
constexpr double kOnShare = 0.5, kOffShare = 0.1;
// Morse keys a few elements a second; emesig's stages change a few times a file.
constexpr double kMinSwitchesPerSecond = 0.5;
// A keyed carrier is off for a good share of the time (gaps between elements and words).
constexpr double kMinOffShare = 0.1;
// A keyed carrier's on-level is steady; a Rayleigh-faded line's power above half its
// loud level scatters by about half its mean.
constexpr double kMaxOnSpread = 0.25;
// The keying's main lobe reaches the chip rate (120 Hz) either side of the carrier.
constexpr double kOwnSidebandReachHz = 130.0;
// A Morse key's 5 ms edges spread its sidebands some 100 Hz either side (they
// fall by 40 dB by then); keyed lines that close to a stronger keyed one are its
// sidebands, taken off with it.
constexpr double kKeyedSidebandReachHz = 100.0;
// The keyed line's amplitude is followed over this many samples either side (9 ms).
constexpr int kFollowHalfSamples = 8;

std::vector<Complex> BlockAmplitudes(const HeldBaseband& z, const CarrierEstimate& line) {
  const LineOscillator osc(line.frequencyHz - kNominalCarrier, line.driftHzPerSec, kBasebandRate);
  std::vector<Complex> out(z.size() / kBlock);
  for (size_t b = 0; b < out.size(); ++b) {
    Complex sum = 0;
    for (size_t n = b * kBlock; n < (b + 1) * kBlock; ++n) sum += Complex(z[n]) * std::conj(osc.At(n));
    out[b] = sum / static_cast<double>(kBlock);
  }
  return out;
}

}  // namespace

bool IsKeyedLine(const HeldBaseband& z, const CarrierEstimate& line) {
  const std::vector<Complex> a = BlockAmplitudes(z, line);
  if (a.size() < 16 || line.noiseVariance <= 0) return false;
  std::vector<double> power(a.size());
  for (size_t b = 0; b < a.size(); ++b) power[b] = std::norm(a[b]);
  std::vector<double> sorted = power;
  const auto loudAt = sorted.begin() + static_cast<long>(kLoudShare * static_cast<double>(sorted.size() - 1));
  std::nth_element(sorted.begin(), loudAt, sorted.end());
  const double loud = *loudAt, blockNoise = line.noiseVariance / kBlock;
  if (loud < kVisibleOverNoise * blockNoise) return false;
  int switches = 0, off = 0;
  bool on = power[0] > kOnShare * loud;
  double onSum = 0, onSquares = 0, onCount = 0;
  for (double p : power) {
    if (p < kOffShare * loud) ++off;
    if (p > kOnShare * loud) {
      onSum += p;
      onSquares += p * p;
      ++onCount;
    }
    if (on ? p < kOffShare * loud : p > kOnShare * loud) {
      on = !on;
      ++switches;
    }
  }
  if (onCount < 2) return false;
  const double seconds = static_cast<double>(z.size()) / kBasebandRate;
  const double onMean = onSum / onCount;
  const double onSpread = std::sqrt(std::max(0.0, onSquares / onCount - onMean * onMean)) / onMean;
  return switches >= kMinSwitchesPerSecond * seconds &&
         off >= kMinOffShare * static_cast<double>(power.size()) && onSpread < kMaxOnSpread;
}

void CancelKeyedLine(HeldBaseband& z, const CarrierEstimate& line) {
  const LineOscillator osc(line.frequencyHz - kNominalCarrier, line.driftHzPerSec, kBasebandRate);
  std::vector<Complex> mixed(z.size());
  for (size_t n = 0; n < z.size(); ++n) mixed[n] = Complex(z[n]) * std::conj(osc.At(n));
  const std::vector<Complex> amplitude = MovingAverage(mixed, kFollowHalfSamples);
  for (size_t n = 0; n < z.size(); ++n) z[n] = HeldSample(Complex(z[n]) - amplitude[n] * osc.At(n));
}

int CancelKeyedLines(HeldBaseband& z, const std::vector<CarrierEstimate>& lines) {
  std::vector<bool> keyed;
  for (const CarrierEstimate& line : lines) keyed.push_back(IsKeyedLine(z, line));
  int cancelled = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!keyed[i]) continue;
    // emesig's own keying spreads sidebands that switch as a neighbour's key does:
    // beside a stronger steady line they are its own.
    bool own = false;
    for (size_t j = 0; j < lines.size(); ++j)
      own = own || (!keyed[j] && lines[j].score > lines[i].score &&
                    std::abs(lines[j].frequencyHz - lines[i].frequencyHz) < kOwnSidebandReachHz);
    // Its own keying's sidebands go with the strongest keyed line: cancelled again
    // one by one, they would widen its notch over a signal beside it.
    bool sideband = false;
    for (size_t j = 0; j < lines.size(); ++j)
      sideband = sideband || (keyed[j] && lines[j].score > lines[i].score &&
                              std::abs(lines[j].frequencyHz - lines[i].frequencyHz) < kKeyedSidebandReachHz);
    if (own || sideband) continue;
    CancelKeyedLine(z, lines[i]);
    ++cancelled;
  }
  return cancelled;
}

}  // namespace emesig::dsp
