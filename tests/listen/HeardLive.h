#pragma once
// Audio as a live input hears it: the path, the server's resampling to the rate the
// input asks for, and 16-bit samples at half of full scale.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/channel/ChannelModel.h"
#include "dsp/core/Resampler.h"
#include "support/EmesigSignal.h"

namespace emesig::test {

inline constexpr double kLiveRate = 12000;  // what the live input asks the server for

inline std::vector<float> HeardLive(const std::vector<double>& source, const dsp::PathSettings& path) {
  std::vector<double> x =
      dsp::Resample(dsp::ApplyPath(source, EmesigSignal::kRate, path), EmesigSignal::kRate, kLiveRate);
  double peak = 1e-9;
  for (double v : x) peak = std::max(peak, std::abs(v));
  std::vector<float> out(x.size());
  for (size_t i = 0; i < x.size(); ++i)
    out[i] = static_cast<float>(std::lround(x[i] / peak * 0.5 * 32767)) / 32768.0f;
  return out;
}

}  // namespace emesig::test
