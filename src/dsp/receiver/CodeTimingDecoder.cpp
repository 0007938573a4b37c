#include "dsp/receiver/CodeTimingDecoder.h"

#include <algorithm>
#include <limits>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

namespace {

constexpr int kIdle = 0;  // state 1 + b: the slot of bit b begins here
constexpr int kStates = 1 + kBitsPerCharacter;
constexpr double kNone = -std::numeric_limits<double>::infinity();
// The path's scores are read only as far ahead as its longest step (a '1' bit's
// delay and code, then a lead-in: 73 chips), so they are kept in a ring this long;
// only the way back is kept for every chip.
constexpr int64_t kScoreRing = 128;
static_assert(kScoreRing > kOneBitDelayChips + kCodeLength + kLeadInChips);
static_assert((kScoreRing & (kScoreRing - 1)) == 0);

// The way back to a state at a chip: the state it came from and the bit it read
// (-1: none). The table is the decoder's memory, nine of these per chip, so the
// chip it came from is not stored: each step's length follows from the two states
// and the bit (see From).
struct Back {
  uint8_t known : 1 = 0;
  uint8_t state : 4 = 0;
  int8_t value : 2 = -1;
};
static_assert(sizeof(Back) == 1);
static_assert(kStates <= 16);

// The chip a step into `state` at chip `p` came from.
int64_t From(int state, int64_t p, Back b) {
  if (b.value >= 0) {  // a bit's code ends here; into the next lead-in after the last bit
    const int64_t leadIn = state == 1 && b.state == kBitsPerCharacter ? kLeadInChips : 0;
    return p - kCodeLength - b.value * kOneBitDelayChips - leadIn;
  }
  if (b.state != kIdle) return p;  // a character stopped where it was
  return state == kIdle ? p - 1 : p - kLeadInChips;
}

}  // namespace

std::vector<KeyingEvent> CodeTimingDecoder::Decode(const std::vector<double>& corr,
                                                   const std::vector<double>& phaseZero) const {
  const int64_t n = static_cast<int64_t>(corr.size());
  // Sum of the phase-0 evidence over chips [a, a+len), and the bias those chips carry.
  std::vector<double> prefix(phaseZero.size() + 1, 0.0);
  for (size_t i = 0; i < phaseZero.size(); ++i) prefix[i + 1] = prefix[i] + phaseZero[i];
  const double chipBias = costs_.bitBias / kCodeLength;
  auto gap = [&](int64_t a, int len) {
    double sum = 0;
    if (!phaseZero.empty()) {
      int64_t lo = std::clamp<int64_t>(a, 0, static_cast<int64_t>(phaseZero.size()));
      int64_t hi = std::clamp<int64_t>(a + len, 0, static_cast<int64_t>(phaseZero.size()));
      sum = prefix[static_cast<size_t>(hi)] - prefix[static_cast<size_t>(lo)];
    }
    return sum - chipBias * len;
  };
  const int64_t positions = n + kCodeLength + kOneBitDelayChips + kLeadInChips + 2;
  std::vector<double> score(static_cast<size_t>(kStates * kScoreRing), kNone);
  std::vector<Back> back(static_cast<size_t>(kStates * positions));
  auto at = [&](int state, int64_t p) { return static_cast<size_t>(state * positions + p); };
  auto ring = [&](int state, int64_t p) {
    return static_cast<size_t>(state * kScoreRing + (p & (kScoreRing - 1)));
  };
  auto step = [](int state, int value) {
    return Back{1, static_cast<uint8_t>(state), static_cast<int8_t>(value)};
  };
  auto push = [&](int state, int64_t p, double value, Back from) {
    if (p >= positions) return;
    if (value > score[ring(state, p)]) {
      score[ring(state, p)] = value;
      back[at(state, p)] = from;
    }
  };
  score[ring(kIdle, 0)] = 0;
  for (int64_t p = 0; p < positions; ++p) {
    for (int s = 1; s < kStates; ++s) {  // a character may stop anywhere (an incomplete one)
      double v = score[ring(s, p)];
      if (v != kNone) push(kIdle, p, v - costs_.startCost, step(s, -1));
    }
    double idle = score[ring(kIdle, p)];
    if (idle != kNone) {
      push(kIdle, p + 1, idle, step(kIdle, -1));
      push(1, p + kLeadInChips, idle - costs_.startCost + gap(p, kLeadInChips), step(kIdle, -1));
    }
    for (int s = 1; s < kStates; ++s) {
      double v = score[ring(s, p)];
      if (v == kNone) continue;
      for (int8_t bit = 0; bit < 2; ++bit) {
        int64_t start = p + bit * kOneBitDelayChips;
        if (start >= n) continue;
        double next =
            v + corr[static_cast<size_t>(start)] - costs_.bitBias + (bit ? gap(p, kOneBitDelayChips) : 0.0);
        int64_t end = start + kCodeLength;
        const Back from = step(s, bit);
        if (s < kBitsPerCharacter) {
          push(s + 1, end, next, from);
        } else {
          push(1, end + kLeadInChips, next + gap(end, kLeadInChips), from);
          push(kIdle, end, next, from);
        }
      }
    }
    for (int s = 0; s < kStates; ++s) score[ring(s, p)] = kNone;  // reused for p + kScoreRing
  }

  std::vector<KeyingEvent> events;
  int state = kIdle;
  int64_t p = positions - 1;
  while (p > 0 || state != kIdle) {
    const Back b = back[at(state, p)];
    if (!b.known) break;
    const int64_t pos = From(state, p, b);
    if (b.value >= 0) {
      int64_t start = pos + b.value * kOneBitDelayChips;
      int64_t other = pos + (1 - b.value) * kOneBitDelayChips;
      KeyingEvent bit;
      bit.kind = KeyingEvent::Kind::Bit;
      bit.chip = start;
      bit.value = b.value;
      bit.metric = corr[static_cast<size_t>(start)];
      bit.rival = other < n ? corr[static_cast<size_t>(other)] : 0.0;
      bit.leadZero = gap(pos, kOneBitDelayChips);
      bit.nextZero = gap(pos + kCodeLength, kOneBitDelayChips);
      if (state == 1) events.push_back({KeyingEvent::Kind::LeadIn, start + kCodeLength, 0, 0, 0});
      events.push_back(bit);
    } else if (state == 1 && b.state == kIdle) {
      events.push_back({KeyingEvent::Kind::LeadIn, pos, 0, 0, 0});
    } else if (state == kIdle && b.state != kIdle) {
      events.push_back({KeyingEvent::Kind::Break, p, 0, 0, 0});
    }
    state = b.state;
    p = pos;
  }
  std::reverse(events.begin(), events.end());
  return events;
}

}  // namespace emesig::dsp
