#pragma once

#include <functional>
#include <vector>

#include "dsp/core/Downconverter.h"
#include "dsp/receiver/CarrierTracker.h"
#include "dsp/receiver/CleanedBaseband.h"

namespace emesig::dsp {

// The run despread on one chip grid: chips, the tracked carrier and the code
// correlation at every chip position (the soft chips between are not kept).
struct Despread {
  int offset = 0;  // baseband samples from the file's start to chip 0
  std::vector<Complex> chips, reference;
  std::vector<double> correlation;
};

// How strongly a correlation trace peaks: positive peaks weigh in at the fourth power,
// so a grid on the chips outscores one between them.
double PeakEnergy(const std::vector<double>& correlation);

Despread DespreadAt(const std::vector<Complex>& baseband, int offset, const TrackingPlan& plan,
                    double chipNoise);
// The same from the chips already integrated at `offset`.
Despread DespreadChips(std::vector<Complex> chips, int offset, const TrackingPlan& plan, double chipNoise);

// The code correlation again, on the grid's chips against its reference as it now is.
void CorrelateOnReference(Despread& d, const TrackingPlan& plan, double chipNoise);

// A grid held while others are tried keeps its chips alone: its reference and
// correlation (as large again) are freed, and made again from the chips when it is
// chosen, the same to the digit. Only for a grid DespreadChips made.
void KeepChipsOnly(Despread& d);
void RemakeFromChips(Despread& d, const TrackingPlan& plan, double chipNoise);

// Every offset's grid despread from a trial's baseband, handed to `use` with its index,
// a few offsets' chips integrated per pass over the run.
void ForEachGrid(const CleanedBaseband& baseband, const TrackingPlan& plan, double chipNoise,
                 const std::vector<int>& offsets, const std::function<void(size_t, Despread&&)>& use);

// The chip grid (of the given baseband offsets within a chip, 0..15) whose
// correlation peaks stand highest. `progress` is told the fraction done.
Despread ChooseChipTiming(const CleanedBaseband& baseband, const TrackingPlan& plan, double chipNoise,
                          const std::vector<int>& offsets, const std::function<void(double)>& progress);

// Every offset in a chip, every `stride`-th one, or those within `reach` of `centre`.
std::vector<int> AllOffsets();
std::vector<int> EveryOffset(int stride);
std::vector<int> OffsetsNear(int centre, int reach);

// The correlation's own spread around each position, robustly (from the median
// of |c| over blocks of ten bits), never below the noise's unit sigma. Code peaks
// stand far above it; a signal that is not the code raises it with its peaks.
std::vector<double> CorrelationScale(const std::vector<double>& correlation);

}  // namespace emesig::dsp
