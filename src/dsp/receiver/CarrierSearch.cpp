#include "dsp/receiver/CarrierSearch.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/SignalFormat.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {

namespace {

constexpr size_t kMaxSegment = 16384;
constexpr double kNoiseBandHz = 600.0;    // the decimation filter is flat up to here
constexpr double kSignalGuardHz = 400.0;  // data side lobes kept out of the noise estimate
constexpr double kColumnMarginHz = 30.0;
constexpr size_t kBlockSegments = 64;
constexpr int kMaxDriftSteps = 201;
constexpr double kFalseAlarm = 1e-4;
// Half-width masked around a line already found, and the bins a block's best line
// may stray from the strongest block's line (beyond its drift) to join the fit.
constexpr double kExcludeHalfWidthHz = 3.0;
constexpr double kFitToleranceBins = 3.0;
constexpr double kFloorOfHighest = 0.5;

double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + static_cast<long>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Threshold on the mean of m independent unit exponentials that noise passes with probability p.
double GammaMeanThreshold(double m, double p) {
  double target = std::log(p);
  double lo = m, hi = m + 200 + 50 * std::sqrt(m);
  for (int i = 0; i < 200; ++i) {
    double x = 0.5 * (lo + hi);
    double logTail = -x + (m - 1) * std::log(x) - std::lgamma(m) + std::log1p((m - 1) / x);
    (logTail > target ? lo : hi) = x;
  }
  return hi / m;
}

class SegmentSpectra {
 public:
  SegmentSpectra(const std::vector<Complex>& z, size_t length, size_t hop, double loHz, double hiHz)
      : length_(length), hop_(hop) {
    binHz_ = kBasebandRate / static_cast<double>(length);
    firstBin_ = static_cast<long>(std::floor(loHz / binHz_));
    columns_ = static_cast<int>(std::ceil(hiHz / binHz_) - static_cast<double>(firstBin_)) + 1;
    const std::vector<double> window = HannWindow(length);
    double sumSquares = 0;
    for (double w : window) sumSquares += w * w;
    fftw_complex* buffer = fftw_alloc_complex(length);
    fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(length), buffer, buffer, FFTW_FORWARD, FFTW_ESTIMATE);
    std::vector<double> power(length), noise;
    for (size_t start = 0; start + length <= z.size(); start += hop) {
      for (size_t i = 0; i < length; ++i) {
        buffer[i][0] = z[start + i].real() * window[i];
        buffer[i][1] = z[start + i].imag() * window[i];
      }
      fftw_execute(plan);
      noise.clear();
      for (size_t k = 0; k < length; ++k) {
        power[k] = (buffer[k][0] * buffer[k][0] + buffer[k][1] * buffer[k][1]) / sumSquares;
        if (std::abs(BinHz(static_cast<long>(k))) < kNoiseBandHz) noise.push_back(power[k]);
      }
      noise_.push_back(std::max(Median(noise) / std::numbers::ln2, 1e-300));
      raw_.push_back(power);
    }
    // No segment's floor below half the run's highest, so each segment's lines
    // weigh by their power: a stage of bare lines over a quiet floor (the
    // reversals) must not outweigh the keying, whose own sidebands raise its
    // segments' floor. Steady noise never meets this floor.
    const double floor =
        noise_.empty() ? 0.0 : kFloorOfHighest * *std::max_element(noise_.begin(), noise_.end());
    for (size_t s = 0; s < raw_.size(); ++s) {
      noise_[s] = std::max(noise_[s], floor);
      const double level = noise_[s];
      std::vector<float> row(static_cast<size_t>(columns_));
      for (int c = 0; c < columns_; ++c)
        row[static_cast<size_t>(c)] = static_cast<float>(raw_[s][Index(firstBin_ + c)] / level);
      rows_.push_back(std::move(row));
    }
    fftw_destroy_plan(plan);
    fftw_free(buffer);
  }

  size_t Count() const { return rows_.size(); }
  double BinWidth() const { return binHz_; }
  int Columns() const { return columns_; }
  double ColumnHz(double c) const { return (static_cast<double>(firstBin_) + c) * binHz_; }
  double CentreSeconds(size_t s) const {
    return (static_cast<double>(s * hop_) + static_cast<double>(length_) / 2) / kBasebandRate;
  }
  const std::vector<float>& Row(size_t s) const { return rows_[s]; }
  // Sets columns [lo, hi] of segment s to the noise mean.
  void Mask(size_t s, long lo, long hi) {
    for (long c = std::max(0L, lo); c <= std::min<long>(hi, columns_ - 1); ++c)
      rows_[s][static_cast<size_t>(c)] = 1.0f;
  }
  double Noise(size_t s) const { return noise_[s]; }
  size_t Length() const { return length_; }
  size_t Hop() const { return hop_; }

