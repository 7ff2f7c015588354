// Result rows built by plan (values copied from the source records, whole-number expressions
// worked out on the records' bytes, groups folded from them) are byte for byte the records the
// column-by-column path makes: every type, NULLs, texts with trailing blanks and in mixed case,
// the NULL side of an outer join, expressions the plan leaves to the tree walk, DISTINCT,
// grouping with HAVING, UNION and the other merges, ORDER BY and TOP, in memory and beyond the
// memory bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

class RowPlanTest : public SQLStatementTest {
 protected:
  RowPlanTest() {
    Run("CREATE TABLE Mixed (ID INTEGER, S SMALLINT, W WORD, L LARGEINT, D DATE, T TIME, "
        "TS TIMESTAMP, F FLOAT, B BOOLEAN, C DECIMAL(10,2), Name VARCHAR(12), Code CHAR(4), "
        "Note VARCHAR(150), PRIMARY KEY (ID))");
    const char* const Names[] = {"'anna'",  "'Anna'", "'anna  '",     "'BERT'",
                                 "'bert '", "''",     "'Carla de V'", "NULL"};
    // Appended out of key order, every column NULL in some rows and at its edges in others.
    for (int32_t N = 0; N < 70; ++N) {
      const int32_t ID = (N * 37) % 70 + 1;
      auto Or = [&](int32_t Every, const std::string& Value) {
        return ID % Every == 0 ? std::string("NULL") : Value;
      };
      const std::string Values[] = {
          std::to_string(ID),
          Or(5, std::to_string(ID % 3 == 0 ? -32768 + ID : ID * 101 % 700 - 350)),
          Or(6, std::to_string(ID % 4 == 0 ? 65535 - ID : ID * 7 % 90)),
          Or(7, std::to_string(int64_t(ID) * (ID % 5 == 0 ? -100000000000 : 3000000000))),
          Or(8, "CAST('2021-0" + std::to_string(1 + ID % 3) + "-1" + std::to_string(ID % 4) +
                    "' AS DATE)"),
          Or(9, "CAST('1" + std::to_string(ID % 3) + ":30:00' AS TIME)"),
          Or(4, "CAST('2021-05-0" + std::to_string(1 + ID % 2) + " 10:00:00' AS TIMESTAMP)"),
          Or(10, std::to_string(ID % 6) + ".5"),
          Or(11, ID % 2 == 0 ? "TRUE" : "FALSE"),
          Or(12, std::to_string(ID % 5) + "." + std::to_string(ID % 3) + "0"),
          Names[ID % 8],
          Or(13, "'C" + std::to_string(ID % 3) + "'"),
          // Rows this wide are told apart by their hashes.
          Or(3, "'" + std::string(140, 'n') + std::to_string(ID % 4) + "'"),
      };
      std::string Text = "INSERT INTO Mixed VALUES (";
      for (const std::string& Value : Values) Text += (&Value == Values ? "" : ", ") + Value;
      Run(Text + ")");
    }
  }

  // The result's records whole, in its order, and its rows as text.
  struct TResult {
    std::vector<std::vector<uint8_t>> Records;
    TRows Rows;
    bool operator==(const TResult&) const = default;
  };

  // Each record's visible columns, has-value byte and value.
  static std::vector<std::vector<uint8_t>> Visible(
      TCairnCursor& Result, const std::vector<std::vector<uint8_t>>& Records) {
    std::vector<std::vector<uint8_t>> Images;
    for (const auto& Record : Records) {
      std::vector<uint8_t> Image;
      for (int32_t F = 1; F <= Result.FieldCount(); ++F) {
        const TCairnFieldDefinition& Field = *Result.GetFieldDefinition(F);
        if (Field.Hidden) continue;
        Image.insert(Image.end(), Record.begin() + Field.Offset,
                     Record.begin() + Field.Offset + 1 + Field.DataSize);
      }
      Images.push_back(std::move(Image));
    }
    return Images;
  }

  // The first of each image, in their order.
  static std::vector<std::vector<uint8_t>> FirstOfEach(
      const std::vector<std::vector<uint8_t>>& Images) {
    std::vector<std::vector<uint8_t>> Kept;
    for (const auto& Image : Images)
      if (std::find(Kept.begin(), Kept.end(), Image) == Kept.end()) Kept.push_back(Image);
    return Kept;
  }

