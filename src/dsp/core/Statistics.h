#pragma once

#include <cstdint>
#include <string>

namespace emesig::dsp {

// ln Q(k, x): the natural log of the chance that a sum of k unit-mean exponential
// powers (noise alone, each the squared magnitude of a complex Gaussian
// correlation) reaches x. Exact to double precision far into the tail.
double LogGammaSurvival(double k, double x);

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
