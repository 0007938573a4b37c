#pragma once
// A mono PCM recording that is a valid WAV file at every moment, for both of the programs'
// recordings: data reaches the file before the header that counts it, so a killed run
// leaves a file standard tools open, short by at most what was still waiting.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace emesig {

class WavStreamError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class WavSamples {
  kUnsigned8,  // the card's bytes as it played them
  kSigned16,   // what a sound input gives, little-endian
};

struct WavStreamConfig {
  WavSamples samples = WavSamples::kUnsigned8;
  int rateHz = 0;
  // The most a plain WAV may hold (its sizes are 32-bit); past it the header becomes RF64.
  int64_t plainWavLimitBytes = 0xFFFFFFFFLL;
  // What a kill may lose at most: the file and its header are brought up to date at least
  // this often in wall time, and whenever a second of audio is waiting. 0: at every write.
  int64_t syncIntervalNs = 1'000'000'000;
};

class WavStreamWriter {
 public:
  // Creates the file at once; throws WavStreamError with a one-line reason when it cannot.
  WavStreamWriter(const std::string& path, const WavStreamConfig& config);
  ~WavStreamWriter();
  WavStreamWriter(const WavStreamWriter&) = delete;
  WavStreamWriter& operator=(const WavStreamWriter&) = delete;

  // The file's rate, as long as nothing was written to a pipe (whose one header is out).
  void SetRate(int rateHz);
  // Whole samples in the file's format; false once writing has failed (Error() says why).
  bool Write(std::span<const uint8_t> bytes);
  bool Write(std::span<const int16_t> samples);
  // Writes out what is waiting and brings the header up to date: the file is complete.
  bool Flush();
  // Flush, then close the file, whose last error is reported too.
  bool Close();

  // The first write error, or empty.
  const std::string& Error() const { return error_; }
  int64_t DataBytes() const { return written_; }
  int RateHz() const { return config_.rateHz; }

 private:
  int64_t BytesPerSecond() const;
  void WriteHeader();
  bool WriteAll(const uint8_t* data, size_t size, int64_t offset);
  void Fail(const char* what);

  std::string path_;
  WavStreamConfig config_;
  int fd_ = -1;
  bool seekable_ = true;  // a pipe gets one header, written before the first byte
  bool headerOut_ = false;
  std::vector<uint8_t> buffer_;
  int64_t written_ = 0;  // data bytes in the file
  int64_t lastSyncNs_ = 0;
  std::string error_;
};

}  // namespace emesig
