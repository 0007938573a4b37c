#pragma once

#include <functional>
#include <vector>

#include "dsp/receiver/CarrierSearch.h"
#include "dsp/receiver/CharacterFramer.h"
#include "dsp/receiver/ChipTiming.h"
#include "dsp/receiver/CleanedBaseband.h"
#include "dsp/receiver/Receiver.h"

namespace emesig::dsp {

// Frees a buffer's storage (assigning {} would keep it).
inline void Release(HeldBaseband& buffer) { HeldBaseband().swap(buffer); }

// A line to try as the carrier, and the heard line whose spectrogram it stands for.
struct Candidate {
  CarrierEstimate carrier;
  size_t line = 0;
};

// What every trial shares: the lines heard (their spectrograms taken out, so copies
// of a line stay small), the noise floor and the settings.
struct TrialContext {
  const std::vector<CarrierEstimate>& lines;
  double noiseFloor = 0;
  const ReceiverSettings& settings;
  int trials = 0;  // trials so far
};

// One line tried as the carrier.
struct Attempt {
  CarrierEstimate carrier;
  size_t line = 0;
  int trial = -1;            // its number among the trials
  double extraSpreadHz = 0;  // the line width assumed beyond the measured one
  TrackingPlan plan;
  double chipNoise = 0;
  Despread despread;
  std::vector<DecodedCharacter> kept;  // complete characters shown
  bool cutShort = false;               // a character the end of the run cut short
  double evidence = 0;
  double strongest = 0;  // StrongestFraming of its correlation
};

// The lines to try, at most `most`: a pair of sidebands either side of an unheard
// carrier puts the carrier between them, tried first (where no line was heard);
// then every line heard.
std::vector<Candidate> Candidates(const std::vector<CarrierEstimate>& lines, size_t most);

// True when the two candidates stand for the same line.
bool SameCandidate(const Candidate& a, const Candidate& b);

// `baseband` as the carrier tried sees it: its line removed and the interfering
// lines notched, made as it is read.
CleanedBaseband CleanBaseband(const HeldBaseband& baseband, const CarrierEstimate& carrier,
                              double extraSpreadHz, const std::vector<CarrierEstimate>& lines);

// One line tried as the carrier on the chip-grid `offsets`, read through its
// CleanBaseband view of `baseband`.
// `referenceHalfChips`, when above 0, is the coherent phase average tried instead
// of the one the line's width plans.
Attempt TryCarrier(const HeldBaseband& baseband, const Candidate& candidate, TrialContext& context,
                   const std::vector<int>& offsets, const std::function<void(double)>& progress,
                   double extraSpreadHz = 0, int referenceHalfChips = 0);

// The characters and the evidence again, from the attempt's grid as it now is.
void DecodeAgain(Attempt& a, const ReceiverSettings& settings);

// The first character after a stage, framed on its first seven chips as a whole.
void ReframeFirstCharacter(Attempt& a);

// A character's parity bit and the next one's first bit, read swapped where a
// burst took both codes (both parities fail), put back the way the parities say.
void FillParityAcrossBoundaries(Attempt& a);

// The carrier line refined by the residual phase over the keying alone; false
// when nothing better can be told.
bool RefineCarrier(const Attempt& a, CarrierEstimate& refined);

}  // namespace emesig::dsp
