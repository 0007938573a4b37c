#pragma once

#include "dsp/receiver/CarrierTracker.h"

namespace emesig::listen {

// What acquisition found and tracking keeps up to date, in the capture's own time:
// seconds and baseband samples counted from its first sample.
struct Lock {
  double carrierHz = 0;  // absolute, at refSeconds
  double driftHzPerSec = 0;
  double refSeconds = 0;
  double resolutionHz = 0;  // the finest line width the acquisition's spectrum told
  double chipZero = 0;      // baseband sample (fractional) where chip 0 of the grid starts
  double timeScale = 1;     // capture seconds per second of the chips' clock
  dsp::TrackingPlan plan;
  double chipNoise = 0;  // complex noise variance per chip

  double CarrierAt(double seconds) const { return carrierHz + driftHzPerSec * (seconds - refSeconds); }
  double SamplesPerChip() const;
};

}  // namespace emesig::listen
