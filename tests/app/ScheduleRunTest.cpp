// A scheduled run in virtual time: the recording starts with the first period, holds
// the card's sound in transmit periods and silence in receive periods, and each
// period is logged with its UTC start and end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/Schedule.h"
#include "support/RunProgram.h"
#include "support/WavFile.h"

namespace emesig {
namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
constexpr int kPeriodSeconds = 2;
// The keys (1, 2, 3 s) have brought the program to its endless keying before the schedule starts.
constexpr int kLeadSeconds = 5;
// Bytes left out either side of a boundary: the card's rate (15384.6 a second) against
// the recording's whole-hertz one drifts by under two bytes a period.
constexpr int kBoundaryMargin = 50;

std::string ClockOf(int64_t utcNs) {
  std::time_t seconds = utcNs / kSecondNs;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &utc);
  return text;
}

TEST(ScheduleRun, TransmitPeriodsPlayReceivePeriodsAreSilentAndEachIsLogged) {
  test::ScratchDir scratch;
  const std::string wavPath = scratch.Path("sked.wav");
  // The next whole second at least kLeadSeconds ahead; its clock time crosses midnight as it must.
  const int64_t startNs = (UtcNowNs() / kSecondNs + kLeadSeconds + 1) * kSecondNs;
  test::ProgramRun run =
      test::RunEmesigBinary({"--fast", "--keys", "1,2,3,24", "--start-at", ClockOf(startNs), "--period",
                             std::to_string(kPeriodSeconds), "--first", "tx", "--wav", wavPath});
  ASSERT_EQ(run.exitCode, 0) << run.stderrText;
  EXPECT_NE(run.stderrText.find("emesig: schedule: periods of 2 s from " + ClockOf(startNs) +
                                " UTC, transmitting first\n"),
            std::string::npos)
      << run.stderrText;

  // The period lines follow each other without a gap, tx first, from the start.
  std::regex line("emesig: (tx|rx) (\\d\\d:\\d\\d:\\d\\d)-(\\d\\d:\\d\\d:\\d\\d) UTC\n");
  int periods = 0;
  for (auto it = std::sregex_iterator(run.stderrText.begin(), run.stderrText.end(), line);
       it != std::sregex_iterator(); ++it, ++periods) {
    const int64_t begin = startNs + int64_t{periods} * kPeriodSeconds * kSecondNs;
    EXPECT_EQ((*it)[1], periods % 2 == 0 ? "tx" : "rx") << periods;
    EXPECT_EQ((*it)[2], ClockOf(begin)) << periods;
    EXPECT_EQ((*it)[3], ClockOf(begin + kPeriodSeconds * kSecondNs)) << periods;
  }
  EXPECT_GE(periods, 8) << run.stderrText;

  test::WavContents wav = test::ReadWav(wavPath);
  const int64_t perPeriod = int64_t{wav.info.samplerate} * kPeriodSeconds;
  ASSERT_GE(wav.info.frames, 8 * perPeriod);
  for (int k = 0; k < 8; ++k) {
    int64_t sounding = 0, silent = 0;
    for (int64_t i = k * perPeriod + kBoundaryMargin; i < (k + 1) * perPeriod - kBoundaryMargin; ++i)
      ++(wav.bytes[i] == 128 ? silent : sounding);
    if (k % 2 == 0) {
      EXPECT_GT(sounding, silent) << "transmit period " << k;
    } else {
      EXPECT_EQ(sounding, 0) << "receive period " << k;
    }
  }
  // The first bytes are the first period's: nothing from before the start was kept.
  int64_t soundingAtStart = 0;
  for (int64_t i = 0; i < kBoundaryMargin; ++i) soundingAtStart += wav.bytes[i] != 128;
  EXPECT_GT(soundingAtStart, kBoundaryMargin / 2);
}

}  // namespace
}  // namespace emesig
