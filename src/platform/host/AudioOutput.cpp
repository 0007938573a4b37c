#include "platform/host/AudioOutput.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cctype>

#include "common/DevicePick.h"
#include "common/HostSignals.h"
#include "common/SteadyClock.h"
#include "platform/host/CardPlayout.h"
#include "platform/host/RealTime.h"

namespace emesig {

namespace {

// Silences this close together are heard as one gap.
constexpr int64_t kOneGapNs = 50'000'000;

// How the server lists this client and its stream.
constexpr const char* kClientName = "emesig";

// How emesig tells what the server did not do; a signal that cut a wait short is told
// by the run, as the signal.
std::string Said(PulseTrouble trouble) {
  switch (trouble) {
    case PulseTrouble::kNone: return {};
    case PulseTrouble::kNoClient: return "cannot start the sound client";
    case PulseTrouble::kNoServer: return "no sound server or output device";
    case PulseTrouble::kNoAnswer:
    case PulseTrouble::kInterrupted: return "the sound server does not answer";
  }
  return {};
}

bool Signalled() { return HostSignals::Pending() != 0; }

// With the context ready and the loop locked.
AudioDeviceList QuerySinks(PulseClient& client, int64_t deadlineNs) {
  std::vector<PulseDevice> sinks;
  PulseTrouble trouble = client.QueryDevices(PulseDirection::kSinks, deadlineNs, sinks);
  if (trouble != PulseTrouble::kNone) return {{}, Said(trouble)};
  AudioDeviceList list;
  for (const PulseDevice& sink : sinks)
    list.devices.push_back({sink.index, sink.name, sink.rate, sink.isDefault, sink.description});
  if (list.devices.empty()) list.trouble = "no sound server or output device";
  return list;
}

// The whole latency (server and device) is the target length: the server asks for a
// request's worth whenever that much has been played.
pa_buffer_attr BufferFor(unsigned rate, unsigned bufferMs, unsigned requestMs) {
  auto bytes = [&](unsigned ms) { return static_cast<uint32_t>(rate * ms / 1000 * sizeof(float)); };
  pa_buffer_attr buffer{};
  buffer.maxlength = static_cast<uint32_t>(-1);
  buffer.tlength = bytes(bufferMs);
  buffer.prebuf = bytes(requestMs);
  buffer.minreq = bytes(requestMs);
  buffer.fragsize = static_cast<uint32_t>(-1);
  return buffer;
}

}  // namespace

AudioDeviceList ListAudioDevices(int64_t timeoutNs) {
  int64_t deadline = SteadyNs() + timeoutNs;
  PulseClient client(kClientName);
  PulseTrouble trouble = client.Connect(deadline, &Signalled);
  return trouble == PulseTrouble::kNone ? QuerySinks(client, deadline) : AudioDeviceList{{}, Said(trouble)};
}

AudioOutput::AudioOutput(LiveFeed& feed, AudioOutputConfig config)
    : feed_(feed), config_(config), client_(kClientName) {}

AudioOutput::~AudioOutput() { Close(); }

AudioOutput::Opened AudioOutput::Start(const std::string& name) {
  int64_t deadline = SteadyNs() + config_.openTimeoutNs;
  std::string trouble = Said(client_.Connect(deadline, &Signalled));
  if (!trouble.empty()) {
    client_.Disconnect();
    return {trouble};
  }
  AudioDeviceList list = QuerySinks(client_, deadline);
  const AudioDevice* device = list.trouble.empty() ? PickDevice(list.devices, name) : nullptr;
  if (device == nullptr) {
    client_.Disconnect();
    if (!list.trouble.empty()) return {list.trouble};
    return {"no single sound device matches '" + name + "' (see --list-audio)", true};
  }

  // The card's samples at the card's rate: the server resamples them for its device, as
  // for any player of a recording, and a rate the card announces later is switched to.
  rate_ = config_.cardRateHz;
  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate_, 1};
  stream_ = pa_stream_new(client_.Context(), kClientName, &format, nullptr);
  if (stream_ == nullptr) {
    client_.Disconnect();
    return {"cannot play through the sound server"};
  }
  pa_stream_set_write_callback(stream_, &AudioOutput::OnWrite, this);
  pa_stream_set_underflow_callback(stream_, &AudioOutput::OnUnderflow, this);
  pa_stream_set_started_callback(stream_, &AudioOutput::OnStarted, this);
  pa_stream_set_state_callback(stream_, &AudioOutput::OnState, this);
  retry_ = pa_context_rttime_new(client_.Context(), PA_USEC_INVALID, &AudioOutput::OnRetry, this);
  bufferMs_ = config_.bufferMs;
  pa_buffer_attr buffer = BufferFor(rate_, bufferMs_, config_.requestMs);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_VARIABLE_RATE);
  bool ready =
      pa_stream_connect_playback(stream_, device->name.c_str(), &buffer, flags, nullptr, nullptr) == 0 &&
      client_.WaitLocked(deadline, [&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }) &&
      pa_stream_get_state(stream_) == PA_STREAM_READY;
  // A freshly started server may hold a new stream back for a second or so: it counts
  // as playing once the server has begun, not before.
  if (ready) client_.WaitLocked(deadline, [&] { return feed_.started.load(std::memory_order_relaxed); });
  client_.Unlock();
  if (!ready) {
    Close();
    return {Signalled() ? "interrupted" : "cannot play through the sound server"};
  }
  return {};
}

