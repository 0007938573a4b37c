/*
 * Keeps a rig dial on a moving target in a background loop: once a period, Step rounds the target
 * to whole Hz and sets the dial only when that value differs from the last one confirmed. The loop
 * tells any trouble and retries the next period. Stop sets the flag under the mutex and notifies,
 * so a waiting loop wakes at once and is joined.
 */
#include "platform/host/FrequencyTracker.h"

#include <cmath>
#include <ctime>

#include "common/Format.h"

namespace emesig {

namespace {

std::string UtcOf(FrequencyTracker::Clock::time_point t) {
  return UtcText(FrequencyTracker::Clock::to_time_t(t), "%Y-%m-%dT%H:%M:%SZ");
}

}  // namespace

FrequencyTracker::FrequencyTracker(RigFrequencyLink& rig, RigDial dial, Target target, Tell tell,
                                   std::chrono::milliseconds period)
    : rig_(rig), dial_(dial), target_(std::move(target)), tell_(std::move(tell)), period_(period) {}

std::string FrequencyTracker::Step(Clock::time_point now) {
  const int64_t hz = std::llround(target_(now));
  // A failed set leaves lastSetHz_ as it was, so the next period tries the same value again;
  // starting at 0, the first step sets unless the target rounds to 0.
  if (hz == lastSetHz_) return {};
  const char* which = dial_ == RigDial::kTransmit ? "transmit" : "receive";
  if (std::string trouble = rig_.SetAndConfirm(dial_, hz); !trouble.empty()) return trouble;
  lastSetHz_ = hz;
  tell_(UtcOf(now) + " rig " + which + " frequency " + std::to_string(hz) + " Hz");
  return {};
}

void FrequencyTracker::Start() {
  stopping_ = false;
  thread_ = std::thread([this] { Loop(); });
}

void FrequencyTracker::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void FrequencyTracker::Loop() {
  std::unique_lock lock(mutex_);
  auto next = std::chrono::steady_clock::now();
  while (!stopping_) {
    lock.unlock();
    Clock::time_point now = Clock::now();
    // A trouble is told; the next period tries again.
    if (std::string trouble = Step(now); !trouble.empty())
      tell_(UtcOf(now) + " rig " + (dial_ == RigDial::kTransmit ? "transmit" : "receive") +
            " frequency not set: " + trouble);
    lock.lock();
    // The schedule advances from its start, not from now, so a slow step shortens the next wait
    // rather than shifting every later one; an overrun makes wait_until return at once.
    next += period_;
    wake_.wait_until(lock, next, [this] { return stopping_; });
  }
}

}  // namespace emesig
