#pragma once

#include <string>

#include "dsp/deep/DeepSearch.h"
#include "dsp/receiver/Receiver.h"
#include "moon/MoonOptions.h"

namespace emesig::tools {

// What one call of the tool asks of each input.
struct DecodeRequest {
  dsp::ReceiverSettings settings;
  dsp::DeepSearchSettings deep;
  bool deepSearch = false;
  bool json = false, text = false;
  bool several = false;  // more than one input: reports are told apart
  bool moon = false;
  bool quiet = false;  // no progress line, on a terminal either
  moon::MoonOptions moonOptions;
  int channel = 1;  // 1-based
  std::string plotPath, labelsPath;
};

// What --deep searches with: the request's own, the carrier search's window and drift.
dsp::DeepSearchSettings DeepSettings(const DecodeRequest& request);

// The outcome of one input, as an exit status: 0 signal found, 1 none, 2 the
// input could not be read (said on stderr), 3 a report or file not written.
int DecodeFile(const char* tool, const std::string& file, const DecodeRequest& request, bool firstReport);

}  // namespace emesig::tools
