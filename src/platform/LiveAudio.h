#pragma once
// The live sound path of a real-time run: the card's bytes go to the sound server,
// and bus time follows the device that plays them.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/AudioOutput.h"
#include "platform/DeviceTime.h"
#include "platform/LiveCardSink.h"
#include "platform/LiveFeed.h"
#include "platform/TimeBase.h"

namespace emesig {

class LiveAudio {
 public:
  explicit LiveAudio(AudioOutputConfig config = {}) : output_(feed_, config) {}
  ~LiveAudio() { Close(); }
  LiveAudio(const LiveAudio&) = delete;
  LiveAudio& operator=(const LiveAudio&) = delete;

  // Opens device ("" the default), bounded in time.
  AudioOutput::Opened Start(const std::string& device);
  // Bus time for the PC; it keeps to the wall clock whenever the device does not lead.
  TimeBase& Time() { return time_; }
  CardSink& Sink() { return sink_; }
  // Plays out what the card played (briefly), then closes the stream.
  void Close() { output_.Close(); }

  // One line for the operator when the sound did not go as it should, else "".
  std::string Trouble() const;
  // Called on the program thread the moment the device is given up, with the line
  // Trouble() will give, so the operator learns of it while the run goes on.
  void OnLost(std::function<void(const std::string&)> notice) {
    time_.OnLost([this, notice = std::move(notice)] { notice(Trouble()); });
  }

 private:
  // Declared in this order so the stream, and with it the audio thread, goes first.
  WallTime wall_{DeviceTime::kFollowingNapNs};  // DeviceTime chooses its own naps
  LiveFeed feed_;
  LiveCardSink sink_{feed_};
  DeviceTime time_{feed_, sink_, wall_};
  AudioOutput output_;
};

}  // namespace emesig
