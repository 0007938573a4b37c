// The code-evidence threshold's calibration: white Gaussian noise files of a given
// length through the whole receiver, one line per file with the lines heard, the
// best candidate's code evidence, the strongest character's gate score (shown or
// not: the statistic the gate's margin is read from) and the characters shown:
//   RxNoiseCalibration FILES SECONDS [FIRST_SEED]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "dsp/core/Progress.h"
#include "dsp/receiver/Receiver.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: RxNoiseCalibration FILES SECONDS [FIRST_SEED]\n");
    return 2;
  }
  const int files = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]), rate = 12000;
  const unsigned long first = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 1;
  emesig::dsp::Progress quiet(false);
  std::vector<float> block(1 << 16);
  for (int f = 0; f < files; ++f) {
    std::mt19937_64 engine(first + static_cast<unsigned long>(f));
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    // Decoded whether or not a line is heard: the evidence noise reaches on its own.
    emesig::dsp::ReceiverSettings settings;
    settings.tryCentre = true;
    emesig::dsp::Receiver receiver(settings, rate);
    for (size_t done = 0; done < static_cast<size_t>(seconds * rate); done += block.size()) {
      for (float& v : block) v = gauss(engine);
      receiver.Push(block);
    }
    emesig::dsp::ReceiverResult r = receiver.Finish(quiet);
    std::printf("seed %lu lines %d evidence %.2f strongest %.3f found %d characters %zu\n",
                first + static_cast<unsigned long>(f), r.linesHeard, r.codeEvidence, r.strongestCharacter,
                r.signalFound ? 1 : 0, r.characters.size());
    std::fflush(stdout);
  }
  return 0;
}
