#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace emesig::dsp {

// Anything wrong with an input or output file; the message is one line for the user.
struct AudioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Which file a descriptor or a name leads to, so one file cannot be both input and output.
struct FileIdentity {
  bool known = false;
  uint64_t device = 0, inode = 0;
  bool SameFileAs(const FileIdentity& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};
FileIdentity IdentityOfDescriptor(int fd);
// Unknown when nothing exists under the name yet; "-" is standard output.
FileIdentity IdentityOfOutput(const std::string& path);

// The name a path is shown under in messages ("standard input" for "-").
std::string ShownName(const std::string& path, bool output = false);

struct SndfileCloser {
  void operator()(SNDFILE* file) const;
};

// Mono audio already in memory (a live capture) that an AudioReader reads as it
// would a file of it. Must not change while it is read.
class HeldAudio {
 public:
  virtual ~HeldAudio() = default;
  virtual int64_t Frames() const = 0;
  // Frames [first, first + out.size()), all within Frames().
  virtual void Copy(int64_t first, std::span<double> out) const = 0;
};

// Reads one channel (the first unless chosen) of any file libsndfile opens, block
// by block, as doubles in -1..1. "-" reads standard input; a pipe is read once, front to back, and its
// length may be unknown until the end.
class AudioReader {
 public:
  explicit AudioReader(const std::string& path);
  // Reads held audio at `rate` under `name`: seekable, one channel, length known.
  AudioReader(std::string name, double rate, std::shared_ptr<const HeldAudio> held);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const std::string& Name() const { return name_; }
  double Rate() const { return rate_; }
  // The length the header gives, or 0 when the stream does not say (a pipe).
  int64_t Frames() const { return frames_; }
  int Channels() const { return channels_; }
  // The channel read, 0-based; throws AudioError naming the file's channel count
  // when it has no such channel.
  void SelectChannel(int channel);
  int Channel() const { return channel_; }
  int64_t FramesRead() const { return framesRead_; }
  bool Seekable() const { return seekable_; }
  const FileIdentity& Identity() const { return identity_; }

  // Replaces `out` with up to `count` samples; empty at the end. A file that ends
  // before the length its header promises throws.
  void Read(std::vector<double>& out, size_t count);
  // Back to the first frame; only for a seekable file.
  void Rewind();

 private:
  std::unique_ptr<SNDFILE, SndfileCloser> file_;
  std::shared_ptr<const HeldAudio> held_;  // instead of a file
  int fd_ = -1;                            // ours to close when we opened it
  std::string name_;
  double rate_ = 0;
  int64_t frames_ = 0;
  int channels_ = 0;
  int channel_ = 0;
  int64_t framesRead_ = 0;
  bool seekable_ = false;
  bool ended_ = false;
  FileIdentity identity_;
  std::vector<double> interleaved_;
};

// Writes mono 16-bit PCM block by block. The container follows the file name (WAV
// unless .flac/.aiff/.au); "-" writes standard output: WAV into a file, Sun AU into
// a pipe (WAV cannot be written without seeking back to its header).
class PcmWriter {
 public:
  PcmWriter(const std::string& path, int rate);
  ~PcmWriter();
  PcmWriter(const PcmWriter&) = delete;
  PcmWriter& operator=(const PcmWriter&) = delete;

  void Write(const std::vector<double>& samples);
  // Finishes the header; throws when the file could not be completed.
  void Close();

 private:
  std::unique_ptr<SNDFILE, SndfileCloser> file_;
  std::string name_;
  std::vector<short> block_;
};

// One-shot form of PcmWriter.
void WritePcm16(const std::string& path, const std::vector<double>& samples, int rate);

}  // namespace emesig::dsp
