#include "dsp/core/Statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace emesig::dsp {

namespace {

// log Γ(x) for the worker threads of a search: std::lgamma writes the sign to the
// process-wide `signgam`, a race between threads; the reentrant form keeps it local.
double LogGamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

constexpr int kMaxTerms = 100000;
// Halvings of the threshold's bracket: far past a double's precision.
constexpr int kThresholdHalvings = 200;
constexpr double kEpsilon = 1e-16;

// ln P(k, x) by its power series; converges fast for x < k + 1.
double LogLowerSeries(double k, double x) {
  double term = 1.0 / k, sum = term;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= x / (k + n);
    sum += term;
    if (term < sum * kEpsilon) break;
  }
  return std::log(sum) - x + k * std::log(x) - LogGamma(k);
}

// ln Q(k, x) by its continued fraction (modified Lentz); for x >= k + 1.
double LogUpperFraction(double k, double x) {
  const double tiny = 1e-300;
  double b = x + 1 - k, c = 1 / tiny, d = 1 / b, h = d;
  for (int n = 1; n < kMaxTerms; ++n) {
    double an = -n * (n - k);
    b += 2;
    d = an * d + b;
    if (std::abs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::abs(c) < tiny) c = tiny;
    d = 1 / d;
    double step = d * c;
    h *= step;
    if (std::abs(step - 1) < kEpsilon) break;
  }
  return std::log(h) - x + k * std::log(x) - LogGamma(k);
}

// A long run's middle is first bounded by an evenly spaced sample's values either
// side of its own middle (3 standard deviations of a sampled rank apart: 16 ranks in
// 1024), one pass moves what lies between the bounds to the front, and only those
// are selected among: some 2.5 times quicker than selecting among all from 10^4
// values on (no quicker below). The value is the same order statistic; a sample that
// misses the middle (or holds a NaN) falls back to selecting among all.
constexpr size_t kSampledFrom = 8192;
constexpr size_t kSample = 1024;
constexpr size_t kSampleMargin = 48;

template <typename T>
bool BoundedMiddle(std::span<T> values, T& middle) {
  const size_t n = values.size(), k = n / 2;
  std::array<T, kSample> sample;
  for (size_t i = 0; i < kSample; ++i) sample[i] = values[i * (n / kSample)];
  if (std::any_of(sample.begin(), sample.end(), [](T v) { return std::isnan(v); })) return false;
  const auto lo = sample.begin() + (kSample / 2 - kSampleMargin),
             hi = sample.begin() + (kSample / 2 + kSampleMargin);
  std::nth_element(sample.begin(), lo, sample.end());
  std::nth_element(lo + 1, hi, sample.end());
  size_t below = 0, between = 0, above = 0;
  // Without branches (their outcome is a coin's on noise): every value is swapped
  // to the front, and the front moves on past it only when it lies between.
  for (size_t i = 0; i < n; ++i) {
    const T v = values[i];
    below += v < *lo;
    above += v > *hi;
    std::swap(values[between], values[i]);
    between += (v >= *lo) & (v <= *hi);
  }
  if (below + between + above != n || k < below || k >= below + between) return false;
  auto mid = values.begin() + static_cast<long>(k - below);
  std::nth_element(values.begin(), mid, values.begin() + static_cast<long>(between));
  middle = *mid;
  return true;
}

template <typename T>
T MiddleOf(std::span<T> values) {
  if (values.empty()) return 0;
  T middle{};
  if (values.size() >= kSampledFrom && BoundedMiddle(values, middle)) return middle;
  auto mid = values.begin() + static_cast<long>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return *mid;
}

}  // namespace

double MedianInPlace(std::span<double> values) { return MiddleOf(values); }
float MedianInPlace(std::span<float> values) { return MiddleOf(values); }

double LogAddExp(double a, double b) { return std::max(a, b) + std::log1p(std::exp(-std::abs(a - b))); }

double Db(double power, double floor) { return 10 * std::log10(std::max(power, floor)); }

double LogGammaSurvival(double k, double x) {
  if (!(x > 0)) return 0;
  if (x < k + 1) return std::log1p(-std::exp(LogLowerSeries(k, x)));
  return LogUpperFraction(k, x);
}

double GammaMeanThreshold(double m, double p) {
  const double target = std::log(p);
  // The bracket: the mean itself, and a bound far past any tail a double can hold.
  double lo = m, hi = m + 200 + 50 * std::sqrt(m);
  for (int i = 0; i < kThresholdHalvings; ++i) {
    const double x = 0.5 * (lo + hi);
    const double logTail = -x + (m - 1) * std::log(x) - LogGamma(m) + std::log1p((m - 1) / x);
    (logTail > target ? lo : hi) = x;
  }
  return hi / m;
}

double FamilyFalseAlarm(double logP, double hypotheses) {
  if (hypotheses < 1) hypotheses = 1;
  double p = std::exp(logP);
  if (p >= 1) return 1;
  // 1 - (1 - p)^M without losing a tiny p to rounding.
  return -std::expm1(hypotheses * std::log1p(-p));
}

double FamilyFalseAlarmLog10(double logP, double hypotheses) {
  if (hypotheses < 1) hypotheses = 1;
  // Far in the tail 1 - (1 - p)^M is M p to double precision.
  if (logP + std::log(hypotheses) < -30) return (logP + std::log(hypotheses)) / std::log(10.0);
  return std::log10(FamilyFalseAlarm(logP, hypotheses));
}

std::string FormatProbability(double log10p, int digits) {
  if (std::isnan(log10p)) return "nan";
  if (std::isinf(log10p)) return log10p < 0 ? "0" : "inf";
  char text[48];
  if (log10p > -300) {
    std::snprintf(text, sizeof text, "%.*g", digits, std::pow(10.0, log10p));
    return text;
  }
  double exponent = std::floor(log10p);
  double mantissa = std::pow(10.0, log10p - exponent);
  // Rounding the mantissa may carry it to 10.
  std::snprintf(text, sizeof text, "%.*f", digits - 1, mantissa);
  if (std::atof(text) >= 10) {
    exponent += 1;
    std::snprintf(text, sizeof text, "%.*f", digits - 1, mantissa / 10);
  }
  std::string shown = text;
  // Trailing zeros dropped, as %g does.
  if (shown.find('.') != std::string::npos) {
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.') shown.pop_back();
  }
  return shown + "e" + std::to_string(static_cast<long long>(exponent));
}

}  // namespace emesig::dsp
