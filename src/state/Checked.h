#pragma once
#include <cstdint>
#include <limits>

#include "state/ProgramExit.h"

namespace emesig {

// Narrows value to T, ending the program when it does not fit.
template <typename T>
T Narrow(long long value, const char* what) {
  if (value < static_cast<long long>(std::numeric_limits<T>::min()) ||
      value > static_cast<long long>(std::numeric_limits<T>::max())) {
    RangeViolation(what, value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  }
  return static_cast<T>(value);
}

// Checks that value lies in low..high and returns it unchanged.
inline long long CheckRange(long long value, long long low, long long high, const char* what) {
  if (value < low || value > high) RangeViolation(what, value, low, high);
  return value;
}

// An array indexed First..Last inclusive, every index checked.
template <typename T, int First, int Last>
class CheckedArray {
 public:
  explicit CheckedArray(const char* name) : name_(name) {}

  T& operator[](long long index) { return data_[Offset(index)]; }
  const T& operator[](long long index) const { return data_[Offset(index)]; }
  void Fill(T value) {
    for (T& item : data_) item = value;
  }

 private:
  int Offset(long long index) const {
    return static_cast<int>(CheckRange(index, First, Last, name_) - First);
  }

  T data_[Last - First + 1] = {};
  const char* name_;
};

// A checked view of bytes that live elsewhere (the sample buffer lives in the PC's memory).
template <int First, int Last>
class CheckedBytes {
 public:
  CheckedBytes(const char* name, uint8_t* storage) : data_(storage), name_(name) {}

  void Bind(uint8_t* storage) { data_ = storage; }

  uint8_t& operator[](long long index) const { return data_[CheckRange(index, First, Last, name_) - First]; }

 private:
  uint8_t* data_;
  const char* name_;
};

}  // namespace emesig
