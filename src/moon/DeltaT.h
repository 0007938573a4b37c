#pragma once

namespace emesig::moon {

// The years the leap-second table is taken for: UTC began in 1960, and no leap
// second has been added since the end of 2016 (TT - UTC = 69.184 s), which is
// taken to hold through 2027.
constexpr double kLeapSecondEraStart = 1960.0, kLeapSecondEraEnd = 2028.0;

// TT - UT1 in seconds at a decimal year, from the polynomials of Espenak and
// Meeus (Five Millennium Canon of Solar Eclipses, NASA TP-2006-214141, 2006),
// 1900 to 2150.
double ModelDeltaTSeconds(double year);

// TT - UTC in seconds outside the leap-second era, UTC taken as UT1 there: the
// model before 1960; after it, the last table offset growing as the model
// grows from the era's end, so that the two meet there.
double TtMinusUtcOutsideTable(double year);

}  // namespace emesig::moon
