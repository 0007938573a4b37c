#pragma once
// A test schedule on the UTC clock: from a start, periods of one length that
// alternate between transmitting and receiving. Times are nanoseconds since the
// Unix epoch, UTC.
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace emesig {

struct ScheduleConfig {
  int64_t startUtcNs = 0;
  // The length of each period; kEndless for one period from the start on.
  int64_t periodNs = 0;
  bool firstTransmits = true;
  // A rig that cannot change frequency while transmitting: its dials hold each
  // period's mid-period value, set outside transmit periods.
  bool noQsyWhileTransmitting = false;

  static constexpr int64_t kEndless = std::numeric_limits<int64_t>::max() / 4;
};

// One period: index from 0 at the start, -1 for the time before the start.
struct SchedulePeriod {
  int64_t index = -1;
  bool transmit = false;
  int64_t beginUtcNs = 0;
  int64_t endUtcNs = 0;
};

// The options as given ("" for not given), against the clock's now: checked, or
// std::invalid_argument with the reason. startAt is HH:MM[:SS] UTC, today or its
// next occurrence; without it a schedule with a period starts on the next whole minute.
std::optional<ScheduleConfig> ParseSchedule(const std::string& startAt, const std::string& periodSeconds,
                                            const std::string& first, int64_t nowUtcNs);

// The wall clock's UTC now.
int64_t UtcNowNs();

class Schedule;
using WallMoment = std::chrono::system_clock::time_point;
// Schedule::HeldMoment on the wall clock, as the Doppler tracking asks for it.
std::function<WallMoment(WallMoment)> HeldMomentOnWallClock(const ScheduleConfig& config, bool transmitDial);

class Schedule {
 public:
  explicit Schedule(const ScheduleConfig& config) : config_(config) {}

  SchedulePeriod At(int64_t utcNs) const;
  // The moment whose Doppler a dial holds at utcNs: the moment itself, or with a rig
  // that cannot move while transmitting, the middle of a period. The transmit dial
  // takes the transmit period under way or the next one, so it moves only while
  // receiving; the receive dial takes the receive period under way, or in a transmit
  // period the last one (the next before the first).
  int64_t HeldMoment(int64_t utcNs, bool transmitDial) const;
  // "tx 21:00:00-21:01:00" (the end left off for an endless period).
  static std::string Line(const SchedulePeriod& period);
  // "periods of 60 s from 21:00:00 UTC, transmitting first", for the start of a run.
  std::string Describe() const;
  const ScheduleConfig& Config() const { return config_; }

 private:
  int64_t MiddleOf(int64_t index) const;

  ScheduleConfig config_;
};

// Follows a stream of samples through the schedule: cuts each block at the period
// boundaries and tells each period once, as its first sample arrives.
class ScheduleCursor {
 public:
  using Tell = std::function<void(const std::string&)>;
  // Called for each piece: its first sample's offset in the block, its length, its period.
  using Piece = std::function<void(size_t offset, size_t count, const SchedulePeriod& period)>;

  ScheduleCursor(const ScheduleConfig& config, Tell tell) : schedule_(config), tell_(std::move(tell)) {}

  // count samples at rateHz, the first at firstUtcNs.
  void Cut(int64_t firstUtcNs, size_t count, double rateHz, const Piece& piece);
  const Schedule& Plan() const { return schedule_; }

 private:
  Schedule schedule_;
  Tell tell_;
  int64_t toldIndex_ = -1;
};

}  // namespace emesig
