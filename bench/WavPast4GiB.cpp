// A recording past 4 GiB for real: writes WAV_BYTES (default 4.5 GiB) of card bytes through
// the recorder to FILE, then reads the file back and checks its header counts every byte.
// Usage: WavPast4GiB FILE [WAV_BYTES]   (needs that much free disk; removes nothing)
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host/WavRecorder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: WavPast4GiB FILE [WAV_BYTES]\n");
    return 2;
  }
  const long long total = argc > 2 ? std::atoll(argv[2]) : 4'831'838'208LL;
  std::vector<uint8_t> block(1 << 16);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);

  auto start = std::chrono::steady_clock::now();
  {
    emesig::WavRecorder recorder(argv[1]);
    recorder.Start(1e6 / 65);
    // Small plays, as the card hands them over, so the header is rewritten as in a run.
    for (long long left = total; left > 0;) {
      size_t n = static_cast<size_t>(std::min<long long>(left, 4096));
      recorder.Play(std::span(block).first(n));
      left -= static_cast<long long>(n);
    }
    recorder.Stop();
    if (!recorder.Error().empty()) {
      std::fprintf(stderr, "%s\n", recorder.Error().c_str());
      return 1;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  SF_INFO info = {};
  SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot read back: %s\n", sf_strerror(nullptr));
    return 1;
  }
  sf_close(file);
  bool rf64 = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64;
  std::printf("wrote %lld bytes in %.1f s; read back %lld frames at %d Hz as %s\n", total, seconds,
              static_cast<long long>(info.frames), info.samplerate, rf64 ? "RF64" : "plain WAV");
  bool plainExpected = total + 72 <= 0xFFFFFFFFLL;
  return info.frames == total && rf64 != plainExpected ? 0 : 1;
}
