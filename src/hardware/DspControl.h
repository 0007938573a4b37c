#pragma once
// Finding the card, programming its DSP, starting and stopping playback.
#include <cstdint>

namespace emesig {

void DetectDsp();
void WaitDspWriteReady();
void SetSampleRate(int16_t rate);
void StartPlayback(uint8_t command);
void StopPlayback();

}  // namespace emesig
