/*
 * Producer and consumer share three byte positions that only grow, and a position maps to a slot
 * by masking with the power-of-two size minus one. Push publishes bytes with a release store of
 * head_, and Pop frees space with a release store of tail_. Discard sets a mark that the consumer
 * jumps tail_ to before it reads.
 */
#include "platform/SpscByteRing.h"

#include <algorithm>
#include <bit>

namespace emesig {

// Capacity 5 becomes 8 slots with mask 7, and capacity 0 or 1 becomes 2 slots.
SpscByteRing::SpscByteRing(size_t capacity)
    : storage_(std::bit_ceil(std::max<size_t>(capacity, 2))), mask_(storage_.size() - 1) {}

size_t SpscByteRing::Push(std::span<const uint8_t> bytes) {
  uint64_t head = head_.load(std::memory_order_relaxed);
  uint64_t tail = tail_.load(std::memory_order_acquire);
  // head minus tail is the number of unread bytes; with 8 slots, head 13 and tail 9, room is 4.
  size_t room = storage_.size() - static_cast<size_t>(head - tail);
  size_t count = std::min(room, bytes.size());
  // Masking wraps the position, so head 10 writes slot 2.
  for (size_t i = 0; i < count; ++i) storage_[(head + i) & mask_] = bytes[i];
  head_.store(head + count, std::memory_order_release);
  return count;
}

void SpscByteRing::SkipDiscarded() {
  uint64_t discardTo = discardTo_.load(std::memory_order_acquire);
  // tail_ only moves forward, so a mark the consumer has already read past is ignored.
  if (tail_.load(std::memory_order_relaxed) < discardTo) {
    tail_.store(discardTo, std::memory_order_release);
  }
}

size_t SpscByteRing::Available() {
  SkipDiscarded();
  return static_cast<size_t>(head_.load(std::memory_order_acquire) -
                             tail_.load(std::memory_order_relaxed));
}

size_t SpscByteRing::Pop(std::span<uint8_t> out) {
  size_t count = std::min(Available(), out.size());
  uint64_t tail = tail_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < count; ++i) out[i] = storage_[(tail + i) & mask_];
  tail_.store(tail + count, std::memory_order_release);
  return count;
}

}  // namespace emesig
