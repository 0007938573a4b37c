#pragma once
// The files a run writes besides its recording, checked before anything starts.
#include <string>

namespace emesig {

// The --screen file: opened before the run, so a path that cannot be written is refused
// up front, and written (replacing what it held) when the run ends. "-" is standard output.
class ScreenFile {
 public:
  // Throws std::runtime_error with a one-line reason when the file cannot be opened.
  explicit ScreenFile(const std::string& path);
  ~ScreenFile();
  ScreenFile(const ScreenFile&) = delete;
  ScreenFile& operator=(const ScreenFile&) = delete;

  bool Write(const std::string& text);
  // Removes the file again when this run created it: the run was refused after all.
  void Discard();

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
};

// Why --wav and --screen cannot both be written (they are one file), or empty. Compared
// by device and inode where the files exist, and by their normalised paths.
std::string SameFileProblem(const std::string& wavPath, const std::string& screenPath);

}  // namespace emesig
