// The same work on this engine (through TCairnCursor) and on SQLite, in one run: appending
// records (INTEGER key, VARCHAR(40), DATE, one secondary index) inside one transaction and
// without one, random primary-key finds, a full scan in key order, one in physical order and one
// by the secondary index (SQLite is made to use its index of the same column, so both sides do
// the same random look-ups of the records). Every case runs once on a shared table and once on a
// table opened exclusively (SQLite: exclusive locking mode), for every record count asked for.
// After the runs a table shows each pair, the ratio SQLite time / engine time (above 1: this
// engine is faster) against the target of the case, and each side's peak heap.
//
// Both sides read the same values back from each record (the key, the text copied out, the date)
// so neither can skip the record read. Tables live in a fresh temporary directory per case.
//
// Options of our own (before the benchmark library's):
//   --records=N[,N...]   record counts (default 10000,100000; 1000000 is the growth row that
//                        takes minutes, so it is asked for by hand)
//   --cairn_cache_kb=N   the engine's cache budget in KiB (0: the engine's own defaults)
//   --cairn_index_share=P percent of it for the index cache
// Memory: SQLite's page cache is 2,048,000 bytes by default; this engine gets the same budget in
// block bytes, split between the data and the index cache, with the buffer count limits lifted so
// that the bytes alone decide. Peak heap: the engine's is counted by this program's operator new,
// SQLite's by its own allocator statistics; both from the start of a case.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/bench_heap.h"
#include "bench/bench_pairs.h"
#include "engine/cursor/cursor.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"

namespace {

using namespace cairn;
using namespace bench;

constexpr const char* TableName = "Clients";

// As many random keys as there are records, made once per count.
const std::vector<int32_t>& FindKeys(int32_t Count) {
  static std::map<int32_t, std::vector<int32_t>> made;
  auto found = made.find(Count);
  if (found != made.end()) return found->second;
  return made.emplace(Count, RandomKeys(Count, 4242, Count)).first->second;
}

// The orders a scan walks.
enum class TOrder { Key, Physical, Secondary };

// ---- This engine

class TEngineSide {
 public:
  TEngineSide(int32_t Records, bool Exclusive) : FRecords(Records), FExclusive(Exclusive) {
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
  // Every flush of the session syncs, its journal's included.
  void ForceFlushes() { FSession->FForceBufferFlush = true; }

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
    for (const TRow& row : Rows(FRecords)) Append(row);
  }

  // The order of the next scans; choosing physical order builds what its walk needs.
  void ChooseOrder(TOrder Order) {
    switch (Order) {
      case TOrder::Key:
        FCursor->SetIndexPos(0);
        break;
      case TOrder::Physical:
        FCursor->SetIndexPos(PhysicalOrderPos);
        break;
      case TOrder::Secondary:
        FCursor->SetIndexName("ByName");
        break;
    }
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

  int32_t FRecords;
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
  TSqliteSide(int32_t Records, bool Exclusive) : FRecords(Records), FExclusive(Exclusive) {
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
    FScanOrder = TOrder::Key;
    if (FDb) sqlite3_close(FDb);
    FDb = nullptr;
  }

  void Exec(const char* Sql) {
    char* message = nullptr;
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &message) != SQLITE_OK) {
      std::string text = message ? message : "?";
      sqlite3_free(message);
      throw std::runtime_error(std::string(Sql) + ": " + text);
    }
  }

