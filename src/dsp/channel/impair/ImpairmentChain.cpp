/*
 * Builds the stages the settings ask for and runs each sample through them in a fixed order.
 * Interferers join the analytic signal, while the ramp and profile scale the white noise before
 * clicks and bursts join it. Phase noise turns the signal alone; the real part plus the noise then
 * passes the filter, AGC, clipper and quantiser in turn. Every random stage seeds its own engine
 * from StageSeed with a fixed stage number.
 */
#include "dsp/channel/impair/ImpairmentChain.h"

#include <algorithm>

#include "dsp/channel/impair/StageSeed.h"
#include "dsp/core/AudioFile.h"

namespace emesig::dsp {

namespace {

// Each stage's number in StageSeed: fixed, so one stage's draws never move another's.
enum StageNumber : uint64_t { kImpulses = 1, kBursts, kPhaseNoise, kCarriers = 100, kMorse = 200 };

// The 16-bit file's full scale: the writer holds samples within -1 and 32767/32768.
constexpr double kFileFullScale = 32767.0 / 32768.0;

}  // namespace

ImpairmentChain::ImpairmentChain(double rate, const ImpairmentSettings& s, const ChainLevels& levels,
                                 uint64_t seed) {
  // Carriers and Morse take their amplitudes from signalPower, so without signal power they could
  // not be set; this check runs before any stage is built.
  if ((!s.carriers.empty() || !s.morse.empty()) && levels.signalPower <= 0)
    throw AudioError("the input is silent, and --carrier and --morse set their levels against its signal");
  if (s.impulses) impulses_.emplace(rate, *s.impulses, levels.noisePower, StageSeed(seed, kImpulses));
  if (s.bursts) bursts_.emplace(rate, *s.bursts, levels.noisePower, StageSeed(seed, kBursts));
  // Carrier i seeds from kCarriers + i, so the third carrier uses stage 102.
  for (size_t i = 0; i < s.carriers.size(); ++i)
    carriers_.emplace_back(rate, s.carriers[i], levels.signalPower, StageSeed(seed, kCarriers + i));
  for (size_t i = 0; i < s.morse.size(); ++i)
    morse_.emplace_back(rate, s.morse[i], levels.signalPower, StageSeed(seed, kMorse + i));
  if (s.noiseRampDbPerHour) ramp_.emplace(rate, *s.noiseRampDbPerHour);
  if (!s.noiseProfileDb.empty()) profile_.emplace(rate, s.noiseProfileDb);
  if (s.phaseNoise) phaseNoise_.emplace(rate, *s.phaseNoise, StageSeed(seed, kPhaseNoise));
  if (s.passband) passband_.emplace(rate, *s.passband);
  if (s.agc) agc_.emplace(rate, *s.agc, levels.targetPower);
  if (s.clipDbfs) clipper_.emplace(*s.clipDbfs);
  if (s.bits) quantiser_.emplace(*s.bits);
}

double ImpairmentChain::Next(std::complex<double> signal, double noise) {
  for (SteadyCarrier& c : carriers_) signal += c.Next();
  for (MorseInterferer& m : morse_) signal += m.Next();
  // The ramp and profile scale only the white noise; clicks and bursts are added afterwards and
  // keep the level fixed against noisePower at construction.
  if (ramp_) noise *= ramp_->Next();
  if (profile_) noise *= profile_->Next();
  if (impulses_) noise += impulses_->Next();
  if (bursts_) noise += bursts_->Next();
  // The interferers have already joined, so they turn with the signal; the noise is left unturned.
  if (phaseNoise_) signal = phaseNoise_->Apply(signal);
  double v = signal.real() + noise;
  if (passband_) v = passband_->Filter(v);
  if (agc_) v = agc_->Apply(v);
  if (clipper_) v = clipper_->Apply(v);
  if (quantiser_) v = quantiser_->Apply(v);
  return v;
}

// Without a clipper the level starts at 1.0. With 16 bits the quantiser's clamp takes 1.0 to 1 -
// 2^-15 = 32767/32768, and with 8 bits to 127/128.
double ImpairmentChain::ClipLevel(const ImpairmentSettings& s) {
  double level = s.clipDbfs ? Clipper(*s.clipDbfs).Level() : 1.0;
  if (s.bits) return Quantiser(*s.bits).Apply(level);
  return std::min(level, kFileFullScale);
}

}  // namespace emesig::dsp
