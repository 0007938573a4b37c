#pragma once
// The one fixed-point number formatter of the reports, event lines and messages,
// and the one UTC time formatter.
#include <ctime>
#include <string>

namespace emesig {

// Whether a figure carries its sign when it is positive: offsets and drifts do
// ("+0.39"), plain figures do not.
enum class Sign { kNegativeOnly, kAlways };

// What a negative figure that rounds to zero is written as: as printf writes it
// ("-0.00"), or as zero ("0.00"), for documents where "-0" would read as a measurement.
enum class NegativeZero { kKept, kAsZero };

// v with `decimals` digits after the point, as printf's "%.*f" (or "%+.*f") writes it.
std::string Fixed(double v, int decimals, Sign sign = Sign::kNegativeOnly,
                  NegativeZero negativeZero = NegativeZero::kKept);

// A moment in UTC as strftime's `format` writes it ("%Y-%m-%dT%H:%M:%SZ", "%H:%M:%S").
std::string UtcText(std::time_t seconds, const char* format);

}  // namespace emesig
