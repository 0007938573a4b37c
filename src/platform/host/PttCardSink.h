#pragma once
// Live sound reaches the transmitter only while its PTT is keyed. The card starting
// keys it, and the transmitter is given sound only after the PTT delay (relays and
// preamplifier switching settle meanwhile; those first milliseconds go out as
// silence). Every end stops the sound first, lets it play out, then releases PTT.
// A PTT that fails, a sound device lost, or the time limit reached ends the run: a
// HostStop, like any end that comes from outside the program.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/PttKeeper.h"
#include "platform/pc/CardSink.h"

namespace emesig {

// Exit code of a run ended because the transmitter could not be keyed or kept keyed.
inline constexpr int kExitTransmitter = 5;
// Exit code of a run ended by the transmit time limit (--tx-limit).
inline constexpr int kExitTxLimit = 6;

class PttCardSink final : public CardSink {
 public:
  // keeper is ready (the daemon answered); radio is the live sound that must not play
  // unkeyed; config gives the delay and the time limit.
  PttCardSink(PttKeeper& keeper, CardSink& radio, const PttConfig& config);

  // Waits until what the radio was given has been heard (bounded): closing, at the end
  // of the run, or only for a pause. Without it PTT goes off as soon as the radio stops.
  void SetPlayOut(std::function<void(bool closing)> playOut) { playOut_ = std::move(playOut); }
  // Where notes for the operator go while the run goes on.
  void SetNotice(std::function<void(const std::string&)> notice) { notice_ = std::move(notice); }

  void Start(double bytesPerSecond) override;
  void Play(std::span<const uint8_t> bytes) override;
  void Stop() override;

  // The run is ending: from here a failing PTT is only noted, never thrown, since the
  // card is being shut down outside the run. Call before the card's shutdown.
  void Finish() { finishing_ = true; }
  // One line when PTT failed after Finish (or could not be released), else "".
  const std::string& Trouble() const { return trouble_; }
  // The transmitter is keyed now.
  bool Keyed() const { return active_; }

  // The run is about to stop itself (Ctrl+Z): the sound stops and PTT is released.
  void Suspend();
  // The run goes on after its stop: keyed again if the card still plays.
  void Resume();
  // The sound device is gone: nothing reaches the transmitter any more.
  void SoundLost(const std::string& why) { soundLost_ = why; }

 private:
  void KeyOn();
  // Sound off, played out, then PTT off; a failed release is kept in trouble_.
  void Release(bool closing);
  void Watch();
  void Fail(const std::string& trouble, int code = kExitTransmitter);
  void Tell(const std::string& note) const;
  int64_t KeyedMs() const;

  PttKeeper& keeper_;
  CardSink& radio_;
  PttConfig config_;
  std::function<void(bool)> playOut_;
  std::function<void(const std::string&)> notice_;
  bool playing_ = false;  // the card's output runs (Start to Stop)
  bool active_ = false;   // keyed for the output now playing
  bool radioOn_ = false;  // the radio was started for it
  bool failed_ = false;   // nothing more is played this run
  bool finishing_ = false;
  bool suspended_ = false;
  std::string soundLost_;
  std::string trouble_;
  double rate_ = 0;        // announced by the card; 0 until it has been
  uint64_t muteLeft_ = 0;  // bytes still sent as silence after PTT went on
  std::vector<uint8_t> muted_;
  int64_t nextBeatMs_ = 0;
  int64_t keyedSinceMs_ = -1;
  int64_t keyedBeforeMs_ = 0;
};

}  // namespace emesig
