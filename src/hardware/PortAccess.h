#pragma once
#include <cstdint>

#include "hardware/PortBus.h"

namespace emesig {

// One real port access each; the port must lie in 0..65535 and the value in 0..255.
uint8_t PortIn(long long port);
void PortOut(long long port, long long value);

// segment × 16 + offset: a 20-bit address.
uint32_t PhysicalAddress(uint16_t segment, uint16_t offset);

// The real-mode address of SampleBuffer[index].
FarPointer SampleAddress(int index);

}  // namespace emesig
