#pragma once
// Placing the ring where DMA channel 1 can feed it to the card.
#include <cstdint>

namespace emesig {

void SetupDmaChannel();
void SetDmaMode(uint8_t mode);

}  // namespace emesig
