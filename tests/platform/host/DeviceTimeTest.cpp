#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/host/DeviceTime.h"

namespace emesig {
namespace {

class FakeWall final : public TimeBase {
 public:
  int64_t Now() override { return now; }
  void OnPortAccess() override {}
  void Idle(int64_t untilNs) override { now = std::max(now, untilNs); }
  int64_t now = 0;
};

constexpr int64_t kMs = 1'000'000;
constexpr double kCardRate = 1e9 / 65'000;  // time constant 191

class DeviceTimeTest : public ::testing::Test {
 protected:
  // The card plays count bytes (the program thread's side of the ring).
  void Play(size_t count) { card.Play(std::vector<uint8_t>(count, 128)); }
  // The device takes count samples (the audio thread's side).
  void Take(size_t count) {
    while (count > 0) {
      std::span<const float> got = feed.samples.AcquireRead(count);
      ASSERT_FALSE(got.empty());
      feed.samples.CommitRead(got.size());
      count -= got.size();
    }
  }

  LiveFeed feed{1 << 16};
  LiveCardSink card{feed};
  FakeWall wall;
  DeviceTime time{feed, card, wall};
};

TEST_F(DeviceTimeTest, FollowsTheWallUntilTheCardPlaysThenWhatTheDeviceTakesAtTheCardsRate) {
  struct Case {
    double rate;  // as the card announced it
    size_t taken;
  } cases[] = {{kCardRate, 15385}, {1e6 / 100, 10000}, {1e6 / 45, 4444}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    LiveFeed local(1 << 16);
    LiveCardSink sink(local);
    FakeWall clock;
    DeviceTime device(local, sink, clock);
    clock.now = 7 * kMs;
    EXPECT_EQ(device.Now(), 7 * kMs);
    sink.Start(c.rate);
    EXPECT_EQ(device.Now(), 7 * kMs);  // announced, not yet playing
    sink.Play(std::vector<uint8_t>(c.taken + 100, 128));
    // The ring is to hold the lead: bus time jumps ahead by it.
    EXPECT_EQ(device.Now(), 7 * kMs + DeviceTime::kLeadNs);
    // The wall's pace no longer matters; each sample taken is one card byte's time.
    clock.now = 500 * kMs;
    EXPECT_EQ(device.Now(), 7 * kMs + DeviceTime::kLeadNs);
    for (size_t taken = 0; taken < c.taken; taken += 100) {
      local.samples.CommitRead(std::min<size_t>(100, c.taken - taken));
      clock.now += std::llround(100 / c.rate * 0.99e9);  // a device 1 % fast of the wall
      device.Now();
    }
    EXPECT_NEAR(device.Now(), 7 * kMs + DeviceTime::kLeadNs + static_cast<double>(c.taken) / c.rate * 1e9, 1);
  }
}

TEST_F(DeviceTimeTest, GoesOnFromWhereItWasWhenTheCardStops) {
  card.Start(kCardRate);
  Play(200);
  time.Now();
  Take(100);
  int64_t atStop = time.Now();
  card.Stop();
  EXPECT_EQ(time.Now(), atStop);
  wall.now += 3 * kMs;
  EXPECT_EQ(time.Now(), atStop + 3 * kMs);
}

TEST_F(DeviceTimeTest, GivesTheDeviceUpOnlyWhenItIsLostOrStallsWhileEmesigRuns) {
  struct Case {
    const char* what;
    bool started;  // the server has begun to play the stream
    bool serverGone;
    int64_t idleNs;  // the device takes nothing for this long, idling in small steps
    int64_t awayNs;  // then emesig itself does not run for this long
    bool lost;
  } cases[] = {
      {"server gone", true, true, 0, 0, true},
      {"stalls after it began", true, false, DeviceTime::kStallNs + 60 * kMs, 0, true},
      {"a slow callback", true, false, DeviceTime::kStallNs - 60 * kMs, 0, false},
      {"held back by a fresh server", false, false, DeviceTime::kStallNs + 60 * kMs, 0, false},
      {"held back for too long", false, false, DeviceTime::kHoldNs + 60 * kMs, 0, true},
      {"emesig stopped for 3 s", true, false, 0, 3000 * kMs, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LiveFeed local(1 << 16);
    LiveCardSink sink(local);
    FakeWall clock;
    DeviceTime device(local, sink, clock);
    local.started = c.started;
    sink.Start(kCardRate);
    sink.Play(std::vector<uint8_t>(1000, 128));
    int64_t before = device.Now();
    local.samples.CommitRead(200);
    int64_t at = device.Now();
    EXPECT_NEAR(at, before + 200 * 65'000, 1);
    if (c.serverGone) local.lost = true;
    for (int64_t step = 0; step < c.idleNs; step += 50 * kMs) {
      clock.now += 50 * kMs;
      local.served.Ring();  // the nap ends at once, as if the server had asked
      device.Idle(device.Now() + 1);
      // Looked at without a nap between, the clock still says the same.
      EXPECT_EQ(device.Now(), device.Now());
    }
    clock.now += c.awayNs;
    int64_t then = device.Now();
    if (!c.lost) {
      EXPECT_EQ(then, at);
    }
    EXPECT_EQ(device.LostAtNs(), c.lost ? at : -1);
    clock.now += 10 * kMs;
    local.samples.CommitRead(200);  // a late sample count moves nothing once given up
    EXPECT_NEAR(device.Now() - then, c.lost ? 10 * kMs : 200 * 65'000, 1);
  }
}

TEST_F(DeviceTimeTest, ADeviceTakingFasterThanRealTimeMovesBusTimeNoFasterThanTheWall) {
  // A server catching up after a hold takes 100 ms more than the burst at once, then plays
  // at its pace.
  card.Start(kCardRate);
  Play(30000);
  int64_t start = time.Now();
  Take(static_cast<size_t>((DeviceTime::kLargestBurstNs + 100 * kMs) * kCardRate / 1e9));
  EXPECT_EQ(time.Now() - start, DeviceTime::kLargestBurstNs);
  for (int step = 1; step <= 100; ++step) {
    wall.now += 10 * kMs;
    Take(154);
    // Past the burst, bus time gains on the wall by 1/64 only, catching up smoothly.
    ASSERT_EQ(time.Now() - start, DeviceTime::kLargestBurstNs + step * 10 * kMs * 65 / 64) << step;
  }
}

TEST_F(DeviceTimeTest, IdleNapsOneMillisecondAtMostOnTheWallAndWaitsForTheDeviceWhenLed) {
  time.Idle(5 * kMs);
  EXPECT_EQ(wall.now, 1 * kMs);
  time.Idle(1 * kMs + 200);
  EXPECT_EQ(wall.now, 1 * kMs + 200);
  time.Idle(0);
  EXPECT_EQ(wall.now, 1 * kMs + 200);
  // Led by the device, bus time moves only when the device is served: idling waits for
  // that, not for the wall, and takes every serving that came meanwhile.
  card.Start(kCardRate);
  Play(16);
  for (int i = 0; i < 3; ++i) feed.served.Ring();
  time.Idle(time.Now() + 65'000);
  EXPECT_EQ(wall.now, 1 * kMs + 200);
  EXPECT_FALSE(feed.served.Take());
}

}  // namespace
}  // namespace emesig