  // Each result row holds the hash of what it holds, and no two hold the same.
  static void ExpectOwnDistinctHashes(TCairnCursor& Result,
                                      const std::vector<std::vector<uint8_t>>& Records) {
    std::set<std::array<uint8_t, RecordHashSize>> Hashes;
    for (const auto& Record : Records) {
      EXPECT_EQ(TCairnCursor::GetRecordHash(Record), Result.CalcRecordHash(Record));
      Hashes.insert(TCairnCursor::GetRecordHash(Record));
    }
    EXPECT_EQ(Hashes.size(), Records.size());
  }

  TResult ResultOf(const std::string& Text, bool Planned, size_t Budget) {
    Prepare(Text);
    Query().FPlannedRows = Planned;
    Query().FHashMemoryBudget = Budget;
    TResult Out;
    Out.Rows = Execute();
    TCairnCursor& Result = *Statement->ResultCursor();
    std::vector<uint8_t> Record(Result.RecordSize());
    for (Result.SetToBegin(); Result.GetNextRecord(Record) == 0;) Out.Records.push_back(Record);
    return Out;
  }
};

TEST_F(RowPlanTest, PlannedRowsAreTheRecordsTheColumnNodesMake) {
  const char* const Texts[] = {
      "SELECT ID, S, W, L, D, T, TS, F, B, C, Name, Code FROM Mixed",
      "SELECT Name, Code, ID FROM Mixed WHERE ID > 20 ORDER BY Name",
      "SELECT ID MOD 7, S + W, L * 3, ID - S, W MOD 0, L MOD (0 - 1), S * S * S * S FROM Mixed",
      "SELECT ID + 2147483600, ID * 1.5, D + 1, CAST(S AS INTEGER), UPPER(Name), -ID FROM Mixed",
      "SELECT A.ID, B.Name, B.ID * 2, B.L, A.ID + B.ID FROM Mixed A LEFT OUTER JOIN Mixed B ON "
      "B.ID = A.ID + 40",
      "SELECT DISTINCT Name FROM Mixed",
      "SELECT DISTINCT Code, B, C FROM Mixed",
      "SELECT DISTINCT ID MOD 5, D FROM Mixed",
      "SELECT DISTINCT TS, F FROM Mixed ORDER BY F DESC",
      "SELECT DISTINCT Name FROM Mixed ORDER BY Name NOCASE TOP 3",
      "SELECT DISTINCT S MOD 4, W MOD 3, L MOD 2, D, T, F FROM Mixed",
      "SELECT DISTINCT B.ID MOD 3, A.ID MOD 2, B.D FROM Mixed A LEFT OUTER JOIN Mixed B ON "
      "B.ID = A.ID + 40",
      "SELECT DISTINCT D, ID MOD 4 FROM Mixed ORDER BY D DESC TOP 3",
      // Members with no rows, and rows narrow enough to be told apart as words.
      "SELECT S MOD 3 FROM Mixed WHERE ID > 1000 UNION SELECT S MOD 3 FROM Mixed",
      "SELECT S MOD 3 FROM Mixed UNION SELECT S MOD 3 FROM Mixed WHERE ID > 1000",
      "SELECT W MOD 5, D FROM Mixed UNION SELECT W MOD 4, D FROM Mixed ORDER BY 2, 1",
      "SELECT ID MOD 4, COUNT(*), SUM(L), MIN(Name), MAX(D), AVG(F), COUNT(S), SUM(C) FROM Mixed "
      "GROUP BY 1",
      "SELECT Name, D, COUNT(*), SUM(ID) FROM Mixed GROUP BY Name, D HAVING COUNT(*) > 1",
      "SELECT S MOD 3 AS K, SUM(W), MIN(S), MAX(L), SUM(ID MOD 3), COUNT(ID * 2) FROM Mixed "
      "GROUP BY K ORDER BY K DESC",
      "SELECT W MOD 0, COUNT(*), SUM(S) FROM Mixed GROUP BY 1",
      "SELECT Code, SUM(ID), RUNSUM(ID), STDDEV(F) FROM Mixed GROUP BY Code TOP 2",
      "SELECT Name, ID FROM Mixed WHERE ID < 30 UNION SELECT Name, ID MOD 20 FROM Mixed",
      "SELECT D FROM Mixed UNION ALL SELECT D FROM Mixed WHERE ID > 50",
      "SELECT L, S, TS, Name FROM Mixed WHERE ID < 40 UNION SELECT L, S, TS, Name FROM Mixed "
      "WHERE ID > 20",
      "SELECT Note, ID MOD 5 FROM Mixed WHERE ID < 40 UNION SELECT Note, ID MOD 5 FROM Mixed",
      "SELECT Code, ID MOD 3 FROM Mixed WHERE ID < 50 EXCEPT SELECT Code, ID MOD 3 FROM Mixed "
      "WHERE ID > 60",
      "SELECT Name, S FROM Mixed INTERSECT SELECT Name, S FROM Mixed WHERE ID MOD 2 = 0",
      "SELECT L MOD 3, Name FROM Mixed ORDER BY 1 TOP 4",
  };
  for (const char* Text : Texts) {
    for (const size_t Budget : {TCairnQueryManager::DefaultHashMemoryBudget, size_t(1)}) {
      SCOPED_TRACE(std::string(Text) + " with " + std::to_string(Budget));
      const TResult ByNodes = ResultOf(Text, false, Budget);
      ASSERT_FALSE(ByNodes.Rows.empty());
      EXPECT_EQ(ResultOf(Text, true, Budget), ByNodes);
    }
  }
}