void AudioOutput::Close() {
  if (!client_.Made()) return;
  client_.Lock();
  if (stream_ != nullptr) {
    // What the card played is played out, unless the server cannot take it.
    closing_ = true;
    int64_t deadline = SteadyNs() + config_.playOutNs;
    bool alive = pa_stream_get_state(stream_) == PA_STREAM_READY && !feed_.lost.load();
    if (alive && client_.WaitLocked(deadline, [&] { return playedOut_; })) {
      pa_operation* drain = pa_stream_drain(stream_, nullptr, nullptr);
      if (drain != nullptr) client_.WaitOperation(drain, deadline);
    }
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (retry_ != nullptr) client_.Api()->time_free(retry_);
    retry_ = nullptr;
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  client_.Disconnect();
}

void AudioOutput::OnWrite(pa_stream*, size_t bytes, void* self) {
  static_cast<AudioOutput*>(self)->Write(bytes, true);
}

void AudioOutput::OnRetry(pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
  auto* output = static_cast<AudioOutput*>(self);
  output->retryArmed_ = false;  // a time event fired is disabled
  size_t bytes = pa_stream_writable_size(output->stream_);
  if (bytes != static_cast<size_t>(-1)) output->Write(bytes, false);
}

void AudioOutput::Write(size_t bytes, bool request) {
  if (!prioritySet_) {
    // The client thread is short work on a deadline.
    prioritySet_ = true;
    AskRealTime(kAudioThreadPriority);
  }
  if (playedOut_) return;  // closing: nothing more goes to the server
  FollowCardRate();
  int64_t now = SteadyNs();
  if (request) {
    // A request well over the usual size refills a buffer the server itself let run down
    // (it stalled): the ring running dry then is no sign that this host feeds it late.
    refilling_ = bytes > size_t{rate_} * config_.requestMs / 1000 * sizeof(float) * 3 / 2;
    if (owedSinceNs_ < 0) owedSinceNs_ = now;
  }
  bool pad = closing_ || now - owedSinceNs_ >= config_.patienceNs;
  while (bytes >= sizeof(float)) {
    void* data = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream_, &data, &size) < 0 || data == nullptr) return;
    size_t frames = std::min(size, bytes) / sizeof(float);
    size_t made = frames == 0 ? 0 : Render(static_cast<float*>(data), frames, pad);
    if (made == 0) {
      pa_stream_cancel_write(stream_);
      break;
    }
    if (pa_stream_write(stream_, data, made * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    bytes -= made * sizeof(float);
    if (now > bufferedUntilNs_) {
      missNs_ = now - bufferedUntilNs_;
      missSeenNs_ = now;
    }
    // Never more than the server's buffer: the model cannot drift ahead of the device.
    bufferedUntilNs_ =
        std::min(std::max(bufferedUntilNs_, now) + static_cast<int64_t>(made) * 1'000'000'000 / rate_,
                 now + int64_t{bufferMs_} * 1'000'000);
    if (made < frames) break;
  }
  // Short of the card's samples: the program thread, woken below, refills the ring soon.
  bool owing = bytes >= sizeof(float) && !playedOut_;
  if (!owing) owedSinceNs_ = -1;
  // Touched only when that changes: most requests are filled at once.
  if (retry_ != nullptr && (owing || retryArmed_)) {
    pa_context_rttime_restart(client_.Context(), retry_,
                              owing ? pa_rtclock_now() + config_.retryNs / 1000 : PA_USEC_INVALID);
    retryArmed_ = owing;
  }
  feed_.served.Ring();
}

bool AudioOutput::CountGap() {
  // The ring running dry usually starves the server a moment later: one gap, not two.
  int64_t now = SteadyNs();
  bool counted = now - lastGapNs_ > kOneGapNs;
  if (counted) feed_.gaps.fetch_add(1, std::memory_order_relaxed);
  lastGapNs_ = now;
  return counted;
}

void AudioOutput::FollowCardRate() {
  uint32_t wanted = feed_.cardRateHz.load(std::memory_order_acquire);
  if (wanted == 0 || wanted == rate_) return;
  rate_ = wanted;
  if (pa_operation* operation = pa_stream_update_sample_rate(stream_, rate_, nullptr, nullptr)) {
    pa_operation_unref(operation);
  }
  SetBuffer(bufferMs_);  // the buffer's sizes are in bytes: the same times at the new rate
}

void AudioOutput::SetBuffer(unsigned ms) {
  bufferMs_ = ms;
  pa_buffer_attr buffer = BufferFor(rate_, bufferMs_, config_.requestMs);
  if (pa_operation* operation = pa_stream_set_buffer_attr(stream_, &buffer, nullptr, nullptr)) {
    pa_operation_unref(operation);
  }
}

size_t AudioOutput::Render(float* out, size_t frames, bool pad) {
  CardPlayout::Taken taken = playout_.Take(out, frames, pad);
  size_t made = taken.frames;
  if (taken.missing > 0) {
    if (taken.gapBegan) {
      // Dry while refilling after the server's own stall is the server's gap, not ours.
      if (CountGap() && !refilling_) feed_.lateGaps.fetch_add(1, std::memory_order_relaxed);
      int64_t lead = feed_.extraLeadNs.load(std::memory_order_relaxed);
      if (!refilling_ && lead < config_.largestExtraLeadNs) {
        feed_.extraLeadNs.store(std::min(lead + config_.leadStepNs, config_.largestExtraLeadNs),
                                std::memory_order_release);
      }
    }
    feed_.gapNs.fetch_add(static_cast<int64_t>(static_cast<double>(taken.missing) * 1e9 / rate_),
                          std::memory_order_relaxed);
  }
  if (closing_ && feed_.samples.Read() >= feed_.endAt.load(std::memory_order_acquire)) {
    // The server's resampler still holds the card's last few milliseconds: let them out too.
    tailFrames_ += made;
    playedOut_ = tailFrames_ >= rate_ / 100;
  }
  return made;
}

void AudioOutput::OnUnderflow(pa_stream*, void* userdata) {
  auto* self = static_cast<AudioOutput*>(userdata);
  // Only while the card plays does the listener miss anything.
  if (self->closing_ || self->feed_.endAt.load(std::memory_order_acquire) != LiveFeed::kNoEnd) return;
  // Dry while a request of its own waits on the ring: the card's samples came late.
  bool late = self->owedSinceNs_ >= 0 && !self->refilling_;
  if (self->CountGap() && late) self->feed_.lateGaps.fetch_add(1, std::memory_order_relaxed);
  // The server tells of the underflow only after our next write found its buffer empty
  // (if emesig itself was stopped, much later): that write measured how long.
  if (SteadyNs() - self->missSeenNs_ < 100'000'000) self->feed_.gapNs.fetch_add(self->missNs_);
  self->missNs_ = 0;
  if (self->bufferMs_ < self->config_.largestBufferMs) {
    self->SetBuffer(std::min(self->bufferMs_ + self->config_.bufferStepMs, self->config_.largestBufferMs));
  }
}

void AudioOutput::OnStarted(pa_stream*, void* userdata) {
  auto* self = static_cast<AudioOutput*>(userdata);
  self->feed_.started.store(true, std::memory_order_release);
}

void AudioOutput::OnState(pa_stream* stream, void* userdata) {
  if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
    static_cast<AudioOutput*>(userdata)->feed_.lost.store(true, std::memory_order_release);
  }
}

}  // namespace emesig
