#include "listen/SoundInput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <thread>

namespace emesig::listen {

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// With the loop locked: waits until done() holds. False when the deadline passes or
// the caller is interrupted first; polling keeps the wait bounded whatever the server does.
template <typename Done>
bool WaitLocked(pa_threaded_mainloop* loop, int64_t deadlineNs, const Interrupted& interrupted, Done done) {
  while (!done()) {
    if (SteadyNs() >= deadlineNs || (interrupted && interrupted())) return false;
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
std::string Connect(pa_threaded_mainloop*& loop, pa_context*& context, int64_t deadlineNs,
                    const Interrupted& interrupted) {
  loop = pa_threaded_mainloop_new();
  if (loop == nullptr) return "cannot start the sound client";
  pa_threaded_mainloop_lock(loop);
  context = pa_context_new(pa_threaded_mainloop_get_api(loop), "emesig-rx");
  if (context == nullptr) return "cannot start the sound client";
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return "no sound server";
  if (pa_threaded_mainloop_start(loop) < 0) return "cannot start the sound client";
  bool settled = WaitLocked(loop, deadlineNs, interrupted, [&] {
    pa_context_state_t state = pa_context_get_state(context);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  if (!settled)
    return interrupted && interrupted() ? "interrupted" : "the sound server does not answer within 2 s";
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return "no sound server";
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

struct SourceQuery {
  SourceList* list;
  std::string defaultName;
};

void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  auto* query = static_cast<SourceQuery*>(userdata);
  query->list->sources.push_back({info->name != nullptr ? info->name : "",
                                  info->description != nullptr ? info->description : "",
                                  info->sample_spec.rate, info->monitor_of_sink != PA_INVALID_INDEX, false});
}

void OnServer(pa_context*, const pa_server_info* info, void* userdata) {
  if (info != nullptr && info->default_source_name != nullptr) {
    static_cast<SourceQuery*>(userdata)->defaultName = info->default_source_name;
  }
}

// With the context ready and the loop locked.
SourceList QuerySources(pa_threaded_mainloop* loop, pa_context* context, int64_t deadlineNs,
                        const Interrupted& interrupted) {
  SourceList list;
  SourceQuery query{&list, {}};
  pa_operation* server = pa_context_get_server_info(context, &OnServer, &query);
  pa_operation* sources = pa_context_get_source_info_list(context, &OnSource, &query);
  bool done = server != nullptr && sources != nullptr && WaitLocked(loop, deadlineNs, interrupted, [&] {
                return OperationDone(server) && OperationDone(sources);
              });
  // Cancelled, the callbacks can no longer run: query may go out of scope.
  for (pa_operation* operation : {server, sources}) {
    if (operation == nullptr) continue;
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
  if (!done)
    return {{}, interrupted && interrupted() ? "interrupted" : "the sound server does not answer within 2 s"};
  for (SoundSource& source : list.sources) source.isDefault = source.name == query.defaultName;
  if (list.sources.empty()) list.trouble = "the sound server has no input";
  return list;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

SourceList ListSources(int64_t timeoutNs, const Interrupted& interrupted) {
  int64_t deadline = SteadyNs() + timeoutNs;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::string trouble = Connect(loop, context, deadline, interrupted);
  SourceList list =
      trouble.empty() ? QuerySources(loop, context, deadline, interrupted) : SourceList{{}, trouble};
  Disconnect(loop, context, true);
  return list;
}

const SoundSource* PickSource(const std::vector<SoundSource>& sources, const std::string& name) {
  for (const SoundSource& source : sources)
    if (source.name == name) return &source;
  const SoundSource* found = nullptr;
  const std::string part = Lower(name);
  for (const SoundSource& source : sources) {
    if (part.empty() || (Lower(source.name).find(part) == std::string::npos &&
                         Lower(source.description).find(part) == std::string::npos))
      continue;
    if (found != nullptr) return nullptr;
    found = &source;
  }
  return found;
}

SoundInput::SoundInput(SoundInputConfig config) : config_(config) {}

SoundInput::~SoundInput() { Close(); }

SoundInput::Opened SoundInput::Open(const std::string& name, const Interrupted& interrupted) {
  int64_t deadline = SteadyNs() + config_.openTimeoutNs;
  Opened opened;
  opened.trouble = Connect(loop_, context_, deadline, interrupted);
  if (!opened.trouble.empty()) {
    Disconnect(loop_, context_, true);
    return opened;
  }
  SourceList list = QuerySources(loop_, context_, deadline, interrupted);
  const SoundSource* source = list.trouble.empty() ? PickSource(list.sources, name) : nullptr;
  if (source == nullptr) {
    Disconnect(loop_, context_, true);
    opened.trouble = list.trouble;
    if (list.trouble.empty()) {
      opened.badName = true;
      opened.sources = list.sources;
      opened.trouble = "no single sound input matches '" + name + "'";
    }
    return opened;
  }
  opened.source = *source;
  pa_sample_spec format{PA_SAMPLE_S16NE, config_.rate, 1};
  stream_ = pa_stream_new(context_, "emesig-rx", &format, nullptr);
  if (stream_ == nullptr) {
    Disconnect(loop_, context_, true);
    opened.trouble = "cannot record from the sound server";
    return opened;
  }
  pa_stream_set_read_callback(stream_, &SoundInput::OnRead, this);
  pa_stream_set_state_callback(stream_, &SoundInput::OnState, this);
  pa_buffer_attr buffer{};
  buffer.maxlength = static_cast<uint32_t>(-1);
  buffer.fragsize = static_cast<uint32_t>(config_.rate * config_.fragmentMs / 1000 * sizeof(int16_t));
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
  bool ready = pa_stream_connect_record(stream_, source->name.c_str(), &buffer, flags) == 0 &&
               WaitLocked(loop_, deadline, interrupted,
                          [&] { return pa_stream_get_state(stream_) != PA_STREAM_CREATING; }) &&
               pa_stream_get_state(stream_) == PA_STREAM_READY;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastDataNs_ = SteadyNs();
  }
  pa_threaded_mainloop_unlock(loop_);
  if (!ready) {
    Close();
    opened.trouble =
        interrupted && interrupted() ? "interrupted" : "cannot record from '" + source->name + "'";
  }
  return opened;
}

bool SoundInput::Take(std::vector<int16_t>& out, int64_t timeoutNs) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, std::chrono::nanoseconds(timeoutNs),
                    [&] { return !queue_.empty() || !trouble_.empty(); });
  out.insert(out.end(), queue_.begin(), queue_.end());
  queue_.clear();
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
    if (trouble_.empty()) trouble_ = why;
  }
  arrived_.notify_all();
}

void SoundInput::OnRead(pa_stream* stream, size_t, void* userdata) {
  auto* self = static_cast<SoundInput*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0) {
      self->Fail("cannot read from the sound server");
      return;
    }
    if (bytes == 0) break;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      size_t frames = bytes / sizeof(int16_t);
      if (data != nullptr) {
        const auto* samples = static_cast<const int16_t*>(data);
        self->queue_.insert(self->queue_.end(), samples, samples + frames);
      } else {
        self->queue_.insert(self->queue_.end(), frames, int16_t{0});  // a hole the server filled with nothing
      }
      // A reader that fell this far behind keeps the newest audio.
      auto limit = static_cast<size_t>(self->config_.maxQueuedSeconds * self->config_.rate);
      if (self->queue_.size() > limit) {
        size_t excess = self->queue_.size() - limit;
        self->queue_.erase(self->queue_.begin(), self->queue_.begin() + static_cast<long>(excess));
        self->dropped_ += excess;
      }
      self->lastDataNs_ = SteadyNs();
    }
    pa_stream_drop(stream);
  }
  self->arrived_.notify_all();
}

void SoundInput::OnState(pa_stream* stream, void* userdata) {
  pa_stream_state_t state = pa_stream_get_state(stream);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
    static_cast<SoundInput*>(userdata)->Fail("the sound input was lost");
  }
}

void SoundInput::Close() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (stream_ != nullptr) {
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  Disconnect(loop_, context_, true);
}

}  // namespace emesig::listen
