#pragma once
// Characters keyed into chips of the maximal-length code.
#include <cstdint>

namespace emesig {

void SendZeroBit();
void SendOneBit();
void SendCharacter(uint8_t character);

}  // namespace emesig
