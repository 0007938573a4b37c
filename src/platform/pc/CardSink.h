#pragma once
// Where the card's output goes: every byte it plays, in order, as it plays it.
#include <cstdint>
#include <span>

namespace emesig {

class CardSink {
 public:
  virtual ~CardSink() = default;
  // The card starts output at this many bytes per second, as its time constant sets it.
  // Announced before the first Play of each output; nothing else tells a sink the rate.
  virtual void Start(double bytesPerSecond) { (void)bytesPerSecond; }
  // Bytes as the card took them from DMA (8-bit unsigned, 128 silence), in play order.
  virtual void Play(std::span<const uint8_t> bytes) = 0;
  // Playback has stopped for good: a reset, a mask at the end, or the run ending.
  virtual void Stop() {}
};

}  // namespace emesig
