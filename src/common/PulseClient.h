#pragma once
// The sound server's client plumbing that playback and capture share (PulseAudio's native
// protocol, or PipeWire's service for it): a threaded loop and a context, connected and
// asked for its devices with every wait bounded, and undone from whatever state a failure
// left. Each stream's own logic stays with its owner.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_mainloop_api;
struct pa_operation;

namespace emesig {

// True when a wait should give up early (a signal arrived).
using PulseInterrupted = std::function<bool()>;

// Why the server could not be reached or asked; each owner words it for its users.
enum class PulseTrouble {
  kNone,
  kNoClient,     // the client library could not start
  kNoServer,     // no server, or it refused the connection
  kNoAnswer,     // the deadline passed first
  kInterrupted,  // the caller was interrupted first
};

enum class PulseDirection { kSinks, kSources };

struct PulseDevice {
  unsigned index = 0;
  std::string name, description;
  unsigned rate = 0;       // the device's own rate
  bool isMonitor = false;  // a source that is a sink's monitor
  bool isDefault = false;  // the server's default for its direction
};

class PulseClient {
 public:
  // name: how the server lists this client.
  explicit PulseClient(std::string name);
  ~PulseClient();
  PulseClient(const PulseClient&) = delete;
  PulseClient& operator=(const PulseClient&) = delete;

  // Makes the loop and connects a context, waiting for the server until deadlineNs (on
  // SteadyNs) or until interrupted. The loop, once made, is left locked, ready or not.
  PulseTrouble Connect(int64_t deadlineNs, PulseInterrupted interrupted = {});
  // The server's sinks or sources, its default marked. With the context ready and the
  // loop locked; the same bounds as Connect.
  PulseTrouble QueryDevices(PulseDirection direction, int64_t deadlineNs, std::vector<PulseDevice>& devices);
  // With the loop locked: waits until done() holds. False when the deadline passes or the
  // caller is interrupted first; polling keeps the wait bounded whatever the server does.
  bool WaitLocked(int64_t deadlineNs, const std::function<bool()>& done);
  // With the loop locked: waits as WaitLocked for the operation to finish, then cancels
  // it (its callbacks can no longer run) and drops it. True when it had finished.
  bool WaitOperation(pa_operation* operation, int64_t deadlineNs);
  bool Interrupted() const { return interrupted_ && interrupted_(); }

  void Lock();
  void Unlock();
  // Undoes Connect from any state it may have left, locked or not; joins the client
  // thread, which never blocks on the server. Nothing to do when not connected.
  void Disconnect();
  bool Made() const { return loop_ != nullptr; }

  pa_context* Context() const { return context_; }
  pa_mainloop_api* Api() const;

 private:
  std::string name_;
  PulseInterrupted interrupted_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool locked_ = false;  // by the owner's thread, which alone calls these
};

}  // namespace emesig
