#pragma once
// Bus time that follows the sound device while the card plays: the card's bytes are
// due when the device has taken the ones before them, so the program writes the ring
// in step with what is really heard, whatever the device's clock drift.
#include <cstdint>
#include <functional>

#include "platform/host/LiveCardSink.h"
#include "platform/host/LiveFeed.h"
#include "platform/pc/TimeBase.h"

namespace emesig {

class DeviceTime final : public TimeBase {
 public:
  // How far bus time runs ahead of what the device has taken, unless told otherwise:
  // the ring holds that much. One request of the server (40 ms, sometimes more when the
  // sink takes its blocks) takes 40 ms of the card's samples; the rest is this thread's
  // time to wake and refill before the next, with room for a host that wakes it late.
  static constexpr int64_t kLeadNs = 50'000'000;
  // A device that takes nothing for this long while the card plays is given up; one
  // the server has not begun to play yet (a fresh server holds a new stream back) is
  // given longer.
  static constexpr int64_t kStallNs = 1'000'000'000;
  static constexpr int64_t kHoldNs = 3'000'000'000;
  // A jump of the wall clock this large between two looks means emesig itself did not
  // run (stopped, or starved by the host): that time is not the device's stall.
  static constexpr int64_t kAbsentNs = 200'000'000;
  // A server catching up after a stall of its own (or a hold) takes up to its whole
  // buffer at once (220 ms at most): bus time follows that, so the program refills it at
  // once (held to 50 ms, the server's buffer refilled at 1/64 of real time and ran dry
  // again and again for a second after each stall), but never runs ahead of the wall by
  // more than this, and past it no faster than the wall (plus 1/64).
  static constexpr int64_t kLargestBurstNs = 250'000'000;
  // Idle naps: while the device leads, bus time moves only per request of the server,
  // so idling waits for the next one (a nap at most, longer than the 40 ms between
  // requests, for a device that stalls; a key typed is seen after it); otherwise naps
  // are short so keys and the card stay responsive.
  static constexpr int64_t kFollowingNapNs = 50'000'000;
  static constexpr int64_t kNapNs = 1'000'000;

  // wall gives the time when no device leads: before the card starts, after it stops,
  // and after the device is lost. card tells when the card plays and at what rate.
  DeviceTime(const LiveFeed& feed, const LiveCardSink& card, TimeBase& wall, int64_t leadNs = kLeadNs)
      : feed_(feed), card_(card), wall_(wall), leadNs_(leadNs) {}

  // Reading the clock moves it on: the device is looked at and the mode may change.
  int64_t Now() override;
  void OnPortAccess() override {}
  void Idle(int64_t untilNs) override;

  // Bus time at which the device was given up, or -1.
  int64_t LostAtNs() const { return lostAtNs_; }
  // Called once, on the thread that reads the clock, when the device is given up.
  void OnLost(std::function<void()> lost) { onLost_ = std::move(lost); }

 private:
  int64_t FollowDevice();
  void GiveUp();
  void Follow();
  void Release();

  const LiveFeed& feed_;
  const LiveCardSink& card_;
  TimeBase& wall_;
  int64_t leadNs_;
  // Now() is the only place the modes change.
  bool following_ = false;
  int64_t anchorNs_ = 0;
  uint64_t anchorTaken_ = 0;
  uint64_t lastTaken_ = 0;
  int64_t lastExtraLeadNs_ = 0;
  bool lookDue_ = false;  // the wall is to be looked at: a nap has passed since
  bool limited_ = false;  // bus time was held to the limit at the last look
  int64_t lastMoveWallNs_ = 0;
  int64_t lastLookWallNs_ = 0;
  int64_t limitNs_ = 0;  // bus time may not pass this: it grows with the wall
  int64_t wallOffsetNs_ = 0;
  int64_t lastNs_ = 0;
  int64_t lostAtNs_ = -1;
  std::function<void()> onLost_;
};

}  // namespace emesig
