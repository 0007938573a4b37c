/*
 * Sums the input's delayed copies, one per tap, each multiplied by that tap's own Fading gain. A
 * single ring of the last longest-delay + 1 samples serves every tap's delay. Next is called once
 * per sample, and each tap's summed gain power feeds Figures and RealisedPower.
 */
#include "dsp/channel/TapSet.h"

#include <algorithm>
#include <cmath>

namespace emesig::dsp {

namespace {

using Complex = std::complex<double>;

// A later tap's seed: the first tap's moved along by a large odd step, so no two
// taps of one run, or of neighbouring seeds, share a stream.
constexpr uint64_t kTapSeedStep = 0xD1B54A32D192ED03ull;

// The floor turns zero power into -300 dB rather than minus infinity.
double PowerDb(double power) { return 10 * std::log10(std::max(power, 1e-30)); }

}  // namespace

TapSet::TapSet(size_t count, double rate, const std::vector<PathTap>& taps, const FadingSetup& setup)
    : rate_(rate) {
  // With no taps given, one default tap stands for the plain path.
  std::vector<PathTap> given = taps.empty() ? std::vector<PathTap>{PathTap{}} : taps;
  double total = 0;
  for (const PathTap& t : given) total += std::pow(10.0, t.gainDb / 10);
  size_t longest = 0;
  for (size_t i = 0; i < given.size(); ++i) {
    Tap tap;
    tap.delay = static_cast<size_t>(std::llround(std::max(0.0, given[i].delaySeconds) * rate));
    // One tap keeps its gain of exactly 1, so a single path is the plain fading.
    tap.amplitude = given.size() == 1 ? 1.0 : std::sqrt(std::pow(10.0, given[i].gainDb / 10) / total);
    FadingSetup own = setup;
    if (given[i].halfPowerHz) own.halfPowerHz = *given[i].halfPowerHz;
    own.seed = setup.seed + i * kTapSeedStep;
    tap.fading = std::make_unique<Fading>(count, rate, own);
    longest = std::max(longest, tap.delay);
    taps_.push_back(std::move(tap));
  }
  // One slot more than the longest delay keeps that delay's sample from sharing a slot with the
  // newest.
  history_.assign(longest + 1, Complex{});
}

Complex TapSet::Next(Complex analytic) {
  newest_ = (newest_ + 1) % history_.size();
  history_[newest_] = analytic;
  ++count_;
  Complex sum;
  for (size_t i = 0; i < taps_.size(); ++i) {
    Tap& tap = taps_[i];
    // With 4 slots, newest 1 and delay 3, (1 + 4 - 3) % 4 = 2 is the sample written three calls
    // earlier.
    const Complex& delayed = history_[(newest_ + history_.size() - tap.delay) % history_.size()];
    const Complex gain = tap.amplitude == 1.0 ? tap.fading->Next() : tap.amplitude * tap.fading->Next();
    tap.power += std::norm(gain);
    const Complex term = delayed * gain;
    sum = i == 0 ? term : sum + term;
  }
  return sum;
}

std::vector<TapFigures> TapSet::Figures() const {
  std::vector<TapFigures> out;
  for (const Tap& tap : taps_) {
    TapFigures f;
    f.delaySeconds = static_cast<double>(tap.delay) / rate_;
    f.shareDb = PowerDb(tap.amplitude * tap.amplitude);
    // Before any sample, the realised power falls back to the set share.
    f.realisedDb = count_ ? PowerDb(tap.power / static_cast<double>(count_)) : f.shareDb;
    f.halfPowerHz = tap.fading->HalfPowerHz();
    out.push_back(f);
  }
  return out;
}

double TapSet::RealisedPower() const {
  if (count_ == 0) return 1;
  double sum = 0;
  for (const Tap& tap : taps_) sum += tap.power;
  return sum / static_cast<double>(count_);
}

}  // namespace emesig::dsp
