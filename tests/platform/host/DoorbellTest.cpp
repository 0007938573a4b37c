#include <gtest/gtest.h>

#include <thread>

#include "platform/host/Doorbell.h"

namespace emesig {
namespace {

TEST(Doorbell, RingsBeforeTheWaitCountAsOneAndAnUnrungWaitTimesOut) {
  Doorbell bell;
  EXPECT_FALSE(bell.Take());
  EXPECT_FALSE(bell.Wait(1'000'000));
  for (int i = 0; i < 3; ++i) bell.Ring();
  EXPECT_TRUE(bell.Wait(1'000'000));
  EXPECT_FALSE(bell.Take());
}

TEST(Doorbell, ARingFromAnotherThreadWakesTheWaiter) {
  // Each ring waits for the one before to be seen: a lost wake-up would leave the
  // waiter asleep for its whole minute, and the ringer stuck behind it.
  Doorbell bell;
  std::atomic<int> seen{0};
  constexpr int kRings = 200;
  std::thread ringer([&] {
    for (int i = 0; i < kRings; ++i) {
      while (seen.load() < i) std::this_thread::yield();
      bell.Ring();
    }
  });
  for (int i = 0; i < kRings; ++i) {
    ASSERT_TRUE(bell.Wait(60'000'000'000)) << i;
    seen.store(i + 1);
  }
  ringer.join();
}

}  // namespace
}  // namespace emesig
