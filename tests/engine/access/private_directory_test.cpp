// Temporary tables live while used and are gone once freed: those of canned query results in
// memory or in the private directory two sessions of one engine share, the caches of cached
// updates in the in-memory database.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/sql/statement_manager.h"
#include "engine/support/byte_order.h"
#include "tests/engine/access/components_fixture.h"
#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn::testing {
namespace {

class PrivateDirectory : public TComponentsTest {
 protected:
  PrivateDirectory() {
    std::vector<TCairnFieldDefinition> fields = {MakeField(1, "ID", dtInteger),
                                                 MakeField(2, "Dish", dtString, 20)};
    LayOutFields(fields);
    std::array<TCairnIndexDefinition, IndexDefinitionCount> indexes{};
    indexes[0] = MakeIndex("", fields, {1}, true);
    indexes[FullTextIndexPos] = EmptyFullTextIndexDefinition();
    TCairnDatabase maker;
    maker.SetDatabaseName("Maker");
    maker.SetDirectory(FDirectory.Path());
    maker.Open();
    maker.Handle()->CloseTable(maker.Handle()->CreateTable("Orders", {}, fields, 0, indexes));
    maker.Close();
    for (int i = 0; i < 2; ++i) {
      FSessions[i].SetSessionName(i == 0 ? "First" : "Second");
      FSessions[i].SetPrivateDir(FPrivate.Path());
      FDatabases[i].SetSessionName(FSessions[i].SessionName());
      FDatabases[i].SetDatabaseName("Agency");
      FDatabases[i].SetDirectory(FDirectory.Path());
      FSessions[i].Open();
      FDatabases[i].Open();
    }
    TCairnCursor orders(*FDatabases[0].Handle());
    orders.SetTableName("Orders");
    orders.OpenCursor();
    const char* dishes[] = {"Stew", "Broth", "Hash"};
    for (int32_t id = 1; id <= 3; ++id) {
      std::vector<uint8_t> record(orders.RecordSize(), 0);
      orders.InitRecord(record);
      std::array<uint8_t, 4> number{};
      PutI32LE(number, 0, id);
      orders.PutField(1, record, std::span<const uint8_t>(number));
      const std::string dish = dishes[id - 1];
      orders.PutField(
          2, record,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(dish.data()), dish.size()));
      orders.AppendRecord(record);
    }
  }
  ~PrivateDirectory() override {
    for (int i = 1; i >= 0; --i) {
      FDatabases[i].Close();
      FSessions[i].Close();
    }
  }

  // The table files in the private directory. The directory's lock file is not one: like every
  // database directory's, it stays for the next user.
  std::vector<std::string> TableFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(FPrivate.Path()))
      if (entry.path().filename() != "cairn.lck") names.push_back(entry.path().filename());
    return names;
  }

  TTempDirectory FPrivate;
  std::array<TCairnSession, 2> FSessions;
  std::array<TCairnDatabase, 2> FDatabases;
};

TEST_F(PrivateDirectory, ACannedResultsTableGoesWithItsStatement) {
  // Each makes a canned result: ordered by another column, grouped, distinct.
  const char* queries[] = {"SELECT ID, Dish FROM Orders ORDER BY Dish",
                           "SELECT Dish, COUNT(*) FROM Orders GROUP BY Dish",
                           "SELECT DISTINCT Dish FROM Orders"};
  TCairnEngineManager& engine = GetEngineManager();
  const int64_t limit = engine.ResultMemoryLimit();
  // In memory a result makes no file at all; with no memory for results it is made in the
  // private directory. Either way nothing is left once its statement goes.
  for (const bool onDisk : {false, true}) {
    engine.SetResultMemoryLimit(onDisk ? 0 : limit);
    for (const char* query : queries) {
      SCOPED_TRACE(std::string(query) + (onDisk ? " (on disk)" : " (in memory)"));
      for (TCairnDatabase& database : FDatabases) {
        {
          TCairnStatementManager statement(*database.Handle());
          statement.PrepareStatement(query);
          TCairnCursor* result = nullptr;
          std::string plan;
          statement.ExecuteStatement(result, 0, {}, {}, {}, false, plan);
          ASSERT_NE(result, nullptr);
          EXPECT_EQ(result->RecordCount(), 3u);
          EXPECT_EQ(TableFiles().size(), onDisk ? 2u : 0u);
        }
        EXPECT_EQ(TableFiles(), std::vector<std::string>{});
      }
    }
  }
  engine.SetResultMemoryLimit(limit);
}

// The cache of cached updates is a temporary table of the in-memory database: its files must
// leave the engine's list of memory files with it.
TEST_F(PrivateDirectory, ACachedUpdatesTableGoesWhenTheUpdatesEnd) {
  TCairnCursor orders(*FDatabases[1].Handle());
  orders.SetTableName("Orders");
  orders.OpenCursor();
  TCairnCursor* cache = orders.GetCachedUpdatesCursor();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->RecordCount(), 3u);
  const std::string dataFile =
      cache->DatabaseManager().TableFileName(cache->TableName(), Manager().DataExtension());
  const std::string indexFile =
      cache->DatabaseManager().TableFileName(cache->TableName(), Manager().IndexExtension());
  ASSERT_TRUE(Manager().FileExists(dataFile, true, false));
  ASSERT_TRUE(Manager().FileExists(indexFile, true, false));
  orders.FreeCachedUpdates();
  EXPECT_FALSE(Manager().FileExists(dataFile, true, false));
  EXPECT_FALSE(Manager().FileExists(indexFile, true, false));
}

}  // namespace
}  // namespace cairn::testing
