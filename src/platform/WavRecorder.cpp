/*
 * Collects the card's bytes in 1 MiB blocks and writes each full block raw into a mono, unsigned
 * 8-bit WAV file through libsndfile. The first write or header failure is kept in error_ as a
 * message, and later blocks are then dropped unwritten. Stop and the destructor both flush the
 * remainder.
 */
#include "platform/WavRecorder.h"

#include <algorithm>
#include <stdexcept>

namespace emesig {

namespace {
// Large blocks: a virtual-time run hands over millions of bytes a second.
constexpr size_t kBufferBytes = 1 << 20;
}  // namespace

WavRecorder::WavRecorder(const std::string& path, int sampleRateHz) : path_(path) {
  SF_INFO info = {};
  info.samplerate = sampleRateHz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
  file_ = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file_ == nullptr) {
    throw std::runtime_error("cannot write the WAV file " + path + ": " + sf_strerror(nullptr));
  }
  // Reserving the whole block once means the inserts in Play never reallocate.
  buffer_.reserve(kBufferBytes);
}

WavRecorder::~WavRecorder() {
  Flush();
  sf_close(file_);
}

void WavRecorder::Play(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    // With 1,000,000 bytes buffered and 100,000 played, 48,576 fill the block and are flushed, and
    // the other 51,424 start the next block.
    size_t room = kBufferBytes - buffer_.size();
    size_t n = std::min(room, bytes.size());
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    if (buffer_.size() == kBufferBytes) Flush();
  }
}

// Unsigned 8-bit PCM is stored as it comes, so the card's bytes go out untouched.
void WavRecorder::Flush() {
  if (buffer_.empty()) return;
  sf_count_t size = static_cast<sf_count_t>(buffer_.size());
  if (error_.empty()) {
    if (sf_write_raw(file_, buffer_.data(), size) == size) {
      written_ += size;
    } else {
      Fail("write");
    }
  }
  // The buffer is cleared even after a failure, so it never holds more than one block.
  buffer_.clear();
}

void WavRecorder::Stop() {
  Flush();
  sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  // Only the first error is kept; a finish failure never replaces an earlier write failure.
  if (error_.empty() && sf_error(file_) != SF_ERR_NO_ERROR) Fail("finish");
}

void WavRecorder::Fail(const char* what) {
  error_ = std::string("cannot ") + what + " the WAV file " + path_ + ": " + sf_strerror(file_);
}

}  // namespace emesig
