#pragma once
// Rows 1 to 20 of the screen as the program must leave them once the keying has begun,
// for a card found at base (index 0 is row 1).
#include <string>
#include <vector>

#include "support/ExpectedSignal.h"

namespace emesig::test {

inline std::vector<std::string> ExpectedLayout(int cardBase = 0x220) {
  return {
      "        TAVQ EME Experimental Modulation for Weak Signal Correlation",
      "",
      "Sound Blaster Installed at Port " + std::to_string(cardBase),
      "",
      "Set Rate=15360",
      "Actual Rate=15384.615",
      "",
      "Set Freq=960",
      "Actual Freq=961.538",
      "",
      "Pure Sinewave [Hit anykey for 64 Chip Rate]",
      "PSK Signal (64 Chip Rate) [Hit anykey for 8 Chip Rate]",
      "PSK Signal (8 Chip Rate) [Hit anykey for Max Length Code Mod]",
      "63 Bit Max Length Sequence=",
      "  " + kCode63,
      "",
      "Sending PSK 8 Cycles/Chip Modulated, 63 Chip Max Length Code",
      "   with 7 chip offset of 63 Chip Code for Bit Modulation",
      "[Hit anykey to end]",
      "",
  };
}

}  // namespace emesig::test
