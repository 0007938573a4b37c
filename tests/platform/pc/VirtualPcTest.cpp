// The machine as a whole: it owns the card, hands it the sinks, and powers it off once.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "control/Sequence.h"
#include "platform/pc/VirtualPc.h"
#include "state/ProgramExit.h"
#include "state/State.h"
#include "support/ExpectedSignal.h"
#include "support/RecordingSink.h"

namespace emesig {
namespace {

using test::Chunk;
using test::ClassifyChunk;
using test::kChipBytes;
using test::KeyedChips;
using test::RecordingSink;

TEST(VirtualPc, PowersTheCardOffOnceAndAPcWithoutOneGivesItsSinksNothing) {
  struct Case {
    const char* name;
    std::optional<uint16_t> cardPort;
    int stops;
  };
  const Case cases[] = {
      {"card at 220", 0x220, 1},
      {"no card", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    VirtualTime time;
    {
      PcConfig config;
      config.cardPort = c.cardPort;
      VirtualPc pc(config, time);
      pc.AddCardSink(sink);
      // The card answers its reset where it is fitted; an empty bus reads 0xFF.
      pc.Out(0x226, 1);
      pc.Out(0x226, 0);
      for (int i = 0; i < 40; ++i) pc.In(0x22E);
      EXPECT_EQ(pc.In(0x22A), c.cardPort ? 0xAA : 0xFF);
      pc.PowerOff();
      pc.PowerOff();
    }  // and the machine's end powers nothing off again
    EXPECT_EQ(sink.stops, c.stops);
    EXPECT_TRUE(sink.played.empty());
  }
}

// Bus time as it moves while a sound device leads it: only when the program idles, by
// one request of the server at a time, here 20.8 ms of the card's bytes (2.5 chips, a
// little over the 20 ms emesig asks for); a port access takes no time. A stall is a
// host that held emesig up while the clock went on (the wall clock, with no device).
class ServerSteps final : public TimeBase {
 public:
  ServerSteps(int64_t stallAtNs, int64_t stallNs) : stallAtNs_(stallAtNs), stallNs_(stallNs) {}
  int64_t Now() override { return now_; }
  void OnPortAccess() override {}
  void Idle(int64_t untilNs) override {
    if (untilNs <= now_) return;
    now_ += kRequestNs;
    if (now_ >= stallAtNs_ && stallNs_ > 0) {
      now_ += stallNs_;
      stallNs_ = 0;
    }
  }

 private:
  static constexpr int64_t kRequestNs = 20'800'000;
  int64_t stallAtNs_;
  int64_t stallNs_;
  int64_t now_ = 0;
};

// The keyed chips the card played that are not the program's, in order, from the first
// pass that begins with the keying; -1 when the keying is never heard.
int ChipsNotTheProgramsOwn(const std::vector<uint8_t>& played) {
  std::vector<Chunk> keyed = KeyedChips("RORORORORORORO");
  size_t chunks = played.size() / kChipBytes;
  auto chunk = [&](size_t i) { return ClassifyChunk(&played[i * kChipBytes]); };
  for (size_t start = 0; start + 64 <= chunks; start += 64) {
    // The lead-in and the first bit's chips open the keying.
    bool opens = true;
    for (size_t i = 0; i < 16 && opens; ++i) opens = chunk(start + i) == keyed[i];
    if (!opens) continue;
    int wrong = 0;
    for (size_t i = start; i < chunks; ++i) wrong += chunk(i) != keyed[i - start];
    return wrong;
  }
  return -1;
}

TEST(VirtualPc, AWritingProgramKeepsAheadOfTheCardAndALapIsCounted) {
  constexpr int64_t kS = 1'000'000'000;
  struct Case {
    const char* name;
    bool idleOnlyWhileWaiting;
    const char* keys;
    int64_t stallAtNs, stallNs;
    bool wrong;
    uint64_t laps;
  };
  const Case cases[] = {
      // Each key test idles: one chip per request of 2.5 chips, until the card laps it
      // (a writer that falls behind step by step looks at the card all along).
      {"every key test idles", false, "0.6,2.0,3.6,8", 0, 0, true, 0},
      {"only a waiting program idles", true, "0.6,2.0,3.6,8", 0, 0, false, 0},
      // At the second prompt for longer than a ring pass: the ring replays as it should.
      {"held up at a prompt", true, "0.6,4.2,5.0,9", 2 * kS, kS * 3 / 2, false, 0},
      {"held up for a pass while keying", true, "0.6,2.0,3.6,8", 5 * kS, kS * 6 / 10, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink sink;
    ServerSteps time(c.stallAtNs, c.stallNs);
    PcConfig config;
    config.keys = ParseKeyScript(c.keys);
    config.idleOnlyWhileWaiting = c.idleOnlyWhileWaiting;
    VirtualPc pc(config, time);
    pc.AddCardSink(sink);
    ResetState();
    pc.Install();
    EXPECT_THROW(RunProgram(), ProgramExit);
    pc.PowerOff();
    int wrong = ChipsNotTheProgramsOwn(sink.played);
    ASSERT_GE(wrong, 0) << sink.played.size() << " bytes played; screen: " << pc.Screen().Dump();
    EXPECT_EQ(wrong > 0, c.wrong) << wrong << " chips not the program's";
    EXPECT_EQ(pc.RingLaps(), c.laps);
  }
}

}  // namespace
}  // namespace emesig
