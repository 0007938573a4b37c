#pragma once
// Records what the card plays to a WAV file: 8-bit unsigned PCM, mono.
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CardSink.h"

namespace emesig {

// The card's 1,000,000 / 65 bytes per second at the program's time constant, rounded.
inline constexpr int kRecordingRateHz = 15385;

class WavRecorder final : public CardSink {
 public:
  // Creates the file at once; throws std::runtime_error with a one-line reason when it cannot.
  WavRecorder(const std::string& path, int sampleRateHz = kRecordingRateHz);
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  void Play(std::span<const uint8_t> bytes) override;
  // Writes out what is buffered and brings the header up to date: the file is complete.
  void Stop() override;

  // The first write error, or empty.
  const std::string& Error() const { return error_; }
  int64_t BytesWritten() const { return written_; }

 private:
  void Flush();
  void Fail(const char* what);

  std::string path_;
  SNDFILE* file_ = nullptr;
  std::vector<uint8_t> buffer_;
  int64_t written_ = 0;
  std::string error_;
};

}  // namespace emesig
