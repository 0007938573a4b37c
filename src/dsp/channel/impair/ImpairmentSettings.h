#pragma once

#include <optional>
#include <vector>

namespace emesig::dsp {

// Clicks of power-line and ignition noise: Poisson arrivals, each a burst of
// wideband noise whose amplitude decays by 1/e every `widthMs`; `levelDb` is a
// click's starting power over the white noise floor.
struct ImpulseSettings {
  double ratePerS = 1;
  double levelDb = 20;
  double widthMs = 1;
};

// A wideband noise burst of `lengthS` every `periodS` (a radar, a switching supply),
// `levelDb` over the white noise floor.
struct BurstSettings {
  double periodS = 1;
  double lengthS = 0.1;
  double levelDb = 10;
};

// A steady carrier (a birdie) at `hz` of the output's band, `levelDb` over the signal.
struct CarrierSettings {
  double hz = 1000;
  double levelDb = 0;
};

// A Morse neighbour at `hz`, key-down power `levelDb` over the signal, random text at `wpm`.
struct MorseSettings {
  double hz = 1000;
  double levelDb = 0;
  double wpm = 20;
};

// The receiver's passband, -3 dB at both edges.
struct PassbandSettings {
  double lowHz = 300;
  double highHz = 2700;
};

// The receiver's AGC: time constants of its level, rising and falling.
struct AgcSettings {
  double attackMs = 10;
  double decayMs = 500;
};

// The receiver's oscillator: single-sideband phase noise `dbcPerHz` at `offsetHz`
// from the carrier, falling 20 dB a decade.
struct PhaseNoiseSettings {
  double dbcPerHz = -80;
  double offsetHz = 100;
};

// What joins the path on the way into the recording: interferers, impulses and
// bursts in the sky, the noise's change over time, then the receiver's own chain.
// Each is absent (or empty) unless asked for.
struct ImpairmentSettings {
  std::optional<ImpulseSettings> impulses;
  std::optional<BurstSettings> bursts;
  std::vector<CarrierSettings> carriers;
  std::vector<MorseSettings> morse;
  std::optional<double> noiseRampDbPerHour;
  std::vector<double> noiseProfileDb;  // one figure a second, dB over --snr's level
  std::optional<PhaseNoiseSettings> phaseNoise;
  std::optional<PassbandSettings> passband;
  std::optional<AgcSettings> agc;
  std::optional<double> clipDbfs;
  std::optional<int> bits;  // the card's converter, 8 or 16

  bool Any() const {
    return impulses || bursts || !carriers.empty() || !morse.empty() || noiseRampDbPerHour ||
           !noiseProfileDb.empty() || phaseNoise || passband || agc || clipDbfs || bits;
  }
};

}  // namespace emesig::dsp
