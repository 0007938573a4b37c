#pragma once
// The program's one way to the PC's I/O ports, and where its sample buffer lies.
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
};

// Makes bus the PC that PortIn and PortOut reach.
void InstallPortBus(PortBus& bus);

// Puts SampleBuffer in the PC's memory: its 16385 bytes are storage, and the first of
// them lies at address, as the segment and offset of a real-mode variable do.
void PlaceSampleBuffer(uint8_t* storage, FarPointer address);

}  // namespace emesig
