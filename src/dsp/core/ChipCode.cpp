/*
 * Builds the 63-chip spreading code once, on first use, in function-local statics; CodeSigns is
 * derived from CodeChips, so the weights always match the chips.
 */
#include "dsp/core/ChipCode.h"

namespace emesig::dsp {

namespace {

std::array<uint8_t, kCodeLength> Generate() {
  std::array<uint8_t, kCodeLength> chips{};
  unsigned reg = 0x3F;
  for (auto& chip : chips) {
    chip = (reg & 0x20) ? 1 : 0;
    // The top bit leaves as the chip, and its XOR with bit 0 enters at the top as the register
    // shifts right.
    unsigned feedback = ((reg >> 5) ^ reg) & 1u;
    reg = (reg >> 1) | (feedback << 5);
  }
  return chips;
}

}  // namespace

const std::array<uint8_t, kCodeLength>& CodeChips() {
  static const std::array<uint8_t, kCodeLength> chips = Generate();
  return chips;
}

const std::array<int, kCodeLength>& CodeSigns() {
  static const std::array<int, kCodeLength> signs = [] {
    std::array<int, kCodeLength> s{};
    for (int i = 0; i < kCodeLength; ++i) s[i] = CodeChips()[i] ? 1 : -1;
    return s;
  }();
  return signs;
}

}  // namespace emesig::dsp
