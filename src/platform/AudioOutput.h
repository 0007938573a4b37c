#pragma once
// The host's sound server (PulseAudio, through RtAudio): one mono float stream that
// plays what the card plays, pulled by the device's callback.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/CardResampler.h"
#include "platform/LiveFeed.h"

class RtAudio;

namespace emesig {

struct AudioDevice {
  unsigned id = 0;
  std::string name;
  unsigned rate = 0;  // the device's own rate
  bool isDefault = false;
};

// The output devices the sound server offers; empty when there is no server.
std::vector<AudioDevice> ListAudioDevices();

// The device that name picks: "" the default, else an exact name, else the one
// device whose name contains it (case ignored). Nothing when none or several match.
const AudioDevice* PickAudioDevice(const std::vector<AudioDevice>& devices, const std::string& name);

class AudioOutput {
 public:
  // Per callback, and how many callbacks the server keeps queued: about 30 ms in all.
  static constexpr unsigned kCallbacksPerSecond = 100;
  static constexpr unsigned kQueuedCallbacks = 3;

  explicit AudioOutput(LiveFeed& feed);
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the device that name picks and starts the stream (silent until the card
  // plays). Returns "" or a one-line reason why there is no sound.
  std::string Start(const std::string& name);
  // Silences and closes the stream; never throws, never waits on a dead server.
  void Close();

  bool Running() const { return audio_ != nullptr; }
  const std::string& DeviceName() const { return deviceName_; }
  unsigned Rate() const { return rate_; }

 private:
  static int Callback(void* output, void* input, unsigned frames, double streamTime,
                      unsigned status, void* self);
  int Render(float* out, unsigned frames);

  LiveFeed& feed_;
  std::unique_ptr<RtAudio> audio_;
  std::unique_ptr<CardResampler> resampler_;
  std::string deviceName_;
  unsigned rate_ = 0;
  // The callback's own: frames handed over since windowStartNs_, to see a dead server
  // (RtAudio then calls back as fast as it can).
  int64_t windowStartNs_ = -1;
  uint64_t windowFrames_ = 0;
};

}  // namespace emesig
