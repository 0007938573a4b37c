// The live path's small pieces: picking a source by name, the waterfall's columns and the
// event line's escapes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/DevicePick.h"
#include "dsp/core/SignalFormat.h"
#include "listen/EventLine.h"
#include "listen/SoundInput.h"
#include "listen/Waterfall.h"

namespace emesig::listen {
namespace {

TEST(PickDevice, InputsByExactNameThenOnePartOfANameOrDescription) {
  const std::vector<SoundSource> sources = {
      {"alsa_input.usb-Burr-Brown", "USB Audio CODEC Analog Mono", 48000, false, true},
      {"alsa_output.pci.monitor", "Monitor of Built-in Audio", 44100, true, false},
      {"null", "Null Output", 48000, false, false},
      {"null.monitor", "Monitor of Null Output", 48000, true, false},
  };
  struct Case {
    const char* name;
    const char* picked;  // nullptr: refused
  } cases[] = {
      {"null", "null"},                        // exact, though "null.monitor" contains it
      {"NULL.MON", "null.monitor"},            // a part, any case
      {"codec", "alsa_input.usb-Burr-Brown"},  // a part of the description
      {"monitor", nullptr},                    // two monitors
      {"speaker", nullptr},                    // none
  };
  for (const Case& c : cases) {
    const SoundSource* s = PickDevice(sources, c.name);
    if (c.picked == nullptr) {
      EXPECT_EQ(s, nullptr) << c.name;
    } else {
      ASSERT_NE(s, nullptr) << c.name;
      EXPECT_EQ(s->name, c.picked) << c.name;
    }
  }
}

TEST(Waterfall, ALineShowsInItsColumn) {
  const double rate = dsp::kBasebandRate;
  for (double hz : {-62.0, 0.0, 37.5}) {
    std::vector<dsp::Complex> z(static_cast<size_t>(rate));
    for (size_t n = 0; n < z.size(); ++n)
      z[n] = std::polar(1.0, 2 * std::numbers::pi * (hz + 5) * static_cast<double>(n) / rate);
    std::vector<double> row = WaterfallRow(z, 5, 100, 80);  // centred on +5 Hz
    auto peak = std::max_element(row.begin(), row.end()) - row.begin();
    EXPECT_NEAR(static_cast<double>(peak), (hz + 100) / 200 * 80, 1.0) << hz;
    EXPECT_EQ(ShadeRow(row)[static_cast<size_t>(peak)], '@') << hz;
  }
}

TEST(EventLine, CharactersThatWouldBreakTheFieldsAreEscaped) {
  EXPECT_EQ(CharacterToken('R'), "R");
  EXPECT_EQ(CharacterToken(' '), "\\x20");
  EXPECT_EQ(CharacterToken('\\'), "\\x5C");
  EXPECT_EQ(CharacterToken('\x0F'), "\\x0F");
  LiveEvent e;
  e.kind = LiveEvent::Kind::Character;
  e.heardSeconds = 57.75;
  e.character.character = '=';
  e.character.parityOk = false;
  e.character.seconds = 52.1334;
  e.character.bits = "10111100";
  EXPECT_EQ(FormatEvent(e, "T"),
            "T 57.750 character char== parity=bad at=52.133 ebn0=0.0 corr=0.00 margin=0.00 bits=10111100");
}

// A run ended before a single try fits in it: the deep line tells of no best try.
TEST(EventLine, DeepLineWithoutATryHasNoBestTry) {
  DeepReport report;
  report.heardSeconds = 0.5;
  report.whole = true;
  report.result.seconds = 0.5;
  EXPECT_EQ(FormatDeep(report, "T"), "T 0.500 deep minutes=0.01 whole=yes detected=no pfa=1 tries=0");
  report.result.tried = true;
  EXPECT_NE(FormatDeep(report, "T").find(" hz="), std::string::npos);
}

}  // namespace
}  // namespace emesig::listen
