/*
 * Works out where each character's bits start and holds code correlations only at baseband samples
 * near those starts. The constructor collects the samples, Keep fills those on one sample grid
 * from that grid's correlation, and At reads them by binary search, so Keep must run for a grid
 * before At can answer there.
 */
#include "dsp/receiver/BitStartCorrelations.h"

#include <algorithm>

namespace emesig::dsp {

std::vector<int64_t> BitStartChips(const DecodedCharacter& c) {
  std::vector<int64_t> starts;
  int64_t slot = c.leadInChip + kLeadInChips;
  for (int b = 0; b < kBitsPerCharacter; ++b) {
    // A '1' starts its code kOneBitDelayChips late, and the next slot follows that code's end, so
    // each delay shifts every later bit.
    int64_t start = slot + c.bits[b] * kOneBitDelayChips;
    starts.push_back(start);
    slot = start + kCodeLength;
  }
  return starts;
}

BitStartCorrelations::BitStartCorrelations(int offset, const std::vector<DecodedCharacter>& characters) {
  for (const DecodedCharacter& c : characters)
    for (int64_t chip : BitStartChips(c))
      for (int d = -kBitTimingReach; d <= kBitTimingReach; ++d) {
        const int64_t sample = chip * kBasebandPerChip + offset + d;
        // Samples before the run's start are dropped.
        if (sample >= 0) samples_.push_back(sample);
      }
  std::sort(samples_.begin(), samples_.end());
  // Sorted and unique, so At's lower_bound finds each sample once.
  samples_.erase(std::unique(samples_.begin(), samples_.end()), samples_.end());
  values_.assign(samples_.size(), 0.0);
  kept_.assign(samples_.size(), false);
}

void BitStartCorrelations::Keep(int gridOffset, const std::vector<double>& correlation) {
  for (size_t i = 0; i < samples_.size(); ++i) {
    // Only the samples on this grid's offset are filled; the others wait for their own grid.
    if (samples_[i] % kBasebandPerChip != gridOffset) continue;
    const size_t k = static_cast<size_t>(samples_[i] / kBasebandPerChip);
    if (k >= correlation.size()) continue;
    values_[i] = correlation[k];
    kept_[i] = true;
  }
}

bool BitStartCorrelations::At(int64_t sample, double& value) const {
  const auto it = std::lower_bound(samples_.begin(), samples_.end(), sample);
  if (it == samples_.end() || *it != sample) return false;
  const size_t i = static_cast<size_t>(it - samples_.begin());
  // A sample of a grid not yet kept, or beyond its correlation, reads as absent, not zero.
  if (!kept_[i]) return false;
  value = values_[i];
  return true;
}

}  // namespace emesig::dsp
