// Canned results whose index keys are held back while the rows are written and put in at the end,
// against the same results written with every key put in where it falls as its row is stored:
// the same records byte for byte in the order of every index, every index sound, and the same
// after rows are appended, changed and deleted through the result, after a refresh, and in the
// table the result is saved to.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

constexpr int32_t ClientCount = 3000;
constexpr int32_t NoteCount = 1500;

// Clients 1 to 3000 appended in a shuffled order, their names repeating, Amount ID mod 7 (NULL on
// every eleventh); Notes 1 to 1500 with titles of a hundred letters that share little, a memo on
// every tenth.
class ResultTablesTest : public SQLStatementTest {
 protected:
  ResultTablesTest() {
    std::vector<int32_t> IDs;
    for (int32_t ID = 1; ID <= ClientCount; ++ID) IDs.push_back(ID);
    uint32_t Seed = 17;
    for (size_t I = IDs.size() - 1; I > 0; --I) {
      Seed = Seed * 1103515245u + 12345u;
      std::swap(IDs[I], IDs[(Seed >> 8) % (I + 1)]);
    }
    TRows Clients;
    for (const int32_t ID : IDs)
      Clients.push_back({std::to_string(ID), "N" + std::to_string(ID % 97), ID % 5 ? "C" : "",
                         ID % 11 == 0 ? std::string() : std::to_string(ID % 7)});
    Insert("Clients", Clients);

    CreateTable("Notes",
                {TestField(1, "ID", dtInteger), TestField(2, "Title", dtString, 120),
                 TestField(3, "Memo", dtBlob, 0, subMemo), TestField(4, "Amount", dtInteger)},
                {{1}}, {""});
    TRows Notes;
    for (int32_t ID = 1; ID <= NoteCount; ++ID) {
      std::string Title;
      uint32_t Letters = uint32_t(ID) * 2654435761u;
      for (int32_t C = 0; C < 100; ++C) {
        Letters = Letters * 1664525u + 1013904223u;
        Title.push_back(char('a' + (Letters >> 24) % 26));
      }
      Notes.push_back({std::to_string(ID), Title, "", std::to_string(ID % 4)});
    }
    Insert("Notes", Notes);
    Run("UPDATE Notes SET Memo = Title WHERE ID MOD 10 = 0");
  }
  ~ResultTablesTest() override { TCairnCursor::SetIndexKeysDeferrable(true); }

  // What a result holds: its records in the order of each of its indexes, and each index's depth
  // and soundness.
  struct TCapture {
    std::vector<TRecords> ByIndex;
    std::vector<int32_t> Depths;
    std::vector<bool> Sound;
    TRows Rows;
    bool operator==(const TCapture&) const = default;
  };

  static TCapture Capture(TCairnCursor& Result) {
    TCapture Out;
    TCairnTableManager& Table = *Result.TableManager();
    const uint8_t Previous = Result.IndexPos();
    for (int32_t Position = 0; Position <= Table.IndexCount(); ++Position) {
      Result.SetCurrentIndexPos(uint8_t(Position));
      TRecords Records;
      std::vector<uint8_t> Record(Result.RecordSize());
      Result.SetToBegin();
      while (Result.GetNextRecord(Record) == 0) Records.push_back(Record);
      Out.ByIndex.push_back(std::move(Records));
      TCairnIndexKey Keys;
      Keys.SetTableLocale(0, *Result.CharMap());
      Keys.LoadKeyDefinition(uint8_t(Position), Table.GetIndexDefinition(Position),
                             [&](uint16_t N) { return Table.FindFieldDefinition(N); });
      TCairnBTree Tree(Table.IndexFile(), Keys, nullptr);
      int32_t Depth = 0;
      Tree.WalkPages([&](const TCairnPage&, int32_t Level) { Depth = std::max(Depth, Level); });
      Out.Depths.push_back(Depth);
      Out.Sound.push_back(
          Tree.VerifyIndex(Table.RecordCount(), int32_t(Table.PhysicalRecordsUsed())));
    }
    Result.SetCurrentIndexPos(PrimaryIndexPos);
    Out.Rows = Rows(Result);
    Result.SetCurrentIndexPos(Previous);
    return Out;
  }

