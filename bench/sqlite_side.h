#pragma once
// What the program's benches share on their SQLite side: a database file opened in a folder and
// closed with it, a prepared statement finalized with it, and the closing table of ratios
// SQLite time / Cairn time. Every failure throws std::runtime_error with SQLite's own message
// (a statement's SQL comes first where it is the statement that failed), so that a bench stops
// at the first wrong step rather than measuring it.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/bench_pairs.h"
#include "engine/access/engine.h"

namespace bench {

// A statement prepared once and run as often as needed; the binders chain:
// Insert.Int(1, ID).Text(2, Name).Execute().
class TSqliteStatement {
 public:
  TSqliteStatement(sqlite3* Db, std::string_view SQL) : FDb(Db) {
    if (sqlite3_prepare_v2(Db, SQL.data(), static_cast<int>(SQL.size()), &FStatement, nullptr) !=
        SQLITE_OK)
      throw std::runtime_error(std::string(SQL) + ": " + sqlite3_errmsg(Db));
  }
  ~TSqliteStatement() { sqlite3_finalize(FStatement); }
  TSqliteStatement(TSqliteStatement&& Other) noexcept
      : FDb(Other.FDb), FStatement(std::exchange(Other.FStatement, nullptr)) {}
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(TSqliteStatement&&) = delete;

  // Parameters by position, from 1.
  TSqliteStatement& Int(int I, int64_t Value) {
    return Bound(sqlite3_bind_int64(FStatement, I, Value));
  }
  TSqliteStatement& Real(int I, double Value) {
    return Bound(sqlite3_bind_double(FStatement, I, Value));
  }
  TSqliteStatement& Text(int I, std::string_view Value) {
    return Bound(sqlite3_bind_text(FStatement, I, Value.data(), static_cast<int>(Value.size()),
                                   SQLITE_TRANSIENT));
  }
  TSqliteStatement& Null(int I) { return Bound(sqlite3_bind_null(FStatement, I)); }
  // A named parameter's position (":Name"), 0 where the statement has none of that name.
  int Parameter(const std::string& Name) const {
    return sqlite3_bind_parameter_index(FStatement, Name.c_str());
  }
  // The engine's rule for texts: the empty text is no value.
  TSqliteStatement& TextOrNull(int I, std::string_view Value) {
    return Value.empty() ? Null(I) : Text(I, Value);
  }

  // A statement that returns no rows: run to its end, then ready for the next bindings.
  void Execute() {
    if (sqlite3_step(FStatement) != SQLITE_DONE) Fail();
    sqlite3_reset(FStatement);
  }
  // The next row: true while there is one; at the end (or on an error, which throws) the
  // statement is reset, so a loop `while (S.Row())` leaves it ready to run again.
  bool Row() {
    const int Step = sqlite3_step(FStatement);
    if (Step == SQLITE_ROW) return true;
    if (Step != SQLITE_DONE) Fail();
    sqlite3_reset(FStatement);
    return false;
  }
  // The first column of the first row (0 where there is none or it is null), then reset.
  int64_t Scalar() {
    const int64_t Value = Row() ? sqlite3_column_int64(FStatement, 0) : 0;
    sqlite3_reset(FStatement);
    return Value;
  }
  double ScalarReal() {
    const double Value = Row() ? sqlite3_column_double(FStatement, 0) : 0;
    sqlite3_reset(FStatement);
    return Value;
  }
  void Reset() { sqlite3_reset(FStatement); }
  void ClearBindings() { sqlite3_clear_bindings(FStatement); }

  // The current row's columns, from 0; a null text reads as "".
  int Columns() const { return sqlite3_column_count(FStatement); }
  int Type(int I) const { return sqlite3_column_type(FStatement, I); }  // SQLITE_INTEGER ...
  bool IsNull(int I) const { return Type(I) == SQLITE_NULL; }
  int64_t ColumnInt(int I) const { return sqlite3_column_int64(FStatement, I); }
  double ColumnReal(int I) const { return sqlite3_column_double(FStatement, I); }
  std::string_view ColumnView(int I) const {
    const unsigned char* Value = sqlite3_column_text(FStatement, I);
    if (Value == nullptr) return {};
    return {reinterpret_cast<const char*>(Value),
            static_cast<size_t>(sqlite3_column_bytes(FStatement, I))};
  }
  std::string Column(int I) const { return std::string(ColumnView(I)); }

