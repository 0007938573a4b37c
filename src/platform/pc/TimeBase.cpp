/*
 * Measures time on the host's steady clock from construction; Idle sleeps toward its target, never
 * longer than the longest nap, and not at all once the target has passed.
 */
#include "platform/pc/TimeBase.h"

#include <algorithm>
#include <thread>

namespace emesig {

int64_t WallTime::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_)
      .count();
}

void WallTime::Idle(int64_t untilNs) {
  int64_t nap = std::min(untilNs - Now(), longestNapNs_);
  if (nap > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(nap));
}

}  // namespace emesig
