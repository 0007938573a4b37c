#include "dsp/core/Fft.h"

#include <fftw3.h>

#include <algorithm>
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
  // FFTW_ESTIMATE leaves the buffer alone while planning; a fresh transform starts from zeros.
  std::fill(data_, data_ + size_, Complex{});
  forward_ = Plan(size_, data_, FFTW_FORWARD);
  inverse_ = Plan(size_, data_, FFTW_BACKWARD);
}

Fft::~Fft() {
  fftw_destroy_plan(static_cast<fftw_plan>(forward_));
  fftw_destroy_plan(static_cast<fftw_plan>(inverse_));
  fftw_free(data_);
}

void Fft::Forward() { fftw_execute(static_cast<fftw_plan>(forward_)); }

void Fft::Inverse() { fftw_execute(static_cast<fftw_plan>(inverse_)); }

double Fft::Power(long bin) const {
  const long n = static_cast<long>(size_);
  return std::norm(data_[static_cast<size_t>((bin % n + n) % n)]);
}

}  // namespace emesig::dsp
