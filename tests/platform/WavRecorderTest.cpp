// The WAV recording: the card's bytes exactly, in a file that is complete once stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "platform/WavRecorder.h"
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
  // 3 MiB plus 17 bytes of the pattern i * 7 mod 256, written as 1 byte, then 100, then the rest,
  // so splitting cannot hide a lost or reordered byte.
  for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) bytes.push_back(static_cast<uint8_t>(i * 7));
  {
    WavRecorder recorder(path);
    recorder.Play(std::span(bytes).first(1));
    recorder.Play(std::span(bytes).subspan(1, 100));
    recorder.Play(std::span(bytes).subspan(101));
    recorder.Stop();
    // Complete as soon as it is stopped, before the file is closed.
    WavContents wav = ReadWav(path);
    // The test expects 15385 Hz unsigned 8-bit mono even though the recorder is never told a rate.
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.samplerate, 15385);
    EXPECT_EQ(wav.bytes, bytes);
    EXPECT_TRUE(recorder.Error().empty());
  }
  // Read again after the recorder is destroyed: closing must leave the bytes as they were.
  EXPECT_EQ(ReadWav(path).bytes, bytes);
}

TEST(WavRecorderTest, AStopWithNothingPlayedLeavesAValidEmptyFile) {
  test::ScratchDir dir;
  const std::string path = dir.Path("empty.wav");
  {
    WavRecorder recorder(path);
    recorder.Stop();
    // A second Stop must leave the file as valid as the first one did.
    recorder.Stop();
    EXPECT_EQ(ReadWav(path).info.frames, 0);
  }
  EXPECT_EQ(ReadWav(path).info.frames, 0);
}

TEST(WavRecorderTest, APathThatCannotBeWrittenIsRefusedAtOnce) {
  // The first path has no parent directory; the second is the temp directory itself, which cannot
  // be opened as a file.
  EXPECT_THROW(WavRecorder("/nonexistent-folder/x.wav"), std::runtime_error);
  EXPECT_THROW(WavRecorder(std::filesystem::temp_directory_path().string()), std::runtime_error);
}

}  // namespace
}  // namespace emesig
