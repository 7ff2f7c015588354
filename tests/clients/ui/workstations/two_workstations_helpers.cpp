/*
 * Runs a second copy of the test program as a child process and talks to it over two pipes, one
 * line for a command and one for its answer. Start spawns the child and takes its first answer;
 * Send writes a command and then waits in ReadAnswer, so commands and answers strictly alternate.
 * FRead carries over whatever was read past the last line taken. Once WaitForExit has set FChild
 * to -1, Send and Quit only report that nothing is running.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/clients/ui/workstations/two_workstations.h"

extern char** environ;

namespace bv::testing {

namespace {

// The longest a command of the second workstation may take: a save waits for locks.
constexpr int AnswerTimeoutMilliseconds = 120000;

// Ok keeps its default of false, so a broken pipe or a timeout reaches the caller in the same form
// as an "error" answer from the child.
TSecondWorkstation::TAnswer AnswerFailed(std::string Text) {
  TSecondWorkstation::TAnswer Answer;
  Answer.Text = std::move(Text);
  return Answer;
}

}  // namespace

// The folder has to exist beforehand, as the stream creates the file but no directories.
void WriteReadmeSettings(const std::string& FileName, int32_t Port, const std::string& Cipher) {
  // The README's file, word for word, with the test server's port and cipher.
  std::ofstream File(FileName, std::ios::trunc);
  File << "[Software\\Brondevalle4\\Mode]\nBrondevalle4=C\n"
       << "[Software\\Brondevalle4\\Alias]\nBrondevalle4=server\n"
       << "[Software\\Brondevalle4\\Server IP]\nBrondevalle4=127.0.0.1\n"
       << "[Software\\Brondevalle4\\Server Port]\nBrondevalle4=" << Port << "\n"
       << "[Software\\Brondevalle4\\Remote User]\nBrondevalle4=" << ServerUser << "\n"
       << "[Software\\Brondevalle4\\Remote Password]\nBrondevalle4=" << ServerUserPassword << "\n"
       << "[Software\\Brondevalle4\\Encryption Password]\nBrondevalle4=" << Cipher << "\n";
}

// Example: the fields "type" and "a<tab>b" give type, a real tab, then a, a backslash, the letter
// t and b. Escaping line feeds keeps one message on one line.
std::string JoinAnswerFields(const std::vector<std::string>& Fields) {
  std::string Line;
  for (size_t I = 0; I < Fields.size(); ++I) {
    if (I > 0) Line += '\t';
    for (char C : Fields[I]) {
      if (C == '\n')
        Line += "\\n";
      else if (C == '\t')
        Line += "\\t";
      else if (C == '\\')
        Line += "\\\\";
      else
        Line += C;
    }
  }
  return Line;
}

// The result starts with one empty field, so even an empty line yields an element 0, which callers
// read without checking the size.
std::vector<std::string> SplitAnswerFields(const std::string& Line) {
  std::vector<std::string> Fields(1);
  for (size_t I = 0; I < Line.size(); ++I) {
    const char C = Line[I];
    if (C == '\t') {
      Fields.emplace_back();
    } else if (C == '\\' && I + 1 < Line.size()) {
      // A character other than n or t stands for itself, which turns a doubled backslash back into
      // one. A lone backslash at the end of the line is kept.
      const char Next = Line[++I];
      Fields.back() += Next == 'n' ? '\n' : Next == 't' ? '\t' : Next;
    } else {
      Fields.back() += C;
    }
  }
  return Fields;
}

TSecondWorkstation::~TSecondWorkstation() {
  if (FChild > 0) {
    ::kill(FChild, SIGKILL);
    WaitForExit();
  }
  if (FInput >= 0) ::close(FInput);
  if (FOutput >= 0) ::close(FOutput);
}

TSecondWorkstation::TAnswer TSecondWorkstation::Start(const std::string& SettingsFile) {
  int In[2], Out[2];
  // With O_CLOEXEC the child does not inherit the parent's ends; the dup2 copies on 0 and 1 stay
  // open. Were the child to hold In[1] itself, its standard input would never end.
  if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0) return AnswerFailed("no pipe");
  char Self[4096] = {};
  const ssize_t Length = ::readlink("/proc/self/exe", Self, sizeof Self - 1);
  if (Length <= 0) return AnswerFailed("cannot find the test program");
  std::vector<std::string> Args{std::string(Self, size_t(Length)),
                                "--gtest_filter=SecondWorkstation.FollowsCommands",
                                "--gtest_color=no"};
  std::vector<std::string> Env{std::string(SecondWorkstationVariable) + "=" + SettingsFile};
  for (char** E = environ; *E != nullptr; ++E)
    if (std::strncmp(*E, SecondWorkstationVariable, std::strlen(SecondWorkstationVariable)) != 0)
      Env.emplace_back(*E);
  std::vector<char*> Argv, Envp;
  // These pointers lead into Args and Env, so neither vector may change before the spawn.
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  for (std::string& E : Env) Envp.push_back(E.data());
  Envp.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
  posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
  const int Spawned = ::posix_spawn(&FChild, Argv[0], &Actions, nullptr, Argv.data(), Envp.data());
  posix_spawn_file_actions_destroy(&Actions);
  ::close(In[0]);
  ::close(Out[1]);
  FInput = In[1];
  FOutput = Out[0];
  if (Spawned != 0) {
    // posix_spawn leaves the process id unspecified on failure, and the destructor would kill
    // whatever positive number stood there.
    FChild = -1;
    return AnswerFailed(std::string("cannot start the second workstation: ") +
                        std::strerror(Spawned));
  }
  // A parent that stops answering leaves no child blocked on a full pipe.
  ::signal(SIGPIPE, SIG_IGN);
  return ReadAnswer();
}

TSecondWorkstation::TAnswer TSecondWorkstation::Send(const std::vector<std::string>& Words) {
  if (FChild <= 0) return AnswerFailed("the second workstation is not running");
  const std::string Line = JoinAnswerFields(Words) + "\n";
  size_t Written = 0;
  while (Written < Line.size()) {
    const ssize_t N = ::write(FInput, Line.data() + Written, Line.size() - Written);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return AnswerFailed("the second workstation does not listen");
    Written += size_t(N);
  }
  return ReadAnswer();
}

TSecondWorkstation::TAnswer TSecondWorkstation::ReadAnswer() {
  // One deadline covers the whole answer; other lines from the child do not extend it.
  const auto Deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeoutMilliseconds);
  const std::string Mark = AnswerMark;
  for (;;) {
    // Whole lines first: the child's test runner writes its own lines between the answers.
    for (size_t End = FRead.find('\n'); End != std::string::npos; End = FRead.find('\n')) {
      std::string Line = FRead.substr(0, End);
      FRead.erase(0, End + 1);
      const size_t At = Line.find(Mark);
      if (At == std::string::npos) continue;
      std::vector<std::string> Fields = SplitAnswerFields(Line.substr(At + Mark.size()));
      TAnswer Answer;
      Answer.Ok = Fields[0] == "ok";
      if (Fields.size() > 1) Answer.Text = Fields[1];
      // An answer of "ok" alone has one field; the minimum then makes the range empty.
      Answer.Prompts.assign(Fields.begin() + std::min<size_t>(2, Fields.size()), Fields.end());
      return Answer;
    }
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
        Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) return AnswerFailed("the second workstation did not answer in time");
    pollfd Wait{FOutput, POLLIN, 0};
    const int Ready = ::poll(&Wait, 1, int(Left.count()));
    if (Ready < 0 && errno == EINTR) continue;
    // A poll that ran out goes round once more, and the check of Left reports the timeout.
    if (Ready <= 0) continue;
    char Buffer[4096];
    const ssize_t Got = ::read(FOutput, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR) continue;
    if (Got <= 0) return AnswerFailed("the second workstation ended: " + FRead);
    FRead.append(Buffer, size_t(Got));
  }
}

int32_t TSecondWorkstation::Quit() {
  if (FChild <= 0) return -1;
  const TAnswer Answer = Send({"quit"});
  if (!Answer.Ok) ::kill(FChild, SIGKILL);
  return WaitForExit();
}

int32_t TSecondWorkstation::WaitForExit() {
  // A child that hangs on its way out is killed after a minute.
  int Status = 0;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const pid_t Done = ::waitpid(FChild, &Status, WNOHANG);
    if (Done == FChild || (Done < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > Deadline) ::kill(FChild, SIGKILL);
    ::usleep(10000);
  }
  // The process id is given up once reaped, since the system may hand it to another process.
  FChild = -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

}  // namespace bv::testing