 private:
  TSqliteStatement& Bound(int Code) {
    if (Code != SQLITE_OK) Fail();
    return *this;
  }
  // The message is taken before the reset, which would keep only the error code.
  [[noreturn]] void Fail() {
    const std::string Text = sqlite3_errmsg(FDb);
    sqlite3_reset(FStatement);
    throw std::runtime_error(Text);
  }

  sqlite3* FDb;
  sqlite3_stmt* FStatement = nullptr;
};

// A database file, open from construction to destruction (or to Close).
class TSqliteDatabase {
 public:
  TSqliteDatabase() = default;
  explicit TSqliteDatabase(const std::filesystem::path& File) { Open(File); }
  TSqliteDatabase(const std::filesystem::path& Folder, std::string_view Name) {
    Open(Folder / Name);
  }
  ~TSqliteDatabase() { Close(); }
  TSqliteDatabase(TSqliteDatabase&& Other) noexcept : FDb(std::exchange(Other.FDb, nullptr)) {}
  TSqliteDatabase& operator=(TSqliteDatabase&& Other) noexcept {
    if (this != &Other) {
      Close();
      FDb = std::exchange(Other.FDb, nullptr);
    }
    return *this;
  }
  TSqliteDatabase(const TSqliteDatabase&) = delete;
  TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

  // Opens File (made where it does not exist), closing what was open before.
  void Open(const std::filesystem::path& File) {
    Close();
    if (sqlite3_open(File.c_str(), &FDb) != SQLITE_OK) {
      const std::string Text = File.string() + ": " + sqlite3_errmsg(FDb);
      Close();
      throw std::runtime_error(Text);
    }
  }
  void Close() {
    sqlite3_close(FDb);
    FDb = nullptr;
  }

  // One statement, or several separated by semicolons, run for no rows.
  void Exec(const char* SQL) {
    char* Error = nullptr;
    if (sqlite3_exec(FDb, SQL, nullptr, nullptr, &Error) != SQLITE_OK) {
      const std::string Text = std::string(SQL) + ": " + (Error ? Error : sqlite3_errmsg(FDb));
      sqlite3_free(Error);
      throw std::runtime_error(Text);
    }
  }
  void Exec(const std::string& SQL) { Exec(SQL.c_str()); }
  // A list of statements (a schema) in their order.
  void Exec(std::initializer_list<const char*> SQLs) {
    for (const char* SQL : SQLs) Exec(SQL);
  }
  void Begin() { Exec("begin"); }
  void Commit() { Exec("commit"); }

  TSqliteStatement Prepare(std::string_view SQL) { return TSqliteStatement(FDb, SQL); }
  // A query's single integer (0 where it returns no row or a null).
  int64_t Scalar(std::string_view SQL) { return Prepare(SQL).Scalar(); }
  int64_t Count(std::string_view Table) {
    return Scalar("select count(*) from " + std::string(Table));
  }
  int64_t LastInsertRowid() const { return sqlite3_last_insert_rowid(FDb); }
  // The rows the last insert, update or delete changed.
  int64_t Changes() const { return sqlite3_changes64(FDb); }

  // For SQLite's own calls (the online backup) and statements made on it.
  operator sqlite3*() const { return FDb; }

