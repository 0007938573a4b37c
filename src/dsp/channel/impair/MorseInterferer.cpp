#include "dsp/channel/impair/MorseInterferer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace emesig::dsp {

namespace {

constexpr double kDotSecondsAtOneWpm = 1.2;  // the word PARIS, 50 dots, in a minute
constexpr int kCharGapDots = 3, kWordGapDots = 7;
// Random words of two to six characters, as callsigns, reports and abbreviations run.
constexpr int kShortestWord = 2, kLongestWord = 6;

constexpr std::array<const char*, 36> kCodes = {
    ".-",   "-...", "-.-.",  "-..",   ".",     "..-.",  "--.",   "....",  "..",    ".---",  "-.-",   ".-..",
    "--",   "-.",   "---",   ".--.",  "--.-",  ".-.",   "...",   "-",     "..-",   "...-",  ".--",   "-..-",
    "-.--", "--..", "-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----."};

const char* CodeOf(char c) {
  if (c >= 'A' && c <= 'Z') return kCodes[static_cast<size_t>(c - 'A')];
  if (c >= '0' && c <= '9') return kCodes[static_cast<size_t>(26 + c - '0')];
  return "";
}

}  // namespace

MorseInterferer::MorseInterferer(double rate, const MorseSettings& s, double signalPower, uint64_t seed,
                                 std::string text)
    : unitSamples_(kDotSecondsAtOneWpm / s.wpm * rate),
      amplitude_(std::sqrt(2 * signalPower * std::pow(10.0, s.levelDb / 10))),
      rampStep_(1.0 / (kEdgeSeconds * rate)),
      line_(s.hz, 0.0, rate),
      text_(std::move(text)),
      engine_(seed) {
  phase_ = std::polar(1.0, std::uniform_real_distribution<double>(0.0, 2 * std::numbers::pi)(engine_));
}

char MorseInterferer::NextCharacter() {
  if (!text_.empty()) {
    char c = text_[textAt_];
    textAt_ = (textAt_ + 1) % text_.size();
    return c;
  }
  if (wordLeft_ == 0) {
    wordLeft_ = std::uniform_int_distribution<int>(kShortestWord, kLongestWord)(engine_);
    return ' ';
  }
  --wordLeft_;
  size_t pick = std::uniform_int_distribution<size_t>(0, kCodes.size() - 1)(engine_);
  return pick < 26 ? static_cast<char>('A' + pick) : static_cast<char>('0' + (pick - 26));
}

// After a key-down element comes a gap: one dot within the character, three after
// it, seven before a new word (a word gap stands in place of the character gap).
void MorseInterferer::NextElement() {
  if (keyDown_) {
    keyDown_ = false;
    elementLeft_ += code_.empty() ? kCharGapDots * unitSamples_ : unitSamples_;
    return;
  }
  if (code_.empty()) {
    char c = NextCharacter();
    code_ = CodeOf(c);
    if (code_.empty()) {  // a space: the word gap's dots beyond the character gap already sent
      elementLeft_ += (kWordGapDots - kCharGapDots) * unitSamples_;
      return;
    }
  }
  keyDown_ = true;
  elementLeft_ += (code_.front() == '-' ? 3 : 1) * unitSamples_;
  code_.erase(code_.begin());
}

std::complex<double> MorseInterferer::Next() {
  while (elementLeft_ < 1) NextElement();  // fractional dots carry over: the timing never drifts
  elementLeft_ -= 1;
  ramp_ = std::clamp(ramp_ + (keyDown_ ? rampStep_ : -rampStep_), 0.0, 1.0);
  double envelope = 0.5 * (1 - std::cos(std::numbers::pi * ramp_));
  return amplitude_ * envelope * phase_ * line_.At(n_++);
}

}  // namespace emesig::dsp
