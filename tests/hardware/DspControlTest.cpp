// The card's control code, access by access, on the scripted bus.
#include <gtest/gtest.h>

#include <vector>

#include "hardware/DspControl.h"
#include "support/ProgramHarness.h"

namespace emesig::test {
namespace {

using Log = std::vector<PortAccess>;

void Append(Log& log, const Log& more) { log.insert(log.end(), more.begin(), more.end()); }

// Four reads of the reset port sit between the writes of 1 and 0; delayValue is what those reads
// return, 0xFF where no default is set.
Log ResetPulseAt(uint16_t base, uint8_t delayValue) {
  Log log{Wrote(base + 0x6, 1)};
  for (int i = 0; i < 4; ++i) log.push_back(Read(base + 0x6, delayValue));
  log.push_back(Wrote(base + 0x6, 0));
  return log;
}

// One base tried: the pulse, `polls` passes of two status reads, the reply read.
Log TryBase(uint16_t base, int polls, uint8_t lastStatus, uint8_t reply) {
  // Only the second read of the last pass returns lastStatus; with 100 polls a quiet base costs
  // 200 status reads before its reply is read.
  Log log = ResetPulseAt(base, 0x00);
  for (int i = 1; i <= polls; ++i) {
    log.push_back(Read(base + 0xE, 0x00));
    log.push_back(Read(base + 0xE, i == polls ? lastStatus : 0x00));
  }
  log.push_back(Read(base + 0xA, reply));
  return log;
}

class DspControlTest : public ProgramTest {
 protected:
  // Every base answers reads with 0 (status never set, reply 0) unless a test says otherwise.
  void QuietBases() {
    // Seven bases, 0x210 to 0x270, each with its reset, reply and status ports.
    for (uint16_t base = 0x210; base <= 0x270; base += 0x10) {
      for (uint16_t offset : {0x6, 0xA, 0xE}) bus.SetDefault(base + offset, 0x00);
    }
  }
  void ExpectPortSet(int16_t base) {
    EXPECT_EQ(BasePort, base);
    EXPECT_EQ(ResetPort, base + 0x6);
    EXPECT_EQ(ReadPort, base + 0xA);
    EXPECT_EQ(WPort, base + 0xC);
    EXPECT_EQ(ReadStatusPort, base + 0xE);
    // ResetReply is 0xAA whether or not a card was found.
    EXPECT_EQ(ResetReply, 0xAA);
  }
};

struct CardAt {
  uint16_t base;
  const char* line;
};

class DetectDspTest : public DspControlTest, public ::testing::WithParamInterface<CardAt> {};

TEST_P(DetectDspTest, ScansEveryBaseBeforeTheCardWithTheFullHandshake) {
  const CardAt card = GetParam();
  QuietBases();
  // Four status reads are two passes; bit 7 shows only on the fourth, so the poll ends on pass 2,
  // as TryBase(card.base, 2, 0x80, 0xAA) expects.
  bus.QueueReads(card.base + 0xE, {0x00, 0x00, 0x00, 0x80});  // ready on the second pass
  bus.QueueReads(card.base + 0xA, {0xAA});

  DetectDsp();

  Log expected;
  for (uint16_t base = 0x210; base < card.base; base += 0x10)
    Append(expected, TryBase(base, 100, 0x00, 0x00));
  Append(expected, TryBase(card.base, 2, 0x80, 0xAA));
  EXPECT_EQ(bus.Log(), expected);
  ExpectPortSet(static_cast<int16_t>(card.base));
  // The port is printed in decimal: 0x210 is 528.
  EXPECT_EQ(console.screen.Row(1), card.line);
  EXPECT_EQ(console.screen.CursorRow(), 2);
}

INSTANTIATE_TEST_SUITE_P(Bases, DetectDspTest,
                         ::testing::Values(CardAt{0x210, "Sound Blaster Installed at Port 528"},
                                           CardAt{0x220, "Sound Blaster Installed at Port 544"},
                                           CardAt{0x260, "Sound Blaster Installed at Port 608"}));

TEST_F(DspControlTest, NoReplyAtAnyBaseReportsNotFoundAndLeavesThePortSetAt270) {
  QuietBases();
  DetectDsp();

  Log expected;
  // Only six bases appear on the bus, yet the ports end up derived from 0x270.
  for (uint16_t base = 0x210; base <= 0x260; base += 0x10) Append(expected, TryBase(base, 100, 0x00, 0x00));
  EXPECT_EQ(bus.Log(), expected);
  ExpectPortSet(0x270);
  EXPECT_EQ(console.screen.Row(1), "Sound Blaster not found!");
}

TEST_F(DspControlTest, AnEmptyBusEndsEachPollAtOnceAndFindsNothing) {
  // Unmapped ports read 0xFF: the status bit looks set, but the reply is not 0xAA.
  DetectDsp();
  // Each status read gives 0xFF with bit 7 set, so every poll ends after one pass of two reads;
  // six bases of 6 pulse accesses, 2 status reads and 1 reply read make 54 accesses.
  EXPECT_EQ(bus.ReadCount(0x21E), 2);
  EXPECT_EQ(bus.ReadCount(0x26A), 1);
  EXPECT_EQ(bus.Log().size(), 6u * (6 + 2 + 1));
  EXPECT_EQ(console.screen.Row(1), "Sound Blaster not found!");
}

TEST_F(DspControlTest, TheReplyAloneDecides) {
  QuietBases();
  bus.QueueReads(0x23A, {0xAA});  // status never shows bit 7
  DetectDsp();
  // Status stays 0, so all 100 passes run (200 reads) and the queued 0xAA reply alone finds the
  // card at 0x230, 560.
  EXPECT_EQ(bus.ReadCount(0x23E), 200);
  ExpectPortSet(0x230);
  EXPECT_EQ(console.screen.Row(1), "Sound Blaster Installed at Port 560");

  // A status bit without the reply is no card.
  ResetState();
  bus.ClearLog();
  console.screen.Clear();
  QuietBases();
  // Bit 7 ends the first base's poll after two reads, but reply 0x55 is not 0xAA, so the scan goes
  // on and finds nothing.
  bus.SetDefault(0x21E, 0x80);
  bus.SetDefault(0x21A, 0x55);
  DetectDsp();
  EXPECT_EQ(bus.ReadCount(0x21E), 2);
  ExpectPortSet(0x270);
}

class WriteReadyTest : public DspControlTest {
 protected:
  // The wait uses WPort directly, so the ports are set here instead of by a detection run.
  void SetUp() override {
    DspControlTest::SetUp();
    BasePort = 0x220;
    WPort = 0x22C;
  }
};

TEST_F(WriteReadyTest, SucceedsWhenOnlyTheHundredthReadIsClear) {
  // 0x7F has bit 7 clear: the hundredth read ends the wait with no message.
  bus.QueueReads(0x22C, std::vector<uint8_t>(99, 0x80));
  bus.QueueReads(0x22C, {0x7F});
  WaitDspWriteReady();
  EXPECT_EQ(bus.ReadCount(0x22C), 100);
  EXPECT_EQ(bus.Log().size(), 100u);
  EXPECT_EQ(console.screen.Row(1), "");
}

TEST_F(WriteReadyTest, FailsAfterAHundredBusyReadsWithExitCodeOne) {
  bus.SetDefault(0x22C, 0x80);
  ProgramExit exit = ExpectEnd([] { WaitDspWriteReady(); });
  EXPECT_EQ(exit.code, kExitWriteFailure);
  EXPECT_EQ(bus.ReadCount(0x22C), 100);
  EXPECT_EQ(bus.Log().size(), 100u);  // nothing masked, nothing reset
  EXPECT_EQ(console.screen.Row(1), "WPORT failure");
  EXPECT_EQ(console.screen.CursorRow(), 2);
}

TEST_F(WriteReadyTest, StartPlaybackSendsFiveBytesEachAfterItsOwnWait) {
  // Each wait sees two busy reads before a clear one.
  int reads = 0;
  // Every third read is clear, so each of the five bytes waits for busy, busy, clear; the argument
  // 0x1C goes last.
  bus.SetReader(0x22C, [&reads] { return ++reads % 3 == 0 ? 0x00 : 0x80; });
  StartPlayback(0x1C);

  Log expected;
  for (uint8_t value : {0xD1, 0x48, 0xFF, 0x07, 0x1C}) {
    Append(expected, {Read(0x22C, 0x80), Read(0x22C, 0x80), Read(0x22C, 0x00), Wrote(0x22C, value)});
  }
  EXPECT_EQ(bus.Log(), expected);
}

TEST_F(WriteReadyTest, StartPlaybackStopsAtTheFirstByteThatFindsTheDspBusy) {
  // The two queued clear reads let 0xD1 and 0x48 through; the third wait then sees 0xFF for 100
  // reads and exits.
  bus.QueueReads(0x22C, {0x00, 0x00});
  bus.SetDefault(0x22C, 0xFF);
  ProgramExit exit = ExpectEnd([] { StartPlayback(0x1C); });
  EXPECT_EQ(exit.code, kExitWriteFailure);
  EXPECT_EQ(bus.WritesTo(0x22C), (std::vector<uint8_t>{0xD1, 0x48}));
  EXPECT_EQ(console.screen.Row(1), "WPORT failure");
}

TEST_F(DspControlTest, StopPlaybackMasksTheChannelBeforeTheResetPulse) {
  BasePort = 0x220;
  ResetPort = 0x226;
  StopPlayback();
  // The write of 0x05 to port 0x0A must come before the pulse; the pulse reads give 0xFF since the
  // reset port has no default.
  Log expected{Wrote(0x0A, 0x05)};
  Append(expected, ResetPulseAt(0x220, 0xFF));
  EXPECT_EQ(bus.Log(), expected);
}

struct RateCase {
  int16_t rate;
  uint8_t timeConstant;
  const char* actualRate;
  const char* actualFreq;
};

class SetSampleRateTest : public DspControlTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(SetSampleRateTest, ReportsTheRatesAndSendsTheTimeConstant) {
  const RateCase c = GetParam();
  BasePort = 0x220;
  WPort = 0x22C;
  // Actual Freq is actual rate over SamplesPerCycle: 15384.615 / 16 = 961.538.
  ToneFreq = 960;
  SamplesPerCycle = 16;
  bus.SetDefault(0x22C, 0x00);
  // The detection line is pre-written so the rate lines start on row 2, as the expected rows show.
  console.screen.Write("Sound Blaster Installed at Port 544\r\n");

