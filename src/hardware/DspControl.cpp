#include "hardware/DspControl.h"

namespace emesig {

// Placeholder bodies until the card's control code lands.
void DetectDsp() {}
void WaitDspWriteReady() {}
void SetSampleRate(int16_t) {}
void StartPlayback(uint8_t) {}
void StopPlayback() {}

}  // namespace emesig
