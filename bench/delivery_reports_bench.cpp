// The delivery report options' two daily reports on a saved day of 3,000 deliveries on 60 routes
// with 3 items each: the run sheet (report 0) and the labels with three copies at most (report 1,
// M = 3: a third of the deliveries need one label, a third two, a third three), on this system
// and on SQLite in one run.
//
// This system: TDeliveryReports::Run on a new data directory made by the schema module, through
// the main and report data modules in local mode and the shipped templates, twice per report:
// the data only (every pipeline the template reads walked as the report walks it, the details
// following their master) and the whole report written to a PDF file.
// SQLite: the same tables and rows in a database file of the same folder and the same data work:
// the master select, the client, route and item look-ups per delivery, and for the labels the
// three copy rounds into a TEMP table read back in route order with the items of each label.
//
// Each case runs several times; the median is reported, with the ratio SQLite / this system for
// the data work (above 1: this system is faster). Both sides must find the same rows.

#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/prompt_service.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/schema.h"
#include "app/ui/report_printer.h"
#include "app/workstation_settings.h"
#include "bench/day_bench.h"
#include "bench/sqlite_side.h"
#include "deliveries/data_module2.h"
#include "deliveries/delivery_reports.h"
#include "engine/access/database.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/date_time.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;
using bv::bench::Median;
using bv::bench::Seconds;

// Gives 50 deliveries per route, 9,000 delivered items and 6,000 labels, as 1,000 deliveries each
// need one, two and three.
constexpr int Deliveries = 3000;
constexpr int Routes = 60;
constexpr int ItemsPerDelivery = 3;
// At least 1 after main has read the environment, which Median needs as it indexes into the list
// of times. With an even number of runs it returns the upper of the two middle times.
int Runs = 3;  // DELIVERY_REPORTS_RUNS=N asks for N

// The SQLite side writes this date as the text 2026-12-14 in its rows and queries, so a change
// here must be made there too. It is a Monday, matching the MON stored with the deliveries.
const cairn::TDateTime Day = cairn::EncodeDate(2026, 12, 14);

// Both sides take the number of labels from here: delivery 1 needs 2, delivery 2 needs 3 and
// delivery 3 needs 1.
int LabelsOf(int D) {
  return 1 + D % 3;
}
// Both sides spread the deliveries with this: delivery 1 goes to R2, 59 to R60 and 60 to R1, so
// the result is always one of the routes inserted.
std::string Route(int D) {
  return "R" + std::to_string(1 + D % Routes);
}

// ---- This system

