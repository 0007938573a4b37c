#pragma once

// The generator's own recording (--fast --keys 1,2,3,SECONDS), made once per
// test process and read back as samples at the 15385 Hz its header says.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp/core/AudioFile.h"

namespace emesig::test {

inline const std::vector<double>& GeneratorRecording150s() {
  static const std::vector<double> samples = [] {
    std::string path =
        (std::filesystem::temp_directory_path() / ("emesig_rec150_" + std::to_string(::getpid()) + ".wav"))
            .string();
    std::string command =
        std::string(EMESIG_BINARY) + " --fast --keys 1,2,3,150 --audio none --wav " + path + " > /dev/null";
    std::vector<double> out, block;
    if (std::system(command.c_str()) != 0) return out;
    dsp::AudioReader reader(path);
    while (reader.Read(block, 1 << 16), !block.empty()) out.insert(out.end(), block.begin(), block.end());
    std::remove(path.c_str());
    return out;
  }();
  return samples;
}

}  // namespace emesig::test
