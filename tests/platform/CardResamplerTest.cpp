#include "platform/CardResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/LiveCardSink.h"

namespace emesig {
namespace {

constexpr double kDeviceRate = 48000;
constexpr unsigned kFrames = 480;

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

class CardResamplerTest : public ::testing::Test {
 protected:
  // Runs n callbacks, keeping the queue about 40 ms ahead as the program thread would.
  std::vector<float> Play(int callbacks) {
    std::vector<float> heard;
    std::vector<float> block(kFrames);
    for (int k = 0; k < callbacks; ++k) {
      while (written < feed.consumed.load() + 615) {
        std::vector<uint8_t> bytes = CardTone(64, written);
        sink.Play(bytes);
        written += bytes.size();
      }
      resampler.Render(block.data(), kFrames);
      heard.insert(heard.end(), block.begin(), block.end());
    }
    return heard;
  }

  LiveFeed feed;
  LiveCardSink sink{feed};
  CardResampler resampler{feed, kDeviceRate};
  uint64_t written = 0;
};

TEST_F(CardResamplerTest, PlaysTheCardToneAtTheCardRateWithoutUnderruns) {
  std::vector<float> heard = Play(600);  // 6 s
  std::vector<float> steady(heard.begin() + 4800, heard.end());
  EXPECT_NEAR(ToneFrequency(steady, kDeviceRate, 961.5), 1e6 / 65 / 16, 0.01);
  double power = 0;
  for (float s : steady) power += s * s;
  EXPECT_NEAR(std::sqrt(power / static_cast<double>(steady.size())), 127.0 / 128 / std::sqrt(2.0), 0.01);
  EXPECT_EQ(feed.underruns.load(), 0u);
  // Bytes taken follow the device: 15384.6 per second of output, give or take one pull.
  double seconds = static_cast<double>(heard.size()) / kDeviceRate;
  EXPECT_NEAR(static_cast<double>(feed.consumed.load()), seconds * kCardByteRate, 500);
}

TEST_F(CardResamplerTest, IsSilentBeforeTheCardPlaysAndAfterItStops) {
  std::vector<float> block(kFrames, 1.0f);
  resampler.Render(block.data(), kFrames);
  for (float s : block) ASSERT_EQ(s, 0.0f);

  Play(50);
  sink.Stop();
  resampler.Render(block.data(), kFrames);
  for (float s : block) ASSERT_EQ(s, 0.0f);
  EXPECT_EQ(feed.underruns.load(), 0u);
  EXPECT_EQ(feed.bytes.Available(), 0u);  // the queued lead is dropped, not played out
}

TEST_F(CardResamplerTest, CountsACallbackThatFindsTheQueueEmptyWhilePlaying) {
  Play(50);
  std::vector<float> block(kFrames);
  // The program thread falls behind: the queue runs dry within a few callbacks.
  for (int k = 0; k < 20; ++k) resampler.Render(block.data(), kFrames);
  EXPECT_EQ(feed.underruns.load(), 1u);
  uint64_t padded = feed.paddedBytes.load();
  EXPECT_GT(padded, 5 * 154u);  // at least 5 of the 20 callbacks' worth of bytes were missing
  Play(50);
  EXPECT_EQ(feed.underruns.load(), 1u);  // fed again: no new gap
  EXPECT_EQ(feed.paddedBytes.load(), padded);
}

}  // namespace
}  // namespace emesig
