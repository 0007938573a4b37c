#pragma once

// What both receiving-end tools do around their work: safe standard streams,
// option checks, one-line errors and the exit code for each kind of failure.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <new>
#include <regex>
#include <string>
#include <string_view>

#include "Version.h"
#include "common/Printable.h"
#include "dsp/core/AudioFile.h"
#include "help/HelpFormatter.h"
#include "help/PlainNumbers.h"
#include "help/SettingsFile.h"

namespace emesig::tools {

// Help laid out as the programs' help is, with examples and the exit status last, and --version.
inline void DescribeTool(CLI::App& app, const char* tool, const char* examples, const char* exitStatus) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(std::string(examples) + "\n" + exitStatus);
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.set_version_flag("--version", std::string(tool) + " " + kVersion, "Print the version and exit");
}

inline constexpr int kBadInput = 2, kInternalError = 70;

// Work shorter than this ends before a progress line could tell anything.
inline constexpr double kProgressAfterSeconds = 2.0;

// Descriptors 0-2 that the caller closed are held open, so no file this tool opens
// can take their number and receive its messages or its report: input on /dev/null,
// output on /dev/full, where every write fails as on a full disk and is reported as
// such instead of being lost without a word.
inline void KeepStandardStreamsOpen() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = fd == 0 ? open("/dev/null", O_RDONLY) : open("/dev/full", O_WRONLY);
    if (opened < 0) std::_Exit(kInternalError);
    if (opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Libraries that meet a failed allocation crash or abort instead of reporting it
// (the resampler and the FFT do, under `ulimit -v`): that, or any other crash, ends
// the tool with one line and the internal-error code rather than a signal.
// Sanitizer builds keep their own handlers, which say more.
inline void EndCrashesAsInternalErrors(const char* tool) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  static char line[128];
  static char altStack[1 << 16];  // a stack overflow still reaches the handler
  std::snprintf(line, sizeof line, "%s: internal error: the tool crashed (out of memory in a library?)\n",
                tool);
  stack_t stack{};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  sigaltstack(&stack, nullptr);
  struct sigaction action {};
  action.sa_handler = [](int) {
    ssize_t ignored = write(STDERR_FILENO, line, std::strlen(line));
    (void)ignored;
    _exit(kInternalError);
  };
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL}) sigaction(signal, &action, nullptr);
#else
  (void)tool;
#endif
}

// The one escaper, by the name the tools' code calls it.
using emesig::Printable;

inline int Fail(const char* tool, const std::string& message, int code) {
  std::cout.flush();
  std::cerr << tool << ": " << Printable(message) << "\n";
  return code;
}

// A number, finite, within [lo, hi]: the library's own range check lets NaN through.
inline CLI::Validator Finite(double lo, double hi) {
  return CLI::Validator(
      [lo, hi](std::string& text) -> std::string {
        char* end = nullptr;
        double v = std::strtod(text.c_str(), &end);
        if (text.empty() || end != text.c_str() + text.size()) return "not a number: '" + text + "'";
        if (!std::isfinite(v)) return "'" + text + "' is not a finite number";
        if (v < lo || v > hi) {
          return "'" + text + "' is outside " + CLI::detail::to_string(lo) + " to " +
                 CLI::detail::to_string(hi);
        }
        return {};
      },
      "");
}

// A whole number from 0 to 2^64-1, written in decimal digits only.
inline CLI::Validator Unsigned64() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        errno = 0;
        if (digits) std::strtoull(text.c_str(), nullptr, 10);
        return digits && errno == 0 ? ""
                                    : "'" + text + "' is not a whole number from 0 to 18446744073709551615";
      },
      "");
}

inline CLI::Validator NonEmpty() {
  return CLI::Validator([](std::string& text) -> std::string { return text.empty() ? "an empty value" : ""; },
                        "");
}

// The option library's range message ("Value 5 not in range 1.000000 to 300000.000000")
// said as the tools' own checks say it: "'5' is outside 1 to 300000".
inline std::string PlainRangeMessage(std::string message) {
  static const std::regex range("Value (\\S+) not in range (\\S+) to (\\S+)");
  std::smatch match;
  if (!std::regex_search(message, match, range)) return message;
  auto plain = [](std::string number) {
    if (number.find('.') != std::string::npos) {
      number.erase(number.find_last_not_of('0') + 1);
      if (number.back() == '.') number.pop_back();
    }
    return number;
  };
  return match.prefix().str() + "'" + match[1].str() + "' is outside " + plain(match[2]) + " to " +
         plain(match[3]) + match.suffix().str();
}

// Parses the command line over the settings file; a refusal is one line and kBadInput.
inline int Parse(CLI::App& app, const char* tool, int argc, char** argv, bool& done) {
  done = true;
  RequirePlainDecimalNumbers(app);
  SettingsFile settings(app, argc, argv);
  try {
    app.parse(argc, argv);
    if (settings.ShowRequested()) {
      std::cout << settings.Shown(app);
      return 0;
    }
  } catch (const CLI::Success& e) {  // --help or --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return Fail(tool, PlainRangeMessage(e.what()), kBadInput);
  }
  done = false;
  return 0;
}

// Runs the tool's work: a file it cannot read or write is bad input (2); running
// out of memory or any other failure is the tool's own fault (70).
inline int Run(const char* tool, const std::function<int()>& work) {
  try {
    return work();
  } catch (const dsp::AudioError& e) {
    return Fail(tool, e.what(), kBadInput);
  } catch (const std::bad_alloc&) {
    return Fail(tool, "internal error: out of memory", kInternalError);
  } catch (const std::exception& e) {
    return Fail(tool, std::string("internal error: ") + e.what(), kInternalError);
  }
}

}  // namespace emesig::tools
