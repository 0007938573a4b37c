#pragma once

#include <vector>

#include "dsp/receiver/Receiver.h"

namespace emesig::dsp {

// An angle in degrees brought into (-180, 180].
double WrappedDegrees(double degrees);

// The carrier as the plot's strips show it, from the receiver's phase
// reference: means over groups of chips (at most kMostTracePoints of them).
struct CarrierTrace {
  std::vector<double> seconds;    // file time of each mean
  std::vector<double> amplitude;  // dB over the median amplitude
  std::vector<double> phase;      // residual phase in degrees, wrapped to (-180, 180]
  // The frequency: the tracked line, and the line plus the residual phase's
  // slope over kFrequencySpanSeconds (from the unwrapped phase), at `slopeSeconds`.
  std::vector<double> slopeSeconds, lineHz, frequencyHz;
};

inline constexpr size_t kMostTracePoints = 3000;
// Frequency is measured from the phase over this span: long enough that the
// slope of a fading carrier's phase is not its noise, short against a drift.
inline constexpr double kFrequencySpanSeconds = 2.0;

CarrierTrace TraceCarrier(const ReceiverResult& r);

}  // namespace emesig::dsp
