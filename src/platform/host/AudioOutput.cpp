#include "platform/host/AudioOutput.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "common/HostSignals.h"
#include "platform/host/CardResampler.h"
#include "platform/host/RealTime.h"

namespace emesig {

namespace {

// Silences this close together are heard as one gap.
constexpr int64_t kOneGapNs = 50'000'000;

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// With the loop locked: waits until done() holds. False when the deadline passes or a
// host signal arrives first. Polling keeps every wait bounded whatever the server does.
template <typename Done>
bool WaitLocked(pa_threaded_mainloop* loop, int64_t deadlineNs, Done done) {
  while (!done()) {
    if (SteadyNs() >= deadlineNs || HostSignals::Pending() != 0) return false;
    pa_threaded_mainloop_unlock(loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    pa_threaded_mainloop_lock(loop);
  }
  return true;
}

bool OperationDone(pa_operation* operation) {
  return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
}

// Connects a context on a started loop. "" or why not; the loop, if made, is left locked.
std::string Connect(pa_threaded_mainloop*& loop, pa_context*& context, int64_t deadlineNs) {
  loop = pa_threaded_mainloop_new();
  if (loop == nullptr) return "cannot start the sound client";
  pa_threaded_mainloop_lock(loop);
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), "emesig");
  if (context == nullptr) return "cannot start the sound client";
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    return "no sound server or output device";
  }
  if (pa_threaded_mainloop_start(loop) < 0) return "cannot start the sound client";
  bool settled = WaitLocked(loop, deadlineNs, [&] {
    pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!settled) return "the sound server does not answer";
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return "no sound server or output device";
  return {};
}

// Undoes Connect in any state it may have left; the loop may be locked or not started.
void Disconnect(pa_threaded_mainloop*& loop, pa_context*& context, bool locked) {
  if (context != nullptr) {
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
  }
  if (loop == nullptr) return;
  if (locked) pa_threaded_mainloop_unlock(loop);
  pa_threaded_mainloop_stop(loop);  // joins the client thread; it never blocks on the server
  pa_threaded_mainloop_free(loop);
  loop = nullptr;
}

struct SinkQuery {
  AudioDeviceList* list;
  std::string defaultName;
};

void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  auto* query = static_cast<SinkQuery*>(userdata);
  query->list->devices.push_back({info->index, info->name, info->sample_spec.rate, false});
}

void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
  if (info != nullptr && info->default_sink_name != nullptr) {
    static_cast<SinkQuery*>(userdata)->defaultName = info->default_sink_name;
  }
}

