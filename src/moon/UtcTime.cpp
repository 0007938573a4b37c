#include "moon/UtcTime.h"

#include <erfa.h>
#include <erfam.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "moon/DeltaT.h"
#include "moon/Locator.h"

namespace emesig::moon {

namespace {

constexpr double kJ2000Year = 2000.0;

// Reads exactly `width` digits at `pos`, or fails.
bool Digits(std::string_view s, size_t& pos, size_t width, int& value) {
  if (pos + width > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool Expect(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// The finest fraction of a second read, and shown back: a microsecond, far below
// what a recording's start is known to.
constexpr size_t kFractionDigits = 6;
// The widest offsets of civil time from UTC: UTC-12 (Baker Island) to UTC+14 (Line Islands).
constexpr int kWestmostOffsetMinutes = -12 * 60, kEastmostOffsetMinutes = 14 * 60;

// ".250" after the seconds: read to the digit, or fails.
bool FractionOfSecond(std::string_view s, size_t& pos, double& fraction) {
  size_t start = pos;
  while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
  if (pos == start || pos - start > kFractionDigits) return false;
  fraction = std::strtod(("0." + std::string(s.substr(start, pos - start))).c_str(), nullptr);
  return true;
}

// Z, or +HH:MM, +HHMM or +HH (- for west of Greenwich): the local time's offset from
// UTC in minutes. Nothing at all is UTC too.
bool ZoneOffset(std::string_view s, size_t& pos, int& minutes) {
  minutes = 0;
  if (pos == s.size()) return true;
  if (s[pos] == 'Z' || s[pos] == 'z') return ++pos == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  int sign = s[pos++] == '-' ? -1 : 1;
  int hours = 0, rest = 0;
  if (!Digits(s, pos, 2, hours)) return false;
  if (pos < s.size()) {
    Expect(s, pos, ':');
    if (!Digits(s, pos, 2, rest) || rest > 59) return false;
  }
  minutes = sign * (hours * 60 + rest);
  return pos == s.size();
}

// This moment from the system clock, which counts UTC days of 86400 s.
UtcInstant Now() {
  constexpr double kUnixEpochJd = 2440587.5;  // 1970-01-01T00:00Z
  const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  constexpr int64_t kDay = int64_t{86400} * 1'000'000;
  return {kUnixEpochJd + static_cast<double>(micro / kDay), static_cast<double>(micro % kDay) / kDay};
}

}  // namespace

UtcInstant ParseUtc(std::string_view s) {
  const auto bad = [&](const char* why) {
    return MoonInputError(std::string("bad UTC time '") + std::string(s) + "': " + why +
                          " (write e.g. 2026-12-20T18:00Z)");
  };
  if (s == "now") return Now();
  size_t pos = 0;
  int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0, offsetMinutes = 0;
  double fractionOfSecond = 0;
  bool shape = Digits(s, pos, 4, year) && Expect(s, pos, '-') && Digits(s, pos, 2, month) &&
               Expect(s, pos, '-') && Digits(s, pos, 2, dayOfMonth);
  if (shape && pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' '))
    ++pos;
  else
    shape = false;
  shape = shape && Digits(s, pos, 2, hour) && Expect(s, pos, ':') && Digits(s, pos, 2, minute);
  if (shape && pos < s.size() && s[pos] == ':') {
    ++pos;
    shape = Digits(s, pos, 2, second);
    if (shape && pos < s.size() && s[pos] == '.') {
      ++pos;
      size_t start = pos;
      shape = FractionOfSecond(s, pos, fractionOfSecond);
      if (!shape && pos - start > kFractionDigits) throw bad("seconds to a microsecond at most");
    }
  }
  if (!shape || !ZoneOffset(s, pos, offsetMinutes))
    throw bad("not YYYY-MM-DDTHH:MM[:SS[.FFFFFF]][Z or +HH:MM]");
  if (offsetMinutes < kWestmostOffsetMinutes || offsetMinutes > kEastmostOffsetMinutes)
    throw bad("offsets from UTC run from -12:00 to +14:00");
  if (year < 1900 || year > 2100) throw bad("years 1900..2100 only");
  UtcInstant t;
  int status =
      eraDtf2d("UTC", year, month, dayOfMonth, hour, minute, second + fractionOfSecond, &t.day, &t.fraction);
  if (status < 0 || status == 3 || status == 2) throw bad("no such date or time of day");
  // Local time is ahead of UTC by the offset; the day keeps its fraction within [0, 1).
  t = t.Plus(-60.0 * offsetMinutes);
  const double days = std::floor(t.fraction);
  return {t.day + days, t.fraction - days};
}

std::string FormatUtc(const UtcInstant& t) {
  int year = 0, month = 0, dayOfMonth = 0, hms[4] = {};
  if (eraD2dtf("UTC", static_cast<int>(kFractionDigits), t.day, t.fraction, &year, &month, &dayOfMonth, hms) <
      0)
    return "?";
  char text[48];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", year, month, dayOfMonth,
                             hms[0], hms[1], hms[2], hms[3]);
  std::string shown(text, static_cast<size_t>(length));
  // A whole second is shown as one, a fraction to its last digit that is not 0.
  shown.erase(shown.find_last_not_of('0') + 1);
  if (shown.back() == '.') shown.pop_back();
  return shown + "Z";
}

UtcInstant TerrestrialTime(const UtcInstant& utc) {
  double year = kJ2000Year + ((utc.day - ERFA_DJ00) + utc.fraction) / ERFA_DJY;
  if (year < kLeapSecondEraStart || year >= kLeapSecondEraEnd) return utc.Plus(TtMinusUtcOutsideTable(year));
  double tai1 = 0, tai2 = 0;
  UtcInstant tt;
  // Within the era ERFA may still call a late year "dubious" (status 1): its
  // table's last offset is what holds there.
  if (eraUtctai(utc.day, utc.fraction, &tai1, &tai2) < 0 || eraTaitt(tai1, tai2, &tt.day, &tt.fraction) < 0)
    throw MoonInputError("UTC time outside what ERFA converts");
  return tt;
}

}  // namespace emesig::moon
