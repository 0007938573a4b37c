#pragma once
// The live sound path of a real-time run: the card's bytes go to the sound server,
// and bus time follows the device that plays them.
#include <cstdint>
#include <string>

#include "platform/AudioOutput.h"
#include "platform/DeviceTime.h"
#include "platform/LiveCardSink.h"
#include "platform/LiveFeed.h"
#include "platform/TimeBase.h"

namespace emesig {

class LiveAudio {
 public:
  LiveAudio() = default;
  ~LiveAudio() { Close(); }
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Opens device ("" the default). Returns "" or a one-line reason why there is no sound.
  std::string Start(const std::string& device) { return output_.Start(device); }
  // Bus time for the PC; it keeps to the wall clock whenever the device does not lead.
  TimeBase& Time() { return time_; }
  CardSink& Sink() { return sink_; }
  // Silences the output at once and closes it.
  void Close() { output_.Close(); }

  // One line for the operator when the sound did not go as it should, else "".
  std::string Trouble() const;

 private:
  WallTime wall_{DeviceTime::kFollowingNapNs};  // DeviceTime chooses its own naps
  LiveFeed feed_;
  LiveCardSink sink_{feed_};
  DeviceTime time_{feed_, wall_};
  AudioOutput output_{feed_};
};

}  // namespace emesig
