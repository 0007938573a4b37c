#pragma once
// The live sound path of a real-time run: the card's bytes go to the sound server,
// and bus time follows the device that plays them.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/host/AudioOutput.h"
#include "platform/host/DeviceTime.h"
#include "platform/host/LiveCardSink.h"
#include "platform/host/LiveFeed.h"
#include "platform/host/RealTime.h"
#include "platform/pc/TimeBase.h"

namespace emesig {

struct LiveAudioConfig {
  // What is heard, in dB below the card's own level (0 or less); the card's bytes, and
  // so any recording of them, are never scaled.
  double levelDb = 0;
  // The card-to-sink latency is this lead (the ring) and the server's buffer
  // (output.bufferMs), its resampler's few milliseconds included; both grow after a gap,
  // up to a bound.
  int64_t leadNs = DeviceTime::kLeadNs;
  // The program thread's real-time priority from the moment the sound opens, just below
  // the audio thread's (0 leaves it as it is). Its bus time moves only when the server has been
  // served, and it must refill the ring within a few milliseconds of that: an ordinary
  // thread on a busy host was measured waking up to 20 ms late, a real-time one 3 ms.
  // It never spins: between requests it sleeps on the doorbell.
  int programPriority = kProgramThreadPriority;
  AudioOutputConfig output;
};

class LiveAudio {
 public:
  explicit LiveAudio(LiveAudioConfig config = {})
      : programPriority_(config.programPriority),
        serverBufferMs_(config.output.largestBufferMs),
        sink_(feed_, static_cast<float>(std::pow(10.0, config.levelDb / 20))),
        time_(feed_, sink_, wall_, config.leadNs),
        output_(feed_, config.output) {}
  ~LiveAudio() { Close(); }
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Opens device ("" the default), bounded in time; on the program thread, which it
  // then gives the real-time priority of the config.
  AudioOutput::Opened Start(const std::string& device);
  // Bus time for the PC; it keeps to the wall clock whenever the device does not lead.
  TimeBase& Time() { return time_; }
  CardSink& Sink() { return sink_; }
  // Plays out what the card played (briefly), then closes the stream.
  void Close() { output_.Close(); }
  // Waits, briefly, until what the card played before its sound stopped has left the
  // ring and, by the server's largest buffer, been heard; the stream stays open.
  void PlayOut();

  // One line for the operator when the sound did not go as it should, else "".
  std::string Trouble() const;
  // The gaps in the sound so far, as the run goes on.
  uint64_t GapsSoFar() const { return feed_.gaps.load(std::memory_order_relaxed); }
  // Called on the program thread the moment the device is given up, with the line
  // Trouble() will give, so the operator learns of it while the run goes on.
  void OnLost(std::function<void(const std::string&)> notice) {
    time_.OnLost([this, notice = std::move(notice)] { notice(Trouble()); });
  }

 private:
  int programPriority_;
  unsigned serverBufferMs_;
  // Declared in this order so the stream, and with it the audio thread, goes first.
  WallTime wall_{DeviceTime::kFollowingNapNs};  // DeviceTime chooses its own naps
  LiveFeed feed_;
  LiveCardSink sink_;
  DeviceTime time_;
  AudioOutput output_;
};

}  // namespace emesig
