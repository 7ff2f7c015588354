#pragma once
// The built server program (CAIRN_SERVER_PROGRAM, given by the build) as a child process of a
// test, on the arguments the test gives and with the test passwords in its environment.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace cairn::server::testing {

// The passwords the child servers run with.
inline constexpr const char* TestEncryptionPassword = "wire-test-cipher";
inline constexpr const char* TestAdminPassword = "wire-test-admin";
inline constexpr const char* TestConfigPassword = "wire-test-config";

// The server program as a child: its standard error read on a thread of its own (so that it
// never blocks on a full pipe), its start line awaited, ended with SIGTERM. Its temporary files
// go to a folder of its own, removed with it: a child killed with its statements still open
// leaves their result tables behind. The child is killed when the thread that started it ends,
// so that a test that dies without cleaning up (an abort, a crash) leaves no server holding the
// test runner's output pipe; start it from the test's own thread.
class TServerProcess {
 public:
  TServerProcess() = default;
  // Kills a child still running; removes its temporary folder.
  ~TServerProcess();
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // Starts the program with the arguments (after its name) and the test passwords in its
  // environment (but those named in Unset, and with the NAME=VALUE entries of Set in place of
  // their defaults); waits for the start line or the child's end.
  void Start(const std::vector<std::string>& Arguments, const std::vector<std::string>& Unset = {},
             const std::vector<std::string>& Set = {});
  // True once the start line came; its ports are then known.
  bool Started() const { return FMainPort > 0; }
  int32_t MainPort() const { return FMainPort; }
  int32_t AdminPort() const { return FAdminPort; }
  // The child's process id; -1 when none runs.
  pid_t ProcessId() const { return FChild; }
  std::string StartLine() const;
  // Every line of standard error so far.
  std::string Output() const;
  // True once the text has come on standard error, within ten seconds (it comes through a pipe,
  // after the reply that caused it may already be read).
  bool WaitForOutput(std::string_view Text) const;
  // The processor time the child has used so far (user and system), in seconds.
  double CpuSeconds() const;
  // SIGTERM and the exit code (-1 for a child killed by a signal).
  int32_t Stop();
  // Waits for the child's own end: its exit code.
  int32_t WaitForExit();

 private:
  static constexpr std::string_view StartLinePrefix = "cairn_server: listening on ";
  static int32_t ExitCodeOf(int Status) { return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1; }

  void ReadOutput(int Descriptor);

  pid_t FChild = -1;
  std::string FTempDirectory;
  std::thread FReader;
  mutable std::mutex FSection;
  mutable std::condition_variable FChanged;
  std::string FOutput;
  std::string FStartLine;
  bool FOutputEnded = false;
  int32_t FMainPort = 0;
  int32_t FAdminPort = 0;
};

