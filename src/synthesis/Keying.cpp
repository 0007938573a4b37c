#include "synthesis/Keying.h"

namespace emesig {

void SendZeroBit() {}
void SendOneBit() {}
void SendCharacter(uint8_t) {}

}  // namespace emesig
