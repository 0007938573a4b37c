#include "moon/MoonReport.h"

#include <cstdio>
#include <string>

namespace emesig::moon {

const char* const kSpreadModel =
    "limb-to-centre Doppler of the disc: its apparent rotation rate seen along each leg, "
    "times its radius, times f/c per leg (2f/c for an echo)";

namespace {

std::string Printf(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

std::string StationLine(const char* role, const std::string& name, const StationFigures& s) {
  return Printf("  %-2s %-8s elevation %6.2f deg  azimuth %6.2f deg  range %9.1f km%s\n", role, name.c_str(),
                s.look.elevationDeg, s.look.azimuthDeg, s.rangeM / 1e3,
                s.belowHorizon ? "  below the horizon" : "");
}

std::string StationJson(const std::string& name, const StationFigures& s) {
  return Printf(
      "{\"locator\": \"%s\", \"elevation_deg\": %.3f, \"azimuth_deg\": %.3f, \"range_km\": %.3f, "
      "\"range_rate_m_per_s\": %.3f, \"below_horizon\": %s}",
      name.c_str(), s.look.elevationDeg, s.look.azimuthDeg, s.rangeM / 1e3, s.rangeRateMps,
      s.belowHorizon ? "true" : "false");
}

// Locators are checked before they come here, so they need no JSON escaping.
const std::string& RxName(const ReportNames& names) { return names.rx.empty() ? names.tx : names.rx; }

}  // namespace

std::string FormatMoonInfo(const PathQuery& q, const PathFigures& f, const ReportNames& names) {
  std::string out = Printf("Moon at %s, %.3f MHz, ", FormatUtc(q.at).c_str(), q.mhz);
  out += f.echo ? "echo at " + names.tx + "\n" : names.tx + " to " + names.rx + "\n";
  out += Printf("  doppler  %+10.2f Hz\n", f.dopplerHz);
  out += Printf("  drift    %+10.3f Hz/min\n", f.driftHzPerMin);
  out += Printf("  delay    %10.5f s\n", f.delayS);
  out += Printf("  spread   %10.3f Hz (limb to centre of the disc)\n", f.spreadHz);
  out += StationLine("tx", names.tx, f.tx);
  if (!f.echo) out += StationLine("rx", names.rx, f.rx);
  return out;
}

std::string FormatMoonInfoJson(const PathQuery& q, const PathFigures& f, const ReportNames& names) {
  std::string out = "{\n";
  out += Printf("  \"at\": \"%s\",\n  \"mhz\": %.6f,\n  \"echo\": %s,\n", FormatUtc(q.at).c_str(), q.mhz,
                f.echo ? "true" : "false");
  out += Printf("  \"doppler_hz\": %.3f,\n  \"drift_hz_per_min\": %.4f,\n  \"delay_s\": %.6f,\n", f.dopplerHz,
                f.driftHzPerMin, f.delayS);
  out += Printf("  \"spread_hz\": %.4f,\n  \"spread_model\": \"%s\",\n", f.spreadHz, kSpreadModel);
  out += "  \"tx\": " + StationJson(names.tx, f.tx) + ",\n";
  out += "  \"rx\": " + StationJson(RxName(names), f.rx) + ",\n";
  out += Printf("  \"below_horizon\": %s\n}\n", f.BelowHorizon() ? "true" : "false");
  return out;
}

std::string HorizonWarning(const PathFigures& f, const ReportNames& names) {
  std::string out;
  auto add = [&](const char* role, const std::string& name, const StationFigures& s) {
    if (!s.belowHorizon) return;
    out += Printf("%sthe Moon is below the horizon at %s (%s, elevation %.1f deg)", out.empty() ? "" : "; ",
                  role, name.c_str(), s.look.elevationDeg);
  };
  add("tx", names.tx, f.tx);
  if (!f.echo) add("rx", names.rx, f.rx);
  return out;
}

}  // namespace emesig::moon
