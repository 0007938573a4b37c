// emesig-path: what a station records after an EME path, from any audio file.
#include <CLI/CLI.hpp>

#include <cmath>
#include <iostream>

#include "dsp/AudioFile.h"
#include "dsp/ChannelModel.h"
#include "dsp/Resampler.h"
#include "MoonPath.h"

namespace {

constexpr int kOk = 0, kBadInput = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace emesig::dsp;
  CLI::App app{"emesig-path: applies an Earth-Moon-Earth path to a recording (emesig's 8-bit WAV first of all) "
               "and writes what a station would record, 16-bit PCM. --snr is the convention of weak-signal "
               "amateurs: the signal's power over the noise power in a 2500 Hz bandwidth; the white Gaussian "
               "noise covers the whole output, silent parts and the delay included.",
               "emesig-path"};
  std::string in, out;
  PathSettings settings;
  double snr = 0;
  int rate = 12000;
  app.add_option("IN", in, "Input audio file (not with --moon-info)");
  app.add_option("OUT", out, "Output file (WAV; .flac, .aiff or .au by name)");
  auto* snrOption = app.add_option("--snr", snr, "Signal over noise in 2500 Hz, dB (default: no noise)");
  app.add_option("--rate", rate, "Output sample rate, Hz (default 12000)")->check(CLI::Range(8000, 192000));
  auto* offsetOption = app.add_option("--offset", settings.offsetHz, "Carrier frequency offset, Hz")->check(CLI::Range(-1000.0, 1000.0));
  auto* driftOption = app.add_option("--drift", settings.driftHzPerMin, "Frequency drift, Hz per minute")->check(CLI::Range(-60.0, 60.0));
  auto* spreadOption = app.add_option("--doppler-spread", settings.dopplerSpreadHz,
                 "Libration fading: complex Gaussian gain with a spectrum of this two-sided width, Hz")
      ->check(CLI::Range(0.0, 100.0));
  auto* delayOption = app.add_option("--delay", settings.delaySeconds, "Path delay, s (about 2.5 for the Moon), heard as leading noise")
      ->check(CLI::Range(0.0, 60.0));
  app.add_option("--seed", settings.seed, "Seed of the noise and the fading (same seed, same file; default 1)");
  bool moonInfo = false, moonPath = false, json = false, belowHorizon = false;
  emesig::moon::MoonOptions moonOptions;
  auto* infoFlag = app.add_flag("--moon-info", moonInfo,
                                "Print the Moon's Doppler, drift, delay, spread and look angles for --at, --tx, "
                                "--rx and --mhz, and exit");
  auto* moonFlag = app.add_flag("--moon", moonPath,
                                "Offset, drift, delay and spread from the Moon's geometry for --at (the file's "
                                "start), --tx, --rx and --mhz, varying through the file")
                       ->excludes(infoFlag)->excludes(offsetOption)->excludes(driftOption)->excludes(delayOption);
  app.add_flag("--json", json, "With --moon-info: one JSON document")->needs(infoFlag);
  app.add_flag("--below-horizon", belowHorizon, "With --moon: simulate even where the Moon is down at either end")
      ->needs(moonFlag);
  emesig::moon::AddMoonOptions(app, moonOptions);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "emesig-path: " << e.what() << "\n";
    return kBadInput;
  }
  if (snrOption->count() > 0) settings.snrDb = snr;
  try {
    if (moonOptions.AnyGiven() && !moonInfo && !moonPath)
      throw emesig::moon::MoonInputError("--at, --tx, --rx, --mhz and --dial-correction go with --moon or --moon-info");
    if (moonInfo || moonPath) emesig::moon::ResolveQuery(moonOptions);
    if (moonInfo) {
      emesig::tools::PrintMoonInfo(moonOptions, json, std::cout, std::cerr);
      return kOk;
    }
    if (in.empty() || out.empty()) throw emesig::moon::MoonInputError("IN and OUT are required");
  } catch (const emesig::moon::MoonInputError& e) {
    std::cerr << "emesig-path: " << e.what() << "\n";
    return kBadInput;
  }
  try {
    AudioReader reader(in);
    std::vector<double> samples, block;
    Resampler resampler(reader.Rate(), rate);
    while (true) {
      reader.Read(block, 1 << 16);
      if (block.empty()) break;
      resampler.Process(block, samples);
    }
    resampler.Flush(samples);
    if (moonPath)
      emesig::tools::UseMoonPath(moonOptions, belowHorizon, spreadOption->count() > 0, rate, samples, settings,
                                 std::cerr);
    WritePcm16(out, ApplyPath(samples, rate, settings), rate);
    return kOk;
  } catch (const std::exception& e) {
    std::cerr << "emesig-path: " << e.what() << "\n";
    return kBadInput;
  }
}
