// Canned results of small and large statements, on this engine and on SQLite in one run: the
// work of a report's detail query and of a program that asks a new question per row.
//
// The table Items (ID INTEGER primary key, Owner INTEGER under an index, Seq INTEGER, Name
// VARCHAR(40)) holds three items for each of 20,000 owners. The cases:
// (a) the detail query "items of an owner by Seq" prepared once and executed for each of 10,000
//     owners, every row read back: a re-executed canned result of three rows;
// (b) the same query prepared, executed, read and freed anew for each of 2,000 owners: a fresh
//     statement per row, as a program's look-up that builds its SQL each time;
// (c) every item ordered by name (60,000 rows) read back once: a canned result far larger than a
//     detail's.
// Each result is ordered by a column no index serves, so that it is canned on this engine.
// ratio = SQLite time / engine time, as in the other pairs.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/bench_pairs.h"
#include "engine/cursor/cursor.h"
#include "engine/sql/statement_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"

namespace {

using namespace cairn;
using namespace bench;

constexpr int32_t Owners = 20000;
constexpr int32_t ItemsPerOwner = 3;
constexpr int32_t RerunOwners = 10000;
constexpr int32_t FreshOwners = 2000;

const char* const DetailText = "SELECT ID, Seq, Name FROM Items WHERE Owner = ? ORDER BY Seq";
const char* const AllText = "SELECT ID, Owner, Name FROM Items ORDER BY Name";

// Item I (from 0) of owner O: its key, its sequence (the reverse of the key order) and name.
int32_t ItemID(int32_t O, int32_t I) {
  return O * ItemsPerOwner + I + 1;
}
int32_t ItemSeq(int32_t I) {
  return ItemsPerOwner - I;
}
std::string ItemName(int32_t O, int32_t I) {
  return "Item " + std::to_string((O * 7919 + I * 104729) % 1000003) + " of " + std::to_string(O);
}

// ---- This engine, through the statement manager

class TEngineSide {
 public:
  explicit TEngineSide(bool Exclusive) : FTable(Exclusive ? "Items EXCLUSIVE" : "Items") {
    ApplyCairnCache(FEngine);
    FEngine.Initialize();
    FEngine.StartSession(FSession);
    FSession->SetPrivateDirectory(FPrivate.Path());
    FDatabase = FSession->OpenDatabase("Data", FDirectory.Path());
    Fill();
  }
  ~TEngineSide() { FStatement.reset(); }

  std::string Text(const char* Sql) const {
    std::string text = Sql;
    text.replace(text.find("Items"), 5, FTable);
    return text;
  }

  void Prepare(const std::string& Sql) {
    FStatement = std::make_unique<TCairnStatementManager>(*FDatabase);
    FStatement->PrepareStatement(Sql);
    FStatement->GetStatementParameters(FDefinitions, FParameters, FBlobs);
  }
  void Free() { FStatement.reset(); }

  // Executes with the owner (none for a statement without parameters) and reads every row.
  [[gnu::noinline]] int32_t Run(const int32_t* Owner, int64_t& Sum) {
    uint16_t count = 0;
    if (Owner != nullptr) {
      const TCairnFieldDefinition& d = FDefinitions[0];
      FParameters[d.Offset] = 1;
      PutU32LE(FParameters, d.Offset + 1u, static_cast<uint32_t>(*Owner));
      count = 1;
    }
    TCairnCursor* result = nullptr;
    FStatement->ExecuteStatement(result, count, FDefinitions, FParameters, FBlobs, false, FPlan);
    return ReadRows(*result, Sum);
  }

 private:
  int32_t ReadRows(TCairnCursor& Cursor, int64_t& Sum) {
    FRecord.resize(Cursor.RecordSize());
    int32_t rows = 0;
    Cursor.SetToBegin();
    while (Cursor.GetNextRecord(FRecord) == 0) {
      for (int32_t field = 1; field <= Cursor.FieldCount(); ++field) {
        const TCairnFieldDefinition& d = *Cursor.GetFieldDefinition(field);
        if (d.DataType == dtString) {
          Sum += static_cast<int64_t>(
              strnlen(reinterpret_cast<const char*>(&FRecord[d.Offset + 1u]), d.DataSize));
        } else {
          int32_t value = 0;
          std::memcpy(&value, &FRecord[d.Offset + 1u], 4);
          Sum += value;
        }
      }
      ++rows;
    }
    return rows;
  }

  void Fill() {
    std::vector<TCairnFieldDefinition> fields(4);
    const struct {
      const char* Name;
      uint8_t Type;
      uint16_t Length;
    } columns[] = {{"ID", dtInteger, 0},
                   {"Owner", dtInteger, 0},
                   {"Seq", dtInteger, 0},
                   {"Name", dtString, 40}};
    for (uint16_t i = 0; i < 4; ++i) {
      fields[i].FieldNum = static_cast<uint16_t>(i + 1);
      fields[i].FieldName = columns[i].Name;
      fields[i].DataType = columns[i].Type;
      fields[i].Length = columns[i].Length;
    }
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    indexes[1].IndexName = "ByOwner";
    indexes[1].KeyFields[0] = 2;
    TCairnCursor cursor(*FDatabase);
    cursor.SetTableName("Items");
    cursor.SetExclusive(true);
    cursor.CreateTable({}, {}, false, fields, 1, indexes, true);
    std::vector<uint8_t> record(cursor.RecordSize());
    auto put = [&](int32_t Field, int32_t Value) {
      cursor.PutField(Field, record,
                      std::span(reinterpret_cast<const uint8_t*>(&Value), sizeof Value));
    };
    FDatabase->StartTransaction();
    for (int32_t o = 0; o < Owners; ++o)
      for (int32_t i = 0; i < ItemsPerOwner; ++i) {
        cursor.InitRecord(record);
        put(1, ItemID(o, i));
        put(2, o);
        put(3, ItemSeq(i));
        const std::string name = ItemName(o, i);
        cursor.PutField(4, record,
                        std::span(reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1));
        cursor.AppendRecord(record);
      }
    FDatabase->CommitTransaction();
    cursor.CloseCursor();
  }

