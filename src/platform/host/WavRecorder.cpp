#include "platform/host/WavRecorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "common/Printable.h"

namespace emesig {

namespace {

// RIFF, a JUNK chunk the size of RF64's ds64 (so the header can grow into RF64 in place),
// a PCM fmt chunk that every reader knows, and the data chunk's own header.
constexpr size_t kHeaderBytes = 12 + (8 + 28) + (8 + 16) + 8;
using Header = std::array<uint8_t, kHeaderBytes>;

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

Header MakeHeader(int rate, int64_t dataBytes, int64_t plainLimit) {
  Header header{};
  HeaderWriter w(header);
  const uint64_t data = static_cast<uint64_t>(dataBytes);
  const uint64_t riff = kHeaderBytes - 8 + data;
  if (static_cast<int64_t>(riff) <= plainLimit) {
    w.Tag("RIFF").U32(riff).Tag("WAVE");
    w.Tag("JUNK").U32(28).Zeros(28);
  } else {
    // 64-bit sizes in ds64; the 32-bit fields say "look there".
    w.Tag("RF64").U32(0xFFFFFFFF).Tag("WAVE");
    w.Tag("ds64").U32(28).U64(riff).U64(data).U64(data).U32(0);
  }
  w.Tag("fmt ").U32(16);
  w.U16(1).U16(1).U32(static_cast<uint32_t>(rate)).U32(static_cast<uint32_t>(rate));
  w.U16(1).U16(8);  // block align, bits per sample
  w.Tag("data").U32(static_cast<int64_t>(riff) <= plainLimit ? data : 0xFFFFFFFF);
  return header;
}

int64_t WallNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

WavRecorder::WavRecorder(const std::string& path, WavConfig config)
    : path_(path), config_(config), rate_(config.rateHz) {
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw std::runtime_error("cannot write the WAV file " + Printable(path) + ": " + std::strerror(errno));
  }
  struct stat info = {};
  seekable_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  // A file is a valid empty recording from the start; a pipe waits for the card's rate.
  if (seekable_) WriteHeader();
  if (!error_.empty()) {
    ::close(fd_);
    throw std::runtime_error(error_);
  }
  buffer_.reserve(static_cast<size_t>(rate_));
  lastSyncNs_ = WallNs();
}

WavRecorder::~WavRecorder() {
  Stop();
  ::close(fd_);
}

void WavRecorder::Start(double bytesPerSecond) {
  if (rateAnnounced_) return;
  rateAnnounced_ = true;
  if (!(bytesPerSecond >= 1.0 && bytesPerSecond <= 1e6)) return;  // not a card's rate
  int rate = static_cast<int>(std::lround(bytesPerSecond));
  if (rate == rate_) return;
  rate_ = rate;
  if (seekable_ && error_.empty()) WriteHeader();
}

void WavRecorder::Play(std::span<const uint8_t> bytes) {
  // Bounded loss on a kill: at most a second of audio waiting (what is waiting goes out
  // before a block would take it past that), or a second of wall time since the file was
  // last brought up to date (a --fast run makes audio far faster than that).
  if (!buffer_.empty() && static_cast<int64_t>(buffer_.size() + bytes.size()) > rate_) Flush();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (static_cast<int64_t>(buffer_.size()) >= rate_) {
    Flush();
  } else if (!buffer_.empty() && WallNs() - lastSyncNs_ >= config_.syncIntervalNs) {
    Flush();
  }
}

void WavRecorder::Stop() {
  Flush();
  if (!headerOut_ && error_.empty()) WriteHeader();  // a pipe with nothing played
}

// Data first, then the header that counts it: at no moment does the header claim bytes
// the file does not hold.
void WavRecorder::Flush() {
  lastSyncNs_ = WallNs();
  if (buffer_.empty() || !error_.empty()) {
    buffer_.clear();
    return;
  }
  if (!headerOut_) WriteHeader();
  int64_t at = seekable_ ? static_cast<int64_t>(kHeaderBytes) + written_ : -1;
  if (error_.empty() && WriteAll(buffer_.data(), buffer_.size(), at)) {
    written_ += static_cast<int64_t>(buffer_.size());
    if (seekable_) WriteHeader();
  } else if (error_.empty()) {
    Fail("write");
  }
  buffer_.clear();
}

void WavRecorder::WriteHeader() {
  // A pipe cannot be rewritten: its one header says "as long as the stream" in 32 bits.
  Header header =
      MakeHeader(rate_, seekable_ ? written_ : 0xFFFFFFFFLL - kHeaderBytes, config_.plainWavLimitBytes);
  if (!WriteAll(header.data(), header.size(), seekable_ ? 0 : -1)) Fail("write");
  headerOut_ = true;
}

// offset -1 writes at the stream's position (a pipe), otherwise at offset.
bool WavRecorder::WriteAll(const uint8_t* data, size_t size, int64_t offset) {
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

void WavRecorder::Fail(const char* what) {
  if (!error_.empty()) return;
  int cause = errno == 0 ? EIO : errno;
  error_ = std::string("cannot ") + what + " the WAV file " + Printable(path_) + ": " + std::strerror(cause);
}

}  // namespace emesig
