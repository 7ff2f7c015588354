// The same work on this engine (through TCairnCursor) and on SQLite, in one run: appending
// 100,000 records (INTEGER key, VARCHAR(40), DATE, one secondary index) inside one transaction
// and without one, 100,000 random primary-key finds, and a full scan in key order. Every case
// runs once on a shared table and once on a table opened exclusively (SQLite: exclusive locking
// mode). After the runs a table shows each pair and the ratio SQLite time / engine time (above 1:
// this engine is faster) against the target of the case.
//
// Both sides read the same values back from each record (the key, the text copied out, the date)
// so neither can skip the record read. Tables live in a fresh temporary directory per case.
//
// The memory budget, its options and the pairs table are bench_pairs.h's.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_pairs.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"

namespace {

using namespace cairn;

using namespace bench;

constexpr int32_t FindCount = 100000;
constexpr const char* TableName = "Clients";

const std::vector<int32_t>& FindKeys() {
  static const std::vector<int32_t> keys = RandomKeys(FindCount, 4242);
  return keys;
}

// ---- This engine

class TEngineSide {
 public:
  explicit TEngineSide(bool Exclusive) : FExclusive(Exclusive) {
    ApplyCairnCache(FEngine);
    FEngine.Initialize();
    FEngine.StartSession(FSession);
    FDatabase = FSession->OpenDatabase("Data", FDirectory.Path());
    CreateTable();
  }
  ~TEngineSide() {
    if (FCursor) FCursor->CloseCursor();
    FCursor.reset();
  }

  TCairnDatabaseManager& Database() { return *FDatabase; }
  TCairnCursor& Cursor() { return *FCursor; }

  void Open() {
    FCursor = std::make_unique<TCairnCursor>(*FDatabase);
    FCursor->SetTableName(TableName);
    FCursor->SetExclusive(FExclusive);
    FCursor->OpenCursor();
    FCursor->SetCurrentIndexPos(0);
    FRecord.assign(FCursor->RecordSize(), 0);
    FKey.assign(TempKeyBufferSize, 0);
    FIDOffset = FCursor->GetFieldDefinition(1)->Offset + 1u;
    FNameOffset = FCursor->GetFieldDefinition(2)->Offset + 1u;
    FNameLength = FCursor->GetFieldDefinition(2)->DataSize;
    FBornOffset = FCursor->GetFieldDefinition(3)->Offset + 1u;
  }
  void Close() {
    FCursor->CloseCursor();
    FCursor.reset();
  }

  void Append(const TRow& Row) {
    TCairnCursor& c = *FCursor;
    c.InitRecord(FRecord);
    c.PutField(1, FRecord, AsBytes(Row.ID));
    c.PutField(2, FRecord,
               std::span(reinterpret_cast<const uint8_t*>(Row.Name.c_str()), Row.Name.size() + 1));
    c.PutField(3, FRecord, AsBytes(Row.Born));
    c.AppendRecord(FRecord);
  }

  void AppendAll() {
    for (const TRow& row : Rows()) Append(row);
  }

  // Finds the record with key ID and reads its values; false when there is none. Not inlined,
  // so that a profile tells the timed work from the filling.
  [[gnu::noinline]] bool Find(int32_t ID, int64_t& Sum) {
    TCairnCursor& c = *FCursor;
    c.PutField(1, FRecord, AsBytes(ID));
    c.GetKeyValues(FRecord, FKey);
    if (!c.FindKey(std::span<const uint8_t>(FKey).first(c.KeySize()), false, true)) return false;
    c.RefreshCurrentRecord(DirectionNone);
    ReadCurrent(Sum);
    return true;
  }

  [[gnu::noinline]] int32_t Scan(int64_t& Sum) {
    TCairnCursor& c = *FCursor;
    int32_t count = 0;
    c.GoToFirst();
    while (!c.Eof()) {
      c.RefreshCurrentRecord(DirectionForward);
      if (c.Eof()) break;
      ReadCurrent(Sum);
      ++count;
      c.Skip(1);
    }
    return count;
  }

 private:
  static std::span<const uint8_t> AsBytes(const int32_t& Value) {
    return std::span(reinterpret_cast<const uint8_t*>(&Value), sizeof Value);
  }

