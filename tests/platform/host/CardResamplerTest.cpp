#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/host/AudioOutput.h"
#include "platform/host/CardResampler.h"
#include "platform/host/DeviceTime.h"
#include "platform/host/LiveCardSink.h"

namespace emesig {
namespace {

constexpr double kDeviceRate = 48000;
// One request of the server.
const size_t kFrames = static_cast<size_t>(kDeviceRate) * AudioOutputConfig{}.requestMs / 1000;
constexpr double kCardRate = 1e9 / 65'000;

// The card's tone: 16 samples a cycle, rounded as 8-bit unsigned, 128 the middle.
std::vector<uint8_t> CardTone(size_t count, size_t first = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) {
    double s = std::sin(2 * std::numbers::pi * static_cast<double>(first + i) / 16.0);
    bytes[i] = static_cast<uint8_t>(std::lround(128 + 127 * s));
  }
  return bytes;
}

// Frequency by the phase advance of the demodulated signal at the expected tone.
double ToneFrequency(const std::vector<float>& samples, double rate, double guess) {
  double re1 = 0, im1 = 0, re2 = 0, im2 = 0;
  size_t half = samples.size() / 2;
  for (size_t i = 0; i < samples.size(); ++i) {
    double angle = -2 * std::numbers::pi * guess * static_cast<double>(i) / rate;
    double re = samples[i] * std::cos(angle), im = samples[i] * std::sin(angle);
    (i < half ? re1 : re2) += re;
    (i < half ? im1 : im2) += im;
  }
  double turn = std::remainder(std::atan2(im2, re2) - std::atan2(im1, re1), 2 * std::numbers::pi);
  return guess + turn / (2 * std::numbers::pi) * rate / static_cast<double>(half);
}

double Rms(const float* samples, size_t count) {
  double power = 0;
  for (size_t i = 0; i < count; ++i) power += samples[i] * samples[i];
  return std::sqrt(power / static_cast<double>(count));
}

// The program thread and the audio thread in turn: the card keeps the ring the lead
// ahead of what the device has taken, as bus time led by the device would.
struct LivePath {
  explicit LivePath(double cardRate) : cardRate(cardRate) {
    sink.SetDeviceRate(kDeviceRate);
    sink.Start(cardRate);
  }
  CardResampler& Resampler() { return *feed.resampler.load(); }
  void Refill() {
    while (written < feed.samples.Read() + static_cast<uint64_t>(cardRate * DeviceTime::kLeadNs / 1e9)) {
      sink.Play(CardTone(16, written));
      written += 16;
    }
  }
  std::vector<float> Play(int callbacks, bool feedIt = true) {
    std::vector<float> heard;
    std::vector<float> block(kFrames);
    for (int k = 0; k < callbacks; ++k) {
      if (feedIt) Refill();
      CardResampler::Rendered rendered = Resampler().Render(block.data(), kFrames);
      gaps += rendered.gapBegan;
      missing += rendered.missing;
      heard.insert(heard.end(), block.begin(), block.end());
    }
    return heard;
  }

