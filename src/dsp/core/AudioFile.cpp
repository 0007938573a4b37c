#include "dsp/core/AudioFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "dsp/core/SignalFormat.h"

namespace emesig::dsp {

namespace {

// A streamed header that cannot know its length reports an absurd one; beyond this
// (years of audio) the length is taken as unknown.
constexpr int64_t kUnknownLength = int64_t{1} << 42;

// The format a name asks for: WAV without an extension (and on standard output); a
// name that asks for a format not written here (a lossy .mp3 or .ogg, say) is refused
// rather than given a WAV under a name that says otherwise.
int FormatForName(const std::string& path, const std::string& shown) {
  auto slash = path.find_last_of('/');
  auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  }
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == "wav" || ext == "wave") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ext == "aiff" || ext == "aif") return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
  if (ext == "au") return SF_FORMAT_AU | SF_FORMAT_PCM_16;
  throw AudioError(shown + ": cannot write ." + ext + " files; the output is .wav, .flac, .aiff or .au");
}

// libsndfile takes a file with a run of set bits near its start for MPEG audio and
// decodes noise out of it. A real MPEG file starts with an ID3 tag or a frame header
// with a defined bit rate and sample rate; anything else is not taken for one.
bool LooksLikeMpeg(int fd) {
  unsigned char head[4] = {};
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head))
    return true;  // a pipe: cannot tell
  if (head[0] == 'I' && head[1] == 'D' && head[2] == '3') return true;
  bool sync = head[0] == 0xFF && (head[1] & 0xE0) == 0xE0;
  int version = (head[1] >> 3) & 3, layer = (head[1] >> 1) & 3;
  int bitrate = head[2] >> 4, sampleRate = (head[2] >> 2) & 3;
  // Field values the MPEG audio frame header reserves or leaves undefined.
  const int kReservedVersion = 1, kLayerReserved = 0, kFreeBitrate = 0, kBadBitrate = 15, kReservedRate = 3;
  return sync && version != kReservedVersion && layer != kLayerReserved && bitrate != kFreeBitrate &&
         bitrate != kBadBitrate && sampleRate != kReservedRate;
}

