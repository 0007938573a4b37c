/*
 * Writes the test model's clean signal to a WAV file and decodes it expecting "RO". The test then
 * checks the carrier, that every character lying wholly inside the file is present and right, and
 * that each character's start time matches the sample where it was keyed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/AudioFile.h"
#include "dsp/core/Progress.h"
#include "dsp/core/Resampler.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"
#include "support/EmesigSignal.h"
#include "support/ScratchDir.h"

namespace emesig::dsp {
namespace {

// Setting the expected text makes `Receive` fill `expected` with a tally of correct, wrong, extra
// and missed characters.
ReceiverResult Decode(const std::string& path) {
  Progress quiet(false);
  ReceiverSettings settings;
  settings.expect = "RO";
  AudioReader reader(path);
  return Receive(reader, settings, quiet);
}

TEST(ReceiverDecode, CleanSignalDecodesEveryCharacterWithStageTimes) {
  test::EmesigScript script;
  test::EmesigSignal signal(script);
  test::ScratchDir dir;
  std::string path = dir.Path("clean.wav");
  signal.WriteWav(path);
  ReceiverResult r = Decode(path);
  // The file is removed before any assertion can end the test early.
  std::remove(path.c_str());
  std::printf("%s", FormatReport(r).c_str());
  ASSERT_TRUE(r.signalFound);
  EXPECT_NEAR(r.carrierHz, 15385.0 / 16, 0.01);
  ASSERT_TRUE(r.expected.has_value());
  // Every character that fits wholly in the run, in order, none wrong or extra.
  size_t whole = 0;
  for (size_t i = 0; i < signal.CharacterStarts().size(); ++i) {
    size_t start = signal.CharacterStarts()[i];
    // Even-indexed characters are 'R' and span 528*128 = 67584 samples; odd ones are 'O' and span
    // 69376.
    size_t length = (i % 2 == 0 ? 528 : 542) * 128;
    if (start + length <= signal.Samples().size()) ++whole;
  }
  EXPECT_EQ(r.characters.size(), whole);
  EXPECT_EQ(r.expected->correct, static_cast<int>(whole));
  EXPECT_EQ(r.expected->wrong + r.expected->extra + r.expected->missed, 0);
  for (size_t i = 0; i < r.characters.size() && i < whole; ++i) {
    // A start sample is converted to seconds at 15385 samples per second; for example, sample
    // 30770 becomes 2 s.
    EXPECT_NEAR(r.characters[i].seconds, signal.CharacterStarts()[i] / 15385.0, 0.002);
    EXPECT_EQ(r.characters[i].character, i % 2 ? 'O' : 'R');
  }
}

}  // namespace
}  // namespace emesig::dsp
