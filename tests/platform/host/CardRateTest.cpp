// The card's time constant sets the rate its sinks play at, and nothing else does: a
// program that picks another time constant is heard at that pitch and recorded at
// that rate.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "platform/host/LiveCardSink.h"
#include "platform/host/WavRecorder.h"
#include "platform/pc/Bus.h"
#include "platform/pc/SoundDsp.h"
#include "platform/pc/TimeBase.h"

namespace emesig {
namespace {

constexpr uint16_t kBase = 0x220;
constexpr uint16_t kReset = kBase + 0x6, kData = kBase + 0xA, kWrite = kBase + 0xC, kStatus = kBase + 0xE;

// Channel 1 gives the card's tone for ever: 16 bytes a cycle.
class ToneDma final : public DmaController {
 public:
  size_t ReadForDevice(int channel, std::span<uint8_t> out) override {
    if (channel != 1) return 0;
    for (uint8_t& byte : out) {
      byte = static_cast<uint8_t>(
          std::lround(128 + 100 * std::sin(2 * std::numbers::pi * static_cast<double>(next++) / 16)));
    }
    return out.size();
  }
  uint64_t next = 0;
};

// Frequency by the phase advance of the signal demodulated at guess.
double ToneFrequency(const std::vector<float>& samples, double rate, double guess) {
  std::complex<double> first, second;
  size_t half = samples.size() / 2;
  for (size_t i = 0; i < samples.size(); ++i) {
    std::complex<double> z = static_cast<double>(samples[i]) *
                             std::polar(1.0, -2 * std::numbers::pi * guess * static_cast<double>(i) / rate);
    (i < half ? first : second) += z;
  }
  return guess +
         std::arg(second * std::conj(first)) / (2 * std::numbers::pi) * rate / static_cast<double>(half);
}

// A PC with the card, its channel fed the tone, and the program's own steps to start
// output at timeConstant; then output runs for seconds of bus time, 5 ms at a time.
struct CardAt {
  CardAt(int timeConstant, CardSink& sink, std::function<void()> every5ms) {
    bus.Map(kBase, dsp.LastPort(), dsp);
    bus.AttachDma(dma);
    dsp.AddSink(sink);
    bus.Out(kReset, 1);
    bus.Out(kReset, 0);
    while ((bus.In(kStatus) & 0x80) == 0) {
    }
    EXPECT_EQ(bus.In(kData), 0xAA);
    // Time constant, speaker on, block length, auto-initialised output.
    for (int value : {0x40, timeConstant, 0xD1, 0x48, 0xFF, 0x07, 0x1C}) {
      while ((bus.In(kWrite) & 0x80) != 0) {
      }
      bus.Out(kWrite, static_cast<uint8_t>(value));
    }
    for (int request = 0; request < 100; ++request) {
      time.Idle(time.Now() + 5'000'000);
      bus.AdvanceDevices();
      every5ms();
    }
    dsp.PowerOff();
  }
  VirtualTime time;
  Bus bus{time};
  SoundDsp dsp{bus, kBase};
  ToneDma dma;
};

TEST(CardRate, TheTimeConstantSetsThePitchHeardLive) {
  for (int timeConstant : {191, 156, 211}) {
    SCOPED_TRACE(timeConstant);
    const double rate = 1e6 / (256 - timeConstant);
    LiveFeed feed(1 << 16);
    LiveCardSink live(feed);
    // Half a second of output, as the stream takes it: at the rate the card announced,
    // to the whole hertz.
    std::vector<float> heard;
    CardAt card(timeConstant, live, [&] {
      for (std::span<const float> got; !(got = feed.samples.AcquireRead(4096)).empty();) {
        heard.insert(heard.end(), got.begin(), got.end());
        feed.samples.CommitRead(got.size());
      }
    });
    EXPECT_EQ(live.Rate(), rate);
    EXPECT_EQ(feed.cardRateHz.load(), std::lround(rate));
    const double streamRate = static_cast<double>(feed.cardRateHz.load());
    EXPECT_NEAR(ToneFrequency(heard, streamRate, streamRate / 16), rate / 16, 0.05);
  }
}

TEST(CardRate, TheTimeConstantSetsTheRecordingsRate) {
  for (int timeConstant : {191, 156, 211}) {
    SCOPED_TRACE(timeConstant);
    const double rate = 1e6 / (256 - timeConstant);
    std::string path = ::testing::TempDir() + "card-rate-" + std::to_string(getpid()) + ".wav";
    {
      WavRecorder wav(path);
      CardAt card(timeConstant, wav, [] {});
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, std::lround(rate));
    EXPECT_NEAR(static_cast<double>(info.frames) / info.samplerate, 0.5, 0.01);
    sf_close(file);
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace emesig
