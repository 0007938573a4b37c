#pragma once
// What the card must play, built from the signal's definition alone (not from the
// program's code): the 16 bytes of a carrier cycle, the 63-chip code, the keying.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace emesig::test {

inline constexpr int kChipBytes = 128;  // 8 cycles of 16 samples
inline constexpr int kPassBytes = 8192;

inline constexpr std::array<uint8_t, 16> kCycle = {128, 177, 218, 245, 255, 245, 218, 177,
                                                   128, 79,  38,  11,  1,   11,  38,  79};
inline const std::string kCode63 = "101010110011011101101001001110001011110010100011000010000011111";

// One 128-byte chunk: silence, or 8 carrier cycles at 0, 90 or 180 degrees.
enum class Chunk { kSilence, kPhase0, kPhase90, kPhase180, kOther };

inline Chunk ClassifyChunk(const uint8_t* bytes) {
  auto matches = [bytes](int start) {
    for (int i = 0; i < kChipBytes; ++i) {
      if (bytes[i] != kCycle[(start + i) % 16]) return false;
    }
    return true;
  };
  bool silent = true;
  for (int i = 0; i < kChipBytes; ++i) silent = silent && bytes[i] == 128;
  if (silent) return Chunk::kSilence;
  if (matches(0)) return Chunk::kPhase0;
  if (matches(4)) return Chunk::kPhase90;
  if (matches(8)) return Chunk::kPhase180;
  return Chunk::kOther;
}

// The chips of characters keyed one after another, as phases.
inline std::vector<Chunk> KeyedChips(const std::string& characters) {
  std::vector<Chunk> chips;
  auto code = [&chips] {
    for (char chip : kCode63) chips.push_back(chip == '1' ? Chunk::kPhase90 : Chunk::kPhase0);
  };
  for (unsigned char c : characters) {
    chips.insert(chips.end(), 3, Chunk::kPhase0);
    int ones = 0;
    for (int bit = 0; bit < 8; ++bit) {
      bool one = bit < 7 ? ((c >> bit) & 1) : (ones % 2 == 0);
      ones += one;
      if (one) chips.insert(chips.end(), 7, Chunk::kPhase0);
      code();
    }
  }
  return chips;
}

// The echo line of a character: "R: 01001010".
inline std::string EchoLine(unsigned char c) {
  std::string line = std::string(1, static_cast<char>(c)) + ": ";
  int ones = 0;
  for (int bit = 0; bit < 7; ++bit) {
    bool one = (c >> bit) & 1;
    ones += one;
    line += one ? '1' : '0';
  }
  line += ones % 2 == 0 ? '1' : '0';
  return line;
}

}  // namespace emesig::test
