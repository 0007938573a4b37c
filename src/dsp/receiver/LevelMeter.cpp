#include "dsp/receiver/LevelMeter.h"

#include <cmath>

#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Despreader.h"

namespace emesig::dsp {

namespace {

// Total Eb/N0 of a 63-chip bit from its normalised correlation.
double BitEbN0(double metric, double metricSquare, const TrackingPlan& plan) {
  if (plan.combining == Combining::Coherent) return metricSquare - 1;
  return 2.0 * kCodeLength * metric / NonCoherentScale(plan.blockChips);
}

}  // namespace

Levels MeasureLevels(const KeyedLine& line, const TrackingPlan& plan, double chipNoise,
                     const std::vector<DecodedCharacter>& characters) {
  Levels levels;
  if (!line.ok || characters.empty()) return levels;
  // A chip sums kBasebandPerChip samples: the signal adds in amplitude, the noise in power.
  const double v = kBasebandPerChip * line.noisePower;
  levels.ecN0 = kBasebandPerChip * line.signalPower / line.noisePower;
  levels.known = levels.ecN0 > 0 && std::isfinite(levels.ecN0);
  levels.noisePerChip = v;
  for (const DecodedCharacter& c : characters)
    levels.ebN0.push_back(BitEbN0(c.meanMetric, c.meanMetricSquare, plan) * chipNoise / v);
  return levels;
}

}  // namespace emesig::dsp
