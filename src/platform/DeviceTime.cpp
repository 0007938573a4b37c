/*
 * Bus time comes from the wall clock plus an offset or, while the card plays and the device is not
 * lost, from the count of card bytes the device has taken. Now() switches between the two, and
 * what it returns never goes backwards.
 */
#include "platform/DeviceTime.h"

#include <algorithm>

namespace emesig {

void DeviceTime::Follow() const {
  following_ = true;
  // Starting 40 ms ahead lets the program fill the queue that far before the device catches up.
  anchorNs_ = lastNs_ + kLeadNs;
  anchorBytes_ = lastBytes_ = feed_.consumed.load(std::memory_order_acquire);
  lastMoveWallNs_ = wall_.Now();
}

void DeviceTime::Release() const {
  following_ = false;
  // The offset makes wall time resume at lastNs_, so leaving device time causes no jump.
  wallOffsetNs_ = lastNs_ - wall_.Now();
}

int64_t DeviceTime::FollowDevice() const {
  uint64_t bytes = feed_.consumed.load(std::memory_order_acquire);
  int64_t wallNs = wall_.Now();
  if (bytes != lastBytes_) {
    lastBytes_ = bytes;
    lastMoveWallNs_ = wallNs;
  } else if (wallNs - lastMoveWallNs_ > kStallNs) {
    lostAtNs_ = lastNs_;
    Release();
    return lastNs_;
  }
  // E.g. an anchor at 1.04 s plus 1000 bytes taken gives 1.04 s + 1000 × 65 µs = 1.105 s.
  return anchorNs_ + static_cast<int64_t>(bytes - anchorBytes_) * kCardBytePeriodNs;
}

int64_t DeviceTime::Now() const {
  bool lost = lostAtNs_ >= 0 || feed_.lost.load(std::memory_order_acquire);
  // Once lostAtNs_ is set it is never cleared, so the device is never followed again.
  if (lost && lostAtNs_ < 0) lostAtNs_ = lastNs_;
  bool playing = feed_.playing.load(std::memory_order_relaxed) && !lost;
  if (playing && !following_) Follow();
  if (!playing && following_) Release();

  int64_t now = following_ ? FollowDevice() : wall_.Now() + wallOffsetNs_;
  lastNs_ = std::max(lastNs_, now);
  return lastNs_;
}

void DeviceTime::Idle(int64_t untilNs) {
  int64_t now = Now();
  if (untilNs <= now) return;
  // 4 ms keeps keys and the writer well inside the 40 ms lead.
  int64_t nap = following_ ? kFollowingNapNs : std::min(untilNs - now, kNapNs);
  wall_.Idle(wall_.Now() + nap);
}

}  // namespace emesig
