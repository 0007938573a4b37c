#pragma once

#include <cstddef>
#include <vector>

typedef struct soxr* soxr_t;

namespace emesig::dsp {

// Streaming sample-rate conversion of one channel (libsoxr, high quality).
// Passes samples through untouched when the two rates are equal.
class Resampler {
 public:
  Resampler(double inRate, double outRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Appends the converted samples of `in` to `out`.
  void Process(const std::vector<double>& in, std::vector<double>& out);
  // Appends what the filter still holds; call once after the last block.
  void Flush(std::vector<double>& out);

 private:
  void Run(const double* in, size_t count, std::vector<double>& out);
  soxr_t soxr_ = nullptr;
  double ratio_ = 1;
};

// One-shot conversion of a whole signal.
std::vector<double> Resample(const std::vector<double>& in, double inRate, double outRate);

}  // namespace emesig::dsp
