#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "listen/Display.h"

struct screen;

namespace emesig::listen {

// On a terminal: the carrier, its drift and level, C/N0, the stage on the air, the
// characters as decided with their Eb/N0 and a waterfall of ±100 Hz around the
// carrier, redrawn four times a second and on a resize; with the deep search, its
// latest result on a row of its own. The terminal is given back when the view is
// destroyed, however the run ends, with the last view left printed on it.
class LiveView : public Display {
 public:
  // Nothing when the terminal type is unknown: the run then writes event lines.
  static std::unique_ptr<Display> Open(const std::string& input, bool deep = false);
  ~LiveView() override;
  void Event(const LiveEvent& event) override;
  void Deep(const DeepReport& report) override;
  void Note(const std::string& note) override;
  void Refresh(const LiveDecoder& decoder) override;

 private:
  LiveView(screen* terminal, std::string input, bool deep)
      : terminal_(terminal), input_(std::move(input)), deep_(deep) {}
  void Draw(const LiveDecoder& decoder);
  // Row `row` of the view, kept as shown for the terminal it is left on.
  void Line(int row, const std::string& text);

  struct Shown {
    char character;
    bool parityOk;
    double ebN0Db, seconds;
  };
  screen* terminal_;
  std::string input_;
  std::vector<Shown> characters_;
  std::deque<std::string> waterfall_;  // newest first
  std::string lastEvent_;
  bool deep_;
  std::string deepRow_ = "first search after a minute of audio", deepNote_;
  std::chrono::steady_clock::time_point lastDraw_{}, lastRow_{};
  double stageSince_ = 0;
  std::vector<std::string> rows_;  // the view as last drawn
};

}  // namespace emesig::listen