struct TCairnSide : bv::bench::TBenchDataModule {
  // The base class has already made the database and the main module when this body runs. It
  // installs the templates, fills the look-up tables, then writes clients, deliveries and items in
  // one transaction, and builds the report objects only after the commit.
  explicit TCairnSide(const std::string& Folder)
      : TBenchDataModule(Folder), PdfFile(Folder + "/report.pdf") {
    bv::InstallReportTemplates(Folder + "/data");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home Meals', "
        "'D')");
    for (int I = 1; I <= ItemsPerDelivery; ++I)
      Run("insert into Items (ITEM_ID, MEAL_ITEM) values (" + std::to_string(I) + ", 'Meal item " +
          std::to_string(I) + "')");
    for (int R = 1; R <= Routes; ++R)
      Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R" + std::to_string(R) +
          "', 'Route " + std::to_string(R) + "')");
    Module->CairnDatabase1.StartTransaction();
    // This is the module's shared QueryGeneric, the same query Run uses, so Run must not be called
    // until the last client is inserted.
    cairn::TCairnQuery& Client = Prepared(
        "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, ADDRESS1, "
        "CITY, STATUS) values (:P, :C, 'Ann', :L, 1, :A, 'York', 'A')");
    for (int D = 1; D <= Deliveries; ++D) {
      Client.ParamByName("P").SetAsInteger(D);
      Client.ParamByName("C").SetAsString(std::to_string(1000 + D));
      Client.ParamByName("L").SetAsString("Client " + std::to_string(D));
      Client.ParamByName("A").SetAsString(std::to_string(D) + " Elm St");
      Client.ExecSQL();
    }
    // Deliveries and their items are inserted in turn, so each needs a query of its own that stays
    // prepared; QueryGeneric holds only one statement at a time.
    cairn::TCairnQuery Delivery, Item;
    for (cairn::TCairnQuery* Q : {&Delivery, &Item}) {
      Q->SetSessionName(Module->CairnSession1.SessionName());
      Q->SetDatabaseName(Module->CairnDatabase1.DatabaseName());
    }
    Delivery.SetSQLText(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, DOW, Person_ID, Client_ID, Svcs_Used, "
        "Route_ID, Stop, Diet_Restr, Diet_Descr, Number_Labels, Label_Created, Label2_Created, "
        "Label3_Created, Address_Overridden, Custom_Items) values (:I, :T, 'MON', :I, :C, 1, :R, "
        ":S, 0, 'Regular', :N, false, false, false, false, false)");
    Delivery.Prepare();
    Item.SetSQLText(
        "insert into Delivered_Items (Deliv_ID, Deliv_Dt, DOW, Person_ID, Service_ID, Item_ID, "
        "Quantity, Sort_Order) values (:I, :T, 'MON', :I, 1, :K, :K, :K)");
    Item.Prepare();
    for (int D = 1; D <= Deliveries; ++D) {
      // The same value serves as delivery and person ID, so delivery D belongs to client D, whose
      // client number is 1000 + D.
      Delivery.ParamByName("I").SetAsInteger(D);
      Delivery.ParamByName("T").SetAsDate(Day);
      Delivery.ParamByName("C").SetAsString(std::to_string(1000 + D));
      Delivery.ParamByName("R").SetAsString(Route(D));
      // Integer division gives each delivery of a route its own stop: deliveries 1, 61 and 121 are
      // stops 1, 2 and 3 of route R2. The order by route and stop thus has no ties between
      // deliveries.
      Delivery.ParamByName("S").SetAsFloat(D / Routes + 1);
      Delivery.ParamByName("N").SetAsInteger(LabelsOf(D));
      Delivery.ExecSQL();
      for (int K = 1; K <= ItemsPerDelivery; ++K) {
        Item.ParamByName("I").SetAsInteger(D);
        Item.ParamByName("T").SetAsDate(Day);
        // K is the item, its quantity and its place in the order at once, so item 3 is delivered
        // three times and listed third.
        Item.ParamByName("K").SetAsInteger(K);
        Item.ExecSQL();
      }
    }
    Module->CairnDatabase1.Commit();
    Reports = std::make_unique<bv::TDataModule2>(*Module);
    Rules = std::make_unique<bv::TDeliveryReports>(*Module, *Reports, Port);
    // Answers the label choice in code, so the run does not wait for a user.
    Rules->ChooseLabels = [] {
      bv::TLabelChoice Choice;
      Choice.Accepted = true;
      Choice.Limit = " ";
      return Choice;
    };
  }
  // Released in reverse order of dependence: Rules was built on the module, the reports and the
  // port, and Reports on the module.
  ~TCairnSide() {
    Rules.reset();
    Reports.reset();
    Module.reset();
  }
  // Returns the shared query with the new statement prepared. The reference stays the same object,
  // so the next call of this or of Run replaces the statement behind it.
  cairn::TCairnQuery& Prepared(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText(SQL);
    Q.Prepare();
    return Q;
  }
  // One report: the rows of the main pipeline (for the comparison), the data only or the PDF.
  int Report(int Index, bool Pdf) {
    int Rows = 0;
    // The callback captures this call's locals by reference, so every call installs a new one
    // before Run uses the port.
    Port.SetPrinter([&](bv::TReportPort& Report) {
      if (Pdf) {
        Report.Device = bv::rdPDF;
        Report.PDFFileName = PdfFile;
        bv::TReportPrinter Printer(&Module->ReportPipelines());
        Printer.OnProgress = [](const bv::TReportProgress&) { return true; };
        Printer.Print(Report);
        return;
      }
      // The main pipeline walked with the details the template reads following it.
      const char* Main = Index == 0 ? "DBPipelineDeliveries" : "DBPipelineQueryLabels";
      bv::TReportPipeline& Master = Reports->Pipeline(Main);
      std::vector<bv::TReportPipeline*> Details;
      for (const char* Name :
           Index == 0 ? std::vector<const char*>{"DBPipelineClients", "DBPipelineRoutes",
                                                 "DBPipelineDeliveryDetails"}
                      : std::vector<const char*>{"DBPipelineQueryLabelitems"})
        Details.push_back(&Reports->Pipeline(Name));
      Master.BeginTraversal();
      for (; !Master.Eof(); Master.Next()) {
        ++Rows;
        // Each detail is traversed from its start for every master row, since its rows depend on
        // the current master. Reading the first field of each row matches the SQLite side, which
        // reads the first column.
        for (bv::TReportPipeline* Detail : Details) {
          Detail->BeginTraversal();
          for (; !Detail->Eof(); Detail->Next()) (void)Detail->FieldValue(Detail->FieldNames()[0]);
          Detail->EndTraversal();
        }
      }
      Master.EndTraversal();
    });
    bv::TDeliveryReportRequest Request;
    Request.ReportIndex = Index;
    Request.ReportCaption = Index == 0 ? "Daily Run Sheets" : "Daily Labels";
    // Both ends of the date range are the same day, so just the saved day is reported.
    Request.Picker1 = Request.Picker2 = Day;
    // A refused report would otherwise be timed as a very fast one with no rows. The exception
    // ends the whole bench with exit code 1.
    if (!Rules->Run(Request)) throw std::runtime_error("the report was refused");
    return Rows;
  }
  std::string PdfFile;
  std::unique_ptr<bv::TDataModule2> Reports;
  // Declared before Rules, which is built with it, so it also outlives Rules.
  bv::TReportPort Port;
  std::unique_ptr<bv::TDeliveryReports> Rules;
};

