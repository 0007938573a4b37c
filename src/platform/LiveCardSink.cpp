#include "platform/LiveCardSink.h"

namespace emesig {

void LiveCardSink::Play(std::span<const uint8_t> bytes) {
  if (feed_.lost.load(std::memory_order_relaxed)) return;
  size_t taken = feed_.bytes.Push(bytes);
  if (taken < bytes.size()) feed_.dropped.fetch_add(bytes.size() - taken, std::memory_order_relaxed);
  // Only after the bytes are in: the callback must not see playing with nothing queued.
  if (!feed_.playing.load(std::memory_order_relaxed)) feed_.playing.store(true, std::memory_order_release);
}

void LiveCardSink::Stop() {
  feed_.playing.store(false, std::memory_order_release);
  feed_.bytes.Discard();
}

}  // namespace emesig
