/*
 * Serves the Moon's side of emesig-path: it declares the planning options, prints the Moon's
 * figures of the moment or its common windows over days as text or JSON, and turns --moon into
 * path settings and an extra stage. PlanMoonPath builds one MoonProfile covering the file, the
 * delay and a margin, and refuses when the Moon is down at either end or the audio carrier would
 * leave the passband. It then writes the start's delay, a time-varying offset and a middle-of-file
 * spread into the settings. The offset function and the returned MoonPathLength stage both hold
 * the profile through shared_ptr, so it lives as long as either is used.
 */
#include "MoonPath.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/Format.h"
#include "common/Rounding.h"
#include "dsp/core/SignalFormat.h"
#include "moon/MoonProfile.h"
#include "moon/MoonWindows.h"
#include "moon/PathLength.h"
#include "moon/PlanningReport.h"
#include "tools/CommandLine.h"

namespace emesig::tools {

namespace {

// The profile runs past the file by the delay and a little.
constexpr double kProfileMarginS = 5.0;
// A schedule is planned a few weeks ahead at most.
constexpr double kMostDays = 31.0;

// An empty --sky-map means no map; callers then pass nullptr, and Dgrd is computed without the
// sky.
std::optional<moon::SkyMap> LoadSkyMap(const PlanningOptions& planning) {
  if (planning.skyMap.empty()) return std::nullopt;
  return moon::SkyMap::Load(planning.skyMap);
}

// Hours are rounded to 3 places, as are the other figures to 2; a window of 5400 s gives 1.5.
nlohmann::ordered_json WindowJson(const moon::MoonWindow& w) {
  return {{"start", moon::FormatUtc(w.start)},
          {"end", moon::FormatUtc(w.end)},
          {"hours", RoundedAsShown(w.end.SecondsSince(w.start) / 3600.0, 3)},
          {"tx_peak_elevation_deg", RoundedAsShown(w.txPeakDeg, 2)},
          {"rx_peak_elevation_deg", RoundedAsShown(w.rxPeakDeg, 2)},
          {"dgrd_low_db", RoundedAsShown(w.dgrdLowDb, 2)},
          {"dgrd_high_db", RoundedAsShown(w.dgrdHighDb, 2)},
          {"open_at_start", w.openAtStart},
          {"open_at_end", w.openAtEnd}};
}

// The '<' after the start and the '>' after the end mark openAtStart and openAtEnd. The column
// widths line up under the header written in PrintMoonWindows.
std::string WindowLine(const moon::MoonWindow& w) {
  return moon::FormatLine(
      "  %s%s  %s%s  %6.2f  %7.2f  %7.2f  %5.2f to %5.2f\n", moon::FormatUtc(w.start).c_str(),
      w.openAtStart ? "<" : " ", moon::FormatUtc(w.end).c_str(), w.openAtEnd ? ">" : " ",
      w.end.SecondsSince(w.start) / 3600.0, w.txPeakDeg, w.rxPeakDeg, w.dgrdLowDb, w.dgrdHighDb);
}

// The Moon's changing path length as a stage of the path; it keeps the profile it follows.
class MoonPathLength final : public dsp::PathStage {
 public:
  // Relies on profile_ being declared before length_: members are initialised in declaration
  // order, and the argument has already been moved out, so length_ must read *profile_.
  MoonPathLength(double rate, std::shared_ptr<const moon::MoonProfile> profile)
      : profile_(std::move(profile)), length_(rate, *profile_) {}
  void Process(const std::vector<double>& in, std::vector<double>& out) override { length_.Process(in, out); }
  void Finish(std::vector<double>& out) override { length_.Finish(out); }

