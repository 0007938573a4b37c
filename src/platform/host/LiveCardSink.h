#pragma once
// The card's bytes, handed from the program thread to the audio thread as samples, at
// the rate the card announced for its output (the sound server resamples them for its
// device).
#include <cstdint>

#include "platform/host/LiveFeed.h"
#include "platform/pc/CardSink.h"

namespace emesig {

class LiveCardSink final : public CardSink {
 public:
  // gain scales what is heard (1 the card's full scale); it costs nothing, as the byte's
  // conversion to a sample multiplies anyway.
  explicit LiveCardSink(LiveFeed& feed, float gain = 1) : feed_(feed), scale_(gain / 128.0f) {}

  void Start(double bytesPerSecond) override;
  void Play(std::span<const uint8_t> bytes) override;
  // What is queued is played out; the output ends after it.
  void Stop() override;

  // The program thread's view: from the card's first byte to its Stop.
  bool Playing() const { return playing_; }
  // Bytes per second of the card's output (the last one, once it has stopped); 0 before.
  double Rate() const { return rate_; }
  // Bytes that found the ring full.
  uint64_t Dropped() const { return dropped_; }

 private:
  LiveFeed& feed_;
  float scale_;
  double rate_ = 0;
  bool playing_ = false;
  uint64_t dropped_ = 0;
};

}  // namespace emesig
