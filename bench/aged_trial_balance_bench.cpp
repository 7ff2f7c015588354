// The receivables wizard's aged trial balance over 20,000 open invoices of 2,000 customers in two
// currencies: the program's report data (the invoices joined to their customer and currency,
// ages, buckets and domestic amounts computed, sorted by customer name) and the whole report
// rendered to a PDF through the report layer with the shipped template. The same data on
// SQLite: the same tables and indexes, the same join and condition, the order by the database,
// the same calculations, and the same rendering of its rows. Prints each pair and the ratio.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/schema.h"
#include "app/ui/report_printer.h"
#include "app/workstation_settings.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "billing/ar_system_routines.h"
#include "billing/data_module_corvestra.h"
#include "billing/invoice_list_rules.h"
#include "billing/receivables_reports.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

namespace fs = std::filesystem;
using bench::NewFolder;
using bench::TNoPrompts;
using namespace cairn;

constexpr int32_t Invoices = 20000;
// The multipliers 7919 and 37 below must share no factor with this number, or names would repeat
// and some customers would get no invoices.
constexpr int32_t Customers = 2000;

// The seeded rows both sides hold.
std::string CustomerName(int32_t C) {
  // Multiplying by 7919 modulo 2,000 gives each customer a different number and scatters the
  // names: customer 1 is "name1919", customer 2 "name1838" and customer 3 "Name1757". The two
  // spellings make the case-blind order of the SQLite query matter.
  return (C % 3 ? "name" : "Name") + std::to_string((C * 7919) % Customers);
}
int32_t InvoiceCustomer(int32_t I) {
  // Each run of 2,000 invoices visits every customer once, so each customer ends with ten. Invoice
  // 1 goes to customer 10037 and invoice 55, with 55 * 37 = 2035, to 10035.
  return 10000 + (I * 37) % Customers;
}
int32_t InvoiceAge(int32_t I) {
  // Ages run from -2 to 147 days. Invoice 0 is dated two days after AsOf, and invoice 11 gets 143
  // - 2 = 141 days.
  return (I * 13) % 150 - 2;
}
double InvoiceOwing(int32_t I) {
  // Runs from 5 to 104.75 in quarters, which a double holds exactly. It is never zero, so the
  // condition Owing <> 0 drops no row and the row count can be checked against Invoices.
  return 5 + (I % 400) * 0.25;
}

// A fixed date, so ages and buckets do not depend on the day of the run.
const TDateTime AsOf = EncodeDate(2026, 12, 14);

// ---- Cairn: the program's modules on a data directory of 20,000 open invoices

