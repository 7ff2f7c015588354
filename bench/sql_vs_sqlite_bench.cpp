// The same SELECT statements on this engine (through TCairnStatementManager) and on SQLite, in
// one run, over the 100,000 rows of the cursor comparison (INTEGER primary key ID, VARCHAR(40)
// Name, DATE Born without an index): a prepared point lookup by key executed with 20,000 random
// keys; a range of 10,000 keys read through the primary index, and a range of days of the
// unindexed Born (about 27,000 rows); COUNT(*) of the table with and without an indexed WHERE;
// MIN and MAX of the key; the table joined to itself on the key over the range of 10,000 keys,
// once with JOIN ... ON and once as FROM a, b WHERE a.x = b.y; the UNION of two overlapping ranges
// of 10,000 keys (15,000 distinct rows); the rows grouped into 100 groups of the key modulo 100
// with COUNT and SUM; the first ten rows by the unindexed Born; DISTINCT Born (36,500 values);
// the range of days ordered by the key; a LEFT OUTER JOIN of 10,000 keys whose upper half finds
// no partner; IN a sub-select of 10,000 keys; LIKE a name prefix through an index on Name made
// for that case; an UPDATE and a DELETE of 10,000 rows by a key range; three reference tables of
// 100 rows joined on a column no index serves (COUNT(*) of the 10,000 rows); the range of 10,000
// keys joined to the table by a key range (each row to its own key and the next: 20,000 rows).
// Every case runs once on a shared table and once on a table opened exclusively (the engine's EXCLUSIVE clause; SQLite: exclusive
// locking mode).
//
// Each statement is prepared once outside the timing and executed in it; both sides read every
// result row's values back. The engine's statements ask for a live result, as the data-access
// layer does for a table it shows: a lookup or a range is then the table's own cursor seen
// through the condition's filter. The memory budget, its options and the pairs table are
// bench_pairs.h's.
//
// Every case also runs through the query component (the data-access layer: session, database
// and query components, the statement prepared once, each execution an open of the dataset whose
// rows are read through its fields), named "_Query"; a second table gives its time against the
// engine-level run of the same case, so that the cost of the dataset layer shows, and a third
// each side's peak heap while its statements run (bench_heap.h).
//
// --cairn_rows=N runs every case over a table of N rows instead (for instance 1000000); the
// ranges stay 10,000 keys.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/bench_pairs.h"
#include "engine/access/database.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/engine_instance.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/cursor/cursor.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"

