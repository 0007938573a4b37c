#include "dsp/deep/DeepSearchPattern.h"

#include "dsp/core/ChipCode.h"

namespace emesig::dsp {

DeepSearchPattern::DeepSearchPattern() {
  Character('R');
  oStart_ = Chips();
  Character('O');
  for (double sign : chips_)
    for (int i = 0; i < kSamplesPerChip; ++i) reference_.push_back(sign);
}

void DeepSearchPattern::Character(char c) {
  auto zeros = [this](int count) { chips_.insert(chips_.end(), count, 1.0); };
  auto bit = [&](int value) {
    if (value) zeros(kOneBitDelayChips);
    for (uint8_t chip : CodeChips()) chips_.push_back(chip ? -1.0 : 1.0);
  };
  zeros(kLeadInChips);
  int ones = 0;
  for (int k = 0; k < kDataBits; ++k) {
    int value = (c >> k) & 1;
    ones += value;
    bit(value);
  }
  bit(ones % 2 == 0 ? 1 : 0);
}

}  // namespace emesig::dsp
