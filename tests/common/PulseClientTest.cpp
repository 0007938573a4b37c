// The sound client's waits end by their deadline or the caller's interruption whatever
// the server does: absent, or accepting the connection and then never answering.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "common/PulseClient.h"
#include "common/SteadyClock.h"
#include "support/ScratchDir.h"

namespace emesig {
namespace {

// Short, as a deadline that passed is all the cases need.
constexpr int64_t kDeadlineNs = 300'000'000;

// A socket that takes connections into its backlog and never says a word: a frozen server.
class SilentServer {
 public:
  explicit SilentServer(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 listen(fd_, 4) == 0;
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  bool Listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

// PULSE_SERVER set for one test, the one before put back.
class ServerAddress {
 public:
  explicit ServerAddress(const std::string& address) {
    if (const char* before = getenv("PULSE_SERVER")) before_ = before;
    setenv("PULSE_SERVER", address.c_str(), 1);
  }
  ~ServerAddress() {
    if (before_)
      setenv("PULSE_SERVER", before_->c_str(), 1);
    else
      unsetenv("PULSE_SERVER");
  }

 private:
  std::optional<std::string> before_;
};

TEST(PulseClient, EndsEveryWaitOnAMissingOrFrozenServer) {
  test::ScratchDir dir;
  SilentServer frozen(dir.Path("frozen"));
  ASSERT_TRUE(frozen.Listening());
  const struct {
    std::string server;
    bool interrupted;
    PulseTrouble trouble;
  } cases[] = {
      {"unix:" + dir.Path("absent"), false, PulseTrouble::kNoServer},
      {"unix:" + dir.Path("frozen"), false, PulseTrouble::kNoAnswer},
      {"unix:" + dir.Path("frozen"), true, PulseTrouble::kInterrupted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server + (c.interrupted ? ", interrupted" : ""));
    ServerAddress address(c.server);
    PulseClient client("emesig-test");
    const bool interrupted = c.interrupted;
    EXPECT_EQ(client.Connect(SteadyNs() + kDeadlineNs, [interrupted] { return interrupted; }), c.trouble);
    EXPECT_TRUE(client.Made());
    client.Disconnect();  // from the locked state Connect leaves, joining the client thread
    EXPECT_FALSE(client.Made());
  }
}

}  // namespace
}  // namespace emesig
