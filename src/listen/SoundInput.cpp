/*
 * Records a mono 16-bit sound input from a PulseAudio server and hands its samples to a reading
 * thread. Open connects, picks one source by name and starts a record stream, all under one
 * deadline. The callbacks OnRead and OnState then fill a queue and record the first trouble under
 * mutex_, and Take waits on arrived_ to empty that queue. Troubles are strings, with empty meaning
 * none, and once set a trouble stays, so Take keeps returning false. Close detaches the callbacks
 * before releasing the stream, and the destructor calls it.
 */
#include "listen/SoundInput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "common/DevicePick.h"
#include "common/SteadyClock.h"

namespace emesig::listen {

namespace {

// How the server lists this client and its stream.
constexpr const char* kClientName = "emesig-rx";

// How the capture tells what the server did not do.
std::string Said(PulseTrouble trouble) {
  switch (trouble) {
    // An empty string stands for success throughout: callers test whether the trouble is empty.
    case PulseTrouble::kNone: return {};
    case PulseTrouble::kNoClient: return "cannot start the sound client";
    case PulseTrouble::kNoServer: return "no sound server";
    case PulseTrouble::kNoAnswer: return "the sound server does not answer within 2 s";
    case PulseTrouble::kInterrupted: return "interrupted";
  }
  return {};
}

SoundSource SourceOf(const PulseDevice& device) {
  return {device.name, device.description, device.rate, device.isMonitor, device.isDefault};
}

// With the context ready and the loop locked.
SourceList QuerySources(PulseClient& client, int64_t deadlineNs) {
  std::vector<PulseDevice> devices;
  PulseTrouble trouble = client.QueryDevices(PulseDirection::kSources, deadlineNs, devices);
  if (trouble != PulseTrouble::kNone) return {{}, Said(trouble)};
  SourceList list;
  for (const PulseDevice& device : devices) list.sources.push_back(SourceOf(device));
  // A server with no input counts as a trouble too, so callers never get an empty list without a
  // reason.
  if (list.sources.empty()) list.trouble = "the sound server has no input";
  return list;
}

}  // namespace

SourceList ListSources(int64_t timeoutNs, const Interrupted& interrupted) {
  // One deadline covers both connecting and the query, so the timeout bounds the whole listing.
  int64_t deadline = SteadyNs() + timeoutNs;
  PulseClient client(kClientName);
  PulseTrouble trouble = client.Connect(deadline, interrupted);
  return trouble == PulseTrouble::kNone ? QuerySources(client, deadline) : SourceList{{}, Said(trouble)};
}

SoundInput::SoundInput(SoundInputConfig config) : config_(config), client_(kClientName) {}

SoundInput::~SoundInput() { Close(); }

SoundInput::Opened SoundInput::Open(const std::string& name, const Interrupted& interrupted) {
  // The same deadline runs through connecting, the query and the wait for the stream, so Open as a
  // whole gives up after openTimeoutNs.
  int64_t deadline = SteadyNs() + config_.openTimeoutNs;
  Opened opened;
  opened.trouble = Said(client_.Connect(deadline, interrupted));
  if (!opened.trouble.empty()) {
    client_.Disconnect();
    return opened;
  }
  SourceList list = QuerySources(client_, deadline);
  // When the listing failed, the name is never matched. Otherwise a null pick means the name
  // matched no single source, and the list is returned so the caller can show the choices.
  const SoundSource* source = list.trouble.empty() ? PickDevice(list.sources, name) : nullptr;
  if (source == nullptr) {
    client_.Disconnect();
    opened.trouble = list.trouble;
    if (list.trouble.empty()) {
      opened.badName = true;
      opened.sources = list.sources;
      opened.trouble = "no single sound input matches '" + name + "'";
    }
    return opened;
  }
  opened.source = *source;
  // Signed 16-bit samples in the host's byte order, one channel, at the configured rate rather
  // than the source's own.
  pa_sample_spec format{PA_SAMPLE_S16NE, config_.rate, 1};
  stream_ = pa_stream_new(client_.Context(), kClientName, &format, nullptr);
  if (stream_ == nullptr) {
    client_.Disconnect();
    opened.trouble = "cannot record from the sound server";
    return opened;
  }
  // The callbacks are set before connecting, so neither the first data nor an early failure is
  // missed.
  pa_stream_set_read_callback(stream_, &SoundInput::OnRead, this);
  pa_stream_set_state_callback(stream_, &SoundInput::OnState, this);
  pa_buffer_attr buffer{};
  buffer.maxlength = static_cast<uint32_t>(-1);
  // fragsize is in bytes: at 48000 Hz and 20 ms, 960 frames of 2 bytes make 1920. A maxlength of
  // all ones leaves the ceiling to the server.
  buffer.fragsize = static_cast<uint32_t>(config_.rate * config_.fragmentMs / 1000 * sizeof(int16_t));
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  // The order matters. The wait runs only if the connect was accepted, and the stream must then
  // leave CREATING as READY, not as FAILED or TERMINATED.
  bool ready =
      pa_stream_connect_record(stream_, source->name.c_str(), &buffer, flags) == 0 &&
      client_.WaitLocked(deadline, [&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }) &&
      pa_stream_get_state(stream_) == PA_STREAM_READY;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The stall clock starts at open, so a stream that never sends is reported after stallNs and
    // not at once.
    lastDataNs_ = SteadyNs();
  }
  // The lock is released here whether or not the stream came up; Close takes it again itself.
  client_.Unlock();
  if (!ready) {
    Close();
    opened.trouble = client_.Interrupted() ? "interrupted" : "cannot record from '" + source->name + "'";
  }
  return opened;
}

