/*
 * Registers the Moon's five command-line options on a CLI11 app, binding each to a field of
 * MoonOptions and keeping the option handles and the app so AnyGiven can later tell which were
 * typed. ResolveQuery then turns the bound strings into a checked PathQuery, throwing
 * MoonInputError before any path work. AddMoonOptions must run, and the command line be parsed,
 * before AnyGiven or ResolveQuery is used, since AnyGiven dereferences the stored app.
 */
#include "moon/MoonOptions.h"

#include <algorithm>

namespace emesig::moon {

namespace {

// Frequency bounds in MHz, used both by the CLI range check and by ResolveQuery's own test.
constexpr double kLowestMhz = 1.0, kHighestMhz = 300000.0;

}  // namespace

void AddMoonOptions(CLI::App& app, MoonOptions& o) {
  o.app = &app;
  o.added = {
      app.add_option("--at", o.at,
                     "UTC time the file starts, ISO 8601 (2026-12-20T18:00Z; a local time with its offset, "
                     "2026-12-20T19:00+01:00), or now")
          ->type_name("TIME"),
      app.add_option("--tx", o.tx, "Transmitting station's Maidenhead locator (4 or 6 characters)")
          ->type_name("LOCATOR"),
      app.add_option("--rx", o.rx, "Receiving station's locator (default: an echo, heard back at --tx)")
          ->type_name("LOCATOR"),
      app.add_option("--mhz", o.mhz, "Radio frequency, MHz")
          ->type_name("MHZ")
          ->check(CLI::Range(kLowestMhz, kHighestMhz)),
      app.add_option(
             "--dial-correction", o.dial,
             "Receiver's dial moved against the Doppler: none, start (by the Doppler at the start) or Hz "
             "(default none)")
          ->type_name("MODE"),
  };
}

bool MoonOptions::AnyGiven() const {
  // The parse order lists what the command line gave, not what the settings file did.
  for (const CLI::Option* typed : app->parse_order())
    if (std::find(added.begin(), added.end(), typed) != added.end()) return true;
  return false;
}

PathQuery ResolveQuery(const MoonOptions& o) {
  // An mhz of 0 is the field's default, so it stands for --mhz not given.
  if (o.at.empty() || o.tx.empty() || o.mhz == 0)
    throw MoonInputError("the Moon's path needs --at, --tx and --mhz");
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(o.mhz >= kLowestMhz && o.mhz <= kHighestMhz)) throw MoonInputError("--mhz must be 1 to 300000");
  PathQuery q;
  q.at = ParseUtc(o.at);
  q.tx = ParseLocator(o.tx);
  if (!o.rx.empty()) q.rx = ParseLocator(o.rx);
  q.mhz = o.mhz;
  ParseDialCorrection(o.dial);  // refused here, before any work
  return q;
}

ReportNames NamesOf(const MoonOptions& o) { return {o.tx, o.rx}; }

}  // namespace emesig::moon
