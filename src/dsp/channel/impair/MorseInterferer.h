#pragma once

#include <complex>
#include <cstdint>
#include <random>
#include <string>

#include "dsp/channel/impair/ImpairmentSettings.h"
#include "dsp/core/LineOscillator.h"

namespace emesig::dsp {

// A neighbour sending Morse: a carrier at `hz` keyed on and off in the standard
// timing (a dot of 1.2/wpm s; a dash of three dots; gaps of one dot within a
// character, three between characters, seven between words), key-down power
// `levelDb` over `signalPower`. The edges are raised-cosine ramps of kEdgeSeconds,
// as a clean transmitter shapes them; each ramp starts at the key's change, so the
// half-amplitude points keep the keying's timing. The text is random words of
// letters and figures drawn from the seed, or `text` repeated when one is given.
class MorseInterferer {
 public:
  // 5 ms: the rise time that keeps a transmitter's key clicks within its neighbours'
  // usual spacing, and short beside a dot even at 60 wpm (20 ms).
  static constexpr double kEdgeSeconds = 0.005;

  MorseInterferer(double rate, const MorseSettings& settings, double signalPower, uint64_t seed,
                  std::string text = {});
  std::complex<double> Next();

 private:
  void NextElement();
  char NextCharacter();
  double unitSamples_, amplitude_, rampStep_;
  LineOscillator line_;
  std::complex<double> phase_;
  std::string text_;
  size_t textAt_ = 0;
  std::string code_;  // what is left of the character being sent, '.' and '-'
  bool keyDown_ = false;
  double elementLeft_ = 0;  // samples
  double ramp_ = 0;         // 0 key up .. 1 key down
  size_t n_ = 0;
  int wordLeft_ = 0;  // characters before the next word gap (random text)
  std::mt19937_64 engine_;
};

}  // namespace emesig::dsp
