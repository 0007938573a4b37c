/*
 * Drives the tone writer against a scripted bus. WriteToneSegment stores 16-byte carrier cycles
 * into a ring that starts at RingOffset in bus.storage. WaitForRingSpace polls the play count
 * until a stretch is clear, FillSilence and WriteSineFill cover the whole ring, and bad values end
 * the program with kExitRange. Each test zeroes storage first, since the writer never stores 0, so
 * any zero byte marks a position that was left alone. Play positions come from HoldPlayPosition or
 * a per-poll script, and each poll makes one console key test, so polls are counted through
 * console.keyTests and keys are injected through console.beforeKeyTest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hardware/DspControl.h"
#include "support/ExpectedSignal.h"
#include "support/ProgramHarness.h"
#include "synthesis/CountScript.h"
#include "synthesis/ToneWriter.h"

namespace emesig::test {
namespace {

class ToneWriterTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    SamplesPerCycle = 16;
    Untouch();
  }

  // The writer never stores 0, so 0 marks a byte it left alone.
  void Untouch() { std::fill(std::begin(bus.storage), std::end(bus.storage), 0); }

  // Positions are relative to RingOffset, so position 0 is bus.storage[RingOffset].
  int RingByte(int position) const { return bus.storage[RingOffset + position]; }

  // Whether ring positions from..from+count-1 (wrapping) hold the carrier from index k0.
  ::testing::AssertionResult HoldsCarrier(int from, int count, int k0) const {
    for (int i = 0; i < count; ++i) {
      // Wrapping modulo RingSize lets a check run across the ring's end, as the segment starting
      // at 8064 does.
      const int position = (from + i) % RingSize;
      const int expected = kCycle[(k0 + i) % 16];
      if (RingByte(position) != expected) {
        return ::testing::AssertionFailure()
               << "ring position " << position << " holds " << RingByte(position) << ", not " << expected;
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(ToneWriterTest, OneCycleAtEachPhaseInEitherHalfOfTheBuffer) {
  struct Case {
    int16_t phase;
    std::vector<int> bytes;
  };
  // The phase-90 and phase-180 rows are the phase-0 row started at indices 4 and 8, a quarter and
  // a half cycle in.
  const Case cases[] = {
      {0, {128, 177, 218, 245, 255, 245, 218, 177, 128, 79, 38, 11, 1, 11, 38, 79}},
      {90, {255, 245, 218, 177, 128, 79, 38, 11, 1, 11, 38, 79, 128, 177, 218, 245}},
      {180, {128, 79, 38, 11, 1, 11, 38, 79, 128, 177, 218, 245, 255, 245, 218, 177}},
      // Start index 16: it counts on past the cycle's length and still gives index 0's bytes.
      {359, {128, 177, 218, 245, 255, 245, 218, 177, 128, 79, 38, 11, 1, 11, 38, 79}},
  };
  // A play position of 8192, a pass's last byte, lets even the whole-ring stretch 0..8191 clear,
  // so each wait here returns at its first poll.
  HoldPlayPosition(bus, 8192);
  for (int16_t offset : {0, 8192}) {
    for (const Case& c : cases) {
      SCOPED_TRACE("phase " + std::to_string(c.phase) + ", ring at " + std::to_string(offset));
      Untouch();
      RingOffset = offset;
      // Two cycles of 16 samples make 32 bytes, so the writer must stop before offset+32 and leave
      // WritePos at 32.
      WriteToneSegment(0, c.phase, 2);
      std::vector<int> written(bus.storage + offset, bus.storage + offset + 32);
      std::vector<int> expected = c.bytes;
      expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
      EXPECT_EQ(written, expected);
      EXPECT_EQ(bus.storage[offset + 32], 0);
      if (offset > 0) {
        EXPECT_EQ(bus.storage[offset - 1], 0);
      }
      EXPECT_EQ(WritePos, 32);
    }
  }
}

TEST_F(ToneWriterTest, FillSilenceCoversExactlyTheRing) {
  RingOffset = 8192;
  FillSilence();
  // FillSilence writes 128, the carrier's midpoint, over the 8192 ring bytes only; the bytes on
  // either side stay 0, and it neither polls nor touches a port.
  EXPECT_TRUE(std::all_of(bus.storage + 8192, bus.storage + 16384, [](uint8_t b) { return b == 128; }));
  EXPECT_EQ(bus.storage[8191], 0);
  EXPECT_EQ(bus.storage[16384], 0);
  EXPECT_TRUE(bus.Log().empty());
  EXPECT_EQ(console.keyTests, 0);
}

TEST_F(ToneWriterTest, SineFillWritesEachHalfOnceTheCardHasLeftIt) {
  RingOffset = 8192;
  CyclesPerChip = 512;
  bool firstHalfOnlyAtThirdPoll = false;
  // Polls: card in the first half, in the second (first half free), still there, back at the start.
  PlayPositionPerPoll(bus, console, {1, 4096, 5000, 100}, [&](int test) {
    if (test == 3) firstHalfOnlyAtThirdPoll = HoldsCarrier(0, 4096, 0) && RingByte(4096) == 0;
  });
  WriteSineFill();
  EXPECT_EQ(console.keyTests, 4);
  EXPECT_TRUE(firstHalfOnlyAtThirdPoll);
  EXPECT_TRUE(HoldsCarrier(0, RingSize, 0));
  EXPECT_EQ(bus.storage[8191], 0);
  EXPECT_EQ(bus.storage[16384], 0);
  EXPECT_EQ(WritePos, 0);
}

TEST_F(ToneWriterTest, SegmentsWrapAtTheRingsEnd) {
  struct Case {
    const char* name;
    int16_t start, cycles;
    int landsAt, samples;
    int16_t writePos;
  };
  // From 8064, 16 cycles are 256 samples: 128 fill 8064..8191 and 128 wrap to 0..127, leaving
  // WritePos at 128. Eight cycles end exactly at 8191, so WritePos wraps to 0, and zero cycles
  // store nothing but leave WritePos at the start.
  const Case cases[] = {
      {"across the end", 8064, 16, 8064, 256, 128},
      {"ending at 8191", 8064, 8, 8064, 128, 0},
      {"from 8192, as from 0", 8192, 8, 0, 128, 128},
      {"no cycles", 300, 0, 300, 0, 300},
  };
  HoldPlayPosition(bus, 4000);
  RingOffset = 8192;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Untouch();
    console.keyTests = 0;
    WriteToneSegment(c.start, 0, c.cycles);
    EXPECT_TRUE(HoldsCarrier(c.landsAt, c.samples, 0));
    // Counting zeros over the whole buffer shows that nothing outside the carrier's span was
    // written.
    EXPECT_EQ(std::count(bus.storage, bus.storage + SampleBufferSize, 0), SampleBufferSize - c.samples);
    EXPECT_EQ(WritePos, c.writePos);
    // Play position 4000 lies outside every stretch here, so each call polls exactly once, even
    // with zero cycles.
    EXPECT_EQ(console.keyTests, 1);
  }
}

TEST_F(ToneWriterTest, WaitReturnsAtTheFirstPollThatFindsTheStretchClear) {
  struct Case {
    const char* name;
    int16_t first, last;
    std::vector<int> plays;  // the play position at each poll
  };
  // The first poll that finds the play position outside the stretch ends the wait. In the last two
  // cases, 8192..8319 blocks at 8192, 1 and 127 and clears at 128, and 8064..8319 blocks at 8100,
  // 8064, 127 and 8191 and clears at 8063.
  const Case cases[] = {
      {"clear at the first look", 200, 327, {100}},
      {"no samples: always clear", 300, 299, {300}},
      {"whole ring: only at a pass's last byte", 0, 8191, {1, 4096, 8191, 8192}},
      {"ends at 8192: judged as not wrapping", 4097, 8192, {4097, 8192, 6000, 4096}},
      {"from 8192: between its end and the ring's end", 8192, 8319, {8192, 1, 127, 128}},
      {"across the end", 8064, 8319, {8100, 8064, 127, 8191, 8063}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console.keyTests = 0;
    bus.ClearLog();
    PlayPositionPerPoll(bus, console, c.plays);
    WaitForRingSpace(c.first, c.last);
    EXPECT_EQ(console.keyTests, static_cast<int>(c.plays.size()));
    // The count is read through a byte flip-flop, so each poll must read the port an even number
    // of times for the next read to start on the right byte.
    EXPECT_EQ(bus.ReadCount(kCountPort) % 2, 0) << "the flip-flop is left out of step";
  }
}

// What StopPlayback alone does on the bus, whatever its implementation.
std::vector<PortAccess> StopPlaybackAccesses(ScriptedBus& bus) {
  bus.ClearLog();
  StopPlayback();
  return bus.Log();
}

// The accesses after the last read of the count.
std::vector<PortAccess> AfterLastCountRead(const std::vector<PortAccess>& log) {
  // base() of the reverse iterator points just past the last count read, so the slice starts with
  // the next access; with no count read at all it is the whole log.
  auto last = std::find_if(log.rbegin(), log.rend(),
                           [](const PortAccess& a) { return !a.write && a.port == kCountPort; });
  return {last.base(), log.end()};
}

TEST_F(ToneWriterTest, WaitingKeyStopsPlaybackAndEndsTheProgramWithoutTakingIt) {
  struct Case {
    const char* name;
    int keyAtTest;  // the key test at which the key turns up
    int play;
  };
  const Case cases[] = {
      {"stretch clear at the first poll", 1, 8192},
      {"card still in the stretch", 3, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Untouch();
    console.keys.clear();
    console.keyTests = 0;
    bus.ClearLog();
    HoldPlayPosition(bus, c.play);
    // In the first case the stretch 0..15 is already clear and the key still ends the program; in
    // the second, position 10 keeps the card inside the stretch until the key arrives at the third
    // poll.
    console.beforeKeyTest = [&](int test) {
      if (test == c.keyAtTest) console.Press({0x1B});
    };
    ProgramExit exit = ExpectEnd([] { WriteToneSegment(0, 0, 1); });
    // Copied before StopPlaybackAccesses clears the bus log for its own run.
    const std::vector<PortAccess> log = bus.Log();
    EXPECT_EQ(exit.code, 0);
    EXPECT_TRUE(exit.message.empty());
    EXPECT_EQ(console.keyTests, c.keyAtTest);
    EXPECT_EQ(console.keys.size(), 1u) << "the key was taken";
    EXPECT_EQ(std::count(bus.storage, bus.storage + SampleBufferSize, 0), SampleBufferSize);
    // The position is tested before the keyboard, and the stop comes after both.
    EXPECT_GT(bus.ReadCount(kCountPort), 0);
    // The accesses after the last count read must be exactly StopPlayback's, so the stop follows
    // the final poll and nothing else follows the stop.
    EXPECT_EQ(AfterLastCountRead(log), StopPlaybackAccesses(bus));
  }
}

TEST_F(ToneWriterTest, WaitingKeyStopsTheCardsOutput) {
  bus.ClearLog();
  HoldPlayPosition(bus, 8192);
  console.Press({'x'});
  EXPECT_EQ(ExpectEnd([] { WaitForRingSpace(0, 15); }).code, 0);
  // DMA mask register: channel 1 masked.
  const std::vector<uint8_t> mask = bus.WritesTo(0x0A);
  EXPECT_NE(std::find(mask.begin(), mask.end(), 5), mask.end());
}

TEST_F(ToneWriterTest, OutOfRangeValuesEndTheProgram) {
  struct Case {
    const char* name;
    int16_t ringOffset, samplesPerCycle, start, phase, cycles;
    bool waited;  // the checks ahead of the wait fire before the count is read
  };
  // 4096 cycles of 16 samples is 65536 samples, one past what 16 bits hold; a negative start fails
  // only after the wait has read the count, and the other two fail before it.
  const Case cases[] = {
      {"negative start", 0, 16, -16, 0, 1, true},
      {"phase index beyond 16 bits", 0, 1000, 0, 32767, 1, false},
      {"segment length beyond 16 bits", 0, 16, 0, 0, 4096, false},
  };
  HoldPlayPosition(bus, 4000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.ClearLog();
    RingOffset = c.ringOffset;
    SamplesPerCycle = c.samplesPerCycle;
    ProgramExit exit = ExpectEnd([&] { WriteToneSegment(c.start, c.phase, c.cycles); });
    EXPECT_EQ(exit.code, kExitRange);
    EXPECT_FALSE(exit.message.empty());
    // Whether the count port was read at all shows which side of the wait the check fired on.
    EXPECT_EQ(bus.ReadCount(kCountPort) > 0, c.waited);
    EXPECT_EQ(std::count(bus.storage, bus.storage + SampleBufferSize, 0), SampleBufferSize);
  }
}

TEST_F(ToneWriterTest, BadIndexEndsTheProgramAtTheSampleThatHasIt) {
  HoldPlayPosition(bus, 4000);
  RingOffset = 8194;  // ring positions 8191 and on fall outside the buffer
  ProgramExit exit = ExpectEnd([] { WriteToneSegment(8000, 0, 16); });
  EXPECT_EQ(exit.code, kExitRange);
  // Positions 8000..8190 were stored before position 8191's index failed.
  EXPECT_TRUE(HoldsCarrier(8000, 191, 0));
  EXPECT_EQ(std::count(bus.storage, bus.storage + SampleBufferSize, 0), SampleBufferSize - 191);
}

TEST_F(ToneWriterTest, CountThatNoPassGivesIsARangeError) {
  // An empty bus reads 0xFF: count 0xFFFF would put the play position below -32768.
  ProgramExit exit = ExpectEnd([] { WaitForRingSpace(0, 15); });
  EXPECT_EQ(exit.code, kExitRange);
}

}  // namespace
}  // namespace emesig::test
