/*
 * Each sample, a one-pole detector smooths x^2, the AGC's dB level follows the detector through
 * the attack or decay coefficient, and the gain brings that level to the target.
 */
#include "dsp/channel/impair/ReceiverAgc.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/Statistics.h"

namespace emesig::dsp {

namespace {

// One-pole coefficient for a time constant: 0.5 ms at 48 kHz gives 1 - e^(-1/24), about 0.041.
double OnePole(double seconds, double rate) { return 1 - std::exp(-1 / (seconds * rate)); }

}  // namespace

// The detector and level start at the target, so the first samples see no gain step.
ReceiverAgc::ReceiverAgc(double rate, const AgcSettings& s, double targetPower)
    : detector_(OnePole(kDetectorSeconds, rate)),
      attack_(OnePole(s.attackMs * 1e-3, rate)),
      decay_(OnePole(s.decayMs * 1e-3, rate)),
      targetDb_(Db(targetPower, kMeasuredDbFloor)),
      power_(targetPower),
      levelDb_(targetDb_) {}

double ReceiverAgc::Apply(double x) {
  power_ += detector_ * (x * x - power_);
  double inputDb = Db(power_, kMeasuredDbFloor);
  levelDb_ += (inputDb > levelDb_ ? attack_ : decay_) * (inputDb - levelDb_);
  // Capped at kMaxGainDb above; loud input can still pull the gain down without limit.
  double gainDb = std::min(targetDb_ - levelDb_, kMaxGainDb);
  return x * std::pow(10.0, gainDb / 20);
}

}  // namespace emesig::dsp
