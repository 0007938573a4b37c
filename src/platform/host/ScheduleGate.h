#pragma once
// The card's sound through a schedule: in transmit periods it goes to the radio and
// the recording as the card plays it; in receive periods the radio is stopped (so a
// keyed transmitter is released) and the recording holds silence, which is what was
// sent; before the schedule's start nothing goes anywhere. The program itself runs on
// untouched: each transmit period carries on where its sequence has got to.
#include <cstdint>
#include <vector>

#include "platform/host/Schedule.h"
#include "platform/pc/CardSink.h"
#include "platform/pc/TimeBase.h"

namespace emesig {

class ScheduleGate final : public CardSink {
 public:
  // time is the bus's clock, whose zero is busZeroUtcNs on the UTC clock; tell
  // receives the line of each period as it begins.
  ScheduleGate(const ScheduleConfig& config, TimeBase& time, int64_t busZeroUtcNs, ScheduleCursor::Tell tell);

  // Hears silence in receive periods; sink must outlive the gate.
  void AddRecording(CardSink& sink) { recordings_.push_back(&sink); }
  // Plays in transmit periods only, started at each and stopped at its end.
  void AddRadio(CardSink& sink) { radios_.push_back(&sink); }

  void Start(double bytesPerSecond) override;
  void Play(std::span<const uint8_t> bytes) override;
  void Stop() override;

 private:
  void Piece(std::span<const uint8_t> bytes, const SchedulePeriod& period);
  void RadiosOn(bool on);

  ScheduleCursor cursor_;
  TimeBase& time_;
  int64_t busZeroUtcNs_;
  std::vector<CardSink*> recordings_;
  std::vector<CardSink*> radios_;
  double rate_ = 0;
  int64_t outputStartUtcNs_ = 0;
  uint64_t played_ = 0;  // bytes of this output so far
  bool recording_ = false;
  bool radiosOn_ = false;
  std::vector<uint8_t> silence_;
};

}  // namespace emesig
