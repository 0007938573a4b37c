/*
 * Tests the console's number writing and program end through the program harness, and the virtual
 * PC's keys. A key script is parsed into the PC's config. An extended key arrives as zero, then
 * its second code. Polling jumps virtual time to the next scripted key, and a spent script ends
 * the run by throwing HostStop.
 */
#include <gtest/gtest.h>

#include <memory>

#include "control/Console.h"
#include "platform/pc/HostStop.h"
#include "platform/pc/VirtualPc.h"
#include "support/ProgramHarness.h"

namespace emesig {
namespace {

using test::ProgramTest;

class ConsoleTest : public ProgramTest {};

TEST_F(ConsoleTest, WritesIntegersAndFixedNumbersAsTheRateReportNeeds) {
  WriteInteger(544);
  WriteChar(' ');
  WriteInteger(-12);
  WriteChar(' ');
  // 1000000/65 is 15384.6153…, written with three decimals as 15384.615; width 4 is narrower than
  // that, so nothing is padded.
  WriteFixed(1000000.0 / 65, 4, 3);
  WriteChar(' ');
  WriteFixed(1000000.0 / 65 / 16, 4, 3);
  WriteChar(' ');
  WriteFixed(1.5, 8, 2);  // width pads with leading blanks
  EndLine();
  EXPECT_EQ(console.screen.Row(1), "544 -12 15384.615 961.538     1.50");
  EXPECT_EQ(console.screen.CursorRow(), 2);
  EXPECT_EQ(console.screen.CursorColumn(), 1);
}

TEST_F(ConsoleTest, EndProgramThrowsItsExitCode) {
  ProgramExit exit = ExpectEnd([] { EndProgram(0); });
  EXPECT_EQ(exit.code, 0);
  EXPECT_TRUE(exit.message.empty());
}

// KeyWaiting and TakeKey on the virtual PC, with a key script on its bus clock.
class VirtualPcKeys : public ::testing::Test {
 protected:
  void Start(const char* script, PcConfig config = {}) {
    config.keys = ParseKeyScript(script);
    pc = std::make_unique<VirtualPc>(config, time);
    pc->Install();
  }

  VirtualTime time;
  std::unique_ptr<VirtualPc> pc;
};

TEST_F(VirtualPcKeys, AnExtendedKeyIsZeroThenItsSecondCodeWhichStaysWaiting) {
  Start("0:left,0:z");
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(TakeKey(), 0);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_TRUE(KeyWaiting());  // testing consumes nothing
  EXPECT_EQ(TakeKey(), 0x4B);
  EXPECT_EQ(TakeKey(), 'z');
}

TEST_F(VirtualPcKeys, PollingAtAPromptJumpsVirtualTimeToTheNextKey) {
  Start("30");
  // A bare "30" in the script gives a space at 30 s, so the clock reads 30e9 ns once it is taken.
  EXPECT_EQ(TakeKey(), ' ');
  EXPECT_EQ(time.Now(), 30'000'000'000);
}

TEST_F(VirtualPcKeys, ASpentScriptEndsTheRunWithExit4) {
  PcConfig config;
  config.endWhenScriptSpent = true;
  Start("1", config);
  TakeKey();
  try {
    TakeKey();
    ADD_FAILURE() << "the run did not end";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.code, kExitKeysExhausted);
    EXPECT_NE(stop.message.find("key script"), std::string::npos);
  }
  // The clock ends at the last key's 1 s plus the configured grace, spent before the run was
  // stopped.
  EXPECT_EQ(time.Now(), 1'000'000'000 + config.spentScriptGraceNs);
}

}  // namespace
}  // namespace emesig
