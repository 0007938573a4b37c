#include "dsp/receiver/CharacterFramer.h"

#include <algorithm>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

bool OddParity(const int bits[8]) {
  int ones = 0;
  for (int i = 0; i < kBitsPerCharacter; ++i) ones += bits[i] ? 1 : 0;
  return ones % 2 == 1;
}

namespace {

void Finish(DecodedCharacter& c, std::vector<DecodedCharacter>& out) {
  c.complete = c.bitCount == kBitsPerCharacter;
  if (c.complete) {
    c.parityOk = OddParity(c.bits);
    int value = 0;
    for (int i = 0; i < kDataBits; ++i) value |= (c.bits[i] ? 1 : 0) << i;
    c.character = static_cast<char>(value);
  }
  if (c.bitCount > 0) {
    c.meanMetric /= c.bitCount;
    c.meanMetricSquare /= c.bitCount;
  }
  out.push_back(c);
}

}  // namespace

std::vector<DecodedCharacter> FrameCharacters(const std::vector<KeyingEvent>& events) {
  std::vector<DecodedCharacter> out;
  DecodedCharacter current;
  bool open = false;
  for (const KeyingEvent& e : events) {
    switch (e.kind) {
      case KeyingEvent::Kind::LeadIn:
        if (open) Finish(current, out);
        current = DecodedCharacter{};
        current.leadInChip = e.chip;
        current.endChip = e.chip + kLeadInChips;
        current.margin = 1e300;
        open = true;
        break;
      case KeyingEvent::Kind::Bit:
        if (!open || current.bitCount == kBitsPerCharacter) break;  // a bit with no lead-in frames nothing
        current.bits[current.bitCount++] = e.value;
        current.endChip = e.chip + kCodeLength;
        current.meanMetric += e.metric;
        current.meanMetricSquare += e.metric * e.metric;
        current.margin = std::min(current.margin, e.metric - e.rival);
        break;
      case KeyingEvent::Kind::Break:
        if (open) Finish(current, out);
        open = false;
        break;
    }
  }
  if (open) Finish(current, out);
  return out;
}

}  // namespace emesig::dsp
