#include "synthesis/ToneWriter.h"

namespace emesig {

// Placeholder bodies until the tone writer lands.
void FillSilence() {}
void WriteSineFill() {}
void WriteToneSegment(int16_t, int16_t, int16_t) {}
void WaitForRingSpace(int16_t, int16_t) {}

}  // namespace emesig
