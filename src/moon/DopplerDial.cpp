#include "moon/DopplerDial.h"

#include <erfam.h>

#include <string>

namespace emesig::moon {

TrackMode ParseTrackMode(std::string_view text) {
  if (text == "full") return TrackMode::kFull;
  if (text == "moon") return TrackMode::kOnMoon;
  if (text == "echo") return TrackMode::kOwnEcho;
  throw MoonInputError("--track-doppler '" + std::string(text) + "': full, moon or echo");
}

DialFrequencies DialsAt(const PathQuery& query, bool atTx, TrackMode mode, const UtcInstant& at) {
  const double nominal = query.mhz * 1e6;
  const GeoPoint& me = atTx || !query.rx ? query.tx : *query.rx;
  PathQuery echo{at, me, std::nullopt, query.mhz};
  switch (mode) {
    case TrackMode::kFull: {
      PathQuery inbound = query;
      if (atTx && query.rx) std::swap(inbound.tx, *inbound.rx);
      return {nominal, nominal + PathAt(inbound, at).dopplerHz};
    }
    case TrackMode::kOnMoon: {
      // One leg's Doppler is -f v / c with v this station's range rate to the
      // Moon: for receiving, the down leg heard now; for sending, the up leg of
      // an echo sent now (heard a round trip later).
      PathFigures heardNow = PathAt(echo, at);
      double roundTripS = (heardNow.tx.rangeM + heardNow.rx.rangeM) / ERFA_CMPS;
      double up = -nominal * PathAt(echo, at.Plus(roundTripS)).tx.rangeRateMps / ERFA_CMPS;
      double down = -nominal * heardNow.rx.rangeRateMps / ERFA_CMPS;
      return {nominal - up, nominal + down};
    }
    case TrackMode::kOwnEcho: break;
  }
  return {nominal, nominal + PathAt(echo, at).dopplerHz};
}

}  // namespace emesig::moon