namespace {

using namespace cairn;
using namespace bench;

constexpr int32_t LookupCount = 20000;
constexpr int32_t RangeLow = 40001;
constexpr int32_t RangeRows = 10000;
// Born is 693596 + ID mod 36500: a range of days that holds two or three rows a day.
constexpr int32_t BornLow = 693596 + 1000;
constexpr int32_t BornRows = 10000;

// The table's rows: RecordCount, or the count of --cairn_rows=N.
int32_t TableRows = RecordCount;

const std::vector<int32_t>& LookupKeys() {
  static const std::vector<int32_t> keys = RandomKeys(LookupCount, 777, TableRows);
  return keys;
}

// The statements, with the table's name written once so that the exclusive runs can add the
// EXCLUSIVE clause.
struct TStatements {
  std::string Lookup, RangeIndexed, RangeUnindexed, CountAll, CountWhere, Min, Max, JoinOn,
      JoinWhere, Union, GroupBy, OrderTop, Distinct, OrderWhere, LeftJoin, InSelect, LikePrefix,
      NameIndex, UpdateRange, DeleteRange, SmallJoin, RangeJoin;
};

// The left outer join's range: the upper half of its rows finds no partner ID + OuterShift.
int32_t OuterLow() {
  return TableRows - 10000 + 1;
}
constexpr int32_t OuterShift = 5000;
// The names of the LIKE pair begin so: one row in 56 (the first name by ID mod 8, the last by
// ID / 8 mod 7).
constexpr const char* LikeStart = "Anna de Vries";

constexpr int32_t GroupCount = 100;
constexpr int32_t TopRows = 10;
constexpr int32_t DistinctBorn = 36500;
// The reference tables of the small join: rows each, K the same as ID.
constexpr int32_t SmallRows = 100;
constexpr const char* SmallTables[] = {"SmallA", "SmallB", "SmallY"};

// The two dialects differ in the modulo operator and in how the first rows are asked for.
TStatements MakeStatements(const std::string& Table, bool Sqlite) {
  const std::string Modulo = Sqlite ? " % " : " MOD ";
  const std::string First = (Sqlite ? " LIMIT " : " TOP ") + std::to_string(TopRows);
  // The self joins and the sub-select open the table twice, which an exclusive open refuses:
  // their runs stay shared.
  const std::string Shared = Table.substr(0, Table.find(' '));
  auto As = [&](const char* Alias) { return Shared + " " + Alias; };
  const std::string Exclusive = Table.size() > Shared.size() ? Table.substr(Shared.size()) : "";
  return {"SELECT ID, Name, Born FROM " + Table + " WHERE ID = ?",
          "SELECT ID, Name, Born FROM " + Table + " WHERE ID >= ? AND ID < ?",
          "SELECT ID, Name, Born FROM " + Table + " WHERE Born >= ? AND Born < ?",
          "SELECT COUNT(*) FROM " + Table,
          "SELECT COUNT(*) FROM " + Table + " WHERE ID > 50000",
          "SELECT MIN(ID) FROM " + Table,
          "SELECT MAX(ID) FROM " + Table,
          "SELECT A.ID, B.Name FROM " + As("A") + " JOIN " + As("B") +
              " ON B.ID = A.ID WHERE A.ID >= ? AND A.ID < ?",
          "SELECT A.ID, B.Name FROM " + As("A") + ", " + As("B") +
              " WHERE A.ID = B.ID AND A.ID >= ? AND A.ID < ?",
          "SELECT ID, Name FROM " + Shared +
              " WHERE ID >= ? AND ID < ? UNION SELECT ID, Name FROM " + Shared +
              " WHERE ID >= ? AND ID < ?",
          "SELECT ID" + Modulo + std::to_string(GroupCount) + " AS G, COUNT(*), SUM(ID) FROM " +
              Table + " GROUP BY 1",
          "SELECT ID, Name, Born FROM " + Table + " ORDER BY Born" + First,
          "SELECT DISTINCT Born FROM " + Table,
          "SELECT ID, Name, Born FROM " + Table + " WHERE Born >= ? AND Born < ? ORDER BY ID",
          "SELECT A.ID, B.Name FROM " + As("A") + " LEFT OUTER JOIN " + As("B") +
              " ON B.ID = A.ID + " + std::to_string(OuterShift) + " WHERE A.ID >= ? AND A.ID < ?",
          "SELECT ID, Name FROM " + Shared + " WHERE ID IN (SELECT ID FROM " + Shared +
              " WHERE ID >= ? AND ID < ?)",
          "SELECT ID, Name FROM " + Table + " WHERE Name LIKE '" + LikeStart + "%'",
          "CREATE INDEX ByName ON " + Shared + " (Name)",
          "UPDATE " + Table + " SET Born = Born + 1 WHERE ID >= ? AND ID < ?",
          "DELETE FROM " + Table + " WHERE ID >= ? AND ID < ?",
          std::string("SELECT COUNT(*) FROM SmallA") + Exclusive + ", SmallB" + Exclusive +
              ", SmallY" + Exclusive + " WHERE SmallB.K = SmallY.K",
          "SELECT A.ID, B.Name FROM " + As("A") + " JOIN " + As("B") +
              " ON B.ID >= A.ID AND B.ID <= A.ID + 1 WHERE A.ID >= ? AND A.ID < ?"};
}

// The Clients table of the rows, with its primary index on ID.
std::span<const uint8_t> AsBytes(const int32_t& Value) {
  return std::span(reinterpret_cast<const uint8_t*>(&Value), sizeof Value);
}

void FillClients(TCairnDatabaseManager& Database) {
  std::vector<TCairnFieldDefinition> fields = RowFields();
  TCairnIndexDefinitions indexes{};
  indexes[0].KeyFields[0] = 1;
  indexes[0].KeyUnique = true;
  TCairnCursor cursor(Database);
  cursor.SetTableName("Clients");
  cursor.SetExclusive(true);
  cursor.CreateTable({}, {}, false, fields, 0, indexes, true);
  std::vector<uint8_t> record(cursor.RecordSize());
  Database.StartTransaction();
  for (const TRow& row : Rows(TableRows)) {
    cursor.InitRecord(record);
    cursor.PutField(1, record, AsBytes(row.ID));
    cursor.PutField(
        2, record,
        std::span(reinterpret_cast<const uint8_t*>(row.Name.c_str()), row.Name.size() + 1));
    cursor.PutField(3, record, AsBytes(row.Born));
    cursor.AppendRecord(record);
  }
  Database.CommitTransaction();
  cursor.CloseCursor();
}

// ---- This engine

class TEngineSide {
 public:
  explicit TEngineSide(bool Exclusive)
      : FStatements(MakeStatements(Exclusive ? "Clients EXCLUSIVE" : "Clients", false)) {
    ApplyCairnCache(FEngine);
    FEngine.Initialize();
    FEngine.StartSession(FSession);
    FSession->SetPrivateDirectory(FDirectory.Path());
    FDatabase = FSession->OpenDatabase("Data", FDirectory.Path());
    Fill();
  }
  ~TEngineSide() { FStatement.reset(); }

