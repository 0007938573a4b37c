#include "synthesis/MaxLengthCode.h"

#include <bit>

#include "state/Checked.h"
#include "state/State.h"

namespace emesig {

namespace {

// Feedback taps of a primitive polynomial for each supported length; 0 for any other.
uint8_t TapMask(uint8_t length) {
  switch (length) {
    case 63: return 0x21;  // x^6 + x^5 + 1
    case 31: return 0x09;  // x^5 + x^3 + 1
    case 15: return 0x09;  // x^4 + x^3 + 1
    case 7: return 0x05;   // x^3 + x^2 + 1
    default: return 0;
  }
}

}  // namespace

void MakeMaxLengthCode(uint8_t length) {
  const uint8_t taps = TapMask(length);
  if (taps == 0) return;
  const uint8_t topBit = Narrow<uint8_t>((length + 1) / 2, "code top bit");
  // All ones to start, so every call yields the same period.
  uint8_t shiftRegister = length;
  for (int i = 1; i <= length; ++i) {
    CodeChips[i] = (shiftRegister & topBit) != 0 ? 1 : 0;
    const bool feedback = std::popcount(static_cast<unsigned>(shiftRegister & taps)) % 2 == 1;
    shiftRegister >>= 1;
    if (feedback) shiftRegister |= topBit;
  }
}

}  // namespace emesig
