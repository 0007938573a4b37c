#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "dsp/core/BasebandFront.h"
#include "dsp/receiver/Receiver.h"
#include "dsp/receiver/StageDetector.h"
#include "listen/Lock.h"
#include "listen/WindowDecoder.h"

namespace emesig::listen {

struct LiveSettings {
  dsp::ReceiverSettings receiver;
  double firstAcquireSeconds = 12;  // audio heard before the first acquisition
  double acquireSeconds = 30;       // the stretch each acquisition looks at
  double acquireEverySeconds = 5;
  double windowSeconds = 20;  // the stretch each tracking step decodes
  double updateSeconds = 0.25;
  double lostSeconds = 15;  // no character for this long while locked: lock lost
};

struct LiveEvent {
  enum class Kind { Carrier, Stage, Character, Lost } kind = Kind::Carrier;
  double heardSeconds = 0;  // audio heard when it was decided
  double atSeconds = 0;     // where it is in the audio: a stage's start, a character's lead-in
  double carrierHz = 0, driftHzPerMin = 0;
  dsp::Stage stage = dsp::Stage::Silence;
  dsp::CharacterReport character;
};

struct LiveStatus {
  enum class State { Searching, Carrier, Locked } state = State::Searching;
  double seconds = 0;  // audio heard
  double carrierHz = 0, driftHzPerMin = 0;
  double levelDbfs = -120;  // the input's RMS over the last update
  double cn0DbHz = 0;
  bool cn0Known = false;
  std::optional<dsp::Stage> stage;
};

// The receiver on a live input: samples go in as they are heard, through one front
// end, once; acquisition runs the whole receiver on the last tens of seconds of that
// baseband until the code is heard, then each step decodes a sliding window on the
// lock's carrier and chip grid and decides the characters that are complete in it;
// when characters stop, the lock is lost and acquisition starts again. Time is the
// audio's own, so a file fed through it gives the same events as a live input.
class LiveDecoder {
 public:
  LiveDecoder(const LiveSettings& settings, double rate);
  void Push(std::span<const float> samples, std::vector<LiveEvent>& events);
  const LiveStatus& Status() const { return status_; }
  // The last `seconds` of complex baseband (carrier at the nominal's place, 0 Hz).
  std::vector<dsp::Complex> RecentBaseband(double seconds) const;
  const std::optional<Lock>& CurrentLock() const { return lock_; }

 private:
  // What one acquisition decided, and the audio time its stretch starts at.
  struct Acquisition {
    dsp::ReceiverResult result;
    double start = 0;
  };
  // The samples of a block through the front end and into the histories.
  void Hear(std::span<const float> block);
  void Step(std::vector<LiveEvent>& events);
  void Acquire(std::vector<LiveEvent>& events);
  std::optional<Acquisition> RunReceiver() const;
  void HearLine(const Acquisition& run, bool wasSearching, std::vector<LiveEvent>& events);
  void TakeLock(const Acquisition& run, bool wasSearching, std::vector<LiveEvent>& events);
  void TellSettled(const Acquisition& run, std::vector<LiveEvent>& events);
  void Track(std::vector<LiveEvent>& events);
  void TellWindow(const WindowResult& result, std::vector<LiveEvent>& events);
  void LoseLockIfQuiet(std::vector<LiveEvent>& events);
  void WatchStage(const dsp::CarrierEstimate& carrier, double windowStart, std::vector<LiveEvent>& events);
  // The carrier line found after a search, or lost, as status_ now tells it.
  void TellLine(LiveEvent::Kind kind, std::vector<LiveEvent>& events);
  void TellStage(dsp::Stage stage, double at, std::vector<LiveEvent>& events);
  void TellCharacter(const dsp::CharacterReport& character, std::vector<LiveEvent>& events);
  int64_t Frames() const { return front_.Frames(); }
  double Now() const { return static_cast<double>(Frames()) / rate_; }
  int64_t BasebandEnd() const { return basebandBase_ + static_cast<int64_t>(baseband_.size()); }

  LiveSettings settings_;
  double rate_;
  dsp::BasebandFront front_;  // the file receiver's front end, block by block
  std::vector<dsp::Complex> fresh_;
  // The last acquisition stretch, window or stage look (the longest), and a margin:
  // acquisition, tracking and the stage look all read this one baseband.
  std::deque<dsp::Complex> baseband_;
  int64_t basebandBase_ = 0;  // baseband sample number of baseband_.front()
  double nextStep_ = 0, nextAcquire_ = 0;
  double levelSum_ = 0;
  int64_t levelCount_ = 0;
  std::optional<Lock> lock_;
  dsp::CarrierEstimate line_;  // the line the last acquisition heard without the code
  double lineStart_ = 0;       // ... measured from this audio time
  WindowDecoder window_;
  double lastCharacterSeconds_ = 0;  // audio heard when the last new character was told
  double acquireFrom_ = 0;           // the first audio time acquisition may look at
  double lastCharacterAt_ = -1;      // lead-in of the last told character, audio seconds
  double lastStageAt_ = 0;
  LiveStatus status_;
};

}  // namespace emesig::listen