  const TStatements& Statements() const { return FStatements; }

  void Prepare(const std::string& Text) {
    FStatement = std::make_unique<TCairnStatementManager>(*FDatabase);
    FStatement->SetWantLiveResult(true);
    FStatement->PrepareStatement(Text);
    FStatement->GetStatementParameters(FDefinitions, FParameters, FBlobs);
  }

  // Executes with the integer parameters and reads every row; the row count.
  [[gnu::noinline]] int32_t Run(std::initializer_list<int32_t> Values, int64_t& Sum) {
    return ReadRows(*Execute(Values, false), Sum);
  }

  // A statement without a result; the rows it changed.
  [[gnu::noinline]] int32_t Exec(std::initializer_list<int32_t> Values) {
    Execute(Values, false);
    return FStatement->RowsAffected();
  }

  // The plan of an execution with the values.
  std::string PlanText(std::initializer_list<int32_t> Values) {
    Execute(Values, true);
    return FPlan;
  }

 private:
  TCairnCursor* Execute(std::initializer_list<int32_t> Values, bool GeneratePlan) {
    size_t i = 0;
    for (int32_t value : Values) {
      const TCairnFieldDefinition& d = FDefinitions[i++];
      FParameters[d.Offset] = 1;
      PutU32LE(FParameters, d.Offset + 1u, static_cast<uint32_t>(value));
    }
    TCairnCursor* result = nullptr;
    FPlan.clear();
    FStatement->ExecuteStatement(result, static_cast<uint16_t>(i), FDefinitions, FParameters,
                                 FBlobs, GeneratePlan, FPlan);
    return result;
  }

  int32_t ReadRows(TCairnCursor& Cursor, int64_t& Sum) {
    FRecord.resize(Cursor.RecordSize());
    int32_t count = 0;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(FRecord) == 0) {
      for (int32_t field = 1; field <= Cursor.FieldCount(); ++field) {
        const TCairnFieldDefinition& d = *Cursor.GetFieldDefinition(field);
        if (d.DataType == dtString) {
          const char* text = reinterpret_cast<const char*>(&FRecord[d.Offset + 1u]);
          FName.assign(text, strnlen(text, d.DataSize));
          Sum += static_cast<int64_t>(FName.size());
        } else {
          int32_t value = 0;
          std::memcpy(&value, &FRecord[d.Offset + 1u], 4);
          Sum += value;
        }
      }
      ++count;
    }
    return count;
  }

  void Fill() { FillClients(*FDatabase); }
  TStatements FStatements;
  TTempDirectory FDirectory;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
  TCairnDatabaseManager* FDatabase = nullptr;
  std::unique_ptr<TCairnStatementManager> FStatement;
  std::vector<TCairnFieldDefinition> FDefinitions;
  std::vector<uint8_t> FParameters;
  std::vector<std::vector<uint8_t>> FBlobs;
  std::vector<uint8_t> FRecord;
  std::string FName;
  std::string FPlan;
};

// ---- This engine through the query component

