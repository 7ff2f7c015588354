// Archiving a year of deliveries and their delivered items, then restoring them: 250,000
// deliveries with 750,000 delivered items (and a tenth as many of each outside the year, which
// stay) through the program's archive run, a quarter per run, each move one transaction, both
// working tables compacted after each archive run. The same work on SQLite: the same tables and
// date indexes, each move one transaction of an insert-select and a delete, VACUUM in place of the
// compaction. The data is seeded once, outside the measurement; a run archives and restores, so
// each run starts from the same rows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "admin/archive_rules.h"
#include "app/schema.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"

namespace {

namespace fs = std::filesystem;
using bench::NewFolder;
using bench::TSqliteDatabase;
using bench::TSqliteStatement;
using namespace cairn;

constexpr int32_t Deliveries = 250000;
constexpr int32_t ItemsPerDelivery = 3;
constexpr int32_t Outside = Deliveries / 10;  // deliveries of the year after, never moved
const TDateTime YearStart = EncodeDate(2022, 1, 1);
const TDateTime YearEnd = EncodeDate(2022, 12, 31);
// The program refuses a move of 300,000 rows or more, so staff move the year's 750,000 items a
// quarter at a time (about 187,500 each), as the refusal asks; the bench does the same.
struct TQuarter {
  TDateTime Start, End;
};
const TQuarter Quarters[] = {
    {EncodeDate(2022, 1, 1), EncodeDate(2022, 3, 31)},
    {EncodeDate(2022, 4, 1), EncodeDate(2022, 6, 30)},
    {EncodeDate(2022, 7, 1), EncodeDate(2022, 9, 30)},
    {EncodeDate(2022, 10, 1), EncodeDate(2022, 12, 31)},
};

// Delivery I's day: the range's 365 days for the moved ones, 2023 for the others.
TDateTime DayOf(int32_t I) {
  return I < Deliveries ? YearStart + I % 365 : YearEnd + 1 + I % 365;
}

// ---- Cairn: the program's archive run on a data directory

class TCairnSide {
 public:
  TCairnSide() : FFolder(NewFolder("archive-cairn")) {
    bv::CreateDatabase((FFolder / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    Modules = std::make_unique<bench::TProgramModules>(FFolder / "data", FFolder);
    Seed();
  }
  ~TCairnSide() {
    Modules.reset();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  // Archives and restores both tables; the rows moved each way.
  int64_t ArchiveAndRestore() {
    int64_t Moved = 0;
    for (bv::TArchiveAction Action : {bv::aaArchive, bv::aaRestore})
      for (const TQuarter& Quarter : Quarters)
        for (const bv::TArchiveEntryResult& Result :
             bv::TArchiveRun(*Modules->Core).Run(Action, Quarter.Start, Quarter.End, {0, 1})) {
          if (Result.Outcome != bv::aoMoved) throw std::runtime_error("a move failed");
          Moved += Result.Count;
        }
    return Moved;
  }
  int32_t Count(const std::string& Table) { return Modules->Count(Table); }

 private:
  void Seed() {
    TCairnDatabase& Database = Modules->Core->CairnDatabase1;
    const std::vector<std::string> Tables = {"Deliveries", "Delivered_Items"};
    Database.StartTransaction(&Tables);
    TCairnQuery Delivery, Item;
    for (TCairnQuery* Q : {&Delivery, &Item}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    Delivery.SetSQLText(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, DOW, Person_ID, Client_ID, Svcs_Used, "
        "Route_ID, Stop, Diet_Restr, Cuisine_ID, Delivery_Type, Number_Meals, Funding_Desc, "
        "Delivery_Status, ZIP) values (:ID, :Day, 'Mon', :Person, :Client, 2, :Route, 1, 0, 1, "
        "'H', 1, 'Title III', 'D', '02134')");
    Item.SetSQLText(
        "insert into Delivered_Items (Deliv_ID, Deliv_Dt, DOW, Person_ID, Service_ID, Item_ID, "
        "Quantity, Sort_Order, Congregate, Modified_Ml) values (:ID, :Day, 'Mon', :Person, 3, "
        ":Item, 1, :Sort, False, False)");
    Delivery.Prepare();
    Item.Prepare();
    for (int32_t I = 0; I < Deliveries + Outside; ++I) {
      const int32_t Person = 1000 + I % 2000;
      Delivery.ParamByName("ID").SetAsLargeInt(I + 1);
      Delivery.ParamByName("Day").SetAsDate(DayOf(I));
      Delivery.ParamByName("Person").SetAsInteger(Person);
      Delivery.ParamByName("Client").SetAsString("C" + std::to_string(Person));
      Delivery.ParamByName("Route").SetAsString("R" + std::to_string(I % 40));
      Delivery.ExecSQL();
      for (int32_t K = 0; K < ItemsPerDelivery; ++K) {
        Item.ParamByName("ID").SetAsLargeInt(I + 1);
        Item.ParamByName("Day").SetAsDate(DayOf(I));
        Item.ParamByName("Person").SetAsInteger(Person);
        Item.ParamByName("Item").SetAsInteger(10 + K);
        Item.ParamByName("Sort").SetAsInteger(K);
        Item.ExecSQL();
      }
    }
    Database.Commit(true);
  }

  fs::path FFolder;

 public:
  std::unique_ptr<bench::TProgramModules> Modules;
};

void BM_ArchiveRestore_Cairn(benchmark::State& State) {
  static TCairnSide Side;
  for (auto _ : State) {
    const int64_t Moved = Side.ArchiveAndRestore();
    State.PauseTiming();
    bench::CheckCount(State, Moved, 2 * Deliveries * (1 + ItemsPerDelivery));
    bench::CheckCount(State, Side.Count("Delivered_Items"),
                      (Deliveries + Outside) * ItemsPerDelivery);
    State.ResumeTiming();
  }
}

// ---- SQLite: the same tables and moves

class TSqliteSide {
 public:
  TSqliteSide() : FFolder(NewFolder("archive-sqlite")) {
    Db.Open(FFolder / "data.db");
    Db.Exec(
        "create table Deliveries (Deliv_ID integer, Deliv_Dt integer, DOW text, Person_ID "
        "integer, Client_ID text, Svcs_Used integer, Route_ID text, Stop real, Diet_Restr "
        "integer, Diet_Descr text, Cold_Bag_ID integer, Cuisine_ID integer, Delivery_Type "
        "text, Number_Meals integer, Funding_Desc text, Delivery_Status text, ZIP text)");
    bench::CreateDeliveredItems(Db);
    Db.Exec({
        "create table Archived_Deliveries (Deliv_ID integer, Person_ID integer, Client_ID "
        "text, Deliv_Dt integer, ZIP text, Route_ID text, Svcs_Used integer, Cuisine_ID "
        "integer, Diet_Restr integer, Number_Meals integer, Funding_Desc text, "
        "Delivery_Type text, Delivery_Status text)",
        "create index Archived_Deliveries_Dt on Archived_Deliveries (Deliv_Dt)",
        "create table Archived_MealCrdt (Deliv_ID integer, Person_ID integer, Congregate "
        "integer, Service_ID integer, Deliv_Dt integer, Quantity integer, Item_ID integer)",
        "create index Archived_MealCrdt_Dt on Archived_MealCrdt (Deliv_Dt)",
    });
    Db.Begin();
    bench::SeedDeliveries(
        Db, Deliveries + Outside, ItemsPerDelivery, [](int32_t I) { return 1000 + I % 2000; },
        [](int32_t I) { return static_cast<int64_t>(DayOf(I)); });
    Db.Commit();
  }
  ~TSqliteSide() {
    Db.Close();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  int64_t ArchiveAndRestore() {
    struct TMove {
      const char *Working, *Archive, *Columns;
    };
    const TMove Moves[] = {
        {"Deliveries", "Archived_Deliveries",
         "Deliv_ID, Person_ID, Client_ID, Deliv_Dt, ZIP, Route_ID, Svcs_Used, Cuisine_ID, "
         "Diet_Restr, Number_Meals, Funding_Desc, Delivery_Type, Delivery_Status"},
        {"Delivered_Items", "Archived_MealCrdt",
         "Deliv_ID, Person_ID, Congregate, Service_ID, Deliv_Dt, Quantity, Item_ID"},
    };
    int64_t Moved = 0;
    for (int Restore = 0; Restore < 2; ++Restore) {
      for (const TQuarter& Quarter : Quarters) {
        for (const TMove& Move : Moves) {
          const std::string From = Restore ? Move.Archive : Move.Working;
          const std::string To = Restore ? Move.Working : Move.Archive;
          const std::string Where = " where Deliv_Dt >= ? and Deliv_Dt <= ?";
          const int64_t Start = static_cast<int64_t>(Quarter.Start);
          const int64_t End = static_cast<int64_t>(Quarter.End);
          TSqliteStatement Count(Db, "select count(*) from " + From + Where);
          Moved += Count.Int(1, Start).Int(2, End).Scalar();
          Db.Begin();
          TSqliteStatement(Db, "insert into " + To + " (" + Move.Columns + ") select " +
                                   Move.Columns + " from " + From + Where)
              .Int(1, Start)
              .Int(2, End)
              .Execute();
          TSqliteStatement(Db, "delete from " + From + Where).Int(1, Start).Int(2, End).Execute();
          Db.Commit();
        }
        // The program compacts both working tables after each archive run.
        if (!Restore) Db.Exec("vacuum");
      }
    }
    return Moved;
  }
  int64_t Count(const std::string& Table) { return Db.Count(Table); }

 private:
  fs::path FFolder;
  TSqliteDatabase Db;
};

void BM_ArchiveRestore_SQLite(benchmark::State& State) {
  static TSqliteSide Side;
  for (auto _ : State) {
    const int64_t Moved = Side.ArchiveAndRestore();
    State.PauseTiming();
    bench::CheckCount(State, Moved, 2 * Deliveries * (1 + ItemsPerDelivery));
    bench::CheckCount(State, Side.Count("Delivered_Items"),
                      (Deliveries + Outside) * ItemsPerDelivery);
    State.ResumeTiming();
  }
}

BENCHMARK(BM_ArchiveRestore_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ArchiveRestore_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return bench::RunRatios(argc, argv,
                          {{"archive + restore 250,000 deliveries, 750,000 items",
                            "BM_ArchiveRestore_Cairn", "BM_ArchiveRestore_SQLite"}});
}
