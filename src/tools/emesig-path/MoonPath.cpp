#include "MoonPath.h"

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "common/Format.h"
#include "dsp/core/SignalFormat.h"
#include "moon/MoonProfile.h"
#include "moon/PathLength.h"

namespace emesig::tools {

namespace {

// The profile runs past the file by the delay and a little.
constexpr double kProfileMarginS = 5.0;

// The Moon's changing path length as a stage of the path; it keeps the profile it follows.
class MoonPathLength final : public dsp::PathStage {
 public:
  MoonPathLength(double rate, std::shared_ptr<const moon::MoonProfile> profile)
      : profile_(std::move(profile)), length_(rate, *profile_) {}
  void Process(const std::vector<double>& in, std::vector<double>& out) override { length_.Process(in, out); }
  void Finish(std::vector<double>& out) override { length_.Finish(out); }

 private:
  std::shared_ptr<const moon::MoonProfile> profile_;
  moon::PathLength length_;
};

}  // namespace

void PrintMoonInfo(const moon::MoonOptions& options, bool json, std::ostream& out, std::ostream& err) {
  moon::PathQuery query = moon::ResolveQuery(options);
  moon::PathFigures figures = moon::ComputePath(query);
  moon::ReportNames names = moon::NamesOf(options);
  out << (json ? moon::FormatMoonInfoJson(query, figures, names)
               : moon::FormatMoonInfo(query, figures, names));
  std::string warning = moon::HorizonWarning(figures, names);
  if (!warning.empty()) err << "emesig-path: warning: " << warning << "\n";
}

std::unique_ptr<dsp::PathStage> PlanMoonPath(const moon::MoonOptions& options, bool belowHorizon,
                                             bool keepSpread, double rate, double seconds,
                                             dsp::PathSettings& settings, std::ostream& err) {
  moon::PathQuery query = moon::ResolveQuery(options);
  auto profile = std::make_shared<const moon::MoonProfile>(query, seconds + 3.0 + kProfileMarginS);
  for (bool atRx : {false, true}) {
    double lowest = profile->LowestElevationDeg(atRx);
    if (lowest < 0 && !belowHorizon)
      throw moon::MoonInputError(std::string("the Moon is below the horizon at ") + (atRx ? "rx" : "tx") +
                                 " during the file (elevation down to " + Fixed(lowest, 1, Sign::kAlways) +
                                 " deg); --below-horizon simulates it all the same");
  }
  const double correction = moon::CorrectionHz(moon::ParseDialCorrection(options.dial), *profile);
  const double end = seconds + profile->DelayS(0);
  moon::CarrierSpan span = moon::AudioCarrierSpan(*profile, dsp::kNominalCarrier, correction, end);
  if (span.lowHz < moon::kCarrierLowHz || span.highHz > moon::kCarrierHighHz)
    throw moon::MoonInputError("the audio carrier would leave the passband: " + Fixed(span.lowHz, 1) +
                               " to " + Fixed(span.highHz, 1) + " Hz against " +
                               Fixed(moon::kCarrierLowHz, 0) + " to " + Fixed(moon::kCarrierHighHz, 0) +
                               " Hz; move the receiver's dial (--dial-correction start, or a figure in Hz)");
  settings.delaySeconds = profile->DelayS(0);
  settings.offsetAt = [profile, correction](double t) { return profile->DopplerHz(t) - correction; };
  // The fading's width is one figure for the file: the spread at its middle.
  if (!keepSpread) settings.dopplerSpreadHz = profile->SpreadHz(seconds / 2);
  err << "emesig-path: Moon path: doppler " << Fixed(profile->DopplerHz(0), 2, Sign::kAlways)
      << " Hz at the start, " << Fixed(profile->DopplerHz(end), 2, Sign::kAlways)
      << " Hz at the end, dial corrected by " << Fixed(correction, 2, Sign::kAlways) << " Hz; delay "
      << Fixed(profile->DelayS(0), 5) << " s; spread " << Fixed(settings.dopplerSpreadHz, 3) << " Hz\n";
  return std::make_unique<MoonPathLength>(rate, profile);
}

}  // namespace emesig::tools
