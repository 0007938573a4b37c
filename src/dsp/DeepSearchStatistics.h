#pragma once

#include <cstdint>

namespace emesig::dsp {

// ln Q(k, x): the natural log of the chance that a sum of k unit-mean exponential
// powers (noise alone, each the squared magnitude of a complex Gaussian
// correlation) reaches x. Exact to double precision far into the tail.
double LogGammaSurvival(double k, double x);

// The chance that the best of `hypotheses` independent tries reaches a value
// whose single-try chance is exp(logP) (the Sidak correction; tries that overlap
// make it conservative).
double FamilyFalseAlarm(double logP, double hypotheses);

}  // namespace emesig::dsp
