// The DSP model on a real bus and clock, fed by a stand-in DMA controller.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc/Bus.h"
#include "platform/pc/SoundDsp.h"
#include "platform/pc/TimeBase.h"
#include "support/RecordingSink.h"

namespace emesig {
namespace {

using test::RecordingSink;

// Hands out 0, 1, 2, … on channel 1, unless masked; remembers each request's size.
class CountingDma final : public DmaController {
 public:
  size_t ReadForDevice(int channel, std::span<uint8_t> out) override {
    requests.push_back(out.size());
    if (masked || channel != 1) return 0;
    for (uint8_t& byte : out) byte = static_cast<uint8_t>(next++);
    return out.size();
  }
  bool masked = false;
  uint64_t next = 0;
  std::vector<size_t> requests;
};

constexpr uint16_t kBase = 0x220;
constexpr uint16_t kReset = kBase + 0x6, kData = kBase + 0xA, kWrite = kBase + 0xC, kStatus = kBase + 0xE;
constexpr int64_t kByteNs = 65'000;  // time constant 191

class SoundDspTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.Map(kBase, dsp.LastPort(), dsp);
    bus.AttachDma(dma);
    dsp.AddSink(sink);
  }

  void ResetPulse() {
    bus.Out(kReset, 1);
    for (int i = 0; i < 4; ++i) bus.In(kReset);
    bus.Out(kReset, 0);
  }
  // Resets the DSP and takes its reply, as the program does.
  void Handshake() {
    ResetPulse();
    while ((bus.In(kStatus) & 0x80) == 0) {
    }
    ASSERT_EQ(bus.In(kData), 0xAA);
  }
  void Send(uint8_t value) {
    while ((bus.In(kWrite) & 0x80) != 0) {
    }
    bus.Out(kWrite, value);
  }
  // Starts output at the program's rate; returns the bus time of the output command.
  int64_t StartAt191() {
    Handshake();
    for (uint8_t value : {0x40, 0xBF, 0xD1, 0x48, 0xFF, 0x07}) Send(value);
    Send(0x1C);
    return time.Now();
  }
  // Lets virtual time pass with no port access, as an idle jump does.
  void JumpTo(int64_t ns) {
    time.Idle(ns);
    bus.AdvanceDevices();
  }

  VirtualTime time;
  Bus bus{time};
  SoundDsp dsp{bus, kBase, 1};  // byte by byte; the FIFO has its own test
  CountingDma dma;
  RecordingSink sink;
};

TEST_F(SoundDspTest, ResetReplyComesAShortBusTimeAfterTheResetEnds) {
  ResetPulse();
  uint64_t resetEnd = bus.AccessCount();
  std::vector<uint8_t> statuses;
  while (bus.AccessCount() < resetEnd + SoundDsp::kResetReplyAccesses) statuses.push_back(bus.In(kStatus));
  // Every read before the delay is up shows nothing; the one that ends it shows the byte.
  for (size_t i = 0; i + 1 < statuses.size(); ++i) EXPECT_EQ(statuses[i] & 0x80, 0) << i;
  EXPECT_EQ(statuses.back() & 0x80, 0x80);
  // Well inside the program's 100 two-read polls.
  EXPECT_LT(SoundDsp::kResetReplyAccesses, 50u);

  EXPECT_EQ(bus.In(kData), 0xAA);
  EXPECT_EQ(bus.In(kStatus) & 0x80, 0);  // the byte is taken
}