class TQuerySide {
 public:
  explicit TQuerySide(bool Exclusive)
      : FStatements(MakeStatements(Exclusive ? "Clients EXCLUSIVE" : "Clients", false)) {
    InitializeEngineComponents();
    ApplyCairnCache(EngineInstance()->EngineManager());
    DefaultSession()->SetPrivateDir(FDirectory.Path());
    FDatabase = std::make_unique<TCairnDatabase>();
    FDatabase->SetDatabaseName("Data");
    FDatabase->SetDirectory(FDirectory.Path());
    FDatabase->Open();
    FillClients(*FDatabase->Handle());
    FQuery = std::make_unique<TCairnQuery>();
    FQuery->SetDatabaseName("Data");
    // As the engine side: a live result where the statement allows one.
    FQuery->SetRequestLive(true);
  }
  ~TQuerySide() {
    FQuery.reset();
    FDatabase.reset();
    FinalizeEngineComponents();
  }

  const TStatements& Statements() const { return FStatements; }

  // The ":p<n>" references take the place of the engine side's "?" marks.
  void Prepare(const std::string& Text) {
    std::string named;
    int32_t number = 0;
    for (char c : Text) {
      if (c == '?')
        named += ":p" + std::to_string(number++);
      else
        named += c;
    }
    FQuery->SetSQLText(named);
    FQuery->Prepare();
  }

  [[gnu::noinline]] int32_t Run(std::initializer_list<int32_t> Values, int64_t& Sum) {
    int32_t index = 0;
    for (int32_t value : Values) {
      // Each value as the type the statement gave its parameter: a day number for a date.
      TCairnParam& param = *FQuery->Params().Items(index++);
      if (param.DataType() == ftDate)
        param.SetAsDate(static_cast<TDateTime>(value - DateDelta));
      else
        param.SetAsInteger(value);
    }
    FQuery->Open();
    int32_t count = 0;
    const int32_t fieldCount = FQuery->FieldCount();
    for (; !FQuery->Eof(); FQuery->Next()) {
      for (int32_t i = 0; i < fieldCount; ++i) {
        TField& field = *FQuery->Fields()[i];
        if (field.DataType() == ftString)
          Sum += static_cast<int64_t>(field.AsString().size());
        else if (field.DataType() == ftDate)
          Sum += static_cast<int64_t>(field.AsFloat());
        else
          // 64 bits: a SUM over a million keys passes what a 32-bit read can give.
          Sum += field.AsLargeInt();
      }
      ++count;
    }
    FQuery->Close();
    return count;
  }

  [[gnu::noinline]] int32_t Exec(std::initializer_list<int32_t> Values) {
    int32_t index = 0;
    for (int32_t value : Values) FQuery->Params().Items(index++)->SetAsInteger(value);
    FQuery->ExecSQL();
    return FQuery->RowsAffected();
  }

 private:
  TStatements FStatements;
  TTempDirectory FDirectory;
  std::unique_ptr<TCairnDatabase> FDatabase;
  std::unique_ptr<TCairnQuery> FQuery;
};

// ---- SQLite

