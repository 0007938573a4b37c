// The play position read while the controller counts on between the two count bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ProgramHarness.h"
#include "synthesis/CountScript.h"
#include "synthesis/ToneWriter.h"

namespace emesig::test {
namespace {

class CountReadTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    SamplesPerCycle = 16;
  }
};

// The count stands at 0x0F00 (play position 4352, inside the stretch 4224..4479) and,
// from read number `borrowAt` on, falls by one at every read: the card plays on while the
// program reads. With the borrow at read 1 the first pair is low 0x00 (of 0x0F00) and high
// 0x0E (of 0x0EFF): taken at its word, play position 4608, past the stretch, and the
// writer would overwrite the 128 bytes that the card has still to play. Wherever the
// borrow falls, the stretch must not be released before the card has left it.
TEST_F(CountReadTest, BorrowBetweenCountReadsNeverReleasesAStretchTheCardIsIn) {
  constexpr int kFirst = 4224, kLast = 4479;
  struct Case {
    int borrowAt;
    int firstPairPlay;  // what the first two reads alone say
  };
  for (const Case c : {Case{1, 4608}, Case{2, 4352}, Case{3, 4352}}) {
    SCOPED_TRACE("borrow at read " + std::to_string(c.borrowAt));
    bus.ClearLog();
    console.keyTests = 0;
    int trueCount = 0;
    ScriptCount(bus, [&](int read) {
      trueCount = read < c.borrowAt ? 0x0F00 : 0x0F00 - (read - c.borrowAt + 1);
      return trueCount;
    });
    WriteToneSegment(kFirst, 0, 16);
    const std::vector<PortAccess> reads = bus.AccessesTo(kCountPort);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(8192 - (reads[1].value * 256 + reads[0].value), c.firstPairPlay);
    EXPECT_GT(console.keyTests, 1) << "released while the card was in the stretch";
    // trueCount is the count at the last read: where the card was when writing began.
    EXPECT_GT(8192 - trueCount, kLast) << "the writer overwrote bytes the card had not played";
    EXPECT_EQ(reads.size() % 2, 0u) << "the flip-flop is left out of step";
  }
}

}  // namespace
}  // namespace emesig::test
