/*
 * Checks how PickDevice chooses an output. An empty name takes the device flagged default, and a
 * name equal to a device's, ignoring case, wins outright. Otherwise the one device whose name or
 * description contains the text is chosen, and none or several give null.
 */
#include <gtest/gtest.h>

#include "common/DevicePick.h"
#include "platform/host/AudioOutput.h"

namespace emesig {
namespace {

TEST(PickDevice, OutputsByExactNameThenByTheOnlyNameThatContainsIt) {
  std::vector<AudioDevice> devices = {
      {3, "alsa_output.pci-0000_00_1f.3.analog-stereo", 48000, false, "Built-in Audio Analog Stereo"},
      {5, "emesig", 48000, true, "emesig"},
      {7, "alsa_output.usb-0d8c_0014.analog-stereo", 44100, false, "USB Audio Analog Stereo"},
      {9, "emesig 2", 48000, false, "emesig 2"},
  };
  struct Case {
    const char* name;
    int id;  // -1: none
  } cases[] = {
      {"", 5},        {"emesig", 5}, {"EMESIG 2", 9}, {"usb", 7}, {"built-in", 3},  // the description
      {"analog", -1},                                                               // two match: ambiguous
      {"hdmi", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioDevice* picked = PickDevice(devices, c.name);
    EXPECT_EQ(picked ? static_cast<int>(picked->id) : -1, c.id);
  }
  // An empty list gives null even for the default request.
  EXPECT_EQ(PickDevice(std::vector<AudioDevice>{}, ""), nullptr);
  // Clearing the only default flag leaves the empty name to fall back to the first device.
  devices[1].isDefault = false;
  EXPECT_EQ(PickDevice(devices, "")->id, 3u);  // no default flagged: the first
}

}  // namespace
}  // namespace emesig