  std::string FTable;
  TTempDirectory FDirectory;
  TTempDirectory FPrivate;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
  TCairnDatabaseManager* FDatabase = nullptr;
  std::unique_ptr<TCairnStatementManager> FStatement;
  std::vector<TCairnFieldDefinition> FDefinitions;
  std::vector<uint8_t> FParameters;
  std::vector<std::vector<uint8_t>> FBlobs;
  std::vector<uint8_t> FRecord;
  std::string FPlan;
};

// ---- SQLite

class TSqliteSide {
 public:
  explicit TSqliteSide(bool Exclusive) {
    if (sqlite3_open((FDirectory.Path() + "items.db").c_str(), &FDb) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open failed");
    if (Exclusive) SqliteExec(FDb, "PRAGMA locking_mode=EXCLUSIVE");
    SqliteExec(FDb,
               "CREATE TABLE Items (ID INTEGER PRIMARY KEY, Owner INTEGER, Seq INTEGER, Name "
               "VARCHAR(40))");
    SqliteExec(FDb, "CREATE INDEX ByOwner ON Items (Owner)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(FDb, "INSERT INTO Items VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    SqliteExec(FDb, "BEGIN");
    for (int32_t o = 0; o < Owners; ++o)
      for (int32_t i = 0; i < ItemsPerOwner; ++i) {
        const std::string name = ItemName(o, i);
        sqlite3_bind_int(insert, 1, ItemID(o, i));
        sqlite3_bind_int(insert, 2, o);
        sqlite3_bind_int(insert, 3, ItemSeq(i));
        sqlite3_bind_text(insert, 4, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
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

  std::string Text(const char* Sql) const { return Sql; }

  void Prepare(const std::string& Sql) {
    Free();
    if (sqlite3_prepare_v2(FDb, Sql.c_str(), -1, &FStatement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FDb));
  }
  void Free() {
    sqlite3_finalize(FStatement);
    FStatement = nullptr;
  }

  int32_t Run(const int32_t* Owner, int64_t& Sum) {
    if (Owner != nullptr) sqlite3_bind_int(FStatement, 1, *Owner);
    int32_t rows = 0;
    while (sqlite3_step(FStatement) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(FStatement); ++column) {
        if (sqlite3_column_type(FStatement, column) == SQLITE_TEXT) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
          Sum += static_cast<int64_t>(std::strlen(text ? text : ""));
        } else {
          Sum += sqlite3_column_int(FStatement, column);
        }
      }
      ++rows;
    }
    sqlite3_reset(FStatement);
    return rows;
  }

 private:
  TTempDirectory FDirectory;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStatement = nullptr;
};

// ---- Cases. Argument 0: shared table, 1: exclusive.

template <typename TSide>
void BM_DetailRerun(benchmark::State& State) {
  TSide side(State.range(0) != 0);
  side.Prepare(side.Text(DetailText));
  int64_t sum = 0;
  for (auto _ : State) {
    int64_t rows = 0;
    for (int32_t o = 0; o < RerunOwners; ++o) rows += side.Run(&o, sum);
    CheckCount(State, rows, int64_t{RerunOwners} * ItemsPerOwner);
  }
  benchmark::DoNotOptimize(sum);
}

template <typename TSide>
void BM_DetailFresh(benchmark::State& State) {
  TSide side(State.range(0) != 0);
  int64_t sum = 0;
  const std::string text = side.Text(DetailText);
  for (auto _ : State) {
    int64_t rows = 0;
    for (int32_t o = 0; o < FreshOwners; ++o) {
      side.Prepare(text);
      rows += side.Run(&o, sum);
      side.Free();
    }
    CheckCount(State, rows, int64_t{FreshOwners} * ItemsPerOwner);
  }
  benchmark::DoNotOptimize(sum);
}

template <typename TSide>
void BM_AllByName(benchmark::State& State) {
  TSide side(State.range(0) != 0);
  side.Prepare(side.Text(AllText));
  int64_t sum = 0;
  for (auto _ : State) CheckCount(State, side.Run(nullptr, sum), int64_t{Owners} * ItemsPerOwner);
  benchmark::DoNotOptimize(sum);
}

#define PAIR(Case, Count)                                                                          \
  BENCHMARK(BM_##Case<TEngineSide>)->Name("BM_" #Case "_Cairn")->Apply(Modes)->Iterations(Count);  \
  BENCHMARK(BM_##Case<TSqliteSide>)->Name("BM_" #Case "_SQLite")->Apply(Modes)->Iterations(Count)

PAIR(DetailRerun, 3);
PAIR(DetailFresh, 3);
PAIR(AllByName, 5);

}  // namespace

int main(int argc, char** argv) {
  return RunPairs(argc, argv,
                  {{"(a) detail query run 10,000 times", "DetailRerun", 0.5},
                   {"(b) fresh statement per row, 2,000", "DetailFresh", 0.5},
                   {"(c) 60,000 rows ordered by name", "AllByName", 0.5}});
}
