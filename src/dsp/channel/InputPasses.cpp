/*
 * Resamples the input to the output rate and hands it out block by block, one pass after another.
 * NextBlock takes each block either from the reader through the resampler (FromReader) or, once a
 * non-seekable input has been copied, from the temporary file; Next adds progress reports on top.
 * Rewind must come between passes: for a seekable input it restarts the reader with a fresh
 * resampler, otherwise it finishes the copy and switches to replaying it. Tell weighs the samples
 * read so far in this pass by the passes' costs.
 */
#include "dsp/channel/InputPasses.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <string>

namespace emesig::dsp {

namespace {

constexpr size_t kBlock = 1 << 16;

}  // namespace

InputPasses::InputPasses(AudioReader& reader, double outRate)
    : reader_(reader), outRate_(outRate), resampler_(std::make_unique<Resampler>(reader.Rate(), outRate)) {
  // Only an input that cannot be sought gets a spool; a seekable one is simply read again on each
  // pass.
  if (!reader_.Seekable()) {
    spool_ = std::tmpfile();
    if (!spool_) throw AudioError(reader_.Name() + ": no temporary file to hold it: " + std::strerror(errno));
  }
}

InputPasses::~InputPasses() {
  if (spool_) std::fclose(spool_);
}

bool InputPasses::FromReader(std::vector<double>& out) {
  out.clear();
  // A block may give the resampler nothing to output yet, so reading goes on until something comes
  // out; an empty read means the end, and the resampler's tail is flushed exactly once.
  while (out.empty()) {
    if (flushed_) return false;
    reader_.Read(block_, kBlock);
    if (block_.empty()) {
      resampler_->Flush(out);
      flushed_ = true;
    } else {
      resampler_->Process(block_, out);
    }
  }
  return true;
}

bool InputPasses::Next(std::vector<double>& out) {
  bool more = NextBlock(out);
  if (progress_) Tell(out.size());
  return more;
}

void InputPasses::Follow(Progress* progress, std::vector<double> passCosts) {
  progress_ = progress;
  passCosts_ = std::move(passCosts);
  // A pipe's length is known once it has been read through.
  if (reader_.Frames() > 0) perPass_ = static_cast<double>(reader_.Frames()) * outRate_ / reader_.Rate();
}

void InputPasses::Tell(size_t samples) {
  read_ += static_cast<double>(samples);
  if (pass_ >= passCosts_.size()) return;
  // For a pipe on its first pass perPass_ is 0, so the share stays 0; with costs {1, 1, 5},
  // halfway through the second pass gives (1 + 0.5) / 7 ≈ 0.21.
  const double share = perPass_ > 0 ? std::min(read_ / perPass_, 1.0) : 0;
  const auto current = passCosts_.begin() + static_cast<std::ptrdiff_t>(pass_);
  const double before = std::accumulate(passCosts_.begin(), current, 0.0);
  const double total = std::accumulate(passCosts_.begin(), passCosts_.end(), 0.0);
  progress_->Update((before + share * *current) / total,
                    "pass " + std::to_string(pass_ + 1) + " of " + std::to_string(passCosts_.size()));
}

bool InputPasses::NextBlock(std::vector<double>& out) {
  if (replaying_) {
    out.resize(kBlock);
    size_t got = std::fread(out.data(), sizeof(double), kBlock, spool_);
    // A clean end of file reads 0 without an error and ends the replayed pass.
    if (got == 0 && std::ferror(spool_))
      throw AudioError(reader_.Name() + ": its temporary copy could not be read");
    out.resize(got);
    return got > 0;
  }
  if (!FromReader(out)) return false;
  // First-pass blocks are spooled already resampled, so replaying never runs the resampler again.
  if (spool_ && std::fwrite(out.data(), sizeof(double), out.size(), spool_) != out.size()) {
    throw AudioError(reader_.Name() + ": its temporary copy could not be written: " + std::strerror(errno));
  }
  return true;
}

void InputPasses::Rewind() {
  // A pipe's first-pass count becomes its length; reading the rest through Next also counts and
  // spools it.
  if (progress_ && pass_ == 0 && perPass_ <= 0) {
    std::vector<double> rest;  // the pipe's unread end counts in its length
    if (spool_ && !replaying_)
      while (Next(rest)) {
      }
    perPass_ = read_;
  }
  ++pass_;
  read_ = 0;
  if (spool_) {
    // Whatever the first pass left unread still belongs in the copy.
    std::vector<double> rest;
    if (!replaying_)
      while (Next(rest)) {
      }
    if (std::fflush(spool_) != 0)
      throw AudioError(reader_.Name() + ": its temporary copy could not be written");
    std::rewind(spool_);
    replaying_ = true;
    return;
  }
  // The resampler is rebuilt because the old one has been flushed and holds the end of the last
  // pass.
  reader_.Rewind();
  resampler_ = std::make_unique<Resampler>(reader_.Rate(), outRate_);
  flushed_ = false;
}

}  // namespace emesig::dsp
