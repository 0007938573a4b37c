#pragma once
// The transmitter's PTT, held by a keeper process of its own that outlives the run.
// The keeper alone talks to rigctld; the run asks it to key and release, and sends it
// a heartbeat while keyed. When the heartbeat stops (the run killed, crashed or
// stopped) or the run's end of the socket closes, the keeper releases PTT, reads it
// back, and exits: no end of the run, however abrupt, leaves the transmitter keyed.
// While keyed the keeper reads PTT back about once a second and tells the run when
// the daemon is lost or the rig was unkeyed; every wait on either side is bounded.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/host/PttConfig.h"

namespace emesig {

// The keeper's bounds (milliseconds). The run beats several times within the loss
// bound, so a program thread that wakes late on a busy host is not taken for dead.
inline constexpr int kPttBeatIntervalMs = 50;
inline constexpr int kPttBeatLossMs = 300;
inline constexpr int kPttReadBackIntervalMs = 1000;
// A release is retried this often until the rig reports PTT off.
inline constexpr int kPttReleaseRetryMs = 500;
// Once the run has gone, a keeper whose daemon never answers gives up after this.
inline constexpr int kPttKeeperGiveUpMs = 10 * 60 * 1000;
// The keeper ends a transmission that outlasts the run's own limit by this much.
inline constexpr int kPttTxLimitGraceMs = 1000;
// How long the run waits for a release to be confirmed before it goes (the keeper goes
// on trying): short enough that a signal still ends the run within a second.
inline constexpr int kPttReleaseWaitMs = 500;

// What the keeper tells the run of its own accord.
struct PttEvent {
  bool released = false;  // the keeper released PTT (no heartbeat, or the time limit)
  bool limit = false;     // released at the transmit time limit
  std::string text;       // why, in a few words
};

class PttKeeper {
 public:
  // Starts the keeper, which connects and reads PTT. Call before the run starts a thread.
  explicit PttKeeper(const PttConfig& config);
  // The keeper releases PTT if it is keyed, then exits.
  ~PttKeeper();
  PttKeeper(const PttKeeper&) = delete;
  PttKeeper& operator=(const PttKeeper&) = delete;

  // The keeper's first word: "" when it reached the daemon and read PTT, else why not.
  std::string Ready();
  // PTT on, read back as keyed. "" when it is, else why not.
  std::string KeyOn();
  // PTT off, read back as released, waiting at most waitMs. "" when confirmed.
  std::string KeyOff(int waitMs = kPttReleaseWaitMs);
  // Tells the keeper the run is alive; never waits.
  void Beat();
  // What the keeper said of its own accord since the last call, if anything.
  std::optional<PttEvent> TakeEvent();

  // Keyed on the run's orders, and not yet confirmed released.
  bool Keyed() const { return keyed_; }
  // The last wait was cut short by a host signal (Ctrl+C, SIGTERM...).
  bool Interrupted() const { return interrupted_; }
  std::string Where() const { return PttWhere(config_); }
  pid_t Pid() const { return pid_; }

 private:
  std::string Ask(const char* command, int waitMs);
  // Takes packets until a reply comes (or waitMs passes); events are queued.
  std::string AwaitReply(int waitMs, std::string& reply);
  // Queues an event, or takes a reply into reply and returns true.
  bool TakePacket(const std::string& packet, std::string& reply);
  std::string ReleaseDirectly();

  PttConfig config_;
  pid_t pid_ = -1;
  int fd_ = -1;
  bool keyed_ = false;
  bool keeperGone_ = false;
  bool interrupted_ = false;
  std::deque<PttEvent> events_;
};

}  // namespace emesig