 private:
  sqlite3* FDb = nullptr;
};

// The indexes of Deliveries (which the caller makes first) and the Delivered_Items table with
// its indexes, as SeedDeliveries fills them.
inline void CreateDeliveredItems(TSqliteDatabase& Db) {
  Db.Exec({
      "create index Deliveries_Dt on Deliveries (Deliv_Dt)",
      "create index Deliveries_ID on Deliveries (Deliv_ID)",
      "create index Deliveries_Person on Deliveries (Person_ID)",
      "create table Delivered_Items (Record_ID integer primary key, Deliv_ID integer, Deliv_Dt "
      "integer, DOW text, Person_ID integer, Service_ID integer, Item_ID integer, Quantity "
      "integer, Sort_Order integer, Congregate integer, Modified_Ml integer)",
      "create index Items_Dt on Delivered_Items (Deliv_Dt)",
      "create index Items_ID on Delivered_Items (Deliv_ID)",
      "create index Items_Person on Delivered_Items (Person_ID)",
  });
}

// Count deliveries with ItemsPerDelivery delivered items each, in the program's Deliveries and
// Delivered_Items as the benches that move whole years lay them out (the caller makes the
// tables, with CreateDeliveredItems): PersonOf(I) and DayOf(I) give the I-th delivery's client and
// day number.
template <class FPerson, class FDay>
void SeedDeliveries(TSqliteDatabase& Db, int32_t Count, int32_t ItemsPerDelivery, FPerson PersonOf,
                    FDay DayOf) {
  TSqliteStatement Delivery = Db.Prepare(
      "insert into Deliveries (Deliv_ID, Deliv_Dt, DOW, Person_ID, Client_ID, Svcs_Used, "
      "Route_ID, Stop, Diet_Restr, Cuisine_ID, Delivery_Type, Number_Meals, Funding_Desc, "
      "Delivery_Status, ZIP) values (?, ?, 'Mon', ?, ?, 2, ?, 1, 0, 1, 'H', 1, 'Title III', "
      "'D', '02134')");
  TSqliteStatement Item = Db.Prepare(
      "insert into Delivered_Items (Deliv_ID, Deliv_Dt, DOW, Person_ID, Service_ID, Item_ID, "
      "Quantity, Sort_Order, Congregate, Modified_Ml) values (?, ?, 'Mon', ?, 3, ?, 1, ?, 0, "
      "0)");
  for (int32_t I = 0; I < Count; ++I) {
    const int32_t Person = PersonOf(I);
    const int64_t Day = DayOf(I);
    Delivery.Int(1, I + 1)
        .Int(2, Day)
        .Int(3, Person)
        .Text(4, "C" + std::to_string(Person))
        .Text(5, "R" + std::to_string(I % 40))
        .Execute();
    for (int32_t K = 0; K < ItemsPerDelivery; ++K)
      Item.Int(1, I + 1).Int(2, Day).Int(3, Person).Int(4, 10 + K).Int(5, K).Execute();
  }
}

// Options that set a bench's sizes ("--clients=N": each at least 1), taken out of argv before
// the benchmark library reads it.
inline void TakeSizeOptions(int& argc, char** argv,
                            std::initializer_list<std::pair<std::string_view, int32_t*>> Options) {
  int Kept = 1;
  for (int I = 1; I < argc; ++I) {
    const std::string_view Argument = argv[I];
    bool Taken = false;
    for (const auto& [Option, Count] : Options)
      if (Argument.substr(0, Option.size()) == Option) {
        *Count = std::max(1, std::stoi(std::string(Argument.substr(Option.size()))));
        Taken = true;
      }
    if (!Taken) argv[Kept++] = argv[I];
  }
  argc = Kept;
}

// A row of the closing table: the work, and the runs that did it on each side (a benchmark's
// name or the start of it, as TRunTimesReporter finds them).
struct TRatioRow {
  std::string Work, Cairn, Sqlite;
};

class TRatioReporter : public TRunTimesReporter {
 public:
  explicit TRatioReporter(std::vector<TRatioRow> Rows, int Width = 52)
      : FRows(std::move(Rows)), FWidth(Width) {}
  // The rows both of whose runs ran, with their times in milliseconds and the ratios.
  void PrintRatios() const {
    std::printf("\n%-*s %10s %10s %6s %10s %10s %6s\n", FWidth, "work", "Cairn ms", "SQLite ms",
                "ratio", "Cairn cpu", "SQLite cpu", "ratio");
    for (const TRatioRow& Row : FRows) {
      const TTimes Cairn = Find(Row.Cairn), Sqlite = Find(Row.Sqlite);
      if (Cairn.Real <= 0 || Sqlite.Real <= 0) continue;
      std::printf("%-*s %10.1f %10.1f %6.2f %10.1f %10.1f %6.2f\n", FWidth, Row.Work.c_str(),
                  Cairn.Real, Sqlite.Real, Sqlite.Real / Cairn.Real, Cairn.Cpu, Sqlite.Cpu,
                  Sqlite.Cpu / Cairn.Cpu);
    }
    std::printf("ratio = SQLite time / Cairn time (above 1: Cairn is faster)\n");
  }

 private:
  std::vector<TRatioRow> FRows;
  int FWidth;
};

// A program bench's main: the engine's options and components, every benchmark, the table.
inline int RunRatios(int argc, char** argv, std::vector<TRatioRow> Rows, int Width = 52) {
  TakeCairnOptions(argc, argv);
  cairn::InitializeEngineComponents();
  TRatioReporter Reporter(std::move(Rows), Width);
  const bool Ran = RunBenchmarks(argc, argv, Reporter);
  if (Ran) Reporter.PrintRatios();
  benchmark::Shutdown();
  cairn::FinalizeEngineComponents();
  return Ran ? 0 : 1;
}

}  // namespace bench
