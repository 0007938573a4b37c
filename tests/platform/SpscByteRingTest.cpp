/*
 * Tests a byte ring with one producer and one consumer. It checks that the asked-for capacity is
 * rounded up, that Push takes only what fits and reports how much, that order holds across the
 * wrap, and that Discard drops only bytes pushed before it. A two-thread run then checks that
 * every byte arrives once and in order.
 */
#include "platform/SpscByteRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace emesig {
namespace {

// Consecutive values wrapping at 256, so each byte shows its position, e.g. Bytes(3, 100) is 100,
// 101, 102.
std::vector<uint8_t> Bytes(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST(SpscByteRing, KeepsOrderAcrossTheWrapAndRefusesWhatDoesNotFit) {
  SpscByteRing ring(10);  // rounded up to 16
  ASSERT_EQ(ring.Capacity(), 16u);
  std::vector<uint8_t> out(16);
  // Trace: 12 pushed, 10 popped, 2 left, so the push of 20 takes 14 and fills all 16. The read
  // position is then 10, so these bytes wrap past the end of the storage, and the 16 popped are
  // values 10 to 25.
  EXPECT_EQ(ring.Push(Bytes(12, 0)), 12u);
  EXPECT_EQ(ring.Pop({out.data(), 10}), 10u);
  EXPECT_EQ(ring.Push(Bytes(20, 12)), 14u);  // 2 still queued: room for 14
  EXPECT_EQ(ring.Available(), 16u);
  ASSERT_EQ(ring.Pop(out), 16u);
  EXPECT_EQ(out, Bytes(16, 10));
  EXPECT_EQ(ring.Pop(out), 0u);
}

TEST(SpscByteRing, DiscardDropsOnlyWhatWasPushedBeforeIt) {
  SpscByteRing ring(16);
  ring.Push(Bytes(5, 0));
  ring.Discard();
  ring.Push(Bytes(3, 100));
  std::vector<uint8_t> out(8);
  ASSERT_EQ(ring.Pop(out), 3u);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[2], 102);
  // Discarded room is free for the producer again once the consumer has looked.
  EXPECT_EQ(ring.Push(Bytes(16, 0)), 16u);
}

TEST(SpscByteRing, TwoThreadsSeeEveryByteOnceInOrder) {
  SpscByteRing ring(64);
  constexpr size_t kTotal = 200'000;
  // Chunks of 7 against pops of 13 in a ring of 64 put the chunk boundaries at ever-changing
  // offsets from the wrap.
  std::thread producer([&] {
    size_t sent = 0;
    while (sent < kTotal) {
      uint8_t chunk[7];
      size_t count = std::min<size_t>(7, kTotal - sent);
      // Byte i is (i * 31) mod 256; 31 is odd, so any 256 consecutive indices give distinct
      // values, and a lost or repeated byte shows as a mismatch.
      for (size_t i = 0; i < count; ++i) chunk[i] = static_cast<uint8_t>((sent + i) * 31);
      size_t taken = ring.Push({chunk, count});
      sent += taken;
      // A push of 0 means the ring is full; yielding lets the consumer drain it.
      if (taken == 0) std::this_thread::yield();
    }
  });
  size_t received = 0, wrong = 0;
  std::vector<uint8_t> out(13);
  while (received < kTotal) {
    size_t count = ring.Pop(out);
    for (size_t i = 0; i < count; ++i) wrong += out[i] != static_cast<uint8_t>((received + i) * 31);
    received += count;
    if (count == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_EQ(wrong, 0u);
  // Once both counts reach the total, nothing may be left queued.
  EXPECT_EQ(ring.Available(), 0u);
}

}  // namespace
}  // namespace emesig
