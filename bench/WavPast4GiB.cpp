// A recording past 4 GiB for real: writes WAV_BYTES (default 4.5 GiB) to FILE, then reads the
// file back and checks its header counts every byte. `card` (the default) goes through
// emesig's recorder, 8-bit in small plays; `live` writes 16-bit blocks of 50 ms at 12 kHz
// with the header after each, as emesig-rx --record does.
// Usage: WavPast4GiB FILE [WAV_BYTES [card|live]]   (needs that much free disk; removes nothing)
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/WavStreamWriter.h"
#include "platform/host/WavRecorder.h"

namespace {

constexpr int kLiveRateHz = 12000;  // emesig-rx's sound input
constexpr size_t kLiveBlock = 600;  // 50 ms of it, as the server sends it
constexpr size_t kCardPlay = 4096;  // the card hands its bytes over in small plays
constexpr int kHeaderBytes = 80;    // both recordings' header, RF64 or not

// Emesig's recording; the first write error, or empty.
std::string WriteCard(const char* path, long long total) {
  std::vector<uint8_t> block(kCardPlay);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
  emesig::WavRecorder recorder(path);
  recorder.Start(1e6 / 65);
  for (long long left = total; left > 0;) {
    size_t n = static_cast<size_t>(std::min<long long>(left, kCardPlay));
    recorder.Play(std::span(block).first(n));
    left -= static_cast<long long>(n);
  }
  recorder.Stop();
  return recorder.Error();
}

// Emesig-rx's live recording, block by block with the header after each.
std::string WriteLive(const char* path, long long total) {
  std::vector<int16_t> block(kLiveBlock);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(i * 997);
  emesig::WavStreamWriter writer(
      path, {.samples = emesig::WavSamples::kSigned16, .rateHz = kLiveRateHz, .syncIntervalNs = 0});
  for (long long left = total; left > 0;) {
    size_t n = static_cast<size_t>(std::min<long long>(left / 2, kLiveBlock));
    if (n == 0 || !writer.Write(std::span(block).first(n))) break;
    left -= static_cast<long long>(2 * n);
  }
  writer.Close();
  return writer.Error();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc > 3 && std::strcmp(argv[3], "card") != 0 && std::strcmp(argv[3], "live") != 0)) {
    std::fprintf(stderr, "usage: WavPast4GiB FILE [WAV_BYTES [card|live]]\n");
    return 2;
  }
  const bool live = argc > 3 && std::strcmp(argv[3], "live") == 0;
  long long total = argc > 2 ? std::atoll(argv[2]) : 4'831'838'208LL;
  if (live) total -= total % 2;

  auto start = std::chrono::steady_clock::now();
  std::string error = live ? WriteLive(argv[1], total) : WriteCard(argv[1], total);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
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
  bool plainExpected = total + kHeaderBytes - 8 <= 0xFFFFFFFFLL;
  return info.frames == total / (live ? 2 : 1) && rf64 != plainExpected ? 0 : 1;
}
