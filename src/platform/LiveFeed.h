#pragma once
// All that the program thread and the audio callback share: the card's bytes on
// their way to the device, and a few counters. Nothing else crosses between them.
#include <atomic>
#include <cstdint>

#include "platform/SpscByteRing.h"

namespace emesig {

// The card's byte clock at time constant 191: one byte every 65 µs, 15384.615 per second.
inline constexpr int64_t kCardBytePeriodNs = 65'000;
inline constexpr double kCardByteRate = 1e9 / static_cast<double>(kCardBytePeriodNs);

struct LiveFeed {
  explicit LiveFeed(size_t capacity = 16384) : bytes(capacity) {}

  SpscByteRing bytes;                      // program thread → callback
  std::atomic<bool> playing{false};        // from the card's first byte to its Stop
  std::atomic<uint64_t> consumed{0};       // card bytes the callback has taken
  std::atomic<uint64_t> underruns{0};      // times the queue ran dry while the card played
  std::atomic<uint64_t> paddedBytes{0};    // silence put in for missing bytes, in card bytes
  std::atomic<uint64_t> dropped{0};        // bytes that found the queue full
  std::atomic<bool> lost{false};           // the device stopped taking samples
  std::atomic<int64_t> lastCallbackNs{0};  // steady clock of the last callback
};

}  // namespace emesig
