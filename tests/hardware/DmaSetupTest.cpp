// The DMA channel set-up, write by write, for buffers on either side of a page boundary.
#include <gtest/gtest.h>

#include "hardware/DmaSetup.h"
#include "support/ProgramHarness.h"

namespace emesig::test {
namespace {

struct Placement {
  FarPointer buffer;  // where SampleBuffer[0] lies
  int16_t ringOffset;
  uint8_t page, addressLow, addressHigh;
};

class DmaSetupTest : public ProgramTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(DmaSetupTest, ProgramsThePageAddressAndLengthOfTheHalfInsideOnePage) {
  const Placement p = GetParam();
  PlaceSampleBuffer(bus.storage, p.buffer);

  SetupDmaChannel();
  SetDmaMode(0x59);

  EXPECT_EQ(RingOffset, p.ringOffset);
  EXPECT_EQ(bus.Log(),
            (std::vector<PortAccess>{Wrote(0x0A, 0x05), Wrote(0x83, p.page), Wrote(0x0C, 0x00),
                                     Wrote(0x02, p.addressLow), Wrote(0x02, p.addressHigh), Wrote(0x03, 0xFF),
                                     Wrote(0x03, 0x1F), Wrote(0x0B, 0x59), Wrote(0x0A, 0x01)}));
}

INSTANTIATE_TEST_SUITE_P(Placements, DmaSetupTest,
                         ::testing::Values(
                             // Both halves in page 1.
                             Placement{{0x1608, 0x0}, 0, 1, 0x80, 0x60},
                             // A boundary inside the first half: the ring moves to page 3.
                             Placement{{0x2F08, 0x0}, 8192, 3, 0x80, 0x10},
                             // The second half starts exactly on the page boundary.
                             Placement{{0x1E00, 0x0}, 8192, 2, 0x00, 0x00},
                             // A buffer at a page start keeps the first half.
                             Placement{{0x4000, 0x0}, 0, 4, 0x00, 0x00},
                             // The same places written with other segment:offset pairs give the same answers.
                             Placement{{0x1000, 0x6080}, 0, 1, 0x80, 0x60},
                             Placement{{0x1D00, 0x1000}, 8192, 2, 0x00, 0x00},
                             Placement{{0x1F00, 0xB080}, 0, 2, 0x80, 0xA0}));

}  // namespace
}  // namespace emesig::test