inline double TServerProcess::CpuSeconds() const {
  std::ifstream Stat("/proc/" + std::to_string(FChild) + "/stat");
  const std::string Text((std::istreambuf_iterator<char>(Stat)), {});
  // The command name is in parentheses and may hold blanks; utime and stime are the 12th and
  // 13th fields after it.
  const std::size_t Close = Text.rfind(')');
  if (Close == std::string::npos) return 0;
  std::istringstream Fields(Text.substr(Close + 2));
  std::string Skip;
  for (int I = 0; I < 11; ++I) Fields >> Skip;
  double User = 0, System = 0;
  Fields >> User >> System;
  return (User + System) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

inline TServerProcess::~TServerProcess() {
  if (FChild > 0) {
    ::kill(FChild, SIGKILL);
    int Status = 0;
    ::waitpid(FChild, &Status, 0);
  }
  if (FReader.joinable()) FReader.join();
  std::error_code Ignored;
  if (!FTempDirectory.empty()) std::filesystem::remove_all(FTempDirectory, Ignored);
}

inline void TServerProcess::Start(const std::vector<std::string>& Arguments,
                                  const std::vector<std::string>& Unset,
                                  const std::vector<std::string>& Set) {
  int Pipe[2] = {-1, -1};
  ASSERT_EQ(::pipe2(Pipe, O_CLOEXEC), 0);
  std::vector<std::string> Args{CAIRN_SERVER_PROGRAM};
  Args.insert(Args.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> Argv;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  std::vector<std::string> Environment{
      std::string("CAIRN_ENCRYPTION_PASSWORD=") + TestEncryptionPassword,
      std::string("CAIRN_ADMIN_PASSWORD=") + TestAdminPassword,
      std::string("CAIRN_CONFIG_PASSWORD=") + TestConfigPassword,
      // No test here reads a hash's count; each hash at the full count costs a fifth of a second.
      "CAIRN_PASSWORD_HASH_ITERATIONS=1000"};
  std::vector<std::string> Replaced = Unset;
  for (const std::string& Entry : Set) Replaced.push_back(Entry.substr(0, Entry.find('=')));
  std::erase_if(Environment, [&](const std::string& Entry) {
    return std::any_of(Replaced.begin(), Replaced.end(), [&](const std::string& Name) {
      return Entry.compare(0, Name.size() + 1, Name + "=") == 0;
    });
  });
  Environment.insert(Environment.end(), Set.begin(), Set.end());
  if (FTempDirectory.empty()) {
    std::string Pattern = (std::filesystem::temp_directory_path() / "cairn-server-XXXXXX").string();
    ASSERT_NE(::mkdtemp(Pattern.data()), nullptr);
    FTempDirectory = Pattern;
  }
  Environment.push_back("TMPDIR=" + FTempDirectory);
  for (char** E = environ; *E != nullptr; ++E)
    if (std::strncmp(*E, "CAIRN_", 6) != 0 && std::strncmp(*E, "TMPDIR=", 7) != 0)
      Environment.emplace_back(*E);
  std::vector<char*> Envp;
  for (std::string& E : Environment) Envp.push_back(E.data());
  Envp.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it unwritten.
  int ExecPipe[2] = {-1, -1};
  ASSERT_EQ(::pipe2(ExecPipe, O_CLOEXEC), 0);
  const pid_t Parent = ::getpid();
  FChild = ::fork();
  if (FChild == 0) {
    // Only async-signal-safe calls from here to the exec: the parent may have other threads.
    int Failure = 0;
    if (::dup2(Pipe[1], 2) < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) Failure = errno;
    // The parent may have ended before the death signal was set up.
    if (Failure == 0 && ::getppid() != Parent) ::_exit(127);
    if (Failure == 0) {
      ::execve(Argv[0], Argv.data(), Envp.data());
      Failure = errno;
    }
    [[maybe_unused]] const ssize_t Written = ::write(ExecPipe[1], &Failure, sizeof Failure);
    ::_exit(127);
  }
  const int Forked = FChild > 0 ? 0 : errno;
  ::close(Pipe[1]);
  ::close(ExecPipe[1]);
  int ExecFailure = 0;
  if (Forked == 0) {
    ssize_t Got = 0;
    while ((Got = ::read(ExecPipe[0], &ExecFailure, sizeof ExecFailure)) < 0 && errno == EINTR) {
    }
    if (Got != sizeof ExecFailure) ExecFailure = 0;
  }
  ::close(ExecPipe[0]);
  if (Forked != 0 || ExecFailure != 0) {
    ::close(Pipe[0]);
    if (FChild > 0) {
      int Status = 0;
      ::waitpid(FChild, &Status, 0);
    }
    FChild = -1;
    FAIL() << "cannot start " << CAIRN_SERVER_PROGRAM << ": "
           << std::strerror(Forked != 0 ? Forked : ExecFailure);
  }
  FReader = std::thread([this, Descriptor = Pipe[0]] { ReadOutput(Descriptor); });
  std::unique_lock<std::mutex> Lock(FSection);
  FChanged.wait_for(Lock, std::chrono::seconds(60),
                    [this] { return !FStartLine.empty() || FOutputEnded; });
}

inline void TServerProcess::ReadOutput(int Descriptor) {
  char Buffer[4096];
  std::string Line;
  for (;;) {
    const ssize_t Got = ::read(Descriptor, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) break;
    std::lock_guard<std::mutex> Guard(FSection);
    for (ssize_t I = 0; I < Got; ++I) {
      FOutput += Buffer[I];
      if (Buffer[I] != '\n') {
        Line += Buffer[I];
        continue;
      }
      if (FStartLine.empty() && Line.starts_with(TServerProcess::StartLinePrefix)) {
        char MainAddress[64] = {}, AdminAddress[64] = {};
        int Main = 0, Admin = 0;
        if (std::sscanf(Line.c_str(),
                        "cairn_server: listening on %63[^:]:%d, administration on %63[^:]:%d",
                        MainAddress, &Main, AdminAddress, &Admin) == 4) {
          FStartLine = Line;
          FMainPort = Main;
          FAdminPort = Admin;
        }
      }
      Line.clear();
      FChanged.notify_all();
    }
  }
  ::close(Descriptor);
  std::lock_guard<std::mutex> Guard(FSection);
  FOutputEnded = true;
  FChanged.notify_all();
}

inline std::string TServerProcess::StartLine() const {
  std::lock_guard<std::mutex> Guard(FSection);
  return FStartLine;
}

inline std::string TServerProcess::Output() const {
  std::lock_guard<std::mutex> Guard(FSection);
  return FOutput;
}

inline bool TServerProcess::WaitForOutput(std::string_view Text) const {
  std::unique_lock<std::mutex> Lock(FSection);
  return FChanged.wait_for(Lock, std::chrono::seconds(10), [&] {
    return FOutput.find(Text) != std::string::npos || FOutputEnded;
  }) && FOutput.find(Text) != std::string::npos;
}

inline int32_t TServerProcess::Stop() {
  if (FChild <= 0) return -1;
  ::kill(FChild, SIGTERM);
  return WaitForExit();
}

inline int32_t TServerProcess::WaitForExit() {
  if (FChild <= 0) return -1;
  int Status = 0;
  ::waitpid(FChild, &Status, 0);
  FChild = -1;
  if (FReader.joinable()) FReader.join();
  return TServerProcess::ExitCodeOf(Status);
}

}  // namespace cairn::server::testing
