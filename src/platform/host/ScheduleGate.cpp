#include "platform/host/ScheduleGate.h"

namespace emesig {

namespace {

constexpr uint8_t kCardSilence = 128;  // the 8-bit unsigned card's zero

}  // namespace

ScheduleGate::ScheduleGate(const ScheduleConfig& config, TimeBase& time, int64_t busZeroUtcNs,
                           ScheduleCursor::Tell tell)
    : cursor_(config, std::move(tell)), time_(time), busZeroUtcNs_(busZeroUtcNs) {}

// Each byte's moment is counted from the output's start at the card's rate, so the
// periods cut the recording to the byte whatever the host's timing.
void ScheduleGate::Start(double bytesPerSecond) {
  rate_ = bytesPerSecond;
  outputStartUtcNs_ = busZeroUtcNs_ + time_.Now();
  played_ = 0;
}

void ScheduleGate::Play(std::span<const uint8_t> bytes) {
  if (rate_ <= 0) return;  // a card that announced no rate plays nothing anyone hears
  const int64_t firstUtcNs =
      outputStartUtcNs_ + static_cast<int64_t>(static_cast<double>(played_) * 1e9 / rate_);
  cursor_.Cut(firstUtcNs, bytes.size(), rate_,
              [&](size_t offset, size_t count, const SchedulePeriod& period) {
                Piece(bytes.subspan(offset, count), period);
              });
  played_ += bytes.size();
}

void ScheduleGate::Piece(std::span<const uint8_t> bytes, const SchedulePeriod& period) {
  if (period.index < 0) return;
  if (!recording_) {
    recording_ = true;
    for (CardSink* sink : recordings_) sink->Start(rate_);
  }
  RadiosOn(period.transmit);
  if (period.transmit) {
    for (CardSink* sink : radios_) sink->Play(bytes);
    for (CardSink* sink : recordings_) sink->Play(bytes);
    return;
  }
  silence_.assign(bytes.size(), kCardSilence);
  for (CardSink* sink : recordings_) sink->Play(silence_);
}

void ScheduleGate::RadiosOn(bool on) {
  if (on == radiosOn_) return;
  radiosOn_ = on;
  for (CardSink* sink : radios_) {
    if (on) {
      sink->Start(rate_);
    } else {
      sink->Stop();
    }
  }
}

void ScheduleGate::Stop() {
  RadiosOn(false);
  if (recording_) {
    recording_ = false;
    for (CardSink* sink : recordings_) sink->Stop();
  }
  rate_ = 0;
}

}  // namespace emesig