// DISTINCT keeps the first of each row as the rows came and drops every later one with the same
// bytes in its visible columns; each row kept holds the hash of what it holds, and no two hold
// the same. The rows are compared as the plain SELECT gives them, a result under a name of its
// own too (hashed over its whole record), with the rows beyond the memory bound sorted out on
// file.
TEST_F(RowPlanTest, DistinctKeepsTheFirstOfEachRowAsTheyCame) {
  const char* const Columns[] = {
      "Name",
      "Code, B",
      "ID MOD 5, D",
      "S MOD 4, W MOD 3, Code",
      "L MOD 7, T, Name",
      "C",
      "TS",
      "Note, ID MOD 3",
      // Columns the plan writes whole: repeats found before their rows are made.
      "S MOD 4, W MOD 3, L MOD 2, D, T, F",
      "T, ID MOD 2",
      // Every row a repeat of the first, and of the first or of NULL.
      "ID MOD 1",
      "W MOD 1",
  };
  for (const char* Select : Columns) {
    const TResult All = ResultOf(std::string("SELECT ") + Select + " FROM Mixed", true,
                                 TCairnQueryManager::DefaultHashMemoryBudget);
    const std::vector<std::vector<uint8_t>> Model =
        FirstOfEach(Visible(*Statement->ResultCursor(), All.Records));
    ASSERT_LT(Model.size(), All.Records.size()) << Select;
    for (const char* Into : {"", " INTO Kept"}) {
      for (const size_t Budget :
           {TCairnQueryManager::DefaultHashMemoryBudget, size_t(300), size_t(1)}) {
        const std::string Text = std::string("SELECT DISTINCT ") + Select + Into + " FROM Mixed";
        SCOPED_TRACE(Text + " with " + std::to_string(Budget));
        if (*Into) Run("DROP TABLE IF EXISTS Kept");
        const TResult Distinct = ResultOf(Text, true, Budget);
        TCairnCursor& Result = *Statement->ResultCursor();
        EXPECT_EQ(Visible(Result, Distinct.Records), Model);
        ExpectOwnDistinctHashes(Result, Distinct.Records);
      }
    }
  }
}

