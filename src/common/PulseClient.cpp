/*
 * Wraps a PulseAudio threaded loop and context for one owner thread. Connect makes the loop, locks
 * it, makes and connects the context, starts the loop thread and polls the context state;
 * QueryDevices sends the server-info and device-list requests together, lets their callbacks fill
 * a DeviceQuery, then marks the default by name. Every wait goes through WaitLocked, which
 * releases the lock between polls so the loop thread can run callbacks, and ends at the deadline
 * or on interruption. Disconnect undoes whatever Connect built, using locked_ to know whether it
 * must lock first.
 */
#include "common/PulseClient.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <thread>
#include <utility>

#include "common/SteadyClock.h"

namespace emesig {

namespace {

// How often a bounded wait looks again: short beside every deadline, long enough that
// waiting costs little CPU.
constexpr auto kWaitPoll = std::chrono::milliseconds(2);

// Anything but RUNNING counts as done, so a finished or a cancelled operation both end the wait.
bool OperationDone(pa_operation* operation) {
  return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
}

// Shared by both callbacks of one query: the list callback appends to devices, the server-info
// callback records the default's name.
struct DeviceQuery {
  std::vector<PulseDevice>* devices;
  std::string defaultName;
};

// Null strings from the server become empty, so no std::string is built from nullptr.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// Called for each sink and once more with eol set at the end of the list; only real entries are
// kept, isDefault being set after both requests finish.
void OnSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  static_cast<DeviceQuery*>(userdata)->devices->push_back(
      {info->index, Text(info->name), Text(info->description), info->sample_spec.rate, false, false});
}

// As OnSink, but a source whose monitor_of_sink is set is marked isMonitor.
void OnSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  if (eol != 0 || info == nullptr) return;
  static_cast<DeviceQuery*>(userdata)->devices->push_back({info->index, Text(info->name),
                                                           Text(info->description), info->sample_spec.rate,
                                                           info->monitor_of_sink != PA_INVALID_INDEX, false});
}

void OnSinkServer(pa_context*, const pa_server_info* info, void* userdata) {
  if (info != nullptr && info->default_sink_name != nullptr)
    static_cast<DeviceQuery*>(userdata)->defaultName = info->default_sink_name;
}

void OnSourceServer(pa_context*, const pa_server_info* info, void* userdata) {
  if (info != nullptr && info->default_source_name != nullptr)
    static_cast<DeviceQuery*>(userdata)->defaultName = info->default_source_name;
}

}  // namespace

PulseClient::PulseClient(std::string name) : name_(std::move(name)) {}

PulseClient::~PulseClient() { Disconnect(); }

pa_mainloop_api* PulseClient::Api() const { return pa_threaded_mainloop_get_api(loop_); }

void PulseClient::Lock() {
  pa_threaded_mainloop_lock(loop_);
  // Set only once the lock is held, and cleared before it is released, so Disconnect knows whether
  // it must lock.
  locked_ = true;
}

void PulseClient::Unlock() {
  locked_ = false;
  pa_threaded_mainloop_unlock(loop_);
}

// done() is evaluated with the lock held, so a condition already true returns true even past the
// deadline; each 2 ms sleep is spent unlocked so the loop thread can deliver callbacks.
bool PulseClient::WaitLocked(int64_t deadlineNs, const std::function<bool()>& done) {
  while (!done()) {
    if (SteadyNs() >= deadlineNs || Interrupted()) return false;
    pa_threaded_mainloop_unlock(loop_);
    std::this_thread::sleep_for(kWaitPoll);
    pa_threaded_mainloop_lock(loop_);
  }
  return true;
}

bool PulseClient::WaitOperation(pa_operation* operation, int64_t deadlineNs) {
  bool done = WaitLocked(deadlineNs, [&] { return OperationDone(operation); });
  // Cancelled whether or not it finished, so a timed-out operation's callbacks cannot fire
  // afterwards.
  pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return done;
}

PulseTrouble PulseClient::Connect(int64_t deadlineNs, PulseInterrupted interrupted) {
  interrupted_ = std::move(interrupted);
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return PulseTrouble::kNoClient;
  Lock();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), name_.c_str());
  // Early returns leave the loop locked and partly built; Disconnect undoes that state.
  if (context_ == nullptr) return PulseTrouble::kNoClient;
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) return PulseTrouble::kNoServer;
  // The thread starts while this thread holds the lock, so it cannot act until WaitLocked first
  // unlocks.
  if (pa_threaded_mainloop_start(loop_) < 0) return PulseTrouble::kNoClient;
  bool settled = WaitLocked(deadlineNs, [this] {
    pa_context_state_t state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  // A wait that gave up counts as interrupted only if the callback says so now; otherwise the
  // deadline passed.
  if (!settled) return Interrupted() ? PulseTrouble::kInterrupted : PulseTrouble::kNoAnswer;
  // Settled but not READY means the context failed or was terminated.
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) return PulseTrouble::kNoServer;
  return PulseTrouble::kNone;
}

PulseTrouble PulseClient::QueryDevices(PulseDirection direction, int64_t deadlineNs,
                                       std::vector<PulseDevice>& devices) {
  DeviceQuery query{&devices, {}};
  const bool sinks = direction == PulseDirection::kSinks;
  pa_operation* server =
      pa_context_get_server_info(context_, sinks ? &OnSinkServer : &OnSourceServer, &query);
  pa_operation* list = sinks ? pa_context_get_sink_info_list(context_, &OnSink, &query)
                             : pa_context_get_source_info_list(context_, &OnSource, &query);
  // A request that could not be made means no wait at all, reported as kNoAnswer or kInterrupted.
  bool done = server != nullptr && list != nullptr &&
              WaitLocked(deadlineNs, [&] { return OperationDone(server) && OperationDone(list); });
  // Cancelled, the callbacks can no longer run: query may go out of scope.
  for (pa_operation* operation : {server, list}) {
    if (operation == nullptr) continue;
    pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
  if (!done) return Interrupted() ? PulseTrouble::kInterrupted : PulseTrouble::kNoAnswer;
  // Done after both finished, since the server info may arrive before or after the list; with no
  // default name matching, no device is marked.
  for (PulseDevice& device : devices) device.isDefault = device.name == query.defaultName;
  return PulseTrouble::kNone;
}

void PulseClient::Disconnect() {
  if (loop_ == nullptr) return;
  if (!locked_) Lock();  // the client thread may be running: the context is changed under the lock
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  Unlock();
  pa_threaded_mainloop_stop(loop_);  // joins the client thread; it never blocks on the server
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

}  // namespace emesig
