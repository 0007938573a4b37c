#pragma once
// Live sound reaches the transmitter only while its PTT is keyed: the card starting
// keys it, the card stopping releases it, and a PTT that fails ends the run unplayed.
#include <string>

#include "platform/CardSink.h"
#include "platform/PttControl.h"

namespace emesig {

// Exit code of a run ended because the transmitter could not be keyed or kept keyed.
inline constexpr int kExitTransmitter = 5;

class PttCardSink final : public CardSink {
 public:
  // ptt is connected already; radio is the live sound that must not play unkeyed.
  PttCardSink(PttControl& ptt, CardSink& radio) : ptt_(ptt), radio_(radio) {}

  void Start(double bytesPerSecond) override;
  void Play(std::span<const uint8_t> bytes) override;
  void Stop() override;

  // The run is ending: from here a failing PTT is only noted, never thrown, since the
  // card is being shut down outside the run. Call before the card's shutdown.
  void Finish() { finishing_ = true; }
  // One line when PTT failed after Finish (or could not be released), else "".
  const std::string& Trouble() const { return trouble_; }

 private:
  void KeyOn();
  void Fail(const std::string& trouble);

  PttControl& ptt_;
  CardSink& radio_;
  bool active_ = false;  // keyed for the output now playing
  bool failed_ = false;  // nothing more is played this run
  bool finishing_ = false;
  std::string trouble_;
  double rate_ = 0;          // announced by the card; 0 until it has been
  uint64_t sinceCheck_ = 0;  // bytes since PTT was last read back
};

}  // namespace emesig
