// A workstation killed while it writes: a child process appends, modifies and commits
// transactions on a shared table and reports each call that returned; it is killed with SIGKILL at
// random moments. After each kill the table must open (or open once its headers are repaired),
// and every change whose call had returned must be in the files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "tests/engine/faults/fault_table_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TFaultWorkstation;

// What the child reports after a call returned: the client and the version it now has.
struct TAck {
  int32_t ID;
  int32_t Version;
};

// Writes until it is killed; NextID is where this round's new clients start.
[[noreturn]] void WriteUntilKilled(const std::string& Directory, int Pipe, int32_t NextID,
                                   const std::map<int32_t, int32_t>& Known) {
  int status = 0;
  try {
    TFaultWorkstation station(Directory, false);
    auto cursor = station.Open();
    std::map<int32_t, int32_t> versions = Known;
    // Ready: the kill is to fall among the writes, not into the start-up.
    const TAck ready{0, 0};
    if (::write(Pipe, &ready, sizeof ready) != sizeof ready) ::_exit(3);
    auto report = [&](int32_t ID, int32_t Version) {
      versions[ID] = Version;
      const TAck ack{ID, Version};
      if (::write(Pipe, &ack, sizeof ack) != sizeof ack) ::_exit(3);
    };
    // Only clients of this writer's own are changed: a kill can leave the memo of the change it
    // interrupted unreadable (no journal takes it back), and no later writer must trip over it.
    std::vector<int32_t> mine;
    for (int32_t round = 0;; ++round) {
      if (round % 4 == 3 && !mine.empty()) {
        // A transaction: two new clients and a change to an earlier one, reported once committed.
        const int32_t old = mine[static_cast<size_t>(round) % mine.size()];
        const int32_t oldVersion = versions[old] + 1;
        station.Database().StartTransaction();
        testing::AppendClient(*cursor, NextID, 0);
        testing::AppendClient(*cursor, NextID + 1, 0);
        testing::ModifyClient(*cursor, old, oldVersion);
        station.Database().CommitTransaction(true, true);
        report(NextID, 0);
        report(NextID + 1, 0);
        report(old, oldVersion);
        mine.push_back(NextID);
        mine.push_back(NextID + 1);
        NextID += 2;
      } else if (round % 4 == 1 && !mine.empty()) {
        const int32_t id = mine.back();
        testing::ModifyClient(*cursor, id, versions[id] + 1);
        report(id, versions[id] + 1);
      } else {
        testing::AppendClient(*cursor, NextID, 0);
        mine.push_back(NextID);
        report(NextID++, 0);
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

// Opens the table, repairing its headers first when the kill left them behind the files.
std::unique_ptr<TCairnCursor> OpenAfterKill(TFaultWorkstation& Station, int32_t& Repairs) {
  try {
    return Station.Open();
  } catch (const ECairnEngineError& e) {
    const uint16_t code = e.ErrorCode();
    if (code != CAIRN_HEADERCORRUPT && code != CAIRN_MEMOCORRUPT) throw;
  }
  ++Repairs;
  {
    TCairnCursor repair(Station.Database());
    repair.SetTableName("Clients");
    repair.SetExclusive(true);
    repair.SetRepairing(true);
    repair.OpenCursor();
    bool data = false, index = false, blob = false;
    repair.TableManager()->RepairHeaders(&repair, false, data, index, blob);
    repair.TableManager()->FlushBuffers(true, true, true, true, true);
    repair.CloseCursor();
  }
  return Station.Open();
}

TEST(CrashTest, KilledWritersLeaveEveryReturnedChangeInTheFiles) {
  testing::TTempDirectory directory;
  {
    TFaultWorkstation maker(directory.Path());
    maker.CreateClients();
  }
  std::mt19937 random(20261216);
  std::map<int32_t, int32_t> acked;  // the newest version each returned call left
  int32_t nextID = 1;
  int32_t kills = 0, repairs = 0, changes = 0;
  for (int32_t round = 0; round < 30; ++round) {
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe[0]);
      WriteUntilKilled(directory.Path(), pipe[1], nextID, acked);
    }
    ::close(pipe[1]);
    TAck ack;
    ASSERT_EQ(::read(pipe[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack));
    // The kill falls after a random number of returned changes and a random part of the next
    // one, so it lands among the writes at the writer's own pace (a sanitizer build is slow).
    const uint32_t before = 1 + random() % 8;
    for (uint32_t i = 0; i < before; ++i) {
      ASSERT_EQ(::read(pipe[0], &ack, sizeof ack), static_cast<ssize_t>(sizeof ack));
      acked[ack.ID] = ack.Version;
      nextID = std::max(nextID, ack.ID + 1);
      ++changes;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    ++kills;
    while (::read(pipe[0], &ack, sizeof ack) == sizeof ack) {
      acked[ack.ID] = ack.Version;
      nextID = std::max(nextID, ack.ID + 1);
      ++changes;
    }
    ::close(pipe[0]);
    // The new clients of a call that did not return may be in the files: never reuse their IDs.
    nextID += 2;

    TFaultWorkstation station(directory.Path());
    std::unique_ptr<TCairnCursor> cursor;
    ASSERT_NO_THROW(cursor = OpenAfterKill(station, repairs)) << "round " << round;
    std::map<int32_t, int32_t> found;
    std::vector<uint8_t> record(cursor->RecordSize());
    cursor->SetIndexPos(PhysicalOrderPos);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(record) == 0) {
      const int32_t id = testing::IDOf(*cursor, record);
      std::array<char, 21> name{};
      bool blank = true;
      cursor->GetField(2, record, std::span(reinterpret_cast<uint8_t*>(name.data()), 21), blank);
      found[id] = testing::VersionIn(name.data(), id);
    }
    for (const auto& [id, version] : acked) {
      ASSERT_EQ(found.count(id), 1u) << "round " << round << ": client " << id << " is gone";
      EXPECT_GE(found[id], version) << "round " << round << ": client " << id;
    }
    // What the next writer starts from: the versions the files hold.
    for (auto& [id, version] : acked) version = std::max(version, found[id]);
  }
  EXPECT_GT(changes, kills) << "the writer hardly wrote between kills";
  std::printf("kills: %d, returned changes checked: %d, header repairs: %d\n", kills, changes,
              repairs);
}

}  // namespace
}  // namespace cairn
