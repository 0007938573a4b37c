/*
 * Converts one channel's sample stream between rates through libsoxr, or copies it unchanged when
 * the rates are equal. Process feeds each block through Run, and Flush drains the filter once at
 * the end; Resample does both for a whole signal.
 */
#include "dsp/core/Resampler.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace emesig::dsp {

Resampler::Resampler(double inRate, double outRate) : ratio_(outRate / inRate) {
  // Equal rates leave soxr_ null, which Process and Flush read as pass-through.
  if (inRate == outRate) return;
  soxr_error_t error = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_ = soxr_create(inRate, outRate, 1, &error, &io, &quality, nullptr);
  if (error) throw std::runtime_error(std::string("resampler: ") + error);
}

Resampler::~Resampler() {
  if (soxr_) soxr_delete(soxr_);
}

void Resampler::Run(const double* in, size_t count, std::vector<double>& out) {
  // Expected output plus 1024 slack: 1000 samples at ratio 0.5 give room for 1524.
  size_t room = static_cast<size_t>(std::ceil(static_cast<double>(count) * ratio_)) + 1024;
  size_t consumed = 0;
  do {
    size_t base = out.size();
    out.resize(base + room);
    size_t done = 0, produced = 0;
    // A null input with count zero tells soxr the input has ended, so it gives out what it still
    // holds.
    soxr_error_t error = soxr_process(soxr_, in ? in + consumed : nullptr, in ? count - consumed : 0, &done,
                                      out.data() + base, room, &produced);
    if (error) throw std::runtime_error(std::string("resampler: ") + error);
    out.resize(base + produced);
    consumed += done;
    if (!in && produced == 0) return;
    // Output that filled the room may have more behind it, so the loop goes round again.
    if (in && consumed >= count && produced < room) return;
  } while (true);
}

void Resampler::Process(const std::vector<double>& in, std::vector<double>& out) {
  if (!soxr_) {
    out.insert(out.end(), in.begin(), in.end());
    return;
  }
  if (!in.empty()) Run(in.data(), in.size(), out);
}

void Resampler::Flush(std::vector<double>& out) {
  if (soxr_) Run(nullptr, 0, out);
}

std::vector<double> Resample(const std::vector<double>& in, double inRate, double outRate) {
  Resampler resampler(inRate, outRate);
  std::vector<double> out;
  out.reserve(static_cast<size_t>(static_cast<double>(in.size()) * outRate / inRate) + 16);
  resampler.Process(in, out);
  resampler.Flush(out);
  return out;
}

}  // namespace emesig::dsp
