#include <gtest/gtest.h>

#include "platform/host/AudioOutput.h"

namespace emesig {
namespace {

TEST(PickAudioDevice, ByExactNameThenByTheOnlyNameThatContainsIt) {
  std::vector<AudioDevice> devices = {
      {3, "Built-in Audio Analog Stereo", 48000, false},
      {5, "emesig", 48000, true},
      {7, "USB Audio Analog Stereo", 44100, false},
      {9, "emesig 2", 48000, false},
  };
  struct Case {
    const char* name;
    int id;  // -1: none
  } cases[] = {
      {"", 5},      {"emesig", 5}, {"EMESIG 2", 9}, {"usb", 7}, {"analog", -1},  // two match: ambiguous
      {"hdmi", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioDevice* picked = PickAudioDevice(devices, c.name);
    EXPECT_EQ(picked ? static_cast<int>(picked->id) : -1, c.id);
  }
  EXPECT_EQ(PickAudioDevice({}, ""), nullptr);
  devices[1].isDefault = false;
  EXPECT_EQ(PickAudioDevice(devices, "")->id, 3u);  // no default flagged: the first
}

}  // namespace
}  // namespace emesig