  // Noise per sample measured away from the signal's band.
  double NoiseAwayFrom(size_t s, double lineHz) const {
    std::vector<double> v;
    for (size_t k = 0; k < length_; ++k) {
      double f = BinHz(static_cast<long>(k));
      if (std::abs(f) < kNoiseBandHz && std::abs(f - lineHz) > kSignalGuardHz) v.push_back(raw_[s][k]);
    }
    if (v.size() < 16) return noise_[s];
    return Median(v) / std::numbers::ln2;
  }

 private:
  double BinHz(long k) const {
    long n = static_cast<long>(length_);
    return static_cast<double>(k < n / 2 ? k : k - n) * binHz_;
  }
  size_t Index(long bin) const {
    long n = static_cast<long>(length_);
    return static_cast<size_t>(((bin % n) + n) % n);
  }
  size_t length_, hop_;
  double binHz_ = 0;
  long firstBin_ = 0;
  int columns_ = 0;
  std::vector<std::vector<float>> rows_;
  std::vector<std::vector<double>> raw_;
  std::vector<double> noise_;
};

struct LineHit {
  double midSeconds = 0, midColumn = 0, drift = 0, mean = 0;
};

// Best straight line through one block of segments, by summing along every drift.
LineHit SearchBlock(const SegmentSpectra& spectra, size_t first, size_t last, int colLo, int colHi,
                    double maxDrift, int& trials) {
  double midSeconds = 0.5 * (spectra.CentreSeconds(first) + spectra.CentreSeconds(last - 1));
  double span = std::max(spectra.CentreSeconds(last - 1) - spectra.CentreSeconds(first),
                         static_cast<double>(spectra.Length()) / kBasebandRate);
  double step = spectra.BinWidth() / span;
  int steps = std::min(kMaxDriftSteps, 2 * static_cast<int>(std::ceil(maxDrift / step)) + 1);
  if (steps > 1)
    step = 2 * maxDrift / (steps - 1);
  else
    step = 0;
  double count = static_cast<double>(last - first);
  std::vector<double> sum(static_cast<size_t>(colHi - colLo + 1));
  LineHit best;
  best.mean = -1;
  // Zero drift first, then outwards, so that ties keep the smallest drift.
  for (int i = 0; i < steps; ++i) {
    int d = (i + 1) / 2 * (i % 2 ? 1 : -1);
    double drift = d * step;
    std::fill(sum.begin(), sum.end(), 0.0);
    for (size_t s = first; s < last; ++s) {
      long shift = std::lround(drift * (spectra.CentreSeconds(s) - midSeconds) / spectra.BinWidth());
      const std::vector<float>& row = spectra.Row(s);
      for (int c = colLo; c <= colHi; ++c) {
        long col = c + shift;
        if (col >= 0 && col < spectra.Columns())
          sum[static_cast<size_t>(c - colLo)] += row[static_cast<size_t>(col)];
      }
    }
    for (int c = colLo; c <= colHi; ++c) {
      double mean = sum[static_cast<size_t>(c - colLo)] / count;
      if (mean > best.mean) best = {midSeconds, static_cast<double>(c), drift, mean};
    }
  }
  trials += steps * (colHi - colLo + 1);
  return best;
}

struct Fit {
  double f0 = 0, drift = 0;
  bool ok = false;
};

Fit WeightedLine(const std::vector<double>& t, const std::vector<double>& f, const std::vector<double>& w) {
  double sw = 0, st = 0, sf = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    sw += w[i];
    st += w[i] * t[i];
    sf += w[i] * f[i];
  }
  if (sw <= 0) return {};
  double tm = st / sw, fm = sf / sw, stt = 0, stf = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    stt += w[i] * (t[i] - tm) * (t[i] - tm);
    stf += w[i] * (t[i] - tm) * (f[i] - fm);
  }
  Fit fit;
  fit.ok = true;
  fit.drift = stt > 0 ? stf / stt : 0;
  fit.f0 = fm - fit.drift * tm;
  return fit;
}

void KeepSpectrogram(const SegmentSpectra& spectra, Spectrogram& sg) {
  sg.binHz = spectra.BinWidth();
  sg.firstBinHz = spectra.ColumnHz(0) + kNominalCarrier;
  sg.hopSeconds = static_cast<double>(spectra.Hop()) / kBasebandRate;
  sg.segmentSeconds = static_cast<double>(spectra.Length()) / kBasebandRate;
  sg.columns = spectra.Columns();
  for (size_t s = 0; s < spectra.Count(); ++s) sg.rows.push_back(spectra.Row(s));
}

}  // namespace

