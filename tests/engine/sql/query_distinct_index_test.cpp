// A DISTINCT result leaves its "Distinct" index empty until something first reads it: its rows,
// their count and positioning need none of it, and whatever reads it first (a switch to it, an
// edit, a save to a table) finds it as a result whose every key went in where it fell would
// have it. A result named with INTO is a real table with that index, sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/btree.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;
using TRecords = std::vector<std::vector<uint8_t>>;

// Clients 1 to 2000 appended from the highest down, their names repeating every 300.
class DistinctIndexTest : public SQLStatementTest {
 protected:
  DistinctIndexTest() {
    TRows Clients;
    for (int32_t ID = 2000; ID >= 1; --ID)
      Clients.push_back({std::to_string(ID), "N" + std::to_string(ID % 300), "C",
                         ID % 13 == 0 ? std::string() : std::to_string(ID % 4)});
    Insert("Clients", Clients);
  }
  ~DistinctIndexTest() override { TCairnCursor::SetIndexKeysDeferrable(true); }

  static uint8_t DistinctPosition(TCairnCursor& Cursor) {
    for (int32_t Position = 1; Position <= Cursor.IndexCount(); ++Position)
      if (const TCairnIndexDefinition* Index = Cursor.GetIndexDefinition(uint8_t(Position));
          Index && Index->IndexName == "Distinct")
        return uint8_t(Position);
    return 0;
  }

  // Every index's records in its order and whether its tree is sound, read last.
  static std::pair<std::vector<TRecords>, bool> Indexes(TCairnCursor& Cursor) {
    std::vector<TRecords> ByIndex;
    bool Sound = true;
    TCairnTableManager& Table = *Cursor.TableManager();
    for (int32_t Position = 0; Position <= Table.IndexCount(); ++Position) {
      Cursor.SetCurrentIndexPos(uint8_t(Position));
      TRecords Records;
      std::vector<uint8_t> Record(Cursor.RecordSize());
      Cursor.SetToBegin();
      while (Cursor.GetNextRecord(Record) == 0) Records.push_back(Record);
      ByIndex.push_back(std::move(Records));
      TCairnIndexKey Keys;
      Keys.SetTableLocale(0, *Cursor.CharMap());
      Keys.LoadKeyDefinition(uint8_t(Position), Table.GetIndexDefinition(Position),
                             [&](uint16_t N) { return Table.FindFieldDefinition(N); });
      Sound = Sound && TCairnBTree(Table.IndexFile(), Keys, nullptr)
                           .VerifyIndex(Table.RecordCount(), int32_t(Table.PhysicalRecordsUsed()));
    }
    Cursor.SetCurrentIndexPos(PrimaryIndexPos);
    return {ByIndex, Sound};
  }

  // The last row through the result's own order made NULL in its first column, the first
  // deleted.
  static void Edit(TCairnCursor& Result) {
    std::vector<uint8_t> Record(Result.RecordSize());
    Result.SetToEnd();
    ASSERT_EQ(Result.GetPriorRecord(Record), 0);
    Result.PutField(1, Record, std::nullopt);
    Result.ModifyRecord(Record);
    Result.SetToBegin();
    ASSERT_EQ(Result.GetNextRecord(Record), 0);
    Result.DeleteRecord(Record);
  }

  struct TSeen {
    TRows Rows, Saved;
    std::vector<uint8_t> Last;
    int32_t Count = 0;
    bool LeftEmpty = false, Built = false, Sound = false, SavedVerified = false;
    std::vector<TRecords> ByIndex;
  };

  TSeen RunCase(const std::string& Text, const std::function<void(TCairnCursor&)>& FirstRead,
                bool Deferrable, const std::string& SaveAs) {
    TCairnCursor::SetIndexKeysDeferrable(Deferrable);
    TSeen Out;
    Prepare(Text);
    // Executed again over a result whose index was never read.
    const TRows First = Execute();
    Out.Rows = Execute();
    EXPECT_EQ(Out.Rows, First);
    TCairnCursor& Result = *Statement->ResultCursor();
    const uint8_t Distinct = DistinctPosition(Result);
    EXPECT_NE(Distinct, 0);
    // Read, counted and positioned without the index.
    Out.Count = Result.RecordCount();
    std::vector<uint8_t> Record(Result.RecordSize());
    Result.SetToEnd();
    if (Result.GetPriorRecord(Record) == 0) Out.Last = Record;
    Out.LeftEmpty = Result.IndexUnbuilt(Distinct);
    FirstRead(Result);
    Statement->SaveResultToTable(Directory.Path(), SaveAs);
    Out.Built = !Result.IndexUnbuilt(Distinct);
    Result.SetIndexName("");
    Out.Rows = Rows(Result);
    std::tie(Out.ByIndex, Out.Sound) = Indexes(Result);
    TCairnCursor Saved(*Database);
    Saved.SetTableName(SaveAs);
    Saved.SetExclusive(true);
    Out.SavedVerified = Saved.RepairTable(true, false, false, false, false);
    Saved.OpenCursor();
    Out.Saved = Rows(Saved);
    Saved.CloseCursor();
    return Out;
  }
};

}  // namespace

