/*
 * Writes mono 16-bit PCM WAV with positioned writes. The constructor lays down a 44-byte header
 * with a zero data size. Each Write puts its samples after the data so far and then rewrites both
 * size fields in place. Once more data would overflow the 32-bit RIFF size, the block is cut to
 * whole samples and later writes are dropped.
 */
#include "listen/WavWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

namespace emesig::listen {

namespace {

constexpr int64_t kHeaderBytes = 44;
// The RIFF size counts everything after its first 8 bytes, so data may reach 2^32-1 less the 36
// header bytes that follow it.
constexpr uint64_t kLargestData = 0xFFFFFFFFull - (kHeaderBytes - 8);

void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

WavWriter::WavWriter(const std::string& path, unsigned rate) : path_(path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) throw WavError(path + ": cannot write the recording: " + std::strerror(errno));
  uint8_t h[kHeaderBytes] = {};
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, kHeaderBytes - 8);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 1);  // mono
  Put32(h + 24, rate);
  // Byte rate and block align for one channel of 2-byte samples.
  Put32(h + 28, rate * 2);
  Put16(h + 32, 2);
  Put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, 0);
  WriteAll(h, sizeof h, 0);
}

WavWriter::~WavWriter() {
  if (fd_ >= 0) close(fd_);
}

void WavWriter::WriteAll(const void* data, size_t bytes, int64_t at) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    ssize_t n = pwrite(fd_, p, bytes, at);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write is reported as ENOSPC, so the loop never spins on it.
    if (n <= 0)
      throw WavError(path_ + ": the recording cannot be written: " + std::strerror(n < 0 ? errno : ENOSPC));
    p += n;
    at += n;
    bytes -= static_cast<size_t>(n);
  }
}

void WavWriter::UpdateSizes() {
  uint8_t riff[4], data[4];
  Put32(riff, static_cast<uint32_t>(dataBytes_ + kHeaderBytes - 8));
  Put32(data, static_cast<uint32_t>(dataBytes_));
  WriteAll(riff, 4, 4);
  WriteAll(data, 4, 40);
}

void WavWriter::Write(std::span<const int16_t> samples) {
  if (fd_ < 0 || full_ || samples.empty()) return;
  uint64_t bytes = samples.size() * sizeof(int16_t);
  if (dataBytes_ + bytes > kLargestData) {
    // Rounds down to whole samples: 3 bytes left gives 2, one last sample.
    bytes = (kLargestData - dataBytes_) / sizeof(int16_t) * sizeof(int16_t);
    full_ = true;
  }
  // WAV is little-endian, as the samples are on every host this runs on.
  static_assert(std::endian::native == std::endian::little);
  WriteAll(samples.data(), static_cast<size_t>(bytes), kHeaderBytes + static_cast<int64_t>(dataBytes_));
  dataBytes_ += bytes;
  UpdateSizes();
}

void WavWriter::Close() {
  if (fd_ < 0) return;
  // fd_ is cleared before close, so the destructor does not close it again even when close throws.
  int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) throw WavError(path_ + ": the recording cannot be written: " + std::strerror(errno));
}

}  // namespace emesig::listen
