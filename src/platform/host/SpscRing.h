#pragma once
// A lock-free queue for one producer thread and one consumer thread, used in place:
// each side acquires a contiguous stretch of the storage, works in it, then commits.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace emesig {

template <typename T>
class SpscRing {
 public:
  // capacity is rounded up to a power of two; the storage is allocated here, never later.
  explicit SpscRing(size_t capacity)
      : storage_(std::bit_ceil(std::max<size_t>(capacity, 2))), mask_(storage_.size() - 1) {}

  // Producer: free room after what is queued, up to wanted and up to the storage's end
  // (a second call after the commit gets the rest from the start).
  std::span<T> AcquireWrite(size_t wanted) {
    uint64_t head = head_.load(std::memory_order_relaxed);
    size_t room = storage_.size() - static_cast<size_t>(head - tail_.load(std::memory_order_acquire));
    return {storage_.data() + (head & mask_), Contiguous(head, std::min(room, wanted))};
  }
  // Producer: the first count items of the acquired room are now queued.
  void CommitWrite(size_t count) {
    head_.store(head_.load(std::memory_order_relaxed) + count, std::memory_order_release);
  }

  // Consumer: queued items from the oldest on, up to wanted and up to the storage's end.
  std::span<const T> AcquireRead(size_t wanted) const {
    uint64_t tail = tail_.load(std::memory_order_relaxed);
    size_t queued = static_cast<size_t>(head_.load(std::memory_order_acquire) - tail);
    return {storage_.data() + (tail & mask_), Contiguous(tail, std::min(queued, wanted))};
  }
  // Consumer: the first count items acquired are done with; the producer may reuse them.
  void CommitRead(size_t count) {
    tail_.store(tail_.load(std::memory_order_relaxed) + count, std::memory_order_release);
  }

  // Items ever committed by each side; they count from construction and never wrap
  // in practice (64 bits). Either thread may ask.
  uint64_t Written() const { return head_.load(std::memory_order_acquire); }
  uint64_t Read() const { return tail_.load(std::memory_order_acquire); }
  size_t Capacity() const { return storage_.size(); }

 private:
  size_t Contiguous(uint64_t position, size_t count) const {
    return std::min(count, storage_.size() - static_cast<size_t>(position & mask_));
  }

  std::vector<T> storage_;
  size_t mask_;
  alignas(64) std::atomic<uint64_t> head_{0};  // written by the producer only
  alignas(64) std::atomic<uint64_t> tail_{0};  // written by the consumer only
};

}  // namespace emesig
