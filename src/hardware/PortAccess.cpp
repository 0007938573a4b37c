/*
 * Routes every port access through one installed PortBus, narrowing port numbers and values first.
 * It also records where SampleBuffer lies, so that real-mode addresses of its bytes can be
 * derived. InstallPortBus and PlaceSampleBuffer must run before any use.
 */
#include "hardware/PortAccess.h"

#include "state/Checked.h"
#include "state/State.h"

namespace emesig {

namespace {
PortBus* gBus = nullptr;
FarPointer gSampleBufferAddress;

PortBus& Bus() {
  if (gBus == nullptr) throw ProgramExit{kExitInternal, "internal error: no port bus installed"};
  return *gBus;
}
}  // namespace

void InstallPortBus(PortBus& bus) { gBus = &bus; }

void PlaceSampleBuffer(uint8_t* storage, FarPointer address) {
  SampleBuffer.Bind(storage);
  gSampleBufferAddress = address;
}

uint8_t PortIn(long long port) { return Bus().In(Narrow<uint16_t>(port, "port number")); }

void PortOut(long long port, long long value) {
  Bus().Out(Narrow<uint16_t>(port, "port number"), Narrow<uint8_t>(value, "port value"));
}

uint32_t PhysicalAddress(uint16_t segment, uint16_t offset) {
  // Segment 0x1234 and offset 0x0010 give 0x12340 + 0x10 = 0x12350.
  return (static_cast<uint32_t>(segment) << 4) + offset;
}

FarPointer SampleAddress(int index) {
  CheckRange(index, 0, SampleBufferSize - 1, "SampleBuffer index");
  FarPointer address = gSampleBufferAddress;
  // The address stays in the same segment, so the offset plus the index must still fit in 16 bits.
  address.offset = Narrow<uint16_t>(static_cast<long long>(address.offset) + index, "sample offset");
  return address;
}

}  // namespace emesig
