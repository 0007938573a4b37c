#pragma once

#include <vector>

#include "dsp/receiver/CarrierSearch.h"

namespace emesig::dsp {

// True when a line heard is a neighbour's keyed carrier (Morse): its power, read
// in blocks of a sixtieth of a second, switches between a steady level and nothing
// many times a second. emesig's own line never does: it only steps between stages,
// and a faded line's power spreads out instead of sitting at one level.
bool IsKeyedLine(const HeldBaseband& baseband, const CarrierEstimate& line);

// Takes a keyed line off the baseband, following its amplitude over a few
// milliseconds so the keying's edges go with it (a notch some 50 Hz wide, against
// the 1 Hz of a steady line's).
void CancelKeyedLine(HeldBaseband& baseband, const CarrierEstimate& line);

// Every keyed line among `lines` taken off the baseband, but those beside a
// stronger steady line (the sidebands emesig's own keying spreads); how many.
int CancelKeyedLines(HeldBaseband& baseband, const std::vector<CarrierEstimate>& lines);

}  // namespace emesig::dsp
