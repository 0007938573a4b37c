/*
 * Scores decoded characters against a text sent over and over. CharacterChips gives each
 * character's length on the air from its bits. LaySlots walks from an anchor chip through the text
 * cyclically, backward and forward, to place the expected slots over a chip window.
 * CompareWithExpected tries each anchor at every phase of the text, matches slots to complete
 * decoded characters within a small slack, and keeps the tally with the most correct.
 */
#include "dsp/receiver/ExpectedText.h"

#include <cstdlib>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

int CharacterChips(char c) {
  int bits[kBitsPerCharacter];
  BitsOfCharacter(c, bits);
  int ones = 0;
  for (int b : bits) ones += b;
  // Example: a character with three '1' bits takes 3 + 8 × 63 + 3 × 7 = 528 chips.
  return kLeadInChips + kBitsPerCharacter * kCodeLength + kOneBitDelayChips * ones;
}

namespace {

// Tolerance in chips, used both for matching a decoded lead-in to a slot and at the window's
// edges.
constexpr int64_t kSlack = 2;

struct Slot {
  int64_t start;
  char expected;
};

std::vector<Slot> LaySlots(const std::string& text, size_t anchorIndex, int64_t anchorChip, int64_t begin,
                           int64_t end) {
  std::vector<Slot> before, slots;
  const size_t n = text.size();
  size_t index = anchorIndex;
  int64_t start = anchorChip;
  // The text must not be empty, because the index wraps modulo its length. The walk stops at the
  // first slot that would start more than kSlack before begin.
  while (true) {
    size_t prev = (index + n - 1) % n;
    int64_t s = start - CharacterChips(text[prev]);
    if (s < begin - kSlack) break;
    before.push_back({s, text[prev]});
    index = prev;
    start = s;
  }
  slots.assign(before.rbegin(), before.rend());
  index = anchorIndex;
  start = anchorChip;
  // A slot is laid only when the whole character ends by end + kSlack.
  while (start + CharacterChips(text[index]) <= end + kSlack) {
    slots.push_back({start, text[index]});
    start += CharacterChips(text[index]);
    index = (index + 1) % n;
  }
  return slots;
}

}  // namespace

ExpectedTally CompareWithExpected(const std::vector<DecodedCharacter>& decoded, const std::string& text,
                                  int64_t beginChip, int64_t endChip) {
  ExpectedTally best;
  std::vector<const DecodedCharacter*> complete;
  for (const auto& c : decoded)
    if (c.complete) complete.push_back(&c);
  if (text.empty() || complete.empty()) return best;
  // Anchor the slots on a character that passed its parity, trying the first few.
  std::vector<int64_t> anchors;
  for (const DecodedCharacter* c : complete)
    if (c->parityOk && anchors.size() < 8) anchors.push_back(c->leadInChip);
  if (anchors.empty()) anchors.push_back(complete.front()->leadInChip);
  bool first = true;
  // Each trial is one anchor and one phase: trial / size picks the anchor and trial % size picks
  // which character the anchor starts.
  for (size_t trial = 0; trial < anchors.size() * text.size(); ++trial) {
    size_t phase = trial % text.size();
    std::vector<Slot> slots = LaySlots(text, phase, anchors[trial / text.size()], beginChip, endChip);
    ExpectedTally tally;
    tally.sent = static_cast<int>(slots.size());
    std::vector<bool> used(complete.size(), false);
    for (const Slot& slot : slots) {
      bool found = false;
      for (size_t i = 0; i < complete.size(); ++i) {
        // Each decoded character fills at most one slot; the first unused one within kSlack is
        // taken.
        if (used[i] || std::llabs(complete[i]->leadInChip - slot.start) > kSlack) continue;
        used[i] = found = true;
        const bool shown = complete[i]->parityOk && !Doubtful(*complete[i]);
        const bool right = shown && complete[i]->character == slot.expected;
        ++(right ? tally.correct : tally.wrong);
        if (!shown) ++tally.flagged;
        break;
      }
      if (!found) ++tally.missed;
    }
    for (bool u : used)
      if (!u) ++tally.extra;
    // The first trial is always kept, so a tally exists even when nothing is correct. On a tie,
    // the earlier trial stays.
    if (first || tally.correct > best.correct) best = tally;
    first = false;
  }
  return best;
}

}  // namespace emesig::dsp
