#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/CharacterFramer.h"

namespace emesig::dsp {

// How far either side of a bit's code start its timing is looked for: half a chip.
inline constexpr int kBitTimingReach = kBasebandPerChip / 2;

// The code starts of a character's bits, in chips of the grid it was decoded on.
std::vector<int64_t> BitStartChips(const DecodedCharacter& c);

// The code correlations of a run despread on every sample offset, kept only where a
// clock estimate reads them: within kBitTimingReach of each character's bit starts.
// The 16 grids whole would be 16 correlations as long as the run; these are a few
// dozen values a bit.
class BitStartCorrelations {
 public:
  // Chip 0 of `characters`' grid is baseband sample `offset`.
  BitStartCorrelations(int offset, const std::vector<DecodedCharacter>& characters);
  // Keeps what is read of the grid on sample offset `gridOffset` (0 .. kBasebandPerChip - 1).
  void Keep(int gridOffset, const std::vector<double>& correlation);
  // The correlation of a code starting at baseband sample `sample` (chip
  // sample / kBasebandPerChip of grid sample % kBasebandPerChip); false where that
  // grid was not kept or does not reach it.
  bool At(int64_t sample, double& value) const;

 private:
  std::vector<int64_t> samples_;  // sorted, each once
  std::vector<double> values_;
  std::vector<bool> kept_;
};

}  // namespace emesig::dsp
