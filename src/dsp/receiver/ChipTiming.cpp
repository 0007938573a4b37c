/*
 * Finds the chip grid on which the code stands out, and keeps the despread on it. For each
 * baseband offset within a chip, ChooseChipTiming takes the chips from ForEachGrid, tracks the
 * reference if the plan is coherent, and correlates with the code. It scores each grid with
 * PeakEnergy and keeps only the chips of the best grid so far. The chosen grid's reference and
 * correlation are then rebuilt from those chips. CorrelationScale gives the robust spread that
 * callers divide correlations by.
 */
#include "dsp/receiver/ChipTiming.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "dsp/core/ChipFilter.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Despreader.h"

namespace emesig::dsp {

namespace {

constexpr size_t kScaleBlock = 10 * kCodeLength;
// Scales a median absolute value to sigma. For example, a median |c| of 0.5 becomes 0.74, which
// the floor in CorrelationScale then raises to 1.
constexpr double kMadToSigma = 1.4826;  // a Gaussian's sigma over its median absolute value
// Offsets integrated per pass over a trial's baseband: each one's chips are a
// sixteenth of the run, so four hold a quarter of it beside the baseband.
constexpr size_t kOffsetsPerPass = 4;

}  // namespace

double PeakEnergy(const std::vector<double>& correlation) {
  double sum = 0;
  for (double c : correlation) {
    // Negative correlations add nothing, and the fourth power lets a few tall peaks outweigh many
    // small ones.
    double v = std::max(c, 0.0);
    sum += v * v * v * v;
  }
  return sum;
}

Despread DespreadAt(const std::vector<Complex>& z, int offset, const TrackingPlan& plan, double chipNoise) {
  return DespreadChips(IntegrateChips(z, offset), offset, plan, chipNoise);
}

Despread DespreadChips(std::vector<Complex> chips, int offset, const TrackingPlan& plan, double chipNoise) {
  Despread d;
  d.offset = offset;
  d.chips = std::move(chips);
  RemakeFromChips(d, plan, chipNoise);
  return d;
}

void KeepChipsOnly(Despread& d) {
  // Swapping with empty vectors releases the storage, where clear() would keep the capacity.
  std::vector<Complex>().swap(d.reference);
  std::vector<double>().swap(d.correlation);
}

void RemakeFromChips(Despread& d, const TrackingPlan& plan, double chipNoise) {
  // A non-coherent plan leaves the reference untouched, so a grid made by DespreadChips keeps an
  // empty one.
  if (plan.combining == Combining::Coherent) d.reference = TrackReference(d.chips, plan.referenceHalfChips);
  CorrelateOnReference(d, plan, chipNoise);
}

void CorrelateOnReference(Despread& d, const TrackingPlan& plan, double chipNoise) {
  if (plan.combining == Combining::Coherent) {
    // sqrt(chipNoise / 2) is the sigma of each component of complex noise with total variance
    // chipNoise.
    d.correlation = CorrelateCoherent(SoftChips(d.chips, d.reference, plan.referenceHalfChips, chipNoise),
                                      std::sqrt(chipNoise / 2));
  } else {
    d.correlation = CorrelateNonCoherent(d.chips, plan.blockChips, chipNoise);
  }
}

std::vector<int> AllOffsets() { return EveryOffset(1); }

std::vector<int> EveryOffset(int stride) {
  std::vector<int> out;
  // The stride is raised to at least 1, so a zero or negative stride still ends the loop.
  for (int o = 0; o < kBasebandPerChip; o += std::max(stride, 1)) out.push_back(o);
  return out;
}

std::vector<int> OffsetsNear(int centre, int reach) {
  std::vector<int> out;
  for (int d = -reach; d <= reach; ++d)
    out.push_back(((centre + d) % kBasebandPerChip + kBasebandPerChip) % kBasebandPerChip);
  return out;
}

void ForEachGrid(const CleanedBaseband& z, const TrackingPlan& plan, double chipNoise,
                 const std::vector<int>& offsets, const std::function<void(size_t, Despread&&)>& use) {
  for (size_t first = 0; first < offsets.size(); first += kOffsetsPerPass) {
    const size_t last = std::min(offsets.size(), first + kOffsetsPerPass);
    const std::vector<int> pass(offsets.begin() + static_cast<long>(first),
                                offsets.begin() + static_cast<long>(last));
    std::vector<std::vector<Complex>> chips = z.Chips(pass);
    for (size_t j = 0; j < pass.size(); ++j) {
      // first + j is the index into the caller's `offsets`, not into the pass.
      use(first + j, DespreadChips(std::move(chips[j]), pass[j], plan, chipNoise));  // its chips move on
    }
  }
}

Despread ChooseChipTiming(const CleanedBaseband& z, const TrackingPlan& plan, double chipNoise,
                          const std::vector<int>& offsets, const std::function<void(double)>& progress) {
  Despread best;
  // Starting at -1 lets a grid with zero energy still be chosen. With no offsets, a default
  // Despread is returned and is never remade.
  double bestEnergy = -1;
  ForEachGrid(z, plan, chipNoise, offsets, [&](size_t i, Despread&& d) {
    progress(static_cast<double>(i) / static_cast<double>(offsets.size()));
    double energy = PeakEnergy(d.correlation);
    KeepChipsOnly(d);
    // The comparison is strict, so on a tie the earlier offset wins.
    if (energy > bestEnergy) {
      bestEnergy = energy;
      best = std::move(d);
    }
  });
  if (bestEnergy >= 0) RemakeFromChips(best, plan, chipNoise);
  return best;
}

std::vector<double> CorrelationScale(const std::vector<double>& c) {
  std::vector<double> scale(c.size(), 1.0);
  std::vector<double> magnitude;
  for (size_t begin = 0; begin < c.size(); begin += kScaleBlock) {
    size_t end = std::min(c.size(), begin + kScaleBlock);
    // A short tail block borrows the block before it.
    size_t from = end - begin < kScaleBlock / 2 && begin >= kScaleBlock ? begin - kScaleBlock / 2 : begin;
    magnitude.clear();
    for (size_t i = from; i < end; ++i) magnitude.push_back(std::abs(c[i]));
    // For an even count this picks the upper of the two middle values.
    auto mid = magnitude.begin() + static_cast<long>(magnitude.size() / 2);
    std::nth_element(magnitude.begin(), mid, magnitude.end());
    double s = std::max(1.0, kMadToSigma * *mid);
    std::fill(scale.begin() + static_cast<long>(begin), scale.begin() + static_cast<long>(end), s);
  }
  return scale;
}

}  // namespace emesig::dsp