  double cardRate;
  LiveFeed feed;
  LiveCardSink sink{feed};
  uint64_t written = 0;
  uint64_t gaps = 0, missing = 0;
};

TEST(CardResampler, PlaysTheCardToneAtThePitchOfTheCardsAnnouncedRateWithoutGaps) {
  for (double rate : {kCardRate, 1e6 / 100, 1e6 / 45}) {
    SCOPED_TRACE(rate);
    LivePath path(rate);
    std::vector<float> heard = path.Play(300);  // 3 s
    std::vector<float> steady(heard.begin() + 4800, heard.end());
    EXPECT_NEAR(ToneFrequency(steady, kDeviceRate, rate / 16), rate / 16, 0.01);
    EXPECT_NEAR(Rms(steady.data(), steady.size()), 127.0 / 128 / std::sqrt(2.0), 0.01);
    EXPECT_EQ(path.gaps, 0u);
    EXPECT_EQ(path.missing, 0u);
    // Samples taken follow the device: the card's rate per second of output, give or
    // take what the resampler holds.
    double seconds = static_cast<double>(heard.size()) / kDeviceRate;
    EXPECT_NEAR(static_cast<double>(path.feed.samples.Read()), seconds * rate, rate * 0.01);
  }
}

TEST(CardResampler, PlaysOutWhatTheCardQueuedBeforeItStoppedThenFallsSilent) {
  LivePath path(kCardRate);
  path.Play(50);
  uint64_t queued = path.written - path.feed.samples.Read();
  ASSERT_GT(queued, 50u);
  path.sink.Stop();
  std::vector<float> after = path.Play(10, false);
  // All of the queue is heard as tone, and no gap is counted for the end.
  EXPECT_EQ(path.feed.samples.Read(), path.written);
  double queuedFrames = static_cast<double>(queued) / kCardRate * kDeviceRate;
  EXPECT_NEAR(Rms(after.data(), static_cast<size_t>(queuedFrames)), 0.70, 0.03);
  EXPECT_LT(Rms(after.data() + 6 * kFrames, 4 * kFrames), 1e-4);
  EXPECT_EQ(path.gaps, 0u);
  EXPECT_EQ(path.missing, 0u);
}

TEST(CardResampler, CountsAGapWhenTheRingRunsDryWhileTheCardPlays) {
  LivePath path(kCardRate);
  path.Play(50);
  // The program thread falls behind for 200 ms: the ring runs dry within a few callbacks.
  path.Play(static_cast<int>(200 / AudioOutputConfig{}.requestMs), false);
  EXPECT_EQ(path.gaps, 1u);
  EXPECT_GT(path.missing, static_cast<uint64_t>(0.15 * kCardRate));
  EXPECT_LT(path.missing, static_cast<uint64_t>(0.2 * kCardRate));
  uint64_t missing = path.missing;
  path.Play(50);
  EXPECT_EQ(path.gaps, 1u);  // fed again: no new gap
  EXPECT_EQ(path.missing, missing);
}

TEST(CardResampler, MakesWhatTheRingFeedsAndTheRestOnceRefilledWithoutSilence) {
  // Requests of twice the usual size, more than the ring's lead: the server asks so after
  // a stall of its own. Padding the rest at once would be heard as silence every time.
  LivePath path(kCardRate);
  path.Play(50);
  std::vector<float> heard;
  std::vector<float> block(2 * kFrames);
  int parts = 0;
  for (int k = 0; k < 100; ++k) {
    for (size_t made = 0; made < block.size(); ++parts) {
      path.Refill();
      CardResampler::Rendered rendered =
          path.Resampler().Render(block.data() + made, block.size() - made, false);
      ASSERT_GT(rendered.frames, 0u);
      made += rendered.frames;
      path.gaps += rendered.gapBegan;
      path.missing += rendered.missing;
    }
    heard.insert(heard.end(), block.begin(), block.end());
  }
  EXPECT_GT(parts, 150);  // most requests took two parts
  EXPECT_EQ(path.gaps, 0u);
  EXPECT_EQ(path.missing, 0u);
  // Unbroken: every millisecond holds the tone at its full level.
  for (size_t at = 0; at + 48 <= heard.size(); at += 48) {
    ASSERT_NEAR(Rms(heard.data() + at, 48), 127.0 / 128 / std::sqrt(2.0), 0.05) << "at frame " << at;
  }
  EXPECT_NEAR(ToneFrequency(heard, kDeviceRate, kCardRate / 16), kCardRate / 16, 0.01);

  // A ring left dry makes nothing and counts no gap: the rest is the program thread's.
  path.Play(5, false);
  EXPECT_EQ(path.Resampler().Render(block.data(), kFrames, false).frames, 0u);
}

}  // namespace
}  // namespace emesig
