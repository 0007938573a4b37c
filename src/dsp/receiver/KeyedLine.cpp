#include "dsp/receiver/KeyedLine.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/ChipCode.h"
#include "dsp/core/Fft.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {

namespace {

// Segment lengths from coarse to fine: 3.8, 0.94 and 0.23 Hz bins.
constexpr size_t kSegmentLengths[] = {512, 2048, 8192};
constexpr size_t kMinSegmentsPerSpectrum = 4;
// A width of this many bins is read at that resolution; a narrower one at the next finer.
constexpr double kResolvedBins = 6.0;
// A segment counts when at least this share of its window's weight is keyed.
constexpr double kMinKeyedShare = 0.5;
// The floor is read well clear of any line up to 50 Hz wide, inside the band the
// decimation filter keeps flat (600 Hz).
constexpr double kFloorLowHz = 150.0;
constexpr double kFloorHighHz = 550.0;
constexpr double kOutlierSigmas = 5.0;
constexpr double kMadToSigma = 1.4826;
// The line's peak is looked for this close to the carrier already removed.
constexpr double kPeakReachHz = 5.0;
constexpr double kHannHalfPowerBins = 1.44;
constexpr double kFwhmPerSigma = 2.3548;
// Power is summed over twice the measured width either side (a Rician line's
// narrow steady part must not hide its scattered skirt), and at least this.
constexpr double kMinPowerHalfBandHz = 3.0;

// Welch spectrum of the keyed chips turned back by their phase; bins in FFT order,
// each normalised so white noise of variance s per sample reads s.
struct Spectrum {
  size_t length = 0;
  double binHz = 0;
  size_t segments = 0;
  std::vector<double> power;
  double FrequencyHz(size_t k) const {
    long n = static_cast<long>(length), i = static_cast<long>(k);
    return static_cast<double>(i < n / 2 ? i : i - n) * binHz;
  }
};

template <class Samples>
Spectrum KeyedSpectrum(const Samples& z, int offset, const std::vector<int8_t>& phases, size_t length) {
  Spectrum s;
  s.length = length;
  s.binHz = kBasebandRate / static_cast<double>(length);
  s.power.assign(length, 0.0);
  const std::vector<double> window = HannWindow(length);
  double windowWeight = 0;
  for (double w : window) windowWeight += w * w;
  Fft fft(length);
  double weight = 0;
  for (size_t start = 0; start + length <= z.size(); start += length / 2) {
    double used = 0;
    for (size_t i = 0; i < length; ++i) {
      const long n = static_cast<long>(start + i) - offset;
      const long chip = n >= 0 ? n / kBasebandPerChip : -1;
      const int phase =
          chip >= 0 && static_cast<size_t>(chip) < phases.size() ? phases[static_cast<size_t>(chip)] : -1;
      Complex v = 0;
      if (phase >= 0) {
        v = Complex(z[start + i]) * window[i];
        if (phase == 1) v *= Complex(0, -1);  // a 90-degree chip turned back to 0
        used += window[i] * window[i];
      }
      fft[i] = v;
    }
    if (used < kMinKeyedShare * windowWeight) continue;
    fft.Forward();
    for (size_t k = 0; k < length; ++k) s.power[k] += std::norm(fft[k]);
    weight += used;
    ++s.segments;
  }
  if (weight > 0)
    for (double& p : s.power) p /= weight;
  return s;
}

// The mean of the floor's bins, lines standing out of it left out.
double Floor(const Spectrum& s) {
  std::vector<double> bins;
  for (size_t k = 0; k < s.length; ++k) {
    double f = std::abs(s.FrequencyHz(k));
    if (f >= kFloorLowHz && f <= kFloorHighHz) bins.push_back(s.power[k]);
  }
  if (bins.empty()) return 0;
  const double median = Median(bins);
  std::vector<double> deviation;
  for (double b : bins) deviation.push_back(std::abs(b - median));
  const double limit = median + kOutlierSigmas * kMadToSigma * Median(deviation);
  double sum = 0;
  size_t count = 0;
  for (double b : bins)
    if (b <= limit) {
      sum += b;
      ++count;
    }
  return count ? sum / static_cast<double>(count) : median;
}

struct Width {
  bool ok = false;
  double peakHz = 0, measuredBins = 0, bins = 0;
};

// Full width at half power of the excess over the floor, smoothed over 2 half + 1
// bins, its peak looked for near `centre`.
Width SmoothedWidth(const std::vector<double>& excess, long centre, double binHz, int half) {
  const long n = static_cast<long>(excess.size());
  std::vector<double> smooth(excess.size(), 0.0);
  for (long i = 0; i < n; ++i) {
    double sum = 0;
    for (long j = i - half; j <= i + half; ++j) sum += excess[static_cast<size_t>(std::clamp(j, 0L, n - 1))];
    smooth[static_cast<size_t>(i)] = sum / (2 * half + 1);
  }
  const long reach = std::max(2L, std::lround(kPeakReachHz / binHz));
  long top = centre;
  for (long i = std::max(0L, centre - reach); i <= std::min(n - 1, centre + reach); ++i)
    if (smooth[static_cast<size_t>(i)] > smooth[static_cast<size_t>(top)]) top = i;
  Width w;
  const double peak = smooth[static_cast<size_t>(top)];
  if (peak <= 0) return w;
  auto crossing = [&](long dir) {
    long i = top;
    while (i + dir >= 0 && i + dir < n && smooth[static_cast<size_t>(i + dir)] >= peak / 2) i += dir;
    double reached = static_cast<double>((i - top) * dir);
    if (i + dir < 0 || i + dir >= n) return reached;
    double a = smooth[static_cast<size_t>(i)], b = smooth[static_cast<size_t>(i + dir)];
    return reached + (a - peak / 2) / (a - b);
  };
  w.ok = true;
  w.peakHz = static_cast<double>(top - centre) * binHz;
  w.measuredBins = crossing(-1) + crossing(1);
  return w;
}

// The same width with the window's and the smoothing's own widths taken out, in
// quadrature as for the Gaussian shape a Doppler spread has.
Width HalfPowerWidth(const std::vector<double>& excess, long centre, double binHz, int half) {
  Width w = SmoothedWidth(excess, centre, binHz, half);
  // The Hann window's main lobe (1.44 bins at half power) and the box, as variances.
  const double box = 2.0 * half + 1, sigma = kHannHalfPowerBins / kFwhmPerSigma;
  const double own = kFwhmPerSigma * std::sqrt(sigma * sigma + (box * box - 1) / 12);
  w.bins = std::sqrt(std::max(0.0, w.measuredBins * w.measuredBins - own * own));
  return w;
}

}  // namespace