  void ReadCurrent(int64_t& Sum) {
    std::span<const uint8_t> record = FCursor->CurrentRecordBuffer();
    int32_t id = 0;
    int32_t born = 0;
    std::memcpy(&id, &record[FIDOffset], 4);
    std::memcpy(&born, &record[FBornOffset], 4);
    const char* text = reinterpret_cast<const char*>(&record[FNameOffset]);
    FName.assign(text, strnlen(text, FNameLength));
    Sum += id + born + static_cast<int64_t>(FName.size());
  }

  void CreateTable() {
    std::vector<TCairnFieldDefinition> fields = RowFields();
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyFields[0] = 1;
    indexes[0].KeyUnique = true;
    indexes[1].IndexName = "ByName";
    indexes[1].KeyFields[0] = 2;
    TCairnTableOptions options;
    TCairnCursor maker(*FDatabase);
    maker.SetTableName(TableName);
    maker.SetExclusive(true);
    maker.CreateTable(options, {}, false, fields, 1, indexes, false);
  }

  bool FExclusive;
  TTempDirectory FDirectory;
  TCairnEngineManager FEngine;
  TCairnSessionManager* FSession = nullptr;
  TCairnDatabaseManager* FDatabase = nullptr;
  std::unique_ptr<TCairnCursor> FCursor;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FKey;
  std::string FName;
  size_t FIDOffset = 0;
  size_t FNameOffset = 0;
  size_t FNameLength = 0;
  size_t FBornOffset = 0;
};

// ---- SQLite

class TSqliteSide {
 public:
  explicit TSqliteSide(bool Exclusive) : FExclusive(Exclusive) {
    Open();
    Exec("CREATE TABLE Clients (ID INTEGER PRIMARY KEY, Name VARCHAR(40), Born DATE)");
    Exec("CREATE INDEX ByName ON Clients (Name)");
  }
  ~TSqliteSide() { Close(); }

  void Open() {
    if (sqlite3_open((FDirectory.Path() + "clients.db").c_str(), &FDb) != SQLITE_OK)
      throw std::runtime_error("sqlite3_open failed");
    if (FExclusive) Exec("PRAGMA locking_mode=EXCLUSIVE");
  }
  void Close() {
    for (sqlite3_stmt* s : {FInsert, FSelect, FScan}) sqlite3_finalize(s);
    FInsert = FSelect = FScan = nullptr;
    if (FDb) sqlite3_close(FDb);
    FDb = nullptr;
  }

  void Exec(const char* Sql) { SqliteExec(FDb, Sql); }

  void AppendAll() {
    sqlite3_stmt* s = Prepare(FInsert, "INSERT INTO Clients (ID, Name, Born) VALUES (?, ?, ?)");
    for (const TRow& row : Rows()) {
      sqlite3_bind_int(s, 1, row.ID);
      sqlite3_bind_text(s, 2, row.Name.data(), static_cast<int>(row.Name.size()), SQLITE_STATIC);
      sqlite3_bind_int(s, 3, row.Born);
      if (sqlite3_step(s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(FDb));
      sqlite3_reset(s);
    }
  }

  bool Find(int32_t ID, int64_t& Sum) {
    sqlite3_stmt* s = Prepare(FSelect, "SELECT ID, Name, Born FROM Clients WHERE ID = ?");
    sqlite3_bind_int(s, 1, ID);
    const bool found = sqlite3_step(s) == SQLITE_ROW;
    if (found) ReadRow(s, Sum);
    sqlite3_reset(s);
    return found;
  }

  int32_t Scan(int64_t& Sum) {
    sqlite3_stmt* s = Prepare(FScan, "SELECT ID, Name, Born FROM Clients ORDER BY ID");
    int32_t count = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      ReadRow(s, Sum);
      ++count;
    }
    sqlite3_reset(s);
    return count;
  }

 private:
  sqlite3_stmt* Prepare(sqlite3_stmt*& Slot, const char* Sql) {
    if (Slot == nullptr && sqlite3_prepare_v2(FDb, Sql, -1, &Slot, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(FDb));
    return Slot;
  }
  void ReadRow(sqlite3_stmt* S, int64_t& Sum) {
    const int32_t id = sqlite3_column_int(S, 0);
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(S, 1));
    FName.assign(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(S, 1)));
    const int32_t born = sqlite3_column_int(S, 2);
    Sum += id + born + static_cast<int64_t>(FName.size());
  }

