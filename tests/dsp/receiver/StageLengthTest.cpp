// The generator's own recordings with each stage held as long as an operator
// likes: the carrier is never taken from a reversal sideband, and every character
// keyed is decoded right, the first one too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dsp/core/AudioFile.h"
#include "dsp/core/Progress.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/report/ReportWriter.h"

namespace emesig::dsp {
namespace {

// Gap between the third and fourth key times; the first three keys come `held` seconds apart.
constexpr double kKeyingSeconds = 25;

class StageLength : public ::testing::TestWithParam<double> {};

TEST_P(StageLength, CarrierWithinATenthOfAHertzAndEveryCharacterRight) {
  const double held = GetParam();
  const std::string path =
      (std::filesystem::temp_directory_path() /
       ("emesig_stages_" + std::to_string(::getpid()) + "_" + std::to_string(held) + ".wav"))
          .string();
  char keys[96];
  // With held 8 the string is "8,16,24,49": %g drops the trailing zeros of whole seconds.
  std::snprintf(keys, sizeof keys, "%g,%g,%g,%g", held, 2 * held, 3 * held, 3 * held + kKeyingSeconds);
  std::string command =
      std::string(EMESIG_BINARY) + " --fast --audio none --keys " + keys + " --wav " + path + " > /dev/null";
  // Stops the test at once if the generator run fails, before a WAV that may not exist is opened.
  ASSERT_EQ(std::system(command.c_str()), 0);
  Progress quiet(false);
  ReceiverSettings settings;
  settings.expect = "RO";
  AudioReader reader(path);
  ReceiverResult r = Receive(reader, settings, quiet);
  // The recording is removed before any assertion, so a failing ASSERT below does not leave it in
  // the temp directory.
  std::remove(path.c_str());
  const std::string report = FormatReport(r);
  ASSERT_TRUE(r.signalFound) << report;
  EXPECT_NEAR(r.carrierHz, kNominalCarrier, 0.1) << report;
  ASSERT_TRUE(r.expected.has_value()) << report;
  // At least four expected characters have to be compared, so a run that keys little cannot pass
  // on a short count.
  EXPECT_GE(r.expected->sent, 4) << report;
  EXPECT_EQ(r.expected->correct, r.expected->sent) << report;
  EXPECT_EQ(r.expected->wrong + r.expected->missed + r.expected->extra, 0) << report;
  ASSERT_FALSE(r.characters.empty());
  // The first decoded character must be the first one expected, 'R', with good parity, so the
  // keying's start is not lost.
  EXPECT_EQ(r.characters.front().character, 'R') << report;
  EXPECT_TRUE(r.characters.front().parityOk) << report;
}

// Names truncate the parameter to whole seconds, 8.0 giving "8s"; the four values stay distinct
// names.
INSTANTIATE_TEST_SUITE_P(Held, StageLength, ::testing::Values(1.0, 8.0, 30.0, 60.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)) + "s"; });

}  // namespace
}  // namespace emesig::dsp
