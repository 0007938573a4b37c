/*
 * Checks how audio files are opened and written. Bytes of no known format must be refused with a
 * message that says so, and the output's name must choose its format, with an unwritable extension
 * refused rather than given a WAV. Each helper turns an AudioError into its message, or an empty
 * string when nothing is thrown, and each test looks in that message for its expected text.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/core/AudioFile.h"
#include "support/ScratchDir.h"

namespace emesig::dsp {
namespace {

// Only AudioError is caught, so any other exception still fails the test instead of reading as an
// empty message.
std::string ErrorOpening(const std::string& path) {
  try {
    AudioReader reader(path);
  } catch (const AudioError& e) {
    return e.what();
  }
  return {};
}

std::string ErrorWriting(const std::string& path) {
  try {
    // 1200 samples at 12000 Hz is 100 ms. The frame count read back below must match it.
    PcmWriter writer(path, 12000);
    writer.Write(std::vector<double>(1200, 0.25));
    writer.Close();
  } catch (const AudioError& e) {
    return e.what();
  }
  return {};
}

// Bytes that the MP3 decoder would take for audio, and a file it cannot place.
TEST(AudioFileTest, NoiseOutOfAFileOfNoKnownFormatIsRefusedAsSuch) {
  test::ScratchDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* said;
  };
  // Built with length 4 so the zero byte in the middle is kept rather than ending the string.
  std::string frameSyncGarbage = std::string("\xff\xff\x00\x01", 4);
  for (int i = 0; i < 200; ++i) frameSyncGarbage += "garbage";
  for (const Case& c : {Case{"sync.wav", frameSyncGarbage, "not a sound file of a known format"},
                        Case{"text.wav", std::string(4000, 'x'), "not recognised"}}) {
    std::ofstream(dir.Path(c.name), std::ios::binary) << c.bytes;
    std::string error = ErrorOpening(dir.Path(c.name));
    EXPECT_NE(error.find(c.said), std::string::npos) << c.name << ": " << error;
  }
}

// The name says the format; one that is not written here is refused, not given a WAV.
TEST(AudioFileTest, TheOutputsNameChoosesItsFormatOrIsRefused) {
  test::ScratchDir dir;
  struct Case {
    const char* name;
    int format;  // 0: refused
  };
  for (const Case& c :
       {Case{"a.wav", SF_FORMAT_WAV}, Case{"a.WAV", SF_FORMAT_WAV}, Case{"plain", SF_FORMAT_WAV},
        Case{"a.flac", SF_FORMAT_FLAC}, Case{"a.aif", SF_FORMAT_AIFF}, Case{"a.au", SF_FORMAT_AU},
        Case{"a.mp3", 0}, Case{"a.ogg", 0}}) {
    std::string error = ErrorWriting(dir.Path(c.name));
    if (c.format == 0) {
      EXPECT_NE(error.find("cannot write ."), std::string::npos) << c.name << ": " << error;
      continue;
    }
    // An empty message means no AudioError was thrown while opening, writing or closing.
    ASSERT_EQ(error, "") << c.name;
    SF_INFO info{};
    SNDFILE* file = sf_open(dir.Path(c.name).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << c.name;
    // The type mask keeps only the container and drops the sample encoding, so the PCM width does
    // not affect the check.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.format) << c.name;
    EXPECT_EQ(info.frames, 1200) << c.name;
    sf_close(file);
  }
}

}  // namespace
}  // namespace emesig::dsp
