#include "platform/host/LiveCardSink.h"

#include <cmath>

namespace emesig {

void LiveCardSink::Start(double bytesPerSecond) {
  rate_ = bytesPerSecond;
  feed_.cardRateHz.store(static_cast<uint32_t>(std::lround(bytesPerSecond)), std::memory_order_release);
}

void LiveCardSink::Play(std::span<const uint8_t> bytes) {
  if (rate_ <= 0) return;  // a card that announced no rate has nothing to be played at
  size_t done = 0;
  while (done < bytes.size()) {
    std::span<float> room = feed_.samples.AcquireWrite(bytes.size() - done);
    if (room.empty()) break;
    for (size_t i = 0; i < room.size(); ++i)
      room[i] = (static_cast<float>(bytes[done + i]) - 128.0f) * scale_;
    feed_.samples.CommitWrite(room.size());
    done += room.size();
  }
  dropped_ += bytes.size() - done;
  // Only after the samples are in: the audio thread must not take an empty ring for a gap.
  if (!playing_) {
    playing_ = true;
    feed_.endAt.store(LiveFeed::kNoEnd, std::memory_order_release);
  }
}

void LiveCardSink::Stop() {
  if (!playing_) return;
  playing_ = false;
  feed_.endAt.store(feed_.samples.Written(), std::memory_order_release);
}

}  // namespace emesig
