// The schedule's arithmetic: when it starts, which period a moment is in, where a
// block of samples is cut, and which moment's Doppler a dial holds.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/Schedule.h"

namespace emesig {
namespace {

// Every moment in these tests is UTC time in nanoseconds.
constexpr int64_t kS = 1'000'000'000;
// 2026-12-20T00:00:00Z.
constexpr int64_t kDay = int64_t{1797724800} * kS;

TEST(Schedule, StartsTodayOrAtTheNextOccurrence) {
  const struct {
    const char* startAt;
    const char* period;
    int64_t now;
    int64_t start;
  } cases[] = {
      {"21:00", "60", kDay + 20 * 3600 * kS, kDay + 21 * 3600 * kS},
      {"21:00:30", "60", kDay + 21 * 3600 * kS, kDay + (21 * 3600 + 30) * kS},
      // Passed today: tomorrow; the very moment itself is today.
      {"21:00", "60", kDay + (21 * 3600 + 1) * kS, kDay + (24 + 21) * 3600 * kS},
      {"21:00", "60", kDay + 21 * 3600 * kS, kDay + 21 * 3600 * kS},
      {"00:00:00", "30", kDay - 1, kDay},
      // A period without a start: the next whole minute.
      {"", "30", kDay + 61 * kS + 1, kDay + 120 * kS},
      {"", "30", kDay + 60 * kS, kDay + 60 * kS},
  };
  // With first left empty, the first period transmits. A start time that has already passed today
  // moves to tomorrow, but one equal to now stays today. With no start, 61 s plus 1 ns rounds up
  // to 120 s, while an exact minute is kept.
  for (const auto& c : cases) {
    std::optional<ScheduleConfig> config = ParseSchedule(c.startAt, c.period, "", c.now);
    ASSERT_TRUE(config) << c.startAt;
    EXPECT_EQ(config->startUtcNs, c.start) << c.startAt << " at " << c.now;
    EXPECT_TRUE(config->firstTransmits);
  }
  // Neither a start nor a period means no schedule. A start without a period gives one endless
  // period, which receives here because first is rx.
  EXPECT_FALSE(ParseSchedule("", "", "", kDay));
  EXPECT_EQ(ParseSchedule("21:00", "", "rx", kDay)->periodNs, ScheduleConfig::kEndless);
}

TEST(Schedule, RefusesWhatIsNotATimeOrAPeriod) {
  const struct {
    const char *startAt, *period, *first;
  } cases[] = {{"24:00", "60", ""},  {"21:60", "60", ""},   {"21:00:60", "60", ""}, {"9:00", "60", ""},
               {"21-00", "60", ""},  {"21:00:", "60", ""},  {"21:00", "0", ""},     {"21:00", "3601", ""},
               {"21:00", "1.5", ""}, {"21:00", "60", "up"}, {"", "", "tx"}};
  // Refused: hours of 24 or more, minutes or seconds of 60 or more, a one-digit hour, a wrong
  // separator, a trailing colon, a period of 0, 3601 or a fraction, an unknown first word, and tx
  // with neither start nor period.
  for (const auto& c : cases)
    EXPECT_THROW(ParseSchedule(c.startAt, c.period, c.first, kDay), std::invalid_argument)
        << c.startAt << " " << c.period << " " << c.first;
}

TEST(Schedule, PeriodsAlternateFromTheStart) {
  ScheduleConfig config{.startUtcNs = kDay + 21 * 3600 * kS, .periodNs = 60 * kS, .firstTransmits = false};
  Schedule schedule(config);
  // Before the start a moment has index -1 and does not transmit.
  EXPECT_EQ(schedule.At(config.startUtcNs - 1).index, -1);
  EXPECT_FALSE(schedule.At(config.startUtcNs - 1).transmit);
  SchedulePeriod first = schedule.At(config.startUtcNs);
  EXPECT_EQ(first.index, 0);
  EXPECT_FALSE(first.transmit);
  EXPECT_EQ(Schedule::Line(first), "rx 21:00:00-21:01:00 UTC");
  // 119 s after the start falls in index 1; with firstTransmits false, index 0 receives and index
  // 1 transmits.
  SchedulePeriod second = schedule.At(config.startUtcNs + 60 * kS + 59 * kS);
  EXPECT_EQ(second.index, 1);
  EXPECT_TRUE(second.transmit);
  EXPECT_EQ(Schedule::Line(second), "tx 21:01:00-21:02:00 UTC");
  // An endless period's line shows only its start.
  EXPECT_EQ(Schedule::Line(Schedule({.startUtcNs = kDay, .periodNs = ScheduleConfig::kEndless}).At(kDay)),
            "tx 00:00:00 UTC");
}

TEST(Schedule, BlocksAreCutAtTheBoundariesAndEachPeriodToldOnce) {
  // 10 samples a second, periods of 1 s from kDay; a block from 0.55 s before the
  // start for 2.5 s, then the next block.
  std::vector<std::string> told;
  ScheduleCursor cursor({.startUtcNs = kDay, .periodNs = kS},
                        [&](const std::string& l) { told.push_back(l); });
  struct Piece {
    size_t offset, count;
    int64_t index;
  };
  std::vector<Piece> pieces;
  auto keep = [&](size_t offset, size_t count, const SchedulePeriod& p) {
    pieces.push_back({offset, count, p.index});
  };
  // Sample i of this block falls at -0.55 + 0.1i s. Samples 0 to 5 come before the start, 6 to 15
  // (0.05 to 0.95 s) lie in period 0, and 16 to 24 (1.05 to 1.85 s) lie in period 1, giving the
  // first three pieces.
  cursor.Cut(kDay - kS * 55 / 100, 25, 10.0, keep);
  // This block starts at 1.95 s, so its first sample ends period 1 and the other nine begin period
  // 2; offsets count from each block's own start.
  cursor.Cut(kDay - kS * 55 / 100 + 25 * kS / 10, 10, 10.0, keep);
  const std::vector<Piece> expected = {{0, 6, -1}, {6, 10, 0}, {16, 9, 1}, {0, 1, 1}, {1, 9, 2}};
  ASSERT_EQ(pieces.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pieces[i].offset, expected[i].offset) << i;
    EXPECT_EQ(pieces[i].count, expected[i].count) << i;
    EXPECT_EQ(pieces[i].index, expected[i].index) << i;
  }
  // Period 1 spans two blocks but is told once, and the stretch before the start is never told.
  EXPECT_EQ(told, (std::vector<std::string>{"tx 00:00:00-00:00:01 UTC", "rx 00:00:01-00:00:02 UTC",
                                            "tx 00:00:02-00:00:03 UTC"}));
}

TEST(Schedule, ARigThatCannotMoveWhileTransmittingHoldsMidPeriodValues) {
  // Periods of 60 s, transmitting first, from 0 (relative moments, in seconds).
  ScheduleConfig config{.startUtcNs = kDay, .periodNs = 60 * kS, .firstTransmits = true};
  config.noQsyWhileTransmitting = true;
  Schedule schedule(config);
  const struct {
    int64_t at;  // seconds from the start
    bool transmitDial;
    int64_t held;
  } cases[] = {
      {-100, true, 30}, {0, true, 30},    {59, true, 30},    {60, true, 150},
      {119, true, 150}, {120, true, 150}, {-100, false, 90}, {10, false, 90},
      {60, false, 90},  {119, false, 90}, {120, false, 90},  {180, false, 210},
  };
  // Transmit periods are 0-60 s and 120-180 s, and receive periods 60-120 s and 180-240 s, each
  // held at its midpoint. The transmit dial, during reception, already holds the next transmit
  // midpoint (150 at 60 s). The receive dial, during a transmission, keeps the last receive
  // midpoint (90 at 120 s); before any reception it holds the first one (90).
  for (const auto& c : cases)
    EXPECT_EQ(schedule.HeldMoment(kDay + c.at * kS, c.transmitDial), kDay + c.held * kS)
        << c.at << (c.transmitDial ? " tx" : " rx");
  config.noQsyWhileTransmitting = false;
  // Without the restriction, a dial holds the moment itself.
  EXPECT_EQ(Schedule(config).HeldMoment(kDay + 7 * kS, true), kDay + 7 * kS);
}

}  // namespace
}  // namespace emesig
