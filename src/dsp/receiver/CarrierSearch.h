#pragma once

#include <memory>
#include <vector>

#include "dsp/core/BasebandFront.h"
#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

// A line already found, left out of a further search.
struct SearchedLine {
  double hz = 0;  // absolute, at time 0 of the file
  double driftHzPerSec = 0;
};

struct CarrierSearchSettings {
  double centreHz = kSearchCentreHz;  // absolute audio frequency
  double halfWidthHz = 200.0;
  double maxDriftHzPerMin = 10.0;
  std::vector<SearchedLine> exclude;  // bands masked around these lines
  // The estimates keep the search's spectrogram, for plots (an hour's is 13 MB);
  // off, their spectrograms stay empty.
  bool keepSpectrogram = true;
};

// A spectrogram's rows, one per segment, shared by every copy: a line's estimate
// is copied for each trial, and the lines of one search share one spectrogram.
class SpectrogramRows {
 public:
  using Rows = std::vector<std::vector<float>>;
  SpectrogramRows() = default;
  explicit SpectrogramRows(Rows rows) : rows_(std::make_shared<const Rows>(std::move(rows))) {}
  bool empty() const { return size() == 0; }
  size_t size() const { return rows_ ? rows_->size() : 0; }
  const std::vector<float>& operator[](size_t s) const { return (*rows_)[s]; }
  Rows::const_iterator begin() const { return rows_ ? rows_->begin() : Rows::const_iterator{}; }
  Rows::const_iterator end() const { return rows_ ? rows_->end() : Rows::const_iterator{}; }

 private:
  std::shared_ptr<const Rows> rows_;
};

// The spectrogram the search worked on, kept for plots.
struct Spectrogram {
  double binHz = 0;
  double firstBinHz = 0;  // absolute frequency of column 0
  double hopSeconds = 0;
  double segmentSeconds = 0;
  int columns = 0;
  SpectrogramRows rows;  // one per segment, power over noise
};

// The shortest baseband a search can look at (one spectrum segment), in samples.
inline constexpr size_t kShortestCarrierSearch = 512;

struct CarrierEstimate {
  bool searched = false;  // false: the input was shorter than the shortest search
  bool found = false;
  double frequencyHz = 0;  // absolute, at time 0 of the file
  double driftHzPerSec = 0;
  double score = 0;  // mean power over noise along the best line
  double threshold = 0;
  double carrierToNoiseDbHz = 0;      // carrier C/N0 averaged over the file
  double spreadHz = 0;                // equivalent width of the carrier line (once decoded: the
                                      // half-power width with the keying taken off)
  double resolutionHz = 0;            // the smallest width the spectrum can show
  double noiseVariance = 0;           // per baseband sample, flat part of the band
  std::vector<double> spectrumHz;     // line-aligned average spectrum, for plots
  std::vector<double> spectrumPower;  // over noise
  Spectrogram spectrogram;
};

// Finds the carrier far below the noise: Hann-windowed FFTs of overlapping
// segments, summed along straight lines of frequency against time (a drift search),
// then a weighted fit of the per-segment peaks for the frequency and drift.
CarrierEstimate SearchCarrier(const HeldBaseband& baseband, const CarrierSearchSettings& settings);

// Up to `count` distinct lines, strongest first: each search masks the lines
// found before it. Only lines above the search's threshold are returned.
std::vector<CarrierEstimate> SearchLines(const HeldBaseband& baseband, const CarrierSearchSettings& settings,
                                         int count);

}  // namespace emesig::dsp
