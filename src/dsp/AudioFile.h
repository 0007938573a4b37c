#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace emesig::dsp {

// Anything wrong with an input or output file; the message is one line for the user.
struct AudioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the first channel of any file libsndfile opens, block by block, as doubles in -1..1.
class AudioReader {
 public:
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  double Rate() const { return rate_; }
  int64_t Frames() const { return frames_; }
  int Channels() const { return channels_; }
  int64_t FramesRead() const { return framesRead_; }

  // Replaces `out` with up to `count` samples; empty at the end. A file that ends
  // before the length its header promises throws.
  void Read(std::vector<double>& out, size_t count);

 private:
  SNDFILE* file_ = nullptr;
  std::string path_;
  double rate_ = 0;
  int64_t frames_ = 0;
  int channels_ = 0;
  int64_t framesRead_ = 0;
  std::vector<double> interleaved_;
};

// Writes mono 16-bit PCM; the container follows the file name (WAV unless .flac/.aiff/.au).
void WritePcm16(const std::string& path, const std::vector<double>& samples, int rate);

}  // namespace emesig::dsp
