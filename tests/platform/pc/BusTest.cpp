// The bus's one horizon: devices and the key script are timed on the same clock.
#include <gtest/gtest.h>

#include "platform/pc/Bus.h"
#include "platform/pc/Keyboard.h"
#include "platform/pc/TimeBase.h"

namespace emesig {
namespace {

// A device with one pending event, which passes once it is run on to its time.
class OneEventDevice final : public Device {
 public:
  explicit OneEventDevice(int64_t atNs) : atNs_(atNs) {}
  uint8_t Read(uint16_t) override { return 0; }
  void Write(uint16_t, uint8_t) override {}
  void Advance(int64_t nowNs) override {
    if (nowNs >= atNs_) atNs_ = kNeverNs;
  }
  int64_t NextEventNs() const override { return atNs_; }

 private:
  int64_t atNs_;
};

TEST(Bus, TheHorizonIsTheEarliestEventOfDevicesAndKeys) {
  struct Case {
    const char* name;
    int64_t deviceNs;
    const char* keys;  // empty: no script
    int64_t horizonNs;
  };
  const Case cases[] = {
      {"device first", 3'000, "0.000005", 3'000},  {"key first", 5'000, "0.000003", 3'000},
      {"only a key", kNeverNs, "0.000003", 3'000}, {"only the device", 4'000, "", 4'000},
      {"nothing due", kNeverNs, "", kNeverNs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualTime time;
    Bus bus(time);
    OneEventDevice device(c.deviceNs);
    Keyboard keyboard;
    if (*c.keys != '\0') keyboard.Schedule(ParseKeyScript(c.keys));
    bus.Map(0x300, 0x30F, device);
    bus.Attach(keyboard);
    EXPECT_EQ(bus.NextEventNs(), c.horizonNs);
  }
}

TEST(Bus, AScriptedKeyIsPressedByTheFirstAccessAtItsTime) {
  VirtualTime time;
  Bus bus(time);
  OneEventDevice device(2'000);
  Keyboard keyboard;
  keyboard.Schedule(ParseKeyScript("0.000003"));
  bus.Map(0x300, 0x30F, device);
  bus.Attach(keyboard);

  bus.In(0x300);  // 1 µs
  bus.In(0x300);  // 2 µs: the device's event passes, the key's is next
  EXPECT_FALSE(keyboard.Waiting());
  EXPECT_EQ(bus.NextEventNs(), 3'000);
  bus.In(0x300);  // 3 µs
  EXPECT_TRUE(keyboard.Waiting());
  EXPECT_EQ(bus.NextEventNs(), kNeverNs);
}

}  // namespace
}  // namespace emesig
