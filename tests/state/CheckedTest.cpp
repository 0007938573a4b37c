/*
 * Tests the range checks of the program's state. Narrow either returns the value in a narrower
 * integer type or ends the program with a ProgramExit that carries kExitRange and a message naming
 * the value and its bounds. The shared arrays check each index against their own bounds, and
 * ResetState zeroes the variables. ExitOf runs a body and returns the ProgramExit it throws.
 */
#include <gtest/gtest.h>

#include "state/Checked.h"
#include "state/State.h"

namespace emesig {
namespace {

ProgramExit ExitOf(void (*body)()) {
  try {
    body();
  } catch (const ProgramExit& exit) {
    return exit;
  }
  // The body returned normally, so the -1 code makes any code check against kExitRange fail.
  return ProgramExit{-1, "no exit"};
}

TEST(Checked, NarrowingOutsideTheTypeEndsWithExit3NamingTheValue) {
  EXPECT_EQ(Narrow<uint8_t>(255, "sample"), 255);
  EXPECT_EQ(Narrow<int16_t>(-32768, "start"), -32768);

  ProgramExit exit = ExitOf([] { Narrow<uint8_t>(256, "rounded sample"); });
  EXPECT_EQ(exit.code, kExitRange);
  EXPECT_EQ(exit.message, "range error: rounded sample = 256 is outside 0..255");
  EXPECT_EQ(ExitOf([] { Narrow<uint16_t>(-1, "port number"); }).code, kExitRange);
  EXPECT_EQ(ExitOf([] { Narrow<int16_t>(32768, "start index"); }).code, kExitRange);
}

TEST(Checked, SharedArraysCheckEveryIndexAtTheirOwnBounds) {
  // Clears the state first so that the writes below start from known contents.
  ResetState();
  SampleBuffer[0] = 1;
  // 16384 is accepted and 16385 is not, so SampleBuffer's indices run 0..16384.
  SampleBuffer[16384] = 2;
  CodeChips[1] = 1;
  CodeChips[64] = 1;

  ProgramExit below = ExitOf([] { SampleBuffer[-1] = 0; });
  EXPECT_EQ(below.code, kExitRange);
  EXPECT_NE(below.message.find("SampleBuffer index = -1"), std::string::npos);
  EXPECT_EQ(ExitOf([] { SampleBuffer[16385] = 0; }).code, kExitRange);
  // CodeChips is indexed 1..64, so 0 is below its range.
  EXPECT_EQ(ExitOf([] { CodeChips[0] = 0; }).code, kExitRange);
  ProgramExit above = ExitOf([] { CodeChips[65] = 0; });
  EXPECT_NE(above.message.find("CodeChips index = 65 is outside 1..64"), std::string::npos);
}

TEST(Checked, ResetStateClearsTheProgramsVariables) {
  WritePos = 100;
  CodeLength = 63;
  CodeChips[5] = 1;
  BasePort = 0x220;
  ResetState();
  EXPECT_EQ(WritePos, 0);
  EXPECT_EQ(CodeLength, 0);
  EXPECT_EQ(CodeChips[5], 0);
  EXPECT_EQ(BasePort, 0);
}

}  // namespace
}  // namespace emesig
