// The one WAV stream writer: a file standard tools read at every moment, in either sample
// format, that turns into RF64 in place once plain WAV's sizes no longer hold it.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/WavStreamWriter.h"
#include "support/ScratchDir.h"

namespace emesig {
namespace {

constexpr int kLiveRateHz = 12000;

// What a killed live run leaves: every block written so far, in a file a reader opens.
TEST(WavStreamWriter, SixteenBitReadableAfterEveryBlockWithoutClosing) {
  test::ScratchDir dir;
  const std::string path = dir.Path("live.wav");
  {
    WavStreamWriter writer(path,
                           {.samples = WavSamples::kSigned16, .rateHz = kLiveRateHz, .syncIntervalNs = 0});
    std::vector<int16_t> block(600);
    for (int b = 0; b < 3; ++b) {
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(b * 1000 - static_cast<int>(i));
      EXPECT_TRUE(writer.Write(block));
      SF_INFO info{};
      SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
      ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
      EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
      EXPECT_EQ(info.frames, 600 * (b + 1));
      EXPECT_EQ(info.samplerate, kLiveRateHz);
      std::vector<short> back(static_cast<size_t>(info.frames));
      sf_read_short(f, back.data(), info.frames);
      sf_close(f);
      EXPECT_TRUE(std::equal(block.begin(), block.end(), back.end() - 600)) << b;
    }
  }  // destroyed unclosed, as a killed run leaves it
  EXPECT_THROW(WavStreamWriter("/nonexistent-dir/x.wav", {.rateHz = kLiveRateHz}), WavStreamError);
}

std::vector<uint8_t> FileBytes(const std::string& path, size_t at, size_t n) {
  std::vector<uint8_t> bytes(n);
  std::ifstream(path, std::ios::binary)
      .seekg(static_cast<std::streamoff>(at))
      .read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
  return bytes;
}

uint64_t Le64(const std::vector<uint8_t>& b) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
  return v;
}

// The switch point is lowered so the test need not write 4 GiB (bench/WavPast4GiB does).
TEST(WavStreamWriter, PastThePlainLimitTheHeaderBecomesRf64InPlace) {
  const struct {
    WavSamples samples;
    size_t bytes;
    const char* tag;
    int format;
  } cases[] = {
      {WavSamples::kUnsigned8, 4000, "RIFF", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
      {WavSamples::kUnsigned8, 5000, "RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_U8},
      {WavSamples::kSigned16, 4000, "RIFF", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
      {WavSamples::kSigned16, 5000, "RF64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16},
  };
  constexpr size_t kDs64SampleCountAt = 12 + 8 + 16;  // RIFF, ds64's header, two sizes
  test::ScratchDir dir;
  const std::string path = dir.Path("rf64.wav");
  for (const auto& c : cases) {
    const int perSample = c.samples == WavSamples::kSigned16 ? 2 : 1;
    std::vector<uint8_t> bytes(c.bytes);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    {
      // What RIFF's size field counts: the header less 8, and the data.
      WavStreamWriter writer(
          path, {.samples = c.samples, .rateHz = 8000, .plainWavLimitBytes = 4500, .syncIntervalNs = 0});
      // In small writes, so the header is rewritten at each, across the switch.
      for (size_t at = 0; at < bytes.size(); at += 500) writer.Write(std::span(bytes).subspan(at, 500));
      EXPECT_TRUE(writer.Flush()) << writer.Error();
      std::vector<uint8_t> tag = FileBytes(path, 0, 4);
      EXPECT_EQ(std::string(tag.begin(), tag.end()), c.tag) << c.bytes << " " << perSample;
    }
    if (std::strcmp(c.tag, "RF64") == 0) {
      EXPECT_EQ(Le64(FileBytes(path, kDs64SampleCountAt, 8)), c.bytes / perSample) << perSample;
    }
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, c.format) << c.bytes << " " << perSample;
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(c.bytes) / perSample);
    EXPECT_EQ(info.samplerate, 8000);
    std::vector<uint8_t> back(c.bytes);
    EXPECT_EQ(sf_read_raw(f, back.data(), static_cast<sf_count_t>(back.size())),
              static_cast<sf_count_t>(c.bytes));
    sf_close(f);
    EXPECT_EQ(back, bytes) << c.bytes << " " << perSample;
  }
}

// The live recording stops the run at the block the disk refused, so that write must say so.
TEST(WavStreamWriter, TheWriteThatFailsSaysSo) {
  WavStreamWriter writer("/dev/full",
                         {.samples = WavSamples::kSigned16, .rateHz = kLiveRateHz, .syncIntervalNs = 0});
  EXPECT_FALSE(writer.Write(std::vector<int16_t>(600)));
  EXPECT_NE(writer.Error().find("No space left"), std::string::npos) << writer.Error();
  EXPECT_FALSE(writer.Close());
}

}  // namespace
}  // namespace emesig
