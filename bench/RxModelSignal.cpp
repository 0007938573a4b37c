// Writes the tests' model of emesig's output (8-bit WAV at 15385 Hz) for the
// receiver benchmarks, for use while the generator cannot record its own:
//   RxModelSignal OUT.wav SECONDS [KEY1 KEY2 KEY3]
#include <cstdio>
#include <cstdlib>

#include "support/EmesigSignal.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: RxModelSignal OUT.wav SECONDS [KEY1 KEY2 KEY3]\n");
    return 2;
  }
  emesig::test::EmesigScript script;
  script.endAt = std::atof(argv[2]);
  if (argc >= 6) {
    script.reversals64At = std::atof(argv[3]);
    script.reversals8At = std::atof(argv[4]);
    script.keyingAt = std::atof(argv[5]);
  }
  emesig::test::EmesigSignal(script).WriteWav(argv[1]);
  return 0;
}