// ---- SQLite

class TSqlite : public TSqliteDatabase {
 public:
  // Creates only the columns the report queries need and fills them from the same constants,
  // LabelsOf and Route, as the other side. The indexes serve the two main searches: items by
  // delivery and deliveries by date.
  explicit TSqlite(const std::string& File) : TSqliteDatabase(File) {
    Exec(
        "create table Clients (Person_ID integer primary key, Client_ID text, First_Name text, "
        "Last_Name text, Address1 text, City text, Svcs_Used integer);"
        "create table Routes (Route_ID text primary key, Route_Desc text);"
        "create table Items (Item_ID integer primary key, Meal_Item text);"
        "create table Deliveries (Deliv_ID integer, Deliv_Dt text, Person_ID integer, Client_ID "
        "text, Route_ID text, Stop real, Diet_Descr text, Number_Labels integer);"
        "create table Delivered_Items (Deliv_ID integer, Deliv_Dt text, Person_ID integer, "
        "Item_ID integer, Quantity integer, Sort_Order integer);"
        "create index DI on Delivered_Items (Deliv_ID);"
        "create index DD on Deliveries (Deliv_Dt);");
    // Without one transaction around the fill, SQLite would commit every insert separately, which
    // is far slower on a database file.
    Exec("begin");
    for (int I = 1; I <= ItemsPerDelivery; ++I)
      Exec("insert into Items values (" + std::to_string(I) + ", 'Meal item " + std::to_string(I) +
           "')");
    for (int R = 1; R <= Routes; ++R)
      Exec("insert into Routes values ('R" + std::to_string(R) + "', 'Route " + std::to_string(R) +
           "')");
    for (int D = 1; D <= Deliveries; ++D) {
      const std::string N = std::to_string(D);
      Exec("insert into Clients values (" + N + ", '" + std::to_string(1000 + D) +
           "', 'Ann', 'Client " + N + "', '" + N + " Elm St', 'York', 1)");
      // Delivery 61, for example, becomes person 61, client 1061, route R2, stop 2, with 2 labels.
      Exec("insert into Deliveries values (" + N + ", '2026-12-14', " + N + ", '" +
           std::to_string(1000 + D) + "', '" + Route(D) + "', " + std::to_string(D / Routes + 1) +
           ", 'Regular', " + std::to_string(LabelsOf(D)) + ")");
      for (int K = 1; K <= ItemsPerDelivery; ++K)
        Exec("insert into Delivered_Items values (" + N + ", '2026-12-14', " + N + ", " +
             std::to_string(K) + ", " + std::to_string(K) + ", " + std::to_string(K) + ")");
    }
    Exec("commit");
  }
  // Steps through the whole result and touches the first column of each row, so that the rows are
  // really fetched.
  static void Walk(TSqliteStatement& S) {
    while (S.Row()) (void)S.ColumnView(0);
  }
  // Walks the deliveries in route and stop order and, for each, looks up its client, route and
  // items. It returns the number of deliveries, 3,000 with these constants, to be compared with
  // the main pipeline's count.
  int RunSheet() {
    TSqliteStatement Master = Prepare(
        "select distinct Deliveries.Deliv_Dt, Deliveries.Deliv_ID, Deliveries.Route_ID, "
        "Deliveries.Stop, Deliveries.Person_ID, Deliveries.Client_ID, Deliveries.Diet_Descr from "
        "Deliveries join Clients on Deliveries.Person_ID = Clients.Person_ID where "
        "Deliveries.Deliv_Dt = '2026-12-14' order by Deliveries.Deliv_Dt, Deliveries.Route_ID, "
        "Deliveries.Stop, Deliveries.Person_ID");
    // The three look-ups are prepared once and only given new values per delivery, so statement
    // compilation is not repeated 3,000 times.
    TSqliteStatement Client = Prepare("select * from Clients where Person_ID = ?1");
    TSqliteStatement RouteRow = Prepare("select * from Routes where Route_ID = ?1");
    TSqliteStatement Items = Prepare(
        "select Delivered_Items.Quantity, Items.Meal_Item from Delivered_Items join Items on "
        "Delivered_Items.Item_ID = Items.Item_ID where Delivered_Items.Deliv_Dt = '2026-12-14' "
        "and Delivered_Items.Person_ID = ?1 and Delivered_Items.Deliv_ID = ?2 order by "
        "Delivered_Items.Sort_Order");
    int Rows = 0;
    while (Master.Row()) {
      ++Rows;
      // Column numbers follow the select list of Master, counted from 0: 1 is the delivery, 2 the
      // route and 4 the person. Parameters count from 1. Reordering the select list means changing
      // these numbers.
      Client.Int(1, Master.ColumnInt(4));
      Walk(Client);
      // The view points into the current row of Master, so the route must be looked up before
      // Master moves on.
      RouteRow.Text(1, Master.ColumnView(2));
      Walk(RouteRow);
      Items.Int(1, Master.ColumnInt(4)).Int(2, Master.ColumnInt(1));
      Walk(Items);
    }
    return Rows;
  }
  // Builds the label table afresh, reads it back in print order and fetches the items for every
  // label, so a delivery with three labels has its items read three times. Returns the number of
  // labels.
  int Labels() {
    Exec(
        "create temp table if not exists Labels (Deliv_ID integer, Deliv_Dt text, Client_ID "
        "text, Person_ID integer, Route_ID text, Stop real, First_Name text, Last_Name text)");
    // The temporary table lasts as long as the connection, so the next run finds it filled.
    // Without this the second run would count 12,000 labels instead of 6,000.
    Exec("delete from Labels");
    TSqliteStatement Copy = Prepare(
        "insert into Labels select Deliveries.Deliv_ID, Deliveries.Deliv_Dt, "
        "Deliveries.Client_ID, Deliveries.Person_ID, Deliveries.Route_ID, Deliveries.Stop, "
        "Clients.First_Name, Clients.Last_Name from Deliveries join Clients on "
        "Deliveries.Person_ID = Clients.Person_ID where Deliveries.Number_Labels >= ?1 and "
        "Deliveries.Deliv_Dt = '2026-12-14'");
    Exec("begin");
    // Round N copies the deliveries that need at least N labels: 3,000, then 2,000, then 1,000.
    // Delivery 1, with 2 labels, is copied in rounds 1 and 2 and left out of round 3.
    for (int N = 1; N <= 3; ++N) Copy.Int(1, N).Execute();
    Exec("commit");
    // The copies were inserted round by round; this order brings the labels of one delivery
    // together, as each delivery has its own stop within its route.
    TSqliteStatement Read =
        Prepare("select * from Labels order by Deliv_Dt, Route_ID, Stop, Client_ID");
    TSqliteStatement Items = Prepare(
        "select Delivered_Items.Quantity, Items.Meal_Item from Delivered_Items join Items on "
        "Delivered_Items.Item_ID = Items.Item_ID where Delivered_Items.Deliv_ID = ?1 order by "
        "Sort_Order");
    int Rows = 0;
    while (Read.Row()) {
      ++Rows;
      Walk(Items.Int(1, Read.ColumnInt(0)));
    }
    return Rows;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Qt reads its platform when the application object is made, so this must come first. It lets
  // the bench run without a display and leaves a platform chosen by the caller alone.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication Application(argc, argv);
  // Text that is not a number counts as 0 and is raised to 1, so there is always a time to take
  // the median of.
  if (const char* N = std::getenv("DELIVERY_REPORTS_RUNS")) Runs = std::max(1, std::atoi(N));
  // DELIVERY_REPORTS_CASE=N runs that report's data work alone, for a profiler's run.
  const char* OnlyCase = std::getenv("DELIVERY_REPORTS_CASE");
  // The process number keeps runs at the same time apart. Whatever an earlier process with the
  // same number left there is removed before the start.
  const std::filesystem::path Folder = std::filesystem::temp_directory_path() /
                                       ("delivery_reports_bench_" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  cairn::InitializeEngineComponents();
  int Result = 0;
  try {
    std::printf("A saved day of %d deliveries on %d routes with %d items each\n", Deliveries,
                Routes, ItemsPerDelivery);
    // One line of the result table. Times are held in seconds and turned into milliseconds when
    // printed; a time that was not measured stays 0.
    struct TCase {
      const char* Name;
      int Index;
      double Data = 0, Pdf = 0, Sqlite = 0;
      int Rows = 0, SqliteRows = 0;
    } Cases[] = {{"Run sheet", 0}, {"Labels, M = 3", 1}};
    {
      // The inner block ends this side's life before the engine is finalised and before SQLite is
      // timed.
      TCairnSide Cairn(Folder.string());
      for (TCase& C : Cases) {
        if (OnlyCase != nullptr && std::atoi(OnlyCase) != C.Index) continue;
        std::vector<double> Data, Pdf;
        for (int I = 0; I < Runs; ++I) {
          // Data and PDF runs alternate on the same open modules. Rows keeps the count of the last
          // data run.
          Data.push_back(Seconds([&] { C.Rows = Cairn.Report(C.Index, false); }));
          if (OnlyCase == nullptr) Pdf.push_back(Seconds([&] { Cairn.Report(C.Index, true); }));
        }
        C.Data = Median(Data);
        if (!Pdf.empty()) C.Pdf = Median(Pdf);
      }
    }
    // The single case returns from within the try block, past the common ending, so it finalises
    // the engine and removes the folder itself.
    if (OnlyCase != nullptr) {
      std::printf("%s: %d rows, %.1f ms\n", Cases[std::atoi(OnlyCase) != 0].Name,
                  Cases[std::atoi(OnlyCase) != 0].Rows, Cases[std::atoi(OnlyCase) != 0].Data * 1000);
      cairn::FinalizeEngineComponents();
      std::filesystem::remove_all(Folder);
      return 0;
    }
    {
      TSqlite Sqlite((Folder / "sqlite.db").string());
      for (TCase& C : Cases) {
        std::vector<double> Times;
        for (int I = 0; I < Runs; ++I)
          Times.push_back(
              Seconds([&] { C.SqliteRows = C.Index == 0 ? Sqlite.RunSheet() : Sqlite.Labels(); }));
        // The fill took place in the constructor, so these times cover the report work alone.
        C.Sqlite = Median(Times);
      }
    }
    std::printf("%-16s %8s %14s %14s %14s %8s\n", "", "rows", "Cairn data ms", "Cairn PDF ms",
                "SQLite data ms", "ratio");
    for (const TCase& C : Cases) {
      std::printf("%-16s %8d %14.1f %14.1f %14.1f %8.2f\n", C.Name, C.Rows, C.Data * 1000,
                  C.Pdf * 1000, C.Sqlite * 1000, C.Sqlite / C.Data);
      // Different counts mean the two sides did not do the same work and the ratio says nothing,
      // so the bench ends with exit code 1.
      if (C.Rows != C.SqliteRows) {
        std::printf("%s: the two sides found different rows (%d, %d)\n", C.Name, C.Rows,
                    C.SqliteRows);
        Result = 1;
      }
    }
  } catch (const std::exception& E) {
    // By now the unwinding has destroyed the data modules, so the engine can be finalised below
    // after a failure just as after a full run.
    std::fprintf(stderr, "delivery_reports_bench: %s\n", E.what());
    Result = 1;
  }
  cairn::FinalizeEngineComponents();
  std::filesystem::remove_all(Folder);
  return Result;
}
