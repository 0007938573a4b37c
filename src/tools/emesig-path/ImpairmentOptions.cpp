#include "tools/emesig-path/ImpairmentOptions.h"

#include <fstream>
#include <ostream>
#include <span>
#include <vector>

#include "common/Format.h"
#include "dsp/channel/impair/ImpairmentChain.h"
#include "dsp/channel/impair/NoiseRamp.h"
#include "dsp/channel/impair/PhaseNoise.h"
#include "tools/CommandLine.h"

namespace emesig::tools {

namespace {

// One field of a compound option's value, and the range it may take.
struct Field {
  const char* name;
  double lo, hi;
};

// Fields of each option, with the ranges a real station's figures fall in.
// Clicks: from one a minute to a buzz; from under the noise to a spark 80 dB over it;
// a ring from 10 us to a tenth of a second.
constexpr Field kImpulseFields[] = {
    {"RATE_PER_S", 0.01, 1000}, {"LEVEL_DB", -20, 80}, {"WIDTH_MS", 0.01, 100}};
// Bursts: a radar's sweep of tens of ms up to a supply switched every hour.
constexpr Field kBurstFields[] = {{"PERIOD_S", 0.01, 3600}, {"LENGTH_S", 0.001, 3600}, {"LEVEL_DB", -20, 80}};
// Interferers: within the audio band, from far under the signal to far over it.
constexpr Field kCarrierFields[] = {{"HZ", 0, 96000}, {"LEVEL_DB", -60, 60}};
// Morse from slow hand keying to fast machine sending.
constexpr Field kMorseFields[] = {{"HZ", 0, 96000}, {"LEVEL_DB", -60, 60}, {"WPM", 5, 60}};
constexpr Field kPassbandFields[] = {{"LOW_HZ", 10, 96000}, {"HIGH_HZ", 10, 96000}};
constexpr Field kAgcFields[] = {{"ATTACK_MS", 1, 1000}, {"DECAY_MS", 1, 60000}};
// Close-in phase noise from a quiet synthesiser's to a free-running oscillator's.
constexpr Field kPhaseNoiseFields[] = {{"DBC_HZ", -180, -20}, {"OFFSET_HZ", 0.1, 10000}};

// Splits `text` at `separator` and checks each field; the values, or a refusal.
std::string ReadFields(const std::string& text, char separator, std::span<const Field> fields,
                       size_t required, std::vector<double>& values) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  if (parts.size() < required || parts.size() > fields.size()) {
    std::string wanted;  // NAME:NAME[:NAME]
    for (size_t i = 0; i < fields.size(); ++i)
      wanted += std::string(i >= required ? "[" : "") + (i ? std::string(1, separator) : "") + fields[i].name;
    wanted += std::string(fields.size() - required, ']');
    return "'" + text + "' is not " + wanted;
  }
  values.clear();
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string refusal = Finite(fields[i].lo, fields[i].hi)(parts[i]);
    if (!refusal.empty()) return std::string(fields[i].name) + " " + refusal;
    values.push_back(std::strtod(parts[i].c_str(), nullptr));
  }
  return {};
}

// A validator of the option's format: `usage` names its fields.
CLI::Validator FieldsValidator(char separator, std::span<const Field> fields, size_t required) {
  return CLI::Validator(
      [=](std::string& text) {
        std::vector<double> values;
        return ReadFields(text, separator, fields, required, values);
      },
      "");
}

// The fields of a value the validator has passed, with `defaults` for those left out.
std::vector<double> Values(const std::string& text, char separator, std::span<const Field> fields,
                           std::vector<double> defaults) {
  std::vector<double> values;
  ReadFields(text, separator, fields, 0, values);
  for (size_t i = values.size(); i < defaults.size(); ++i) values.push_back(defaults[i]);
  return values;
}

// The help of a compound option: its fields first, as they are typed (the help's
// layout shows a value's name only up to a colon).
std::string FieldsHelp(const char* usage, const std::string& help) {
  return std::string(usage) + ": " + help;
}

