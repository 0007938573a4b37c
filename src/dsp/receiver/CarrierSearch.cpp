#include "dsp/receiver/CarrierSearch.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/core/Fft.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/core/Window.h"

namespace emesig::dsp {

namespace {

// The longest spectrum segment: 8.5 s of baseband, 0.12 Hz bins, as narrow as a
// moonbounce line stays over a segment.
constexpr size_t kMaxSegment = 16384;
constexpr double kNoiseBandHz = 600.0;    // the decimation filter is flat up to here
constexpr double kSignalGuardHz = 400.0;  // data side lobes kept out of the noise estimate
// Columns kept beyond the search either side, so a drifting line stays in view.
constexpr double kColumnMarginHz = 30.0;
// Segments in a drift block: about 4.5 minutes, over which a drift is a straight line.
constexpr size_t kBlockSegments = 64;
// The most drifts tried in a block, bounding the search's cost.
constexpr int kMaxDriftSteps = 201;
// Chance that noise alone passes for a line, over all the trials of a search.
constexpr double kFalseAlarm = 1e-4;
// Half-width masked around a line already found, and the bins a block's best line
// may stray from the strongest block's line (beyond its drift) to join the fit.
constexpr double kExcludeHalfWidthHz = 3.0;
constexpr double kFitToleranceBins = 3.0;
// No segment's floor below this share of the run's highest (see SegmentSpectra).
constexpr double kFloorOfHighest = 0.5;
// Half-overlapped Hann segments are close to independent for power: a block of
// them counts as this share of its segments in the false-alarm threshold.
constexpr double kIndependentShare = 0.8;
// A block fit drifting more than this times the largest drift searched is noise.
constexpr double kFitDriftSlack = 1.5;
// Segment peaks: looked for within this many bins of the line, taken above this
// power over noise (a clear line, not a noise peak), and on the second pass only
// within this many bins of the first pass's line.
constexpr long kPeakReachBins = 3;
constexpr float kPeakPowerOverNoise = 12.0f;
constexpr double kPeakToleranceBins = 1.5;
constexpr int kPeakPasses = 2;
// A stretch of peaks shorter than this cannot tell drift from noise.
constexpr double kShortestDriftFitSeconds = 30.0;
// The line-aligned spectrum: its half-width (the keying's main lobe and a margin),
// the offset beyond which it is the data's pedestal, the half-width the line's
// power is summed over, and the bins its peak is smoothed over for the width.
constexpr double kAlignedHalfHz = 25.0;
constexpr double kPedestalFromHz = 15.0;
constexpr double kLinePowerHalfHz = 12.0;
constexpr long kWidthSmoothBins = 5;

// The Hann-windowed spectra of a run's overlapping segments. Only the columns the
// search looks at are kept, as power over each segment's noise; a segment's whole
// spectrum is made again when its noise away from a line is asked for, so the
// spectra hold a quarter of the held run (at the default search) rather than twice it.
class SegmentSpectra {
 public:
  // `z` must outlive the spectra and stay unchanged.
  SegmentSpectra(const HeldBaseband& z, size_t length, size_t hop, double loHz, double hiHz)
      : z_(z), fft_(length), window_(HannWindow(length)), length_(length), hop_(hop) {
    binHz_ = kBasebandRate / static_cast<double>(length);
    firstBin_ = static_cast<long>(std::floor(loHz / binHz_));
    columns_ = static_cast<int>(std::ceil(hiHz / binHz_) - static_cast<double>(firstBin_)) + 1;
    for (double w : window_) sumSquares_ += w * w;
    // The columns' powers are held as doubles until the floor below is known, so
    // each is rounded to a float only once.
    std::vector<std::vector<double>> columnPower;
    std::vector<double> noise;
    for (size_t start = 0; start + length <= z.size(); start += hop) {
      Transform(columnPower.size());
      noise.clear();
      for (size_t k = 0; k < length; ++k)
        if (std::abs(BinHz(static_cast<long>(k))) < kNoiseBandHz)
          noise.push_back(Power(static_cast<long>(k)));
      noise_.push_back(std::max(MedianInPlace(std::span<double>(noise)) / std::numbers::ln2, 1e-300));
      std::vector<double> row(static_cast<size_t>(columns_));
      for (int c = 0; c < columns_; ++c) row[static_cast<size_t>(c)] = Power(firstBin_ + c);
      columnPower.push_back(std::move(row));
    }
    ScaleToNoise(columnPower);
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

  // Noise per sample measured away from the signal's band (segment s transformed again).
  double NoiseAwayFrom(size_t s, double lineHz) {
    Transform(s);
    std::vector<double> v;
    for (size_t k = 0; k < length_; ++k) {
      double f = BinHz(static_cast<long>(k));
      if (std::abs(f) < kNoiseBandHz && std::abs(f - lineHz) > kSignalGuardHz)
        v.push_back(Power(static_cast<long>(k)));
    }
    if (v.size() < 16) return noise_[s];
    return MedianInPlace(std::span<double>(v)) / std::numbers::ln2;
  }

 private:
  // Segment s, windowed, into the transform's buffer and transformed.
  void Transform(size_t s) {
    const HeldSample* in = z_.data() + s * hop_;
    for (size_t i = 0; i < length_; ++i) fft_[i] = Complex(in[i]) * window_[i];
    fft_.Forward();
  }
  // The last transform's power in `bin`, per sample of the window.
  double Power(long bin) const { return fft_.Power(bin) / sumSquares_; }
  // No segment's floor below half the run's highest, so each segment's lines
  // weigh by their power: a stage of bare lines over a quiet floor (the
  // reversals) must not outweigh the keying, whose own sidebands raise its
  // segments' floor. Steady noise never meets this floor.
  void ScaleToNoise(std::vector<std::vector<double>>& columnPower) {
    const double floor =
        noise_.empty() ? 0.0 : kFloorOfHighest * *std::max_element(noise_.begin(), noise_.end());
    for (size_t s = 0; s < columnPower.size(); ++s) {
      noise_[s] = std::max(noise_[s], floor);
      std::vector<float> row(columnPower[s].size());
      for (size_t c = 0; c < row.size(); ++c) row[c] = static_cast<float>(columnPower[s][c] / noise_[s]);
      std::vector<double>().swap(columnPower[s]);
      rows_.push_back(std::move(row));
    }
  }
  double BinHz(long k) const {
    long n = static_cast<long>(length_);
    return static_cast<double>(k < n / 2 ? k : k - n) * binHz_;
  }
  const HeldBaseband& z_;
  Fft fft_;
  std::vector<double> window_;
  double sumSquares_ = 0;
  size_t length_, hop_;
  double binHz_ = 0;
  long firstBin_ = 0;
  int columns_ = 0;
  std::vector<std::vector<float>> rows_;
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
      // Only the columns the shifted line keeps within the spectrum add up.
      const float* row = spectra.Row(s).data() + shift;
      const long from = std::max<long>(colLo, -shift),
                 to = std::min<long>(colHi, spectra.Columns() - 1 - shift);
      double* total = sum.data() - colLo;
      for (long c = from; c <= to; ++c) total[c] += row[c];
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

// The spectra as they are now, for plots (none when the settings keep none).
Spectrogram TakeSpectrogram(const SegmentSpectra& spectra, const CarrierSearchSettings& settings) {
  Spectrogram sg;
  if (!settings.keepSpectrogram) return sg;
  sg.binHz = spectra.BinWidth();
  sg.firstBinHz = spectra.ColumnHz(0) + kNominalCarrier;
  sg.hopSeconds = static_cast<double>(spectra.Hop()) / kBasebandRate;
  sg.segmentSeconds = static_cast<double>(spectra.Length()) / kBasebandRate;
  sg.columns = spectra.Columns();
  SpectrogramRows::Rows rows;
  for (size_t s = 0; s < spectra.Count(); ++s) rows.push_back(spectra.Row(s));
  sg.rows = SpectrogramRows(std::move(rows));
  return sg;
}

// Lines already found masked out of every segment.
void MaskExcluded(SegmentSpectra& spectra, const std::vector<SearchedLine>& exclude) {
  const double bin = spectra.BinWidth();
  for (const SearchedLine& line : exclude) {
    for (size_t s = 0; s < spectra.Count(); ++s) {
      double hz = line.hz - kNominalCarrier + line.driftHzPerSec * spectra.CentreSeconds(s);
      double c = (hz - spectra.ColumnHz(0)) / bin;
      spectra.Mask(s, std::lround(c - kExcludeHalfWidthHz / bin), std::lround(c + kExcludeHalfWidthHz / bin));
    }
  }
}

// Drift search block by block, so the drift step stays one bin over a block.
std::vector<LineHit> SearchBlocks(const SegmentSpectra& spectra, int colLo, int colHi, double maxDrift,
                                  int& trials) {
  std::vector<LineHit> hits;
  for (size_t first = 0; first < spectra.Count(); first += kBlockSegments) {
    size_t last = std::min(spectra.Count(), first + kBlockSegments);
    if (last - first < kBlockSegments / 2 && !hits.empty()) {
      first = last - std::min(last, kBlockSegments / 2);  // a short tail block overlaps the last
    }
    hits.push_back(SearchBlock(spectra, first, last, colLo, colHi, maxDrift, trials));
    if (last == spectra.Count()) break;
  }
  return hits;
}

const LineHit* StrongestHit(const std::vector<LineHit>& hits) {
  double bestMean = 0;
  const LineHit* best = nullptr;
  for (const LineHit& h : hits)
    if (h.mean > bestMean) {
      bestMean = h.mean;
      best = &h;
    }
  return best;
}

// The line through the blocks' hits. Blocks join the fit only on the strongest
// block's line: another stage's sideband in another block must not bend it.
Fit BlockLine(const SegmentSpectra& spectra, const std::vector<LineHit>& hits, const LineHit& best,
              double threshold, double maxDrift) {
  const double bin = spectra.BinWidth();
  std::vector<double> blockSeconds, blockHz, blockWeight;
  for (const LineHit& h : hits) {
    double expected = best.midColumn + best.drift * (h.midSeconds - best.midSeconds) / bin;
    double slack = kFitToleranceBins + maxDrift * std::abs(h.midSeconds - best.midSeconds) / bin;
    if (h.mean > threshold && std::abs(h.midColumn - expected) <= slack) {
      blockSeconds.push_back(h.midSeconds);
      blockHz.push_back(spectra.ColumnHz(h.midColumn));
      blockWeight.push_back(h.mean - 1);
    }
  }
  Fit line;
  if (blockSeconds.size() >= 2) line = WeightedLine(blockSeconds, blockHz, blockWeight);
  if (!line.ok || std::abs(line.drift) > maxDrift * kFitDriftSlack) {
    line.drift = best.drift;
    line.f0 = spectra.ColumnHz(best.midColumn) - best.drift * best.midSeconds;
  }
  return line;
}

// The per-segment peaks near `line` (log-parabolic interpolation), on the second
// pass only those within kPeakToleranceBins of it.
struct SegmentPeaks {
  std::vector<double> seconds, hz, weight;
};

SegmentPeaks PeaksNear(const SegmentSpectra& spectra, const Fit& line, bool close) {
  const double bin = spectra.BinWidth();
  SegmentPeaks peaks;
  for (size_t s = 0; s < spectra.Count(); ++s) {
    const std::vector<float>& row = spectra.Row(s);
    double ts = spectra.CentreSeconds(s);
    double c = (line.f0 + line.drift * ts) / bin - spectra.ColumnHz(0) / bin;
    long centre = std::lround(c);
    long top = -1;
    float peak = 0;
    for (long k = centre - kPeakReachBins; k <= centre + kPeakReachBins; ++k) {
      if (k < 1 || k >= spectra.Columns() - 1) continue;
      if (row[static_cast<size_t>(k)] > peak) {
        peak = row[static_cast<size_t>(k)];
        top = k;
      }
    }
    if (top < 0 || peak < kPeakPowerOverNoise) continue;
    double l = std::log(row[static_cast<size_t>(top - 1)] + 1e-9), m = std::log(peak),
           r = std::log(row[static_cast<size_t>(top + 1)] + 1e-9);
    double denom = l - 2 * m + r;
    double delta = denom < 0 ? std::clamp(0.5 * (l - r) / denom, -0.5, 0.5) : 0.0;
    double fs = spectra.ColumnHz(static_cast<double>(top) + delta);
    if (close && std::abs(fs - (line.f0 + line.drift * ts)) > kPeakToleranceBins * bin) continue;
    peaks.seconds.push_back(ts);
    peaks.hz.push_back(fs);
    peaks.weight.push_back(peak - 1.0);
  }
  return peaks;
}

// The line refined on the segments' peaks; a short stretch keeps the searched drift.
void RefineOnPeaks(const SegmentSpectra& spectra, Fit& line) {
  for (int pass = 0; pass < kPeakPasses; ++pass) {
    const SegmentPeaks p = PeaksNear(spectra, line, pass == 1);
    if (p.seconds.size() < 2) break;
    double span = *std::max_element(p.seconds.begin(), p.seconds.end()) -
                  *std::min_element(p.seconds.begin(), p.seconds.end());
    if (span < kShortestDriftFitSeconds) {
      double sw = 0, sf = 0;
      for (size_t i = 0; i < p.seconds.size(); ++i) {
        sw += p.weight[i];
        sf += p.weight[i] * (p.hz[i] - line.drift * p.seconds[i]);
      }
      line.f0 = sf / sw;
    } else {
      Fit fit = WeightedLine(p.seconds, p.hz, p.weight);
      if (fit.ok) line = fit;
    }
  }
}

// The line-aligned mean spectrum: the carrier's power, width and noise, and the plot's spectrum.
void MeasureAlignedSpectrum(SegmentSpectra& spectra, const Fit& line, CarrierEstimate& est) {
  const double bin = spectra.BinWidth();
  const long half = std::lround(kAlignedHalfHz / bin);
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
  if (used <= 0) return;
  for (double& v : mean) v /= used;
  est.noiseVariance = noise / used;
  double pedestal = 0;
  int pedCount = 0;
  for (long j = -half; j <= half; ++j) {
    if (std::abs(static_cast<double>(j) * bin) > kPedestalFromHz) {
      pedestal += mean[static_cast<size_t>(j + half)] - 1;
      ++pedCount;
    }
  }
  pedestal = pedCount ? pedestal / pedCount : 0;
  double power = 0, peak = 0;
  const long inner = std::lround(kLinePowerHalfHz / bin);
  for (long j = -inner; j <= inner; ++j) {
    power += mean[static_cast<size_t>(j + half)] - 1 - pedestal;
    double smooth = 0;
    for (long i = j - kWidthSmoothBins / 2; i <= j + kWidthSmoothBins / 2; ++i)
      smooth += mean[static_cast<size_t>(i + half)] - 1 - pedestal;
    peak = std::max(peak, smooth / kWidthSmoothBins);
  }
  est.spreadHz = peak > 0 ? std::max(power, 0.0) / peak * bin : 0;
  double carrierOverNoise =
      std::max(power, 1e-12) / static_cast<double>(spectra.Length());  // tone power / noise per sample
  est.carrierToNoiseDbHz = 10 * std::log10(carrierOverNoise * kBasebandRate);
  for (long j = -half; j <= half; ++j) {
    est.spectrumHz.push_back(static_cast<double>(j) * bin);
    est.spectrumPower.push_back(mean[static_cast<size_t>(j + half)]);
  }
}

// The spectra a search of `settings`' band works on, lines to exclude not yet masked.
SegmentSpectra SpectraFor(const HeldBaseband& z, const CarrierSearchSettings& settings) {
  size_t length = kMaxSegment;
  while (length > z.size()) length /= 2;
  double loHz = settings.centreHz - settings.halfWidthHz - kNominalCarrier;
  double hiHz = settings.centreHz + settings.halfWidthHz - kNominalCarrier;
  return SegmentSpectra(z, length, length / 2, loHz - kColumnMarginHz, hiHz + kColumnMarginHz);
}

// The strongest line of the spectra as they are masked; the estimate shows `spectrogram`.
CarrierEstimate SearchSpectra(SegmentSpectra& spectra, const CarrierSearchSettings& settings,
                              const Spectrogram& spectrogram) {
  CarrierEstimate est;
  est.searched = true;
  const int colLo = static_cast<int>(std::lround(kColumnMarginHz / spectra.BinWidth()));
  const int colHi = spectra.Columns() - 1 - colLo;
  const double maxDrift = settings.maxDriftHzPerMin / 60.0;
  est.resolutionHz = kWidthSmoothBins * spectra.BinWidth();  // the width measure smooths over these bins

  int trials = 0;
  const std::vector<LineHit> hits = SearchBlocks(spectra, colLo, colHi, maxDrift, trials);
  double blockCount = static_cast<double>(std::min(spectra.Count(), kBlockSegments));
  est.threshold =
      GammaMeanThreshold(std::max(1.0, kIndependentShare * blockCount), kFalseAlarm / std::max(trials, 1));
  const LineHit* best = StrongestHit(hits);
  est.score = best ? best->mean : 0;
  if (!best || best->mean <= est.threshold) {
    est.spectrogram = spectrogram;  // a plot of "no signal" still shows what was there
    return est;
  }
  est.found = true;
  Fit line = BlockLine(spectra, hits, *best, est.threshold, maxDrift);
  RefineOnPeaks(spectra, line);
  est.frequencyHz = line.f0 + kNominalCarrier;
  est.driftHzPerSec = line.drift;
  MeasureAlignedSpectrum(spectra, line, est);
  est.spectrogram = spectrogram;
  return est;
}

}  // namespace

CarrierEstimate SearchCarrier(const HeldBaseband& z, const CarrierSearchSettings& settings) {
  if (z.size() < kShortestCarrierSearch) return {};
  SegmentSpectra spectra = SpectraFor(z, settings);
  MaskExcluded(spectra, settings.exclude);
  return SearchSpectra(spectra, settings, TakeSpectrogram(spectra, settings));
}

// One set of spectra for every line: each line found is masked in turn, as a new
// search excluding it would mask it. The lines share one spectrogram, taken before
// any of them is masked, so a plot of any of them shows the others too.
std::vector<CarrierEstimate> SearchLines(const HeldBaseband& z, const CarrierSearchSettings& settings,
                                         int count) {
  std::vector<CarrierEstimate> lines;
  if (z.size() < kShortestCarrierSearch || count <= 0) return lines;
  SegmentSpectra spectra = SpectraFor(z, settings);
  MaskExcluded(spectra, settings.exclude);
  const Spectrogram spectrogram = TakeSpectrogram(spectra, settings);
  for (int i = 0; i < count; ++i) {
    CarrierEstimate est = SearchSpectra(spectra, settings, spectrogram);
    if (!est.found) break;
    MaskExcluded(spectra, {{est.frequencyHz, est.driftHzPerSec}});
    lines.push_back(std::move(est));
  }
  return lines;
}

}  // namespace emesig::dsp
