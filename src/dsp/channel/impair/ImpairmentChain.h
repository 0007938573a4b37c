#pragma once

#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include "dsp/channel/impair/Clipper.h"
#include "dsp/channel/impair/ImpairmentSettings.h"
#include "dsp/channel/impair/ImpulseNoise.h"
#include "dsp/channel/impair/MorseInterferer.h"
#include "dsp/channel/impair/NoiseBursts.h"
#include "dsp/channel/impair/NoiseProfile.h"
#include "dsp/channel/impair/NoiseRamp.h"
#include "dsp/channel/impair/PassbandFilter.h"
#include "dsp/channel/impair/PhaseNoise.h"
#include "dsp/channel/impair/Quantiser.h"
#include "dsp/channel/impair/ReceiverAgc.h"
#include "dsp/channel/impair/SteadyCarrier.h"

namespace emesig::dsp {

// The levels the chain's stages are set against, at the output's scale.
struct ChainLevels {
  double signalPower = 0;  // the signal's where it is present: interferers are set over it
  double noisePower = 0;   // the white noise's, over the file's whole band: clicks and bursts over it
  double targetPower = 0;  // the output's intended mean power: the AGC holds it
};

// The impairments in the order a station meets them. In the sky: the interferers
// join the signal, the clicks and bursts join the white noise, whose level the ramp
// or the profile moves. Then the receiver: its oscillator's phase noise (on the signal and the
// interferers; white noise and clicks are the same noise turned in phase), the
// passband filter, the AGC, the clipper, and last the card's converter.
// One sample at a time; each stage's random draws come from its own engine.
class ImpairmentChain {
 public:
  // Throws AudioError when an interferer is to be set over a signal that is silent.
  ImpairmentChain(double rate, const ImpairmentSettings& settings, const ChainLevels& levels, uint64_t seed);
  // One output sample from the path's analytic signal and its white noise.
  double Next(std::complex<double> signal, double noise);
  // The level at or past which a written sample is clipped: the clipper's, or the
  // converter's or the file's full scale, as the converter rounds it.
  static double ClipLevel(const ImpairmentSettings& settings);

 private:
  std::optional<ImpulseNoise> impulses_;
  std::optional<NoiseBursts> bursts_;
  std::vector<SteadyCarrier> carriers_;
  std::vector<MorseInterferer> morse_;
  std::optional<NoiseRamp> ramp_;
  std::optional<NoiseProfile> profile_;
  std::optional<PhaseNoise> phaseNoise_;
  std::optional<PassbandFilter> passband_;
  std::optional<ReceiverAgc> agc_;
  std::optional<Clipper> clipper_;
  std::optional<Quantiser> quantiser_;
};

}  // namespace emesig::dsp
