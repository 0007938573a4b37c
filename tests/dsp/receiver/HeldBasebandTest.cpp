// The receiver on a baseband a front end already made (as the live decoder holds
// it) decodes as the receiver fed the audio itself, and a stretch cut from a
// running front end counts its times from its own first sample.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/BasebandFront.h"
#include "dsp/core/Progress.h"
#include "dsp/core/Resampler.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/receiver/Receiver.h"
#include "support/EmesigSignal.h"

namespace emesig::dsp {
namespace {

constexpr double kRate = 12000;

std::vector<double> Heard(double seconds) {
  test::EmesigScript script;
  script.keyingAt = 4;
  script.endAt = seconds;
  PathSettings path;
  path.snrDb = -14;
  path.offsetHz = 13;
  path.driftHzPerMin = 0.5;
  path.delaySeconds = 0.4;
  path.seed = 3;
  const double source = test::EmesigSignal::kRate;
  return Resample(ApplyPath(test::EmesigSignal(script).AsDouble(), source, path), source, kRate);
}

ReceiverResult FromAudio(const std::vector<double>& audio) {
  Receiver receiver(ReceiverSettings{}, kRate);
  receiver.Push(std::span<const double>(audio));
  Progress quiet(false);
  return receiver.Finish(quiet);
}

ReceiverResult FromBaseband(std::vector<Complex> baseband) {
  Receiver receiver(ReceiverSettings{}, kRate, std::move(baseband));
  Progress quiet(false);
  return receiver.Finish(quiet);
}

TEST(HeldBaseband, DecodesAsTheAudioItself) {
  const std::vector<double> audio = Heard(45);
  BasebandFront front(kRate);
  front.Push(std::span<const double>(audio));
  const ReceiverResult held = FromBaseband(front.Finish());
  const ReceiverResult fed = FromAudio(audio);
  ASSERT_TRUE(fed.signalFound);
  EXPECT_TRUE(held.signalFound);
  EXPECT_EQ(held.inputRate, kRate);
  EXPECT_NEAR(held.seconds, fed.seconds, 1.0 / kBasebandRate);
  EXPECT_EQ(held.carrierHz, fed.carrierHz);
  EXPECT_EQ(held.codeEvidence, fed.codeEvidence);
  ASSERT_EQ(held.characters.size(), fed.characters.size());
  for (size_t i = 0; i < fed.characters.size(); ++i) {
    EXPECT_EQ(held.characters[i].character, fed.characters[i].character) << i;
    EXPECT_EQ(held.characters[i].seconds, fed.characters[i].seconds) << i;
  }
}

// The last 30 s of a front end that ran on from the start, as acquisition takes
// them: every character whole in the stretch is found at its place in the run.
TEST(HeldBaseband, AStretchCountsFromItsFirstSample) {
  const std::vector<double> audio = Heard(50);
  BasebandFront front(kRate);
  front.Push(std::span<const double>(audio));
  std::vector<Complex> all;
  front.Take(all);
  const size_t first = all.size() - static_cast<size_t>(30 * kBasebandRate);
  const double start = static_cast<double>(first) / kBasebandRate;
  const ReceiverResult stretch =
      FromBaseband(std::vector<Complex>(all.begin() + static_cast<long>(first), all.end()));
  const ReceiverResult whole = FromAudio(audio);
  ASSERT_TRUE(stretch.signalFound);
  ASSERT_GE(stretch.characters.size(), 5u);
  // The carrier at the stretch's middle, as each measured it.
  const double middle = 15;
  EXPECT_NEAR(stretch.carrierHz + stretch.carrier.driftHzPerSec * middle,
              whole.carrierHz + whole.carrier.driftHzPerSec * (start + middle), 0.05);
  for (const CharacterReport& c : stretch.characters) {
    bool found = false;
    for (const CharacterReport& w : whole.characters)
      found = found || (std::abs(w.seconds - (c.seconds + start)) < 0.02 && w.character == c.character);
    EXPECT_TRUE(found) << c.character << " at " << c.seconds + start << " s";
  }
}

}  // namespace
}  // namespace emesig::dsp
