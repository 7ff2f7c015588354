// Canned results far larger than the data cache: a result's records are held to what they cost on
// the heap, so the rows that do not fit are written out while the statement runs. Such a result
// gives the rows a result held whole in memory gives, and keeps every contract of a result: it is
// counted, positioned, read again, edited and saved, a result named with INTO is a sound table,
// and a statement stopped in the middle of its rows leaves no table and no lock behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

constexpr int32_t CachedClients = 3000;
// The smallest data cache the engine takes: a few dozen records of a result on the heap.
constexpr uint32_t SmallDataCache = 8192;
constexpr uint32_t LargeDataCache = 64u << 20;

class ResultCacheTest : public SQLStatementTest {
 protected:
  ResultCacheTest() {
    TRows Clients;
    for (int32_t ID = CachedClients; ID >= 1; --ID)
      Clients.push_back({std::to_string(ID), "N" + std::to_string(ID % 211), ID % 3 ? "C" : "",
                         ID % 13 == 0 ? std::string() : std::to_string(ID % 1009)});
    Insert("Clients", Clients);
    Other = std::make_unique<TCairnSessionManager>(InitializedEngine());
    Other->SetPrivateDirectory(OtherPrivate.Path());
    Other->FLockRetries = 1;
    Other->FLockWait = 1;
    OtherDatabase = Other->OpenDatabase("Data", Directory.Path());
  }
  ~ResultCacheTest() override {
    GetEngineManager().SetMaxDataBufferSize(DataBufferSize);
    Other->CloseDatabase(OtherDatabase);
  }

  // The rows of the statement prepared and executed anew with the given data cache.
  TRows RowsWithCache(const std::string& Text, uint32_t CacheBytes) {
    GetEngineManager().SetMaxDataBufferSize(CacheBytes);
    Prepare(Text);
    return Execute();
  }

  // The rows of a table of the database, and whether it verifies.
  TRows TableRows(std::string_view Name, bool& Verified) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName(Name);
    Cursor.SetExclusive(true);
    Verified = Cursor.RepairTable(true, false, false, false, false);
    Cursor.OpenCursor();
    TRows Out = Rows(Cursor);
    Cursor.CloseCursor();
    return Out;
  }

  const uint32_t DataBufferSize = GetEngineManager().MaxDataBufferSize();
  // Another session on the same database, whose write lock waits for no one.
  TTempDirectory OtherPrivate;
  std::unique_ptr<TCairnSessionManager> Other;
  TCairnDatabaseManager* OtherDatabase = nullptr;
};

const char* const CachedStatements[] = {
    "SELECT A.ID, B.Name FROM Clients A JOIN Clients B ON B.ID = A.ID WHERE A.ID > 200",
    "SELECT A.ID, B.Name FROM Clients A, Clients B WHERE A.ID = B.ID AND A.Amount > 100",
    "SELECT A.ID, B.Name FROM Clients A LEFT OUTER JOIN Clients B ON B.ID = A.ID + 1500",
    "SELECT ID, Name FROM Clients WHERE ID < 2000 UNION SELECT ID, Name FROM Clients WHERE ID > "
    "1000",
    "SELECT DISTINCT Amount, Code FROM Clients",
    "SELECT ID, Name FROM Clients WHERE ID IN (SELECT Amount FROM Clients WHERE Amount > 10)",
    "SELECT Amount, COUNT(*), MIN(Name) FROM Clients GROUP BY Amount",
};

}  // namespace

