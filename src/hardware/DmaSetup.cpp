#include "hardware/DmaSetup.h"

namespace emesig {

// Placeholder bodies until the DMA set-up lands.
void SetupDmaChannel() {}
void SetDmaMode(uint8_t) {}

}  // namespace emesig
