// The WAV recording: the card's bytes exactly, in a file that is complete once stopped.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/WavRecorder.h"

namespace emesig {
namespace {

struct WavContents {
  SF_INFO info = {};
  std::vector<uint8_t> bytes;
};

WavContents ReadWav(const std::string& path) {
  WavContents wav;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
  if (file == nullptr) throw std::runtime_error(sf_strerror(nullptr));
  wav.bytes.resize(static_cast<size_t>(wav.info.frames));
  sf_read_raw(file, wav.bytes.data(), static_cast<sf_count_t>(wav.bytes.size()));
  sf_close(file);
  return wav;
}

std::string TempPath(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("emesig-wavtest-") + name)).string();
}

TEST(WavRecorderTest, StoresTheBytesUntouchedAs8BitUnsignedMono) {
  const std::string path = TempPath("bytes.wav");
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
  std::filesystem::remove(path);
}

TEST(WavRecorderTest, AStopWithNothingPlayedLeavesAValidEmptyFile) {
  const std::string path = TempPath("empty.wav");
  {
    WavRecorder recorder(path);
    recorder.Stop();
    recorder.Stop();
    EXPECT_EQ(ReadWav(path).info.frames, 0);
  }
  EXPECT_EQ(ReadWav(path).info.frames, 0);
  std::filesystem::remove(path);
}

TEST(WavRecorderTest, APathThatCannotBeWrittenIsRefusedAtOnce) {
  EXPECT_THROW(WavRecorder("/nonexistent-folder/x.wav"), std::runtime_error);
  EXPECT_THROW(WavRecorder(std::filesystem::temp_directory_path().string()), std::runtime_error);
}

}  // namespace
}  // namespace emesig
