// The machine as a whole: it owns the card, hands it the sinks, and powers it off once.
#include <gtest/gtest.h>

#include <optional>

#include "platform/pc/VirtualPc.h"
#include "support/RecordingSink.h"

namespace emesig {
namespace {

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

}  // namespace
}  // namespace emesig
