// The import of a routing file into a prepared day, on this system and on SQLite in one run: a
// day of 10,000 prepared deliveries and a routing file of 10,000 rows (record id, route, stop,
// latitude, longitude) that gives every delivery a new route and stop.
//
// This system: ReadRoutingTextFile and ApplyRoutingInformation (matched by record id) on the
// in-memory table of a TPrepareDeliveriesRules, through the main data module in local mode.
// SQLite: the same file read by the same reader, and one prepared update per row on a TEMP table
// keyed by its record id, in one transaction.
//
// Each side imports the file several times; the median is reported with the ratio SQLite / this
// system (above 1: this system is faster). Both sides must end with the same routes and stops.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/day_bench.h"
#include "bench/sqlite_side.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "engine/access/engine.h"
#include "engine/access/table.h"
#include "routing/routing_import.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

using bv::bench::Median;
using bv::bench::Seconds;

constexpr int Deliveries = 10000;
int Runs = 5;

const cairn::TDateTime Day = cairn::EncodeDate(2026, 12, 14);

std::string RouteOf(int Row, int Run) {
  return "W" + std::to_string((Row + Run) % 60 + 1);
}

// The routing file of one run: every delivery on a route and a stop of that run.
void WriteRoutingFile(const std::string& File, int Run) {
  std::ofstream Out(File, std::ios::binary | std::ios::trunc);
  Out << "Record ID,Route,Stop,Latitude,Longitude,Notes\r\n";
  for (int R = 1; R <= Deliveries; ++R)
    Out << R << "," << RouteOf(R, Run) << "," << (R * 7 + Run) % 5000 << ",41." << R % 1000
        << ",-81." << R % 1000 << ",\"stop " << R << "\"\r\n";
}

bv::TFieldMappings Mapping() {
  bv::TFieldMappings M;
  for (std::string& C : M.Columns) C = "Ignore";
  M.Of("Record_ID") = "Record_ID";
  M.Of("Route_ID") = "Route";
  M.Of("Stop") = "Stop";
  return M;
}

struct TCairnSide : bv::bench::TBenchDataModule {
  explicit TCairnSide(const std::string& Folder) : TBenchDataModule(Folder) {
    Rules = std::make_unique<bv::TPrepareDeliveriesRules>(*Module);
    Rules->Open();
    const std::string Mem = "\"" + Rules->MemTableDeliveriesSQLName() + "\"";
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText("insert into " + Mem +
                 " (Delivery_Date, Person_ID, Client_ID, Route_ID, Stop, Delivery_Type) values "
                 "(:D, :P, :C, 'R1', 0, 'OD')");
    Module->PrepareQuery(Q);
    for (int R = 1; R <= Deliveries; ++R) {
      Q.ParamByName("D").SetAsDate(Day);
      Q.ParamByName("P").SetAsInteger(R);
      Q.ParamByName("C").SetAsString("C" + std::to_string(R));
      Q.ExecSQL();
    }
    Q.Close();
    Q.UnPrepare();
  }
  int64_t Import(const std::string& File) {
    const bv::TImportData Data = bv::ReadRoutingTextFile(File);
    return bv::ApplyRoutingInformation(*Module, Data, Mapping(),
                                       bv::TRoutingTarget::PreparedDeliveries,
                                       Rules->MemTableDeliveriesSQLName());
  }
  // "record|route|stop" of a few rows, to compare the sides.
  std::string Sample() {
    std::string Out;
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText("select Record_ID, Route_ID, Stop from \"" + Rules->MemTableDeliveriesSQLName() +
                 "\" where Record_ID in (1, 777, 5000, 10000) order by Record_ID");
    Q.Open();
    for (Q.First(); !Q.Eof(); Q.Next())
      Out += Q.Fields()[0]->AsString() + "|" + Q.Fields()[1]->AsString() + "|" +
             Q.Fields()[2]->AsString() + " ";
    Q.Close();
    return Out;
  }
  std::unique_ptr<bv::TPrepareDeliveriesRules> Rules;
};