// Standard error held on /dev/null while it lives: libsndfile's MP3 decoder writes its
// notes there while it probes a file, and the tool's own one-line error says what matters.
class QuietStandardError {
 public:
  QuietStandardError() : saved_(dup(STDERR_FILENO)) {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) close(null);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

FileIdentity FromStat(const struct stat& st) {
  return {true, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

void SndfileCloser::operator()(SNDFILE* file) const { sf_close(file); }

FileIdentity IdentityOfDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  return FromStat(st);
}

FileIdentity IdentityOfOutput(const std::string& path) {
  if (path == "-") return IdentityOfDescriptor(STDOUT_FILENO);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return FromStat(st);
}

std::string ShownName(const std::string& path, bool output) {
  if (path == "-") return output ? "standard output" : "standard input";
  return path;
}

AudioReader::AudioReader(const std::string& path) : name_(ShownName(path)) {
  if (path.empty()) throw AudioError("the input file name is empty");
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw AudioError(name_ + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (fstat(fd_, &st) == 0) {
    identity_ = FromStat(st);
    if (S_ISDIR(st.st_mode)) {
      if (fd_ != STDIN_FILENO) close(fd_);
      throw AudioError(name_ + ": is a directory");
    }
  }
  SF_INFO info{};
  // The descriptor stays ours: libsndfile does not close it, on success or failure.
  {
    QuietStandardError quiet;  // the MP3 decoder's notes while it probes the file
    file_.reset(sf_open_fd(fd_, SFM_READ, &info, SF_FALSE));
  }
  if (!file_) {
    std::string message = sf_strerror(nullptr);
    if (fd_ != STDIN_FILENO) close(fd_);
    // libsndfile says this of any regular file whose format it does not know.
    if (S_ISREG(st.st_mode) && message.find("does not exist") != std::string::npos) {
      message = "not a sound file of a known format";
    }
    throw AudioError(name_ + ": " + message);
  }
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && !LooksLikeMpeg(fd_)) {
    file_.reset();
    if (fd_ != STDIN_FILENO) close(fd_);
    throw AudioError(name_ + ": not a sound file of a known format");
  }
  rate_ = info.samplerate;
  channels_ = info.channels;
  seekable_ = info.seekable != 0;
  frames_ = info.frames >= kUnknownLength ? 0 : info.frames;
  try {
    if (channels_ < 1) throw AudioError(name_ + ": no audio channels");
    if (info.frames <= 0) throw AudioError(name_ + ": the file holds no audio samples");
    if (rate_ < kMinimumInputRate) {
      throw AudioError(name_ + ": sample rate " + std::to_string(info.samplerate) +
                       " Hz; emesig's tools read 8000 Hz and above");
    }
  } catch (...) {
    file_.reset();
    if (fd_ != STDIN_FILENO) close(fd_);
    throw;
  }
  // Normalise integer formats to -1..1 regardless of width, so levels do not depend on format.
  sf_command(file_.get(), SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
}

AudioReader::AudioReader(std::string name, double rate, std::shared_ptr<const HeldAudio> held)
    : held_(std::move(held)), name_(std::move(name)), rate_(rate), channels_(1), seekable_(true) {
  frames_ = held_->Frames();
}

AudioReader::~AudioReader() {
  file_.reset();
  if (fd_ >= 0 && fd_ != STDIN_FILENO) close(fd_);
}

void AudioReader::Read(std::vector<double>& out, size_t count) {
  out.clear();
  if (held_) {
    auto take =
        static_cast<size_t>(std::clamp<int64_t>(frames_ - framesRead_, 0, static_cast<int64_t>(count)));
    out.resize(take);
    held_->Copy(framesRead_, out);
    for (double& v : out) v = std::isfinite(v) ? v : 0.0;
    framesRead_ += static_cast<int64_t>(take);
    return;
  }
  if (ended_) return;
  size_t want = count;
  if (frames_ > 0) {
    int64_t left = frames_ - framesRead_;
    if (left <= 0) return;
    want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(count)));
  }
  interleaved_.resize(want * static_cast<size_t>(channels_));
  sf_count_t got = sf_readf_double(file_.get(), interleaved_.data(), static_cast<sf_count_t>(want));
  if (got <= 0) {
    if (frames_ > 0) {
      throw AudioError(name_ + ": truncated: " + std::to_string(framesRead_) + " of " +
                       std::to_string(frames_) + " frames readable");
    }
    ended_ = true;
    return;
  }
  out.resize(static_cast<size_t>(got));
  for (size_t i = 0; i < out.size(); ++i) {
    double v = interleaved_[i * static_cast<size_t>(channels_) + static_cast<size_t>(channel_)];
    out[i] = std::isfinite(v) ? v : 0.0;
  }
  framesRead_ += got;
}

void AudioReader::SelectChannel(int channel) {
  if (channel < 0 || channel >= channels_) {
    throw AudioError(name_ + ": has " + std::to_string(channels_) +
                     (channels_ == 1 ? " channel" : " channels") + ", no channel " +
                     std::to_string(channel + 1));
  }
  channel_ = channel;
}

void AudioReader::Rewind() {
  if (held_) {
    framesRead_ = 0;
    return;
  }
  if (!seekable_ || sf_seek(file_.get(), 0, SEEK_SET) != 0)
    throw AudioError(name_ + ": cannot be read a second time");
  framesRead_ = 0;
  ended_ = false;
}

PcmWriter::PcmWriter(const std::string& path, int rate) : name_(ShownName(path, true)) {
  if (path.empty()) throw AudioError("the output file name is empty");
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  if (path == "-") {
    struct stat st {};
    bool file = fstat(STDOUT_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    info.format = file ? FormatForName(".wav", name_) : FormatForName(".au", name_);
    file_.reset(sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE));
  } else {
    info.format = FormatForName(path, name_);
    file_.reset(sf_open(path.c_str(), SFM_WRITE, &info));
  }
  if (!file_) throw AudioError(name_ + ": " + sf_strerror(nullptr));
}

PcmWriter::~PcmWriter() = default;

void PcmWriter::Write(const std::vector<double>& samples) {
  block_.resize(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    double v = std::clamp(samples[i], -1.0, 32767.0 / 32768.0);
    block_[i] = static_cast<short>(std::lrint(v * 32768.0));
  }
  sf_count_t n = static_cast<sf_count_t>(block_.size());
  if (sf_write_short(file_.get(), block_.data(), n) != n)
    throw AudioError(name_ + ": " + sf_strerror(file_.get()));
}

void PcmWriter::Close() {
  if (!file_) return;
  sf_write_sync(file_.get());
  int error = sf_error(file_.get());
  std::string message = sf_strerror(file_.get());
  int closed = sf_close(file_.release());
  if (error != SF_ERR_NO_ERROR) throw AudioError(name_ + ": " + message);
  if (closed != 0) throw AudioError(name_ + ": " + sf_error_number(closed));
}

void WritePcm16(const std::string& path, const std::vector<double>& samples, int rate) {
  PcmWriter writer(path, rate);
  const size_t kBlock = 65536;
  std::vector<double> block;
  for (size_t start = 0; start < samples.size(); start += kBlock) {
    block.assign(samples.begin() + static_cast<long>(start),
                 samples.begin() + static_cast<long>(std::min(samples.size(), start + kBlock)));
    writer.Write(block);
  }
  writer.Close();
}

}  // namespace emesig::dsp
