/*
 * Turns the command line into the HostOptions a run uses, or into an exit code and a message to
 * print instead. ParseHostOptions declares the options with CLI11 and parses argv together with a
 * settings file. Values that need no checking go straight into HostOptions; the rest go into
 * RawValues as text and are checked afterwards by CheckValues. CheckValues runs in a fixed order:
 * the plain values first, then PTT, then Doppler tracking, then the schedule. Each step reads what
 * the step before it set. Any refusal is an std::invalid_argument, which ParseHostOptions turns
 * into a usage exit.
 */
#include "app/Options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "Version.h"
#include "common/Printable.h"
#include "help/HelpFormatter.h"
#include "help/PlainNumbers.h"
#include "help/SettingsFile.h"
#include "platform/pc/HostStop.h"
#include "platform/pc/Memory.h"
#include "state/State.h"

namespace emesig {

namespace {

// Takes hex digits with an optional 0x or 0X prefix, and only when something follows the prefix.
// For example, "0x220" becomes digits "220", which gives 0x220 (544). "0x" alone keeps its x,
// stops from_chars early and is refused. A sign or a value too large for 32 bits makes from_chars
// fail.
uint32_t ParseHex(const std::string& text, const char* what) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
  }
  uint32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
  // The whole text must be used: "22g" parses "22" and stops early, so it is refused.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    throw std::invalid_argument(std::string(what) + " '" + text + "' is not a hexadecimal number");
  }
  return value;
}

void CheckCardPort(const std::string& text, HostOptions& options) {
  // "none" clears the optional, so the PC gets no card at all.
  if (text == "none") {
    options.cardPort.reset();
    return;
  }
  uint32_t port = ParseHex(text, "--card-port");
  // Allows seven ports, 210 through 260 hex. For example, "225" is inside the range but 0x225 %
  // 0x10 is 5, so it is refused.
  if (port < 0x210 || port > 0x260 || port % 0x10 != 0) {
    throw std::invalid_argument("--card-port must be one of 210, 220, … 260 (hex) or none");
  }
  options.cardPort = static_cast<uint16_t>(port);
}

void CheckBufferAddress(const std::string& text, HostOptions& options) {
  // The address is not checked for alignment; only where the buffer ends is checked.
  uint32_t address = ParseHex(text, "--buffer-address");
  // In 64 bits: an address near 4 GiB must not wrap round to look small.
  if (uint64_t{address} + SampleBufferSize > Memory::kVideoStart) {
    throw std::invalid_argument("--buffer-address: the 16385-byte sample buffer must end below A0000");
  }
  options.bufferAddress = address;
}

// Attenuation in dB: 0 (the card's own level) down to kQuietestLevelDb.
constexpr double kQuietestLevelDb = -100;

void CheckLevel(const std::string& text, HostOptions& options) {
  char* end = nullptr;
  // strtod skips leading whitespace but not trailing text. " -10" passes, while "-10dB" stops at
  // 'd' and is refused.
  double db = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size())
    throw std::invalid_argument("--level '" + text + "' is not a number");
  // strtod takes "nan" and "inf": neither is a level.
  if (!std::isfinite(db) || db > 0 || db < kQuietestLevelDb) {
    throw std::invalid_argument("--level '" + text + "' is outside -100 to 0 (dB)");
  }
  options.levelDb = db;
}

// A whole number from lowest to highest, for the option named.
int CheckWholeNumber(const std::string& text, const char* name, int lowest, int highest, const char* unit) {
  int value = 0;
  // Base 10, with no leading '+' or whitespace, and overflow is an error. "600" gives 600; "1e3"
  // stops at 'e' and is refused.
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The range test covers both ends, so a caller can pass 0 as lowest to allow zero.
  if (error != std::errc() || end != text.data() + text.size() || value < lowest || value > highest) {
    throw std::invalid_argument(std::string(name) + " '" + text + "' is not a whole number of " + unit +
                                " from " + std::to_string(lowest) + " to " + std::to_string(highest));
  }
  return value;
}

// A day of transmission is past any test; a longer limit is a slip.
constexpr int kLongestTxLimitSeconds = 86400;

