#pragma once

#include <cstdint>
#include <vector>

namespace emesig::dsp {

// One step of the decoded chip timeline.
struct KeyingEvent {
  enum class Kind { LeadIn, Bit, Break } kind = Kind::Bit;
  int64_t chip = 0;   // lead-in: its first chip; bit: where its code starts; break: where it stopped
  int value = 0;      // bit value
  double metric = 0;  // bit: the normalised correlation at the chosen code start
  double rival = 0;   // bit: the correlation where the other value's code would start
  // bit: the phase-0 evidence (less its bias) over the 7 chips at its slot's start,
  // and over the 7 after a code there: where a '1' here, or a '1' next after a '0'
  // here, holds its phase-0 chips.
  double leadZero = 0, nextZero = 0;
};

// Finds the code timing across the whole run: the best path through the keying
// grammar (3 lead-in chips, then 8 bits, each a code at the slot's start for a 0
// or 7 chips later for a 1; so consecutive codes are 63, 66, 70 or 73 chips apart),
// with an idle state where no keying is heard. Each bit costs `bitBias`, so a
// stretch of noise is cheaper to call idle than to decode.
// Starting or abandoning a character costs `startCost`, so the path does not
// re-frame at will to pick up noise peaks.
struct DecoderCosts {
  double bitBias = 2.0;
  double startCost = 4.0;
};

class CodeTimingDecoder {
 public:
  explicit CodeTimingDecoder(DecoderCosts costs) : costs_(costs) {}
  // `correlation[p]` is the normalised code correlation with the code starting at chip p.
  // `phaseZero`, when not empty, is the per-chip evidence for a chip at phase 0 in
  // the same units per chip (the lead-in and the 7 chips ahead of a '1' count too).
  std::vector<KeyingEvent> Decode(const std::vector<double>& correlation,
                                  const std::vector<double>& phaseZero = {}) const;

 private:
  DecoderCosts costs_;
};

}  // namespace emesig::dsp
