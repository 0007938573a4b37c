#pragma once
// A transmitter's push-to-talk, keyed through a Hamlib network daemon (rigctld).
#include <cstdint>
#include <string>

struct s_rig;

namespace emesig {

struct PttConfig {
  std::string host = "localhost";
  uint16_t port = 4532;
  int connectTimeoutMs = 2000;  // a dead or unreachable daemon must not hang the run
  int replyTimeoutMs = 1000;    // each command's answer
};

// Parses "rigctld[:HOST[:PORT]]"; throws std::invalid_argument with the reason.
PttConfig ParsePttTarget(const std::string& text);

class PttControl {
 public:
  explicit PttControl(PttConfig config);
  // Never leaves the transmitter keyed: releases PTT if this object keyed it.
  ~PttControl();
  PttControl(const PttControl&) = delete;
  PttControl& operator=(const PttControl&) = delete;

  // Connects to the daemon, bounded in time. "" when connected, else the reason.
  std::string Connect();
  // Keys the transmitter and reads back that it is keyed. "" when it is.
  std::string KeyOn();
  // Releases PTT; tries one fresh connection when the first one is gone. "" when released.
  std::string KeyOff();
  // Reads PTT from the rig into keyed. "" when it could be read, else why not.
  std::string ReadPtt(bool& keyed);
  // "" when the rig reports PTT keyed, else why it is not (or cannot be read).
  std::string CheckKeyed();

  bool Keyed() const { return keyed_; }
  // "rigctld at HOST:PORT", for messages.
  std::string Where() const;

 private:
  std::string Open();
  void CloseRig();
  std::string SetPtt(bool on);

  PttConfig config_;
  s_rig* rig_ = nullptr;
  int openError_ = 0;   // Hamlib's code for the last failed handshake
  bool keyed_ = false;  // this object keyed it and has not released it
};

}  // namespace emesig
