#include "moon/UtcTime.h"

#include <erfa.h>
#include <erfam.h>

#include <cctype>
#include <cstdio>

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

}  // namespace

UtcInstant ParseUtc(std::string_view s) {
  const auto bad = [&](const char* why) {
    return MoonInputError(std::string("bad UTC time '") + std::string(s) + "': " + why +
                          " (write e.g. 2026-12-20T18:00Z)");
  };
  size_t pos = 0;
  int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0;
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
      double scale = 0.1;
      size_t start = pos;
      while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        fractionOfSecond += scale * (s[pos++] - '0');
        scale /= 10;
      }
      shape = pos > start;
    }
  }
  if (shape && pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) ++pos;
  if (!shape || pos != s.size()) throw bad("not YYYY-MM-DDTHH:MM[:SS][Z]");
  if (year < 1900 || year > 2100) throw bad("years 1900..2100 only");
  UtcInstant t;
  int status =
      eraDtf2d("UTC", year, month, dayOfMonth, hour, minute, second + fractionOfSecond, &t.day, &t.fraction);
  if (status < 0 || status == 3 || status == 2) throw bad("no such date or time of day");
  return t;
}

std::string FormatUtc(const UtcInstant& t) {
  int year = 0, month = 0, dayOfMonth = 0, hms[4] = {};
  if (eraD2dtf("UTC", 0, t.day, t.fraction, &year, &month, &dayOfMonth, hms) < 0) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, dayOfMonth, hms[0], hms[1],
                hms[2]);
  return text;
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
