#include "FadingOptions.h"

#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "tools/CommandLine.h"

namespace emesig::tools {

namespace {

// The widest spread the tool takes, and the narrowest above none: below a hundredth
// of a hertz a fade outlasts any recording.
constexpr double kMaxSpreadHz = 100;
constexpr double kMinSpreadHz = 0.01;
// A tap's delay behind the first arrival: the longest HF multipath is a few ms;
// a second covers any echo a station hears.
constexpr double kMaxTapDelayMs = 1000;
// A tap's power against the others.
constexpr double kTapGainRangeDb = 60;
// More paths than this no channel standard uses.
constexpr size_t kMaxTaps = 16;

const std::map<std::string, dsp::FadingModel>& Models() {
  static const std::map<std::string, dsp::FadingModel> models{{"gauss", dsp::FadingModel::Gaussian},
                                                              {"rician", dsp::FadingModel::Rician},
                                                              {"jakes", dsp::FadingModel::Jakes},
                                                              {"lorentz", dsp::FadingModel::Lorentzian}};
  return models;
}

const std::map<std::string, dsp::SpreadConvention>& Conventions() {
  static const std::map<std::string, dsp::SpreadConvention> conventions{
      {"fwhm", dsp::SpreadConvention::Fwhm},
      {"support", dsp::SpreadConvention::Support},
      {"2sigma", dsp::SpreadConvention::TwoSigma}};
  return conventions;
}

// The HF channel standards' two-path conditions: two equal taps, each with a Gaussian
// Doppler spectrum whose spread is its 2 sigma. Good, moderate, poor and flutter are
// CCIR Recommendation 520-2's (0.5 ms / 0.1 Hz, 1 ms / 0.5 Hz, 2 ms / 1 Hz and
// 0.5 ms / 10 Hz); disturbed is ITU-R F.1487's high-latitude disturbed channel
// (7 ms / 30 Hz), whose mid-latitude quiet, moderate and disturbed channels are the
// first three again.
struct Preset {
  double delayMs, spread2SigmaHz;
};
const std::map<std::string, Preset>& Presets() {
  static const std::map<std::string, Preset> presets{{"itu-good", {0.5, 0.1}},
                                                     {"itu-moderate", {1, 0.5}},
                                                     {"itu-poor", {2, 1}},
                                                     {"itu-flutter", {0.5, 10}},
                                                     {"itu-disturbed", {7, 30}}};
  return presets;
}

// A spread: 0 (none), or kMinSpreadHz to kMaxSpreadHz.
CLI::Validator SpreadCheck() {
  return Finite(0, kMaxSpreadHz) & CLI::Validator(
                                       [](std::string& text) -> std::string {
                                         double v = std::strtod(text.c_str(), nullptr);
                                         return v > 0 && v < kMinSpreadHz ? "below 0.01 Hz (0 for none)" : "";
                                       },
                                       "");
}

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, by)) parts.push_back(part);
  if (!text.empty() && text.back() == by) parts.emplace_back();
  return parts;
}

// One "DELAY_MS:GAIN_DB[:SPREAD_HZ]" read as typed; a refusal in `error`.
std::optional<dsp::PathTap> ParseTap(std::string text, std::string& error) {
  std::vector<std::string> fields = Split(text, ':');
  if (fields.size() < 2 || fields.size() > 3) {
    error = "'" + text + "' is not DELAY_MS:GAIN_DB[:SPREAD_HZ]";
    return std::nullopt;
  }
  std::vector<CLI::Validator> checks{Finite(0, kMaxTapDelayMs), Finite(-kTapGainRangeDb, kTapGainRangeDb),
                                     SpreadCheck()};
  const char* names[] = {"delay", "gain", "spread"};
  for (size_t i = 0; i < fields.size(); ++i) {
    if (std::string e = checks[i](fields[i]); !e.empty()) {
      error = "'" + text + "': its " + names[i] + " " + e;
      return std::nullopt;
    }
  }
  dsp::PathTap tap;
  tap.delaySeconds = std::stod(fields[0]) / 1e3;
  tap.gainDb = std::stod(fields[1]);
  if (fields.size() == 3) tap.halfPowerHz = std::stod(fields[2]);
  return tap;
}

// --taps read as typed (spreads not yet converted); a refusal in `error`.
std::vector<dsp::PathTap> ParseTaps(const std::string& text, std::string& error) {
  std::vector<dsp::PathTap> taps;
  for (const std::string& part : Split(text, ',')) {
    std::optional<dsp::PathTap> tap = ParseTap(part, error);
    if (!tap) return {};
    taps.push_back(*tap);
  }
  if (taps.size() > kMaxTaps) error = "more than " + std::to_string(kMaxTaps) + " taps";
  return taps;
}