class TInvoiceDatabase {
 public:
  // Sets up the data in the order the parts need each other: the database, the settings that point
  // at it, the core module, then the billing module made on the core. The rows are inserted last,
  // through the core's own database.
  TInvoiceDatabase()
      : FFolder(NewFolder("aged-trial-balance-bench")),
        FSettings((FFolder / "Brondevalle4.ini").string()) {
    bv::CreateDatabase((FFolder / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    FSettings.SetSetting("Mode", "F");
    FSettings.SetSetting("Alias", (FFolder / "data").string());
    fs::create_directories(FFolder / "appdata");
    fs::create_directories(FFolder / "temp");
    Core = std::make_unique<bv::TDataModule1>(FPrompt, FSettings);
    Core->DataModuleCreate({(FFolder / "appdata").string() + "/", (FFolder / "temp").string()});
    // RightsAllow grants every kind to "A".
    Core->cUserRights = "A";
    Billing = std::make_unique<bv::TDataModuleCorvestra>(*Core);
    Billing->DataModuleCreate();
    // Puts the templates in the data folder, where Template() looks for the one that Render loads.
    bv::InstallReportTemplates((FFolder / "data").string() + "/");
    TCairnDatabase& Database = Core->CairnDatabase1;
    Database.Execute(
        "insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (2, 'Euro', 1.35)");
    // Currency 1 is updated, not inserted, so a new database must already hold its row. The rates
    // 1 and 1.35 match those on the SQLite side.
    Database.Execute("update Currency set ExchangeRate = 1 where CurrencyID = 1");
    TCairnQuery Customer, Invoice;
    // Both queries use the core's session and database, so their inserts belong to the transaction
    // started on it below.
    for (TCairnQuery* Q : {&Customer, &Invoice}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    Customer.SetSQLText(
        "insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, Phone, CurrencyID) "
        "values (:ID, :No, :Name, :Contact, :Phone, :Currency)");
    Invoice.SetSQLText(
        "insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, InvoiceAmount, "
        "Owing, Posted, Description) values (:ID, :Customer, :No, :Date, :Amount, :Owing, True, "
        ":Description)");
    const std::vector<std::string> Tables = {"Customer", "ARInv"};
    // One transaction takes in all 22,000 rows instead of one for each insert.
    Database.StartTransaction(&Tables);
    for (int32_t C = 0; C < Customers; ++C) {
      Customer.ParamByName("ID").SetAsInteger(10000 + C);
      Customer.ParamByName("No").SetAsString(std::to_string(1001 + C));
      Customer.ParamByName("Name").SetAsString(CustomerName(C));
      Customer.ParamByName("Contact").SetAsString("Contact" + std::to_string(C % 503));
      Customer.ParamByName("Phone").SetAsString("555-" + std::to_string(1000 + C % 9000));
      // Every fourth customer is in euros: 500 of the 2,000, and with ten invoices each 5,000 of
      // the 20,000 invoices.
      Customer.ParamByName("Currency").SetAsInteger(C % 4 == 0 ? 2 : 1);
      Customer.ExecSQL();
    }
    for (int32_t I = 0; I < Invoices; ++I) {
      Invoice.ParamByName("ID").SetAsInteger(10001 + I);
      Invoice.ParamByName("Customer").SetAsInteger(InvoiceCustomer(I));
      Invoice.ParamByName("No").SetAsString(std::to_string(10001 + I));
      Invoice.ParamByName("Date").SetAsDate(AsOf - InvoiceAge(I));
      Invoice.ParamByName("Amount").SetAsFloat(InvoiceOwing(I) + 10);
      Invoice.ParamByName("Owing").SetAsFloat(InvoiceOwing(I));
      Invoice.ParamByName("Description").SetAsString("Meals for period " + std::to_string(I % 12));
      Invoice.ExecSQL();
    }
    Database.Commit(false);
  }
  // Billing was made on Core and both work on files in the folder, so they go in the reverse order
  // of their making, and before the folder is deleted.
  ~TInvoiceDatabase() {
    Billing.reset();
    Core.reset();
    fs::remove_all(FFolder);
  }
  std::string Template() const { return (FFolder / "data" / "AgedTrialBalance.rtm").string(); }
  std::string Pdf(const char* Name) const { return (FFolder / Name).string(); }

 private:
  fs::path FFolder;
  TNoPrompts FPrompt;
  bv::TWorkstationSettings FSettings;

 public:
  // Declared after the folder, the prompts and the settings, so that these exist before the
  // modules and outlast them, even when the constructor throws halfway.
  std::unique_ptr<bv::TDataModule1> Core;
  std::unique_ptr<bv::TDataModuleCorvestra> Billing;
};

// Made at the first call and shared by the benchmarks that follow, so the rows are loaded once.
// main resets it.
std::unique_ptr<TInvoiceDatabase> GDatabase;
TInvoiceDatabase& Database() {
  if (!GDatabase) GDatabase = std::make_unique<TInvoiceDatabase>();
  return *GDatabase;
}

// The report of these pipelines to a PDF through the report layer.
void Render(bv::TReportPipeline& Invoices, bv::TReportPipeline& Summary, const char* Pdf) {
  bv::TReportPort Port;
  if (!Port.LoadFromFile(Database().Template())) throw std::runtime_error("no template");
  Port.Parameters["ParameterAsOfDate"] = DateToStr(AsOf);
  // The port gets pointers, so the caller's pipelines must live until Print returns.
  Port.Pipelines = {&Invoices, &Summary};
  Port.Device = bv::rdPDF;
  Port.PDFFileName = Database().Pdf(Pdf);
  // The printer is given the core module's pipelines, so the SQLite report needs the Cairn
  // database as well.
  bv::TReportPrinter Printer(&Database().Core->ReportPipelines());
  Printer.OnProgress = [](const bv::TReportProgress&) { return true; };
  Printer.Print(Port);
}

void BM_AgedData_Cairn(benchmark::State& State) {
  // Fetched before the loop, where time is not counted, because the first call builds the whole
  // database.
  TInvoiceDatabase& Db = Database();
  for (auto _ : State) {
    // The data object is new in each round, so no rows carry over, and its making and deletion are
    // part of the time.
    bv::TAgedTrialBalanceData Data(*Db.Core);
    Data.Open(AsOf, 0);
    // A query that lost rows must not pass for a fast one.
    if (Data.Invoices.Rows.size() != static_cast<size_t>(Invoices))
      State.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(Data.Invoices.Rows.data());
  }
}

void BM_AgedReport_Cairn(benchmark::State& State) {
  TInvoiceDatabase& Db = Database();
  for (auto _ : State) {
    bv::TAgedTrialBalanceData Data(*Db.Core);
    Data.Open(AsOf, 0);
    Render(Data.Invoices, Data.Summary, "cairn.pdf");
  }
}

// ---- SQLite: the same rows, the same join and condition, the order by the database

class TSqlite {
 public:
  TSqlite() : FFolder(NewFolder("aged-trial-balance-sqlite")) {
    Db.Open(FFolder / "ar.db");
    // Commits do not wait for the disk. This bears on the loading only, as the timed part just
    // reads.
    Db.Exec("PRAGMA synchronous = OFF");
    Db.Exec(
        "CREATE TABLE Currency (CurrencyID INTEGER PRIMARY KEY, CurrencyName VARCHAR(20), "
        "ExchangeRate REAL)");
    Db.Exec(
        "CREATE TABLE Customer (CustomerID INTEGER PRIMARY KEY, CustomerNo VARCHAR(10), "
        "CustomerName VARCHAR(40), Contact VARCHAR(40), Phone VARCHAR(20), CurrencyID INTEGER)");
    // The collation is the one in the ORDER BY; SQLite can take an order from an index only when
    // the two agree.
    Db.Exec("CREATE INDEX CUSTOMERNAME1 ON Customer (CustomerName COLLATE NOCASE)");
    // InvoiceDate holds the TDateTime value as a number, so it is read back without parsing a
    // date.
    Db.Exec(
        "CREATE TABLE ARInv (ARInvoiceID INTEGER PRIMARY KEY, CustomerID INTEGER, InvoiceNo "
        "VARCHAR(10), InvoiceDate REAL, InvoiceAmount REAL, Owing REAL, Posted INTEGER, "
        "Description VARCHAR(60), Recip_ID VARCHAR(7), CustomerType VARCHAR(1))");
    Db.Exec("CREATE INDEX CUSTOMERID ON ARInv (CustomerID)");
    Db.Exec("CREATE INDEX OWING ON ARInv (Owing)");
    Db.Begin();
    Db.Exec("INSERT INTO Currency VALUES (1, 'US $', 1), (2, 'Euro', 1.35)");
    // Binding places count from 1, while the columns read in Open count from 0.
    TSqliteStatement Customer = Db.Prepare("INSERT INTO Customer VALUES (?, ?, ?, ?, ?, ?)");
    for (int32_t C = 0; C < Customers; ++C)
      Customer.Int(1, 10000 + C)
          .Text(2, std::to_string(1001 + C))
          .Text(3, CustomerName(C))
          .Text(4, "Contact" + std::to_string(C % 503))
          .Text(5, "555-" + std::to_string(1000 + C % 9000))
          .Int(6, C % 4 == 0 ? 2 : 1)
          .Execute();
    // Posted is the literal 1, so the seventh mark is Description, the eighth column.
    TSqliteStatement Invoice =
        Db.Prepare("INSERT INTO ARInv VALUES (?, ?, ?, ?, ?, ?, 1, ?, NULL, NULL)");
    for (int32_t I = 0; I < Invoices; ++I)
      Invoice.Int(1, 10001 + I)
          .Int(2, InvoiceCustomer(I))
          .Text(3, std::to_string(10001 + I))
          .Real(4, AsOf - InvoiceAge(I))
          .Real(5, InvoiceOwing(I) + 10)
          .Real(6, InvoiceOwing(I))
          .Text(7, "Meals for period " + std::to_string(I % 12))
          .Execute();
    Db.Commit();
  }
  // The file is closed before its folder is removed.
  ~TSqlite() {
    Db.Close();
    fs::remove_all(FFolder);
  }
  // The same data as the program's: rows of the same fields in the same order.
  void Open(bv::TRowsPipeline& Rows, bv::TRowsPipeline& Summary) {
    // The order leaves no ties, since invoice numbers are unique. They are compared as text, which
    // agrees with their numeric order because the seeded ones all have five digits.
    TSqliteStatement Q(
        Db,
        "SELECT I.InvoiceNo, I.InvoiceDate, I.InvoiceAmount, I.Owing, I.CustomerID, "
        "I.Posted, I.Description, I.Recip_ID, I.CustomerType, C.CustomerNo, "
        "C.CustomerName, C.Contact, C.CurrencyID, C.Phone, Y.ExchangeRate FROM ARInv I "
        "JOIN Customer C ON C.CustomerID = I.CustomerID JOIN Currency Y ON Y.CurrencyID "
        "= C.CurrencyID WHERE I.Owing <> 0 ORDER BY C.CustomerName COLLATE NOCASE, "
        "C.CustomerNo COLLATE NOCASE, I.InvoiceDate, I.InvoiceNo COLLATE NOCASE");
    Rows.Rows.clear();
    // Keyed by customer, so the summary comes out in CustomerID order. Each entry holds the sum
    // owed and the earliest invoice date.
    std::map<int32_t, std::pair<double, double>> Totals;
    const auto Text = [&Q](int I) { return Q.Column(I); };
    while (Q.Row()) {
      const double Date = Q.ColumnReal(1);
      const double Owing = Q.ColumnReal(3);
      const int32_t Customer = Q.ColumnInt(4);
      // A row is a plain list, so its order must be that of the pipeline's fields: the 15 selected
      // columns, then the age, four buckets, the domestic amount, four domestic buckets and the
      // contact text, 26 values in all. A column added to the query must keep its place here.
      std::vector<bv::TReportValue> Row{
          bv::TextValue(Text(0)),           bv::DateValue(Date),
          bv::MoneyValue(Q.ColumnReal(2)),  bv::MoneyValue(Owing),
          bv::NumberValue(Customer),        bv::TextValue(Q.ColumnInt(5) ? "True" : "False"),
          bv::TextValue(Text(6)),           bv::TextValue(Text(7)),
          bv::TextValue(Text(8)),           bv::TextValue(Text(9)),
          bv::TextValue(Text(10)),          bv::TextValue(Text(11)),
          bv::NumberValue(Q.ColumnInt(12)), bv::TextValue(Text(13)),
          bv::NumberValue(Q.ColumnReal(14))};
      // The age, bucket and domestic amount come from the program's own functions, so this side
      // follows a change in those rules.
      const int32_t Age = bv::AgeInDays(AsOf, Date);
      const int32_t Bucket = bv::AgeBucket(Age);
      const double Domestic = bv::DomesticAmount(Owing, Q.ColumnReal(14));
      Row.push_back(bv::NumberValue(Age));
      // Only the matching column is filled: bucket 2 gives empty, Owing, empty, empty. A bucket
      // outside 1 to 4 would leave all four empty.
      for (int32_t B = 1; B <= 4; ++B)
        Row.push_back(B == Bucket ? bv::MoneyValue(Owing) : bv::TReportValue{});
      Row.push_back(bv::MoneyValue(Domestic));
      for (int32_t B = 1; B <= 4; ++B)
        Row.push_back(B == Bucket ? bv::MoneyValue(Domestic) : bv::TReportValue{});
      // Contact and phone in one text, such as "Contact5  555-1005".
      Row.push_back(bv::TextValue(Text(11) + "  " + Text(13)));
      // try_emplace starts the entry from this row for a new customer and leaves an existing one
      // untouched, so the sum and the earlier date are updated only in the second case. Customer
      // 10000 has ten invoices of 5 and ends at 50, with the date 98 days before AsOf.
      auto [It, New] = Totals.try_emplace(Customer, Owing, Date);
      if (!New) {
        It->second.first += Owing;
        It->second.second = std::min(It->second.second, Date);
      }
      Rows.Rows.push_back(std::move(Row));
    }
    // Written after the loop, when the totals are final; the old rows go first because the
    // benchmarks reuse the pipeline.
    Summary.Rows.clear();
    for (const auto& [Customer, Total] : Totals)
      Summary.Rows.push_back(
          {bv::NumberValue(Customer), bv::MoneyValue(Total.first), bv::DateValue(Total.second)});
  }

 private:
  fs::path FFolder;
  TSqliteDatabase Db;
};

// Made at the first call, like the Cairn database, and reset in main.
std::unique_ptr<TSqlite> GSqlite;
TSqlite& Sqlite() {
  if (!GSqlite) GSqlite = std::make_unique<TSqlite>();
  return *GSqlite;
}

// Pipelines of the program's names and fields, filled from SQLite.
struct TSqlitePipelines {
  // Used only for its pipelines and their fields. Its own Open is not called, so the rows come
  // from SQLite alone, yet making it needs the Cairn core module.
  bv::TAgedTrialBalanceData Shape{*Database().Core};
};

void BM_AgedData_SQLite(benchmark::State& State) {
  TSqlite& Db = Sqlite();
  // Made once, outside the timed loop; Open clears the rows in each round.
  TSqlitePipelines P;
  for (auto _ : State) {
    Db.Open(P.Shape.Invoices, P.Shape.Summary);
    if (P.Shape.Invoices.Rows.size() != static_cast<size_t>(Invoices))
      State.SkipWithError("wrong row count");
  }
}

void BM_AgedReport_SQLite(benchmark::State& State) {
  TSqlite& Db = Sqlite();
  TSqlitePipelines P;
  for (auto _ : State) {
    Db.Open(P.Shape.Invoices, P.Shape.Summary);
    // Pdf() places this file in the Cairn side's folder, and it is deleted with that folder.
    Render(P.Shape.Invoices, P.Shape.Summary, "sqlite.pdf");
  }
}

// Wall-clock time is reported, so waiting for files counts. The fixed number of rounds makes both
// sides of a pair do the same amount of work.
BENCHMARK(BM_AgedData_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AgedData_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_AgedReport_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_AgedReport_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The report layer lays text out with the application's fonts.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Made after the platform is chosen, because Qt reads QT_QPA_PLATFORM while the application
  // object is constructed.
  QApplication Application(argc, argv);
  bench::TakeCairnOptions(argc, argv);
  // Comes before the benchmarks run, as the first of them opens a database on the engine.
  cairn::InitializeEngineComponents();
  // Each entry pairs two benchmarks by function name, so renaming one of the functions means
  // changing the text here too.
  bench::TRatioReporter Reporter(
      {{"20,000 open invoices: report data", "BM_AgedData_Cairn", "BM_AgedData_SQLite"},
       {"20,000 open invoices: data and PDF", "BM_AgedReport_Cairn", "BM_AgedReport_SQLite"}});
  const bool Ran = bench::RunBenchmarks(argc, argv, Reporter);
  if (Ran) Reporter.PrintRatios();
  benchmark::Shutdown();
  // Both databases go while the application and the engine still exist. Left to the end of the
  // program, the static pointers would delete them after main had shut both down.
  GSqlite.reset();
  GDatabase.reset();
  cairn::FinalizeEngineComponents();
  return Ran ? 0 : 1;
}
