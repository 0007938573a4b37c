#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace emesig::dsp {

// The middle value, found by partial sorting (the values are reordered): with an
// even count the upper of the two middle ones, so it is always one of the values,
// and 0 when there are none. Noise levels are read this way because one strong
// line among the bins cannot move it.
double MedianInPlace(std::span<double> values);
float MedianInPlace(std::span<float> values);
inline double Median(std::vector<double> values) { return MedianInPlace(std::span<double>(values)); }

// ln(e^a + e^b) without overflow or loss when a and b are far apart.
double LogAddExp(double a, double b);

// Lowest powers shown in dB, each keeping log10 of a zero finite. The display floor
// (-120 dB) sits far below anything a plot or a level meter draws, so silence or an
// empty bin lands at the bottom of the axis; the measured floor (-300 dB) is far
// below any level a recording can hold, so every real level is reported as it is
// and only an exact zero is held.
constexpr double kDisplayDbFloor = 1e-12;
constexpr double kMeasuredDbFloor = 1e-30;
// 10 log10 of a power ratio, held at `floor` from below.
double Db(double power, double floor);

// ln Q(k, x): the natural log of the chance that a sum of k unit-mean exponential
// powers (noise alone, each the squared magnitude of a complex Gaussian
// correlation) reaches x. Exact to double precision far into the tail.
double LogGammaSurvival(double k, double x);

// The level that the mean of m unit-mean exponentials passes with chance p, with the
// tail taken to its first two asymptotic terms. For m above 2 that tail is short of
// LogGammaSurvival's, and the level up to 1.5% lower; the carrier search's
// detections were measured with it, so it stays.
double GammaMeanThreshold(double m, double p);

// The chance that the best of `hypotheses` independent tries reaches a value
// whose single-try chance is exp(logP) (the Sidak correction; tries that overlap
// make it conservative).
double FamilyFalseAlarm(double logP, double hypotheses);
// The same chance as a base-10 logarithm, which keeps its value where the chance itself
// is too small for a double (a strong signal over a long file reaches 1e-1000 and less).
double FamilyFalseAlarmLog10(double logP, double hypotheses);

// A chance given by its base-10 logarithm, with that many significant digits: "0.42",
// "2.3e-57", and past a double's range still "4.1e-1437", never "0".
std::string FormatProbability(double log10p, int digits);

}  // namespace emesig::dsp
