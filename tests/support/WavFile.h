#pragma once
// Reads back a recording of the card: its format and its bytes as stored.
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace emesig::test {

struct WavContents {
  SF_INFO info = {};
  std::vector<uint8_t> bytes;  // the frames as stored (8-bit unsigned for the card's recordings)
};

// Fails the current test and returns nothing when path is not a readable sound file.
WavContents ReadWav(const std::string& path);

}  // namespace emesig::test
