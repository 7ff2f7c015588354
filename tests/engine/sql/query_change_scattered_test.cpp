// UPDATE and DELETE by a key range over a table several times the size of the data cache, whose
// rows lie in the file in another order than their keys: the rows each statement changes and
// counts, both indexes afterwards, what another session reads between the statements, and where
// a failure half-way through the rows leaves the table, in the statement's own transaction and
// in the caller's, on a shared and on an exclusive table.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

constexpr int32_t ScatteredRows = 3000;

struct TModelRow {
  int32_t Code = 0;
  int32_t Amount = 0;
  std::string Name;
  bool operator==(const TModelRow&) const = default;
};
using TModel = std::map<int32_t, TModelRow>;

void PrintTo(const TModelRow& Row, std::ostream* Out) {
  *Out << "{" << Row.Code << ", " << Row.Amount << ", " << Row.Name << "}";
}

class ScatteredChangeTest : public SQLStatementTest {
 protected:
  ScatteredChangeTest() {
    // Room for a few hundred records: a range's rows are read in several batches, and records
    // read early are pushed out again before the statement ends.
    GetEngineManager().SetMaxDataBufferSize(40000);
    TCairnIndexDefinitions Indexes{};
    Indexes[0].KeyUnique = true;
    Indexes[0].KeyFields[0] = 1;
    Indexes[1].IndexName = "ByCode";
    Indexes[1].KeyUnique = true;
    Indexes[1].KeyFields[0] = 2;
    TCairnCursor Maker(*Database);
    Maker.SetTableName("Big");
    Maker.SetExclusive(true);
    std::vector<TCairnFieldDefinition> Fields = {
        TestField(1, "ID", dtInteger), TestField(2, "Code", dtInteger),
        TestField(3, "Amount", dtInteger), TestField(4, "Name", dtString, 40)};
    Maker.CreateTable({}, {}, false, Fields, 1, Indexes, false);
  }
  ~ScatteredChangeTest() override { GetEngineManager().SetMaxDataBufferSize(DataBufferSize); }

  // IDs 1 to ScatteredRows appended in a scattered order: Code ID * 10, Amount ID, Name "n" ID.
  void Fill() {
    Run("EMPTY TABLE Big");
    Statement.reset();
    Model.clear();
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Big");
    Cursor.OpenCursor();
    std::vector<uint8_t> Record(Cursor.RecordSize());
    Database->StartTransaction();
    for (int32_t Step = 0; Step < ScatteredRows; ++Step) {
      const int32_t ID = 1 + (Step * 1237) % ScatteredRows;
      const TModelRow Row{ID * 10, ID, "n" + std::to_string(ID)};
      Cursor.InitRecord(Record);
      PutInteger(Cursor, Record, 1, ID);
      PutInteger(Cursor, Record, 2, Row.Code);
      PutInteger(Cursor, Record, 3, Row.Amount);
      Cursor.PutField(
          4, Record,
          std::span(reinterpret_cast<const uint8_t*>(Row.Name.c_str()), Row.Name.size() + 1));
      Cursor.AppendRecord(Record);
      Model[ID] = Row;
    }
    Database->CommitTransaction();
    Cursor.CloseCursor();
  }

  static void PutInteger(TCairnCursor& Cursor, std::vector<uint8_t>& Record, int32_t Field,
                         int32_t Value) {
    std::vector<uint8_t> Bytes(4);
    PutU32LE(Bytes, 0, uint32_t(Value));
    Cursor.PutField(Field, Record, std::span<const uint8_t>(Bytes));
  }

