#pragma once
// Bus time that follows the sound device while the card plays: the card's bytes are
// due when the device has taken the ones before them, so the program writes the ring
// in step with what is really heard, whatever the device's clock drift.
#include <cstdint>

#include "platform/LiveFeed.h"
#include "platform/TimeBase.h"

namespace emesig {

class DeviceTime final : public TimeBase {
 public:
  // How far bus time runs ahead of the bytes the device has taken: the queue holds that much.
  static constexpr int64_t kLeadNs = 40'000'000;
  // A device that takes nothing for this long while the card plays is given up.
  static constexpr int64_t kStallNs = 1'000'000'000;
  // Idle naps: while the device leads bus time moves only per callback (every 10 ms or
  // so), so a longer nap costs nothing; otherwise keys and the card stay responsive.
  static constexpr int64_t kFollowingNapNs = 4'000'000;
  static constexpr int64_t kNapNs = 1'000'000;

  // wall gives the time when no device leads: before the card starts, after it stops,
  // and after the device is lost.
  DeviceTime(const LiveFeed& feed, TimeBase& wall) : feed_(feed), wall_(wall) {}

  int64_t Now() const override;
  void OnPortAccess() override {}
  void Idle(int64_t untilNs) override;

  // Bus time at which the device was given up, or -1.
  int64_t LostAtNs() const { return lostAtNs_; }

 private:
  int64_t FollowDevice() const;
  void Follow() const;
  void Release() const;

  const LiveFeed& feed_;
  TimeBase& wall_;
  // Now() keeps its own bookkeeping: it is the only place the modes change.
  mutable bool following_ = false;
  mutable int64_t anchorNs_ = 0;
  mutable uint64_t anchorBytes_ = 0;
  mutable uint64_t lastBytes_ = 0;
  mutable int64_t lastMoveWallNs_ = 0;
  mutable int64_t wallOffsetNs_ = 0;
  mutable int64_t lastNs_ = 0;
  mutable int64_t lostAtNs_ = -1;
};

}  // namespace emesig
