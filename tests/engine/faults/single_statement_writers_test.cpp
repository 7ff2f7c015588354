// Writers of one shared table through single statements outside transactions (INSERT, UPDATE
// and DELETE, each writer on rows of its own), as sessions of one process and as two processes
// on one directory. A watchdog fails the case on any statement that takes more than a few
// seconds, which is how a wait of two sessions on each other shows; the engine's lock waits are
// cut short for the case so that such a wait also ends in time. Every statement must go through,
// and the table must hold exactly what the writers left.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/engine_exception.h"
#include "tests/engine/cursor/cursor_test_table.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn::testing {
namespace {

using TClock = std::chrono::steady_clock;

// The longest a statement may take: far above what one takes while others write, far below
// any lock wait of the engine's.
constexpr auto LongestStatement = std::chrono::seconds(3);
// The engine's lock waits for the case, in seconds: a statement caught in a wait on another
// ends with its lock error soon after the watchdog has seen it.
constexpr uint16_t CaseLockTimeout = 5;
// Rows a writer keeps at a time: each round adds one, changes it and deletes the one added this
// many rounds before.
constexpr int32_t RowsKept = 3;

int64_t MillisecondsSince(TClock::time_point Start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - Start).count();
}

// The statement without a result.
void RunStatement(TCairnDatabaseManager& Database, const std::string& Text) {
  TCairnStatementManager Statement(Database);
  Statement.PrepareStatement(Text);
  TCairnCursor* Result = nullptr;
  std::string NoPlan;
  Statement.ExecuteStatement(Result, 0, {}, {}, {}, false, NoPlan);
}

// One writer's rounds on its rows (IDs from Writer × 1,000,000 on). Started holds the start of
// the statement running, in ms since Epoch, or -1 between statements; Stop ends the rounds early.
// The first failure's text, empty when every statement went through.
std::string WriteRounds(TCairnSessionManager& Session, const std::string& Directory, int32_t Writer,
                        int32_t Rounds, TClock::time_point Epoch, std::atomic<int64_t>& Started,
                        const std::atomic<bool>& Stop) {
  TCairnDatabaseManager* Database = Session.OpenDatabase("Data", Directory);
  std::string Failure;
  const int32_t First = Writer * 1000000;
  for (int32_t Round = 0; Round < Rounds && !Stop && Failure.empty(); ++Round) {
    const std::string ID = std::to_string(First + Round);
    const std::string Statements[] = {
        "INSERT INTO Clients (ID, Name, Amount) VALUES (" + ID + ", 'Writer " +
            std::to_string(Writer) + "', 0)",
        "UPDATE Clients SET Amount = Amount + " + std::to_string(Round) + " WHERE ID = " + ID,
        "DELETE FROM Clients WHERE ID = " + std::to_string(First + Round - RowsKept)};
    for (const std::string& Text : Statements) {
      Started = MillisecondsSince(Epoch);
      try {
        RunStatement(*Database, Text);
      } catch (const std::exception& E) {
        Failure = Text + ": " + E.what();
      }
      Started = -1;
      if (!Failure.empty()) break;
    }
  }
  Session.CloseDatabase(Database);
  return Failure;
}

