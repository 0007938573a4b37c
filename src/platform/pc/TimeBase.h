#pragma once
// Bus time: one set of devices, two ways for time to pass.
#include <chrono>
#include <cstdint>

#include "platform/pc/Device.h"

namespace emesig {

inline constexpr int64_t kPortAccessNs = 1000;  // one ISA port access: 1 µs

class TimeBase {
 public:
  virtual ~TimeBase() = default;
  // Nanoseconds since the program started. Not const: a clock that follows a device
  // moves on when it is read.
  virtual int64_t Now() = 0;
  virtual void OnPortAccess() = 0;
  // Nothing the program can see changes before untilNs: let time pass toward it.
  virtual void Idle(int64_t untilNs) = 0;
};

// Deterministic: a port access costs 1 µs and idling jumps straight to the event.
class VirtualTime final : public TimeBase {
 public:
  int64_t Now() override { return now_; }
  void OnPortAccess() override { now_ += kPortAccessNs; }
  void Idle(int64_t untilNs) override {
    // With no event ahead, time stands still until something outside (a typed key) acts.
    if (untilNs > now_ && untilNs != kNeverNs) now_ = untilNs;
  }

 private:
  int64_t now_ = 0;
};

// The host's monotonic clock; idling sleeps to the next event, so a waiting program costs
// little CPU.
class WallTime final : public TimeBase {
 public:
  // The longest nap even when no event is nearer: a key typed on the terminal (which no
  // event announces) is seen within it.
  static constexpr int64_t kLongestNapNs = 10'000'000;

  explicit WallTime(int64_t longestNapNs = kLongestNapNs)
      : start_(std::chrono::steady_clock::now()), longestNapNs_(longestNapNs) {}
  int64_t Now() override;
  void OnPortAccess() override {}
  void Idle(int64_t untilNs) override;

 private:
  std::chrono::steady_clock::time_point start_;
  int64_t longestNapNs_;
};

}  // namespace emesig
