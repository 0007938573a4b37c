#pragma once
// The host's sound server (PulseAudio's native protocol): one mono float stream that
// plays what the card plays at the card's rate (the server resamples it for its device),
// filled from the server's own requests on the client library's thread. Every wait on the server is bounded,
// so a server that stops answering can neither hang emesig nor strand a thread.
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/PulseClient.h"
#include "platform/host/CardPlayout.h"
#include "platform/host/LiveFeed.h"

struct pa_stream;
struct pa_mainloop_api;
struct pa_time_event;
struct timeval;

namespace emesig {

struct AudioDevice {
  unsigned id = 0;
  std::string name;
  unsigned rate = 0;  // the device's own rate
  bool isDefault = false;
  std::string description;
};

struct AudioDeviceList {
  std::vector<AudioDevice> devices;
  std::string trouble;  // why there is no list: no server, or one that does not answer
};

// How long opening the sound path may take before emesig goes on without it.
inline constexpr int64_t kAudioOpenTimeoutNs = 2'000'000'000;

// The output devices the sound server offers.
AudioDeviceList ListAudioDevices(int64_t timeoutNs = kAudioOpenTimeoutNs);

struct AudioOutputConfig {
  int64_t openTimeoutNs = kAudioOpenTimeoutNs;
  // The stream's rate until the card announces its own: the card's usual one (time
  // constant 191, 1e6/65 Hz) to the whole hertz a stream's rate is given in.
  unsigned cardRateHz = 15385;
  // The server's buffer for the stream (the sink's own latency included), and how much
  // it asks for at a time. Continuity comes first: a station computer shares its cores
  // with a browser, a logger, a waterfall and the server itself, and a gap or a stale chip
  // is a phase jump at the far end. The card's ring already puts half a second between a
  // key and what is heard, so 200 ms more cost nothing an operator notices; 18 ms buffers
  // on a loaded host ran dry 10-46 times a minute, and 120 ms ones (the server keeps
  // some 70 ms of them queued) still did every minute or so with every core busy. Every
  // request wakes both threads: requests of 40 ms cost half the CPU of 20 ms ones, and a
  // sixth of 8 ms ones. Each time the server runs dry while the card plays the buffer
  // grows by a step, up to the largest, which with the ring's lead keeps the ending key
  // to silence under 250 ms.
  unsigned bufferMs = 200;
  unsigned requestMs = 40;
  unsigned bufferStepMs = 10;
  unsigned largestBufferMs = 220;
  // Each time the card's samples came too late for the device (the ring ran dry), the
  // program thread is given this much more lead, up to the largest.
  int64_t leadStepNs = 5'000'000;
  int64_t largestExtraLeadNs = 20'000'000;
  // A request the card's queued samples cannot fill yet is finished once the program
  // thread has refilled the ring (it is woken for it), looked at every retry; only when
  // it is still short after the patience is the rest padded with silence. The server
  // asks once a request's worth of its buffer has played, so it still holds 100 ms or
  // more when it asks: a wait of 80 ms costs nothing, where silence is always heard.
  int64_t retryNs = 1'000'000;
  int64_t patienceNs = 80'000'000;
  // Playing out what the card played before it stopped, at most this long: the ring's
  // lead, its largest extra lead and the server's largest buffer, with room to spare.
  int64_t playOutNs = 400'000'000;
};

class AudioOutput {
 public:
  explicit AudioOutput(LiveFeed& feed, AudioOutputConfig config = {});
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  struct Opened {
    std::string trouble;        // "" when the stream plays
    bool noSuchDevice = false;  // the server answered, but no device matches the name
  };
  // Opens the device that name picks and waits (bounded, and cut short by a host
  // signal) until the server plays the stream: silence until the card plays.
  Opened Start(const std::string& name);
  // Plays out what the card played before it stopped (bounded), then closes the
  // stream and joins the client thread. Never waits on a dead or frozen server.
  void Close();

 private:
  static void OnWrite(pa_stream* stream, size_t bytes, void* self);
  static void OnRetry(pa_mainloop_api* api, pa_time_event* event, const timeval* when, void* self);
  static void OnUnderflow(pa_stream* stream, void* self);
  static void OnStarted(pa_stream* stream, void* self);
  static void OnState(pa_stream* stream, void* self);
  // bytes the server may take; request: a request of its own, not a retry.
  void Write(size_t bytes, bool request);
  size_t Render(float* out, size_t frames, bool pad);
  // Switches the stream to the rate the card announced, if it is another.
  void FollowCardRate();
  void SetBuffer(unsigned ms);
  bool CountGap();  // false when the gap is one already counted

  LiveFeed& feed_;
  AudioOutputConfig config_;
  PulseClient client_;
  CardPlayout playout_{feed_};
  pa_stream* stream_ = nullptr;
  pa_time_event* retry_ = nullptr;
  bool retryArmed_ = false;
  unsigned rate_ = 0;
  // The client thread's own, or the program thread's with the loop locked.
  bool closing_ = false;
  bool prioritySet_ = false;
  bool refilling_ = false;    // the request being served refills a buffer the server ran down
  int64_t owedSinceNs_ = -1;  // when the oldest request not yet filled came; -1: none
  bool playedOut_ = false;    // closing: the card's last sample is written, and its tail
  uint64_t tailFrames_ = 0;   // frames written after the card's last sample was taken
  unsigned bufferMs_ = 0;
  // A model of the server's buffer on the steady clock: what was written lasts until
  // bufferedUntilNs_. A write that finds it past tells how long the server went dry.
  int64_t bufferedUntilNs_ = 0;
  int64_t missNs_ = 0;
  int64_t missSeenNs_ = 0;
  int64_t lastGapNs_ = std::numeric_limits<int64_t>::min() / 2;
};

}  // namespace emesig