  // The IDs of the table in the order of its records in the file, as a walk in physical order
  // of the table's cursor meets them.
  std::vector<int32_t> PhysicalOrder() {
    TCairnCursor Cursor(*Database);
    Cursor.SetTableName("Big");
    Cursor.OpenCursor();
    Cursor.SetCurrentIndexPos(PhysicalOrderPos);
    std::vector<int32_t> Result;
    std::vector<uint8_t> Record(Cursor.RecordSize());
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(Record) == 0) {
      std::vector<uint8_t> Value(4);
      bool Blank = true;
      Cursor.GetField(1, Record, Value, Blank);
      Result.push_back(GetI32LE(Value, 0));
    }
    Cursor.CloseCursor();
    return Result;
  }

  // Every row as the database reads it through the index at IndexPos, as (ID, row) pairs in
  // that index's order.
  static std::vector<std::pair<int32_t, TModelRow>> RowsOf(TCairnDatabaseManager& Data,
                                                           uint8_t IndexPos) {
    std::vector<std::pair<int32_t, TModelRow>> Result;
    TCairnCursor Cursor(Data);
    Cursor.SetTableName("Big");
    Cursor.OpenCursor();
    Cursor.SetCurrentIndexPos(IndexPos);
    for (const auto& Row : Rows(Cursor))
      Result.push_back({std::stoi(Row[0]), {std::stoi(Row[1]), std::stoi(Row[2]), Row[3]}});
    Cursor.CloseCursor();
    return Result;
  }

  // The table as this session reads it (inside its transaction), or else as a second session
  // does, matches the model through the primary index and holds the same rows in the order of
  // their codes through the index on Code.
  void ExpectModel(bool Here = false) {
    TCairnSessionManager Other(InitializedEngine());
    Other.SetPrivateDirectory(OtherPrivate.Path());
    TCairnDatabaseManager* Data = Here ? Database : Other.OpenDatabase("Data", Directory.Path());
    std::vector<std::pair<int32_t, TModelRow>> Want(Model.begin(), Model.end());
    EXPECT_EQ(RowsOf(*Data, 0), Want) << "rows by the primary index";
    std::sort(Want.begin(), Want.end(),
              [](const auto& A, const auto& B) { return A.second.Code < B.second.Code; });
    EXPECT_EQ(RowsOf(*Data, 1), Want) << "rows by the index on Code";
    if (!Here) Other.CloseDatabase(Data);
  }

  TModel Model;
  const uint32_t DataBufferSize = GetEngineManager().MaxDataBufferSize();
  TTempDirectory OtherPrivate;
};

// One statement of a sequence and what it makes of the model's rows whose ID lies in
// [Low, High): nullopt deletes the row, otherwise the new ID and row.
struct TScatteredStep {
  const char* Text;  // "{t}" stands for the table as the mode names it
  int32_t Low;
  int32_t High;
  std::optional<std::pair<int32_t, TModelRow>> (*Change)(int32_t ID, const TModelRow& Row);
};

using TRow = TModelRow;
using TChanged = std::optional<std::pair<int32_t, TRow>>;

const TScatteredStep ScatteredSteps[] = {
    // In place, touching no field the range reads: a thousand rows in several batches.
    {"UPDATE {t} SET Amount = Amount + 1 WHERE ID >= ? AND ID < ?", 1000, 2000,
     [](int32_t ID, const TRow& Row) -> TChanged {
       return std::pair{ID, TRow{Row.Code, Row.Amount + 1, Row.Name}};
     }},
    // An empty range, a range below the first key, the first and the last row alone, a range
    // past the last key.
    {"UPDATE {t} SET Amount = 0 WHERE ID >= ? AND ID < ?", 2500, 2500, nullptr},
    {"UPDATE {t} SET Amount = -ID WHERE ID > ? AND ID < ?", -10, 4,
     [](int32_t ID, const TRow& Row) -> TChanged {
       return std::pair{ID, TRow{Row.Code, -ID, Row.Name}};
     }},
    {"UPDATE {t} SET Name = 'first' WHERE ID >= ? AND ID < ?", 1, 2,
     [](int32_t ID, const TRow& Row) -> TChanged {
       return std::pair{ID, TRow{Row.Code, Row.Amount, "first"}};
     }},
    {"UPDATE {t} SET Name = Name || '!' WHERE ID >= ? AND ID < ?", 2990, 9000,
     [](int32_t ID, const TRow& Row) -> TChanged {
       return std::pair{ID, TRow{Row.Code, Row.Amount, Row.Name + "!"}};
     }},
    // The key the range reads: every row leaves the range and moves in the primary index.
    {"UPDATE {t} SET ID = ID + 10000 WHERE ID >= ? AND ID < ?", 2000, 2400,
     [](int32_t ID, const TRow& Row) -> TChanged {
       return std::pair{ID + 10000, Row};
     }},
    // The key again, each row staying in the range it is read by.
    {"UPDATE {t} SET ID = ID + 5000, Amount = Amount + 7 WHERE ID >= ? AND ID < ?", 10000, 20000,
     [](int32_t ID, const TRow& Row) -> TChanged {
       return std::pair{ID + 5000, TRow{Row.Code, Row.Amount + 7, Row.Name}};
     }},
    // The other unique index's key, clear of every other code.
    {"UPDATE {t} SET Code = Code + 1 WHERE ID >= ? AND ID < ?", 100, 900,
     [](int32_t ID, const TRow& Row) -> TChanged {
       return std::pair{ID, TRow{Row.Code + 1, Row.Amount, Row.Name}};
     }},
    // A range with a condition on another column.
    {"UPDATE {t} SET Name = 'odd' WHERE ID >= ? AND ID < ? AND Amount > 1500", 1200, 1800,
     [](int32_t ID, const TRow& Row) -> TChanged {
       if (Row.Amount <= 1500) return std::pair{ID, Row};
       return std::pair{ID, TRow{Row.Code, Row.Amount, "odd"}};
     }},
    {"DELETE FROM {t} WHERE ID >= ? AND ID < ?", 300, 700,
     [](int32_t, const TRow&) -> TChanged { return std::nullopt; }},
    {"DELETE FROM {t} WHERE ID >= ? AND ID < ?", 17100, 17200,
     [](int32_t, const TRow&) -> TChanged { return std::nullopt; }},
    {"DELETE FROM {t} WHERE ID >= ? AND ID < ?", 650, 690, nullptr},
    // Over the rows left around the deleted ones.
    {"UPDATE {t} SET Amount = Amount * 2 WHERE ID >= ? AND ID < ?", 1, 1300,
     [](int32_t ID, const TRow& Row) -> TChanged {
       return std::pair{ID, TRow{Row.Code, Row.Amount * 2, Row.Name}};
     }},
    {"DELETE FROM {t} WHERE ID >= ? AND ID < ? AND Amount < 0", -5, 3000,
     [](int32_t ID, const TRow& Row) -> TChanged {
       if (Row.Amount >= 0) return std::pair{ID, Row};
       return std::nullopt;
     }},
};

