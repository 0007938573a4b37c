/*
 * Parses the schedule options into a ScheduleConfig, maps a UTC instant to its period, and picks
 * the instant whose Doppler each dial holds on a rig that cannot change frequency while
 * transmitting. Times are integer nanoseconds. FloorDiv rounds toward minus infinity, so instants
 * before the epoch still fall in the right second or day. ScheduleCursor::Cut walks a block of
 * samples through At, hands each run that lies inside one period to the caller, and tells each new
 * period once by its index.
 */
#include "platform/host/Schedule.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "common/Format.h"

namespace emesig {

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int64_t kMinuteNs = 60 * kSecondNs;
constexpr int64_t kDayNs = 86400 * kSecondNs;
// An hour a period is past any schedule operators keep (30 s to 5 min are usual).
constexpr int kLongestPeriodSeconds = 3600;

// C++ division truncates toward zero; one is taken off when there is a remainder and the signs
// differ, so FloorDiv(-1, 10) is -1 where -1 / 10 is 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// One field of HH:MM:SS: two digits from 0 to highest, or -1.
int Field(const std::string& text, size_t at, int highest) {
  // Checking the size first keeps from_chars inside the text.
  if (at + 2 > text.size()) return -1;
  int value = 0;
  auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 2, value);
  // The end check turns away a single digit followed by another character, as in "7:".
  if (error != std::errc() || end != text.data() + at + 2 || value > highest) return -1;
  return value;
}

// Seconds into the UTC day of HH:MM[:SS].
int64_t SecondsOfDay(const std::string& text) {
  const bool withSeconds = text.size() == 8;
  int hours = Field(text, 0, 23), minutes = Field(text, 3, 59),
      seconds = withSeconds ? Field(text, 6, 59) : 0;
  // The length test comes first, so text[2] and text[5] are read only on strings of 5 or 8
  // characters.
  if ((text.size() != 5 && !withSeconds) || text[2] != ':' || (withSeconds && text[5] != ':') || hours < 0 ||
      minutes < 0 || seconds < 0)
    throw std::invalid_argument("--start-at '" + text + "' is not a UTC time HH:MM or HH:MM:SS");
  // For "21:30:15": (21 * 60 + 30) * 60 + 15 = 77415.
  return (hours * 60 + minutes) * 60 + seconds;
}

int PeriodSeconds(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kLongestPeriodSeconds)
    throw std::invalid_argument("--period '" + text + "' is not a whole number of seconds from 1 to " +
                                std::to_string(kLongestPeriodSeconds));
  return value;
}

std::string ClockOf(int64_t utcNs) {
  // Flooring makes a moment half a second before the epoch print as the second before it, not the
  // one after.
  return UtcText(static_cast<std::time_t>(FloorDiv(utcNs, kSecondNs)), "%H:%M:%S");
}

}  // namespace

int64_t UtcNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::optional<ScheduleConfig> ParseSchedule(const std::string& startAt, const std::string& periodSeconds,
                                            const std::string& first, int64_t nowUtcNs) {
  if (startAt.empty() && periodSeconds.empty()) {
    if (!first.empty()) throw std::invalid_argument("--first goes with --period or --start-at");
    return std::nullopt;
  }
  if (!first.empty() && first != "tx" && first != "rx")
    throw std::invalid_argument("--first '" + first + "' is neither tx nor rx");
  ScheduleConfig config;
  // Transmitting comes first unless "rx" is given, including when --first is left out.
  config.firstTransmits = first != "rx";
  // Without --period the schedule is one endless period.
  config.periodNs =
      periodSeconds.empty() ? ScheduleConfig::kEndless : PeriodSeconds(periodSeconds) * kSecondNs;
  if (startAt.empty()) {
    // Rounds up to a whole minute and leaves an exact minute as it is: now at 12:00:30 gives
    // 12:01:00, and now at 12:01:00 gives 12:01:00.
    config.startUtcNs = FloorDiv(nowUtcNs + kMinuteNs - 1, kMinuteNs) * kMinuteNs;
  } else {
    // Midnight UTC of today plus the time of day. A time already past moves to the next day: at
    // 22:00, "21:00" means 21:00 tomorrow. A time equal to now stays today.
    config.startUtcNs = FloorDiv(nowUtcNs, kDayNs) * kDayNs + SecondsOfDay(startAt) * kSecondNs;
    if (config.startUtcNs < nowUtcNs) config.startUtcNs += kDayNs;
  }
  return config;
}

