// Live playback through a headless sound server: emesig runs on a pseudo-terminal as an
// operator would run it, plays the keying stage for SECONDS, and is ended by a key.
// Measures emesig's CPU against paplay's (the same keying, rendered with --fast, played
// into a second null sink over the same seconds, so both see the same host; the server
// resamples for paplay, where emesig resamples itself), the gaps
// emesig counted, the chips of its --wav that are not the program's (stale: the card
// lapped the program), the server's share of the card-to-sink latency (as the server
// reports it once a second), and the time from the ending key to silence at the sink's
// monitor (the key's moment placed in the monitor's recording by the recording's own
// clock, not by its size at the key, which lags the sink by up to the recorder's block).
// Usage, from the source tree:
//   build/bench/LiveAudio [--load] [--server pulseaudio|pipewire] [SECONDS]   (default 60)
// EMESIG=PATH in the environment runs that emesig instead of this build's.
// --load keeps every core busy (a busy loop per core at normal priority) while it plays;
// --server pipewire runs PipeWire's PulseAudio service as the private server.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const std::string kServer = std::string(EMESIG_SOURCE_DIR) + "/scripts/sound-server.sh";

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<std::pair<std::string, double>> ThreadCpu(pid_t pid);

// Of a whole process, or of one of its threads (task "/task/ID"): the scheduler's own
// count of time on a core, to the nanosecond (utime and stime come in 10 ms ticks, a
// tenth of what these runs spend a second).
double CpuSeconds(pid_t pid, const std::string& task = "") {
  if (task.empty()) {
    double sum = 0;
    for (const auto& thread : ThreadCpu(pid)) sum += thread.second;
    return sum;
  }
  std::ifstream stat("/proc/" + std::to_string(pid) + task + "/schedstat");
  double ns = 0;
  stat >> ns;
  return ns / 1e9;
}

// CPU seconds of each of a process's threads, by thread id.
std::vector<std::pair<std::string, double>> ThreadCpu(pid_t pid) {
  std::vector<std::pair<std::string, double>> threads;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  FILE* list = popen(("ls " + tasks + " 2>/dev/null").c_str(), "r");
  if (list == nullptr) return threads;
  char id[32];
  while (std::fscanf(list, "%31s", id) == 1) {
    std::ifstream comm(tasks + "/" + id + "/comm");
    std::string name;
    std::getline(comm, name);
    threads.emplace_back(std::string(id) + " " + name, CpuSeconds(pid, std::string("/task/") + id));
  }
  pclose(list);
  return threads;
}

// The server's latency for emesig's stream, microseconds: its buffer plus the sink's.
// paplay's stream beside it is listed too: only the block of emesig's own counts.
long ServerLatencyUs() {
  FILE* pipe = popen("pactl list sink-inputs 2>/dev/null", "r");
  if (pipe == nullptr) return -1;
  long total = -1, block = -1;
  bool ours = false;
  char line[512];
  auto endBlock = [&] {
    if (ours && block >= 0) total = block;
    block = -1;
    ours = false;
  };
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    long us = 0;
    if (std::strncmp(line, "Sink Input #", 12) == 0) endBlock();
    if (std::strstr(line, "application.name = \"emesig\"") != nullptr) ours = true;
    if (std::sscanf(line, " Buffer Latency: %ld usec", &us) == 1 ||
        std::sscanf(line, " Sink Latency: %ld usec", &us) == 1) {
      block = (block < 0 ? 0 : block) + us;
    }
  }
  endBlock();
  pclose(pipe);
  return total;
}

long FileSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<long>(file.tellg()) : 0;
}

