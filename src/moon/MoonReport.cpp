/*
 * Renders one moment's PathFigures either as a plain-text report or as an ordered JSON document,
 * and builds a one-line horizon warning. Station lines and station objects come from shared
 * helpers. For an echo the text shows tx alone, while the JSON still fills an rx entry, naming it
 * with the tx locator because names.rx is empty.
 */
#include "moon/MoonReport.h"

#include <cstdio>
#include <string>

#include "common/Rounding.h"

namespace emesig::moon {

const char* const kSpreadModel =
    "limb-to-centre Doppler of the disc: its apparent rotation rate seen along each leg, "
    "times its radius, times f/c per leg (2f/c for an echo)";

using Json = nlohmann::ordered_json;

namespace {

std::string StationLine(const char* role, const std::string& name, const StationFigures& s) {
  // Range is shown in km; the below-horizon note is appended only when the flag is set, so other
  // lines end at the range.
  return FormatLine("  %-2s %-8s elevation %6.2f deg  azimuth %6.2f deg  range %9.1f km%s\n", role,
                    name.c_str(), s.look.elevationDeg, s.look.azimuthDeg, s.rangeM / 1e3,
                    s.belowHorizon ? "  below the horizon" : "");
}

Json StationJson(const std::string& name, const StationFigures& s) {
  return {{"locator", name},
          {"elevation_deg", RoundedAsShown(s.look.elevationDeg, 3)},
          {"azimuth_deg", RoundedAsShown(s.look.azimuthDeg, 3)},
          {"range_km", RoundedAsShown(s.rangeM / 1e3, 3)},
          {"range_rate_m_per_s", RoundedAsShown(s.rangeRateMps, 3)},
          {"below_horizon", s.belowHorizon}};
}

// An echo leaves names.rx empty, so the rx entry reuses the tx locator; the result refers into
// names, which must outlive it.
const std::string& RxName(const ReportNames& names) { return names.rx.empty() ? names.tx : names.rx; }

}  // namespace

std::string FormatMoonInfo(const PathQuery& q, const PathFigures& f, const ReportNames& names) {
  std::string out = FormatLine("Moon at %s, %.3f MHz, ", FormatUtc(q.at).c_str(), q.mhz);
  // Whether the path is an echo comes from the figures, not from whether an rx name was given.
  out += f.echo ? "echo at " + names.tx + "\n" : names.tx + " to " + names.rx + "\n";
  out += FormatLine("  doppler  %+10.2f Hz\n", f.dopplerHz);
  out += FormatLine("  drift    %+10.3f Hz/min\n", f.driftHzPerMin);
  out += FormatLine("  delay    %10.5f s\n", f.delayS);
  out += FormatLine("  spread   %10.3f Hz (limb to centre of the disc)\n", f.spreadHz);
  out += StationLine("tx", names.tx, f.tx);
  if (!f.echo) out += StationLine("rx", names.rx, f.rx);
  return out;
}

Json MoonInfoJson(const PathQuery& q, const PathFigures& f, const ReportNames& names) {
  return {{"at", FormatUtc(q.at)},
          {"mhz", RoundedAsShown(q.mhz, 6)},
          {"echo", f.echo},
          {"doppler_hz", RoundedAsShown(f.dopplerHz, 3)},
          {"drift_hz_per_min", RoundedAsShown(f.driftHzPerMin, 4)},
          {"delay_s", RoundedAsShown(f.delayS, 6)},
          {"spread_hz", RoundedAsShown(f.spreadHz, 4)},
          {"spread_model", kSpreadModel},
          {"tx", StationJson(names.tx, f.tx)},
          {"rx", StationJson(RxName(names), f.rx)},
          {"below_horizon", f.BelowHorizon()}};
}

std::string FormatMoonInfoJson(const PathQuery& q, const PathFigures& f, const ReportNames& names) {
  // Two-space indentation, keys in insertion order, ending with a newline.
  return MoonInfoJson(q, f, names).dump(2) + "\n";
}

std::string HorizonWarning(const PathFigures& f, const ReportNames& names) {
  std::string out;
  auto add = [&](const char* role, const std::string& name, const StationFigures& s) {
    if (!s.belowHorizon) return;
    // A second below-horizon station is joined to the first with "; ", keeping both on one line.
    out += FormatLine("%sthe Moon is below the horizon at %s (%s, elevation %.1f deg)",
                      out.empty() ? "" : "; ", role, name.c_str(), s.look.elevationDeg);
  };
  add("tx", names.tx, f.tx);
  // For an echo rx repeats tx, so checking it again would repeat the same warning.
  if (!f.echo) add("rx", names.rx, f.rx);
  return out;
}

}  // namespace emesig::moon
