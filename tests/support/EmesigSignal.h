#pragma once

// A test-only model of what emesig plays: 8-bit samples at 15385 Hz (as its WAV
// header says), one ring pass of silence, the sine, then each later pattern from
// the first ring-pass boundary after its key, and R, O, R, O... keyed in chips.
// It is not part of the receiver; it only gives the tests a faithful signal.

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/ChipCode.h"

namespace emesig::test {

struct EmesigScript {
  double reversals64At = 1.0;  // seconds of key presses
  double reversals8At = 2.0;
  double keyingAt = 3.0;
  double endAt = 20.0;
  std::string text = "RO";  // keyed over and over
};

class EmesigSignal {
 public:
  static constexpr int kRing = 8192;
  static constexpr double kRate = 15385.0;

  static uint8_t Sample(int k) {
    return static_cast<uint8_t>(std::lrint(127.0 * std::sin(2 * M_PI * (k % 16) / 16.0)) + 128);
  }
  // Ring-pass boundary (in samples) at which a key at `seconds` is first heard.
  static size_t HeardAt(double seconds) {
    size_t pos = static_cast<size_t>(std::ceil(seconds * kRate));
    return (pos + kRing - 1) / kRing * kRing;
  }

  explicit EmesigSignal(const EmesigScript& script) {
    const size_t end = static_cast<size_t>(script.endAt * kRate);
    const size_t rev64 = HeardAt(script.reversals64At), rev8 = HeardAt(script.reversals8At),
                 keying = HeardAt(script.keyingAt);
    samples_.assign(kRing, 128);
    while (samples_.size() < rev64 && samples_.size() < end) Segment(0, 512);
    while (samples_.size() < rev8 && samples_.size() < end)
      for (int i = 0; i < 8; ++i) Segment(i % 2 ? 0 : 180, 64);  // 180 degrees first
    while (samples_.size() < keying && samples_.size() < end)
      for (int i = 0; i < 64; ++i) Segment(i % 2 ? 0 : 180, 8);
    keyingStart_ = samples_.size();
    for (size_t i = 0; samples_.size() < end; ++i) {
      characterStarts_.push_back(samples_.size());
      Character(script.text[i % script.text.size()]);
    }
    samples_.resize(end);
  }

  const std::vector<uint8_t>& Samples() const { return samples_; }
  size_t KeyingStart() const { return keyingStart_; }
  const std::vector<size_t>& CharacterStarts() const { return characterStarts_; }

  std::vector<double> AsDouble() const {
    std::vector<double> out(samples_.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = (samples_[i] - 128) / 128.0;
    return out;
  }

  void WriteWav(const std::string& path) const {
    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<short> s(samples_.size());
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<short>((samples_[i] - 128) * 256);
    sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size()));
    sf_close(f);
  }

 private:
  void Segment(int phase, int cycles) {
    int k0 = static_cast<int>(std::lrint(16 * (phase / 360.0)));
    for (int k = 0; k < cycles * 16; ++k) samples_.push_back(Sample(k0 + k));
  }
  void Chips(int phase, int count) {
    for (int i = 0; i < count; ++i) Segment(phase, 8);
  }
  void Code() {
    for (uint8_t chip : dsp::CodeChips()) Segment(chip ? 90 : 0, 8);
  }
  void Bit(int value) {
    if (value) Chips(0, 7);
    Code();
  }
  void Character(char c) {
    Chips(0, 3);
    int ones = 0;
    for (int k = 0; k < 7; ++k) {
      int bit = (c >> k) & 1;
      ones += bit;
      Bit(bit);
    }
    Bit(ones % 2 == 0 ? 1 : 0);
  }

  std::vector<uint8_t> samples_;
  size_t keyingStart_ = 0;
  std::vector<size_t> characterStarts_;
};

}  // namespace emesig::test
