#pragma once
// The sample ring's only writer: whole carrier cycles, in step with the card.
#include <cstdint>

namespace emesig {

void FillSilence();
void WriteSineFill();
void WriteToneSegment(int16_t start, int16_t phase, int16_t cycles);
void WaitForRingSpace(int16_t first, int16_t last);

}  // namespace emesig
