#pragma once
// Live capture from the host's sound server (PulseAudio's native protocol, or
// PipeWire's service for it): one mono 16-bit stream from a source, a sink's
// monitor included. Every wait on the server is bounded, so a server that is
// absent, frozen or lost mid-run ends the capture with a reason instead of a hang.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/PulseClient.h"

struct pa_stream;

namespace emesig::listen {

struct SoundSource {
  std::string name, description;
  unsigned rate = 0;  // the source's own rate
  bool isMonitor = false;
  bool isDefault = false;
};

struct SourceList {
  std::vector<SoundSource> sources;
  std::string trouble;  // why there is none: no server, or one that does not answer
};

// True when the capture should give up waiting (a signal arrived).
using Interrupted = PulseInterrupted;

struct SoundInputConfig {
  // The server resamples to this rate: the receiver's cost grows with the rate, and
  // 12 kHz keeps a band three times wider than the signal's.
  unsigned rate = 12000;
  int64_t openTimeoutNs = 2'000'000'000;
  unsigned fragmentMs = 50;         // how much the server sends at a time
  int64_t stallNs = 5'000'000'000;  // nothing sent for this long: the server is lost
  double maxQueuedSeconds = 60;     // a reader this far behind loses the oldest audio
};

SourceList ListSources(int64_t timeoutNs, const Interrupted& interrupted);

class SoundInput {
 public:
  explicit SoundInput(SoundInputConfig config = {});
  ~SoundInput();
  SoundInput(const SoundInput&) = delete;
  SoundInput& operator=(const SoundInput&) = delete;

  struct Opened {
    std::string trouble;   // empty when capturing
    bool badName = false;  // no single source matches: `sources` lists them
    std::vector<SoundSource> sources;
    SoundSource source;
  };
  Opened Open(const std::string& name, const Interrupted& interrupted);

  // Waits up to `timeoutNs` for audio and appends what came to `out`. False once the
  // capture has failed; Trouble() then says why.
  bool Take(std::vector<int16_t>& out, int64_t timeoutNs);
  std::string Trouble();
  unsigned Rate() const { return config_.rate; }
  uint64_t DroppedFrames();
  void Close();

 private:
  static void OnRead(pa_stream* stream, size_t bytes, void* self);
  static void OnState(pa_stream* stream, void* self);
  void Fail(const std::string& why);

  SoundInputConfig config_;
  PulseClient client_;
  pa_stream* stream_ = nullptr;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<int16_t> queue_;
  std::string trouble_;
  uint64_t dropped_ = 0;
  int64_t lastDataNs_ = 0;
};

}  // namespace emesig::listen