// Each statement's result, made with a cache of a few dozen records, holds no more records in
// memory than the cache's bytes pay for with their buffers, has written the rest to its file, and
// gives the same rows, in the same order, as the result made with all its rows in memory; it is
// then counted, read from its end, read again from its start, edited through, and saved to a
// table that verifies and holds the edited rows.
TEST_F(ResultCacheTest, AResultLargerThanItsCacheGivesTheRowsAndKeepsItsContracts) {
  int32_t Saves = 0;
  for (const char* Text : CachedStatements) {
    SCOPED_TRACE(Text);
    const TRows Whole = RowsWithCache(Text, LargeDataCache);
    ASSERT_GT(Whole.size(), 500u);
    const TRows Rows_ = RowsWithCache(Text, SmallDataCache);
    EXPECT_EQ(Rows_, Whole);
    TCairnCursor& Result = *Statement->ResultCursor();
    const TCairnDataFile& File = Result.TableManager()->DataFile();
    const uint64_t PerRecord = uint64_t{File.BufferSize()} + sizeof(TCairnRecord);
    EXPECT_LE(uint64_t(File.BufferCount()) * PerRecord, uint64_t{SmallDataCache} + PerRecord);
    EXPECT_GT(File.Writes(), 0u) << "the rows that did not fit went to the file";

    // Counted and positioned: the last row from the end, the first again from the start.
    EXPECT_EQ(Result.RecordCount(), int32_t(Whole.size()));
    std::vector<uint8_t> Record(Result.RecordSize());
    Result.SetToEnd();
    ASSERT_EQ(Result.GetPriorRecord(Record), 0);
    Result.SetToBegin();
    EXPECT_EQ(Rows(Result), Whole) << "read again";

    // Edited: the middle row's second column made NULL, the first row deleted.
    TRows Edited = Whole;
    Result.SetToBegin();
    for (size_t N = 0; N <= Whole.size() / 2; ++N) ASSERT_EQ(Result.GetNextRecord(Record), 0);
    Result.PutField(2, Record, std::nullopt);
    Result.ModifyRecord(Record);
    Edited[Whole.size() / 2][1] = "";
    Result.SetToBegin();
    ASSERT_EQ(Result.GetNextRecord(Record), 0);
    Result.DeleteRecord(Record);
    Edited.erase(Edited.begin());
    EXPECT_EQ(Rows(Result), Edited);
    EXPECT_EQ(Result.RecordCount(), int32_t(Edited.size()));

    const std::string Saved = "Saved" + std::to_string(Saves++);
    Statement->SaveResultToTable(Directory.Path(), Saved);
    bool Verified = false;
    EXPECT_EQ(TableRows(Saved, Verified), Edited);
    EXPECT_TRUE(Verified);
  }
}

// A result named with INTO and made through a cache of a few dozen records is a table of the
// database that verifies and holds the rows; the same statement stopped through its progress
// event in the middle of its rows leaves no result table and no lock: a write lock on every
// table it read is granted at once.
TEST_F(ResultCacheTest, ANamedResultVerifiesAndAStoppedOneLeavesNothing) {
  int32_t Names = 0;
  for (const std::string Text : CachedStatements) {
    SCOPED_TRACE(Text);
    const TRows Whole = RowsWithCache(Text, LargeDataCache);
    const std::string Name = "Into" + std::to_string(Names++);
    std::string Into = Text;
    Into.insert(Into.find(" FROM "), " INTO " + Name);
    RowsWithCache(Into, SmallDataCache);
    EXPECT_TRUE(Finished);
    Statement.reset();
    bool Verified = false;
    EXPECT_EQ(TableRows(Name, Verified), Whole);
    EXPECT_TRUE(Verified);

    GetEngineManager().SetMaxDataBufferSize(SmallDataCache);
    Prepare(Text);
    int32_t Reports = 0;
    Statement->SetOnAbortProgress([&](uint16_t, bool& Abort) { Abort = ++Reports >= 2; });
    Execute();
    EXPECT_FALSE(Finished);
    EXPECT_EQ(Reports, 2);
    Statement.reset();
    EXPECT_EQ(PrivateFiles(), std::vector<std::string>{});
    TCairnCursor Theirs(*OtherDatabase);
    Theirs.SetTableName("Clients");
    Theirs.OpenCursor();
    Theirs.LockTable();
    Theirs.UnlockTable();
    Theirs.CloseCursor();
  }
}