 private:
  // Holds shared ownership, so the profile lives at least as long as this stage.
  std::shared_ptr<const moon::MoonProfile> profile_;
  moon::PathLength length_;
};

}  // namespace

// The flag is stored so that --from, --days and --min-elevation can need it here, and Main can
// exclude it against --moon-info and --moon.
void DeclarePlanningOptions(CLI::App& app, PlanningOptions& o) {
  app.add_option("--sky-map", o.skyMap,
                 "All-sky temperature map (plain-text grid, see doc/moon.md) for Tsky and the sky's part "
                 "of Dgrd")
      ->type_name("FILE");
  o.windowsFlag = app.add_flag("--moon-windows", o.windows,
                               "Print the windows when the Moon stands above --min-elevation at both --tx "
                               "and --rx, from --from over --days, and exit");
  app.add_option("--from", o.from, "With --moon-windows: UTC start of the span (2026-12-20T00:00Z)")
      ->type_name("TIME")
      ->needs(o.windowsFlag);
  app.add_option("--days", o.days, "With --moon-windows: the span, 0.01 to 31 days (default 1)")
      ->type_name("DAYS")
      ->check(tools::Finite(0.01, kMostDays))
      ->needs(o.windowsFlag);
  app.add_option("--min-elevation", o.minElevationDeg,
                 "With --moon-windows: lowest usable elevation, -5 to 89 deg (default 0)")
      ->type_name("DEG")
      ->check(tools::Finite(-5, 89))
      ->needs(o.windowsFlag);
}

void PrintMoonInfo(const moon::MoonOptions& options, const PlanningOptions& planning, bool json,
                   std::ostream& out, std::ostream& err) {
  moon::PathQuery query = moon::ResolveQuery(options);
  moon::PathFigures figures = moon::ComputePath(query);
  moon::ReportNames names = moon::NamesOf(options);
  std::optional<moon::SkyMap> sky = LoadSkyMap(planning);
  // The optional map is passed by pointer, or as nullptr when --sky-map was not given.
  moon::PlanningFigures plan = moon::ComputePlanning(query, figures, sky ? &*sky : nullptr);
  if (json) {
    nlohmann::ordered_json info = moon::MoonInfoJson(query, figures, names);
    moon::AddPlanningJson(info, plan);
    out << info.dump(2) << "\n";
  } else {
    out << moon::FormatMoonInfo(query, figures, names) << moon::FormatPlanning(query, plan, names);
  }
  // The warning goes to err even with --json, so standard output holds only the document.
  std::string warning = moon::HorizonWarning(figures, names);
  if (!warning.empty()) err << "emesig-path: warning: " << warning << "\n";
}

void PrintMoonWindows(const moon::MoonOptions& options, const PlanningOptions& planning, bool json,
                      std::ostream& out) {
  // Thrown as MoonInputError, so the caller reports it as bad input.
  if (planning.from.empty() || options.tx.empty())
    throw moon::MoonInputError("--moon-windows needs --from and --tx (and --rx for two stations)");
  moon::WindowQuery query;
  query.from = moon::ParseUtc(planning.from);
  query.days = planning.days;
  query.tx = moon::ParseLocator(options.tx);
  // Without --rx, the query leaves rx unset: the windows are those of the one station.
  if (!options.rx.empty()) query.rx = moon::ParseLocator(options.rx);
  query.minElevationDeg = planning.minElevationDeg;
  // A zero or negative --mhz leaves the query's own frequency in place; the header and JSON report
  // whichever is used.
  if (options.mhz > 0) query.mhz = options.mhz;
  std::optional<moon::SkyMap> sky = LoadSkyMap(planning);
  std::vector<moon::MoonWindow> windows = moon::FindMoonWindows(query, sky ? &*sky : nullptr);
  // One station's report names it as both tx and rx.
  const std::string rx = options.rx.empty() ? options.tx : options.rx;
  if (json) {
    nlohmann::ordered_json doc = {{"from", moon::FormatUtc(query.from)},
                                  {"days", query.days},
                                  {"tx", options.tx},
                                  {"rx", rx},
                                  {"min_elevation_deg", query.minElevationDeg},
                                  {"mhz", query.mhz},
                                  {"dgrd_includes_sky", sky.has_value()},
                                  {"windows", nlohmann::ordered_json::array()}};
    for (const moon::MoonWindow& w : windows) doc["windows"].push_back(WindowJson(w));
    out << doc.dump(2) << "\n";
    return;
  }
  out << "Moon at " << Fixed(query.minElevationDeg, 1) << " deg and up at " << options.tx
      << (options.rx.empty() ? "" : " and " + rx) << ", " << Fixed(query.days, 2) << " days from "
      << moon::FormatUtc(query.from) << " (UTC; dgrd " << (sky ? "with" : "without") << " the sky at "
      << Fixed(query.mhz, 3) << " MHz)\n"
      << "  start                  end                     hours  peak tx  peak rx  dgrd dB\n";
  for (const moon::MoonWindow& w : windows) out << WindowLine(w);
  // An empty span still prints the header, followed by "none".
  if (windows.empty()) out << "  none\n";
}

std::unique_ptr<dsp::PathStage> PlanMoonPath(const moon::MoonOptions& options, bool belowHorizon,
                                             bool keepSpread, double rate, double seconds,
                                             dsp::PathSettings& settings, std::ostream& err) {
  moon::PathQuery query = moon::ResolveQuery(options);
  // The profile spans the file plus 3 s plus kProfileMarginS; a 60 s file gets 68 s.
  auto profile = std::make_shared<const moon::MoonProfile>(query, seconds + 3.0 + kProfileMarginS);
  // tx is checked first, so when the Moon is down at both ends the refusal names tx.
  for (bool atRx : {false, true}) {
    double lowest = profile->LowestElevationDeg(atRx);
    if (lowest < 0 && !belowHorizon)
      throw moon::MoonInputError(std::string("the Moon is below the horizon at ") + (atRx ? "rx" : "tx") +
                                 " during the file (elevation down to " + Fixed(lowest, 1, Sign::kAlways) +
                                 " deg); --below-horizon simulates it all the same");
  }
  const double correction = moon::CorrectionHz(moon::ParseDialCorrection(options.dial), *profile);
  // The time of the file's last sample as heard, after the start's delay: a 60 s file with a 2.5 s
  // delay ends at 62.5 s.
  const double end = seconds + profile->DelayS(0);
  moon::CarrierSpan span = moon::AudioCarrierSpan(*profile, dsp::kNominalCarrier, correction, end);
  // Both ends of the carrier's sweep over the whole heard span must lie inside the receiver's
  // passband.
  if (span.lowHz < moon::kCarrierLowHz || span.highHz > moon::kCarrierHighHz)
    throw moon::MoonInputError("the audio carrier would leave the passband: " + Fixed(span.lowHz, 1) +
                               " to " + Fixed(span.highHz, 1) + " Hz against " +
                               Fixed(moon::kCarrierLowHz, 0) + " to " + Fixed(moon::kCarrierHighHz, 0) +
                               " Hz; move the receiver's dial (--dial-correction start, or a figure in Hz)");
  // Only the start's delay is fixed here; the returned stage follows the length's change through
  // the file.
  settings.delaySeconds = profile->DelayS(0);
  // The lambda copies the shared_ptr, so the profile outlives this call. Each offset is the
  // Doppler at t minus the constant dial correction.
  settings.offsetAt = [profile, correction](double t) { return profile->DopplerHz(t) - correction; };
  // The fading's width is one figure for the file: the spread at its middle.
  if (!keepSpread) settings.dopplerSpreadHz = profile->SpreadHz(seconds / 2);
  err << "emesig-path: Moon path: doppler " << Fixed(profile->DopplerHz(0), 2, Sign::kAlways)
      << " Hz at the start, " << Fixed(profile->DopplerHz(end), 2, Sign::kAlways)
      << " Hz at the end, dial corrected by " << Fixed(correction, 2, Sign::kAlways) << " Hz; delay "
      << Fixed(profile->DelayS(0), 5) << " s; spread " << Fixed(settings.dopplerSpreadHz, 3) << " Hz\n";
  // The returned stage shares the same profile that the offset function holds.
  return std::make_unique<MoonPathLength>(rate, profile);
}

}  // namespace emesig::tools
