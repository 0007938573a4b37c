/*
 * Puts a PttKeeper's push-to-talk around a radio CardSink so the radio is started and fed only
 * while the transmitter is keyed. Start and Play key on demand. Each Play first runs Watch, which
 * beats the keeper, drains its events and checks lost sound and the keyed-time limit. Play then
 * starts the radio once and silences the first delay's worth of bytes. Stop, Suspend and Fail all
 * end through Release, which stops the radio, plays it out, banks the keyed time and then sends
 * KeyOff.
 */
#include "platform/host/PttCardSink.h"

#include <algorithm>

#include "common/HostSignals.h"
#include "common/SteadyClock.h"
#include "platform/pc/HostStop.h"

namespace emesig {

namespace {

// Without an announced rate the card's usual one.
constexpr double kFallbackRate = 15385;
constexpr uint8_t kSilence = 128;

}  // namespace

PttCardSink::PttCardSink(PttKeeper& keeper, CardSink& radio, const PttConfig& config)
    : keeper_(keeper), radio_(radio), config_(config) {}

void PttCardSink::Start(double bytesPerSecond) {
  rate_ = bytesPerSecond;
  playing_ = true;
  // The rate and playing_ are kept even when no keying happens, so a later Resume keys again and
  // Play starts the radio at this rate.
  if (failed_ || finishing_ || suspended_) return;
  if (!active_) KeyOn();
}

void PttCardSink::Play(std::span<const uint8_t> bytes) {
  playing_ = true;  // a card that plays without announcing its rate still keys first
  if (failed_ || finishing_ || suspended_) return;
  if (!active_) KeyOn();
  Watch();
  // KeyOn or Watch can leave it unkeyed without throwing (a failure noted after Finish); then
  // nothing reaches the radio.
  if (!active_) return;
  if (!radioOn_) {
    radio_.Start(rate_ > 0 ? rate_ : kFallbackRate);
    radioOn_ = true;
  }
  if (muteLeft_ == 0) return radio_.Play(bytes);
  // The PTT delay: the transmitter hears silence until its relays have settled.
  muted_.assign(bytes.begin(), bytes.end());
  // With muteLeft_ at 400 and 256-byte calls, the first call is all silence and leaves 144; the
  // next call has its first 144 bytes silenced.
  size_t silent = static_cast<size_t>(std::min<uint64_t>(muteLeft_, muted_.size()));
  std::fill_n(muted_.begin(), silent, kSilence);
  muteLeft_ -= silent;
  radio_.Play(muted_);
}

void PttCardSink::Stop() {
  playing_ = false;
  Release(true);
}

int64_t PttCardSink::KeyedMs() const {
  return keyedBeforeMs_ + (keyedSinceMs_ >= 0 ? SteadyMs() - keyedSinceMs_ : 0);
}

void PttCardSink::KeyOn() {
  std::string trouble = keeper_.KeyOn();
  if (!trouble.empty()) {
    if (keeper_.Interrupted()) {
      // KeyOn already marked the keeper keyed, so the release is asked for before the signal ends
      // the run.
      Release(false);
      throw HostStop{kExitSignalBase + HostSignals::Pending(), {}};
    }
    return Fail("cannot key PTT: " + trouble);
  }
  active_ = true;
  keyedSinceMs_ = SteadyMs();
  nextBeatMs_ = 0;
  // Bytes of silence for the delay: 8000 bytes/s and 50 ms give 400; with no announced rate, 15385
  // × 50 / 1000 gives 769.
  muteLeft_ = static_cast<uint64_t>((rate_ > 0 ? rate_ : kFallbackRate) * config_.delayMs / 1000.0);
}

void PttCardSink::Watch() {
  int64_t now = SteadyMs();
  if (now >= nextBeatMs_) {
    keeper_.Beat();
    nextBeatMs_ = now + kPttBeatIntervalMs;
    while (std::optional<PttEvent> event = keeper_.TakeEvent()) {
      if (!event->released) return Fail(event->text);
      if (event->limit) return Fail("PTT was released " + event->text + " (--tx-limit)", kExitTxLimit);
      // The run was stopped or stalled past the heartbeat's bound; it goes on, so
      // the transmitter is keyed again.
      keyedBeforeMs_ = KeyedMs();
      // The released keying's time is banked first, so the limit check below counts every keying
      // of the run.
      keyedSinceMs_ = -1;
      active_ = false;
      KeyOn();
      if (!active_) return;
      Tell("PTT was released " + event->text + "; keyed again");
    }
  }
  if (!soundLost_.empty()) return Fail("no sound reaches the transmitter (" + soundLost_ + ")");
  // With txLimitSeconds 600, the run fails once the summed keyed time reaches 600000 ms.
  if (config_.txLimitSeconds > 0 && KeyedMs() >= int64_t{config_.txLimitSeconds} * 1000) {
    Fail(
        "the transmit time limit of " + std::to_string(config_.txLimitSeconds) + " s is reached (--tx-limit)",
        kExitTxLimit);
  }
}

void PttCardSink::Release(bool closing) {
  if (radioOn_) radio_.Stop();
  radioOn_ = false;
  bool wasActive = active_;
  active_ = false;
  if (keyedSinceMs_ >= 0) keyedBeforeMs_ += SteadyMs() - keyedSinceMs_;
  keyedSinceMs_ = -1;
  if (wasActive && playOut_) playOut_(closing);
  // A keeper that released PTT itself is no longer keyed, and no KeyOff is sent.
  if (!keeper_.Keyed()) return;
  if (std::string trouble = keeper_.KeyOff(); !trouble.empty()) {
    trouble_ = "PTT through " + keeper_.Where() + ": release not confirmed (" + trouble +
               "); its keeper goes on trying";
  }
}

void PttCardSink::Suspend() {
  if (suspended_) return;
  suspended_ = true;
  Release(false);
}

void PttCardSink::Resume() {
  if (!suspended_) return;
  suspended_ = false;
  if (!playing_ || failed_ || finishing_) return;
  KeyOn();
  if (active_) Tell("PTT was released while the run was stopped; keyed again");
}

void PttCardSink::Fail(const std::string& trouble, int code) {
  failed_ = true;
  Release(true);
  std::string line = code == kExitTransmitter
                         ? "PTT through " + keeper_.Where() + ": " + trouble + "; stopped playing"
                         : trouble;
  if (!trouble_.empty()) {
    line += "; " + trouble_;
  } else if (code != kExitTransmitter) {
    line += "; PTT released";
  }
  trouble_.clear();
  // After Finish nothing is thrown; the line replaces trouble_ so that Trouble() reports it.
  if (finishing_) {
    trouble_ = line;
    return;
  }
  throw HostStop{code, line};
}

void PttCardSink::Tell(const std::string& note) const {
  if (notice_) notice_(note);
}

}  // namespace emesig
