#pragma once
// The rig's frequencies through rigctld, on the same bounded connection as PTT:
// "F"/"f" set and read the receive (main VFO) frequency, "I"/"i" the transmit
// frequency in split, "S 1 VFOB" turns split on.
#include <cstdint>
#include <string>

#include "platform/host/RigctldLink.h"

namespace emesig {

enum class RigDial { kReceive, kTransmit };

class RigFrequencyLink {
 public:
  // `split`: the transmit frequency is split's (a rig that transmits on its
  // second VFO); without it both dials are the main VFO's frequency.
  RigFrequencyLink(const PttConfig& config, bool split) : link_(config), split_(split) {}

  // Each returns "" on success, else the reason in a few words; a lost
  // connection is made anew on the next call.
  std::string Set(RigDial dial, int64_t hz);
  std::string Read(RigDial dial, int64_t& hz);
  // Sets and reads back: "" only when the rig reports the frequency set.
  std::string SetAndConfirm(RigDial dial, int64_t hz);

 private:
  std::string Ready();
  std::string Ask(const std::string& command, std::string& reply);
  bool Split(RigDial dial) const { return split_ && dial == RigDial::kTransmit; }

  RigctldLink link_;
  bool split_;
  bool splitOn_ = false;
};

}  // namespace emesig