// How a sequence runs: the table shared or exclusive, and each statement in its own transaction
// or in the caller's, with or without a commit interval. On a shared table the caller's
// transaction spans the whole sequence: each statement reads the rows the ones before changed,
// also those the cache had to put aside, and the table is read inside it after each statement
// and by another session once it is committed. A table opened exclusively inside a transaction
// cannot be opened again before its end, so there it is one transaction a statement.
struct TScatteredMode {
  bool Exclusive;
  bool CallersTransaction;
  const char* Interval;  // appended to the statement
};

const TScatteredMode ScatteredModes[] = {
    {false, false, ""}, {true, false, ""}, {false, false, " COMMIT INTERVAL 64"},
    {false, true, ""},  {true, true, ""},  {false, true, " COMMIT INTERVAL 64"},
};

std::string StatementFor(const char* Text, bool Exclusive, const char* Interval) {
  std::string Result = Text;
  Result.replace(Result.find("{t}"), 3, Exclusive ? "Big EXCLUSIVE" : "Big");
  return Result + Interval;
}

}  // namespace

TEST_F(ScatteredChangeTest, EachStatementChangesExactlyItsRowsAndBothIndexesFollow) {
  for (const TScatteredMode& Mode : ScatteredModes) {
    SCOPED_TRACE(std::string(Mode.Exclusive ? "exclusive" : "shared") +
                 (Mode.CallersTransaction ? ", caller's transaction" : ", own transaction") +
                 Mode.Interval);
    Fill();
    const bool Spanning = Mode.CallersTransaction && !Mode.Exclusive;
    if (Spanning) Database->StartTransaction();
    for (const TScatteredStep& Step : ScatteredSteps) {
      const std::string Text = StatementFor(Step.Text, Mode.Exclusive, Mode.Interval);
      SCOPED_TRACE(Text + " over " + std::to_string(Step.Low) + ", " + std::to_string(Step.High));
      TModel Want;
      int32_t Count = 0;
      for (const auto& [ID, Row] : Model) {
        const bool In = ID >= Step.Low && ID < Step.High && Step.Change;
        const TChanged Changed = In ? Step.Change(ID, Row) : std::pair{ID, Row};
        if (In && (!Changed || Changed->first != ID || !(Changed->second == Row))) ++Count;
        if (Changed) Want[Changed->first] = Changed->second;
      }
      if (Mode.CallersTransaction && !Spanning) Database->StartTransaction();
      Prepare(Text);
      Execute({std::to_string(Step.Low), std::to_string(Step.High)});
      EXPECT_TRUE(Finished);
      EXPECT_EQ(Statement->RowsAffected(), Count);
      EXPECT_EQ(Database->InTransaction(), Mode.CallersTransaction);
      // An exclusive statement holds its table while it stays prepared.
      Statement.reset();
      if (Mode.CallersTransaction && !Spanning) Database->CommitTransaction();
      Model = Want;
      ExpectModel(Spanning);
    }
    if (!Spanning) continue;
    Database->CommitTransaction();
    ExpectModel();
  }
}