// Watches the writers' statements until all are done: the longest one seen, in ms. Past the
// limit it stops the writers.
int64_t Watch(const std::vector<std::unique_ptr<std::atomic<int64_t>>>& Started,
              const std::atomic<int32_t>& Running, std::atomic<bool>& Stop,
              TClock::time_point Epoch) {
  int64_t Longest = 0;
  while (Running > 0) {
    const int64_t Now = MillisecondsSince(Epoch);
    for (const auto& Start : Started)
      if (const int64_t At = *Start; At >= 0) Longest = std::max(Longest, Now - At);
    if (Longest > std::chrono::milliseconds(LongestStatement).count()) Stop = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Longest;
}

class SingleStatementWriters : public ::testing::TestWithParam<int32_t> {
 protected:
  SingleStatementWriters() {
    TCairnEngineManager& Engine = InitializedEngine();
    FSaved = {Engine.ReadLockTimeout(), Engine.WriteLockTimeout(), Engine.TransLockTimeout()};
    Engine.SetReadLockTimeout(CaseLockTimeout);
    Engine.SetWriteLockTimeout(CaseLockTimeout);
    Engine.SetTransLockTimeout(CaseLockTimeout);
    TCairnSessionManager Maker(Engine);
    Maker.SetPrivateDirectory(Private.Path());
    TCairnDatabaseManager* Database = Maker.OpenDatabase("Data", Directory.Path());
    RunStatement(
        *Database,
        "CREATE TABLE Clients (ID INTEGER, Name VARCHAR(20), Amount INTEGER, PRIMARY KEY (ID))");
    Maker.CloseDatabase(Database);
  }
  ~SingleStatementWriters() override {
    TCairnEngineManager& Engine = GetEngineManager();
    Engine.SetReadLockTimeout(FSaved[0]);
    Engine.SetWriteLockTimeout(FSaved[1]);
    Engine.SetTransLockTimeout(FSaved[2]);
  }

  // What the writers must have left: each writer's last RowsKept rows, each changed once by the
  // number of its round.
  std::set<std::pair<int32_t, int32_t>> ExpectedRows(int32_t Writers, int32_t Rounds) const {
    std::set<std::pair<int32_t, int32_t>> Rows;
    for (int32_t Writer = 1; Writer <= Writers; ++Writer)
      for (int32_t Round = std::max(0, Rounds - RowsKept); Round < Rounds; ++Round)
        Rows.emplace(Writer * 1000000 + Round, Round);
    return Rows;
  }

  // Every row's ID and Amount, read afresh.
  std::set<std::pair<int32_t, int32_t>> RowsOnDisk() {
    TCairnSessionManager Reader(GetEngineManager());
    Reader.SetPrivateDirectory(Private.Path());
    TCairnDatabaseManager* Database = Reader.OpenDatabase("Data", Directory.Path());
    std::set<std::pair<int32_t, int32_t>> Rows;
    {
      TCairnCursor Cursor(*Database);
      Cursor.SetTableName("Clients");
      Cursor.OpenCursor();
      std::vector<uint8_t> Record(Cursor.RecordSize());
      Cursor.SetToBegin();
      while (Cursor.GetNextRecord(Record) == 0) {
        std::vector<uint8_t> ID(4), Amount(4);
        bool Blank = true;
        Cursor.GetField(1, Record, ID, Blank);
        Cursor.GetField(3, Record, Amount, Blank);
        Rows.emplace(GetI32LE(ID, 0), GetI32LE(Amount, 0));
      }
      Cursor.CloseCursor();
    }
    Reader.CloseDatabase(Database);
    return Rows;
  }

  TTempDirectory Directory;
  TTempDirectory Private;
  std::array<uint16_t, 3> FSaved{};
};

// Sessions of one process, each on a thread of its own.
TEST_P(SingleStatementWriters, AsSessionsOfOneProcessNeverWaitOnEachOther) {
  const int32_t Writers = GetParam();
  const int32_t Rounds = 2400 / Writers;
  const TClock::time_point Epoch = TClock::now();
  std::vector<std::unique_ptr<std::atomic<int64_t>>> Started;
  for (int32_t I = 0; I < Writers; ++I)
    Started.push_back(std::make_unique<std::atomic<int64_t>>(-1));
  std::atomic<bool> Stop{false};
  std::atomic<int32_t> Running{Writers};
  std::vector<std::string> Failures(static_cast<size_t>(Writers));
  std::vector<std::thread> Threads;
  for (int32_t I = 0; I < Writers; ++I)
    Threads.emplace_back([&, I] {
      TCairnSessionManager Session(GetEngineManager());
      Session.SetPrivateDirectory(Private.Path());
      Failures[static_cast<size_t>(I)] = WriteRounds(Session, Directory.Path(), I + 1, Rounds,
                                                     Epoch, *Started[static_cast<size_t>(I)], Stop);
      --Running;
    });
  const int64_t Longest = Watch(Started, Running, Stop, Epoch);
  for (std::thread& T : Threads) T.join();

  EXPECT_LE(Longest, std::chrono::milliseconds(LongestStatement).count())
      << "a statement waited " << Longest << " ms";
  for (int32_t I = 0; I < Writers; ++I)
    EXPECT_EQ(Failures[static_cast<size_t>(I)], "") << "writer " << I + 1;
  if (!Stop) {
    EXPECT_EQ(RowsOnDisk(), ExpectedRows(Writers, Rounds));
  }
  std::printf("%d sessions: %d statements in %lld ms, the longest %lld ms\n", Writers,
              Writers * Rounds * 3, static_cast<long long>(MillisecondsSince(Epoch)),
              static_cast<long long>(Longest));
}

// Processes of their own on one directory, each with one session: their locks meet only in the
// lock file and the tables' files, as two workstations' do.
TEST_P(SingleStatementWriters, AsProcessesOnOneDirectoryNeverWaitOnEachOther) {
  const int32_t Writers = GetParam();
  const int32_t Rounds = 2400 / Writers;
  const TClock::time_point Epoch = TClock::now();
  std::vector<pid_t> Children;
  for (int32_t I = 0; I < Writers; ++I) {
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      // Exit 0: every statement went through in time; 2: one took too long; 1: one failed.
      int Code = 1;
      try {
        TCairnEngineManager Engine;
        Engine.Initialize();
        Engine.SetReadLockTimeout(CaseLockTimeout);
        Engine.SetWriteLockTimeout(CaseLockTimeout);
        Engine.SetTransLockTimeout(CaseLockTimeout);
        TCairnSessionManager Session(Engine);
        Session.SetPrivateDirectory(Private.Path());
        std::vector<std::unique_ptr<std::atomic<int64_t>>> Started;
        Started.push_back(std::make_unique<std::atomic<int64_t>>(-1));
        std::atomic<bool> Stop{false};
        std::atomic<int32_t> Running{1};
        std::string Failure;
        std::thread Work([&] {
          Failure = WriteRounds(Session, Directory.Path(), I + 1, Rounds, Epoch, *Started[0], Stop);
          --Running;
        });
        const int64_t Longest = Watch(Started, Running, Stop, Epoch);
        Work.join();
        if (Longest > std::chrono::milliseconds(LongestStatement).count()) {
          std::fprintf(stderr, "writer %d: a statement waited %lld ms\n", I + 1,
                       static_cast<long long>(Longest));
          Code = 2;
        } else if (!Failure.empty()) {
          std::fprintf(stderr, "writer %d: %s\n", I + 1, Failure.c_str());
        } else {
          Code = 0;
        }
      } catch (const std::exception& E) {
        std::fprintf(stderr, "writer %d: %s\n", I + 1, E.what());
      }
      ::_exit(Code);
    }
    Children.push_back(Child);
  }
  // Each writer watches itself; this bounds the whole should one of them stop answering.
  const auto Until = TClock::now() + std::chrono::seconds(60);
  std::vector<int> Codes;
  for (const pid_t Child : Children) {
    int Status = 0;
    while (::waitpid(Child, &Status, WNOHANG) == 0) {
      if (TClock::now() > Until) {
        ::kill(Child, SIGKILL);
        ::waitpid(Child, &Status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Codes.push_back(WIFEXITED(Status) ? WEXITSTATUS(Status) : -1);
  }
  EXPECT_EQ(Codes, std::vector<int>(static_cast<size_t>(Writers), 0));
  if (Codes == std::vector<int>(static_cast<size_t>(Writers), 0)) {
    EXPECT_EQ(RowsOnDisk(), ExpectedRows(Writers, Rounds));
  }
  std::printf("%d processes: %d statements in %lld ms\n", Writers, Writers * Rounds * 3,
              static_cast<long long>(MillisecondsSince(Epoch)));
}

INSTANTIATE_TEST_SUITE_P(TwoAndEight, SingleStatementWriters, ::testing::Values(2, 8));

}  // namespace
}  // namespace cairn::testing
