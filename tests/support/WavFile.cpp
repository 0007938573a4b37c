/*
 * Opens a sound file with libsndfile, filling its format, and reads its frames back as stored
 * bytes.
 */
#include "support/WavFile.h"

#include <gtest/gtest.h>

namespace emesig::test {

WavContents ReadWav(const std::string& path) {
  WavContents wav;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &wav.info);
  if (file == nullptr) {
    ADD_FAILURE() << "not a readable sound file: " << path << ": " << sf_strerror(nullptr);
    return wav;
  }
  // One byte per frame suits the card's 8-bit mono recordings: 8192 frames give 8192 bytes.
  wav.bytes.resize(static_cast<size_t>(wav.info.frames));
  sf_read_raw(file, wav.bytes.data(), static_cast<sf_count_t>(wav.bytes.size()));
  sf_close(file);
  return wav;
}

}  // namespace emesig::test
