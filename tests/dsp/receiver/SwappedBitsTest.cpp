// A character whose adjacent bits a fade swapped is put back to the keyed
// character the other bits name; one the codes read plainly is left as read.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/CharacterFramer.h"
#include "dsp/receiver/SwappedBits.h"

namespace emesig::dsp {
namespace {

constexpr double kLevel = 3.0;  // each bit's correlation, in noise sigmas

// The code starts of `bits` laid from chip 0, as the code-timing decoder reads them.
std::vector<int64_t> CodeStarts(const int bits[kBitsPerCharacter]) {
  std::vector<int64_t> starts;
  int64_t slot = kLeadInChips;
  for (int b = 0; b < kBitsPerCharacter; ++b) {
    if (bits[b]) slot += kOneBitDelayChips;
    starts.push_back(slot);
    slot += kCodeLength;
  }
  return starts;
}

// The first pair of adjacent bits of `c` that differ, swapped.
std::pair<std::vector<int>, int> Swapped(char c) {
  std::vector<int> bits(kBitsPerCharacter);
  BitsOfCharacter(c, bits.data());
  int b = 0;
  while (bits[static_cast<size_t>(b)] == bits[static_cast<size_t>(b + 1)]) ++b;
  std::swap(bits[static_cast<size_t>(b)], bits[static_cast<size_t>(b + 1)]);
  return {bits, b};
}

struct SwapCase {
  const char* name;
  char sent;
  bool swappedCodeHeard;  // the code the swap moves is read where the swap puts it
  char shown;             // the character after the put-back ('\0': left as decoded)
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

const SwapCase kSwapCases[] = {
    {"O_swap_in_a_fade", 'O', false, 'O'},
    {"R_swap_in_a_fade", 'R', false, 'R'},
    {"O_swap_read_plainly", 'O', true, '\0'},
};

class PutBack : public ::testing::TestWithParam<SwapCase> {};

TEST_P(PutBack, FadedSwapsOnly) {
  const SwapCase& c = GetParam();
  int sent[kBitsPerCharacter];
  BitsOfCharacter(c.sent, sent);
  auto [decodedBits, moved] = Swapped(c.sent);
  std::vector<double> correlation(1000, 0.0);
  const std::vector<int64_t> sentStarts = CodeStarts(sent), decodedStarts = CodeStarts(decodedBits.data());
  for (int b = 0; b < kBitsPerCharacter; ++b)
    if (b != moved) correlation[static_cast<size_t>(sentStarts[static_cast<size_t>(b)])] = kLevel;
  if (c.swappedCodeHeard)
    correlation[static_cast<size_t>(decodedStarts[static_cast<size_t>(moved)])] = kLevel;
  DecodedCharacter decoded;
  std::copy(decodedBits.begin(), decodedBits.end(), decoded.bits);
  decoded.bitCount = kBitsPerCharacter;
  decoded.complete = true;
  decoded.meanMetric = kLevel;
  decoded.endChip = decodedStarts.back() + kCodeLength;
  SpellCharacter(decoded);
  ASSERT_TRUE(decoded.parityOk);  // a swap keeps the count of ones
  const char asDecoded = decoded.character;
  std::vector<DecodedCharacter> characters{decoded};
  PutBackSwappedBits(characters, correlation, {});
  const DecodedCharacter& out = characters.front();
  EXPECT_EQ(out.character, c.shown ? c.shown : asDecoded);
  EXPECT_EQ(out.endChip, decoded.endChip);
  if (c.shown) {
    EXPECT_FALSE(Doubtful(out));
  } else {
    EXPECT_TRUE(Doubtful(out));  // not a keyed character: flagged
  }
}

INSTANTIATE_TEST_SUITE_P(Swaps, PutBack, ::testing::ValuesIn(kSwapCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace emesig::dsp
