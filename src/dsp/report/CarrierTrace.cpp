/*
 * Reduces the receiver's per-chip phase reference to at most kMostTracePoints group means, then
 * derives from them each mean's time, its amplitude in dB over the median, its wrapped phase, and
 * a frequency from the unwrapped phase's slope. The plot strips read the resulting CarrierTrace.
 */
#include "dsp/report/CarrierTrace.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"

namespace emesig::dsp {

namespace {

// Amplitudes far under the median (a fade, the silence) are held here, in dB.
constexpr double kAmplitudeFloor = 1e-6;

double DegreesOf(double radians) { return radians * 180 / std::numbers::pi; }

}  // namespace

double WrappedDegrees(double degrees) {
  // std::remainder gives [-180, 180], so only -180 needs moving: 540 gives -180, which becomes
  // 180.
  double d = std::remainder(degrees, 360.0);
  return d <= -180 ? d + 360 : d;
}

CarrierTrace TraceCarrier(const ReceiverResult& r) {
  CarrierTrace trace;
  // Rounds the group size up so the means never exceed kMostTracePoints: 7000 chips give groups of
  // 3 and 2333 means, and a partial last group is dropped.
  const size_t group = std::max<size_t>(1, (r.reference.size() + kMostTracePoints - 1) / kMostTracePoints);
  std::vector<std::complex<double>> mean;
  for (size_t k = 0; k + group <= r.reference.size(); k += group) {
    std::complex<double> m = 0;
    for (size_t j = k; j < k + group; ++j) m += r.reference[j];
    mean.push_back(m / static_cast<double>(group));
    const size_t mid = k + group / 2;
    trace.seconds.push_back(r.chipOffsetSeconds + static_cast<double>(mid) * kChipSeconds * r.timeScale);
  }
  if (mean.empty()) return trace;
  std::vector<double> levels, unwrapped;
  for (const auto& m : mean) levels.push_back(std::abs(m));
  const double median = std::max(Median(levels), kMeasuredDbFloor);
  double turned = 0;
  for (size_t i = 0; i < mean.size(); ++i) {
    trace.amplitude.push_back(20 * std::log10(std::max(levels[i] / median, kAmplitudeFloor)));
    const double angle = DegreesOf(std::arg(mean[i]));
    // Unwraps by adding each step's wrapped difference, so 170 then -170 degrees becomes 170 then
    // 190.
    turned = i == 0 ? angle : turned + WrappedDegrees(angle - unwrapped.back());
    unwrapped.push_back(turned);
    trace.phase.push_back(WrappedDegrees(angle));
  }
  const double step = trace.seconds.size() > 1 ? trace.seconds[1] - trace.seconds[0] : 1;
  // The span is counted in means: with 0.1 s between means, 2 s is 20 of them. With no more means
  // than that, no frequency is measured.
  const size_t span =
      std::max<size_t>(1, static_cast<size_t>(std::lround(kFrequencySpanSeconds / std::max(step, 1e-9))));
  for (size_t i = 0; i + span < unwrapped.size(); ++i) {
    const double t0 = trace.seconds[i], t1 = trace.seconds[i + span], mid = 0.5 * (t0 + t1);
    trace.slopeSeconds.push_back(mid);
    trace.lineHz.push_back(r.carrierHz + r.driftHzPerMin / 60 * mid);
    trace.frequencyHz.push_back(trace.lineHz.back() +
                                (unwrapped[i + span] - unwrapped[i]) / 360.0 / (t1 - t0));
  }
  return trace;
}

}  // namespace emesig::dsp
