// The program's own set-up and playback code driving the virtual PC's card and DMA
// controller: what the card plays is the ring, wherever the buffer lies.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hardware/DmaSetup.h"
#include "hardware/DspControl.h"
#include "hardware/PortAccess.h"
#include "platform/pc/VirtualPc.h"
#include "state/State.h"
#include "support/RecordingSink.h"

namespace emesig {
namespace {

using test::RecordingSink;

uint8_t RingByte(int position) { return static_cast<uint8_t>(position * 13 + 1); }

class CardPlaysRingTest : public ::testing::TestWithParam<uint32_t> {
 protected:
  CardPlaysRingTest() : pc(Config(GetParam()), time) {
    pc.AddCardSink(sink);
    ResetState();
    pc.Install();
  }
  static PcConfig Config(uint32_t address) {
    PcConfig config;
    config.bufferAddress = address;
    return config;
  }
  uint16_t ReadCount() {
    uint8_t low = PortIn(0x03);
    return static_cast<uint16_t>(PortIn(0x03) << 8 | low);
  }

  VirtualTime time;
  RecordingSink sink;  // outlives the PC, whose end still plays to it
  VirtualPc pc;
};

TEST_P(CardPlaysRingTest, TheCardPlaysTheRingPassAfterPass) {
  DetectDsp();
  EXPECT_EQ(pc.Screen().Row(1), "Sound Blaster Installed at Port 544");
  SetupDmaChannel();
  SetDmaMode(0x59);
  // The half that is not the ring holds something else, so a wrong half would be heard.
  for (int i = 0; i < SampleBufferSize; ++i) SampleBuffer[i] = 0x11;
  for (int p = 0; p < RingSize; ++p) SampleBuffer[RingOffset + p] = RingByte(p);

  ToneFreq = 960;
  SamplesPerCycle = 16;
  SetSampleRate(15360);
  EXPECT_EQ(ReadCount(), 8191);  // unmasked, but nothing fetched before the output command
  StartPlayback(0x1C);
  int64_t start = time.Now();

  // Two and a half passes.
  time.Idle(start + (2 * RingSize + RingSize / 2) * int64_t{65'000});
  EXPECT_EQ(ReadCount(), RingSize / 2 - 1);
  StopPlayback();
  pc.PowerOff();

  ASSERT_EQ(sink.played.size(), 2u * RingSize + RingSize / 2);
  for (size_t i = 0; i < sink.played.size(); ++i) ASSERT_EQ(sink.played[i], RingByte(i % RingSize)) << i;
  EXPECT_EQ(sink.stops, 1);
}

INSTANTIATE_TEST_SUITE_P(BufferAddresses, CardPlaysRingTest,
                         ::testing::Values(0x16080u, 0x2F080u, 0x1E000u, 0x40000u, 0x9BFFFu),
                         [](const auto& info) {
                           char name[16];
                           std::snprintf(name, sizeof name, "At%05X", info.param);
                           return std::string(name);
                         });

}  // namespace
}  // namespace emesig