double Seconds(Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// Where the monitor's recording is on the steady clock. The recorder gets the monitor in
// blocks of up to its latency (50 ms), so a file's size lags the sink by up to that: the
// moment a block has just arrived gives the smallest lag, and the start of the recording
// as steady time less the length recorded.
struct RecordingClock {
  std::string file;
  double startS = 1e300;
  void Look() {
    double now = Seconds(Clock::now());
    startS = std::min(startS, now - static_cast<double>(FileSize(file)) / 2 / 48000);
  }
  // The index of the sample the sink played at steady time t.
  long SampleAt(Clock::time_point t) const { return std::lround((Seconds(t) - startS) * 48000); }
};

// Reads what emesig writes to its terminal for duration, keeping all of it; the clocks
// given look at their recordings every millisecond meanwhile.
void Drain(int master, std::string& screen, double seconds, const std::vector<RecordingClock*>& clocks = {}) {
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  char buffer[4096];
  while (Clock::now() < until) {
    for (RecordingClock* clock : clocks) clock->Look();
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, clocks.empty() ? 20 : 1) > 0) {
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return;
      screen.append(buffer, static_cast<size_t>(n));
    }
  }
}

// A busy loop on every core at normal priority, as a loaded station computer has.
std::vector<pid_t> StartLoad() {
  std::vector<pid_t> loops;
  long cores = sysconf(_SC_NPROCESSORS_ONLN);
  for (long i = 0; i < cores; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      volatile unsigned long spin = 0;
      for (;;) {
        unsigned long next = spin;
        spin = next + 1;
      }
    }
    loops.push_back(pid);
  }
  return loops;
}

void Stop(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) kill(pid, SIGKILL);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

// Silences in what the sink's monitor recorded from index from to index to: runs of at
// least 2 ms below 1 % of full scale. The keying is a tone of constant level (a phase step
// dips it for a fraction of a millisecond), so any such run is a gap the listener heard:
// the server's underrun, or a cycle its graph left the stream out of, which the server
// itself may not tell the client of.
std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream raw(path, std::ios::binary);
  std::vector<int16_t> samples;
  int16_t sample;
  while (raw.read(reinterpret_cast<char*>(&sample), 2)) samples.push_back(sample);
  return samples;
}

struct Silences {
  int count = 0;
  long samples = 0;
  int cycles = 0;  // of them, one of PipeWire's 5.3 ms graph cycles (256 samples at 48 kHz) long
};
Silences SilencesBetween(const std::vector<int16_t>& samples, long from, long to) {
  constexpr long kShortest = 96;  // 2 ms at 48 kHz
  Silences silences;
  long run = 0;
  to = std::min(to, static_cast<long>(samples.size()));
  for (long i = std::max(from, 0L); i < to; ++i) {
    if (std::abs(samples[static_cast<size_t>(i)]) < 328) {
      ++run;
      continue;
    }
    if (run >= kShortest) {
      ++silences.count;
      silences.samples += run;
      // A cycle left out, give or take the tone's own dip into the 1 % line either side.
      constexpr long kCycle = 256, kDip = 24;
      silences.cycles += run >= kCycle - kDip && run <= kCycle + kDip;
    }
    run = 0;
  }
  return silences;
}

struct Options {
  double seconds = 60;
  bool load = false;
  std::string server = "pulseaudio";
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--load") {
      options.load = true;
    } else if (arg == "--server" && i + 1 < argc) {
      options.server = argv[++i];
    } else if (!arg.empty() && arg[0] != '-') {
      options.seconds = std::atof(arg.c_str());
    } else {
      return false;
    }
  }
  return options.seconds > 0 && (options.server == "pulseaudio" || options.server == "pipewire");
}

