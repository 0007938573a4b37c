/*
 * Wraps libsndfile in both directions. AudioReader opens and checks the file in its constructor,
 * then hands out the first channel block by block until the header's frame count is used up.
 * WritePcm16 turns doubles into 16-bit samples in 65536-sample blocks and picks the container from
 * the file extension.
 */
#include "dsp/AudioFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

#include "dsp/SignalFormat.h"

namespace emesig::dsp {

namespace {

// Takes the text after the last dot, lowercased, so "take.FLAC" gives FLAC. A name with no dot or
// an unknown extension gets WAV.
int FormatForName(const std::string& path) {
  auto dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ext == "aiff" || ext == "aif") return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  if (ext == "au") return SF_FORMAT_AU | SF_FORMAT_PCM_16;
  return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
}

}  // namespace

AudioReader::AudioReader(const std::string& path) : path_(path) {
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  // With a null handle, sf_strerror reports why the last open failed.
  if (!file_) throw AudioError(path + ": " + sf_strerror(nullptr));
  rate_ = info.samplerate;
  frames_ = info.frames;
  channels_ = info.channels;
  if (channels_ < 1) throw AudioError(path + ": no audio channels");
  if (frames_ <= 0) throw AudioError(path + ": the file holds no audio samples");
  if (rate_ < kMinimumInputRate) {
    throw AudioError(path + ": sample rate " + std::to_string(info.samplerate) +
                     " Hz is below the 8000 Hz this receiver needs");
  }
  // Normalise integer formats to -1..1 regardless of width, so levels do not depend on format.
  sf_command(file_, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
}

AudioReader::~AudioReader() {
  if (file_) sf_close(file_);
}

void AudioReader::Read(std::vector<double>& out, size_t count) {
  out.clear();
  // Once the header's frame count has been read, `out` stays empty, which marks the end.
  int64_t left = frames_ - framesRead_;
  if (left <= 0) return;
  // The block is the smaller of what is left and what was asked: with 2000 frames left and 4096
  // asked, 2000 are read.
  size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(count)));
  interleaved_.resize(want * static_cast<size_t>(channels_));
  sf_count_t got = sf_readf_double(file_, interleaved_.data(), static_cast<sf_count_t>(want));
  // Frames that the header promised but that cannot be read mean the file is cut short.
  if (got <= 0) {
    throw AudioError(path_ + ": truncated: " + std::to_string(framesRead_) + " of " +
                     std::to_string(frames_) + " frames readable");
  }
  out.resize(static_cast<size_t>(got));
  for (size_t i = 0; i < out.size(); ++i) {
    // Frame i starts at i*channels in the interleaved buffer, so this keeps the first channel. NaN
    // or infinite values become 0.
    double v = interleaved_[i * static_cast<size_t>(channels_)];
    out[i] = std::isfinite(v) ? v : 0.0;
  }
  framesRead_ += got;
}

void WritePcm16(const std::string& path, const std::vector<double>& samples, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = FormatForName(path);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw AudioError(path + ": " + sf_strerror(nullptr));
  std::vector<short> block;
  const size_t kBlock = 65536;
  for (size_t start = 0; start < samples.size(); start += kBlock) {
    size_t n = std::min(kBlock, samples.size() - start);
    block.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // The upper clamp keeps v*32768 at most 32767, so rounding never overflows a short, and -1
      // maps to -32768. For example, 0.5 gives 16384.
      double v = std::clamp(samples[start + i], -1.0, 32767.0 / 32768.0);
      block[i] = static_cast<short>(std::lrint(v * 32768.0));
    }
    if (sf_write_short(file, block.data(), static_cast<sf_count_t>(n)) != static_cast<sf_count_t>(n)) {
      // The message is read before sf_close, while the handle is still valid.
      std::string message = sf_strerror(file);
      sf_close(file);
      throw AudioError(path + ": " + message);
    }
  }
  sf_close(file);
}

}  // namespace emesig::dsp