class TSqliteSide {
 public:
  explicit TSqliteSide(bool Exclusive) : FStatements(MakeStatements("Clients", true)) {
    if (sqlite3_open((FDirectory.Path() + "clients.db").c_str(), &FDb) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open failed");
    if (Exclusive) SqliteExec(FDb, "PRAGMA locking_mode=EXCLUSIVE");
    SqliteExec(FDb, "CREATE TABLE Clients (ID INTEGER PRIMARY KEY, Name VARCHAR(40), Born DATE)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDb, "INSERT INTO Clients (ID, Name, Born) VALUES (?, ?, ?)", -1, &insert,
                       nullptr);
    SqliteExec(FDb, "BEGIN");
    for (const TRow& row : Rows(TableRows)) {
      sqlite3_bind_int(insert, 1, row.ID);
      sqlite3_bind_text(insert, 2, row.Name.data(), static_cast<int>(row.Name.size()),
                        SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, row.Born);
      if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
      sqlite3_reset(insert);
    }
    SqliteExec(FDb, "COMMIT");
    sqlite3_finalize(insert);
  }
  ~TSqliteSide() {
    sqlite3_finalize(FStatement);
    sqlite3_close(FDb);
  }

  const TStatements& Statements() const { return FStatements; }

  void Prepare(const std::string& Text) {
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
    if (sqlite3_prepare_v2(FDb, Text.c_str(), -1, &FStatement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FDb));
  }

  int32_t Run(std::initializer_list<int32_t> Values, int64_t& Sum) {
    int index = 1;
    for (int32_t value : Values) sqlite3_bind_int(FStatement, index++, value);
    int32_t count = 0;
    while (sqlite3_step(FStatement) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(FStatement); ++column) {
        if (sqlite3_column_type(FStatement, column) == SQLITE_TEXT) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
          FName.assign(text ? text : "",
                       static_cast<size_t>(sqlite3_column_bytes(FStatement, column)));
          Sum += static_cast<int64_t>(FName.size());
        } else {
          Sum += sqlite3_column_int(FStatement, column);
        }
      }
      ++count;
    }
    sqlite3_reset(FStatement);
    return count;
  }

  int32_t Exec(std::initializer_list<int32_t> Values) {
    int index = 1;
    for (int32_t value : Values) sqlite3_bind_int(FStatement, index++, value);
    if (sqlite3_step(FStatement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
    sqlite3_reset(FStatement);
    return sqlite3_changes(FDb);
  }

 private:
  TStatements FStatements;
  TTempDirectory FDirectory;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStatement = nullptr;
  std::string FName;
};

// ---- Cases. Argument 0: shared table, 1: exclusive.

// A case's side with its peak heap while its statements run, above what the side holds once
// its table is made and filled (the fill's own peak would hide theirs), reported as the case
// ends.
template <typename TSide>
struct TMeasured {
  explicit TMeasured(benchmark::State& AState)
      : State(AState), Meter(std::is_same_v<TSide, TSqliteSide>), Side(State.range(0) != 0) {
    Meter.Restart();
  }
  ~TMeasured() { ReportPeak(State, Meter); }
  TMeasured(const TMeasured&) = delete;
  TMeasured& operator=(const TMeasured&) = delete;

  benchmark::State& State;
  TPeakMeter Meter;
  TSide Side;
};

template <typename TSide>
void BM_Lookup(benchmark::State& State) {
  TMeasured<TSide> measured(State);
  TSide& side = measured.Side;
  side.Prepare(side.Statements().Lookup);
  int64_t sum = 0;
  for (auto _ : State) {
    int64_t found = 0;
    for (int32_t key : LookupKeys()) found += side.Run({key}, sum);
    CheckCount(State, found, LookupCount);
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * LookupCount);
}

// A whole result of the statement with the values given: its row count is checked.
template <typename TSide>
void RunRows(benchmark::State& State, const std::string TStatements::*Text, int64_t Want,
             std::initializer_list<int32_t> Values = {}) {
  TMeasured<TSide> measured(State);
  TSide& side = measured.Side;
  side.Prepare(side.Statements().*Text);
  int64_t sum = 0;
  for (auto _ : State) CheckCount(State, side.Run(Values, sum), Want);
  benchmark::DoNotOptimize(sum);
}

// Every day of the unindexed range holds the rows whose ID mod 36500 falls on it.
int64_t BornRangeRows() {
  int64_t want = 0;
  for (const TRow& row : Rows(TableRows))
    want += row.Born >= BornLow && row.Born < BornLow + BornRows ? 1 : 0;
  return want;
}

template <typename TSide>
void BM_RangeIndexed(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::RangeIndexed, RangeRows, {RangeLow, RangeLow + RangeRows});
}

// The range's rows each find their one partner through the key.
template <typename TSide>
void BM_JoinOn(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::JoinOn, RangeRows, {RangeLow, RangeLow + RangeRows});
}
template <typename TSide>
void BM_JoinWhere(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::JoinWhere, RangeRows, {RangeLow, RangeLow + RangeRows});
}

template <typename TSide>
void BM_RangeUnindexed(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::RangeUnindexed, BornRangeRows(),
                 {BornLow, BornLow + BornRows});
}