class TSqlite : public TSqliteDatabase {
 public:
  explicit TSqlite(const std::string& File) : TSqliteDatabase(File) {
    Exec(
        "create temp table MemTableDeliveries (Delivery_Date text, Record_ID integer primary key, "
        "Person_ID integer, Client_ID text, Route_ID text, Stop real, Delivery_Type text)");
    Exec("begin");
    {
      TSqliteStatement S = Prepare(
          "insert into MemTableDeliveries (Delivery_Date, Person_ID, Client_ID, Route_ID, Stop, "
          "Delivery_Type) values ('2026-12-14', ?1, ?2, 'R1', 0, 'OD')");
      for (int R = 1; R <= Deliveries; ++R) S.Int(1, R).Text(2, "C" + std::to_string(R)).Execute();
    }
    Exec("commit");
  }
  int64_t Import(const std::string& File) {
    const bv::TImportData Data = bv::ReadRoutingTextFile(File);
    const int Record = Data.FieldIndex("Record_ID"), Route = Data.FieldIndex("Route"),
              Stop = Data.FieldIndex("Stop");
    int64_t Applied = 0;
    Exec("begin");
    {
      TSqliteStatement S =
          Prepare("update MemTableDeliveries set Route_ID = ?1, Stop = ?2 where Record_ID = ?3");
      for (const std::vector<std::string>& Row : Data.Rows) {
        char* End = nullptr;
        const long Key = std::strtol(Row[size_t(Record)].c_str(), &End, 10);
        if (End == Row[size_t(Record)].c_str()) continue;
        S.Text(1, Row[size_t(Route)].substr(0, 5))
            .Real(2, std::strtod(Row[size_t(Stop)].c_str(), nullptr))
            .Int(3, Key)
            .Execute();
        ++Applied;
      }
    }
    Exec("commit");
    return Applied;
  }
  std::string Sample() {
    std::string Out;
    TSqliteStatement S = Prepare(
        "select Record_ID, Route_ID, Stop from MemTableDeliveries where Record_ID in (1, 777, "
        "5000, 10000) order by Record_ID");
    while (S.Row()) {
      char Stop[32];
      std::snprintf(Stop, sizeof Stop, "%g", S.ColumnReal(2));
      Out += std::to_string(S.ColumnInt(0)) + "|" + S.Column(1) + "|" + Stop + " ";
    }
    return Out;
  }
};

}  // namespace

int main() {
  if (const char* N = std::getenv("ROUTING_IMPORT_RUNS")) Runs = std::max(1, std::atoi(N));
  const std::string Folder = (std::filesystem::temp_directory_path() /
                              ("routing_import_bench_" + std::to_string(getpid())))
                                 .string();
  std::filesystem::create_directories(Folder);
  cairn::InitializeEngineComponents();
  int Result = 0;
  try {
    TCairnSide Cairn(Folder + "/cairn");
    TSqlite Sqlite(Folder + "/sqlite.db");
    std::vector<double> CairnTimes, SqliteTimes;
    for (int Run = 0; Run < Runs; ++Run) {
      const std::string File = Folder + "/routes" + std::to_string(Run) + ".csv";
      WriteRoutingFile(File, Run);
      int64_t A = 0, B = 0;
      CairnTimes.push_back(Seconds([&] { A = Cairn.Import(File); }));
      SqliteTimes.push_back(Seconds([&] { B = Sqlite.Import(File); }));
      if (A != Deliveries || B != Deliveries || Cairn.Sample() != Sqlite.Sample()) {
        std::fprintf(stderr, "The sides differ: %lld / %lld rows, %s / %s\n", (long long)A,
                     (long long)B, Cairn.Sample().c_str(), Sqlite.Sample().c_str());
        Result = 1;
      }
    }
    const double C = Median(CairnTimes), S = Median(SqliteTimes);
    std::printf("routing import: %d deliveries, a %d-row routing file, median of %d runs\n",
                Deliveries, Deliveries, Runs);
    std::printf("  Brondevalle (Cairn): %8.3f s\n  SQLite:              %8.3f s\n", C, S);
    std::printf("  ratio SQLite / Brondevalle: %.2f\n", S / C);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "routing_import_bench: %s\n", E.what());
    Result = 1;
  }
  std::filesystem::remove_all(Folder);
  return Result;
}