// With the context ready and the loop locked.
AudioDeviceList QuerySinks(pa_threaded_mainloop* loop, pa_context* context, int64_t deadlineNs) {
  AudioDeviceList list;
  SinkQuery query{&list, {}};
  pa_operation* server = pa_context_get_server_info(context, &OnServer, &query);
  pa_operation* sinks = pa_context_get_sink_info_list(context, &OnSink, &query);
  bool done = server != nullptr && sinks != nullptr &&
              WaitLocked(loop, deadlineNs, [&] { return OperationDone(server) && OperationDone(sinks); });
  // Cancelled, the callbacks can no longer run: query may go out of scope.
  for (pa_operation* operation : {server, sinks}) {
    if (operation == nullptr) continue;
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
  if (!done) return {{}, "the sound server does not answer"};
  for (AudioDevice& device : list.devices) device.isDefault = device.name == query.defaultName;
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

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

AudioDeviceList ListAudioDevices(int64_t timeoutNs) {
  int64_t deadline = SteadyNs() + timeoutNs;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::string trouble = Connect(loop, context, deadline);
  AudioDeviceList list = trouble.empty() ? QuerySinks(loop, context, deadline) : AudioDeviceList{{}, trouble};
  Disconnect(loop, context, true);
  return list;
}

const AudioDevice* PickAudioDevice(const std::vector<AudioDevice>& devices, const std::string& name) {
  if (devices.empty()) return nullptr;
  if (name.empty()) {
    auto chosen =
        std::find_if(devices.begin(), devices.end(), [](const AudioDevice& d) { return d.isDefault; });
    return chosen != devices.end() ? &*chosen : &devices.front();
  }
  for (const AudioDevice& device : devices) {
    if (device.name == name) return &device;
  }
  const AudioDevice* found = nullptr;
  for (const AudioDevice& device : devices) {
    if (Lower(device.name).find(Lower(name)) == std::string::npos) continue;
    if (found != nullptr) return nullptr;
    found = &device;
  }
  return found;
}

AudioOutput::AudioOutput(LiveFeed& feed, AudioOutputConfig config) : feed_(feed), config_(config) {}

AudioOutput::~AudioOutput() { Close(); }

AudioOutput::Opened AudioOutput::Start(const std::string& name) {
  int64_t deadline = SteadyNs() + config_.openTimeoutNs;
  std::string trouble = Connect(loop_, context_, deadline);
  if (!trouble.empty()) {
    Disconnect(loop_, context_, true);
    return {trouble};
  }
  AudioDeviceList list = QuerySinks(loop_, context_, deadline);
  const AudioDevice* device = list.trouble.empty() ? PickAudioDevice(list.devices, name) : nullptr;
  if (device == nullptr) {
    Disconnect(loop_, context_, true);
    if (!list.trouble.empty()) return {list.trouble};
    return {"no single sound device matches '" + name + "' (see --list-audio)", true};
  }

  rate_ = device->rate;
  pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate_, 1};
  stream_ = pa_stream_new(context_, "emesig", &format, nullptr);
  if (stream_ == nullptr) {
    Disconnect(loop_, context_, true);
    return {"cannot play through the sound server"};
  }
  pa_stream_set_write_callback(stream_, &AudioOutput::OnWrite, this);
  pa_stream_set_underflow_callback(stream_, &AudioOutput::OnUnderflow, this);
  pa_stream_set_started_callback(stream_, &AudioOutput::OnStarted, this);
  pa_stream_set_state_callback(stream_, &AudioOutput::OnState, this);
  retry_ = pa_context_rttime_new(context_, PA_USEC_INVALID, &AudioOutput::OnRetry, this);
  bufferMs_ = config_.bufferMs;
  pa_buffer_attr buffer = BufferFor(rate_, bufferMs_, config_.requestMs);
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  bool ready =
      pa_stream_connect_playback(stream_, device->name.c_str(), &buffer, flags, nullptr, nullptr) == 0 &&
      WaitLocked(loop_, deadline, [&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }) &&
      pa_stream_get_state(stream_) == PA_STREAM_READY;
  // A freshly started server may hold a new stream back for a second or so: it counts
  // as playing once the server has begun, not before.
  if (ready) WaitLocked(loop_, deadline, [&] { return feed_.started.load(std::memory_order_relaxed); });
  pa_threaded_mainloop_unlock(loop_);
  if (!ready) {
    Close();
    return {HostSignals::Pending() != 0 ? "interrupted" : "cannot play through the sound server"};
  }
  return {};
}

void AudioOutput::Close() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    // What the card played is played out, unless the server cannot take it.
    closing_ = true;
    int64_t deadline = SteadyNs() + config_.playOutNs;
    bool alive = pa_stream_get_state(stream_) == PA_STREAM_READY && !feed_.lost.load();
    if (alive && WaitLocked(loop_, deadline, [&] { return playedOut_; })) {
      pa_operation* drain = pa_stream_drain(stream_, nullptr, nullptr);
      if (drain != nullptr) {
        WaitLocked(loop_, deadline, [&] { return OperationDone(drain); });
        pa_operation_cancel(drain);
        pa_operation_unref(drain);
      }
    }
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream_, nullptr, nullptr);
    pa_stream_set_started_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (retry_ != nullptr) pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
    retry_ = nullptr;
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  Disconnect(loop_, context_, true);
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
    pa_context_rttime_restart(context_, retry_,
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

void AudioOutput::SetBuffer(unsigned ms) {
  bufferMs_ = ms;
  pa_buffer_attr buffer = BufferFor(rate_, bufferMs_, config_.requestMs);
  if (pa_operation* operation = pa_stream_set_buffer_attr(stream_, &buffer, nullptr, nullptr)) {
    pa_operation_unref(operation);
  }
}

size_t AudioOutput::Render(float* out, size_t frames, bool pad) {
  CardResampler* resampler = feed_.resampler.load(std::memory_order_acquire);
  size_t made = frames;
  if (resampler == nullptr) {
    std::fill_n(out, frames, 0.0f);
  } else {
    CardResampler::Rendered rendered = resampler->Render(out, frames, pad);
    made = rendered.frames;
    if (rendered.missing > 0) {
      if (rendered.gapBegan) {
        // Dry while refilling after the server's own stall is the server's gap, not ours.
        if (CountGap() && !refilling_) feed_.lateGaps.fetch_add(1, std::memory_order_relaxed);
        int64_t lead = feed_.extraLeadNs.load(std::memory_order_relaxed);
        if (!refilling_ && lead < config_.largestExtraLeadNs) {
          feed_.extraLeadNs.store(std::min(lead + config_.leadStepNs, config_.largestExtraLeadNs),
                                  std::memory_order_release);
        }
      }
      feed_.gapNs.fetch_add(
          static_cast<int64_t>(static_cast<double>(rendered.missing) * 1e9 / resampler->CardRate()),
          std::memory_order_relaxed);
    }
  }
  if (closing_ && feed_.samples.Read() >= feed_.endAt.load(std::memory_order_acquire)) {
    // The resampler still holds the card's last few milliseconds: let them out too.
    tailFrames_ += made;
    playedOut_ = tailFrames_ >= rate_ / 100;
  }
  return made;
}

void AudioOutput::OnUnderflow(pa_stream*, void* userdata) {
  auto* self = static_cast<AudioOutput*>(userdata);
  // Only while the card plays does the listener miss anything.
  if (self->closing_ || self->feed_.endAt.load(std::memory_order_acquire) != LiveFeed::kNoEnd) return;
  self->CountGap();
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