// The second range starts halfway into the first: half of its rows are duplicates.
template <typename TSide>
void BM_Union(benchmark::State& State) {
  TMeasured<TSide> measured(State);
  TSide& side = measured.Side;
  side.Prepare(side.Statements().Union);
  constexpr int32_t Second = RangeLow + RangeRows / 2;
  int64_t sum = 0;
  for (auto _ : State)
    CheckCount(State, side.Run({RangeLow, RangeLow + RangeRows, Second, Second + RangeRows}, sum),
               RangeRows + RangeRows / 2);
  benchmark::DoNotOptimize(sum);
}

// One row each: the value read back must be the expected one.
template <typename TSide>
void RunOneValue(benchmark::State& State, const std::string TStatements::*Text, int64_t Want) {
  TMeasured<TSide> measured(State);
  TSide& side = measured.Side;
  side.Prepare(side.Statements().*Text);
  for (auto _ : State) {
    int64_t value = 0;
    CheckCount(State, side.Run({}, value), 1);
    CheckCount(State, value, Want);
  }
}

template <typename TSide>
void BM_CountAll(benchmark::State& State) {
  RunOneValue<TSide>(State, &TStatements::CountAll, TableRows);
}
template <typename TSide>
void BM_CountWhere(benchmark::State& State) {
  RunOneValue<TSide>(State, &TStatements::CountWhere, TableRows - 50000);
}
template <typename TSide>
void BM_Min(benchmark::State& State) {
  RunOneValue<TSide>(State, &TStatements::Min, 1);
}
template <typename TSide>
void BM_Max(benchmark::State& State) {
  RunOneValue<TSide>(State, &TStatements::Max, TableRows);
}

template <typename TSide>
void BM_GroupBy(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::GroupBy, GroupCount);
}
template <typename TSide>
void BM_OrderTop(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::OrderTop, TopRows);
}
template <typename TSide>
void BM_Distinct(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::Distinct, DistinctBorn);
}

// Rows by an unindexed range, in the order of the key's index.
template <typename TSide>
void BM_OrderWhere(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::OrderWhere, BornRangeRows(), {BornLow, BornLow + BornRows});
}

// Each row of the range finds its own key and the next.
template <typename TSide>
void BM_RangeJoin(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::RangeJoin, 2 * RangeRows, {RangeLow, RangeLow + RangeRows});
}

// Every row of the range comes back; half of them without a partner.
template <typename TSide>
void BM_LeftJoin(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::LeftJoin, RangeRows, {OuterLow(), OuterLow() + RangeRows});
}

template <typename TSide>
void BM_InSelect(benchmark::State& State) {
  RunRows<TSide>(State, &TStatements::InSelect, RangeRows, {RangeLow, RangeLow + RangeRows});
}

// The index on Name is made before the timing.
template <typename TSide>
void BM_LikePrefix(benchmark::State& State) {
  TMeasured<TSide> measured(State);
  TSide& side = measured.Side;
  side.Prepare(side.Statements().NameIndex);
  side.Exec({});
  side.Prepare(side.Statements().LikePrefix);
  const std::string start = LikeStart;
  int64_t want = 0;
  for (const TRow& row : Rows(TableRows))
    want += row.Name.compare(0, start.size(), start) == 0 ? 1 : 0;
  int64_t sum = 0;
  for (auto _ : State) CheckCount(State, side.Run({}, sum), want);
  benchmark::DoNotOptimize(sum);
}

// Each iteration changes the same 10,000 rows again.
template <typename TSide>
void BM_UpdateRange(benchmark::State& State) {
  TMeasured<TSide> measured(State);
  TSide& side = measured.Side;
  side.Prepare(side.Statements().UpdateRange);
  for (auto _ : State) CheckCount(State, side.Exec({RangeLow, RangeLow + RangeRows}), RangeRows);
}

// Each iteration deletes the next 10,000 rows.
template <typename TSide>
void BM_DeleteRange(benchmark::State& State) {
  TMeasured<TSide> measured(State);
  TSide& side = measured.Side;
  side.Prepare(side.Statements().DeleteRange);
  int32_t low = 1;
  for (auto _ : State) {
    CheckCount(State, side.Exec({low, low + RangeRows}), RangeRows);
    low += RangeRows;
  }
}