// An option of one compound value, given once.
CLI::Option* AddCompound(CLI::App& app, const char* name, const char* usage, const std::string& help,
                         char separator, std::span<const Field> fields, size_t required,
                         std::function<void(const std::vector<double>&)> set, std::vector<double> defaults) {
  return app
      .add_option_function<std::string>(
          name, [=](const std::string& text) { set(Values(text, separator, fields, defaults)); },
          FieldsHelp(usage, help))
      ->type_name("FIELDS")
      ->check(FieldsValidator(separator, fields, required));
}

// An option of one compound value, given as often as wanted.
CLI::Option* AddRepeated(CLI::App& app, const char* name, const char* usage, const std::string& help,
                         std::span<const Field> fields, size_t required,
                         std::function<void(const std::vector<double>&)> add, std::vector<double> defaults) {
  return app
      .add_option_function<std::vector<std::string>>(
          name,
          [=](const std::vector<std::string>& texts) {
            for (const std::string& text : texts) add(Values(text, ':', fields, defaults));
          },
          FieldsHelp(usage, help))
      ->type_name("FIELDS")
      ->allow_extra_args(false)
      ->take_all()
      ->check(FieldsValidator(':', fields, required));
}

// A noise profile's figures, one a line (blank lines and # comments skipped); throws
// the option's refusal for a file it cannot read or a line that is not a figure.
std::vector<double> ReadNoiseProfile(const std::string& path) {
  auto refuse = [](const std::string& why) { return CLI::ValidationError("--noise-profile", why); };
  std::ifstream in(path);
  if (!in) throw refuse("cannot read '" + path + "'");
  std::vector<double> figures;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line.erase(0, line.find_first_not_of(" \t\r"));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (line.empty() || line[0] == '#') continue;
    std::string refusal = Finite(-dsp::NoiseRamp::kMostDb, dsp::NoiseRamp::kMostDb)(line);
    if (!refusal.empty()) throw refuse(path + " line " + std::to_string(number) + ": " + refusal);
    figures.push_back(std::strtod(line.c_str(), nullptr));
  }
  if (figures.empty()) throw refuse("'" + path + "' holds no figures");
  return figures;
}

void AddSkyOptions(CLI::App& app, dsp::ImpairmentSettings& s) {
  AddCompound(app, "--impulses", "RATE_PER_S:LEVEL_DB[:WIDTH_MS]",
              "Clicks at Poisson arrivals, each a noise burst LEVEL_DB over the white noise at its start, "
              "decaying by 1/e every WIDTH_MS (default 1); needs --snr",
              ':', kImpulseFields, 2,
              [&s](const std::vector<double>& v) {
                s.impulses = dsp::ImpulseSettings{v[0], v[1], v[2]};
              },
              {0, 0, 1});
  AddCompound(
      app, "--bursts", "PERIOD_S:LENGTH_S:LEVEL_DB",
      "A wideband noise burst LENGTH_S long every PERIOD_S, LEVEL_DB over the white noise; needs --snr", ':',
      kBurstFields, 3,
      [&s](const std::vector<double>& v) {
        s.bursts = dsp::BurstSettings{v[0], v[1], v[2]};
      },
      {});
  AddRepeated(app, "--carrier", "HZ:LEVEL_DB",
              "A steady carrier at HZ, LEVEL_DB over the signal (repeatable)", kCarrierFields, 2,
              [&s](const std::vector<double>& v) {
                s.carriers.push_back({v[0], v[1]});
              },
              {});
  AddRepeated(
      app, "--morse", "HZ:LEVEL_DB[:WPM]",
      "A Morse neighbour at HZ sending random text at WPM (default 20), key-down LEVEL_DB over the signal "
      "(repeatable)",
      kMorseFields, 2,
      [&s](const std::vector<double>& v) {
        s.morse.push_back({v[0], v[1], v[2]});
      },
      {0, 0, 20});
  app.add_option_function<double>(
         "--noise-ramp", [&s](double v) { s.noiseRampDbPerHour = v; },
         "The white noise's power changing by -60 to 60 dB an hour from the output's start (held within "
         "40 dB); needs --snr")
      ->type_name("DB_PER_HOUR")
      ->check(Finite(-60, 60));
  app.add_option_function<std::string>(
         "--noise-profile", [&s](const std::string& path) { s.noiseProfileDb = ReadNoiseProfile(path); },
         "The white noise's level through the output from FILE: one figure a second, -40 to 40 dB over "
         "--snr's level, joined by straight lines, the last held; needs --snr")
      ->type_name("FILE")
      ->check(NonEmpty())
      ->excludes("--noise-ramp");
}