// PTT keys a transmitter for the live sound: a run with none would key it for nothing.
void CheckPtt(const CLI::App& app, const std::string& txLimit, const std::string& delay,
              HostOptions& options) {
  // options.ptt was filled from --ptt before this call, so an empty optional means --ptt was not
  // given.
  if (!options.ptt) {
    for (const char* name : {"--tx-limit", "--ptt-delay"}) {
      if (app.count(name) > 0) throw std::invalid_argument(std::string(name) + " goes with --ptt");
    }
    return;
  }
  // Checked only once --ptt is known to be given, so --fast and --audio none remain usable without
  // it.
  if (options.fast)
    throw std::invalid_argument("--ptt keys the transmitter for live sound, and --fast plays none");
  if (options.audioDevice == "none") {
    throw std::invalid_argument("--ptt keys the transmitter for live sound, and --audio none plays none");
  }
  // Only values actually given overwrite the PttConfig that ParsePttTarget returned; the others
  // keep its defaults.
  if (app.count("--tx-limit") > 0) {
    options.ptt->txLimitSeconds =
        CheckWholeNumber(txLimit, "--tx-limit", 0, kLongestTxLimitSeconds, "seconds");
  }
  if (app.count("--ptt-delay") > 0) {
    options.ptt->delayMs = CheckWholeNumber(delay, "--ptt-delay", 0, kLongestPttDelayMs, "milliseconds");
  }
}

// What the options give as text, checked after the parse.
struct RawValues {
  // Text exactly as given. An empty string means not given, because CheckValues refuses options
  // that were given with an empty value.
  std::string keys, cardPort, bufferAddress, ptt, level, txLimit, pttDelay;
  std::string trackDoppler, tx, rx, rig;
  // Stays 0 when --mhz is absent and is passed on to ParseDopplerTracking as it stands.
  double mhz = 0;
  bool moon = false, rigSplit = false;
  std::string startAt, period, first;
  bool noQsyTx = false;
};

// A test schedule: transmit periods play, receive periods are silent with PTT off.
void DeclareScheduleOptions(CLI::App& app, RawValues& raw) {
  // These options are only declared here. Their texts are read and checked by CheckSchedule after
  // the parse.
  app.add_option("--start-at", raw.startAt,
                 "Start the schedule at HH:MM[:SS] UTC, today or its next occurrence (default with "
                 "--period: the next whole minute); nothing is sent before it")
      ->type_name("HH:MM");
  app.add_option("--period", raw.period,
                 "Alternate transmit and receive periods of SECONDS (1 to 3600): the card is heard and "
                 "PTT keyed in transmit periods only, the --wav recording silent in receive periods; "
                 "each period is logged with its UTC start and end")
      ->type_name("SECONDS");
  app.add_option("--first", raw.first, "With --period: which period comes first, tx (default) or rx")
      ->type_name("tx|rx");
  app.add_flag("--rig-no-qsy-tx", raw.noQsyTx,
               "With --track-doppler and --period: the rig cannot change frequency while transmitting: "
               "the dial holds each transmit period's mid-period value, set while receiving");
}

void CheckSchedule(const CLI::App& app, const RawValues& raw, HostOptions& options) {
  // Refuses options that were given with an empty value, as CheckValues does for its own options.
  const std::pair<const char*, const std::string*> values[] = {
      {"--start-at", &raw.startAt}, {"--period", &raw.period}, {"--first", &raw.first}};
  for (const auto& [name, value] : values)
    if (app.count(name) > 0 && value->empty())
      throw std::invalid_argument(std::string(name) + " needs a value");
  // The UTC clock is read here, once, and passed in with the three texts.
  options.schedule = ParseSchedule(raw.startAt, raw.period, raw.first, UtcNowNs());
  // Reads options.tracking, so CheckTracking must already have run.
  if (raw.noQsyTx && (!options.tracking || raw.period.empty()))
    throw std::invalid_argument("--rig-no-qsy-tx goes with --track-doppler and --period");
  // Copied only when ParseSchedule returned a schedule.
  if (options.schedule) options.schedule->noQsyWhileTransmitting = raw.noQsyTx;
}

