// cairn_server: the Cairn database server in the foreground, until SIGTERM or SIGINT.

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "engine/server/server_host.h"

int main(int argc, char** argv) {
  // The stop signals are taken by sigwait below; every thread the server starts inherits the
  // mask, so none of them is interrupted by one. A peer closing mid-send is an error, not a kill.
  sigset_t Stop;
  sigemptyset(&Stop);
  sigaddset(&Stop, SIGTERM);
  sigaddset(&Stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &Stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const std::vector<std::string_view> Arguments(argv + 1, argv + argc);
  return cairn::server::RunServerProgram(
      Arguments, cairn::server::ServerPasswordsFromEnvironment(),
      [&] {
        int Signal = 0;
        while (sigwait(&Stop, &Signal) != 0) {
        }
      },
      std::cerr);
}