// A UNION holds each row of its first SELECT and of its member once: narrow rows and rows wide
// enough to be told apart by their hashes, found in memory (the first SELECT's rows differ from
// one another) exactly as, with a bound of one byte, through the result's index, in the same
// order and with the same record IDs.
TEST_F(RowPlanTest, UnionHoldsEachRowOfItsMembersOnce) {
  const struct {
    const char* First;
    const char* Second;
  } Members[] = {
      {"Name, ID", "Name, ID - ID MOD 2"},
      {"D, Code, ID", "D, Code, ID MOD 30"},
      {"Note, ID", "Note, ID - ID MOD 3"},
      {"Note, Name, C, ID", "Note, Name, C, ID MOD 25"},
      {"ID MOD 4", "ID MOD 6"},
  };
  for (const auto& Pair : Members) {
    const std::string First = std::string("SELECT ") + Pair.First + " FROM Mixed WHERE ID < 40";
    const std::string Second = std::string("SELECT ") + Pair.Second + " FROM Mixed WHERE ID > 20";
    std::vector<std::vector<uint8_t>> Both;
    for (const std::string& Member : {First, Second}) {
      const TResult Rows = ResultOf(Member, true, TCairnQueryManager::DefaultHashMemoryBudget);
      const auto Images = Visible(*Statement->ResultCursor(), Rows.Records);
      Both.insert(Both.end(), Images.begin(), Images.end());
    }
    std::vector<std::vector<uint8_t>> Model = FirstOfEach(Both);
    ASSERT_LT(Model.size(), Both.size()) << Pair.First;
    std::sort(Model.begin(), Model.end());
    std::optional<TResult> ByIndex;
    for (const size_t Budget : {size_t(1), TCairnQueryManager::DefaultHashMemoryBudget}) {
      SCOPED_TRACE(First + " UNION " + Second + " with " + std::to_string(Budget));
      const TResult Union = ResultOf(First + " UNION " + Second, true, Budget);
      TCairnCursor& Result = *Statement->ResultCursor();
      auto Images = Visible(Result, Union.Records);
      std::sort(Images.begin(), Images.end());
      EXPECT_EQ(Images, Model);
      ExpectOwnDistinctHashes(Result, Union.Records);
      if (ByIndex)
        EXPECT_EQ(Union, *ByIndex);
      else
        ByIndex = Union;
    }
  }
}

// Texts a source table holds with their trailing blanks (written through a cursor that keeps
// them) go into the result as the result's cursor writes a text, trimmed, by plan as by the
// column nodes: in rows, in DISTINCT and in both members of a UNION.
TEST_F(RowPlanTest, UntrimmedSourceTextsGoInAsTheResultWritesThem) {
  Run("CREATE TABLE Padded (ID INTEGER, Name VARCHAR(8), PRIMARY KEY (ID))");
  {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Padded");
    Cursor.SetSuppressFieldTrimming(true);
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    const char* const Names[] = {"ab  ", "ab", "AB ", "  ", "", "ab  ", "x y ", "x y", "1234567 "};
    int32_t ID = 0;
    for (const char* Name : Names) {
      Cursor.InitRecord(Record);
      std::vector<uint8_t> Value(4);
      PutU32LE(Value, 0, uint32_t(++ID));
      Cursor.PutField(1, Record, std::span<const uint8_t>(Value));
      Cursor.PutField(2, Record,
                      std::span(reinterpret_cast<const uint8_t*>(Name), strlen(Name) + 1));
      Cursor.AppendRecord(Record);
    }
    // The blanks are there to be trimmed.
    Cursor.SetToBegin();
    ASSERT_EQ(Cursor.GetNextRecord(Record), 0);
    const TCairnFieldDefinition& Name = *Cursor.GetFieldDefinition(2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Record[Name.Offset + 1])), "ab  ");
    Cursor.CloseCursor();
  }
  const char* const Texts[] = {
      "SELECT Name, ID FROM Padded",
      "SELECT DISTINCT Name FROM Padded",
      "SELECT Name FROM Padded WHERE ID < 4 UNION SELECT Name FROM Padded WHERE ID > 1",
  };
  for (const char* Text : Texts) {
    SCOPED_TRACE(Text);
    const TResult ByNodes = ResultOf(Text, false, TCairnQueryManager::DefaultHashMemoryBudget);
    EXPECT_EQ(ResultOf(Text, true, TCairnQueryManager::DefaultHashMemoryBudget), ByNodes);
  }
  // Trimmed, "ab  " and "ab" are one row, "x y " and "x y" another, "  " and "" both NULL.
  EXPECT_EQ(ResultOf(Texts[1], true, TCairnQueryManager::DefaultHashMemoryBudget).Rows.size(), 5u);
}

}  // namespace