  SetSampleRate(c.rate);

  const std::vector<std::string> rows{
      "Sound Blaster Installed at Port 544",      "", "Set Rate=" + std::to_string(c.rate),
      std::string("Actual Rate=") + c.actualRate, "", "Set Freq=960",
      std::string("Actual Freq=") + c.actualFreq, ""};
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(console.screen.Row(int(i) + 1), rows[i]) << "row " << i + 1;
  EXPECT_EQ(console.screen.CursorRow(), 9);
  // Each case fits a constant of 256 minus 1000000/rate rounded, and an actual rate of
  // 1000000/(256 - constant): 15360 gives 65.1, rounded 65, constant 191, actual 15384.615. 3898
  // would round to 257, below 0.
  EXPECT_EQ(bus.Log(),
            (Log{Read(0x22C, 0), Wrote(0x22C, 0x40), Read(0x22C, 0), Wrote(0x22C, c.timeConstant)}));
}

INSTANTIATE_TEST_SUITE_P(Rates, SetSampleRateTest,
                         ::testing::Values(RateCase{15360, 191, "15384.615", "961.538"},
                                           RateCase{3899, 0, "3906.250", "244.141"},
                                           RateCase{22050, 211, "22222.222", "1388.889"},
                                           RateCase{32767, 225, "32258.065", "2016.129"}));

TEST_F(DspControlTest, ARateWithoutATimeConstantIsFatalBeforeAnythingIsPrinted) {
  ToneFreq = 960;
  SamplesPerCycle = 16;
  for (int16_t rate : {int16_t{3898}, int16_t{0}, int16_t{-1}, int16_t{-32768}}) {
    ProgramExit exit = ExpectEnd([rate] { SetSampleRate(rate); });
    EXPECT_EQ(exit.code, kExitRange) << rate;
  }
  // Nothing was written to the bus or the screen: the range check comes before any output.
  EXPECT_TRUE(bus.Log().empty());
  EXPECT_EQ(console.screen.CursorRow(), 1);
}

}  // namespace
}  // namespace emesig::test
