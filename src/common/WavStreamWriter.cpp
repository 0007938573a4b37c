#include "common/WavStreamWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "common/Printable.h"

namespace emesig {

namespace {

// RIFF, a JUNK chunk the size of RF64's ds64 (so the header can grow into RF64 in place),
// a PCM fmt chunk that every reader knows, and the data chunk's own header.
constexpr size_t kHeaderBytes = 12 + (8 + 28) + (8 + 16) + 8;
using Header = std::array<uint8_t, kHeaderBytes>;

// A pipe cannot be rewritten: its one header says "as long as the stream" in 32 bits.
constexpr int64_t kStreamDataBytes = 0xFFFFFFFFLL - static_cast<int64_t>(kHeaderBytes);

// Each call returns the writer, so a chunk's fields read as one line.
class HeaderWriter {
 public:
  explicit HeaderWriter(Header& header) : header_(header) {}
  HeaderWriter& Tag(const char (&tag)[5]) {
    std::memcpy(&header_[at_], tag, 4);
    at_ += 4;
    return *this;
  }
  HeaderWriter& U16(uint32_t v) { return Le(v, 2); }
  HeaderWriter& U32(uint64_t v) { return Le(v, 4); }
  HeaderWriter& U64(uint64_t v) { return Le(v, 8); }
  HeaderWriter& Zeros(size_t n) {
    std::memset(&header_[at_], 0, n);
    at_ += n;
    return *this;
  }

 private:
  HeaderWriter& Le(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) header_[at_++] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
  Header& header_;
  size_t at_ = 0;
};

int BytesPerSample(WavSamples samples) { return samples == WavSamples::kSigned16 ? 2 : 1; }

Header MakeHeader(const WavStreamConfig& config, int64_t dataBytes) {
  Header header{};
  HeaderWriter w(header);
  const uint64_t data = static_cast<uint64_t>(dataBytes);
  const uint64_t riff = kHeaderBytes - 8 + data;
  const uint32_t align = static_cast<uint32_t>(BytesPerSample(config.samples));
  const bool plain = static_cast<int64_t>(riff) <= config.plainWavLimitBytes;
  if (plain) {
    w.Tag("RIFF").U32(riff).Tag("WAVE");
    w.Tag("JUNK").U32(28).Zeros(28);
  } else {
    // 64-bit sizes in ds64; the 32-bit fields say "look there".
    w.Tag("RF64").U32(0xFFFFFFFF).Tag("WAVE");
    w.Tag("ds64").U32(28).U64(riff).U64(data).U64(data / align).U32(0);
  }
  const auto rate = static_cast<uint32_t>(config.rateHz);
  w.Tag("fmt ").U32(16);
  w.U16(1).U16(1).U32(rate).U32(rate * align);  // PCM, mono, rate, bytes per second
  w.U16(align).U16(8 * align);                  // block align, bits per sample
  w.Tag("data").U32(plain ? data : 0xFFFFFFFF);
  return header;
}

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

WavStreamWriter::WavStreamWriter(const std::string& path, const WavStreamConfig& config)
    : path_(path), config_(config) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw WavStreamError("cannot write the WAV file " + Printable(path) + ": " + std::strerror(errno));
  }
  struct stat info = {};
  seekable_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  // A file is a valid empty recording from the start; a pipe waits for the rate to settle.
  if (seekable_) WriteHeader();
  if (!error_.empty()) {
    ::close(fd_);
    throw WavStreamError(error_);
  }
  buffer_.reserve(static_cast<size_t>(BytesPerSecond()));
  lastSyncNs_ = WallNs();
}

WavStreamWriter::~WavStreamWriter() { Close(); }

void WavStreamWriter::SetRate(int rateHz) {
  if (rateHz == config_.rateHz || (headerOut_ && !seekable_)) return;
  config_.rateHz = rateHz;
  if (seekable_ && error_.empty()) WriteHeader();
}

int64_t WavStreamWriter::BytesPerSecond() const {
  return static_cast<int64_t>(config_.rateHz) * BytesPerSample(config_.samples);
}

bool WavStreamWriter::Write(std::span<const uint8_t> bytes) {
  // Bounded loss on a kill: at most a second of audio waiting (what is waiting goes out
  // before a block would take it past that), or a sync interval of wall time since the
  // file was last brought up to date (a --fast run makes audio far faster than that).
  const int64_t second = BytesPerSecond();
  if (!buffer_.empty() && static_cast<int64_t>(buffer_.size() + bytes.size()) > second) Flush();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (static_cast<int64_t>(buffer_.size()) >= second) {
    Flush();
  } else if (!buffer_.empty() && WallNs() - lastSyncNs_ >= config_.syncIntervalNs) {
    Flush();
  }
  return error_.empty();
}

bool WavStreamWriter::Write(std::span<const int16_t> samples) {
  // WAV is little-endian, as the samples are on every host this runs on.
  static_assert(std::endian::native == std::endian::little);
  return Write(std::span(reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()));
}

// Data first, then the header that counts it: at no moment does the header claim bytes
// the file does not hold.
bool WavStreamWriter::Flush() {
  lastSyncNs_ = WallNs();
  if (fd_ < 0 || !error_.empty()) {
    buffer_.clear();
    return error_.empty();
  }
  if (!headerOut_) WriteHeader();  // a pipe, now that its rate is known
  if (!buffer_.empty() && error_.empty()) {
    int64_t at = seekable_ ? static_cast<int64_t>(kHeaderBytes) + written_ : -1;
    if (WriteAll(buffer_.data(), buffer_.size(), at)) {
      written_ += static_cast<int64_t>(buffer_.size());
      if (seekable_) WriteHeader();
    } else {
      Fail("write");
    }
  }
  buffer_.clear();
  return error_.empty();
}

bool WavStreamWriter::Close() {
  if (fd_ < 0) return error_.empty();
  Flush();
  if (::close(fd_) != 0) Fail("write");
  fd_ = -1;
  return error_.empty();
}

void WavStreamWriter::WriteHeader() {
  Header header = MakeHeader(config_, seekable_ ? written_ : kStreamDataBytes);
  if (!WriteAll(header.data(), header.size(), seekable_ ? 0 : -1)) Fail("write");
  headerOut_ = true;
}

// offset -1 writes at the stream's position (a pipe), otherwise at offset.
bool WavStreamWriter::WriteAll(const uint8_t* data, size_t size, int64_t offset) {
  while (size > 0) {
    ssize_t n = offset < 0 ? ::write(fd_, data, size) : ::pwrite(fd_, data, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    if (offset >= 0) offset += n;
  }
  return true;
}

void WavStreamWriter::Fail(const char* what) {
  if (!error_.empty()) return;
  int cause = errno == 0 ? EIO : errno;
  error_ = std::string("cannot ") + what + " the WAV file " + Printable(path_) + ": " + std::strerror(cause);
}

}  // namespace emesig
