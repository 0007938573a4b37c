#include "dsp/deep/DeepSearchLine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <span>
#include <utility>

#include "dsp/core/Downconverter.h"
#include "dsp/core/Fft.h"
#include "dsp/core/SignalFormat.h"
#include "dsp/core/Statistics.h"
#include "dsp/deep/DeepSearchWorkers.h"

namespace emesig::dsp {

namespace {

// Block lengths, and the widths summed across each spectrum: a line spread by
// fading holds its power over its width, so a sum as wide finds it where no
// single bin of it stands out (1 Hz of spread on 2 s blocks, 4 Hz on 0.5 s).
// The 16, 32 and 64 s blocks are for the weakest narrow lines, only to be fitted:
// a drift would smear them over many bins, so each is turned back along the nearest
// of chirps 1/L^2 apart first (L the block's length). The longer a block, the
// plainer a narrow line stands out of the noise tracks (its power adds coherently
// within a block, the noise's only in power across them): in ten minutes at C/N0
// -13 dB-Hz (the carrier of -44 dB in 2500 Hz) its track stands at about 3 sigma
// over 8 s blocks, 4 over 16 s, 6 over 32 s and 8 over 64 s, where the strongest
// noise tracks reach 6 to 10.
// The longest blocks are taken on the band decimated (their FFTs are then a third
// as long) and not zero-padded (a bin's width is then about 0.63 of the natural one,
// which loses at most 0.7 dB between bins).
struct BlockSearch {
  double seconds, widthHz;
  bool chirped = false;
  bool decimated = false;
  int fitted = 0;    // strongest tracks fitted
  int fitReach = 1;  // drift steps of the track (one bin over the recording) the fit tries either side
};
// The longer blocks' tracks are fitted more deeply: there the carrier of -44 dB
// stands among the strongest hundred noise tracks (5 to 6 sigma where the 48th
// stood at 6.2 to 6.5 in ten minutes), over 8 s blocks far below. A fit costs a
// pass over the recording and a few tens of short FFTs, some 20 ms. The 64 s blocks
// (a recording of two at least) cost some 13 s of CPU in ten minutes, and found the
// carrier of -44 dB in one of three files that the shorter ones had missed.
// A weak line's track on the longest blocks is often a few drift steps off (its
// power still lies within a bin of the track over most blocks): at -44 dB the
// carrier's 32 s track was 2.5 steps off, and fitted from there at 10 where
// from its true drift it fits at 25. Their fits try four steps either side.
constexpr BlockSearch kFittedSearches[] = {{8.0, 0, false, false, 16},
                                           {16.0, 0, true, false, 32},
                                           {32.0, 0, true, true, 96, 4},
                                           {64.0, 0, true, true, 48, 4}};
constexpr BlockSearch kWideSearches[] = {{2.0, 0}, {2.0, 1.0}, {0.5, 0}, {0.5, 4.0}};
constexpr double kDistinctHz = 2.0;
// The strongest fits handed on, each to be weighed by the pattern it carries: at
// -44 dB a carrier fits at about 25 (its coherent E/N0 over ten minutes), spread by
// some 8, where the strongest of some fifty noise fits reaches 15 to 18.
constexpr int kHandedFits = 8;
// A fit is plain when it exceeds what noise reaches fitted anywhere (the log of
// the cells searched) by this much: noise's best of all cells, Gumbel distributed
// about that log with unit scale, passes it with chance 1 - exp(-exp(-3)), 5 %,
// and the hundred or so tracks fitted are a small part of all cells.
constexpr double kPlainExcess = 3.0;
// Fitted lines closer than this are one line found by two block lengths.
constexpr double kSameFitHz = 0.05;
// The band is decimated for the longest blocks when the searched band and its
// drift's travel fit in what is left, with room for the low-pass's transition:
// a 97-tap Blackman low-pass falls from its cutoff to -70 dB within 110 Hz at 1923 Hz.
constexpr int kDecimationTaps = 97;
constexpr double kDecimationTransitionHz = 120.0;
// Decimated samples made in one job: a few milliseconds of work each.
constexpr size_t kDecimatedPerJob = 1 << 16;
// The fit only looks within a coarse bin of the track: 15 Hz of band is plenty.
constexpr int kRefineDecimation = 128;
// The fitted line's noise: the bins within 3 Hz of it, less its own tenth of a hertz.
constexpr double kFitNoiseHz = 3.0;
constexpr double kFitGuardHz = 0.1;
// Fewer decimated samples than this (4 s) give a fit no finer than the coarse track.
constexpr size_t kFitShortest = 64;

size_t PowerOfTwoAtLeast(size_t n) {
  size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// The longest blocks' FFT is not zero-padded: their bins are fine enough already.
size_t BlockFftSize(const BlockSearch& search, double rate) {
  const size_t length = static_cast<size_t>(search.seconds * rate);
  return PowerOfTwoAtLeast(search.decimated ? length : 2 * length);
}

struct Track {
  double deflection = 0, excess = 0;
  long bin = 0;
  double driftHzPerSec = 0;
};

// The variance of a sum of `width` adjacent bins of noise power in spectra
// zero-padded to twice the length: bins an odd number of half-bins apart share
// (2 / (pi d))^2 of their power's variance.
double PaddedSumVariance(long width) {
  double v = static_cast<double>(width);
  for (long d = 1; d < width; d += 2) {
    double r = 2 / (std::numbers::pi * static_cast<double>(d));
    v += 2 * static_cast<double>(width - d) * r * r;
  }
  return v;
}

// Where the block spectra of one search lie: their length, how many, and the columns
// kept of each (the band searched, widened by the furthest drift's travel).
struct BlockGrid {
  double rate = kBasebandRate;
  size_t length = 0, blocks = 0, fftSize = 0;
  double binHz = 0, seconds = 0, maxDrift = 0;  // drift in Hz/s
  long margin = 0, half = 0, first = 0, columns = 0;
  long width = 1;  // bins summed across each spectrum
};

BlockGrid Grid(size_t samples, double rate, const BlockSearch& search, const DeepLineSettings& s,
               size_t fftSize) {
  BlockGrid g;
  g.rate = rate;
  g.length = static_cast<size_t>(search.seconds * rate);
  g.blocks = g.length > 0 ? samples / g.length : 0;
  g.fftSize = fftSize;
  g.binHz = rate / static_cast<double>(fftSize);
  g.seconds = static_cast<double>(g.blocks * g.length) / rate;
  g.maxDrift = s.maxDriftHzPerMin / 60.0;
  g.margin = static_cast<long>(std::ceil(g.maxDrift * g.seconds / g.binHz)) + 1;
  g.half = static_cast<long>(std::ceil(s.halfWidthHz / g.binHz));
  g.first = -g.half - g.margin;
  g.columns = 2 * (g.half + g.margin) + 1;
  g.width = std::max(1L, std::lround(search.widthHz / g.binHz));
  return g;
}

// A chirp a block is turned back along, as one phase per sample of the block
// (empty for none).
std::vector<Complex> ChirpTurn(const BlockGrid& g, double chirp) {
  if (chirp == 0) return {};
  std::vector<Complex> turn(g.length);
  for (size_t i = 0; i < g.length; ++i) {
    double t = (static_cast<double>(i) - 0.5 * static_cast<double>(g.length)) / g.rate;
    turn[i] = std::polar(1.0, -std::numbers::pi * chirp * t * t);
  }
  return turn;
}

// The block spectra of one chirp, one row of g.columns values per block.
struct BlockRows {
  size_t columns = 0;
  std::vector<float> values;

  explicit BlockRows(const BlockGrid& g)
      : columns(static_cast<size_t>(g.columns)), values(g.blocks * static_cast<size_t>(g.columns)) {}
  float* Row(size_t block) { return values.data() + block * columns; }
  const float* Row(size_t block) const { return values.data() + block * columns; }
};

// Each block's power spectrum over its own noise (the median bin), summed across
// `width` bins; the block first turned back along a chirp when one is given. One
// worker's transform and scratch: the rows of one grid may be made on several at once.
class BlockSpectrum {
 public:
  explicit BlockSpectrum(const BlockGrid& g)
      : g_(g), fft_(g.fftSize), power_(static_cast<size_t>(g.columns)), turned_(g.length) {}

  void Fill(const Complex* block, const std::vector<Complex>& turn, float* row) {
    if (!turn.empty()) {
      for (size_t i = 0; i < g_.length; ++i) turned_[i] = block[i] * turn[i];
      block = turned_.data();
    }
    fft_.Load({block, g_.length});
    fft_.Forward();
    // The columns' bins, negative ones from the transform's end (the search is far
    // narrower than the band).
    const std::span<const Complex> bins = std::as_const(fft_).Data();
    const long size = static_cast<long>(bins.size());
    for (long c = 0; c < g_.columns; ++c) {
      const long bin = g_.first + c;
      power_[static_cast<size_t>(c)] = std::norm(bins[static_cast<size_t>(bin < 0 ? bin + size : bin)]);
    }
    SumAcross(std::max(Median(power_) / std::numbers::ln2, kSilentLevel), row);
  }

 private:
  // A silent block (all zeros) has no noise to divide by.
  static constexpr double kSilentLevel = 1e-300;

  // A centred running sum over `width` bins (shortened at the edges' margin).
  void SumAcross(double level, float* row) const {
    const long width = g_.width;
    double run = 0;
    for (long c = 0; c < g_.columns + width / 2; ++c) {
      if (c < g_.columns) run += power_[static_cast<size_t>(c)];
      if (c >= width) run -= power_[static_cast<size_t>(c - width)];
      long at = c - width / 2;
      if (at >= 0) row[static_cast<size_t>(at)] = static_cast<float>(run / level);
    }
  }

  const BlockGrid& g_;
  Fft fft_;
  std::vector<double> power_;
  std::vector<Complex> turned_;
};

// The strongest tracks so far, strongest first, each at least kDistinctHz from the
// others at the start or at the end of the recording: two tracks that cross are two
// lines (a noise track through the carrier's start no longer hides it), one that
// stays within kDistinctHz of another throughout is the same line.
class TrackList {
 public:
  TrackList(int candidates, double binHz, double noiseBest, double seconds)
      : candidates_(static_cast<size_t>(candidates)),
        binHz_(binHz),
        noiseBest_(noiseBest),
        seconds_(seconds) {}

  void Offer(double deflection, long bin, double drift) {
    // Nothing below the weakest kept can change the list.
    if (best_.size() == candidates_ && deflection <= best_.back().deflection) return;
    double hz = static_cast<double>(bin) * binHz_;
    auto near = std::find_if(best_.begin(), best_.end(), [&](const Track& t) {
      const double start = static_cast<double>(t.bin) * binHz_ - hz;
      return std::abs(start) < kDistinctHz &&
             std::abs(start + (t.driftHzPerSec - drift) * seconds_) < kDistinctHz;
    });
    if (near != best_.end()) {
      if (deflection > near->deflection) *near = {deflection, deflection - noiseBest_, bin, drift};
    } else if (best_.size() < candidates_ || deflection > best_.back().deflection) {
      if (best_.size() == candidates_) best_.pop_back();
      best_.push_back({deflection, deflection - noiseBest_, bin, drift});
    } else {
      return;
    }
    std::sort(best_.begin(), best_.end(),
              [](const Track& a, const Track& b) { return a.deflection > b.deflection; });
  }

  // What an offer must beat to change the list. Once the list is full it never
  // falls: an offer either changes nothing or raises one of the kept.
  double Floor() const {
    return best_.size() == candidates_ ? best_.back().deflection : -std::numeric_limits<double>::infinity();
  }

  // The tracks, their bins as micro-hertz (the caller's grid is its own).
  std::vector<Track> Take() {
    for (Track& t : best_) t.bin = static_cast<long>(std::lround(static_cast<double>(t.bin) * binHz_ * 1e6));
    return std::move(best_);
  }

 private:
  size_t candidates_;
  double binHz_, noiseBest_, seconds_;
  std::vector<Track> best_;
};

// Offers made on several threads at once reach the list in the order one thread
// would make them: each unit of work's offers are kept until every unit before it
// is in. An offer no stronger than the list's floor when it is made can change
// nothing when its turn comes (the floor only rises), so it is not kept.
class OrderedOffers {
 public:
  struct Kept {
    double deflection;
    long bin;
    double drift;
  };

  OrderedOffers(TrackList& list, size_t units) : list_(list), kept_(units), ended_(units, false) {}

  // Unit 0, offered straight to the list before any other starts.
  void OfferFirst(double deflection, long bin, double drift) { list_.Offer(deflection, bin, drift); }
  void FirstEnded() { End(0, {}); }
  double Floor() const { return floor_.load(std::memory_order_acquire); }

  void End(size_t unit, std::vector<Kept> kept) {
    std::lock_guard<std::mutex> lock(mutex_);
    kept_[unit] = std::move(kept);
    ended_[unit] = true;
    for (; next_ < ended_.size() && ended_[next_]; ++next_) {
      for (const Kept& k : kept_[next_]) list_.Offer(k.deflection, k.bin, k.drift);
      std::vector<Kept>().swap(kept_[next_]);
    }
    floor_.store(list_.Floor(), std::memory_order_release);
  }

 private:
  TrackList& list_;
  std::vector<std::vector<Kept>> kept_;
  std::vector<bool> ended_;
  size_t next_ = 0;
  std::mutex mutex_;
  std::atomic<double> floor_{-std::numeric_limits<double>::infinity()};
};

// The noise sigmas of the rows summed along one drift, at every column searched.
class TrackSums {
 public:
  explicit TrackSums(const BlockGrid& g)
      : g_(g),
        mean_(static_cast<double>(g.blocks) * static_cast<double>(g.width)),
        sigma_(std::sqrt(static_cast<double>(g.blocks) * PaddedSumVariance(g.width))),
        sum_(static_cast<size_t>(2 * g.half + 1)) {}

  // Calls offer(deflection, bin) for every column along drift `drift` (Hz/s).
  template <class Offer>
  void Along(const BlockRows& rows, double drift, Offer&& offer) {
    std::fill(sum_.begin(), sum_.end(), 0.0);
    size_t b = 0;
    for (; b + 1 < g_.blocks; b += 2) AddTwo(Read(rows, b, drift), Read(rows, b + 1, drift));
    if (b < g_.blocks) AddTwo(Read(rows, b, drift), nullptr);
    for (size_t c = 0; c < sum_.size(); ++c)
      offer((sum_[c] - mean_) / sigma_, static_cast<long>(c) - g_.half);
  }

 private:
  // Columns added at a time: a fixed count the compiler turns into vector adds.
  static constexpr size_t kLanes = 8;

  const float* Read(const BlockRows& rows, size_t b, double drift) const {
    double t = (static_cast<double>(b) + 0.5) * static_cast<double>(g_.length) / g_.rate;
    return rows.Row(b) + std::lround(drift * t / g_.binHz) + g_.margin;
  }

  // Adds two rows (or one) to the sums, each column in block order as one by one.
  void AddTwo(const float* first, const float* second) {
    double* sum = sum_.data();
    const size_t n = sum_.size();
    size_t c = 0;
    if (second) {
      for (; c + kLanes <= n; c += kLanes)
        for (size_t k = 0; k < kLanes; ++k) sum[c + k] = (sum[c + k] + first[c + k]) + second[c + k];
      for (; c < n; ++c) sum[c] = (sum[c] + first[c]) + second[c];
      return;
    }
    for (; c + kLanes <= n; c += kLanes)
      for (size_t k = 0; k < kLanes; ++k) sum[c + k] += first[c + k];
    for (; c < n; ++c) sum[c] += first[c];
  }

  const BlockGrid& g_;
  double mean_, sigma_;
  std::vector<double> sum_;
};

// A share of one search's tracks: the drifts from `from` to `to`.
struct TrackUnit {
  int from = 0, to = 0;
};

// One chirp's drifts (those it is the nearest chirp to, all of them when there is
// one chirp), in shares.
struct ChirpUnits {
  double chirp = 0;
  std::vector<TrackUnit> units;
};

// At most this many drifts are summed in one share, and each chirp's are cut in
// twice as many shares as there are threads where they are fewer: enough work to
// outweigh a share's hand-over, few enough that the threads share it evenly.
constexpr int kDriftsPerUnit = 16;

// The shares of one search, in the order one thread would sum them.
std::vector<ChirpUnits> TrackUnits(const BlockSearch& search, const BlockGrid& g, double driftStep,
                                   int drifts, int threads) {
  const double chirpStep = 1 / (search.seconds * search.seconds);
  const int chirps = search.chirped ? static_cast<int>(std::lround(g.maxDrift / chirpStep)) : 0;
  std::vector<ChirpUnits> all;
  for (int j = -chirps; j <= chirps; ++j) {
    ChirpUnits chirp{j * chirpStep, {}};
    int from = -drifts, to = drifts;
    if (chirps > 0) {
      if (j > -chirps)
        from = std::max(from, static_cast<int>(std::ceil((chirp.chirp - chirpStep / 2) / driftStep)));
      if (j < chirps)
        to = std::min(to, static_cast<int>(std::ceil((chirp.chirp + chirpStep / 2) / driftStep)) - 1);
    }
    const int each = std::clamp((to - from + 1) / (2 * threads), 1, kDriftsPerUnit);
    for (int d = from; d <= to; d += each) chirp.units.push_back({d, std::min(to, d + each - 1)});
    all.push_back(std::move(chirp));
  }
  return all;
}

// What one thread of a search holds: its transform and its sums.
struct BlockWorker {
  BlockSpectrum spectrum;
  TrackSums sums;
  explicit BlockWorker(const BlockGrid& g) : spectrum(g), sums(g) {}
};

// Sums block spectra (each over its own noise) along every drift track, each bin
// first summed with its neighbours over widthHz. Chirp by chirp, the rows are made
// block by block and the drifts summed share by share on all `threads`, one set of
// rows held; the list is what summing them in order on one thread would make.
std::vector<Track> SearchBlocks(const std::vector<Complex>& z, double rate, const BlockSearch& search,
                                const DeepLineSettings& s, int candidates) {
  const size_t length = static_cast<size_t>(search.seconds * rate);
  if (length == 0 || z.size() / length < 2) return {};
  const BlockGrid g = Grid(z.size(), rate, search, s, BlockFftSize(search, rate));
  // Neighbouring drifts part by one bin over the whole recording.
  const double driftStep = g.binHz / g.seconds;
  const int drifts = static_cast<int>(std::floor(g.maxDrift / driftStep));
  // A wide sum leaves fewer independent columns: one per natural bin it spans.
  const double hypotheses = static_cast<double>(2 * g.half + 1) /
                            std::max(1.0, static_cast<double>(g.width) / 2) * (2 * drifts + 1);
  TrackList list(candidates, g.binHz, std::sqrt(2 * std::log(std::max(hypotheses, 2.0))), g.seconds);
  const int threads = std::max(1, s.threads);
  const std::vector<ChirpUnits> chirps = TrackUnits(search, g, driftStep, drifts, threads);
  size_t total = 0;
  for (const ChirpUnits& c : chirps) total += c.units.size();
  std::vector<std::unique_ptr<BlockWorker>> workers(static_cast<size_t>(threads));
  auto worker = [&](int w) -> BlockWorker& {
    std::unique_ptr<BlockWorker>& held = workers[static_cast<size_t>(w)];
    if (!held) held = std::make_unique<BlockWorker>(g);
    return *held;
  };
  BlockRows rows(g);
  OrderedOffers offers(list, total);
  size_t done = 0;  // shares of the chirps before
  for (const ChirpUnits& chirp : chirps) {
    const std::vector<Complex> turn = ChirpTurn(g, chirp.chirp);
    ForEachJob(g.blocks, threads,
               [&](int w, size_t b) { worker(w).spectrum.Fill(z.data() + b * g.length, turn, rows.Row(b)); });
    size_t first = 0;
    if (done == 0) {
      // The first share straight to the list, so the others have a floor.
      BlockWorker& held = worker(0);
      for (int d = chirp.units[0].from; d <= chirp.units[0].to; ++d)
        held.sums.Along(rows, d * driftStep, [&](double deflection, long bin) {
          offers.OfferFirst(deflection, bin, d * driftStep);
        });
      offers.FirstEnded();
      first = 1;
    }
    ForEachJob(chirp.units.size() - first, threads, [&](int w, size_t i) {
      const TrackUnit& unit = chirp.units[first + i];
      BlockWorker& held = worker(w);
      std::vector<OrderedOffers::Kept> kept;
      for (int d = unit.from; d <= unit.to; ++d) {
        const double floor = offers.Floor(), drift = d * driftStep;
        held.sums.Along(rows, drift, [&](double deflection, long bin) {
          if (deflection > floor) kept.push_back({deflection, bin, drift});
        });
      }
      offers.End(done + first + i, std::move(kept));
    });
    done += chirp.units.size();
  }
  return list.Take();
}

// Fits offset and drift of a narrow line coherently: the recording is turned back
// along the rough track, decimated, and one long FFT taken per fine drift, within
// `reach` coarse bins and drift steps of the track.
// Returns the fitted line's power over the mean noise power of one bin.
double Refine(const std::vector<Complex>& z, DeepLine& line, double coarseBinHz, int reach) {
  std::vector<Complex> slow;
  slow.reserve(z.size() / kRefineDecimation + 1);
  double rate = kBasebandRate / kRefineDecimation;
  Complex acc{};
  for (size_t first = 0; first < z.size(); first += kRefineDecimation) {
    // The track's phase exact at each decimated sample's first, turned on from there
    // by the step its frequency makes (its drift within 128 samples is negligible).
    double t = static_cast<double>(first) / kBasebandRate;
    double cycles = line.offsetHz * t + 0.5 * line.driftHzPerSec * t * t;
    Complex turn = std::polar(1.0, -2 * std::numbers::pi * (cycles - std::floor(cycles)));
    const Complex step =
        std::polar(1.0, -2 * std::numbers::pi * (line.offsetHz + line.driftHzPerSec * t) / kBasebandRate);
    const size_t last = std::min(z.size(), first + kRefineDecimation);
    for (size_t i = first; i < last; ++i, turn *= step) acc += z[i] * turn;
    if (last - first == kRefineDecimation) slow.push_back(acc);
    acc = {};
  }
  if (slow.size() < kFitShortest) return 0;
  double seconds = static_cast<double>(slow.size()) / rate;
  Fft fft(PowerOfTwoAtLeast(2 * slow.size()));
  double binHz = rate / static_cast<double>(fft.Size());
  long span = static_cast<long>(std::ceil(reach * coarseBinHz / binHz));
  // Fine drifts keep the quadratic phase error within an eighth of a cycle.
  double fine = 1.0 / (seconds * seconds);
  int steps = static_cast<int>(std::ceil(reach * coarseBinHz / seconds / fine));
  double bestPower = -1, bestHz = 0, bestDrift = 0;
  std::vector<Complex> turned(slow.size());
  auto spectrum = [&](double drift) {
    for (size_t i = 0; i < slow.size(); ++i) {
      double t = (static_cast<double>(i) + 0.5) / rate;
      double cycles = 0.5 * drift * t * t;
      turned[i] = slow[i] * std::polar(1.0, -2 * std::numbers::pi * (cycles - std::floor(cycles)));
    }
    fft.Load(turned);
    fft.Forward();
  };
  for (int d = -steps; d <= steps; ++d) {
    spectrum(d * fine);
    for (long b = -span; b <= span; ++b) {
      double p = fft.Power(b);
      if (p > bestPower) {
        bestPower = p;
        bestHz = static_cast<double>(b) * binHz;
        bestDrift = d * fine;
      }
    }
  }
  // The noise is the median of the bins beside the peak, so a line spread by
  // fading (whose own bins are all raised) does not pass for a narrow one.
  spectrum(bestDrift);
  long peak = std::lround(bestHz / binHz), guard = std::lround(kFitGuardHz / binHz);
  long side = std::lround(kFitNoiseHz / binHz);
  std::vector<double> beside;
  for (long b = peak - side; b <= peak + side; ++b)
    if (std::abs(b - peak) > guard) beside.push_back(fft.Power(b));
  double noise = beside.empty() ? 0 : Median(beside) / std::numbers::ln2;
  line.offsetHz += bestHz;
  line.driftHzPerSec += bestDrift;
  line.refined = true;
  return noise > 0 ? bestPower / noise : 0;
}

// The band the longest blocks search, low-passed and decimated; empty when the band
// searched and its drift's travel leave no room to decimate.
struct SlowBand {
  std::vector<Complex> z;
  double rate = kBasebandRate;
};

SlowBand Decimate(const std::vector<Complex>& z, const DeepLineSettings& s) {
  const double seconds = static_cast<double>(z.size()) / kBasebandRate;
  const double edge = s.halfWidthHz + s.maxDriftHzPerMin / 60.0 * seconds;
  const int factor = static_cast<int>(std::floor(kBasebandRate / (2 * edge + kDecimationTransitionHz)));
  SlowBand slow;
  if (factor < 2) return slow;
  slow.rate = kBasebandRate / factor;
  const std::vector<double> h =
      DesignLowPass(kDecimationTaps, edge + kDecimationTransitionHz / 2, kBasebandRate);
  const long half = kDecimationTaps / 2, n = static_cast<long>(z.size());
  slow.z.resize(z.size() / static_cast<size_t>(factor));
  const size_t pieces = (slow.z.size() + kDecimatedPerJob - 1) / kDecimatedPerJob;
  ForEachJob(pieces, s.threads, [&](int, size_t piece) {
    const size_t end = std::min(slow.z.size(), (piece + 1) * kDecimatedPerJob);
    for (size_t m = piece * kDecimatedPerJob; m < end; ++m) {
      const long centre = static_cast<long>(m) * factor;
      Complex sum{};
      for (long i = std::max(0L, half - centre); i < kDecimationTaps && centre + i - half < n; ++i)
        sum += h[static_cast<size_t>(i)] * z[static_cast<size_t>(centre + i - half)];
      slow.z[m] = sum;
    }
  });
  return slow;
}

}  // namespace

namespace {

// Each fitted search's strongest tracks fitted coherently over the whole recording,
// strongest fit first, a line found by several block lengths once. The 8 s blocks'
// tracks, fitted, are also kept in `eight` for the ranking of lines a fit cannot find.
std::vector<DeepLine> FittedLines(const std::vector<Complex>& baseband, const DeepLineSettings& settings,
                                  std::vector<DeepLine>& eight) {
  const SlowBand slow = Decimate(baseband, settings);
  std::vector<DeepLine> fitted;
  for (const BlockSearch& search : kFittedSearches) {
    const bool decimated = search.decimated && !slow.z.empty();
    const std::vector<Complex>& z = decimated ? slow.z : baseband;
    const double rate = decimated ? slow.rate : kBasebandRate;
    const double coarseBinHz = rate / static_cast<double>(BlockFftSize(search, rate));
    std::vector<DeepLine> lines;
    for (const Track& t : SearchBlocks(z, rate, search, settings, search.fitted))
      lines.push_back({static_cast<double>(t.bin) * 1e-6, t.driftHzPerSec, search.seconds, t.deflection,
                       t.excess, false});
    // Each fit reads only the recording and its own line.
    ForEachJob(lines.size(), settings.threads, [&](int, size_t i) {
      lines[i].fit = Refine(baseband, lines[i], coarseBinHz, search.fitReach);
    });
    fitted.insert(fitted.end(), lines.begin(), lines.end());
    if (&search == &kFittedSearches[0]) eight = lines;
  }
  std::stable_sort(fitted.begin(), fitted.end(),
                   [](const DeepLine& a, const DeepLine& b) { return a.fit > b.fit; });
  std::vector<DeepLine> distinct;
  for (const DeepLine& line : fitted) {
    const bool found = std::any_of(distinct.begin(), distinct.end(), [&](const DeepLine& l) {
      return std::abs(l.offsetHz - line.offsetHz) < kSameFitHz;
    });
    if (!found) distinct.push_back(line);
  }
  return distinct;
}

// What the best of noise reaches fitted anywhere in the band at any drift (bins half
// the reciprocal of the length apart, drifts its inverse square).
double NoiseBestFit(size_t samples, const DeepLineSettings& settings) {
  const double seconds = static_cast<double>(samples) / kBasebandRate;
  const double cells =
      4 * settings.halfWidthHz * seconds * (2 * settings.maxDriftHzPerMin / 60.0 * seconds * seconds + 1);
  return std::log(std::max(cells, 2.0));
}

// No line plainly narrow: the best of each block length and width first, then the
// second best of each, every line heard once, to as many as are handed on. A weak
// spread line is often the best of one of them and beaten in the others.
std::vector<DeepLine> RankedUnfitted(const std::vector<std::vector<DeepLine>>& lists, size_t handed) {
  std::vector<DeepLine> lines;
  for (size_t rank = 0; lines.size() < handed; ++rank) {
    std::vector<DeepLine> level;
    for (const auto& list : lists)
      if (rank < list.size()) level.push_back(list[rank]);
    if (level.empty()) break;
    std::stable_sort(level.begin(), level.end(),
                     [](const DeepLine& a, const DeepLine& b) { return a.excess > b.excess; });
    for (const DeepLine& line : level) {
      bool heard = std::any_of(lines.begin(), lines.end(), [&](const DeepLine& l) {
        return std::abs(l.offsetHz - line.offsetHz) < kDistinctHz;
      });
      if (!heard && lines.size() < handed) lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace

DeepLines FindLines(const std::vector<Complex>& baseband, const DeepLineSettings& settings) {
  const size_t handed = static_cast<size_t>(std::max(1, settings.candidates));
  std::vector<DeepLine> eight;
  std::vector<DeepLine> fitted = FittedLines(baseband, settings, eight);
  std::erase_if(fitted, [](const DeepLine& l) { return !l.refined; });
  const double noiseBest = NoiseBestFit(baseband.size(), settings);
  for (DeepLine& line : fitted) line.excess = line.fit - noiseBest;
  DeepLines lines;
  if (!fitted.empty() && fitted.front().excess > kPlainExcess) {
    // A narrow line plainly fitted: no spread line could beat it, and a further one
    // is searched only when it is plainly fitted too, and heard apart.
    for (const DeepLine& line : fitted) {
      bool heard = std::any_of(lines.searched.begin(), lines.searched.end(), [&](const DeepLine& l) {
        return std::abs(l.offsetHz - line.offsetHz) < kDistinctHz;
      });
      if (lines.searched.empty() || (line.excess > kPlainExcess && !heard && lines.searched.size() < handed))
        lines.searched.push_back(line);
    }
    return lines;
  }
  std::vector<std::vector<DeepLine>> lists;
  if (!eight.empty()) {
    std::stable_sort(eight.begin(), eight.end(),
                     [](const DeepLine& a, const DeepLine& b) { return a.deflection > b.deflection; });
    lists.push_back(std::move(eight));
  }
  for (const BlockSearch& search : kWideSearches) {
    std::vector<DeepLine> found;
    for (const Track& t : SearchBlocks(baseband, kBasebandRate, search, settings, settings.candidates))
      found.push_back({static_cast<double>(t.bin) * 1e-6, t.driftHzPerSec, search.seconds, t.deflection,
                       t.excess, false});
    if (!found.empty()) lists.push_back(std::move(found));
  }
  // One of the lines handed on is left for the fit its pattern weighs best.
  lines.searched = RankedUnfitted(lists, fitted.empty() ? handed : std::max<size_t>(1, handed - 1));
  if (fitted.size() > static_cast<size_t>(kHandedFits)) fitted.resize(kHandedFits);
  lines.weighed = std::move(fitted);
  return lines;
}

}  // namespace emesig::dsp