SchedulePeriod Schedule::At(int64_t utcNs) const {
  SchedulePeriod period;
  if (utcNs < config_.startUtcNs) {
    period.beginUtcNs = std::numeric_limits<int64_t>::min();
    period.endUtcNs = config_.startUtcNs;
    return period;
  }
  // utcNs is at or past the start here, so integer division floors. With the start at 0 and 60 s
  // periods, 150 s gives index 2, running from 120 to 180 s.
  period.index = (utcNs - config_.startUtcNs) / config_.periodNs;
  // Even indexes are of the first kind, so with firstTransmits index 2 transmits.
  period.transmit = (period.index % 2 == 0) == config_.firstTransmits;
  period.beginUtcNs = config_.startUtcNs + period.index * config_.periodNs;
  period.endUtcNs = period.beginUtcNs + config_.periodNs;
  return period;
}

int64_t Schedule::MiddleOf(int64_t index) const {
  return config_.startUtcNs + index * config_.periodNs + config_.periodNs / 2;
}

int64_t Schedule::HeldMoment(int64_t utcNs, bool transmitDial) const {
  if (!config_.noQsyWhileTransmitting || config_.periodNs == ScheduleConfig::kEndless) return utcNs;
  const SchedulePeriod now = At(utcNs);
  // The index of the first period of each kind.
  const int64_t firstOfKind = (config_.firstTransmits == transmitDial) ? 0 : 1;
  // Before the start, a dial holds the middle of the first period of its own kind.
  if (now.index < 0) return MiddleOf(firstOfKind);
  if (now.transmit == transmitDial) return MiddleOf(now.index);
  // A transmit dial in a receive period takes the coming transmit period, so it moves while
  // receiving.
  if (transmitDial) return MiddleOf(now.index + 1);
  // A receive dial in a transmit period takes the receive period just past. In period 0, which is
  // a transmit period only when transmitting comes first, it takes period 1 instead.
  return MiddleOf(now.index >= 1 ? now.index - 1 : now.index + 1);
}

std::string Schedule::Line(const SchedulePeriod& period) {
  std::string line = std::string(period.transmit ? "tx " : "rx ") + ClockOf(period.beginUtcNs);
  // Only an endless period is left without an end.
  if (period.endUtcNs - period.beginUtcNs < ScheduleConfig::kEndless) line += "-" + ClockOf(period.endUtcNs);
  return line + " UTC";
}

std::string Schedule::Describe() const {
  const char* first = config_.firstTransmits ? "transmitting" : "receiving";
  if (config_.periodNs == ScheduleConfig::kEndless)
    return std::string("schedule: ") + first + " from " + ClockOf(config_.startUtcNs) + " UTC";
  return "schedule: periods of " + std::to_string(config_.periodNs / kSecondNs) + " s from " +
         ClockOf(config_.startUtcNs) + " UTC, " + first + " first";
}

std::function<WallMoment(WallMoment)> HeldMomentOnWallClock(const ScheduleConfig& config, bool transmitDial) {
  // The lambda holds its own Schedule, which copies the config, so config need not outlive the
  // returned function.
  return [schedule = Schedule(config), transmitDial](WallMoment t) {
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return WallMoment(std::chrono::duration_cast<WallMoment::duration>(
        std::chrono::nanoseconds(schedule.HeldMoment(ns, transmitDial))));
  };
}

void ScheduleCursor::Cut(int64_t firstUtcNs, size_t count, double rateHz, const Piece& piece) {
  const double nsPerSample = 1e9 / rateHz;
  size_t done = 0;
  while (done < count) {
    // Sample k sounds at firstUtcNs + k * nsPerSample; a sample on a boundary starts the new period.
    const auto at = static_cast<int64_t>(std::ceil(static_cast<double>(done) * nsPerSample - 1e-3));
    const SchedulePeriod period = schedule_.At(firstUtcNs + at);
    // The first sample at or after the period's end. At 1000 Hz, with a period ending 2.5 ms after
    // firstUtcNs, ceil(2.5) = 3, so samples 0 to 2 belong to it.
    const double firstAfter = std::ceil(static_cast<double>(period.endUtcNs - firstUtcNs) / nsPerSample);
    size_t end = firstAfter >= static_cast<double>(count) ? count : static_cast<size_t>(firstAfter);
    // At least one sample per step, so the loop always moves on even if the rounding lands on
    // done.
    if (end <= done) end = done + 1;
    // The index check tells each period once and never tells the time before the start.
    if (period.index >= 0 && period.index != toldIndex_) {
      toldIndex_ = period.index;
      tell_(Schedule::Line(period));
    }
    piece(done, end - done, period);
    done = end;
  }
}

}  // namespace emesig
