// The WAV recording: the card's bytes exactly, in a file that is complete once stopped.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/host/WavRecorder.h"
#include "platform/pc/HostStop.h"
#include "support/ScratchDir.h"
#include "support/WavFile.h"

namespace emesig {
namespace {

using test::ReadWav;
using test::WavContents;

TEST(WavRecorderTest, StoresTheBytesUntouchedAs8BitUnsignedMono) {
  test::ScratchDir dir;
  const std::string path = dir.Path("bytes.wav");
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  {
    WavRecorder recorder(path);
    recorder.Play(std::span(bytes).first(1));
    recorder.Play(std::span(bytes).subspan(1, 100));
    recorder.Play(std::span(bytes).subspan(101));
    recorder.Stop();
    // Complete as soon as it is stopped, before the file is closed.
    WavContents wav = ReadWav(path);
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.samplerate, 15385);
    EXPECT_EQ(wav.bytes, bytes);
    EXPECT_TRUE(recorder.Error().empty());
  }
  EXPECT_EQ(ReadWav(path).bytes, bytes);
}

TEST(WavRecorderTest, AStopWithNothingPlayedLeavesAValidEmptyFile) {
  test::ScratchDir dir;
  const std::string path = dir.Path("empty.wav");
  {
    WavRecorder recorder(path);
    recorder.Stop();
    recorder.Stop();
    EXPECT_EQ(ReadWav(path).info.frames, 0);
  }
  EXPECT_EQ(ReadWav(path).info.frames, 0);
}

TEST(WavRecorderTest, APathThatCannotBeWrittenIsRefusedAtOnce) {
  EXPECT_THROW(WavRecorder("/nonexistent-folder/x.wav"), std::runtime_error);
  EXPECT_THROW(WavRecorder(std::filesystem::temp_directory_path().string()), std::runtime_error);
}

std::string FirstTag(const std::string& path) {
  char tag[4] = {};
  std::ifstream(path, std::ios::binary).read(tag, 4);
  return std::string(tag, 4);
}

TEST(WavRecorderTest, TheFileTakesTheRateTheCardAnnouncesFirst) {
  const struct {
    std::vector<double> announced;
    int rate;
  } cases[] = {
      {{}, 15385},  // never announced: the program's own rate
      {{1e6 / 65}, 15385},
      {{1e6 / 56}, 17857},            // rounded to the nearest hertz
      {{1e6 / 131, 1e6 / 65}, 7634},  // a file has one rate: the first
      {{0.0, 1e6 / 65}, 15385},       // nonsense is no announcement of a rate
  };
  test::ScratchDir dir;
  const std::string path = dir.Path("rate.wav");
  const std::vector<uint8_t> bytes(40000, 0x80);
  for (const auto& c : cases) {
    {
      WavRecorder recorder(path);
      for (double rate : c.announced) recorder.Start(rate);
      recorder.Play(bytes);
    }
    WavContents wav = ReadWav(path);
    EXPECT_EQ(wav.info.samplerate, c.rate) << c.rate;
    EXPECT_EQ(wav.bytes, bytes) << c.rate;
  }
}

// Without Stop, as after a kill: the header already counts all but the last second.
TEST(WavRecorderTest, TheHeaderKeepsUpWhileTheCardPlays) {
  const struct {
    int64_t syncIntervalNs;
    size_t played;
    int64_t mayLose;
  } cases[] = {
      {1'000'000'000, 2 * 15385 + 7, 15385},  // a second of audio at most
      {0, 1000, 0},                           // a second of wall time gone at every byte
  };
  test::ScratchDir dir;
  const std::string path = dir.Path("live.wav");
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < 2 * 15385 + 7; ++i) bytes.push_back(static_cast<uint8_t>(i * 13));
  for (const auto& c : cases) {
    WavConfig config;
    config.syncIntervalNs = c.syncIntervalNs;
    WavRecorder recorder(path, config);
    recorder.Start(1e6 / 65);
    // A kill between a write of data and the header after it loses that write: never
    // more than a second.
    uintmax_t size = std::filesystem::file_size(path);
    for (size_t at = 0; at < c.played; at += 100) {
      recorder.Play(std::span(bytes).subspan(at, std::min<size_t>(100, c.played - at)));
      uintmax_t now = std::filesystem::file_size(path);
      EXPECT_LE(now - size, 15385u) << "a write of " << now - size << " bytes at " << at;
      size = now;
    }
    WavContents wav = ReadWav(path);
    EXPECT_LE(wav.info.frames, static_cast<int64_t>(c.played)) << c.played;
    EXPECT_GE(wav.info.frames, static_cast<int64_t>(c.played) - c.mayLose) << c.played;
    EXPECT_TRUE(std::equal(wav.bytes.begin(), wav.bytes.end(), bytes.begin())) << c.played;
  }
}

// The switch point is lowered so the test need not write 4 GiB (bench/WavPast4GiB does).
TEST(WavRecorderTest, DataPastThePlainWavLimitGetsAnRf64Header) {
  const struct {
    size_t played;
    const char* tag;
    int format;
  } cases[] = {
      {4000, "RIFF", SF_FORMAT_WAV},
      {5000, "RF64", SF_FORMAT_RF64},
  };
  test::ScratchDir dir;
  const std::string path = dir.Path("rf64.wav");
  for (const auto& c : cases) {
    WavConfig config;
    config.plainWavLimitBytes = 4500;  // what RIFF's size field counts: header less 8, and data
    std::vector<uint8_t> bytes(c.played);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    {
      WavRecorder recorder(path, config);
      recorder.Play(bytes);
      recorder.Stop();
      EXPECT_EQ(FirstTag(path), c.tag) << c.played;
    }
    WavContents wav = ReadWav(path);
    EXPECT_EQ(wav.info.format, c.format | SF_FORMAT_PCM_U8) << c.played;
    EXPECT_EQ(wav.bytes, bytes) << c.played;
  }
}

// The first write that fails ends the run at once with the reason; the end of the run
// then plays out and stops the card without a second throw.
TEST(WavRecorderTest, AFailedWriteEndsTheRunAtOnceAndIsReported) {
  WavRecorder recorder("/dev/full");
  try {
    recorder.Play(std::vector<uint8_t>(20000, 0x80));
    ADD_FAILURE() << "a failed write went on";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.code, kExitUsage);
    EXPECT_NE(stop.message.find("No space left"), std::string::npos) << stop.message;
  }
  EXPECT_NO_THROW(recorder.Play(std::vector<uint8_t>(20000, 0x80)));
  recorder.Stop();
  EXPECT_NE(recorder.Error().find("No space left"), std::string::npos) << recorder.Error();
}

}  // namespace
}  // namespace emesig