  void AppendAll() {
    sqlite3_stmt* s = Prepare(FInsert, "INSERT INTO Clients (ID, Name, Born) VALUES (?, ?, ?)");
    for (const TRow& row : Rows(FRecords)) {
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

  // The statement of each order: the rowid is the key, so physical and key order are one walk
  // of the table's B-tree; the name order goes through the name index to each row.
  void ChooseOrder(TOrder Order) {
    if (Order == FScanOrder && FScan != nullptr) return;
    sqlite3_finalize(FScan);
    FScan = nullptr;
    FScanOrder = Order;
  }

  int32_t Scan(int64_t& Sum) {
    const char* sql = FScanOrder == TOrder::Key ? "SELECT ID, Name, Born FROM Clients ORDER BY ID"
                      : FScanOrder == TOrder::Physical ? "SELECT ID, Name, Born FROM Clients"
                                                       : "SELECT ID, Name, Born FROM Clients "
                                                         "INDEXED BY ByName ORDER BY Name";
    sqlite3_stmt* s = Prepare(FScan, sql);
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

  int32_t FRecords;
  bool FExclusive;
  TOrder FScanOrder = TOrder::Key;
  TTempDirectory FDirectory;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  sqlite3_stmt* FSelect = nullptr;
  sqlite3_stmt* FScan = nullptr;
  std::string FName;
};

// ---- Cases. Each takes the record count and whether the table is opened exclusively.

struct TCaseArgs {
  int32_t Records;
  bool Exclusive;
};

template <typename TSide>
constexpr bool IsSqlite = std::is_same_v<TSide, TSqliteSide>;

// One transaction of every row on a side made for it.
template <typename TSide>
void AppendAllInTransaction(TSide& Side) {
  if constexpr (IsSqlite<TSide>) {
    Side.Exec("BEGIN");
    Side.AppendAll();
    Side.Exec("COMMIT");
  } else {
    Side.Database().StartTransaction();
    Side.AppendAll();
    Side.Database().CommitTransaction();
  }
}

// (a) appends inside one transaction; the commit is timed. One untimed round first, so that
// neither side pays in its timed rounds for the process's first touch of the memory it needs
// (the case that runs first in the program would pay for it alone).
template <typename TSide>
void AppendInTransaction(benchmark::State& State, TCaseArgs Args) {
  {
    auto side = std::make_unique<TSide>(Args.Records, Args.Exclusive);
    if constexpr (!IsSqlite<TSide>) side->Open();
    AppendAllInTransaction(*side);
  }
  TPeakMeter meter(IsSqlite<TSide>);
  for (auto _ : State) {
    State.PauseTiming();
    auto side = std::make_unique<TSide>(Args.Records, Args.Exclusive);
    if constexpr (!IsSqlite<TSide>) side->Open();
    State.ResumeTiming();
    AppendAllInTransaction(*side);
    State.PauseTiming();
    if constexpr (!IsSqlite<TSide>)
      CheckCount(State, side->Cursor().TotalRecordCount(), Args.Records);
    side.reset();
    State.ResumeTiming();
  }
  ReportPeak(State, meter);
  State.SetItemsProcessed(State.iterations() * Args.Records);
}

// (g) appends inside one transaction with every write synced: the engine's forced flush (its
// journal synced before the first in-place write, the table files before the journal goes)
// against SQLite's synchronous=FULL.
template <typename TSide>
void AppendInTransactionSynced(benchmark::State& State, TCaseArgs Args) {
  auto make = [&] {
    auto side = std::make_unique<TSide>(Args.Records, Args.Exclusive);
    if constexpr (IsSqlite<TSide>) {
      side->Exec("PRAGMA synchronous=FULL");
    } else {
      side->ForceFlushes();
      side->Open();
    }
    return side;
  };
  AppendAllInTransaction(*make());
  TPeakMeter meter(IsSqlite<TSide>);
  for (auto _ : State) {
    State.PauseTiming();
    auto side = make();
    State.ResumeTiming();
    AppendAllInTransaction(*side);
    State.PauseTiming();
    if constexpr (!IsSqlite<TSide>)
      CheckCount(State, side->Cursor().TotalRecordCount(), Args.Records);
    side.reset();
    State.ResumeTiming();
  }
  ReportPeak(State, meter);
  State.SetItemsProcessed(State.iterations() * Args.Records);
}

// (b) appends without a transaction; closing the table (the last flush) is timed.
template <typename TSide>
void AppendAutoCommit(benchmark::State& State, TCaseArgs Args) {
  TPeakMeter meter(IsSqlite<TSide>);
  for (auto _ : State) {
    State.PauseTiming();
    auto side = std::make_unique<TSide>(Args.Records, Args.Exclusive);
    if constexpr (IsSqlite<TSide>)
      side->Exec("PRAGMA synchronous=OFF");
    else
      side->Open();
    State.ResumeTiming();
    side->AppendAll();
    side->Close();
    State.PauseTiming();
    side.reset();
    State.ResumeTiming();
  }
  ReportPeak(State, meter);
  State.SetItemsProcessed(State.iterations() * Args.Records);
}

// A table filled before timing starts, closed and opened again so that its cache starts cold.
template <typename TSide>
std::unique_ptr<TSide> FilledSide(TCaseArgs Args) {
  auto side = std::make_unique<TSide>(Args.Records, Args.Exclusive);
  if constexpr (!IsSqlite<TSide>) side->Open();
  AppendAllInTransaction(*side);
  side->Close();
  side->Open();
  return side;
}

// (c) random primary-key finds.
template <typename TSide>
void Find(benchmark::State& State, TCaseArgs Args) {
  auto side = FilledSide<TSide>(Args);
  TPeakMeter meter(IsSqlite<TSide>);
  int64_t sum = 0;
  for (auto _ : State) {
    int64_t found = 0;
    for (int32_t key : FindKeys(Args.Records)) found += side->Find(key, sum) ? 1 : 0;
    CheckCount(State, found, Args.Records);
  }
  ReportPeak(State, meter);
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * Args.Records);
}

// (d) to (f) full scans. Choosing the order is timed too: physical order may need work first.
template <typename TSide>
void Scan(benchmark::State& State, TCaseArgs Args, TOrder Order) {
  auto side = FilledSide<TSide>(Args);
  TPeakMeter meter(IsSqlite<TSide>);
  int64_t sum = 0;
  for (auto _ : State) {
    State.PauseTiming();
    side->ChooseOrder(Order == TOrder::Key ? TOrder::Secondary : TOrder::Key);
    State.ResumeTiming();
    side->ChooseOrder(Order);
    CheckCount(State, side->Scan(sum), Args.Records);
  }
  ReportPeak(State, meter);
  benchmark::DoNotOptimize(sum);
  State.SetItemsProcessed(State.iterations() * Args.Records);
}

// The work of the table, in the order of its rows.
struct TWork {
  const char* Label;
  const char* Name;
  double Target;   // the lowest acceptable SQLite time / engine time
  int Iterations;  // at 100,000 records; more for fewer records, fewer for more
  void (*Cairn)(benchmark::State&, TCaseArgs);
  void (*Sqlite)(benchmark::State&, TCaseArgs);
  // The target when the table's records do not all fit the engine's data cache (0: the same).
  double UncachedTarget = 0;

  double TargetAt(int32_t Records) const {
    // An engine record of these rows takes about 80 bytes.
    const bool cached =
        CairnCacheBytes == 0 ||
        int64_t{Records} * 80 <= int64_t{CairnCacheBytes} * (100 - CairnIndexShare) / 100;
    return cached || UncachedTarget == 0 ? Target : UncachedTarget;
  }
};

template <typename TSide, TOrder Order>
void ScanIn(benchmark::State& State, TCaseArgs Args) {
  Scan<TSide>(State, Args, Order);
}

const TWork Works[] = {
    {"(a) append, one transaction", "AppendInTransaction", 1.0, 3, AppendInTransaction<TEngineSide>,
     AppendInTransaction<TSqliteSide>},
    {"(b) append, no transaction", "AppendAutoCommit", 0.5, 2, AppendAutoCommit<TEngineSide>,
     AppendAutoCommit<TSqliteSide>},
    {"(c) random key finds", "Find", 1.0, 5, Find<TEngineSide>, Find<TSqliteSide>},
    {"(d) scan in key order", "Scan", 1.0, 10, ScanIn<TEngineSide, TOrder::Key>,
     ScanIn<TSqliteSide, TOrder::Key>, 0.5},
    {"(e) scan in physical order", "PhysicalScan", 1.0, 10, ScanIn<TEngineSide, TOrder::Physical>,
     ScanIn<TSqliteSide, TOrder::Physical>},
    {"(f) scan by secondary index", "SecondaryScan", 1.0, 5, ScanIn<TEngineSide, TOrder::Secondary>,
     ScanIn<TSqliteSide, TOrder::Secondary>},
    {"(g) append, trans., synced", "AppendInTransactionSynced", 1.0, 3,
     AppendInTransactionSynced<TEngineSide>, AppendInTransactionSynced<TSqliteSide>},
};

std::string RunName(const TWork& Work, bool Sqlite, int32_t Records, int Mode) {
  return std::string("BM_") + Work.Name + (Sqlite ? "_SQLite" : "_Cairn") +
         "/records:" + std::to_string(Records) + "/exclusive:" + std::to_string(Mode);
}

void RegisterCases(const std::vector<int32_t>& Counts) {
  for (const int32_t records : Counts)
    for (const TWork& work : Works)
      for (int sqlite = 0; sqlite < 2; ++sqlite)
        for (int mode = 0; mode < 2; ++mode) {
          const int64_t scaled = int64_t{work.Iterations} * 100000 / records;
          const int iterations =
              static_cast<int>(std::clamp<int64_t>(scaled, 1, int64_t{work.Iterations} * 5));
          auto run = sqlite ? work.Sqlite : work.Cairn;
          const TCaseArgs args{records, mode != 0};
          benchmark::RegisterBenchmark(RunName(work, sqlite != 0, records, mode).c_str(),
                                       [run, args](benchmark::State& State) { run(State, args); })
              ->Unit(benchmark::kMillisecond)
              ->UseRealTime()
              ->Iterations(iterations);
        }
}

// ---- The pairs table

// The pairs of every record count, with each side's peak heap.
class TCountPairReporter : public TRunTimesReporter {
 public:
  void PrintPairs(const std::vector<int32_t>& Counts) const {
    std::printf("\n%-29s %8s %-9s %9s %9s %6s %9s %9s %6s %8s %8s %7s\n", "work", "records",
                "table", "Cairn ms", "SQLite ms", "ratio", "Cairn cpu", "SQLite cpu", "ratio",
                "Cairn MB", "SQLite MB", "target");
    for (const TWork& work : Works)
      for (const int32_t records : Counts)
        for (int mode = 0; mode < 2; ++mode) {
          const TTimes cairn = Find(RunName(work, false, records, mode));
          const TTimes sqlite = Find(RunName(work, true, records, mode));
          const char* table = mode ? "exclusive" : "shared";
          if (cairn.Real <= 0 || sqlite.Real <= 0 || cairn.Cpu <= 0 || sqlite.Cpu <= 0) {
            std::printf("%-29s %8d %-9s %9s %9s\n", work.Label, records, table, "-", "-");
            continue;
          }
          const double ratio = sqlite.Real / cairn.Real;
          const double cpuRatio = sqlite.Cpu / cairn.Cpu;
          std::printf("%-29s %8d %-9s %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f %8.1f %8.1f %4.2f %s\n",
                      work.Label, records, table, cairn.Real, sqlite.Real, ratio, cairn.Cpu,
                      sqlite.Cpu, cpuRatio, cairn.PeakMB, sqlite.PeakMB, work.TargetAt(records),
                      ratio >= work.TargetAt(records) ? "met" : "MISSED");
        }
    std::printf(
        "ratio = SQLite time / Cairn time (above 1: Cairn is faster); target on real time; a\n"
        "key-order scan of more records than the engine's data cache holds has the target 0.5.\n"
        "MB = peak heap of the side during the case, above its start.\n"
        "Both sides journal what a commit overwrites before writing in place; SQLite syncs every\n"
        "transaction except in (b), where it runs unsynced, and the engine syncs a commit's flush\n"
        "(its journal and its files) while (b) and the other cases flush unsynced; in (g) every\n"
        "flush of both sides is synced.\n");
  }
};

std::vector<int32_t> ParseCounts(std::string_view Text) {
  std::vector<int32_t> counts;
  while (!Text.empty()) {
    const size_t comma = Text.find(',');
    const std::string item(Text.substr(0, comma));
    const long value = std::stol(item);
    if (value < 1 || value > 10000000) throw std::runtime_error("record count out of range");
    counts.push_back(static_cast<int32_t>(value));
    Text = comma == std::string_view::npos ? std::string_view() : Text.substr(comma + 1);
  }
  return counts;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view recordsOption = "--records=";
  std::vector<int32_t> counts = {10000, 100000};
  TakeCairnOptions(argc, argv, [&](std::string_view Argument) {
    if (Argument.substr(0, recordsOption.size()) != recordsOption) return false;
    counts = ParseCounts(Argument.substr(recordsOption.size()));
    return true;
  });
  // The rows are made before any case, so that no case counts their memory.
  for (const int32_t records : counts) {
    Rows(records);
    FindKeys(records);
  }
  RegisterCases(counts);
  TCountPairReporter reporter;
  if (!RunBenchmarks(argc, argv, reporter)) return 1;
  reporter.PrintPairs(counts);
  benchmark::Shutdown();
  return 0;
}
