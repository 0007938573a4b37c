#include "dsp/receiver/CharacterFramer.h"

#include <algorithm>
#include <cstring>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

bool OddParity(const int bits[8]) {
  int ones = 0;
  for (int i = 0; i < kBitsPerCharacter; ++i) ones += bits[i] ? 1 : 0;
  return ones % 2 == 1;
}

void BitsOfCharacter(char c, int bits[8]) {
  for (int b = 0; b < kDataBits; ++b) bits[b] = (static_cast<unsigned char>(c) >> b) & 1;
  bits[kDataBits] = 0;
  bits[kDataBits] = OddParity(bits) ? 0 : 1;
}

void SpellCharacter(DecodedCharacter& c) {
  c.parityOk = OddParity(c.bits);
  int value = 0;
  for (int i = 0; i < kDataBits; ++i) value |= (c.bits[i] ? 1 : 0) << i;
  c.character = static_cast<char>(value);
  // Bits spelled again are no longer those it was weighed on.
  c.alphabetWeighed = false;
  c.alphabetLogOdds = 0;
}

namespace {

// A bit's correlation and its rival's are each the level A plus unit noise (or
// noise alone), so a margin d between them has log-odds A d of being the bit sent:
// two weak bits both wrong have log-odds A (d1 + d2) against them, a weak bit
// swapped with the next A d1.
// Characters less sure than this are shown flagged. Calibrated on emesig's own
// 300 s recording through emesig-path, four seeds at -22 and at -20 dB (table in
// doc/receiver.md): the wrong characters that pass parity are nearly all a weak
// bit swapped with its neighbour. At 0.5, -20 dB keeps 96 % of its characters
// shown right (1.9 % shown wrong) and -22 dB 86 % (4.5 % shown wrong); higher
// values flag more wrong ones but cost more right ones (at 2.5, -22 dB shows 1.9 %
// wrong but only 69 % right, and -20 dB 91 % right).
constexpr double kDoubtLogOdds = 0.5;
// A character of emesig's alphabet is shown when its bits are at least this many
// log-odds (e^3, 20 to 1) likelier than the other character's laid from the same
// lead-in. The two differ in four data bits and in length, so at -22 dB the odds
// are rarely under 20.
constexpr double kAlphabetDoubtLogOdds = 3.0;

void Finish(DecodedCharacter& c, std::vector<DecodedCharacter>& out) {
  c.complete = c.bitCount == kBitsPerCharacter;
  if (c.complete) SpellCharacter(c);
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
        current.margin = current.secondMargin = 1e300;
        open = true;
        break;
      case KeyingEvent::Kind::Bit:
        if (!open || current.bitCount == kBitsPerCharacter) break;  // a bit with no lead-in frames nothing
        current.bits[current.bitCount++] = e.value;
        current.endChip = e.chip + kCodeLength;
        current.meanMetric += e.metric;
        current.meanMetricSquare += e.metric * e.metric;
        current.bitMargins[current.bitCount - 1] = e.metric - e.rival;
        // Swapped with the next bit, this bit's code moves and the phase-0 chips of
        // the pair's '1' move between the slot's start and the chips after its code.
        current.swapMargins[current.bitCount - 1] =
            e.metric - e.rival + (e.value ? e.leadZero - e.nextZero : e.nextZero - e.leadZero);
        if (const double m = e.metric - e.rival; m < current.margin) {
          current.secondMargin = current.margin;
          current.margin = m;
        } else {
          current.secondMargin = std::min(current.secondMargin, m);
        }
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

double SureLogOdds(const DecodedCharacter& c) {
  double weakest = c.margin + c.secondMargin;
  for (int b = 0; b + 1 < kBitsPerCharacter; ++b)
    if (c.bits[b] != c.bits[b + 1]) weakest = std::min(weakest, c.swapMargins[b]);
  return std::max(c.meanMetric, 0.0) * weakest;
}

bool KeyedByEmesig(char c) { return c != '\0' && std::strchr(kKeyedCharacters, c) != nullptr; }

bool Doubtful(const DecodedCharacter& c) {
  if (!c.complete || !c.parityOk) return false;
  if (!c.alphabetWeighed) return SureLogOdds(c) < kDoubtLogOdds;
  return !KeyedByEmesig(c.character) || c.alphabetLogOdds < kAlphabetDoubtLogOdds;
}

}  // namespace emesig::dsp