  // The records whose stored hash is not the MD5 digest of what the hash covers, worked out here
  // from the table's definitions: a temporary result leaves out its hidden columns, BLOBs and
  // calculated fields, as does a table with BLOBs; any other table hashes its whole field area.
  static int32_t WrongHashes(TCairnCursor& Cursor) {
    const TCairnTableManager& Table = *Cursor.TableManager();
    const size_t Size = Table.RecordSize();
    const bool Whole = Table.BlobFieldCount() == 0 && !(Cursor.ResultSet() && Cursor.Temporary());
    const uint8_t Previous = Cursor.IndexPos();
    Cursor.SetCurrentIndexPos(PrimaryIndexPos);
    std::vector<uint8_t> Record(Cursor.RecordSize());
    int32_t Wrong = 0;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Covered(Record.begin(), Record.begin() + std::ptrdiff_t(Size));
      if (!Whole) {
        std::fill(Covered.begin(), Covered.end(), uint8_t{0});
        for (uint16_t N = 1; N <= Table.FieldCount(); ++N) {
          const TCairnFieldDefinition* Field = Table.FindFieldDefinition(N);
          if (!Field || Field->DataType == dtBlob || Field->Hidden || Field->ExpressionField) continue;
          std::copy_n(Record.begin() + Field->Offset, Field->DataSize + 1u,
                      Covered.begin() + Field->Offset);
        }
      }
      const TMD5Digest Want =
          MD5DigestOfBuffer(std::span<const uint8_t>(Covered).subspan(RecordHeaderSize));
      Wrong += StoredRecordHash(Record) == Want ? 0 : 1;
    }
    Cursor.SetCurrentIndexPos(Previous);
    return Wrong;
  }

  // Through the result: a copy of its first row appended, the middle row's first column made
  // NULL, the last row deleted.
  static void Edit(TCairnCursor& Result) {
    Result.SetCurrentIndexPos(PrimaryIndexPos);
    std::vector<uint8_t> Record(Result.RecordSize());
    Result.SetToBegin();
    if (Result.GetNextRecord(Record) != 0) return;
    Result.AppendRecord(Record);
    const int32_t Count = Result.RecordCount();
    Result.SetToBegin();
    for (int32_t N = 0; N <= Count / 2; ++N) ASSERT_EQ(Result.GetNextRecord(Record), 0);
    Result.PutField(1, Record, std::nullopt);
    Result.ModifyRecord(Record);
    Result.SetToEnd();
    ASSERT_EQ(Result.GetPriorRecord(Record), 0);
    Result.DeleteRecord(Record);
  }

  // The saved table's rows, and its verification.
  TRows SavedRows(std::string_view Name, bool& Verified) {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName(Name);
    Cursor.SetExclusive(true);
    Verified = Cursor.RepairTable(true, false, false, false, false);
    Cursor.OpenCursor();
    EXPECT_EQ(WrongHashes(Cursor), 0) << "saved";
    TRows Out = Rows(Cursor);
    Cursor.CloseCursor();
    return Out;
  }

  struct TRun {
    TCapture Written, Again, Edited, Refreshed;
    TRows Saved;
    bool SavedVerified = false;
  };

  TRun RunCase(const std::string& Text, bool Deferrable, const std::string& SaveAs) {
    TCairnCursor::SetIndexKeysDeferrable(Deferrable);
    TRun Out;
    Prepare(Text);
    Execute();
    TCairnCursor& Result = *Statement->ResultCursor();
    EXPECT_FALSE(Result.DeferringIndexKeys());
    Out.Written = Capture(Result);
    EXPECT_EQ(WrongHashes(Result), 0) << "written";
    // Executed again over the rows of the first execution.
    Execute();
    Out.Again = Capture(*Statement->ResultCursor());
    EXPECT_EQ(Out.Again.Rows, Out.Written.Rows) << "executed again";
    Edit(*Statement->ResultCursor());
    Out.Edited = Capture(*Statement->ResultCursor());
    EXPECT_EQ(WrongHashes(*Statement->ResultCursor()), 0) << "edited";
    Statement->ResultCursor()->Refresh();
    Out.Refreshed = Capture(*Statement->ResultCursor());
    Statement->SaveResultToTable(Directory.Path(), SaveAs);
    Out.Saved = SavedRows(SaveAs, Out.SavedVerified);
    return Out;
  }
};

}  // namespace