void AddReceiverOptions(CLI::App& app, dsp::ImpairmentSettings& s) {
  AddCompound(
      app, "--phase-noise", "DBC_HZ@OFFSET_HZ",
      "The receiver oscillator's phase noise: DBC_HZ at OFFSET_HZ from the carrier, falling 20 dB a decade",
      '@', kPhaseNoiseFields, 2,
      [&s](const std::vector<double>& v) {
        s.phaseNoise = dsp::PhaseNoiseSettings{v[0], v[1]};
      },
      {});
  AddCompound(app, "--ssb", "LOW_HZ:HIGH_HZ",
              "The receiver's passband, -3 dB at both edges (an 8-pole filter)", ':', kPassbandFields, 2,
              [&s](const std::vector<double>& v) {
                s.passband = dsp::PassbandSettings{v[0], v[1]};
              },
              {});
  AddCompound(
      app, "--agc", "ATTACK_MS:DECAY_MS",
      "A receiver AGC holding the output at -20 dBFS, its level rising with ATTACK_MS and falling with "
      "DECAY_MS",
      ':', kAgcFields, 2,
      [&s](const std::vector<double>& v) {
        s.agc = dsp::AgcSettings{v[0], v[1]};
      },
      {});
  app.add_option_function<double>(
         "--clip", [&s](double v) { s.clipDbfs = v; }, "Hard clipping at -60 to 0 dBFS")
      ->type_name("DBFS")
      ->check(Finite(-60, 0));
  app.add_option_function<int>(
         "--bits", [&s](int v) { s.bits = v; }, "The card's converter: 16 or 8 bits, rounded without dither")
      ->type_name("16|8")
      ->check(NonEmpty())
      ->check(CLI::IsMember({8, 16}));
}

}  // namespace

void AddImpairmentOptions(CLI::App& app, dsp::ImpairmentSettings& settings) {
  AddSkyOptions(app, settings);
  AddReceiverOptions(app, settings);
}

std::string RefuseImpairments(const dsp::ImpairmentSettings& s, bool noise, int rate) {
  if (!noise && (s.impulses || s.bursts || s.noiseRampDbPerHour || !s.noiseProfileDb.empty()))
    return "--impulses, --bursts, --noise-ramp and --noise-profile are set over the white noise: they need "
           "--snr";
  if (s.bursts && s.bursts->lengthS >= s.bursts->periodS)
    return "--bursts: LENGTH_S must be shorter than PERIOD_S";
  const double nyquist = rate / 2.0;
  for (const auto& c : s.carriers)
    if (c.hz >= nyquist) return "--carrier: HZ must be below half the output rate";
  for (const auto& m : s.morse)
    if (m.hz >= nyquist) return "--morse: HZ must be below half the output rate";
  if (s.passband && (s.passband->lowHz >= s.passband->highHz || s.passband->highHz >= nyquist))
    return "--ssb: LOW_HZ must be below HIGH_HZ, and HIGH_HZ below half the output rate";
  if (s.phaseNoise) {
    if (s.phaseNoise->offsetHz >= nyquist)
      return "--phase-noise: OFFSET_HZ must be below half the output rate";
    // Past a tenth of the offset the line's own width swamps the skirt the figure describes.
    if (dsp::PhaseNoise::LineWidthHz(*s.phaseNoise) > s.phaseNoise->offsetHz / 10)
      return "--phase-noise: that level at that offset is not close-in phase noise (the line would be " +
             Fixed(dsp::PhaseNoise::LineWidthHz(*s.phaseNoise), 1) + " Hz wide)";
  }
  return {};
}

}  // namespace emesig::tools
