// A workstation killed while it writes: a child process appends, modifies and commits
// transactions over two tables, through shared or exclusive opens, and reports each call that
// returned; it is killed with SIGKILL at random moments. After each kill both tables must open as
// they are (no repair), pass the engine's own verification, hold every change whose call had
// returned, and show each transaction in both tables or in neither.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "tests/engine/faults/fault_table_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TFaultWorkstation;

// "Clients" takes every kind of write; "Orders" is written only in transactions, each of which
// gives one client and one order the same new ID and the same new version of an earlier ID, so
// that a transaction shows as equal rows in both tables.
const char* const Tables[] = {"Clients", "Orders"};

// What the child reports after a call returned: the table, the row and the version it now has.
struct TAck {
  int32_t Table;
  int32_t ID;
  int32_t Version;
};

using TVersions = std::map<int32_t, int32_t>;

struct TRound {
  bool Exclusive;
  bool ForceFlush;
  int32_t NextID;
};

// Writes until it is killed.
[[noreturn]] void WriteUntilKilled(const std::string& Directory, int Pipe, TRound Round,
                                   std::array<TVersions, 2> Known) {
  int status = 0;
  try {
    TFaultWorkstation station(Directory, Round.ForceFlush);
    std::array<std::unique_ptr<TCairnCursor>, 2> cursors = {
        station.Open(Tables[0], Round.Exclusive), station.Open(Tables[1], Round.Exclusive)};
    // Ready: the kill is to fall among the writes, not into the start-up.
    const TAck ready{-1, 0, 0};
    if (::write(Pipe, &ready, sizeof ready) != sizeof ready) ::_exit(3);
    // An exclusive cursor holds its writes in its cache until a flush (a commit, or one asked
    // for): what it wrote counts as done once flushed.
    std::vector<TAck> held;
    auto send = [&](const TAck& Ack) {
      if (::write(Pipe, &Ack, sizeof Ack) != sizeof Ack) ::_exit(3);
    };
    auto sendHeld = [&] {
      for (const TAck& ack : held) send(ack);
      held.clear();
    };
    auto report = [&](int32_t Table, int32_t ID, int32_t Version) {
      Known[static_cast<size_t>(Table)][ID] = Version;
      if (Round.Exclusive)
        held.push_back({Table, ID, Version});
      else
        send({Table, ID, Version});
    };
    std::vector<int32_t> loose;  // clients outside every transaction
    for (const auto& [id, version] : Known[0])
      if (Known[1].count(id) == 0) loose.push_back(id);
    int32_t next = Round.NextID;
    for (int32_t step = 0;; ++step) {
      if (step % 3 == 2) {
        // A transaction over both tables.
        const int32_t id = next++;
        int32_t old = 0;
        if (!Known[1].empty()) {
          auto at = Known[1].begin();
          std::advance(at, step % static_cast<int32_t>(Known[1].size()));
          old = at->first;
        }
        const int32_t version = old != 0 ? Known[1][old] + 1 : 0;
        station.Database().StartTransaction();
        for (int32_t table = 0; table < 2; ++table) {
          testing::AppendClient(*cursors[static_cast<size_t>(table)], id, 0);
          if (old != 0) testing::ModifyClient(*cursors[static_cast<size_t>(table)], old, version);
        }
        station.Database().CommitTransaction(true, true);
        for (int32_t table = 0; table < 2; ++table) {
          report(table, id, 0);
          if (old != 0) report(table, old, version);
        }
        sendHeld();
      } else if (step % 3 == 1 && !loose.empty()) {
        const int32_t id = loose[static_cast<size_t>(step) % loose.size()];
        testing::ModifyClient(*cursors[0], id, Known[0][id] + 1);
        report(0, id, Known[0][id] + 1);
      } else {
        const int32_t id = next++;
        testing::AppendClient(*cursors[0], id, 0);
        loose.push_back(id);
        report(0, id, 0);
      }
      if (Round.Exclusive && step % 4 == 3) {
        cursors[0]->FlushBuffers(true, false, true, true, true);
        sendHeld();
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writer: %s\n", e.what());
    status = 1;
  } catch (...) {
    status = 2;
  }
  ::_exit(status);
}

TEST(CrashTest, KilledWritersLeaveVerifiedTablesWithEveryReturnedChangeAndWholeTransactions) {
  testing::TTempDirectory directory;
  {
    TFaultWorkstation maker(directory.Path());
    for (const char* table : Tables) maker.CreateClients(table);
  }
  std::mt19937 random(20261217);
  std::array<TVersions, 2> acked;  // the newest version each returned call left
  int32_t nextID = 1;
  int32_t kills = 0, changes = 0, transactionsSeen = 0;
  constexpr int32_t Rounds = 120;
  for (int32_t round = 0; round < Rounds; ++round) {
    const TRound plan{round % 3 == 1, round % 4 == 3, nextID};
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe[0]);
      WriteUntilKilled(directory.Path(), pipe[1], plan, acked);
    }
    ::close(pipe[1]);
    TAck ack;
    ASSERT_EQ(::read(pipe[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack))
        << "round " << round << ": the writer did not start";
    auto take = [&](const TAck& A) {
      acked[static_cast<size_t>(A.Table)][A.ID] = A.Version;
      nextID = std::max(nextID, A.ID + 1);
      ++changes;
    };
    // The kill falls after a random number of returned changes and a random part of the next
    // one, so it lands among the writes at the writer's own pace (a sanitizer build is slow).
    const uint32_t before = random() % 8;
    for (uint32_t i = 0; i < before; ++i) {
      ASSERT_EQ(::read(pipe[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack));
      take(ack);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    ++kills;
    while (::read(pipe[0], &ack, sizeof ack) == sizeof ack) take(ack);
    ::close(pipe[0]);
    // The new rows of a call that did not return may be in the files: never reuse their IDs.
    nextID += 2;

    std::array<TVersions, 2> found;
    {
      TFaultWorkstation station(directory.Path());
      for (int32_t table = 0; table < 2; ++table) {
        std::unique_ptr<TCairnCursor> cursor;
        ASSERT_NO_THROW(cursor = station.Open(Tables[table]))
            << "round " << round << ": " << Tables[table] << " does not open";
        testing::TClientsState physical;
        for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
          const testing::TClientsState state = testing::ReadClients(*cursor, order);
          ASSERT_EQ(state.Torn, 0) << "round " << round << ", " << Tables[table];
          if (order == PhysicalOrderPos)
            physical = state;
          else
            ASSERT_EQ(state.Versions, physical.Versions)
                << "round " << round << ", " << Tables[table] << ", index " << int(order);
        }
        found[static_cast<size_t>(table)] = physical.Versions;
      }
    }
    {
      TFaultWorkstation verifier(directory.Path());
      for (const char* table : Tables) {
        std::vector<std::string> log;
        ASSERT_TRUE(verifier.VerifyClients(log, table))
            << "round " << round << ", " << table << ": " << ::testing::PrintToString(log);
      }
    }
    for (int32_t table = 0; table < 2; ++table)
      for (const auto& [id, version] : acked[static_cast<size_t>(table)]) {
        const TVersions& rows = found[static_cast<size_t>(table)];
        ASSERT_EQ(rows.count(id), 1u) << "round " << round << ": " << Tables[table] << " " << id
                                      << " is gone";
        ASSERT_GE(rows.at(id), version) << "round " << round << ": " << Tables[table] << " " << id;
      }
    // Every order came with its client in one transaction, and every later transaction changed
    // both rows of an ID alike.
    for (const auto& [id, version] : found[1]) {
      ASSERT_EQ(found[0].count(id), 1u) << "round " << round << ": order " << id << " alone";
      ASSERT_EQ(found[0].at(id), version) << "round " << round << ": ID " << id << " half-changed";
    }
    transactionsSeen = static_cast<int32_t>(found[1].size());
    // What the next writer starts from: what the files hold.
    for (int32_t table = 0; table < 2; ++table) acked[static_cast<size_t>(table)] = found[static_cast<size_t>(table)];
  }
  EXPECT_EQ(kills, Rounds);
  EXPECT_GT(changes, kills) << "the writer hardly wrote between kills";
  EXPECT_GT(transactionsSeen, 10) << "hardly a transaction went through";
  std::printf("kills: %d, returned changes checked: %d, transactions in the files: %d\n", kills,
              changes, transactionsSeen);
}

}  // namespace
}  // namespace cairn