TEST_F(ResultTablesTest, HeldKeysGiveTheResultsAndIndexesOfKeysPutInOneByOne) {
  const struct {
    const char* Text;
    size_t Rows;        // the rows the statement gives
    int32_t MinDepth;   // of the primary index
  } Cases[] = {
      {"SELECT A.ID, B.Name FROM Clients A JOIN Clients B ON B.ID = A.ID WHERE A.ID >= 100 AND "
       "A.ID < 2600",
       2500, 2},
      {"SELECT A.ID, B.Name FROM Clients A, Clients B WHERE A.ID = B.ID AND A.Amount = 3", 390, 1},
      {"SELECT A.ID, B.Name FROM Clients A LEFT OUTER JOIN Clients B ON B.ID = A.ID + 1500 WHERE "
       "A.ID > 1000",
       2000, 2},
      {"SELECT ID, Name FROM Clients WHERE ID < 1200 UNION SELECT ID, Name FROM Clients WHERE ID "
       ">= 600 AND ID < 2000",
       1999, 2},
      {"SELECT ID, Name FROM Clients WHERE ID < 1200 UNION ALL SELECT ID, Name FROM Clients "
       "WHERE ID >= 600 AND ID < 2000",
       2599, 2},
      {"SELECT DISTINCT Name FROM Clients", 97, 1},
      {"SELECT DISTINCT Amount, Code FROM Clients", 16, 1},
      {"SELECT DISTINCT Name FROM Clients ORDER BY Name DESC", 97, 1},
      {"SELECT Amount, COUNT(*), SUM(ID) FROM Clients GROUP BY Amount", 8, 1},
      {"SELECT ID, Name FROM Clients ORDER BY Name", 3000, 2},
      {"SELECT ID, Name, Amount FROM Clients ORDER BY Amount DESC, Name", 3000, 2},
      {"SELECT ID, Name FROM Clients ORDER BY Name DESC TOP 7", 7, 1},
      {"SELECT ID, Name FROM Clients ORDER BY Name TOP 7", 7, 1},
      {"SELECT DISTINCT Name FROM Clients TOP 5", 5, 1},
      {"SELECT ID, Name FROM Clients WHERE Amount = 4", 390, 1},
      // Rows of one table in the order of another index than their identifiers'.
      {"SELECT ID, Name FROM Clients WHERE Name >= 'N5'", 1606, 2},
      {"SELECT ID, Name FROM Clients WHERE ID IN (SELECT ID FROM Clients WHERE Amount = 2)", 390,
       1},
      // Text and BLOB columns; keys of a hundred letters, several levels of them.
      {"SELECT ID, Title, Memo FROM Notes ORDER BY Title", 1500, 3},
      {"SELECT N.ID, N.Memo, C.Name FROM Notes N JOIN Clients C ON C.ID = N.ID WHERE N.Amount > "
       "1",
       750, 1},
      // Held keys go to the leaves in batches: results of a batch, a batch and one, and many.
      {"SELECT ID, Name FROM Clients WHERE ID <= 256 ORDER BY Name", 256, 1},
      {"SELECT ID, Name FROM Clients WHERE ID <= 257 ORDER BY Name DESC", 257, 1},
      {"SELECT ID, Name, Amount FROM Clients WHERE ID <= 1000 ORDER BY Amount, ID", 1000, 1},
      {"SELECT A.ID, B.Name FROM Clients A JOIN Clients B ON B.ID = A.ID WHERE A.ID < 0", 0, 0},
      {"SELECT A.ID, B.Name FROM Clients A JOIN Clients B ON B.ID = A.ID WHERE A.ID = 77", 1, 1},
  };
  int32_t Saves = 0;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    const TRun OneByOne = RunCase(Case.Text, false, "Saved" + std::to_string(Saves++));
    const TRun Held = RunCase(Case.Text, true, "Saved" + std::to_string(Saves++));
    ASSERT_EQ(OneByOne.Written.Rows.size(), Case.Rows);
    ASSERT_FALSE(OneByOne.Written.Depths.empty());
    EXPECT_GE(OneByOne.Written.Depths[0], Case.MinDepth);
    for (const TRun* Run : {&OneByOne, &Held})
      for (const TCapture* Step : {&Run->Written, &Run->Again, &Run->Edited, &Run->Refreshed})
        for (size_t Position = 0; Position < Step->Sound.size(); ++Position)
          EXPECT_TRUE(Step->Sound[Position]) << "index " << Position;
    EXPECT_EQ(Held.Written.ByIndex, OneByOne.Written.ByIndex);
    EXPECT_EQ(Held.Written.Rows, OneByOne.Written.Rows);
    EXPECT_EQ(Held.Again.ByIndex, OneByOne.Again.ByIndex);
    EXPECT_EQ(Held.Edited.ByIndex, OneByOne.Edited.ByIndex);
    EXPECT_EQ(Held.Refreshed.ByIndex, OneByOne.Refreshed.ByIndex);
    EXPECT_EQ(Held.Refreshed.Rows, OneByOne.Refreshed.Rows);
    EXPECT_TRUE(OneByOne.SavedVerified);
    EXPECT_TRUE(Held.SavedVerified);
    EXPECT_EQ(Held.Saved, OneByOne.Saved);
    EXPECT_EQ(Held.Saved.size(), Held.Refreshed.Rows.size());
  }
}
