// The rigctld link against a daemon that resets clients: a connection lost before it
// answered anything is made again and the command sent again, a few times at most;
// one lost after it answered is told at once, since what it had done is not known.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/host/RigctldLink.h"

namespace emesig {
namespace {

// A daemon on loopback that resets the first resetFirst clients it accepts, answers
// "1" (PTT on) to each line of the others, and resets an answering client after
// answersBeforeReset lines.
class ResettingDaemon {
 public:
  ResettingDaemon(int resetFirst, int answersBeforeReset)
      : resetFirst_(resetFirst), answersBeforeReset_(answersBeforeReset) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(listener_, 8), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~ResettingDaemon() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  PttConfig Config() const {
    PttConfig config;
    config.host = "127.0.0.1";
    config.port = port_;
    return config;
  }
  int Accepted() const { return accepted_.load(); }

 private:
  static void Reset(int client) {
    linger hard = {1, 0};  // close with a reset, as the daemon does
    setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(client);
  }
  void Serve() {
    for (;;) {
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      if (++accepted_ <= resetFirst_) {
        char line[64];
        (void)recv(client, line, sizeof line, 0);  // the command arrives, and is lost
        Reset(client);
        continue;
      }
      char line[64];
      for (int answered = 0; answered < answersBeforeReset_ && recv(client, line, sizeof line, 0) > 0;
           ++answered) {
        (void)send(client, "1\n", 2, MSG_NOSIGNAL);
      }
      (void)recv(client, line, sizeof line, 0);
      Reset(client);
    }
  }

  int resetFirst_;
  int answersBeforeReset_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int> accepted_ = 0;
  std::thread thread_;
};

TEST(RigctldLink, AClientResetBeforeItsFirstAnswerIsMadeAgainAFewTimesAtMost) {
  struct Case {
    const char* name;
    int resetFirst;
    bool read;
    int accepted;
  };
  const Case cases[] = {
      {"one reset", 1, true, 2},
      {"two resets", 2, true, 3},
      {"resets every client", 100, false, 3},
  };
  for (const Case& c : cases) {
    ResettingDaemon daemon(c.resetFirst, 1);
    RigctldLink link(daemon.Config());
    ASSERT_EQ(link.Connect(), "") << c.name;
    bool keyed = false;
    std::string trouble = link.ReadPtt(keyed);
    EXPECT_EQ(trouble.empty(), c.read) << c.name << ": " << trouble;
    EXPECT_EQ(keyed, c.read) << c.name;
    EXPECT_EQ(daemon.Accepted(), c.accepted) << c.name;
  }
}

TEST(RigctldLink, AClientResetAfterItAnsweredIsToldAtOnce) {
  ResettingDaemon daemon(0, 1);
  RigctldLink link(daemon.Config());
  ASSERT_EQ(link.Connect(), "");
  bool keyed = false;
  ASSERT_EQ(link.ReadPtt(keyed), "");
  EXPECT_NE(link.ReadPtt(keyed).find("lost the connection"), std::string::npos);
  EXPECT_EQ(daemon.Accepted(), 1);
}

}  // namespace
}  // namespace emesig