// The preset's two taps, the first following the path's spread (the Moon's under --moon).
void SetPreset(const Preset& p, dsp::PathSettings& settings) {
  settings.fading = dsp::FadingModel::Gaussian;
  double width =
      *dsp::HalfPowerWidthHz(dsp::FadingModel::Gaussian, p.spread2SigmaHz, dsp::SpreadConvention::TwoSigma);
  settings.dopplerSpreadHz = width;
  settings.taps = {dsp::PathTap{0, 0, std::nullopt}, dsp::PathTap{p.delayMs / 1e3, 0, width}};
}

// Every typed spread as its half-power width; a refusal, or empty.
std::string ConvertSpreads(const FadingCommand& c, dsp::PathSettings& settings) {
  const dsp::SpreadConvention convention = Conventions().at(c.spreadIs);
  auto convert = [&](double& spread) {
    if (spread == 0) return true;
    std::optional<double> width = dsp::HalfPowerWidthHz(settings.fading, spread, convention);
    if (width) spread = *width;
    return width.has_value();
  };
  bool fine = convert(settings.dopplerSpreadHz);
  for (dsp::PathTap& tap : settings.taps)
    if (tap.halfPowerHz) fine = convert(*tap.halfPowerHz) && fine;
  return fine ? "" : "--spread-is support: a Gaussian spectrum has no edge; give its fwhm or 2sigma";
}

}  // namespace

void DeclareFadingOptions(CLI::App& app, FadingCommand& c, dsp::PathSettings& settings) {
  c.spreadOption = app.add_option("--doppler-spread", settings.dopplerSpreadHz,
                                  "Fading: width of the Doppler spectrum (see --spread-is), 0 (none) or "
                                  "0.01 to 100 Hz")
                       ->type_name("HZ")
                       ->check(SpreadCheck());
  c.modelOption = app.add_option("--fading", c.model,
                                 "Shape of the Doppler spectrum: gauss (default), rician (gauss and a steady "
                                 "part), jakes or lorentz (truncated)")
                      ->type_name("MODEL")
                      ->check(CLI::IsMember({"gauss", "rician", "jakes", "lorentz"}));
  c.kFactorOption = app.add_option("--k-factor", settings.ricianKDb,
                                   "Rician: steady over scattered power, -30 to 40 dB (default 6)")
                        ->type_name("DB")
                        ->check(Finite(-30, 40));
  c.spreadIsOption = app.add_option("--spread-is", c.spreadIs,
                                    "What the spreads typed measure: fwhm (default, full width at half "
                                    "power), support (the band it fills) or 2sigma (twice its RMS width)")
                         ->type_name("WIDTH")
                         ->check(CLI::IsMember({"fwhm", "support", "2sigma"}));
  c.tapsOption = app.add_option("--taps", c.taps,
                                "Several paths, each faded on its own: DELAY_MS:GAIN_DB[:SPREAD_HZ],... "
                                "(delay 0 to 1000 ms behind the first arrival, gain -60 to 60 dB against "
                                "the others; no spread: --doppler-spread's)")
                     ->type_name("TAPS")
                     ->check(NonEmpty());
  c.presetOption =
      app.add_option("--preset", c.preset,
                     "A standard HF channel of two equal taps: itu-good, itu-moderate, "
                     "itu-poor, itu-flutter or itu-disturbed")
          ->type_name("NAME")
          ->check(CLI::IsMember({"itu-good", "itu-moderate", "itu-poor", "itu-flutter", "itu-disturbed"}))
          ->excludes(c.tapsOption)
          ->excludes(c.spreadOption)
          ->excludes(c.spreadIsOption)
          ->excludes(c.modelOption)
          ->excludes(c.kFactorOption);
}

std::string SetFadingOptions(const FadingCommand& c, bool moonPath, dsp::PathSettings& settings) {
  if (!c.model.empty()) settings.fading = Models().at(c.model);
  if (c.kFactorOption->count() > 0 && settings.fading != dsp::FadingModel::Rician)
    return "--k-factor belongs to --fading rician";
  if (!c.preset.empty()) {
    SetPreset(Presets().at(c.preset), settings);
    return {};
  }
  std::string error;
  if (!c.taps.empty()) settings.taps = ParseTaps(c.taps, error);
  if (!error.empty()) return "--taps: " + error;
  bool tapSpread = false;
  for (const dsp::PathTap& tap : settings.taps) tapSpread = tapSpread || tap.halfPowerHz.value_or(0) > 0;
  const bool spread = settings.dopplerSpreadHz > 0 || tapSpread;
  if (c.modelOption->count() > 0 && !spread && !moonPath) return "--fading needs a --doppler-spread above 0";
  if (c.spreadIsOption->count() > 0 && !spread)
    return "--spread-is reads the spreads typed: --doppler-spread or a tap's SPREAD_HZ";
  return ConvertSpreads(c, settings);
}

}  // namespace emesig::tools
