// The delivery report options' "Item Count by Center / Route / Service / Diet" (report 9) over 30
// saved days of 3,000 deliveries each on 60 routes (two in three with a distribution centre)
// with 3 items per delivery, on this system and on SQLite in one run.
//
// This system: TDeliveryReports::Run with the count reports plugged in, on a new data directory
// made by the schema module, through the main and report data modules in local mode and the
// shipped template, twice: the data only (the report's pipeline walked as the report walks it,
// every field read) and the whole report written to a PDF file.
// SQLite: the same tables and rows in a database file of the same folder and the same query: the
// delivered quantities summed by day, centre, route, service, cuisine, item and diet in the
// report's order, every column read.
//
// Each case runs several times; the median is reported, with the ratio SQLite / this system for
// the data work (above 1: this system is faster). Both sides must find the same rows and the
// same total quantity.

#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/report_printer.h"
#include "bench/day_bench.h"
#include "bench/sqlite_side.h"
#include "deliveries/count_reports.h"
#include "deliveries/data_module2.h"
#include "deliveries/delivery_reports.h"
#include "engine/access/database.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

// These counts fix the expected result. With the spread below, one day makes 60 routes × 3 items ×
// 3 diets = 540 groups, so 30 days make 16,200 report rows out of 90,000 deliveries and 270,000
// item records.
constexpr int Days = 30;
constexpr int PerDay = 3000;
constexpr int Routes = 60;
constexpr int ItemsPerDelivery = 3;
// Not a constant because main overwrites it from the environment before either side is timed.
int Runs = 3;  // COUNT_REPORTS_RUNS=N asks for N

const cairn::TDateTime FirstDay = cairn::EncodeDate(2026, 11, 15);
const char* const Diets[] = {"Regular", "Low Salt", "Renal"};

// Client K's route, service, diet, cuisine and the quantity of its item I.
int RouteOf(int K) {
  // Clients 1 to 3,000 cover the routes evenly, 50 each. Client 60 wraps round to route 1.
  return 1 + K % Routes;
}
int ServiceOf(int K) {
  // Routes is even, so K % 2 also fixes whether the route number is odd or even: a route's clients
  // share one service. Grouping by service therefore adds no rows beyond those of the routes.
  return 1 + K % 2;
}
const char* DietOf(int K) {
  // The division moves to the next diet once per round of 60 clients: client 61 is on route 2 with
  // diet 1, client 121 on route 2 with diet 2. Taking K % 3 instead would tie each route to a
  // single diet, since 60 is a multiple of 3, and cut the groups to a third.
  return Diets[(K / Routes) % 3];
}
int CuisineOf(int K) {
  return K % 2;
}
int QuantityOf(int K, int I) {
  // Client 1 gets 1, 2, 1 (4 in all) and client 2 gets 2, 1, 2 (5 in all). A day thus sums to
  // 1,500 × 4 + 1,500 × 5 = 13,500 and the 30 days to 405,000, the quantity both sides should
  // print.
  return 1 + (K + I) % 2;
}
// Routes 3, 6, 9, ... have no distribution centre; the others one of three.
bool HasCentre(int R) {
  return R % 3 != 0;
}
int CentreOf(int R) {
  // Even routes get centre 1 and odd ones centre 2, the two ids both sides insert as locations, so
  // a route's centre id is either null or finds its match in the join.
  return 1 + R % 2;
}

// What the two sides are compared on. It is filled by walking the rows, so that a side cannot
// report a count without having fetched them.
struct TResult {
  int Rows = 0;
  long long Quantity = 0;
};

// ---- This system