// The transmit dial on the Moon's Doppler through rigctld, the daemon PTT uses.
void DeclareTrackingOptions(CLI::App& app, RawValues& raw) {
  // The flag's handle is kept so that --track-doppler can require it through needs(moon).
  auto* moon = app.add_flag("--moon", raw.moon, "The Moon's path for --track-doppler: --tx, --rx and --mhz");
  // CLI11 refuses a mode outside the three names, and refuses --track-doppler without --moon,
  // during the parse.
  app.add_option(
         "--track-doppler", raw.trackDoppler,
         "With --moon: keep the rig's transmit frequency on the Moon's Doppler through rigctld, once a "
         "second in whole Hz, each setting logged: full or echo (the nominal frequency) or moon "
         "(constant frequency on the Moon)")
      ->type_name("MODE")
      ->check(CLI::IsMember({"full", "moon", "echo"}))
      ->needs(moon);
  app.add_option("--tx", raw.tx, "With --moon: this station's Maidenhead locator")->type_name("LOCATOR");
  app.add_option("--rx", raw.rx, "With --moon: the other station's locator (default: own echoes)")
      ->type_name("LOCATOR");
  // Range allows 1 to 300000 MHz inclusive; values outside it are a parse error.
  app.add_option("--mhz", raw.mhz, "With --moon: the nominal frequency, MHz")
      ->type_name("MHZ")
      ->check(CLI::Range(1.0, 300000.0));
  app.add_option("--rig", raw.rig,
                 "With --track-doppler: rigctld[:HOST[:PORT]] (default: --ptt's, or localhost:4532)")
      ->type_name("TARGET");
  app.add_flag("--rig-split", raw.rigSplit,
               "With --track-doppler: the rig transmits on its second VFO in split (set with I)");
}

void CheckTracking(const CLI::App& app, const RawValues& raw, HostOptions& options) {
  // A value given for these options while --track-doppler is missing is refused, even with --moon
  // present.
  for (const char* name : {"--tx", "--rx", "--mhz", "--rig", "--rig-split"})
    if (app.count(name) > 0 && raw.trackDoppler.empty())
      throw std::invalid_argument(std::string(name) + " goes with --moon --track-doppler");
  // Together with needs(moon) above, this makes --moon and --track-doppler go together.
  if (raw.moon && raw.trackDoppler.empty()) throw std::invalid_argument("--moon goes with --track-doppler");
  if (!raw.trackDoppler.empty() && options.fast)
    throw std::invalid_argument("--track-doppler follows the wall clock, and --fast runs in virtual time");
  // Without --rig, the --ptt target text is used. When both are empty, an empty target is passed
  // on.
  const std::string rig = !raw.rig.empty() ? raw.rig : raw.ptt;
  options.tracking = ParseDopplerTracking(raw.trackDoppler, raw.tx, raw.rx, raw.mhz, rig, raw.rigSplit, true);
}

// The help's words around the options: what the program does, examples and its exit codes.
void DescribeProgram(CLI::App& app) {
  // HelpFormatter sets the layout of the help text; the footer below is appended after the
  // options.
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(
      "Examples:\n"
      "  Ten minutes of the whole sequence into a file, in virtual time, headless:\n"
      "    $ emesig --fast --keys 2,4,6,600 --wav tx.wav --screen -\n"
      "  Live through the sound device NAME, 10 dB down, keying the transmitter:\n"
      "    $ emesig --audio NAME --level -10 --ptt rigctld --tx-limit 600\n"
      "  The sound devices there are, by the names --audio takes:\n"
      "    $ emesig --list-audio\n"
      "\n"
      "Exit status:\n"
      "  0      every end of the program's own\n"
      "  1      the card never became ready (WPORT failure), or --list-audio found\n"
      "         no sound server\n"
      "  2      a bad option, refused before anything starts; a recording or screen\n"
      "         file that cannot be written\n"
      "  3      a range check failed\n"
      "  4      a key script is spent and nothing else could ever end the run\n"
      "  5      PTT failed while the card played (the run stopped playing), or --ptt\n"
      "         found no sound to send\n"
      "  6      the transmit time limit was reached (--tx-limit)\n"
      "  7      the card played a part of its ring the program had not rewritten\n"
      "         (the program was held up for a whole pass of the ring)\n"
      "  70     a fault of emesig itself\n"
      "  128+N  signal N: 130 for Ctrl+C, 131 for Ctrl+\\, 143 for SIGTERM, 129 for\n"
      "         SIGHUP");
}

