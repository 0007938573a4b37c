/*
 * Checks the output files before a run and writes the screen file at its end. ScreenFile opens its
 * path up front without truncating it, so an unwritable path is refused early and an existing file
 * survives a refused run. Write replaces the contents once the run ends, and Discard removes the
 * file if this run created it. SameFileProblem refuses --wav and --screen that name one file.
 */
#include "app/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "common/Printable.h"

namespace emesig {

namespace {

// Resolves the existing part of the path, symlinks included. On an error it falls back to a purely
// lexical form, so "out/../a.wav" still matches "a.wav".
std::filesystem::path Normalised(const std::string& path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  return error ? std::filesystem::path(path).lexically_normal() : full.lexically_normal();
}

// Both must be regular files, so two names for one device node are not treated as the same file.
bool SameRegularFile(const struct stat& a, const struct stat& b) {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

ScreenFile::ScreenFile(const std::string& path) : path_(path) {
  if (path == "-") {
    fd_ = STDOUT_FILENO;
    return;
  }
  struct stat info = {};
  bool existed = ::stat(path.c_str(), &info) == 0;
  // Not truncated yet: a refused or failed run leaves an existing file as it was.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw std::runtime_error("cannot write the screen to " + Printable(path) + ": " + std::strerror(errno));
  }
  created_ = !existed;
}

ScreenFile::~ScreenFile() {
  if (fd_ > STDERR_FILENO) ::close(fd_);
}

bool ScreenFile::Write(const std::string& text) {
  if (fd_ < 0) return false;
  if (fd_ == STDOUT_FILENO) {
    if (std::fflush(stdout) != 0) return false;  // what went before through stdio comes first
  } else {
    struct stat info = {};
    // Truncation happens only now, at the end, and only for regular files; a pipe or terminal is
    // written as is.
    if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd_, 0) != 0) return false;
  }
  const char* data = text.data();
  size_t left = text.size();
  // Loops over short writes and retries on EINTR. A return of 0 counts as failure so the loop
  // cannot spin.
  while (left > 0) {
    ssize_t n = ::write(fd_, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void ScreenFile::Discard() {
  if (created_) ::unlink(path_.c_str());
  created_ = false;
}

std::string SameFileProblem(const std::string& wavPath, const std::string& screenPath) {
  if (wavPath.empty() || screenPath.empty()) return {};
  const std::string same = "--wav and --screen name the same file " + Printable(wavPath);
  struct stat wav = {}, screen = {};
  bool wavExists = ::stat(wavPath.c_str(), &wav) == 0;
  // Catches a redirect such as "--wav out.wav --screen - > out.wav".
  if (screenPath == "-") {
    bool stdoutIsWav = wavExists && ::fstat(STDOUT_FILENO, &screen) == 0 && SameRegularFile(wav, screen);
    return stdoutIsWav ? "--screen - writes to standard output, which is the --wav file " + Printable(wavPath)
                       : std::string();
  }
  if (Normalised(wavPath) == Normalised(screenPath)) return same;
  if (wavExists && ::stat(screenPath.c_str(), &screen) == 0 && SameRegularFile(wav, screen)) return same;
  return {};
}

}  // namespace emesig