struct TCairnSide {
  // Builds the whole data set before any timing: lookup tables first, then deliveries with their
  // items, then the report objects. Module points into Base, so it is valid only as long as Base
  // lives.
  explicit TCairnSide(const std::string& Folder)
      : Base(Folder), Module(Base.Module.get()), PdfFile(Folder + "/report.pdf") {
    bv::InstallReportTemplates(Folder + "/data");
    const auto Run = [this](const std::string& SQL) { Base.Run(SQL); };
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home Meals', "
        "'D')");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (2, 'Frozen', 'D')");
    for (int C = 1; C <= 2; ++C)
      Run("insert into Locations (LOCATION_ID, LOCATION, LOCATION_CD) values (" +
          std::to_string(C) + ", 'Centre " + std::to_string(C) + "', 'C" + std::to_string(C) +
          "')");
    for (int I = 1; I <= ItemsPerDelivery; ++I)
      Run("insert into Items (ITEM_ID, MEAL_ITEM) values (" + std::to_string(I) + ", 'Meal item " +
          std::to_string(I) + "')");
    for (int R = 1; R <= Routes; ++R)
      Run("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R" +
          std::to_string(R) + "', 'Route " + std::to_string(R) + "', " +
          (HasCentre(R) ? std::to_string(CentreOf(R)) : std::string("null")) + ")");
    // One transaction spans the 360,000 inserts below, so the fill is committed once and not
    // record by record.
    Module->CairnDatabase1.StartTransaction();
    cairn::TCairnQuery Delivery, Item;
    for (cairn::TCairnQuery* Q : {&Delivery, &Item}) {
      Q->SetSessionName(Module->CairnSession1.SessionName());
      Q->SetDatabaseName(Module->CairnDatabase1.DatabaseName());
    }
    Delivery.SetSQLText(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, DOW, Person_ID, Client_ID, Svcs_Used, "
        "Route_ID, Stop, Diet_Restr, Diet_Descr, Cuisine_ID) values (:I, :T, 'MON', :P, :C, :S, "
        ":R, 1, 0, :D, :U)");
    Delivery.Prepare();
    // The parameter K is the item number here, not the client number that K stands for in the
    // loops below. It appears twice in the statement, so one assignment fills both Item_ID and
    // Sort_Order.
    Item.SetSQLText(
        "insert into Delivered_Items (Deliv_ID, Deliv_Dt, DOW, Person_ID, Service_ID, Item_ID, "
        "Quantity, Sort_Order) values (:I, :T, 'MON', :P, :S, :K, :Q, :K)");
    Item.Prepare();
    for (int Day = 0; Day < Days; ++Day)
      for (int K = 1; K <= PerDay; ++K) {
        // Unique over the whole period: day 0 uses 1 to 3,000, day 1 starts at 3,001 and the last
        // id is 90,000. The SQLite side uses the same formula.
        const int ID = Day * PerDay + K;
        Delivery.ParamByName("I").SetAsInteger(ID);
        Delivery.ParamByName("T").SetAsDate(FirstDay + Day);
        Delivery.ParamByName("P").SetAsInteger(K);
        Delivery.ParamByName("C").SetAsString(std::to_string(1000 + K));
        Delivery.ParamByName("S").SetAsInteger(ServiceOf(K));
        Delivery.ParamByName("R").SetAsString("R" + std::to_string(RouteOf(K)));
        Delivery.ParamByName("D").SetAsString(DietOf(K));
        Delivery.ParamByName("U").SetAsInteger(CuisineOf(K));
        Delivery.ExecSQL();
        for (int I = 1; I <= ItemsPerDelivery; ++I) {
          Item.ParamByName("I").SetAsInteger(ID);
          Item.ParamByName("T").SetAsDate(FirstDay + Day);
          Item.ParamByName("P").SetAsInteger(K);
          Item.ParamByName("S").SetAsInteger(ServiceOf(K));
          Item.ParamByName("K").SetAsInteger(I);
          Item.ParamByName("Q").SetAsInteger(QuantityOf(K, I));
          Item.ExecSQL();
        }
      }
    Module->CairnDatabase1.Commit();
    Reports = std::make_unique<bv::TDataModule2>(*Module);
    Rules = std::make_unique<bv::TDeliveryReports>(*Module, *Reports, Port);
    Counts = std::make_unique<bv::TDeliveryCountReports>(*Rules);
    // Hands the report index on to the count reports. The lambda keeps this object's address, so
    // the object must stay where it was built.
    Rules->OtherReport = [this](bv::TDeliveryReports&, int Index) { Counts->Generate(Index); };
  }
  // Takes the report objects down in the reverse order of their making, as Counts was built on
  // Rules, and Rules on Reports.
  ~TCairnSide() {
    Counts.reset();
    Rules.reset();
    Reports.reset();
  }
  // Runs the same request either way; only the callback given to the port differs. With Pdf set
  // the result stays zero, because the printer does the walking and nothing is counted.
  TResult Report(bool Pdf) {
    TResult Result;
    // The callback refers to this call's locals, so it is set anew on every call and must have run
    // by the time Run returns, when Result is read.
    Port.SetPrinter([&](bv::TReportPort& Report) {
      if (Pdf) {
        Report.Device = bv::rdPDF;
        Report.PDFFileName = PdfFile;
        bv::TReportPrinter Printer(&Module->ReportPipelines());
        Printer.OnProgress = [](const bv::TReportProgress&) { return true; };
        Printer.Print(Report);
        return;
      }
      bv::TReportPipeline& Pipeline = Reports->Pipeline("DBPipelineItemCounts");
      const std::vector<std::string> Fields = Pipeline.FieldNames();
      Pipeline.BeginTraversal();
      for (; !Pipeline.Eof(); Pipeline.Next()) {
        ++Result.Rows;
        // The values are dropped on purpose: reading them is part of the timed work, as ColumnView
        // is on the SQLite side.
        for (const std::string& Field : Fields) (void)Pipeline.FieldValue(Field);
        // Rounds to the nearest whole number, where a plain conversion would cut a sum held as
        // 49.9999 down to 49.
        Result.Quantity += std::llround(Pipeline.FieldValue("Quantity").Number);
      }
      Pipeline.EndTraversal();
    });
    bv::TDeliveryReportRequest Request;
    Request.ReportIndex = 9;
    Request.ReportCaption = "Item Count by Center /  Route / Service / Diet";
    Request.Picker1 = FirstDay;
    // The last day is included, hence the minus one: 15 November plus 29 days is 14 December.
    // ItemCounts uses the same bounds.
    Request.Picker2 = FirstDay + Days - 1;
    // Without this a refused report would be timed as a very fast one with no rows.
    if (!Rules->Run(Request)) throw std::runtime_error("the report was refused");
    return Result;
  }
  // The order of these members matters: the constructor takes Module from Base, and Rules is built
  // on Port, which must therefore outlive it.
  bv::bench::TBenchDataModule Base;
  bv::TDataModule1* Module;
  std::string PdfFile;
  std::unique_ptr<bv::TDataModule2> Reports;
  bv::TReportPort Port;
  std::unique_ptr<bv::TDeliveryReports> Rules;
  std::unique_ptr<bv::TDeliveryCountReports> Counts;
};

