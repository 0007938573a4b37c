#pragma once

#include <complex>
#include <cstddef>
#include <span>

namespace emesig::dsp {

// An in-place complex FFT of one length over its own aligned buffer. Plans are made
// with FFTW_ESTIMATE, so a transform's result never depends on the machine's timing;
// the inverse, which most users never run, is planned on its first use. Neither
// direction scales: a forward and an inverse transform give the input times Size().
// The buffer holds no defined values until written.
//
// FFTW's planner is shared by the whole process and is not thread-safe: a program
// that plans from more than one thread (emesig-rx's live deep search) calls
// fftw_make_planner_thread_safe() once before its second thread starts.
class Fft {
 public:
  using Complex = std::complex<double>;

  explicit Fft(size_t length);
  ~Fft();
  Fft(const Fft&) = delete;
  Fft& operator=(const Fft&) = delete;

  size_t Size() const { return size_; }
  // The buffer the transforms read and overwrite.
  std::span<Complex> Data() { return {data_, size_}; }
  std::span<const Complex> Data() const { return {data_, size_}; }
  Complex& operator[](size_t i) { return data_[i]; }
  const Complex& operator[](size_t i) const { return data_[i]; }

  // Copies `in` to the buffer's start and zero-fills the rest (the input is cut to
  // Size()); inline, as it runs for every block.
  void Load(std::span<const Complex> in) {
    for (size_t i = 0; i < size_; ++i) data_[i] = i < in.size() ? in[i] : Complex{};
  }
  // X[k] = sum x[n] e^(-2 pi i n k / N).
  void Forward();
  // x[n] = sum X[k] e^(+2 pi i n k / N), unscaled.
  void Inverse();
  // |X[bin]|^2, the bin taken modulo Size() so negative frequencies may be asked for.
  double Power(long bin) const {
    const long n = static_cast<long>(size_);
    return std::norm(data_[static_cast<size_t>((bin % n + n) % n)]);
  }

 private:
  size_t size_;
  Complex* data_;
  void* forward_;
  void* inverse_ = nullptr;
};

}  // namespace emesig::dsp
