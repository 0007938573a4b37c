#include "hardware/DmaSetup.h"

#include "hardware/PortAccess.h"
#include "state/Checked.h"
#include "state/State.h"

namespace emesig {

namespace {

constexpr uint8_t kMaskChannel1 = 0x05;
constexpr uint8_t kUnmaskChannel1 = 0x01;

// A physical address as the DMA controller sees it: a 64 KiB page and an address
// inside it. The controller's counter never carries into the page.
struct DmaAddress {
  uint8_t page = 0;
  uint16_t address = 0;
};

DmaAddress ToDmaAddress(FarPointer pointer) {
  uint32_t physical = PhysicalAddress(pointer.segment, pointer.offset);
  return DmaAddress{Narrow<uint8_t>(physical >> 16, "DMA page"), static_cast<uint16_t>(physical & 0xFFFF)};
}

}  // namespace

void SetupDmaChannel() {
  uint8_t page0 = ToDmaAddress(SampleAddress(0)).page;
  uint8_t page1 = ToDmaAddress(SampleAddress(RingSize)).page;
  // A page boundary inside the first half moves the ring to the second, wholly in the next page.
  RingOffset = page0 < page1 ? RingSize : 0;

  DmaAddress ring = ToDmaAddress(SampleAddress(RingOffset));
  PortOut(0x0A, kMaskChannel1);
  PortOut(0x83, ring.page);
  PortOut(0x0C, 0x00);
  PortOut(0x02, ring.address & 0xFF);
  PortOut(0x02, ring.address >> 8);
  PortOut(0x03, 0xFF);
  PortOut(0x03, 0x1F);
}

void SetDmaMode(uint8_t mode) {
  PortOut(0x0B, mode);
  PortOut(0x0A, kUnmaskChannel1);
}

}  // namespace emesig
