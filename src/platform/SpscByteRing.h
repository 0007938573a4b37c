#pragma once
// A lock-free byte queue for one producer thread and one consumer thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace emesig {

class SpscByteRing {
 public:
  // capacity is rounded up to a power of two; the storage is allocated here, never later.
  explicit SpscByteRing(size_t capacity);

  // Producer: appends what fits and returns how many bytes were taken.
  size_t Push(std::span<const uint8_t> bytes);
  // Producer: everything pushed so far is void; bytes pushed later are not.
  void Discard() { discardTo_.store(head_.load(std::memory_order_relaxed), std::memory_order_release); }

  // Consumer: moves up to out.size() bytes out and returns how many.
  size_t Pop(std::span<uint8_t> out);
  // Consumer: bytes waiting (after any discard).
  size_t Available();

  size_t Capacity() const { return storage_.size(); }

 private:
  void SkipDiscarded();

  std::vector<uint8_t> storage_;
  size_t mask_;
  // Positions count bytes since construction; they never wrap in practice (64 bits).
  alignas(64) std::atomic<uint64_t> head_{0};       // written by the producer
  alignas(64) std::atomic<uint64_t> tail_{0};       // written by the consumer
  alignas(64) std::atomic<uint64_t> discardTo_{0};  // written by the producer
};

}  // namespace emesig
