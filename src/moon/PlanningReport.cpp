/*
 * Turns the planning figures into two forms: indented lines of text for people, and keys in an
 * ordered JSON document. The text chooses its dgrd line by whether a sky loss is present, and
 * prints the receiver's Sun line only when the query has a receiver. The JSON always writes both
 * the tx and the rx Sun blocks. Every number there passes through RoundedAsShown, with its
 * decimals set key by key.
 */
#include "moon/PlanningReport.h"

#include "common/Rounding.h"

namespace emesig::moon {

using Json = nlohmann::ordered_json;

namespace {

// The role is padded to two characters and the name to eight, so the tx and rx rows line up in
// columns.
std::string SunLine(const char* role, const std::string& name, const SunFigures& sun) {
  return FormatLine("  sun %-2s %-8s elevation %6.2f deg  azimuth %6.2f deg  %6.2f deg from the Moon\n", role,
                    name.c_str(), sun.look.elevationDeg, sun.look.azimuthDeg, sun.fromMoonDeg);
}

// An absent value becomes JSON null rather than a missing key, so readers always find sky_k and
// sky_loss_db.
Json Optional(const std::optional<double>& value, int decimals) {
  return value ? Json(RoundedAsShown(*value, decimals)) : Json(nullptr);
}

// With nlohmann's operator[], info["tx"] or info["rx"] is created as an object on first use, so
// the caller need not build it.
void AddSun(Json& station, const SunFigures& sun) {
  station["sun_elevation_deg"] = RoundedAsShown(sun.look.elevationDeg, 3);
  station["sun_azimuth_deg"] = RoundedAsShown(sun.look.azimuthDeg, 3);
  station["sun_from_moon_deg"] = RoundedAsShown(sun.fromMoonDeg, 3);
}

}  // namespace

std::string FormatPlanning(const PathQuery& q, const PlanningFigures& p, const ReportNames& names) {
  std::string out = FormatLine("  declination %+8.2f deg (geocentric, equator of date)\n", p.declinationDeg);
  if (p.skyLossDb) {
    out += FormatLine(
        "  dgrd     %10.2f dB (path %.2f dB + sky %.2f dB, against the closest perigee overhead "
        "and the coldest sky)\n",
        p.dgrdDb, p.pathLossDb, *p.skyLossDb);
    // skyK is dereferenced only because skyLossDb is set, so the two must always be filled
    // together.
    out += FormatLine("  tsky     %10.0f K at %.3f MHz, behind the Moon at rx\n", *p.skyK, q.mhz);
  } else {
    out += FormatLine(
        "  dgrd     %10.2f dB (path only, against the closest perigee overhead; no sky map given)\n",
        p.dgrdDb);
  }
  out += FormatLine("  dpol     %+10.1f deg, %.2f dB with linear polarisation at both ends\n", p.dpolDeg,
                    p.polLossDb);
  out += FormatLine("  width    %10.3f Hz limb to limb (%.3f Hz limb to centre)\n", p.limbToLimbHz,
                    p.limbToCentreHz);
  out += SunLine("tx", names.tx, p.txSun);
  // With no receiver in the query (an echo), the rx Sun line is left out.
  if (q.rx) out += SunLine("rx", names.rx, p.rxSun);
  return out;
}

void AddPlanningJson(Json& info, const PlanningFigures& p) {
  info["declination_deg"] = RoundedAsShown(p.declinationDeg, 3);
  info["dgrd_db"] = RoundedAsShown(p.dgrdDb, 2);
  info["path_loss_db"] = RoundedAsShown(p.pathLossDb, 2);
  info["sky_k"] = Optional(p.skyK, 1);
  info["sky_loss_db"] = Optional(p.skyLossDb, 2);
  info["dpol_deg"] = RoundedAsShown(p.dpolDeg, 2);
  info["polarisation_loss_db"] = RoundedAsShown(p.polLossDb, 2);
  info["limb_to_limb_hz"] = RoundedAsShown(p.limbToLimbHz, 4);
  info["limb_to_centre_hz"] = RoundedAsShown(p.limbToCentreHz, 4);
  AddSun(info["tx"], p.txSun);
  // Unlike the text, rx is written whether or not the query has a receiver.
  AddSun(info["rx"], p.rxSun);
}

}  // namespace emesig::moon