std::vector<int8_t> KeyedChipPhases(const std::vector<DecodedCharacter>& characters, size_t chipCount) {
  std::vector<int8_t> phases(chipCount, -1);
  const auto& code = CodeChips();
  auto set = [&](int64_t chip, int8_t phase) {
    if (chip >= 0 && static_cast<size_t>(chip) < chipCount) phases[static_cast<size_t>(chip)] = phase;
  };
  for (const DecodedCharacter& c : characters) {
    if (!c.complete) continue;
    int64_t at = c.leadInChip;
    for (int i = 0; i < kLeadInChips; ++i) set(at++, 0);
    for (int b = 0; b < kBitsPerCharacter; ++b) {
      if (c.bits[b])  // a '1' is the code seven chips late, phase 0 ahead of it
        for (int i = 0; i < kOneBitDelayChips; ++i) set(at++, 0);
      for (int i = 0; i < kCodeLength; ++i) set(at++, static_cast<int8_t>(code[static_cast<size_t>(i)]));
    }
  }
  return phases;
}

namespace {

template <class Samples>
KeyedLine MeasureOn(const Samples& z, int offset, const std::vector<int8_t>& phases) {
  KeyedLine line;
  for (size_t length : kSegmentLengths) {
    if (z.size() < length * (kMinSegmentsPerSpectrum + 1) / 2) break;
    const Spectrum s = KeyedSpectrum(z, offset, phases, length);
    if (s.segments < kMinSegmentsPerSpectrum) break;
    const double floor = Floor(s);
    // The excess over the floor in frequency order, 0 Hz at `centre`.
    const long span = std::lround(kFloorLowHz / s.binHz);
    std::vector<double> excess;
    for (long i = -span; i <= span; ++i)
      excess.push_back(
          s.power[static_cast<size_t>((i + static_cast<long>(length)) % static_cast<long>(length))] - floor);
    Width w = HalfPowerWidth(excess, span, s.binHz, 1);
    if (!w.ok) continue;
    w = HalfPowerWidth(excess, span, s.binHz,
                       std::clamp(static_cast<int>(std::lround(w.measuredBins / 6)), 1, 8));
    if (!w.ok) continue;
    const double peakBins = w.peakHz / s.binHz;
    const double half = std::max({2 * w.measuredBins, kMinPowerHalfBandHz / s.binHz, 3.0});
    double sum = 0;
    for (long i = std::max(-span, std::lround(peakBins - half));
         i <= std::min(span, std::lround(peakBins + half)); ++i)
      sum += excess[static_cast<size_t>(i + span)];
    line.ok = sum > 0 && floor > 0;
    line.signalPower = sum / static_cast<double>(length);
    line.noisePower = floor;
    line.resolutionHz = s.binHz;
    line.widthHz = std::max(w.bins, 1.0) * s.binHz;
    if (w.bins >= kResolvedBins) break;
  }
  return line;
}

}  // namespace

KeyedLine MeasureKeyedLine(const std::vector<Complex>& z, int offset, const std::vector<int8_t>& phases) {
  return MeasureOn(z, offset, phases);
}

KeyedLine MeasureKeyedLine(const HeldBaseband& z, int offset, const std::vector<int8_t>& phases) {
  return MeasureOn(z, offset, phases);
}

}  // namespace emesig::dsp