CarrierEstimate SearchCarrier(const std::vector<Complex>& z, const CarrierSearchSettings& settings) {
  CarrierEstimate est;
  if (z.size() < kShortestCarrierSearch) return est;
  est.searched = true;
  size_t length = kMaxSegment;
  while (length > z.size()) length /= 2;
  double loHz = settings.centreHz - settings.halfWidthHz - kNominalCarrier;
  double hiHz = settings.centreHz + settings.halfWidthHz - kNominalCarrier;
  SegmentSpectra spectra(z, length, length / 2, loHz - kColumnMarginHz, hiHz + kColumnMarginHz);
  const double bin = spectra.BinWidth();
  const int colLo = static_cast<int>(std::lround(kColumnMarginHz / bin));
  const int colHi = spectra.Columns() - 1 - colLo;
  const double maxDrift = settings.maxDriftHzPerMin / 60.0;
  est.resolutionHz = 5 * bin;  // the width measure below smooths over five bins
  for (const SearchedLine& line : settings.exclude) {
    for (size_t s = 0; s < spectra.Count(); ++s) {
      double hz = line.hz - kNominalCarrier + line.driftHzPerSec * spectra.CentreSeconds(s);
      double c = (hz - spectra.ColumnHz(0)) / bin;
      spectra.Mask(s, std::lround(c - kExcludeHalfWidthHz / bin), std::lround(c + kExcludeHalfWidthHz / bin));
    }
  }

  // Drift search block by block, so the drift step stays one bin over a block.
  std::vector<LineHit> hits;
  int trials = 0;
  for (size_t first = 0; first < spectra.Count(); first += kBlockSegments) {
    size_t last = std::min(spectra.Count(), first + kBlockSegments);
    if (last - first < kBlockSegments / 2 && !hits.empty()) {
      first = last - std::min(last, kBlockSegments / 2);  // a short tail block overlaps the last
    }
    hits.push_back(SearchBlock(spectra, first, last, colLo, colHi, maxDrift, trials));
    if (last == spectra.Count()) break;
  }
  // Half-overlapped Hann segments are close to independent for power.
  double blockCount = static_cast<double>(std::min(spectra.Count(), kBlockSegments));
  est.threshold = GammaMeanThreshold(std::max(1.0, 0.8 * blockCount), kFalseAlarm / std::max(trials, 1));
  std::vector<double> ht, hf, hw;
  double bestMean = 0;
  const LineHit* best = nullptr;
  for (const LineHit& h : hits)
    if (h.mean > bestMean) {
      bestMean = h.mean;
      best = &h;
    }
  est.score = bestMean;
  if (!best || bestMean <= est.threshold) {
    KeepSpectrogram(spectra, est.spectrogram);  // a plot of "no signal" still shows what was there
    return est;
  }
  // Blocks join the fit only on the strongest block's line: another stage's
  // sideband in another block must not bend it.
  for (const LineHit& h : hits) {
    double expected = best->midColumn + best->drift * (h.midSeconds - best->midSeconds) / bin;
    double slack = kFitToleranceBins + maxDrift * std::abs(h.midSeconds - best->midSeconds) / bin;
    if (h.mean > est.threshold && std::abs(h.midColumn - expected) <= slack) {
      ht.push_back(h.midSeconds);
      hf.push_back(spectra.ColumnHz(h.midColumn));
      hw.push_back(h.mean - 1);
    }
  }
  est.found = true;
  Fit line;
  if (ht.size() >= 2) line = WeightedLine(ht, hf, hw);
  if (!line.ok || std::abs(line.drift) > maxDrift * 1.5) {
    line.drift = best->drift;
    line.f0 = spectra.ColumnHz(best->midColumn) - best->drift * best->midSeconds;
  }

  // Refine on the peak of each segment near the line (log-parabolic interpolation).
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<double> t, f, w;
    for (size_t s = 0; s < spectra.Count(); ++s) {
      double ts = spectra.CentreSeconds(s);
      double c = (line.f0 + line.drift * ts) / bin - spectra.ColumnHz(0) / bin;
      long centre = std::lround(c);
      long top = -1;
      float peak = 0;
      for (long k = centre - 3; k <= centre + 3; ++k) {
        if (k < 1 || k >= spectra.Columns() - 1) continue;
        if (spectra.Row(s)[static_cast<size_t>(k)] > peak) {
          peak = spectra.Row(s)[static_cast<size_t>(k)];
          top = k;
        }
      }
      if (top < 0 || peak < 12.0f) continue;
      double l = std::log(spectra.Row(s)[static_cast<size_t>(top - 1)] + 1e-9), m = std::log(peak),
             r = std::log(spectra.Row(s)[static_cast<size_t>(top + 1)] + 1e-9);
      double denom = l - 2 * m + r;
      double delta = denom < 0 ? std::clamp(0.5 * (l - r) / denom, -0.5, 0.5) : 0.0;
      double fs = spectra.ColumnHz(static_cast<double>(top) + delta);
      if (pass == 1 && std::abs(fs - (line.f0 + line.drift * ts)) > 1.5 * bin) continue;
      t.push_back(ts);
      f.push_back(fs);
      w.push_back(peak - 1.0);
    }
    if (t.size() < 2) break;
    double span = *std::max_element(t.begin(), t.end()) - *std::min_element(t.begin(), t.end());
    if (span < 30.0) {  // too short a stretch to tell drift from noise: keep the searched drift
      double sw = 0, sf = 0;
      for (size_t i = 0; i < t.size(); ++i) {
        sw += w[i];
        sf += w[i] * (f[i] - line.drift * t[i]);
      }
      line.f0 = sf / sw;
    } else {
      Fit fit = WeightedLine(t, f, w);
      if (fit.ok) line = fit;
    }
  }
  est.frequencyHz = line.f0 + kNominalCarrier;
  est.driftHzPerSec = line.drift;

  // Line-aligned mean spectrum: carrier power, width and plot.
  const long half = std::lround(25.0 / bin);
  std::vector<double> mean(static_cast<size_t>(2 * half + 1), 0.0);
  double used = 0, noise = 0;
  for (size_t s = 0; s < spectra.Count(); ++s) {
    double lineHz = line.f0 + line.drift * spectra.CentreSeconds(s);
    long centre = std::lround(lineHz / bin - spectra.ColumnHz(0) / bin);
    if (centre - half < 0 || centre + half >= spectra.Columns()) continue;
    for (long j = -half; j <= half; ++j)
      mean[static_cast<size_t>(j + half)] += spectra.Row(s)[static_cast<size_t>(centre + j)];
    noise += spectra.NoiseAwayFrom(s, lineHz);
    used += 1;
  }
  if (used > 0) {
    for (double& v : mean) v /= used;
    est.noiseVariance = noise / used;
    double pedestal = 0;
    int pedCount = 0;
    for (long j = -half; j <= half; ++j) {
      if (std::abs(static_cast<double>(j) * bin) > 15.0) {
        pedestal += mean[static_cast<size_t>(j + half)] - 1;
        ++pedCount;
      }
    }
    pedestal = pedCount ? pedestal / pedCount : 0;
    double power = 0, peak = 0;
    const long inner = std::lround(12.0 / bin);
    for (long j = -inner; j <= inner; ++j) {
      power += mean[static_cast<size_t>(j + half)] - 1 - pedestal;
      double smooth = 0;
      for (long i = j - 2; i <= j + 2; ++i) smooth += mean[static_cast<size_t>(i + half)] - 1 - pedestal;
      peak = std::max(peak, smooth / 5);
    }
    est.spreadHz = peak > 0 ? std::max(power, 0.0) / peak * bin : 0;
    double carrierOverNoise =
        std::max(power, 1e-12) / static_cast<double>(length);  // tone power / noise per sample
    est.carrierToNoiseDbHz = 10 * std::log10(carrierOverNoise * kBasebandRate);
    for (long j = -half; j <= half; ++j) {
      est.spectrumHz.push_back(static_cast<double>(j) * bin);
      est.spectrumPower.push_back(mean[static_cast<size_t>(j + half)]);
    }
  }
  KeepSpectrogram(spectra, est.spectrogram);
  return est;
}

std::vector<CarrierEstimate> SearchLines(const std::vector<Complex>& z, const CarrierSearchSettings& settings,
                                         int count) {
  std::vector<CarrierEstimate> lines;
  CarrierSearchSettings search = settings;
  for (int i = 0; i < count; ++i) {
    CarrierEstimate est = SearchCarrier(z, search);
    if (!est.found) break;
    search.exclude.push_back({est.frequencyHz, est.driftHzPerSec});
    lines.push_back(std::move(est));
  }
  return lines;
}

}  // namespace emesig::dsp