// ---- SQLite

class TSqlite : public TSqliteDatabase {
 public:
  explicit TSqlite(const std::string& File) : TSqliteDatabase(File) {
    // Columns the query does not need, such as DOW, Client_ID and Stop, are left out here. The
    // inserts below name no columns, so their values must follow the column order given here.
    Exec(
        "create table Locations (Location_ID integer primary key, Location text, Location_Cd "
        "text);"
        "create table Routes (Route_ID text primary key, Route_Desc text, Dist_Center_ID "
        "integer);"
        "create table Services (Service_ID integer primary key, Service_Desc text);"
        "create table Items (Item_ID integer primary key, Meal_Item text);"
        "create table Deliveries (Deliv_ID integer primary key, Deliv_Dt text, Person_ID integer, "
        "Svcs_Used integer, Route_ID text, Diet_Descr text, Cuisine_ID integer);"
        "create table Delivered_Items (Deliv_ID integer, Deliv_Dt text, Item_ID integer, Quantity "
        "integer);"
        "create index DI on Delivered_Items (Deliv_ID);"
        "create index DID on Delivered_Items (Deliv_Dt);"
        "create index DD on Deliveries (Deliv_Dt);");
    // Outside a transaction SQLite would commit each insert by itself, which would make the fill
    // very slow.
    Exec("begin");
    Exec("insert into Services values (1, 'Home Meals'), (2, 'Frozen')");
    Exec("insert into Locations values (1, 'Centre 1', 'C1'), (2, 'Centre 2', 'C2')");
    for (int I = 1; I <= ItemsPerDelivery; ++I)
      Exec("insert into Items values (" + std::to_string(I) + ", 'Meal item " + std::to_string(I) +
           "')");
    for (int R = 1; R <= Routes; ++R)
      Exec("insert into Routes values ('R" + std::to_string(R) + "', 'Route " + std::to_string(R) +
           "', " + (HasCentre(R) ? std::to_string(CentreOf(R)) : std::string("null")) + ")");
    TSqliteStatement Delivery =
        Prepare("insert into Deliveries values (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    TSqliteStatement Item = Prepare("insert into Delivered_Items values (?1, ?2, ?3, ?4)");
    for (int Day = 0; Day < Days; ++Day) {
      // Dates are stored as text, and the query's range test and sort compare them as text, so
      // rows and bounds must go through the same DateText.
      const std::string Date = bv::bench::DateText(FirstDay + Day);
      for (int K = 1; K <= PerDay; ++K) {
        const int ID = Day * PerDay + K;
        const std::string Route = "R" + std::to_string(RouteOf(K));
        Delivery.Int(1, ID).Text(2, Date).Int(3, K).Int(4, ServiceOf(K)).Text(5, Route);
        Delivery.Text(6, DietOf(K)).Int(7, CuisineOf(K)).Execute();
        for (int I = 1; I <= ItemsPerDelivery; ++I)
          Item.Int(1, ID).Text(2, Date).Int(3, I).Int(4, QuantityOf(K, I)).Execute();
      }
    }
    Exec("commit");
  }
  TResult ItemCounts() {
    // The outer join keeps the 20 routes without a centre; an inner join would lose 180 of the 540
    // groups of each day. Route_Desc is selected but not grouped, which is sound because Route_ID
    // is the primary key and fixes it. The date range is put on both tables, although a delivery
    // and its items share one date, so either date index can serve.
    TSqliteStatement Query = Prepare(
        "select Deliveries.Deliv_Dt, Locations.Location_Cd, Routes.Route_ID, Routes.Route_Desc, "
        "Services.Service_Desc, Deliveries.Cuisine_ID, Items.Meal_Item, Deliveries.Diet_Descr, "
        "sum(Delivered_Items.Quantity) as Quantity from Routes left outer join Locations on "
        "Locations.Location_ID = Routes.Dist_Center_ID inner join Deliveries on "
        "Deliveries.Route_ID = Routes.Route_ID inner join Delivered_Items on "
        "Deliveries.Deliv_ID = Delivered_Items.Deliv_ID inner join Items on "
        "Delivered_Items.Item_ID = Items.Item_ID inner join Services on Deliveries.Svcs_Used = "
        "Services.Service_ID where Deliveries.Deliv_Dt >= ?1 and Deliveries.Deliv_Dt <= ?2 and "
        "Delivered_Items.Deliv_Dt >= ?1 and Delivered_Items.Deliv_Dt <= ?2 group by "
        "Deliveries.Deliv_Dt, Locations.Location_Cd, Routes.Route_ID, Services.Service_Desc, "
        "Deliveries.Cuisine_ID, Items.Meal_Item, Deliveries.Diet_Descr order by "
        "Deliveries.Deliv_Dt, Locations.Location_Cd, Routes.Route_ID, Services.Service_Desc, "
        "Items.Meal_Item, Deliveries.Diet_Descr collate nocase");
    const std::string From = bv::bench::DateText(FirstDay),
                      To = bv::bench::DateText(FirstDay + Days - 1);
    Query.Text(1, From).Text(2, To);
    TResult Result;
    while (Query.Row()) {
      ++Result.Rows;
      // Columns 0 to 7 are the group's values; column 8 is the sum, read just below.
      for (int C = 0; C < 8; ++C) (void)Query.ColumnView(C);
      Result.Quantity += Query.ColumnInt(8);
    }
    return Result;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication is made, since that is when Qt picks its platform. A display or
  // a platform already chosen by the user is left alone.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication Application(argc, argv);
  // atoi gives 0 for text that is no number, so the lower bound of 1 guarantees that the medians
  // have a value to work on.
  if (const char* N = std::getenv("COUNT_REPORTS_RUNS")) Runs = std::max(1, std::atoi(N));
  // The process id keeps two benches running at once out of each other's files.
  const std::filesystem::path Folder = std::filesystem::temp_directory_path() /
                                       ("count_reports_bench_" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  cairn::InitializeEngineComponents();
  int Result = 0;
  try {
    std::printf("%d saved days of %d deliveries on %d routes with %d items each\n", Days, PerDay,
                Routes, ItemsPerDelivery);
    TResult Cairn, Sqlite;
    double CairnData = 0, CairnPdf = 0, SqliteData = 0;
    {
      // The block ends this side before SQLite is timed, and before the engine is finalized at the
      // end of main.
      TCairnSide Side(Folder.string());
      std::vector<double> Data, Pdf;
      for (int I = 0; I < Runs; ++I) {
        // Only the data run's result is kept for the comparison; the PDF run yields a time and no
        // counts.
        Data.push_back(bv::bench::Seconds([&] { Cairn = Side.Report(false); }));
        Pdf.push_back(bv::bench::Seconds([&] { Side.Report(true); }));
      }
      CairnData = bv::bench::Median(Data);
      CairnPdf = bv::bench::Median(Pdf);
    }
    {
      TSqlite Side((Folder / "sqlite.db").string());
      std::vector<double> Times;
      for (int I = 0; I < Runs; ++I)
        Times.push_back(bv::bench::Seconds([&] { Sqlite = Side.ItemCounts(); }));
      SqliteData = bv::bench::Median(Times);
    }
    std::printf("%-22s %8s %10s %14s %14s %14s %8s\n", "", "rows", "quantity", "Cairn data ms",
                "Cairn PDF ms", "SQLite data ms", "ratio");
    std::printf("%-22s %8d %10lld %14.1f %14.1f %14.1f %8.2f\n", "Item counts (report 9)",
                Cairn.Rows, Cairn.Quantity, CairnData * 1000, CairnPdf * 1000, SqliteData * 1000,
                SqliteData / CairnData);
    // Checked after the table is printed, so the figures can still be seen when the exit code
    // reports a mismatch.
    if (Cairn.Rows != Sqlite.Rows || Cairn.Quantity != Sqlite.Quantity) {
      std::printf("the two sides found different rows (%d, %d) or quantities (%lld, %lld)\n",
                  Cairn.Rows, Sqlite.Rows, Cairn.Quantity, Sqlite.Quantity);
      Result = 1;
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "count_reports_bench: %s\n", E.what());
    Result = 1;
  }
  // Reached after a failure too: the catch has by then unwound both sides, so no database object
  // is left open when the engine shuts down and the folder is deleted.
  cairn::FinalizeEngineComponents();
  std::filesystem::remove_all(Folder);
  return Result;
}