void DeclareOptions(CLI::App& app, HostOptions& options, RawValues& raw) {
  // Both flags make the parse throw CLI::CallForHelp or CLI::CallForVersion, which
  // ParseHostOptions turns into exit 0.
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", std::string("emesig ") + kVersion, "Print the version and exit");
  // Flags and path-like options bind directly to HostOptions fields; options needing a check bind
  // to RawValues.
  app.add_flag("--fast", options.fast,
               "Run in virtual time: deterministic, as fast as the host goes, nothing played "
               "live. On a terminal it needs --keys: it would race ahead of a person typing");
  app.add_option("--keys", raw.keys,
                 "Press keys from a script: T or T:KEY, comma-separated, T in seconds since "
                 "the start (bus time), non-decreasing; KEY a printable character (default "
                 "space) or a name (any case): enter, esc, space, tab, backspace, comma, "
                 "colon, up, down, left, right, home, end, pgup, pgdn, insert, delete, f1..f10")
      ->type_name("LIST");
  app.add_option("--screen", options.screenPath,
                 "Write the final 80x25 screen to FILE when the program ends (- for standard "
                 "output)")
      ->type_name("FILE");
  app.add_option("--wav", options.wavPath,
                 "Record every byte the card plays to FILE (8-bit unsigned mono WAV, 15385 Hz)")
      ->type_name("FILE");
  app.add_option("--card-port", raw.cardPort,
                 "The card's base port in hex, 210 to 260 in steps of 10 (default 220), or "
                 "none; the screen shows it in decimal (544 for 220)")
      ->type_name("HEX");
  app.add_option("--buffer-address", raw.bufferAddress,
                 "Physical address of the sample buffer in the PC's memory, in hex (default "
                 "16080)")
      ->type_name("HEX");
  app.add_option("--audio", options.audioDevice,
                 "Play through the sound device NAME (as --list-audio shows it, or a part of "
                 "it) instead of the default one, or none")
      ->type_name("NAME");
  app.add_flag("--list-audio", options.listAudio, "List the sound devices and exit");
  app.add_flag("--quiet", options.quiet,
               "Say nothing on stderr but errors (no notes such as going on without sound)");
  app.add_option("--level", raw.level,
                 "The live sound's level in dB against the card's full scale, 0 down to -100 "
                 "(default -6, half the amplitude, clear of a transmitter's clipping; 0 plays "
                 "the card's full scale). Only what is heard is scaled: the --wav recording is "
                 "always what the card played")
      ->type_name("DB");
  app.add_option("--ptt", raw.ptt,
                 "Key the transmitter's PTT while the card plays, through Hamlib's rigctld; "
                 "TARGET is rigctld[:HOST[:PORT]] (default localhost:4532). A keeper process "
                 "releases PTT however the run ends. Refused (exit 2) when it cannot be reached, "
                 "with --fast or with --audio none; the run ends (exit 5) when PTT fails or the "
                 "sound is lost while playing")
      ->type_name("TARGET");
  app.add_option("--tx-limit", raw.txLimit,
                 "With --ptt: the longest time keyed in all, in seconds (default 600, 0 for no "
                 "limit); then PTT is released and the run ends (exit 6)")
      ->type_name("SECONDS");
  app.add_option("--ptt-delay", raw.pttDelay,
                 "With --ptt: from PTT keyed to the first sound the transmitter is given, in "
                 "ms, 0 to 1000 (default 50); the card's first MS of sound go out as silence")
      ->type_name("MS");
}