// The line of emesig's that starts with start, on its screen or its standard error.
std::string LineWith(const std::string& text, const std::string& start) {
  size_t at = text.find(start);
  return at == std::string::npos ? "" : text.substr(at, text.find_first_of("\r\n", at) - at);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr, "usage: LiveAudio [--load] [--server pulseaudio|pipewire] [SECONDS]\n");
    return 2;
  }
  double seconds = options.seconds;
  setenv("SOUND_SERVER", options.server.c_str(), 1);
  char dirTemplate[] = "/tmp/emesig-bench.XXXXXX";
  std::string dir = mkdtemp(dirTemplate);
  std::string record = dir + "/monitor.raw";
  std::string card = dir + "/card.wav";
  std::string reference = dir + "/reference.wav";
  // What the program writes, free of the host's timing: the chips' reference, and what
  // paplay plays beside emesig.
  constexpr double kKeyingFrom = 4.5;
  char keys[64];
  // The run's seconds of looks at the server add up to more than SECONDS: room for that.
  std::snprintf(keys, sizeof keys, "1.3,2.4,3.5,%.0f", kKeyingFrom + seconds * 1.25 + 30);
  // EMESIG=PATH measures another build of emesig (an earlier one, beside this run's figures).
  const char* emesig = std::getenv("EMESIG") != nullptr ? std::getenv("EMESIG") : EMESIG_BINARY;
  if (!Shell(std::string(emesig) + " --fast --keys " + keys + " --wav " + reference)) return 1;
  if (!Shell("bash " + kServer + " start " + dir)) return 1;
  setenv("XDG_RUNTIME_DIR", (dir + "/runtime").c_str(), 1);
  setenv("PULSE_SERVER", ("unix:" + dir + "/runtime/pulse/native").c_str(), 1);
  setenv("TERM", "xterm", 1);
  if (!Shell("pactl load-module module-null-sink sink_name=beside rate=48000 channels=1 >/dev/null"))
    return 1;
  if (!Shell("bash " + kServer + " record " + dir + " " + record)) return 1;
  // paplay's sink is kept ticking as emesig's is (the server script's keeper, a reader
  // asking for 10 ms): on PipeWire that reader sets the sink's cycle, so without it the
  // two sinks would run different graphs.
  pid_t besideKeeper = fork();
  if (besideKeeper == 0) {
    int out = open("/dev/null", O_WRONLY);
    dup2(out, 1);
    execlp("parec", "parec", "--device=beside.monitor", "--latency-msec=10", "--raw",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // What paplay played, recorded as emesig's is: the server's own gaps show in both.
  std::string besideRecord = dir + "/beside.raw";
  pid_t besideRecorder = fork();
  if (besideRecorder == 0) {
    int out = open(besideRecord.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    execlp("parec", "parec", "--device=beside.monitor", "--format=s16le", "--rate=48000", "--channels=1",
           "--latency-msec=50", "--raw", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<pid_t> load = options.load ? StartLoad() : std::vector<pid_t>{};

  // Three stage keys, then the keying plays on until the ending key below.
  winsize size{25, 80, 0, 0};
  int master = -1;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    execl(emesig, emesig, "--audio", "emesig", "--keys", "1.3,2.4,3.5", "--wav", card.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  Drain(master, screen, kKeyingFrom);
  pid_t paplay = fork();
  if (paplay == 0) {
    // With the buffer and the requests emesig asks for: paplay's own would wake it far less.
    execlp("paplay", "paplay", "--device=beside", "--latency-msec=200", "--process-time-msec=40",
           reference.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::vector<std::pair<std::string, double>> threadsBefore = ThreadCpu(child);
  double cpuBefore = CpuSeconds(child);
  double paplayBefore = CpuSeconds(paplay);
  auto playStart = Clock::now();
  std::vector<long> latencies;
  for (double left = seconds; left > 0; left -= 1) {
    Drain(master, screen, std::min(left, 1.0));
    if (long us = ServerLatencyUs(); us >= 0) latencies.push_back(us);
  }
  double cpu = CpuSeconds(child) - cpuBefore;
  std::vector<std::pair<std::string, double>> threadsAfter = ThreadCpu(child);
  double paplayCpu = CpuSeconds(paplay) - paplayBefore;
  double played = std::chrono::duration<double>(Clock::now() - playStart).count();
  Stop({paplay});
  auto paplayStop = Clock::now();

  // Half a second of looks is some ten of the recorder's blocks.
  RecordingClock recording{record}, besideClock{besideRecord};
  Drain(master, screen, 0.5, {&recording, &besideClock});
  auto key = Clock::now();
  (void)!write(master, " ", 1);
  Drain(master, screen, 0.5);
  int status = 0;
  waitpid(child, &status, 0);
  Drain(master, screen, 0.1);
  Stop(load);
  Stop({besideRecorder, besideKeeper});
  Shell("bash " + kServer + " stop " + dir);

  // The last sound at the monitor after the key: its distance from the key's mark.
  std::vector<int16_t> samples = ReadRaw(record);
  long from = recording.SampleAt(key);
  long last = from;
  for (long i = from; i < static_cast<long>(samples.size()); ++i) {
    if (std::abs(samples[static_cast<size_t>(i)]) > 328) last = i;  // 0.01 of full scale
  }
  bool soundAtKey = from < static_cast<long>(samples.size()) && last > from;
  Silences heard = SilencesBetween(samples, recording.SampleAt(playStart), from);
  // paplay's first second is the card's silent pass; the end, what the server held when it stopped.
  std::vector<int16_t> beside = ReadRaw(besideRecord);
  Silences besideHeard = SilencesBetween(beside, besideClock.SampleAt(playStart) + 48000,
                                         besideClock.SampleAt(paplayStop) - 24000);

  std::string gaps = LineWith(screen, "emesig: the sound had");
  std::string laps = LineWith(screen, "emesig: the card played");
  std::printf("server:                 %s%s\n", options.server.c_str(),
              options.load ? ", a busy loop on every core" : ", quiet");
  std::printf("played live:            %.1f s of the keying stage\n", played);
  std::printf("CPU of emesig:          %.2f %% of one core, %.2f ms per audio second\n", 100 * cpu / played,
              1000 * cpu / played);
  for (const auto& [thread, after] : threadsAfter) {
    double before = 0;
    for (const auto& [earlier, seconds] : threadsBefore) before = earlier == thread ? seconds : before;
    std::printf("  thread %-18s %.2f %% of one core\n", thread.c_str() + thread.find(' ') + 1,
                100 * (after - before) / played);
  }
  std::printf("CPU of paplay:          %.2f %% of one core; emesig %.2f times it (target at most 1.2)\n",
              100 * paplayCpu / played, paplayCpu > 0 ? cpu / paplayCpu : 0.0);
  long most = latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  if (most > 0) {
    double sum = 0;
    for (long us : latencies) sum += static_cast<double>(us);
    // The first look is before any gap could grow the buffers.
    std::printf("server latency:         %.1f ms at first, %.1f ms on average, %.1f ms at most (%zu looks)\n",
                static_cast<double>(latencies.front()) / 1000,
                sum / static_cast<double>(latencies.size()) / 1000, static_cast<double>(most) / 1000,
                latencies.size());
  } else {
    // PipeWire's PulseAudio service reports 0: the ending key to silence below still
    // holds the whole path's latency.
    std::printf("server latency:         not reported by this server\n");
  }
  std::printf("gaps counted:           %s (target none)\n", gaps.empty() ? "none" : gaps.c_str());
  std::printf(
      "heard at the monitor:   %d silence(s) of 2 ms or more while keying, %.1f ms in all, %d of them a "
      "5.3 ms cycle (target none)\n",
      heard.count, 1000.0 * static_cast<double>(heard.samples) / 48000, heard.cycles);
  std::printf(
      "paplay's, same server:  %d silence(s) of 2 ms or more, %.1f ms in all, %d of them a 5.3 ms cycle\n",
      besideHeard.count, 1000.0 * static_cast<double>(besideHeard.samples) / 48000, besideHeard.cycles);
  if (!laps.empty()) std::printf("card lapped:            %s\n", laps.c_str());
  std::fflush(stdout);
  Shell("/usr/bin/python3 " + std::string(EMESIG_SOURCE_DIR) + "/tests/scripts/card_chips.py " + card + " " +
        reference + " | sed 's/^/chips:                  /'");
  if (soundAtKey) {
    std::printf("ending key to silence:  %.1f ms at the sink's monitor (target at most 250 ms)\n",
                1000.0 * static_cast<double>(last - from) / 48000);
  } else {
    std::printf("ending key to silence:  no sound at the monitor when the key came\n");
  }
  std::printf("exit code:              %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  if (std::getenv("KEEP") == nullptr) Shell("rm -rf " + dir);
  return 0;
}
