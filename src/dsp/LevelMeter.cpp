/*
 * Estimates per-chip and per-character signal-to-noise over the chip spans of the decoded
 * characters. Coherent tracking measures energy from the reference and the in-phase values.
 * Non-coherent tracking subtracts the given chip noise from each chip's power.
 */
#include "dsp/LevelMeter.h"

#include <cmath>

#include "dsp/Despreader.h"
#include "dsp/SignalFormat.h"

namespace emesig::dsp {

namespace {

// Total Eb/N0 of a 63-chip bit from its normalised correlation.
double BitEbN0(double metric, double metricSquare, const TrackingPlan& plan) {
  if (plan.combining == Combining::Coherent) return metricSquare - 1;
  // Non-coherent: the mean metric times twice kCodeLength, divided by NonCoherentScale for the
  // plan's block length.
  return 2.0 * kCodeLength * metric / NonCoherentScale(plan.blockChips);
}

}  // namespace

Levels MeasureLevels(const Despread& d, const TrackingPlan& plan, double chipNoise,
                     const std::vector<DecodedCharacter>& characters) {
  Levels levels;
  double signalEnergy = 0, noiseEnergy = 0;
  long chipsUsed = 0;
  const bool coherent = plan.combining == Combining::Coherent;
  for (const DecodedCharacter& c : characters) {
    // Each character covers its lead-in chip up to its end chip, cut off at the last despread
    // chip.
    for (int64_t k = c.leadInChip; k < c.endChip && k < static_cast<int64_t>(d.chips.size()); ++k) {
      size_t i = static_cast<size_t>(k);
      if (coherent) {
        signalEnergy += 2 * std::norm(d.reference[i]);
        noiseEnergy += 2 * d.inPhase[i] * d.inPhase[i];
      } else {
        signalEnergy += std::norm(d.chips[i]) - chipNoise;
        noiseEnergy += chipNoise;
      }
      ++chipsUsed;
    }
  }
  // With no chips or no noise, the result stays unknown and zeroed.
  if (chipsUsed == 0 || noiseEnergy <= 0) return levels;
  double ec = signalEnergy / static_cast<double>(chipsUsed);
  double v = noiseEnergy / static_cast<double>(chipsUsed);
  // The reference averages 2*referenceHalfChips+1 chips, so that share of noise is taken out of
  // the energy; a half-width of 3 removes v/7.
  if (coherent) ec -= v / (2 * plan.referenceHalfChips + 1);
  // Values are stored even when not known, so callers must check `known` first.
  levels.known = ec > 0 && std::isfinite(ec / v);
  levels.ecN0 = ec / v;
  levels.noisePerChip = v;
  for (const DecodedCharacter& c : characters)
    levels.ebN0.push_back(BitEbN0(c.meanMetric, c.meanMetricSquare, plan) * chipNoise / v);
  return levels;
}

}  // namespace emesig::dsp
