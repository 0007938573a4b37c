// Whole runs of the virtual PC with its card: what the screen shows, the exit code, and
// what the card played, recorded to WAV.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Run.h"
#include "common/HostSignals.h"
#include "platform/pc/HostStop.h"
#include "platform/pc/SoundDsp.h"
#include "state/ProgramExit.h"
#include "support/ScratchDir.h"
#include "support/ScreenLayout.h"
#include "support/WavFile.h"

namespace emesig {
namespace {

using test::ExpectedLayout;
using test::ReadWav;
using Wav = test::WavContents;

namespace fs = std::filesystem;

// An absent file gives only the empty row 0, so callers check the size before indexing.
std::vector<std::string> ScreenRows(const fs::path& path) {
  std::ifstream file(path);
  std::vector<std::string> rows{""};  // rows count from 1
  for (std::string line; std::getline(file, line);) rows.push_back(line);
  return rows;
}

class CardRunTest : public ::testing::Test {
 protected:
  // An in-process run driven by the comma-separated key script, with the screen and the card's
  // recording written to the case's scratch folder.
  HostOptions FastRun(const std::string& keys) const {
    HostOptions options;
    options.fast = true;
    options.keys = ParseKeyScript(keys);
    options.screenPath = (dir / "screen.txt").string();
    options.wavPath = (dir / "card.wav").string();
    return options;
  }
  // Runs a shell command with its input and output away from any terminal.
  static int RunShell(const std::string& command) {
    // std::system returns a wait status; a shell ended by a signal gives -1 here instead of an
    // exit code.
    int status = std::system((command + " </dev/null >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static int RunBinary(const std::string& arguments) {
    return RunShell(std::string(EMESIG_BINARY) + " " + arguments);
  }

  // Declared before dir, so the scratch folder exists when dir is initialised from its root.
  test::ScratchDir scratch;
  const fs::path dir{scratch.Root()};
};

TEST_F(CardRunTest, WithoutACardTheWriteWaitFailsWithExitCodeOne) {
  // With no card the program still draws the rate report, then fails the write-port wait and exits
  // 1, leaving a readable WAV with no frames.
  int code = RunBinary("--fast --card-port none --keys 1 --screen " + (dir / "s.txt").string() + " --wav " +
                       (dir / "w.wav").string());
  EXPECT_EQ(code, 1);
  std::vector<std::string> rows = ScreenRows(dir / "s.txt");
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[3], "Sound Blaster not found!");
  // The whole rate report stands before the wait fails.
  std::vector<std::string> layout = ExpectedLayout();
  // Screen rows count from 1 and the layout from 0, hence row - 1.
  for (int row = 4; row <= 10; ++row) EXPECT_EQ(rows[row], layout[row - 1]) << "row " << row;
  EXPECT_EQ(rows[11], "WPORT failure");
  EXPECT_EQ(rows[12], "");
  Wav wav = ReadWav((dir / "w.wav").string());
  EXPECT_EQ(wav.info.frames, 0);
}

TEST_F(CardRunTest, TheReportNamesTheCardAtEveryBasePort) {
  // Six base ports, 210 to 260 hex in steps of 10 hex.
  for (int base = 0x210; base <= 0x260; base += 0x10) {
    HostOptions options = FastRun("1,2,3,4");
    options.cardPort = static_cast<uint16_t>(base);
    ASSERT_EQ(RunEmesig(options), 0) << std::hex << base;
    std::vector<std::string> rows = ScreenRows(options.screenPath);
    std::vector<std::string> layout = ExpectedLayout(base);
    for (int row = 3; row <= 10; ++row) EXPECT_EQ(rows[row], layout[row - 1]) << "row " << row;
    EXPECT_EQ(rows[11], "Pure Sinewave [Hit anykey for 64 Chip Rate]");
    // More than 25,000 bytes is over 1.6 s at about 15,385 bytes a second.
    EXPECT_GT(ReadWav(options.wavPath).info.frames, 25'000) << std::hex << base;
  }
}

TEST_F(CardRunTest, TheRecordingIsTheSameWhereverTheBufferLies) {
  std::vector<uint8_t> first;
  // The first run's bytes are the reference every later placement must match exactly.
  for (const char* address : {"16080", "2F080", "1E000", "40000"}) {
    fs::path wavPath = dir / (std::string(address) + ".wav");
    ASSERT_EQ(RunBinary(std::string("--fast --keys 1,2,3,4 --buffer-address ") + address + " --wav " +
                        wavPath.string()),
              0)
        << address;
    Wav wav = ReadWav(wavPath.string());
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_EQ(wav.info.channels, 1);
    EXPECT_EQ(wav.info.samplerate, 15385);
    // From the output command to the last key, one byte every 65 µs (and the FIFO's
    // bytes taken ahead).
    EXPECT_GT(wav.info.frames, 61'000);
    // The upper bound is 4 s of keys at 15,384.6 bytes a second, plus the FIFO's bytes.
    EXPECT_LE(wav.info.frames, 61'538 + SoundDsp::kFifoBytes);
    if (first.empty()) {
      first = wav.bytes;
    } else {
      EXPECT_TRUE(wav.bytes == first) << "buffer at " << address << " plays something else";
    }
  }
}

TEST_F(CardRunTest, AnUnwritableRecordingIsRefusedBeforeTheProgramStarts) {
  HostOptions options = FastRun("1,2,3,4");
  options.wavPath = (dir / "no-such-folder" / "card.wav").string();
  EXPECT_EQ(RunEmesig(options), kExitUsage);
  EXPECT_FALSE(fs::exists(options.screenPath));
}

TEST_F(CardRunTest, PlacementsAndPortsOutsideThePcAreRefused) {
  // The buffer must end below A0000, and a port outside the six base ports, such as 270 or 225, is
  // refused.
  const struct {
    const char* arguments;
    int code;
  } cases[] = {
      {"--buffer-address 9BFFF", 0},  // ends just below A0000
      {"--buffer-address 9C000", kExitUsage}, {"--card-port 210", 0},
      {"--card-port 270", kExitUsage},        {"--card-port 225", kExitUsage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunBinary(std::string("--fast --keys 1,2,3,4 ") + c.arguments), c.code) << c.arguments;
  }
}

TEST_F(CardRunTest, ASpentKeyScriptEndsTheRunWithAFinishedRecording) {
  // One key leaves the second prompt unanswered, so the script runs out; the recording lasts about
  // 11 s, within 100 bytes.
  HostOptions options = FastRun("1");
  EXPECT_EQ(RunEmesig(options), kExitKeysExhausted);
  // The card played on at the second prompt until the grace after the last key ran out.
  Wav wav = ReadWav(options.wavPath);
  EXPECT_NEAR(static_cast<double>(wav.info.frames), 11 * 15384.6, 100);
}

TEST_F(CardRunTest, AHostSignalEndsTheRunWithAFinishedRecording) {
  HostOptions options = FastRun("1,2,3,4");
  // Raised before the run starts, so the run stops at once with 128 plus the signal number and an
  // empty recording.
  HostSignals::Raise(SIGINT);
  int code = RunEmesig(options);
  // Cleared so the pending signal cannot end later runs in this process.
  HostSignals::Clear();
  EXPECT_EQ(code, 128 + SIGINT);
  EXPECT_EQ(ReadWav(options.wavPath).info.frames, 0);
}

TEST_F(CardRunTest, CtrlCSigtermAndSighupInRealTimeLeaveAValidRecordingOfWhatWasPlayed) {
  for (auto [name, number] : {std::pair{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}}) {
    const std::string wavPath = (dir / (std::string(name) + ".wav")).string();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child's standard streams go to /dev/null before exec; 127 reports an exec that failed.
      int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
      execl(EMESIG_BINARY, EMESIG_BINARY, "--audio", "none", "--wav", wavPath.c_str(), nullptr);
      _exit(127);
    }
    // The signal comes once the card's bytes reach the file, however slowly emesig started.
    std::error_code missing;
    uintmax_t onDisk = 0;
    // Polls every 10 ms for up to 30 s until the file is past the 80 bytes allowed for its header;
    // a missing file counts as 0.
    for (int i = 0; i < 3000 && onDisk <= 80; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      onDisk = fs::file_size(wavPath, missing);
      if (missing) onDisk = 0;
    }
    kill(pid, number);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << name;
    EXPECT_EQ(WEXITSTATUS(status), 128 + number) << name;
    // Finished at the signal: a valid file with everything that had reached it, and more.
    Wav wav = ReadWav(wavPath);
    EXPECT_GT(wav.info.frames, 0) << name;
    // At one byte a frame, every byte on disk beyond those 80 must be in the finished file.
    EXPECT_GE(static_cast<uintmax_t>(wav.info.frames), onDisk - 80) << name;
  }
}

}  // namespace
}  // namespace emesig