// Each pair of rows of SmallA and SmallB finds its one partner in SmallY through K, which no index
// serves. The tables are made by the side's own statements before the timing.
template <typename TSide>
void BM_SmallJoin(benchmark::State& State) {
  TMeasured<TSide> measured(State);
  TSide& side = measured.Side;
  for (const char* table : SmallTables) {
    side.Prepare(std::string("CREATE TABLE ") + table +
                 " (ID INTEGER, K INTEGER, PRIMARY KEY (ID))");
    side.Exec({});
    side.Prepare(std::string("INSERT INTO ") + table + " (ID, K) VALUES (?, ?)");
    for (int32_t id = 1; id <= SmallRows; ++id) side.Exec({id, id});
  }
  measured.Meter.Restart();
  side.Prepare(side.Statements().SmallJoin);
  for (auto _ : State) {
    int64_t value = 0;
    CheckCount(State, side.Run({}, value), 1);
    CheckCount(State, value, int64_t{SmallRows} * SmallRows);
  }
}

// One engine run, one SQLite run and one run through the query component of a case, Count
// iterations each.
#define PAIR(Case, Count)                                                                          \
  BENCHMARK(BM_##Case<TEngineSide>)->Name("BM_" #Case "_Cairn")->Apply(Modes)->Iterations(Count);  \
  BENCHMARK(BM_##Case<TSqliteSide>)->Name("BM_" #Case "_SQLite")->Apply(Modes)->Iterations(Count); \
  BENCHMARK(BM_##Case<TQuerySide>)->Name("BM_" #Case "_Query")->Apply(Modes)->Iterations(Count)

PAIR(Lookup, 3);
PAIR(RangeIndexed, 20);
PAIR(RangeUnindexed, 20);
PAIR(CountAll, 200);
PAIR(CountWhere, 200);
PAIR(Min, 200);
PAIR(Max, 200);
PAIR(JoinOn, 5);
PAIR(JoinWhere, 5);
PAIR(Union, 5);
PAIR(GroupBy, 5);
PAIR(OrderTop, 5);
PAIR(Distinct, 5);
PAIR(OrderWhere, 5);
PAIR(LeftJoin, 5);
PAIR(InSelect, 3);
PAIR(LikePrefix, 20);
PAIR(UpdateRange, 5);
PAIR(DeleteRange, 5);
PAIR(SmallJoin, 5);
PAIR(RangeJoin, 5);

}  // namespace

// The pairs, then the query component's time against the engine-level one of each case.
class TQueryOverheadReporter : public TPairReporter {
 public:
  using TPairReporter::TPairReporter;

  void PrintPairs() const override {
    TPairReporter::PrintPairs();
    std::printf("\n%-34s %-9s %10s %10s %9s %10s %10s %9s\n", "work", "table", "Cairn ms",
                "Query ms", "overhead", "Cairn cpu", "Query cpu", "overhead");
    for (const TPairCase& c : Cases()) {
      for (int mode = 0; mode < 2; ++mode) {
        const std::string suffix = "/exclusive:" + std::to_string(mode) + "/iterations:";
        const TTimes cairn = Find(std::string("BM_") + c.Name + "_Cairn" + suffix);
        const TTimes query = Find(std::string("BM_") + c.Name + "_Query" + suffix);
        const char* table = mode ? "exclusive" : "shared";
        if (cairn.Real <= 0 || query.Real <= 0 || cairn.Cpu <= 0 || query.Cpu <= 0) {
          std::printf("%-34s %-9s %10s %10s\n", c.Label, table, "-", "-");
          continue;
        }
        std::printf("%-34s %-9s %10.2f %10.2f %8.0f%% %10.2f %10.2f %8.0f%%\n", c.Label, table,
                    cairn.Real, query.Real, (query.Real / cairn.Real - 1) * 100, cairn.Cpu,
                    query.Cpu, (query.Cpu / cairn.Cpu - 1) * 100);
      }
    }
    std::printf(
        "overhead = query component time / engine-level time - 1 (the dataset layer's cost)\n");
    std::printf("\n%-34s %-9s %10s %10s %10s\n", "work", "table", "Cairn MB", "SQLite MB",
                "Query MB");
    for (const TPairCase& c : Cases()) {
      for (int mode = 0; mode < 2; ++mode) {
        const std::string suffix = "/exclusive:" + std::to_string(mode) + "/iterations:";
        auto peak = [&](const char* Side) {
          return Find(std::string("BM_") + c.Name + Side + suffix).PeakMB;
        };
        std::printf("%-34s %-9s %10.1f %10.1f %10.1f\n", c.Label, mode ? "exclusive" : "shared",
                    peak("_Cairn"), peak("_SQLite"), peak("_Query"));
      }
    }
    std::printf(
        "MB = peak heap of the side while its statements run, above what it holds once its "
        "table is filled\n");
  }
};

// --cairn_plans: the engine's plans of the lookup, range, join and sub-select pairs (the shared
// table, the default cache) instead of the run.
void PrintPlans() {
  TEngineSide side(false);
  const TStatements& s = side.Statements();
  const struct {
    const std::string* Text;
    std::initializer_list<int32_t> Values;
  } cases[] = {{&s.Lookup, {RangeLow}},
               {&s.RangeIndexed, {RangeLow, RangeLow + RangeRows}},
               {&s.RangeUnindexed, {BornLow, BornLow + BornRows}},
               {&s.JoinOn, {RangeLow, RangeLow + RangeRows}},
               {&s.JoinWhere, {RangeLow, RangeLow + RangeRows}},
               {&s.RangeJoin, {RangeLow, RangeLow + RangeRows}},
               {&s.LeftJoin, {OuterLow(), OuterLow() + RangeRows}},
               {&s.InSelect, {RangeLow, RangeLow + RangeRows}},
               {&s.OrderWhere, {BornLow, BornLow + BornRows}}};
  for (const auto& c : cases) {
    side.Prepare(*c.Text);
    std::printf("%s\n\n", side.PlanText(c.Values).c_str());
  }
}

int main(int argc, char** argv) {
  // --cairn_rows=N: a table of N rows (at least 100,000, which the ranges and counts assume).
  const std::string_view rowsOption = "--cairn_rows=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.substr(0, rowsOption.size()) == rowsOption)
      TableRows = std::max<int32_t>(
          RecordCount, static_cast<int32_t>(std::min<unsigned long>(
                           std::stoul(std::string(argument.substr(rowsOption.size()))), 10000000)));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  std::printf("Rows: %d\n", TableRows);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--cairn_plans") continue;
    PrintPlans();
    return 0;
  }
  // The rows and keys are made before any case, so that no case counts their memory.
  Rows(TableRows);
  LookupKeys();
  TQueryOverheadReporter reporter({{"(a) prepared point lookup by key", "Lookup", 1.0},
                                   {"(b) range scan through the index", "RangeIndexed", 1.0},
                                   {"(b) same rows, unindexed column", "RangeUnindexed", 1.0},
                                   {"(c) COUNT(*) of the table", "CountAll", 1.0},
                                   {"(c) COUNT(*), indexed WHERE", "CountWhere", 1.0},
                                   {"(d) MIN of the key", "Min", 1.0},
                                   {"(d) MAX of the key", "Max", 1.0},
                                   {"(e) join on the indexed key", "JoinOn", 1.0},
                                   {"(e) same join as FROM a, b WHERE", "JoinWhere", 1.0},
                                   {"(f) UNION of two overlapping ranges", "Union", 1.0},
                                   {"(g) GROUP BY into 100 groups", "GroupBy", 1.0},
                                   {"(h) ORDER BY unindexed column, TOP 10", "OrderTop", 1.0},
                                   {"(i) DISTINCT of 36,500 values", "Distinct", 1.0},
                                   {"(j) unindexed range, ORDER BY the key", "OrderWhere", 1.0},
                                   {"(k) LEFT OUTER JOIN, half unmatched", "LeftJoin", 1.0},
                                   {"(l) IN (sub-select) of 10,000 keys", "InSelect", 1.0},
                                   {"(m) LIKE 'prefix%', indexed text", "LikePrefix", 1.0},
                                   {"(n) UPDATE of 10,000 rows by range", "UpdateRange", 1.0},
                                   {"(o) DELETE of 10,000 rows by range", "DeleteRange", 1.0},
                                   {"(p) join of three small tables, no index", "SmallJoin", 1.0},
                                   {"(q) join on a key range", "RangeJoin", 1.0}});
  return RunPairs(argc, argv, reporter);
}
