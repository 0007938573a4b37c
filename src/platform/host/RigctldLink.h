#pragma once
// One connection to Hamlib's rigctld, in its plain text protocol ("T 1" keys PTT, "t"
// reads it back). Every wait is bounded: a daemon that does not connect or answer in
// time is given up, and the connection is dropped so that a late answer can never be
// taken for the next command's.
#include <cstdint>
#include <string>

#include "platform/host/PttConfig.h"

namespace emesig {

class RigctldLink {
 public:
  explicit RigctldLink(const PttConfig& config) : config_(config) {}
  ~RigctldLink() { Close(); }
  RigctldLink(const RigctldLink&) = delete;
  RigctldLink& operator=(const RigctldLink&) = delete;

  // Each returns "" on success, else the reason in a few words.
  std::string Connect();
  std::string SetPtt(bool on);
  std::string ReadPtt(bool& keyed);
  // Connects if need be, sets PTT and reads it back: "" only when the rig reports it so.
  std::string SetPttAndConfirm(bool on);
  void Close();
  bool Connected() const { return fd_ >= 0; }
  // Any other command of the protocol: its first reply line, under the same bounds.
  std::string Ask(const std::string& command, std::string& reply) { return Transact(command, reply); }

 private:
  // Sends one command and takes the one line it answers. The daemon now and then
  // resets a client it has only just accepted: a command that loses a connection
  // before anything was answered on it is sent again on a new one (every command
  // of the protocol may be sent twice). A daemon that does not answer is not asked twice.
  std::string Transact(const std::string& command, std::string& reply);
  std::string TransactOnce(const std::string& command, std::string& reply);
  std::string Fail(const std::string& reason);
  std::string Drop(const std::string& reason);

  PttConfig config_;
  int fd_ = -1;
  std::string received_;
  bool dropped_ = false;   // the last command lost the connection (closed or reset)
  bool answered_ = false;  // the connection has answered a command
};

}  // namespace emesig
