/*
 * Builds a one-line message such as "range error: x = 9 is outside 1..8" and throws it as
 * ProgramExit with kExitRange.
 */
#include "state/ProgramExit.h"

#include <string>

namespace emesig {

void RangeViolation(const std::string& what, long long value, long long low, long long high) {
  throw ProgramExit{kExitRange, "range error: " + what + " = " + std::to_string(value) + " is outside " +
                                    std::to_string(low) + ".." + std::to_string(high)};
}

}  // namespace emesig
