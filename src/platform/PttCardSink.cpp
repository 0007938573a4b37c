#include "platform/PttCardSink.h"

#include "state/ProgramExit.h"

namespace emesig {

namespace {
// Without an announced rate the card's usual one: a read-back about once a second.
constexpr double kFallbackRate = 15385;
}  // namespace

void PttCardSink::Start(double bytesPerSecond) {
  rate_ = bytesPerSecond;
  if (failed_ || (finishing_ && !active_)) return;
  if (!active_) KeyOn();
  if (failed_) return;
  radio_.Start(bytesPerSecond);
}

void PttCardSink::Play(std::span<const uint8_t> bytes) {
  if (failed_ || (finishing_ && !active_)) return;
  if (!active_) KeyOn();  // a card that plays without announcing its rate still keys first
  // Reading PTT back about once a second finds a lost daemon while the card plays.
  sinceCheck_ += bytes.size();
  if (sinceCheck_ >= (rate_ > 0 ? rate_ : kFallbackRate)) {
    sinceCheck_ = 0;
    bool keyed = false;
    if (std::string trouble = ptt_.ReadPtt(keyed); !trouble.empty()) {
      Fail("lost the connection (" + trouble + ")");
    } else if (!keyed) {
      Fail("the rig reports PTT off");
    }
  }
  if (failed_ || !active_) return;
  radio_.Play(bytes);
}

void PttCardSink::Stop() {
  // Silence first, then release: the transmitter is never left keyed, nor unkeyed under sound.
  radio_.Stop();
  active_ = false;
  if (ptt_.Keyed()) {
    std::string trouble = ptt_.KeyOff();
    if (!trouble.empty()) trouble_ = "PTT through " + ptt_.Where() + ": cannot release PTT: " + trouble;
  }
}

void PttCardSink::KeyOn() {
  std::string trouble = ptt_.KeyOn();
  if (!trouble.empty()) return Fail("cannot key PTT: " + trouble);
  active_ = true;
  sinceCheck_ = 0;
}

void PttCardSink::Fail(const std::string& trouble) {
  failed_ = true;
  radio_.Stop();
  active_ = false;
  std::string released = ptt_.Keyed() ? ptt_.KeyOff() : std::string();
  std::string line = "PTT through " + ptt_.Where() + ": " + trouble + "; stopped playing";
  if (!released.empty()) line += "; PTT may still be keyed (" + released + ")";
  if (finishing_) {
    trouble_ = line;
    return;
  }
  throw ProgramExit{kExitTransmitter, line};
}

}  // namespace emesig
