#pragma once
// Records what the card plays to a WAV file: 8-bit unsigned PCM, mono.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/CardSink.h"

namespace emesig {

// The card's 1,000,000 / 65 bytes per second at the program's time constant, rounded.
inline constexpr int kRecordingRateHz = 15385;

struct WavConfig {
  int rateHz = kRecordingRateHz;  // until the card announces its rate with Start
  // The most a plain WAV may hold (its sizes are 32-bit); past it the header becomes RF64.
  int64_t plainWavLimitBytes = 0xFFFFFFFFLL;
  // What a kill may lose at most: the file and its header are brought up to date at least
  // this often in wall time, and whenever this much audio is waiting.
  int64_t syncIntervalNs = 1'000'000'000;
};

// The file is a valid WAV at every moment: data is written before the header that counts
// it, so a killed run leaves a file standard tools read, short by at most the last second.
class WavRecorder final : public CardSink {
 public:
  // Creates the file at once; throws std::runtime_error with a one-line reason when it cannot.
  explicit WavRecorder(const std::string& path, WavConfig config = {});
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  // The first announcement sets the file's rate (rounded to the hertz); a file has one rate.
  void Start(double bytesPerSecond) override;
  void Play(std::span<const uint8_t> bytes) override;
  // Writes out what is buffered and brings the header up to date: the file is complete.
  void Stop() override;

  // The first write error, or empty.
  const std::string& Error() const { return error_; }
  int64_t BytesWritten() const { return written_; }
  int RateHz() const { return rate_; }

 private:
  void Flush();
  void WriteHeader();
  bool WriteAll(const uint8_t* data, size_t size, int64_t offset);
  void Fail(const char* what);

  std::string path_;
  WavConfig config_;
  int fd_ = -1;
  bool seekable_ = true;  // a pipe gets one header, written before the first byte
  bool headerOut_ = false;
  bool rateAnnounced_ = false;
  int rate_;
  std::vector<uint8_t> buffer_;
  int64_t written_ = 0;  // data bytes in the file
  int64_t lastSyncNs_ = 0;
  std::string error_;
};

}  // namespace emesig
