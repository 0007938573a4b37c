#pragma once
// The monotonic clock the hosts' bounded waits and deadlines are counted on.
#include <chrono>
#include <cstdint>

namespace emesig {

inline int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The same clock in milliseconds, for deadlines that are counted in them.
inline int64_t SteadyMs() { return SteadyNs() / 1'000'000; }

}  // namespace emesig
