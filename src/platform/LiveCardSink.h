#pragma once
// The card's bytes, handed from the program thread to the audio callback.
#include "platform/CardSink.h"
#include "platform/LiveFeed.h"

namespace emesig {

class LiveCardSink final : public CardSink {
 public:
  explicit LiveCardSink(LiveFeed& feed) : feed_(feed) {}

  void Play(std::span<const uint8_t> bytes) override;
  // Silent at once: what is still queued is dropped, not played out.
  void Stop() override;

 private:
  LiveFeed& feed_;
};

}  // namespace emesig
