#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/host/SpscRing.h"

namespace emesig {
namespace {

// Copies in through as many acquisitions as the wrap needs; returns how many fit.
size_t Push(SpscRing<int>& ring, int first, size_t count) {
  size_t done = 0;
  while (done < count) {
    std::span<int> room = ring.AcquireWrite(count - done);
    if (room.empty()) break;
    for (size_t i = 0; i < room.size(); ++i) room[i] = first + static_cast<int>(done + i);
    ring.CommitWrite(room.size());
    done += room.size();
  }
  return done;
}

TEST(SpscRing, HandsOutContiguousStretchesInOrderAcrossTheWrap) {
  SpscRing<int> ring(10);  // rounded up to 16
  ASSERT_EQ(ring.Capacity(), 16u);
  EXPECT_EQ(Push(ring, 0, 12), 12u);
  std::span<const int> first = ring.AcquireRead(10);
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(first[9], 9);
  // Nothing is freed before the commit, and a query changes nothing.
  EXPECT_EQ(Push(ring, 12, 20), 4u);
  EXPECT_EQ(ring.Read(), 0u);
  ring.CommitRead(10);
  EXPECT_EQ(Push(ring, 16, 20), 10u);  // 6 still queued: room for 10
  EXPECT_EQ(ring.Written(), 26u);
  // The stretch ends at the storage's end; the rest comes from its start.
  std::span<const int> tail = ring.AcquireRead(16);
  ASSERT_EQ(tail.size(), 6u);
  EXPECT_EQ(tail.front(), 10);
  ring.CommitRead(tail.size());
  std::span<const int> wrapped = ring.AcquireRead(16);
  ASSERT_EQ(wrapped.size(), 10u);
  EXPECT_EQ(wrapped.front(), 16);
  EXPECT_EQ(wrapped.back(), 25);
  ring.CommitRead(10);
  EXPECT_TRUE(ring.AcquireRead(16).empty());
}

TEST(SpscRing, TwoThreadsSeeEveryItemOnceInOrder) {
  SpscRing<int> ring(64);
  constexpr int kTotal = 200'000;
  std::thread producer([&] {
    int sent = 0;
    while (sent < kTotal) {
      size_t taken = Push(ring, sent, std::min(7, kTotal - sent));
      sent += static_cast<int>(taken);
      if (taken == 0) std::this_thread::yield();
    }
  });
  int received = 0, wrong = 0;
  while (received < kTotal) {
    std::span<const int> got = ring.AcquireRead(13);
    for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != received + static_cast<int>(i);
    received += static_cast<int>(got.size());
    ring.CommitRead(got.size());
    if (got.empty()) std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ring.Read(), ring.Written());
}

}  // namespace
}  // namespace emesig
