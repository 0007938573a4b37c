#include "platform/DeviceTime.h"

#include <gtest/gtest.h>

namespace emesig {
namespace {

class FakeWall final : public TimeBase {
 public:
  int64_t Now() const override { return now; }
  void OnPortAccess() override {}
  void Idle(int64_t untilNs) override { now = std::max(now, untilNs); }
  int64_t now = 0;
};

constexpr int64_t kMs = 1'000'000;

class DeviceTimeTest : public ::testing::Test {
 protected:
  void Consume(uint64_t bytes) { feed.consumed.fetch_add(bytes); }

  LiveFeed feed{64};
  FakeWall wall;
  DeviceTime time{feed, wall};
};

TEST_F(DeviceTimeTest, FollowsTheWallUntilTheCardPlaysThenTheBytesTheDeviceTakes) {
  wall.now = 7 * kMs;
  EXPECT_EQ(time.Now(), 7 * kMs);
  Consume(1000);  // what a callback took earlier does not count
  feed.playing = true;
  // The queue is to hold the lead: bus time jumps ahead by it.
  EXPECT_EQ(time.Now(), 7 * kMs + DeviceTime::kLeadNs);
  // The wall no longer matters; each byte taken is 65 µs, whatever the device's real rate.
  wall.now = 500 * kMs;
  EXPECT_EQ(time.Now(), 7 * kMs + DeviceTime::kLeadNs);
  Consume(15385);
  EXPECT_EQ(time.Now(), 7 * kMs + DeviceTime::kLeadNs + 15385 * kCardBytePeriodNs);
}

TEST_F(DeviceTimeTest, GoesOnFromWhereItWasWhenTheCardStops) {
  feed.playing = true;
  time.Now();
  Consume(100);
  int64_t atStop = time.Now();
  feed.playing = false;
  EXPECT_EQ(time.Now(), atStop);
  wall.now += 3 * kMs;
  EXPECT_EQ(time.Now(), atStop + 3 * kMs);
}

TEST_F(DeviceTimeTest, FallsBackToTheWallWhenTheDeviceIsLostOrStalls) {
  for (bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "device takes nothing" : "server gone");
    LiveFeed local(64);
    FakeWall clock;
    DeviceTime device(local, clock);
    local.playing = true;
    local.consumed = 200;
    int64_t before = device.Now();
    local.consumed = 400;
    int64_t at = device.Now();
    EXPECT_EQ(at, before + 200 * kCardBytePeriodNs);
    if (stall) {
      clock.now += DeviceTime::kStallNs + 1;
    } else {
      local.lost = true;
    }
    EXPECT_EQ(device.Now(), at);
    EXPECT_EQ(device.LostAtNs(), at);
    clock.now += 10 * kMs;
    EXPECT_EQ(device.Now(), at + 10 * kMs);
    local.consumed = 5000;  // a late byte count moves nothing any more
    EXPECT_EQ(device.Now(), at + 10 * kMs);
  }
}

TEST_F(DeviceTimeTest, IdleNapsOneMillisecondAtMostOnTheWallAndFourWhenLed) {
  time.Idle(5 * kMs);
  EXPECT_EQ(wall.now, 1 * kMs);
  time.Idle(1 * kMs + 200);
  EXPECT_EQ(wall.now, 1 * kMs + 200);
  time.Idle(0);
  EXPECT_EQ(wall.now, 1 * kMs + 200);
  // Led by the device, bus time moves in whole callbacks: even a byte away is a full nap.
  feed.playing = true;
  time.Idle(time.Now() + kCardBytePeriodNs);
  EXPECT_EQ(wall.now, 5 * kMs + 200);
}

}  // namespace
}  // namespace emesig
