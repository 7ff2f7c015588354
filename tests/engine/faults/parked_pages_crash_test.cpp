// A transaction of many appends on caches at their smallest: its changed index pages and records
// leave the cache for the parked blocks, and most of them for the parked blocks' mapped temporary
// file. Nothing of it may reach the table before the commit: a crash at any point of the
// transaction, or a rollback, leaves the table as before; a crash at any step of the commit's
// flush (its new pages past the files' old ends written first) leaves it as before too, and the
// commit that went through leaves every appended client, the table verifying clean. Shared and
// exclusive.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/table_journal.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/faults/fault_table_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"

namespace cairn::parked_pages {
namespace {

using testing::TFaultWorkstation;

using TFiles = testing::TTableFiles;
using testing::ReadTableFiles;
using testing::WriteTableFiles;

std::vector<TFiles>* Steps = nullptr;
std::string StepDirectory;
void TakeStep(int32_t) {
  Steps->push_back(ReadTableFiles(StepDirectory));
}

constexpr int32_t FirstClients = 6;
constexpr int32_t Appended = 5000;

class ParkedPagesCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    TFaultWorkstation maker(FDirectory.Path());
    // Small pages: a few thousand appends outgrow the smallest index cache many times over.
    TCairnTableOptions options;
    options.IndexPageSize = 1024;
    maker.CreateClients("Clients", options);
    auto cursor = maker.Open();
    for (int32_t id = 1; id <= FirstClients; ++id) testing::AppendClient(*cursor, id, 0);
  }

  // The clients as a fresh open of Directory reads them along every order, none torn, with no
  // journal left; the engine's verification finds nothing.
  void ExpectTable(const std::string& Directory, const std::map<int32_t, int32_t>& Expected,
                   const std::string& Where) {
    {
      TFaultWorkstation station(Directory);
      std::unique_ptr<TCairnCursor> cursor;
      try {
        cursor = station.Open();
      } catch (const ECairnEngineError& e) {
        ADD_FAILURE() << Where << ": the table does not open: " << e.what();
        return;
      }
      for (const uint8_t order : {PhysicalOrderPos, uint8_t(0), uint8_t(1)}) {
        const testing::TClientsState state = testing::ReadClients(*cursor, order);
        EXPECT_EQ(state.Torn, 0) << Where << ", order " << int(order);
        EXPECT_TRUE(state.Versions == Expected)
            << Where << ", order " << int(order) << ": " << state.Versions.size() << " clients, "
            << Expected.size() << " expected";
      }
    }
    EXPECT_FALSE(std::filesystem::exists(Directory + "Clients.jnl")) << Where;
    TFaultWorkstation verifier(Directory);
    std::vector<std::string> log;
    EXPECT_TRUE(verifier.VerifyClients(log)) << Where << ": " << ::testing::PrintToString(log);
  }

  static std::map<int32_t, int32_t> Before() {
    std::map<int32_t, int32_t> versions;
    for (int32_t id = 1; id <= FirstClients; ++id) versions[id] = 0;
    return versions;
  }
  static std::map<int32_t, int32_t> After() {
    std::map<int32_t, int32_t> versions = Before();
    for (int32_t id : AppendedIDs()) versions[id] = 1;
    return versions;
  }
  // Scrambled, so that the index pages change all over and come back from where they were put.
  static std::vector<int32_t> AppendedIDs() {
    std::vector<int32_t> ids(Appended);
    std::iota(ids.begin(), ids.end(), 1000);
    std::shuffle(ids.begin(), ids.end(), std::mt19937(4711));
    return ids;
  }

  // Appends every client in one transaction on the smallest caches; the files of Directory as
  // they are once the index pages have gone to the temporary file, mid-transaction, into Midway.
  void AppendAll(TFaultWorkstation& Station, TCairnCursor& Cursor, const std::string& Directory,
                 TFiles& Midway) {
    TCairnTableManager& table = *Cursor.TableManager();
    Station.Database().StartTransaction();
    const std::vector<int32_t> ids = AppendedIDs();
    for (size_t i = 0; i < ids.size(); ++i) {
      testing::AppendClient(Cursor, ids[i], 1);
      if (i == ids.size() / 2) Midway = ReadTableFiles(Directory);
    }
    EXPECT_GT(table.IndexFile().ParkedBlocks().SpilledBytes(), 0);
    EXPECT_GT(table.DataFile().ParkedBlocks().SpilledBytes(), 0);
  }

  void UseSmallestCaches(TFaultWorkstation& Station) {
    Station.Engine().SetMaxDataBufferCount(0);
    Station.Engine().SetMaxIndexBufferCount(0);
  }

  testing::TTempDirectory FDirectory;
};

TEST_F(ParkedPagesCrash, ARollbackOrACrashMidwayLeavesTheTableAsBefore) {
  for (const bool exclusive : {false, true}) {
    const std::string mode = exclusive ? "exclusive" : "shared";
    const TFiles before = ReadTableFiles(FDirectory.Path());
    TFiles midway;
    {
      TFaultWorkstation station(FDirectory.Path());
      UseSmallestCaches(station);
      auto cursor = station.Open("Clients", exclusive);
      AppendAll(station, *cursor, FDirectory.Path(), midway);
      station.Database().RollbackTransaction();
      EXPECT_TRUE(cursor->TableManager()->IndexFile().ParkedBlocks().Empty()) << mode;
    }
    // Not a byte of the transaction reached the table's files, midway or after the rollback.
    EXPECT_TRUE(midway == before) << mode << ": the files changed during the transaction";
    EXPECT_TRUE(ReadTableFiles(FDirectory.Path()) == before)
        << mode << ": the rollback left changes";
    ExpectTable(FDirectory.Path(), Before(), mode + ", after the rollback");
  }
}

TEST_F(ParkedPagesCrash, ACrashAtAnyStepOfTheCommitLeavesTheTableAsBeforeAndTheCommitAsAfter) {
  for (const bool exclusive : {false, true}) {
    const std::string mode = exclusive ? "exclusive" : "shared";
    testing::TTempDirectory directory;
    WriteTableFiles(directory.Path(), ReadTableFiles(FDirectory.Path()));
    std::vector<TFiles> steps;
    {
      TFaultWorkstation station(directory.Path());
      UseSmallestCaches(station);
      auto cursor = station.Open("Clients", exclusive);
      TFiles midway;
      AppendAll(station, *cursor, directory.Path(), midway);
      Steps = &steps;
      StepDirectory = directory.Path();
      TCairnTableJournal::SetStepHook(&TakeStep);
      station.Database().CommitTransaction(true, true);
      TCairnTableJournal::SetStepHook(nullptr);
      Steps = nullptr;
      EXPECT_TRUE(cursor->TableManager()->IndexFile().ParkedBlocks().Empty()) << mode;
    }
    ASSERT_GE(steps.size(), 2u) << mode;
    for (size_t step = 0; step < steps.size(); ++step) {
      ASSERT_EQ(steps[step].count("Clients.jnl"), 1u) << mode << ": no journal at step " << step;
      testing::TTempDirectory crashed;
      WriteTableFiles(crashed.Path(), steps[step]);
      ExpectTable(crashed.Path(), Before(), mode + ", crash after step " + std::to_string(step));
    }
    ExpectTable(directory.Path(), After(), mode + ", after the commit");
  }
}

}  // namespace
}  // namespace cairn::parked_pages
