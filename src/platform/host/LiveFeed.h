#pragma once
// All that the program thread and the audio thread share. Every field has one writer,
// named beside it; the other side only reads.
#include <atomic>
#include <cstdint>
#include <limits>

#include "platform/host/Doorbell.h"
#include "platform/host/SpscRing.h"

namespace emesig {

struct LiveFeed {
  // Ring position for "the card plays on": its output has no end yet.
  static constexpr uint64_t kNoEnd = std::numeric_limits<uint64_t>::max();

  explicit LiveFeed(size_t capacity = 8192) : samples(capacity) {}

  // Program thread → audio thread: the card's samples, -1..1, in play order.
  SpscRing<float> samples;
  // Program thread: where the card's output ends in the ring (kNoEnd while it plays,
  // 0 before it ever played). Samples up to it are played out, not dropped.
  std::atomic<uint64_t> endAt{0};
  // Program thread: the rate of the card's output in whole hertz (as a stream's rate is
  // given), set before its first sample; 0 before the card ever announced one.
  std::atomic<uint32_t> cardRateHz{0};

  // Audio thread: rung after each request of the server, so the program thread, whose
  // bus time moves only then, can sleep until it (the program thread waits on it).
  mutable Doorbell served;
  // Audio thread: the device began playing the stream (a fresh server may hold a new
  // stream back for a second or so).
  std::atomic<bool> started{false};
  // Audio thread: the device or the server is gone; nothing will be taken any more.
  std::atomic<bool> lost{false};
  // Audio thread: what the listener missed while the card played, however it came
  // about (the card's samples late, or the server starved of them).
  std::atomic<uint64_t> gaps{0};
  std::atomic<int64_t> gapNs{0};
  // Audio thread: those of the gaps that began with the ring dry (the card's samples late
  // on this host) rather than with the server itself starving.
  std::atomic<uint64_t> lateGaps{0};
  // Audio thread: how much more the ring is to hold than the first lead, grown each time
  // the card's samples came too late (a busy host), never shrunk.
  std::atomic<int64_t> extraLeadNs{0};
};

}  // namespace emesig
