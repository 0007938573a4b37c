/*
 * Simulates a propagation path on a mono signal. ApplyPath first measures the signal's active
 * power, then builds its analytic form and multiplies it by a fading process and by a phasor for
 * the frequency offset. It keeps the real part after a run of leading silence, adds white noise
 * sized from that power and the SNR, and scales everything to a fixed RMS. The fading and the
 * noise take their random streams from the same seed, but through separate engines.
 */
#include "dsp/ChannelModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace emesig::dsp {

namespace {

using Complex = std::complex<double>;

// Only odd taps are filled, since the Hilbert kernel is zero at even offsets.
constexpr int kHilbertHalf = 127;      // odd taps 1..127 either side
constexpr double kNoiseBandwidth = 2500.0;
constexpr double kOutputRms = 0.1;     // about -20 dBFS leaves room for noise peaks

// Analytic signal by a windowed FIR Hilbert transformer; the real part is delayed to match.
std::vector<Complex> Analytic(const std::vector<double>& x) {
  std::vector<double> h(kHilbertHalf + 1, 0.0);
  for (int n = 1; n <= kHilbertHalf; n += 2) {
    // Blackman window over offsets out of 128, so it tapers toward zero at the outermost tap.
    double w = 0.42 + 0.5 * std::cos(std::numbers::pi * n / (kHilbertHalf + 1)) +
               0.08 * std::cos(2 * std::numbers::pi * n / (kHilbertHalf + 1));
    h[static_cast<size_t>(n)] = 2.0 / (std::numbers::pi * n) * w;
  }
  const long size = static_cast<long>(x.size());
  std::vector<Complex> out(x.size());
  for (long i = 0; i < size; ++i) {
    double im = 0;
    for (int n = 1; n <= kHilbertHalf; n += 2) {
      // Samples past either end of the input count as zero.
      double ahead = i + n < size ? x[static_cast<size_t>(i + n)] : 0.0;
      double behind = i - n >= 0 ? x[static_cast<size_t>(i - n)] : 0.0;
      im += h[static_cast<size_t>(n)] * (behind - ahead);
    }
    out[static_cast<size_t>(i)] = Complex(x[static_cast<size_t>(i)], im);
  }
  return out;
}

}  // namespace

double ActiveSignalPower(const std::vector<double>& x, double rate) {
  // Blocks of rate/100 samples, 10 ms each: 480 at 48000 Hz. A trailing partial block is ignored,
  // and input shorter than one block gives 0.
  const size_t block = std::max<size_t>(1, static_cast<size_t>(rate / 100));
  std::vector<double> power;
  for (size_t start = 0; start + block <= x.size(); start += block) {
    double sum = 0;
    for (size_t i = start; i < start + block; ++i) sum += x[i] * x[i];
    power.push_back(sum / static_cast<double>(block));
  }
  if (power.empty()) return 0;
  double loudest = *std::max_element(power.begin(), power.end());
  double sum = 0;
  size_t used = 0;
  // Blocks below a tenth of the loudest are left out, so silence and gaps do not lower the
  // estimate.
  for (double p : power) if (p >= 0.1 * loudest) sum += p, ++used;
  return used ? sum / static_cast<double>(used) : 0.0;
}

