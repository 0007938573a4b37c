#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "moon/PathFigures.h"

namespace emesig::moon {

// One line of a report, printf-style (up to 255 characters).
template <typename... Values>
std::string FormatLine(const char* format, Values... values) {
  char text[256];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

struct ReportNames {
  std::string tx, rx;  // locators as given; rx empty for an echo
};

// The figures of one moment, for people or as one JSON document (doppler_hz,
// drift_hz_per_min, delay_s, spread_hz, tx and rx with elevation_deg and azimuth_deg).
std::string FormatMoonInfo(const PathQuery& query, const PathFigures& figures, const ReportNames& names);
nlohmann::ordered_json MoonInfoJson(const PathQuery& query, const PathFigures& figures,
                                    const ReportNames& names);
std::string FormatMoonInfoJson(const PathQuery& query, const PathFigures& figures, const ReportNames& names);

// "the Moon is below the horizon at tx (JO62, elevation -3.2 deg)", or empty.
std::string HorizonWarning(const PathFigures& figures, const ReportNames& names);

// How the spread is figured, in one line.
extern const char* const kSpreadModel;

}  // namespace emesig::moon
