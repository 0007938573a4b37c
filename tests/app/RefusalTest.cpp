// Options and files emesig cannot work with: refused before anything starts, with one
// line on stderr that says why, and no file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/Printable.h"
#include "platform/pc/HostStop.h"
#include "state/ProgramExit.h"
#include "support/RunProgram.h"
#include "support/WavFile.h"

namespace emesig {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using test::RunEmesigBinary;
using test::ScratchDir;

// "{dir}" in an argument stands for the scratch folder of the case.
std::vector<std::string> Expand(std::vector<std::string> args, const std::string& dir) {
  for (std::string& arg : args) {
    for (size_t at; (at = arg.find("{dir}")) != std::string::npos;) arg.replace(at, 5, dir);
  }
  return args;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Refusal, BadOptionsAndFilesExitWithOneLineAndLeaveNoFile) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* told;  // a part of the one stderr line
  } cases[] = {
      // Buffer addresses whose end wraps round in 32 bits.
      {{"--buffer-address", "FFFFF000"}, kExitUsage, "must end below A0000"},
      {{"--buffer-address", "FFFFFFFF"}, kExitUsage, "must end below A0000"},
      {{"--buffer-address", "FFFFC000"}, kExitUsage, "must end below A0000"},
      {{"--buffer-address", "100000000"}, kExitUsage, "not a hexadecimal number"},
      // Empty values are slips, not "not given".
      {{"--wav", ""}, kExitUsage, "--wav needs a value"},
      {{"--screen", ""}, kExitUsage, "--screen needs a value"},
      {{"--card-port", ""}, kExitUsage, "--card-port needs a value"},
      {{"--buffer-address", ""}, kExitUsage, "--buffer-address needs a value"},
      {{"--audio", ""}, kExitUsage, "--audio needs a value"},
      {{"--keys", ""}, kExitUsage, "--keys needs a value"},
      // A live level is an attenuation, finite, 0 dB at most.
      {{"--level", "nan"}, kExitUsage, "not a decimal number"},
      {{"--level", "3"}, kExitUsage, "outside -100 to 0"},
      // A schedule needs a UTC time of day, a whole number of seconds and tx or rx.
      {{"--start-at", "7:00"}, kExitUsage, "not a UTC time HH:MM or HH:MM:SS"},
      {{"--start-at", ""}, kExitUsage, "--start-at needs a value"},
      {{"--period", "0"}, kExitUsage, "not a whole number of seconds from 1 to 3600"},
      {{"--period", "60", "--first", "both"}, kExitUsage, "neither tx nor rx"},
      {{"--first", "rx"}, kExitUsage, "--first goes with --period"},
      {{"--period", "60", "--rig-no-qsy-tx"}, kExitUsage, "--rig-no-qsy-tx goes with --track-doppler"},
      // Control characters from an argument come out escaped, on the one line.
      {{"--keys", "\x1b]0;x\a"}, kExitUsage, "'\\e]0;x\\x07'"},
      {{"--keys", "1:a\nb"}, kExitUsage, "unknown key 'a\\nb'"},
      {{"--card-port", "2\r20"}, kExitUsage, "'2\\r20'"},
      {{"--\x9b"
        "2J"},
       kExitUsage,
       "\\x9b2J"},
      {{"--wav",
        "{dir}/\xc2\x9b"
        "2J/x.wav"},
       kExitUsage,
       "\\u009b2J"},
      // One file for both outputs, by name or through a link.
      {{"--wav", "{dir}/a.wav", "--screen", "{dir}/a.wav"}, kExitUsage, "the same file"},
      {{"--wav", "{dir}/a.wav", "--screen", "{dir}/../case/./a.wav"}, kExitUsage, "the same file"},
      {{"--wav", "{dir}/link.wav", "--screen", "{dir}/real.txt"}, kExitUsage, "the same file"},
      // Outputs that cannot be written, found before the run: the other is not made.
      {{"--wav", "{dir}/a.wav", "--screen", "{dir}/no-folder/s.txt"}, kExitUsage, "cannot write the screen"},
      {{"--wav", "{dir}/no-folder/a.wav", "--screen", "{dir}/s.txt"},
       kExitUsage,
       "cannot write the WAV file"},
      {{"--wav", "{dir}", "--screen", "{dir}/s.txt"}, kExitUsage, "cannot write the WAV file"},
  };
  for (const auto& c : cases) {
    ScratchDir scratch;
    const std::string dir = scratch.Path("case");
    fs::create_directory(dir);
    // A link and the file it names: exist before the run, and stay as they were.
    { std::ofstream(dir + "/real.txt") << "kept"; }
    fs::create_symlink(dir + "/real.txt", dir + "/link.wav");
    std::vector<std::string> args = Expand(c.args, dir);
    if (c.args.front() != "--keys") args.insert(args.begin(), {"--keys", "1,2,3,4"});
    args.insert(args.begin(), "--fast");
    std::string shown = Printable(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));

    ProgramRun run = RunEmesigBinary(args);
    EXPECT_EQ(run.exitCode, c.code) << shown;
    EXPECT_EQ(std::count(run.stderrText.begin(), run.stderrText.end(), '\n'), 1)
        << shown << ": " << run.stderrText;
    EXPECT_EQ(run.stderrText.rfind("emesig: ", 0), 0u) << shown << ": " << run.stderrText;
    EXPECT_NE(run.stderrText.find(c.told), std::string::npos) << shown << ": " << run.stderrText;
    EXPECT_EQ(run.stderrText.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(FilesIn(dir), (std::vector<std::string>{"link.wav", "real.txt"})) << shown;
    EXPECT_EQ(test::ReadTextFile(dir + "/real.txt"), "kept") << shown;
    EXPECT_TRUE(run.stdoutText.empty()) << shown;
  }
}

// Ends that are the program's own but not a success still say why, in one line.
TEST(Refusal, AFailingEndOfTheProgramIsToldOnStderr) {
  ProgramRun run = RunEmesigBinary({"--fast", "--keys", "1,2,3,4", "--card-port", "none"});
  EXPECT_EQ(run.exitCode, kExitWriteFailure);
  EXPECT_EQ(run.stderrText, "emesig: WPORT failure: there is no sound card (--card-port none)\n");
}

// A closed standard stream must not become the recording: the WAV holds the card's bytes
// and nothing else, however the streams were left.
TEST(Refusal, ClosedStandardStreamsNeverLandInTheRecording) {
  ScratchDir scratch;
  const std::string emesig = EMESIG_BINARY;
  const std::string run = emesig + " --fast --keys 1,2,3,4 --audio x --wav ";
  ASSERT_EQ(std::system((run + scratch.Path("open.wav") + " --screen " + scratch.Path("s.txt") +
                         " </dev/null >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::vector<uint8_t> expected = test::ReadWav(scratch.Path("open.wav")).bytes;
  ASSERT_FALSE(expected.empty());
  const struct {
    const char* name;
    const char* redirections;  // --audio x with --fast says a line on stderr
  } cases[] = {
      {"stderr", " --screen - <&- >/dev/null 2>&-"},
      {"stdout", " --screen - </dev/null >&- 2>/dev/null"},
      {"all three", " --screen - <&- >&- 2>&-"},
  };
  for (const auto& c : cases) {
    const std::string wav = scratch.Path(std::string(c.name) + ".wav");
    std::system((run + "'" + wav + "'" + c.redirections).c_str());
    EXPECT_EQ(fs::file_size(wav), fs::file_size(scratch.Path("open.wav"))) << c.name;
    EXPECT_TRUE(test::ReadWav(wav).bytes == expected) << c.name;
  }
}

}  // namespace
}  // namespace emesig
