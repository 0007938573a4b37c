#include "synthesis/MaxLengthCode.h"

namespace emesig {

void MakeMaxLengthCode(uint8_t) {}

}  // namespace emesig
