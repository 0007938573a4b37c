/*
 * Turns live decoder events, deep search results and a run's end into one text line each. Every
 * line opens with the UTC wall time, the seconds of audio heard and a kind word, followed by
 * key=value fields. Decoded bytes go through ByteToken with space and backslash escaped, so a
 * reader that splits at single spaces always gets whole fields.
 */
#include "listen/EventLine.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "common/Format.h"
#include "common/Printable.h"
#include "dsp/core/Statistics.h"

namespace emesig::listen {

namespace {

// Fields are split at spaces and a backslash starts an escape: both are written as bytes.
constexpr std::string_view kEscapedInLines = " \\";

// The three fields every line starts with, the heard seconds to three decimals.
std::string Head(const std::string& wallTime, double heard, const char* kind) {
  return wallTime + " " + Fixed(heard, 3) + " " + kind;
}

}  // namespace

std::string UtcNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  // The milliseconds within the current second, for example 1234567 ms since the epoch gives 567,
  // written as ".567Z".
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  char fraction[8];
  // Eight bytes hold the longest fraction, ".999Z", and its terminator.
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
  return UtcText(system_clock::to_time_t(now), "%Y-%m-%dT%H:%M:%S") + fraction;
}

std::string CharacterToken(char c) { return ByteToken(c, kEscapedInLines); }

std::string FormatEvent(const LiveEvent& e, const std::string& wallTime) {
  switch (e.kind) {
    case LiveEvent::Kind::Carrier:
      return Head(wallTime, e.heardSeconds, "carrier") + " hz=" + Fixed(e.carrierHz, 3) +
             " drift=" + Fixed(e.driftHzPerMin, 2, Sign::kAlways);
    case LiveEvent::Kind::Stage:
      return Head(wallTime, e.heardSeconds, "stage") + " name=" + dsp::StageName(e.stage) +
             " at=" + Fixed(e.atSeconds, 3);
    case LiveEvent::Kind::Character: {
      const dsp::CharacterReport& c = e.character;
      return Head(wallTime, e.heardSeconds, "character") + " char=" + CharacterToken(c.character) +
             " parity=" + (c.parityOk ? "ok" : "bad") + " at=" + Fixed(c.seconds, 3) +
             " ebn0=" + Fixed(c.ebN0Db, 1) + " corr=" + Fixed(c.correlation, 2) +
             " margin=" + Fixed(c.margin, 2) + " bits=" + c.bits;
    }
    case LiveEvent::Kind::Lost:
      return Head(wallTime, e.heardSeconds, "lost") + " hz=" + Fixed(e.carrierHz, 3);
  }
  // Reached only for a kind value outside the enumerators, giving an empty line.
  return {};
}

std::string FormatDeep(const DeepReport& d, const std::string& wallTime) {
  const dsp::DeepSearchResult& r = d.result;
  char tries[32];
  // Three significant digits, so 9230000 tries print as 9.23e+06.
  std::snprintf(tries, sizeof tries, " tries=%.3g", r.hypotheses);
  std::string probability = " pfa=" + dsp::FormatProbability(r.falseAlarmLog10, 3) + tries;
  std::string head = Head(wallTime, d.heardSeconds, "deep") + " minutes=" + Fixed(r.seconds / 60, 2) +
                     " whole=" + (d.whole ? "yes" : "no") + " detected=" + (r.detected ? "yes" : "no");
  // Too little heard for a single try: there is no best try to tell of.
  if (!r.tried) return head + probability + (d.capped ? " capped=yes" : "");
  return head + " statistic=" + Fixed(r.statistic, 2) + probability + " hz=" + Fixed(r.carrierHz, 3) +
         " offset=" + Fixed(r.offsetHz, 3, Sign::kAlways) +
         " drift=" + Fixed(r.driftHzPerMin, 3, Sign::kAlways) +
         " clock=" + Fixed(r.clockPpm, 1, Sign::kAlways) + " start=" + Fixed(r.patternStartSeconds, 3) +
         (d.capped ? " capped=yes" : "");
}

std::string FormatEnd(double heardSeconds, int characters, const std::string& text,
                      const std::string& wallTime) {
  std::string escaped;
  // Each byte is escaped on its own, so text holding a space still stays one field.
  for (char c : text) escaped += CharacterToken(c);
  return Head(wallTime, heardSeconds, "end") + " characters=" + std::to_string(characters) +
         " text=" + escaped;
}

}  // namespace emesig::listen