// A row half-way through the range that cannot take its change fails the statement: its new
// code is held by another row (a key violation), or its new amount does not fit the column.
// The rows are changed in the order of their records in the file, so the rows before the
// failing one in that order are those a commit may have kept: in the statement's own
// transaction the rows of its intermediate commits stay and the rest go back; in the caller's
// transaction every row before the failing one stays changed, the transaction stays open, and a
// rollback keeps only what the statement's commits committed.
struct THalfWayFailure {
  const char* Set;  // the SET clause
  uint16_t Code;
  bool (*Fails)(int32_t ID);
  void (*Change)(TModelRow& Row);
};

const THalfWayFailure HalfWayFailures[] = {
    // Row 1500 would take the code 15001, which row 2900 outside the range holds.
    {"Code = Code + 1", CAIRN_KEYVIOL, [](int32_t ID) { return ID == 1500; },
     [](TModelRow& Row) { Row.Code += 1; }},
    // Only the last row's amount, 2299, times 934095 passes the largest INTEGER; the product
    // is a FLOAT (an INTEGER product would wrap), which the column refuses to hold.
    {"Amount = Amount * 934095.0", 11950, [](int32_t ID) { return ID == 2299; },
     [](TModelRow& Row) { Row.Amount *= 934095; }},
};

TEST_F(ScatteredChangeTest, AFailureHalfWayLeavesTheRowsItsCommitsKept) {
  constexpr int32_t Low = 1000;
  constexpr int32_t High = 2300;
  constexpr int32_t Interval = 64;
  const struct {
    bool Exclusive;
    bool CallersTransaction;
    bool Rollback;  // the caller rolls back after the failure, else commits
  } Modes[] = {
      {false, false, false}, {true, false, false}, {false, true, false},
      {false, true, true},   {true, true, false},  {true, true, true},
  };
  for (const THalfWayFailure& Failure : HalfWayFailures) {
    for (const auto& Mode : Modes) {
      SCOPED_TRACE(std::string(Failure.Set) + (Mode.Exclusive ? ", exclusive" : ", shared") +
                   (Mode.CallersTransaction ? (Mode.Rollback ? ", caller's transaction rolled back"
                                                             : ", caller's transaction committed")
                                            : ", own transaction"));
      Fill();
      Run("UPDATE Big SET Code = 15001 WHERE ID = 2900");
      Statement.reset();
      Model[2900].Code = 15001;
      std::vector<int32_t> InRange;
      for (const int32_t ID : PhysicalOrder())
        if (ID >= Low && ID < High) InRange.push_back(ID);
      const auto Failing =
          std::find_if(InRange.begin(), InRange.end(), Failure.Fails) - InRange.begin();
      // Somewhere in the middle, past more than one intermediate commit.
      ASSERT_GT(Failing, 2 * Interval);
      ASSERT_LT(Failing, int64_t(InRange.size()) - Interval);
      const int64_t Committed = Failing / Interval * Interval;
      const bool KeepsAll = Mode.CallersTransaction && !Mode.Rollback;
      TModel Want = Model;
      for (int64_t I = 0; I < (KeepsAll ? Failing : Committed); ++I)
        Failure.Change(Want[InRange[size_t(I)]]);

      if (Mode.CallersTransaction) Database->StartTransaction();
      Prepare(std::string("UPDATE Big") + (Mode.Exclusive ? " EXCLUSIVE" : "") + " SET " +
              Failure.Set + " WHERE ID >= ? AND ID < ? COMMIT INTERVAL " +
              std::to_string(Interval));
      EXPECT_EQ(FailureOf([&] {
                  Execute({std::to_string(Low), std::to_string(High)});
                }).Code,
                Failure.Code);
      EXPECT_EQ(Database->InTransaction(), Mode.CallersTransaction);
      Statement.reset();
      if (Mode.CallersTransaction) {
        if (Mode.Rollback)
          Database->RollbackTransaction();
        else
          Database->CommitTransaction();
      }
      Model = Want;
      ExpectModel();
    }
  }
}
