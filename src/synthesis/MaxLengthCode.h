#pragma once
#include <cstdint>

namespace emesig {

// Fills CodeChips[1..length] with one period of an m-sequence (63, 31, 15 or 7 chips).
void MakeMaxLengthCode(uint8_t length);

}  // namespace emesig
