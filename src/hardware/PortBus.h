#pragma once
// The program's one way to the PC's I/O ports and memory placement.
#include <cstdint>

namespace emesig {

// A real-mode address: segment and offset.
struct FarPointer {
  uint16_t segment = 0;
  uint16_t offset = 0;
};

class PortBus {
 public:
  virtual ~PortBus() = default;
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;
  // Where SampleBuffer[0] lies in the PC's memory.
  virtual FarPointer SampleBufferAddress() const = 0;
};

// Makes bus the PC that PortIn and PortOut reach, and sampleStorage the bytes of
// SampleBuffer (16385 of them, in that PC's memory at SampleBufferAddress()).
void InstallPortBus(PortBus& bus, uint8_t* sampleStorage);

}  // namespace emesig