// The values the option library takes as text, checked and set in `options`.
void CheckValues(const CLI::App& app, const RawValues& raw, HostOptions& options) {
  // An empty value is a slip (an unset shell variable), never "not given".
  const std::pair<const char*, const std::string*> values[] = {{"--keys", &raw.keys},
                                                               {"--screen", &options.screenPath},
                                                               {"--wav", &options.wavPath},
                                                               {"--card-port", &raw.cardPort},
                                                               {"--buffer-address", &raw.bufferAddress},
                                                               {"--audio", &options.audioDevice},
                                                               {"--level", &raw.level},
                                                               {"--tx-limit", &raw.txLimit},
                                                               {"--ptt-delay", &raw.pttDelay}};
  // app.count tells a given option from its default. Without this check, "--wav $UNSET" would pass
  // as if --wav had not been given.
  for (const auto& [name, value] : values) {
    if (app.count(name) > 0 && value->empty())
      throw std::invalid_argument(std::string(name) + " needs a value");
  }
  if (app.count("--keys") > 0) {
    try {
      // The parser's message keeps its wording and gains the option's name as a prefix.
      options.keys = ParseKeyScript(raw.keys);
    } catch (const std::invalid_argument& error) {
      throw std::invalid_argument(std::string("--keys: ") + error.what());
    }
  }
  // Empty here can only mean not given, so the defaults in HostOptions stay in place.
  if (!raw.cardPort.empty()) CheckCardPort(raw.cardPort, options);
  if (!raw.bufferAddress.empty()) CheckBufferAddress(raw.bufferAddress, options);
  if (!raw.level.empty()) CheckLevel(raw.level, options);
  // Set before CheckPtt, which treats an empty options.ptt as "no --ptt".
  if (app.count("--ptt") > 0) options.ptt = ParsePttTarget(raw.ptt);
  CheckPtt(app, raw.txLimit, raw.pttDelay, options);
  // CheckTracking runs before CheckSchedule, which reads options.tracking; CheckPtt has already
  // refused --ptt with --fast.
  CheckTracking(app, raw, options);
  CheckSchedule(app, raw, options);
}

}  // namespace

ParsedOptions ParseHostOptions(int argc, const char* const* argv) {
  // exitCode stays -1 unless help, the version, a settings display or a refusal sets it.
  ParsedOptions parsed;
  HostOptions& options = parsed.options;
  RawValues raw;
  CLI::App app{
      "Plays the EME weak-signal correlation test signals (a tone, phase reversals "
      "every 64 and every 8 cycles, then R and O spread with a 63-chip code) on a "
      "virtual PC whose sound card plays live, records to WAV, or both.",
      "emesig"};
  DescribeProgram(app);
  DeclareOptions(app, options, raw);
  DeclareTrackingOptions(app, raw);
  DeclareScheduleOptions(app, raw);
  RequirePlainDecimalNumbers(app);
  SettingsFile settings(app, argc, argv);
  try {
    app.parse(argc, argv);
    // A settings display returns before CheckValues, so the values shown are not checked.
    if (settings.ShowRequested()) {
      parsed.exitCode = 0;
      parsed.message = settings.Shown(app);
      return parsed;
    }
    CheckValues(app, raw, options);
  } catch (const CLI::CallForHelp&) {
    // In CLI11 this exception derives from CLI::ParseError, so it must be caught before
    // ParseError; otherwise help would be reported as an error.
    parsed.exitCode = 0;
    parsed.message = app.help();
  } catch (const CLI::CallForVersion& version) {
    parsed.exitCode = 0;
    parsed.message = std::string(version.what()) + "\n";
  } catch (const CLI::ParseError& error) {
    parsed.exitCode = kExitUsage;
    // Parse errors get the "(try --help)" hint; refusals from the checks below already say which
    // option is wrong.
    parsed.message = "emesig: " + Printable(error.what()) + " (try --help)\n";
  } catch (const std::invalid_argument& error) {
    parsed.exitCode = kExitUsage;
    // Printable escapes the message, since it can contain text taken from the command line.
    parsed.message = "emesig: " + Printable(error.what()) + "\n";
  }
  // Reached with exitCode -1 when the parse and every check passed.
  return parsed;
}

}  // namespace emesig