TEST_F(DistinctIndexTest, TheIndexBuiltWhenFirstReadIsTheOneEveryKeyPutInGives) {
  const struct {
    const char* Name;
    std::function<void(TCairnCursor&)> FirstRead;
  } Readers[] = {
      {"switched to", [](TCairnCursor& Result) { Result.SetIndexName("Distinct"); }},
      {"edited", [](TCairnCursor& Result) { Edit(Result); }},
      {"saved", [](TCairnCursor&) {}},
  };
  const char* Texts[] = {"SELECT DISTINCT Name FROM Clients",
                         "SELECT DISTINCT Amount, Name FROM Clients WHERE ID > 700",
                         "SELECT DISTINCT Name FROM Clients ORDER BY Name DESC"};
  int32_t Saves = 0;
  for (const char* Text : Texts)
    for (const auto& Reader : Readers) {
      SCOPED_TRACE(std::string(Text) + ", " + Reader.Name);
      const TSeen OneByOne = RunCase(Text, Reader.FirstRead, false, "S" + std::to_string(Saves++));
      const TSeen Lazy = RunCase(Text, Reader.FirstRead, true, "S" + std::to_string(Saves++));
      EXPECT_FALSE(OneByOne.LeftEmpty);
      EXPECT_TRUE(Lazy.LeftEmpty);
      EXPECT_TRUE(Lazy.Built);
      EXPECT_EQ(Lazy.Count, OneByOne.Count);
      EXPECT_GT(Lazy.Count, 0);
      EXPECT_FALSE(Lazy.Last.empty());
      EXPECT_EQ(Lazy.Last, OneByOne.Last);
      EXPECT_EQ(Lazy.Rows, OneByOne.Rows);
      EXPECT_EQ(Lazy.ByIndex, OneByOne.ByIndex);
      EXPECT_TRUE(OneByOne.Sound);
      EXPECT_TRUE(Lazy.Sound);
      EXPECT_TRUE(Lazy.SavedVerified);
      EXPECT_EQ(Lazy.Saved, OneByOne.Saved);
      EXPECT_EQ(Lazy.Saved, Lazy.Rows);
    }
}

// Named with INTO, the result is a table of the database: its "Distinct" index there from the
// start, holding each row once in key order, and the table verifies.
TEST_F(DistinctIndexTest, AResultNamedWithIntoIsATableWithItsDistinctIndex) {
  const TRows Want = Run("SELECT DISTINCT Name FROM Clients");
  Run("SELECT DISTINCT Name INTO Names FROM Clients");
  Statement.reset();
  TCairnCursor Named(*Database);
  Named.SetTableName("Names");
  Named.SetExclusive(true);
  EXPECT_TRUE(Named.RepairTable(true, false, false, false, false));
  Named.OpenCursor();
  EXPECT_EQ(Rows(Named), Want);
  const uint8_t Distinct = DistinctPosition(Named);
  ASSERT_NE(Distinct, 0);
  EXPECT_FALSE(Named.IndexUnbuilt(Distinct));
  Named.SetIndexName("Distinct");
  std::vector<uint8_t> Record(Named.RecordSize());
  std::vector<std::array<uint8_t, RecordHashSize>> Hashes;
  Named.SetToBegin();
  while (Named.GetNextRecord(Record) == 0) Hashes.push_back(TCairnCursor::GetRecordHash(Record));
  EXPECT_EQ(Hashes.size(), Want.size());
  EXPECT_TRUE(std::is_sorted(Hashes.begin(), Hashes.end()));
  EXPECT_EQ(std::adjacent_find(Hashes.begin(), Hashes.end()), Hashes.end());
  EXPECT_TRUE(Indexes(Named).second);
  Named.CloseCursor();
}
