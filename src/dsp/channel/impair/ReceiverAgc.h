#pragma once

#include "dsp/channel/impair/ImpairmentSettings.h"

namespace emesig::dsp {

// The receiver's AGC: holds the audio's power at `targetPower`. A fast detector
// (kDetectorSeconds) reads the power; the AGC's level follows it in dB, with the
// attack time constant when the power rises and the decay's when it falls, so a
// step up of D dB is brought to D/e over the target in one attack time. A burst
// over the signal pulls the gain down and the signal with it, and the gain comes
// back at the decay's pace: the pumping an operator hears. The gain is held below
// kMaxGainDb, so silence does not draw it up without end.
class ReceiverAgc {
 public:
  // 0.5 ms: short beside the shortest attack the options allow (1 ms), long enough
  // to smooth an audio tone's ripple to well under a dB.
  static constexpr double kDetectorSeconds = 0.0005;
  // A receiver's IF and audio gain reach about 100 dB; past the target's level that
  // leaves 60 for the AGC to add.
  static constexpr double kMaxGainDb = 60;

  ReceiverAgc(double rate, const AgcSettings& settings, double targetPower);
  double Apply(double x);

 private:
  double detector_, attack_, decay_;
  double targetDb_;
  double power_;    // the detector's reading
  double levelDb_;  // the AGC's level
};

}  // namespace emesig::dsp
