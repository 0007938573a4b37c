#pragma once
// Records what the card plays to a WAV file: 8-bit unsigned PCM, mono.
#include <cstdint>
#include <string>

#include "common/WavStreamWriter.h"
#include "platform/pc/CardSink.h"

namespace emesig {

// The card's 1,000,000 / 65 bytes per second at the program's time constant, rounded.
inline constexpr int kRecordingRateHz = 15385;

// The card's bytes as it played them, at the program's rate until the card announces one.
struct WavConfig : WavStreamConfig {
  WavConfig() {
    samples = WavSamples::kUnsigned8;
    rateHz = kRecordingRateHz;
  }
};

// What the card plays, through the one WAV stream writer: a valid WAV at every moment, so a
// killed run leaves a file standard tools read, short by at most the last second.
class WavRecorder final : public CardSink {
 public:
  // Creates the file at once; throws std::runtime_error with a one-line reason when it cannot.
  explicit WavRecorder(const std::string& path, WavConfig config = {});
  ~WavRecorder() override;
  WavRecorder(const WavRecorder&) = delete;
  WavRecorder& operator=(const WavRecorder&) = delete;

  // The first announcement sets the file's rate (rounded to the hertz); a file has one rate.
  void Start(double bytesPerSecond) override;
  // Throws HostStop (kExitUsage, the reason) at the first write that fails.
  void Play(std::span<const uint8_t> bytes) override;
  // Writes out what is buffered and brings the header up to date: the file is complete.
  void Stop() override;

  // The first write error, or empty.
  const std::string& Error() const { return file_.Error(); }
  int64_t BytesWritten() const { return file_.DataBytes(); }
  int RateHz() const { return file_.RateHz(); }

 private:
  WavStreamWriter file_;
  bool rateAnnounced_ = false;
  bool failureTold_ = false;
};

}  // namespace emesig
