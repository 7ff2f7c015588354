#pragma once
// A program run to its end as a child of a test: its arguments, extra environment variables
// (which replace the test's own of the same name), a text on its standard input, and its exit
// code with everything it wrote to standard output and standard error.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace bv::testing {

struct TChildResult {
  int ExitCode = -1;  // -1: killed by a signal or not started
  std::string Output;
  std::string Errors;
};

inline TChildResult RunChild(const std::vector<std::string>& Arguments,
                             const std::map<std::string, std::string>& Environment = {},
                             const std::string& Input = {}) {
  TChildResult Result;
  int In[2], Out[2], Err[2];
  if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0 ||
      ::pipe2(Err, O_CLOEXEC) != 0)
    return Result;
  std::vector<std::string> Env;
  for (const auto& [Name, Value] : Environment) Env.push_back(Name + "=" + Value);
  for (char** E = environ; *E != nullptr; ++E) {
    const std::string Entry = *E;
    const std::string Name = Entry.substr(0, Entry.find('='));
    if (!Environment.contains(Name)) Env.push_back(Entry);
  }
  std::vector<char*> Envp, Argv;
  for (std::string& E : Env) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  std::vector<std::string> Args = Arguments;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  posix_spawn_file_actions_adddup2(&Actions, Err[1], 2);
  pid_t Child = -1;
  const int Spawned = ::posix_spawn(&Child, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  ::close(In[0]);
  ::close(Out[1]);
  ::close(Err[1]);
  if (Spawned != 0) {
    ::close(In[1]);
    ::close(Out[0]);
    ::close(Err[0]);
    Result.Errors = "cannot start " + Arguments.front();
    return Result;
  }
  // Writing and reading together, so that neither side waits on a full pipe.
  std::size_t Written = 0;
  int InFd = In[1];
  if (Input.empty()) {
    ::close(InFd);
    InFd = -1;
  }
  int OutFd = Out[0], ErrFd = Err[0];
  ::signal(SIGPIPE, SIG_IGN);
  while (OutFd >= 0 || ErrFd >= 0) {
    pollfd Fds[3] = {{InFd, POLLOUT, 0}, {OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
    if (::poll(Fds, 3, 60000) <= 0 && errno != EINTR) break;
    if (InFd >= 0 && Fds[0].revents != 0) {
      const ssize_t N = ::write(InFd, Input.data() + Written, Input.size() - Written);
      if (N > 0) Written += std::size_t(N);
      if (N < 0 || Written == Input.size()) {
        ::close(InFd);
        InFd = -1;
      }
    }
    for (int I = 1; I < 3; ++I) {
      int& Fd = I == 1 ? OutFd : ErrFd;
      if (Fd < 0 || Fds[I].revents == 0) continue;
      char Buffer[4096];
      const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
      if (N > 0) {
        (I == 1 ? Result.Output : Result.Errors).append(Buffer, std::size_t(N));
      } else if (N == 0 || errno != EINTR) {
        ::close(Fd);
        Fd = -1;
      }
    }
  }
  if (InFd >= 0) ::close(InFd);
  if (OutFd >= 0) ::close(OutFd);
  if (ErrFd >= 0) ::close(ErrFd);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Result;
}

}  // namespace bv::testing
