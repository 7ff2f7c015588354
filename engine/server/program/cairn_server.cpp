// cairn_server: the Cairn database server in the foreground, until SIGTERM or SIGINT; or, as
// "cairn_server admin ...", a command that administers a running server.

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <vector>

#include "engine/server/admin_command.h"
#include "engine/server/server_host.h"
#include "engine/server/user_password.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> Arguments(argv + 1, argv + argc);
  if (!Arguments.empty() && Arguments.front() == "admin") {
    signal(SIGPIPE, SIG_IGN);
    return cairn::server::RunAdminCommand(std::span(Arguments).subspan(1),
                                          cairn::server::ProcessAdminInput(), std::cout,
                                          std::cerr);
  }
  // The stop signals are taken by sigwait below; every thread the server starts inherits the
  // mask, so none of them is interrupted by one. A peer closing mid-send is an error, not a kill.
  sigset_t Stop;
  sigemptyset(&Stop);
  sigaddset(&Stop, SIGTERM);
  sigaddset(&Stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &Stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The test suite starts servers by the hundred; each new hash would cost it a fifth of a second.
  if (const char* Iterations = std::getenv("CAIRN_PASSWORD_HASH_ITERATIONS"))
    cairn::server::SetNewPasswordHashIterations(
        static_cast<uint32_t>(std::strtoul(Iterations, nullptr, 10)));

  return cairn::server::RunServerProgram(
      Arguments, cairn::server::ServerPasswordsFromEnvironment(),
      [&] {
        int Signal = 0;
        while (sigwait(&Stop, &Signal) != 0) {
        }
      },
      std::cerr);
}
