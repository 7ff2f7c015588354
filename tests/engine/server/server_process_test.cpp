// The server program as a test's child process: a test process that dies without its clean-up
// (an abort, a crash) must not leave its server running, or the server keeps the test runner's
// output pipe open and the runner waits for it forever.

#include "tests/engine/support/server_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn::server {
namespace {

using testing::TServerProcess;

// True when the process no longer runs: gone, or dead and not yet reaped.
bool Ended(pid_t Process) {
  std::ifstream Stat("/proc/" + std::to_string(Process) + "/stat");
  std::string Line;
  if (!std::getline(Stat, Line)) return true;
  // The state follows the command name, which is in parentheses and may hold blanks.
  const std::size_t Close = Line.rfind(')');
  return Close != std::string::npos && Close + 2 < Line.size() && Line[Close + 2] == 'Z';
}

// Waits, at most Limit, for the process to end.
bool EndsWithin(pid_t Process, std::chrono::seconds Limit) {
  const auto Until = std::chrono::steady_clock::now() + Limit;
  while (!Ended(Process)) {
    if (std::chrono::steady_clock::now() >= Until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(ServerProcess, TheServerEndsWithATestProcessThatEndsWithoutCleanUp) {
  cairn::testing::TTempDirectory Dir;
  int Report[2] = {-1, -1};
  ASSERT_EQ(::pipe2(Report, O_CLOEXEC), 0);
  const pid_t Test = ::fork();
  ASSERT_GE(Test, 0);
  if (Test == 0) {
    // The test process: starts its server, says which process that is, and ends at once, its
    // destructors unrun, as an aborted test does.
    ::close(Report[0]);
    auto* Server = new TServerProcess;
    Server->Start({"--config", Dir.File("orphan.scf"), "--address", "127.0.0.1", "--admin-address",
                   "127.0.0.1", "--port", "0", "--admin-port", "0"});
    const pid_t Child = Server->Started() ? Server->ProcessId() : -1;
    [[maybe_unused]] const ssize_t Written = ::write(Report[1], &Child, sizeof Child);
    ::_exit(0);
  }
  ::close(Report[1]);
  pid_t Child = -1;
  ssize_t Got = 0;
  while ((Got = ::read(Report[0], &Child, sizeof Child)) < 0 && errno == EINTR) {
  }
  ::close(Report[0]);
  int Status = 0;
  ASSERT_EQ(::waitpid(Test, &Status, 0), Test);
  ASSERT_EQ(Got, static_cast<ssize_t>(sizeof Child));
  ASSERT_GT(Child, 0) << "the test process could not start its server";
  const bool Gone = EndsWithin(Child, std::chrono::seconds(30));
  if (!Gone) ::kill(Child, SIGKILL);
  EXPECT_TRUE(Gone) << "the server outlived the test process that started it";
}

}  // namespace
}  // namespace cairn::server