std::vector<Complex> MakeFading(size_t count, double rate, double spreadHz, uint64_t seed) {
  std::vector<Complex> out(count, Complex(1, 0));
  // No spread means no fading: every sample gets unit gain.
  if (spreadHz <= 0 || count == 0) return out;
  // Gaussian impulse response -> Gaussian power spectrum with FWHM = spread.
  const double slowRate = std::clamp(20 * spreadHz, 2.0, rate);
  // For a Gaussian impulse response, the power spectrum has its half-power width at
  // sqrt(ln2)/(pi*sigmaT). Setting that equal to the spread gives sigmaT of about 0.265 s at 1 Hz,
  // so half is ceil(4*0.265*20) = 22 and there are 45 taps.
  const double sigmaT = std::sqrt(std::numbers::ln2) / (std::numbers::pi * spreadHz);
  const int half = static_cast<int>(std::ceil(4 * sigmaT * slowRate));
  std::vector<double> taps(static_cast<size_t>(2 * half + 1));
  for (int i = -half; i <= half; ++i) {
    double t = i / slowRate;
    taps[static_cast<size_t>(i + half)] = std::exp(-t * t / (2 * sigmaT * sigmaT));
  }
  std::mt19937_64 engine(seed ^ 0x9E3779B97F4A7C15ull);
  // A variance of 0.5 on each component gives unit complex power before filtering.
  std::normal_distribution<double> gauss(0.0, std::sqrt(0.5));
  // The 2 extra slow samples keep k+1 in range during interpolation.
  const size_t slowCount = static_cast<size_t>(std::ceil(count / rate * slowRate)) + 2;
  std::vector<Complex> white(slowCount + taps.size());
  for (auto& w : white) w = Complex(gauss(engine), gauss(engine));
  std::vector<Complex> slow(slowCount);
  double power = 0;
  for (size_t k = 0; k < slowCount; ++k) {
    Complex sum = 0;
    for (size_t i = 0; i < taps.size(); ++i) sum += taps[i] * white[k + i];
    slow[k] = sum;
    power += std::norm(sum);
  }
  // Normalises to unit mean power as measured on this realisation, not the expected value.
  double scale = 1.0 / std::sqrt(power / static_cast<double>(slowCount));
  for (size_t n = 0; n < count; ++n) {
    // Interpolates linearly between slow samples. At 48000 Hz with a 20 Hz slow rate, n = 3600
    // gives pos 1.5, halfway between slow[1] and slow[2].
    double pos = static_cast<double>(n) / rate * slowRate;
    size_t k = static_cast<size_t>(pos);
    double frac = pos - static_cast<double>(k);
    out[n] = scale * ((1 - frac) * slow[k] + frac * slow[std::min(k + 1, slowCount - 1)]);
  }
  return out;
}

std::vector<double> ApplyPath(const std::vector<double>& signal, double rate, const PathSettings& s) {
  const double signalPower = ActiveSignalPower(signal, rate);
  std::vector<Complex> analytic = Analytic(signal);
  std::vector<Complex> fading = MakeFading(analytic.size(), rate, s.dopplerSpreadHz, s.seed);
  // The delay is rounded to whole samples, and a negative delay counts as none.
  const size_t delay = static_cast<size_t>(std::llround(std::max(0.0, s.delaySeconds) * rate));
  std::vector<double> out(delay + signal.size(), 0.0);
  const double drift = s.driftHzPerMin / 60.0;
  double accumulated = 0;  // cycles of a varying offset, kept in [0, 1)
  for (size_t n = 0; n < signal.size(); ++n) {
    double t = static_cast<double>(n + delay) / rate;   // the drift runs from the first output sample
    // The phase of a linear frequency ramp. A drift of 6 Hz per minute is 0.1 Hz per second,
    // giving 0.05*t*t cycles.
    double cycles = s.offsetHz * t + 0.5 * drift * t * t;
    if (s.offsetAt) {
      // Adds the offset's cycles for this sample and keeps only the fraction, so the phase stays
      // continuous and precise over long inputs.
      accumulated += s.offsetAt(t) / rate;
      accumulated -= std::floor(accumulated);
      cycles = accumulated;
    }
    // Only the fractional cycle is used, keeping the angle within one turn.
    double angle = 2 * std::numbers::pi * (cycles - std::floor(cycles));
    // Rotating the analytic signal and then keeping the real part shifts the spectrum by the
    // offset, instead of mirroring it as a real mixer would.
    out[delay + n] = (analytic[n] * fading[n] * Complex(std::cos(angle), std::sin(angle))).real();
  }
  double noiseVariance = 0;
  if (s.snrDb) {
    // Noise power in 2500 Hz is the signal power over the SNR; white noise spreads over rate/2.
    double inBand = signalPower / std::pow(10.0, *s.snrDb / 10.0);
    // At 48000 Hz and 0 dB SNR, the noise variance is the signal power times 24000/2500, that is
    // 9.6 times the signal power.
    noiseVariance = inBand * (rate / 2) / kNoiseBandwidth;
    std::mt19937_64 engine(s.seed);
    std::normal_distribution<double> gauss(0.0, std::sqrt(noiseVariance));
    for (double& v : out) v += gauss(engine);
  }
  // The gain uses the expected total power, signal plus noise variance, not the measured output.
  double total = signalPower + noiseVariance;
  double gain = total > 0 ? kOutputRms / std::sqrt(total) : 1.0;
  for (double& v : out) v *= gain;
  return out;
}

}  // namespace emesig::dsp
