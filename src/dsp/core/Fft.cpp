#include "dsp/core/Fft.h"

#include <fftw3.h>

#include <new>

namespace emesig::dsp {

namespace {

// std::complex<double> and fftw_complex share their layout (FFTW documents it).
fftw_complex* Raw(std::complex<double>* p) { return reinterpret_cast<fftw_complex*>(p); }

fftw_plan Plan(size_t size, std::complex<double>* data, int sign) {
  return fftw_plan_dft_1d(static_cast<int>(size), Raw(data), Raw(data), sign, FFTW_ESTIMATE);
}

}  // namespace

Fft::Fft(size_t length) : size_(length), data_(reinterpret_cast<Complex*>(fftw_alloc_complex(length))) {
  if (!data_) throw std::bad_alloc();
  forward_ = Plan(size_, data_, FFTW_FORWARD);
}

Fft::~Fft() {
  fftw_destroy_plan(static_cast<fftw_plan>(forward_));
  if (inverse_) fftw_destroy_plan(static_cast<fftw_plan>(inverse_));
  fftw_free(data_);
}

void Fft::Forward() { fftw_execute(static_cast<fftw_plan>(forward_)); }

void Fft::Inverse() {
  // FFTW_ESTIMATE plans without touching the buffer, so planning here keeps its contents.
  if (!inverse_) inverse_ = Plan(size_, data_, FFTW_BACKWARD);
  fftw_execute(static_cast<fftw_plan>(inverse_));
}

}  // namespace emesig::dsp
