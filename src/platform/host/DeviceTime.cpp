#include "platform/host/DeviceTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace emesig {

void DeviceTime::Follow() {
  following_ = true;
  anchorNs_ = lastNs_ = lastNs_ + leadNs_;
  anchorTaken_ = lastTaken_ = feed_.samples.Read();
  lastMoveWallNs_ = lastLookWallNs_ = wall_.Now();
  limitNs_ = anchorNs_ + kLargestBurstNs;
  lookDue_ = true;
}

void DeviceTime::GiveUp() {
  lostAtNs_ = lastNs_;
  if (onLost_) onLost_();
}

void DeviceTime::Release() {
  following_ = false;
  wallOffsetNs_ = lastNs_ - wall_.Now();
}

int64_t DeviceTime::FollowDevice() {
  uint64_t taken = feed_.samples.Read();
  int64_t extraLeadNs = feed_.extraLeadNs.load(std::memory_order_acquire);
  // A program waiting on the card reads the clock some 20 000 times a second, and the
  // wall is what costs: it is looked at only when the device took more, after each nap
  // (a device that stalls is seen then), and while bus time is held to the wall's limit.
  // Otherwise bus time is where it was.
  if (taken == lastTaken_ && extraLeadNs == lastExtraLeadNs_ && !lookDue_ && !limited_) return lastNs_;
  lookDue_ = false;
  lastExtraLeadNs_ = extraLeadNs;
  int64_t wallNs = wall_.Now();
  int64_t sinceLook = wallNs - lastLookWallNs_;
  if (sinceLook > kAbsentNs) lastMoveWallNs_ = wallNs;
  lastLookWallNs_ = wallNs;
  limitNs_ = std::min(limitNs_ + sinceLook + sinceLook / 64, lastNs_ + kLargestBurstNs);
  int64_t patience = feed_.started.load(std::memory_order_acquire) ? kStallNs : kHoldNs;
  if (taken != lastTaken_) {
    lastTaken_ = taken;
    lastMoveWallNs_ = wallNs;
  } else if (wallNs - lastMoveWallNs_ > patience) {
    GiveUp();
    Release();
    return lastNs_;
  }
  double seconds = static_cast<double>(taken - anchorTaken_) / card_.Rate();
  int64_t deviceNs = anchorNs_ + extraLeadNs + std::llround(seconds * 1e9);
  // Past the limit, what the device took is not the card's time (the stream is padded
  // with silence); bus time catches up at 1/64 of the wall's pace.
  limited_ = deviceNs > limitNs_;
  return std::min(deviceNs, limitNs_);
}

int64_t DeviceTime::Now() {
  bool lost = lostAtNs_ >= 0 || feed_.lost.load(std::memory_order_acquire);
  if (lost && lostAtNs_ < 0) GiveUp();
  bool playing = card_.Playing() && card_.Rate() > 0 && !lost;
  if (playing && !following_) Follow();
  if (!playing && following_) Release();

  int64_t now = following_ ? FollowDevice() : wall_.Now() + wallOffsetNs_;
  lastNs_ = std::max(lastNs_, now);
  return lastNs_;
}

void DeviceTime::Idle(int64_t untilNs) {
  int64_t now = Now();
  if (untilNs <= now) return;
  if (!following_) {
    wall_.Idle(wall_.Now() + std::min(untilNs - now, kNapNs));
    return;
  }
  // Bus time moves when the device is served: sleep until then, or a nap at most.
  feed_.served.Wait(kFollowingNapNs);
  lookDue_ = true;
}

}  // namespace emesig
