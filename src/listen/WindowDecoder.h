#pragma once

#include <cstdint>
#include <vector>

#include "dsp/core/Downconverter.h"
#include "dsp/receiver/CharacterFramer.h"
#include "dsp/receiver/ChipTiming.h"
#include "dsp/receiver/Receiver.h"
#include "listen/Lock.h"

namespace emesig::listen {

struct WindowCharacter {
  dsp::DecodedCharacter decoded;  // chips counted on the lock's grid from chip 0
  double ebN0 = 0;                // linear; 0 when the levels are not known
};

struct WindowResult {
  std::vector<WindowCharacter> characters;  // complete ones that pass the gate, in order
  int64_t firstChip = 0, endChip = 0;       // the grid's chips this window holds
  double cn0DbHz = 0;
  bool levelsKnown = false;
};

// One tracking step: the last stretch of baseband despread on the lock's carrier
// and chip grid, characters decided as the file decode decides them, and the lock
// nudged after the carrier's residual phase and the code's timing.
class WindowDecoder {
 public:
  explicit WindowDecoder(const dsp::ReceiverSettings& settings) : settings_(settings) {}
  // `z` starts at baseband sample `first` of the capture.
  WindowResult Decode(const std::vector<dsp::Complex>& z, int64_t first, Lock& lock) const;

 private:
  dsp::ReceiverSettings settings_;
};

}  // namespace emesig::listen