  bool FExclusive;
  TTempDirectory FDirectory;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  sqlite3_stmt* FSelect = nullptr;
  sqlite3_stmt* FScan = nullptr;
  std::string FName;
};

// ---- Cases. Argument 0: shared table, 1: exclusive.

// (a) appends inside one transaction; the commit is timed.
void BM_AppendInTransaction_Cairn(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    auto side = std::make_unique<TEngineSide>(State.range(0) != 0);
    side->Open();
    State.ResumeTiming();
    side->Database().StartTransaction();
    side->AppendAll();
    side->Database().CommitTransaction();
    State.PauseTiming();
    CheckCount(State, side->Cursor().TotalRecordCount(), RecordCount);
    side.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

void BM_AppendInTransaction_SQLite(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    auto side = std::make_unique<TSqliteSide>(State.range(0) != 0);
    State.ResumeTiming();
    side->Exec("BEGIN");
    side->AppendAll();
    side->Exec("COMMIT");
    State.PauseTiming();
    side.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

// (b) appends without a transaction; closing the table (the last flush) is timed.
void BM_AppendAutoCommit_Cairn(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    auto side = std::make_unique<TEngineSide>(State.range(0) != 0);
    side->Open();
    State.ResumeTiming();
    side->AppendAll();
    side->Close();
    State.PauseTiming();
    side.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

void BM_AppendAutoCommit_SQLite(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    auto side = std::make_unique<TSqliteSide>(State.range(0) != 0);
    side->Exec("PRAGMA synchronous=OFF");
    State.ResumeTiming();
    side->AppendAll();
    side->Close();
    State.PauseTiming();
    side.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

// (c) random primary-key finds and (d) full scans on a table filled before timing starts.
template <typename TSide>
std::unique_ptr<TSide> FilledSide(bool Exclusive);

template <>
std::unique_ptr<TEngineSide> FilledSide(bool Exclusive) {
  auto side = std::make_unique<TEngineSide>(Exclusive);
  side->Open();
  side->Database().StartTransaction();
  side->AppendAll();
  side->Database().CommitTransaction();
  side->Close();
  side->Open();
  return side;
}

template <>
std::unique_ptr<TSqliteSide> FilledSide(bool Exclusive) {
  auto side = std::make_unique<TSqliteSide>(Exclusive);
  side->Exec("BEGIN");
  side->AppendAll();
  side->Exec("COMMIT");
  side->Close();
  side->Open();
  return side;
}

template <typename TSide>
void BM_Find(benchmark::State& State) {
  auto side = FilledSide<TSide>(State.range(0) != 0);
  int64_t sum = 0;
  for (auto _ : State) {
    int64_t found = 0;
    for (int32_t key : FindKeys()) found += side->Find(key, sum) ? 1 : 0;
    CheckCount(State, found, FindCount);
  }
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * FindCount);
}

template <typename TSide>
void BM_Scan(benchmark::State& State) {
  auto side = FilledSide<TSide>(State.range(0) != 0);
  int64_t sum = 0;
  for (auto _ : State) CheckCount(State, side->Scan(sum), RecordCount);
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

BENCHMARK(BM_AppendInTransaction_Cairn)->Apply(Modes)->Iterations(3);
BENCHMARK(BM_AppendInTransaction_SQLite)->Apply(Modes)->Iterations(3);
BENCHMARK(BM_AppendAutoCommit_Cairn)->Apply(Modes)->Iterations(2);
BENCHMARK(BM_AppendAutoCommit_SQLite)->Apply(Modes)->Iterations(2);
BENCHMARK(BM_Find<TEngineSide>)->Name("BM_Find_Cairn")->Apply(Modes)->Iterations(5);
BENCHMARK(BM_Find<TSqliteSide>)->Name("BM_Find_SQLite")->Apply(Modes)->Iterations(5);
BENCHMARK(BM_Scan<TEngineSide>)->Name("BM_Scan_Cairn")->Apply(Modes)->Iterations(10);
BENCHMARK(BM_Scan<TSqliteSide>)->Name("BM_Scan_SQLite")->Apply(Modes)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  return RunPairs(argc, argv,
                  {{"(a) append, one transaction", "AppendInTransaction", 1.0},
                   {"(b) append, no transaction", "AppendAutoCommit", 0.5},
                   {"(c) random key finds", "Find", 1.0},
                   {"(d) scan in key order", "Scan", 1.0}});
}