bool SoundInput::Take(std::vector<int16_t>& out, int64_t timeoutNs) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, std::chrono::nanoseconds(timeoutNs),
                    [&] { return !queue_.empty() || !trouble_.empty(); });
  // Samples are appended to out, not replacing it, and they are handed over even when a trouble is
  // set, so nothing already queued is lost.
  out.insert(out.end(), queue_.begin(), queue_.end());
  queue_.clear();
  // A stall is judged only while a stream is open. The message gives whole seconds: a stallNs of
  // 5000000000 reads 5 s.
  if (trouble_.empty() && stream_ != nullptr && SteadyNs() - lastDataNs_ > config_.stallNs) {
    trouble_ = "the sound server sent nothing for " + std::to_string(config_.stallNs / 1'000'000'000) + " s";
  }
  return trouble_.empty();
}

std::string SoundInput::Trouble() {
  std::lock_guard<std::mutex> lock(mutex_);
  return trouble_;
}

uint64_t SoundInput::DroppedFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

void SoundInput::Fail(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first trouble is kept, so a later one cannot hide the cause.
    if (trouble_.empty()) trouble_ = why;
  }
  arrived_.notify_all();
}

void SoundInput::OnRead(pa_stream* stream, size_t, void* userdata) {
  auto* self = static_cast<SoundInput*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  // Each peek is paired with a drop below, and the loop empties everything readable in one
  // callback.
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      self->Fail("cannot read from the sound server");
      return;
    }
    // Zero bytes means nothing is left to peek, and no drop is due for it.
    if (bytes == 0) break;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      // The stream is mono, so samples and frames are the same count.
      size_t frames = bytes / sizeof(int16_t);
      if (data != nullptr) {
        const auto* samples = static_cast<const int16_t*>(data);
        self->queue_.insert(self->queue_.end(), samples, samples + frames);
      } else {
        self->queue_.insert(self->queue_.end(), frames, int16_t{0});  // a hole the server filled with nothing
      }
      // A reader that fell this far behind keeps the newest audio.
      auto limit = static_cast<size_t>(self->config_.maxQueuedSeconds * self->config_.rate);
      // With maxQueuedSeconds 10 at 48000 Hz the queue is capped at 480000 samples; the oldest
      // excess is removed and counted in dropped_.
      if (self->queue_.size() > limit) {
        size_t excess = self->queue_.size() - limit;
        self->queue_.erase(self->queue_.begin(), self->queue_.begin() + static_cast<long>(excess));
        self->dropped_ += excess;
      }
      // Any data, even a hole, resets the stall clock.
      self->lastDataNs_ = SteadyNs();
    }
    pa_stream_drop(stream);
  }
  // One notify per callback, after the lock is released, wakes a waiting Take.
  self->arrived_.notify_all();
}

void SoundInput::OnState(pa_stream* stream, void* userdata) {
  pa_stream_state_t state = pa_stream_get_state(stream);
  // Both states end the stream for good. A stream closed by Close never reaches here, because its
  // callback is cleared first.
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    static_cast<SoundInput*>(userdata)->Fail("the sound input was lost");
  }
}

void SoundInput::Close() {
  // There is nothing to undo when the client was never made. Close may run twice, after a failed
  // Open and then from the destructor, because stream_ is nulled.
  if (!client_.Made()) return;
  client_.Lock();
  if (stream_ != nullptr) {
    // The callbacks are cleared before disconnecting, so the server cannot call into this object
    // during or after the release.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  client_.Disconnect();
}

}  // namespace emesig::listen
