#pragma once
// The one fixed-point number formatter of the reports, event lines and messages.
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

}  // namespace emesig
