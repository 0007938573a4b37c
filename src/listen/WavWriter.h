#pragma once
// What the receiver heard, as a 16-bit mono WAV file that is valid at every moment:
// each block is written straight to the file and the header's sizes are brought up
// to date after it, so a run that is killed leaves a file standard tools open.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace emesig::listen {

class WavError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class WavWriter {
 public:
  // Throws WavError when the file cannot be made.
  WavWriter(const std::string& path, unsigned rate);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Throws WavError when the disk refuses; a file that would outgrow plain WAV's
  // 4 GiB stops growing and Full() tells it.
  void Write(std::span<const int16_t> samples);
  bool Full() const { return full_; }
  uint64_t Frames() const { return dataBytes_ / sizeof(int16_t); }
  void Close();

 private:
  void WriteAll(const void* data, size_t bytes, int64_t at);
  void UpdateSizes();
  std::string path_;
  int fd_ = -1;
  uint64_t dataBytes_ = 0;
  bool full_ = false;
};

}  // namespace emesig::listen