TEST_F(SoundDspTest, TheReplyCountsAccessesNotClockTime) {
  ResetPulse();
  JumpTo(time.Now() + 1'000'000'000);  // a second passes without a port access
  EXPECT_EQ(bus.In(kStatus) & 0x80, 0);
}

TEST_F(SoundDspTest, WriteStatusIsBusyForAFewAccessesAfterEachByte) {
  Handshake();
  EXPECT_EQ(bus.In(kWrite) & 0x80, 0);
  bus.Out(kWrite, 0xD1);
  for (uint64_t i = 0; i < SoundDsp::kBusyAccesses; ++i) EXPECT_EQ(bus.In(kWrite) & 0x80, 0x80) << i;
  EXPECT_EQ(bus.In(kWrite) & 0x80, 0);
  EXPECT_TRUE(dsp.SpeakerOn());
  EXPECT_LT(SoundDsp::kBusyAccesses, 20u);  // well inside the program's 100 reads
}

TEST_F(SoundDspTest, TakesNoByteWhileInResetOrBeforeItsReply) {
  bus.Out(kReset, 1);
  EXPECT_EQ(bus.In(kWrite) & 0x80, 0x80);
  bus.Out(kWrite, 0xD1);
  bus.Out(kReset, 0);
  uint64_t resetEnd = bus.AccessCount();
  EXPECT_EQ(bus.In(kWrite) & 0x80, 0x80);
  bus.Out(kWrite, 0xD1);
  EXPECT_FALSE(dsp.SpeakerOn());

  // Ready once its reply is due, even if nobody reads the reply.
  while (bus.AccessCount() < resetEnd + SoundDsp::kResetReplyAccesses) bus.In(0x300);
  EXPECT_EQ(bus.In(kWrite) & 0x80, 0);
  bus.Out(kWrite, 0xD1);
  EXPECT_TRUE(dsp.SpeakerOn());
}

TEST_F(SoundDspTest, CommandsSetTimeConstantBlockLengthAndSpeaker) {
  Handshake();
  for (uint8_t value : {0x40, 0xBF, 0x48, 0xFF, 0x07, 0xD1}) Send(value);
  EXPECT_EQ(dsp.TimeConstant(), 0xBF);
  EXPECT_EQ(dsp.BlockLength(), 0x07FF);
  EXPECT_TRUE(dsp.SpeakerOn());
  EXPECT_FALSE(dsp.Playing());
  // An unknown command is ignored and the next one still works.
  Send(0xE1);
  Send(0xD3);
  EXPECT_FALSE(dsp.SpeakerOn());
}

TEST_F(SoundDspTest, PlaysOneByteEveryPeriodFromTheOutputCommandOn) {
  int64_t start = StartAt191();
  EXPECT_TRUE(dsp.Playing());
  EXPECT_EQ(bus.NextEventNs(), start + kByteNs);

  JumpTo(start + kByteNs - 1);
  EXPECT_TRUE(sink.played.empty());
  JumpTo(start + kByteNs);
  EXPECT_EQ(sink.played, std::vector<uint8_t>{0});
  EXPECT_EQ(bus.NextEventNs(), start + 2 * kByteNs);

  // Port accesses carry the clock too: 65 accesses are one byte period.
  for (int i = 0; i < 65 * 10; ++i) bus.In(0x300);
  EXPECT_EQ(sink.played.size(), 11u);

  // The schedule is fixed from the command: no drift however time is sliced.
  JumpTo(start + 1000 * kByteNs + kByteNs / 2);
  ASSERT_EQ(sink.played.size(), 1000u);
  for (size_t i = 0; i < sink.played.size(); ++i) ASSERT_EQ(sink.played[i], static_cast<uint8_t>(i));
}

TEST_F(SoundDspTest, TheFifoTakesSixteenBytesWhenTheFirstOfThemIsDue) {
  SoundDsp fifoDsp{bus, kBase};
  bus.Map(kBase, fifoDsp.LastPort(), fifoDsp);  // later maps win
  fifoDsp.AddSink(sink);
  int64_t start = StartAt191();
  ASSERT_TRUE(fifoDsp.Playing());
  JumpTo(start + kByteNs);
  EXPECT_EQ(sink.played.size(), 16u);
  EXPECT_EQ(bus.NextEventNs(), start + 17 * kByteNs);
  JumpTo(start + 16 * kByteNs);
  EXPECT_EQ(sink.played.size(), 16u);
  JumpTo(start + 17 * kByteNs);
  EXPECT_EQ(sink.played.size(), 32u);
  for (size_t i = 0; i < sink.played.size(); ++i) EXPECT_EQ(sink.played[i], static_cast<uint8_t>(i));
}

TEST_F(SoundDspTest, ALongJumpIsMovedInLargeBlocks) {
  sink.keep = false;
  int64_t start = StartAt191();
  const int64_t hour = 3600'000'000'000;
  JumpTo(start + hour);
  EXPECT_EQ(static_cast<int64_t>(sink.total), hour / kByteNs);  // 55.38 million
  EXPECT_LT(sink.calls, 1000);
  EXPECT_EQ(dma.next, sink.total);
}

TEST_F(SoundDspTest, WithTheSpeakerOffItFetchesButPlaysSilence) {
  Handshake();
  for (uint8_t value : {0x40, 0xBF, 0x1C}) Send(value);
  int64_t start = time.Now();
  JumpTo(start + 5 * kByteNs);
  EXPECT_EQ(sink.played, std::vector<uint8_t>(5, 128));
  EXPECT_EQ(dma.next, 5u);
}

TEST_F(SoundDspTest, AMaskedChannelGivesNothingAndTheScheduleGoesOn) {
  int64_t start = StartAt191();
  JumpTo(start + 3 * kByteNs);
  dma.masked = true;
  JumpTo(start + 10 * kByteNs);
  dma.masked = false;
  JumpTo(start + 12 * kByteNs);
  EXPECT_EQ(sink.played, (std::vector<uint8_t>{0, 1, 2, 3, 4}));
}

TEST_F(SoundDspTest, AResetEndsOutputAndStopsTheSinksOnce) {
  int64_t start = StartAt191();
  JumpTo(start + 4 * kByteNs);
  ResetPulse();
  EXPECT_FALSE(dsp.Playing());
  EXPECT_EQ(bus.NextEventNs(), kNeverNs);
  EXPECT_EQ(sink.stops, 1);
  JumpTo(start + 100 * kByteNs);
  EXPECT_EQ(sink.played.size(), 4u);
  dsp.PowerOff();
  EXPECT_EQ(sink.stops, 1);
}

TEST_F(SoundDspTest, PowerOffPlaysUpToNowAndStopsTheSinks) {
  int64_t start = StartAt191();
  time.Idle(start + 7 * kByteNs);  // time has passed, the bus has not looked yet
  dsp.PowerOff();
  EXPECT_EQ(sink.played.size(), 7u);
  EXPECT_EQ(sink.stops, 1);
  EXPECT_EQ(bus.NextEventNs(), kNeverNs);
}

TEST_F(SoundDspTest, PowerOffStopsSinksThatNeverHeardAByte) {
  dsp.PowerOff();
  EXPECT_EQ(sink.stops, 1);
  EXPECT_TRUE(sink.played.empty());
}

}  // namespace
}  // namespace emesig
