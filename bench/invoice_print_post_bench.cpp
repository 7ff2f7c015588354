// The invoice print run and posting: 2,000 unprinted invoices of 3 lines each (300 customers, a
// third of them in a foreign currency) on a new data directory made by the schema module.
//
// This system: the print data the invoice template reads (every invoice of the run with its
// lines, its rounded total and its customer's balance), the whole run printed to one PDF through
// the shipped "Invoice20210304.rtm", every invoice marked printed under the whole-table lock, and
// every invoice posted (both table locks, one transaction per invoice with its balance).
// SQLite: the same tables, indexes and rows in a file of the same folder (synchronous off, as
// this engine writes): the same reads, one update per invoice for the marking, and one
// transaction per invoice (its amount read again, the invoice and the balance written) for the
// posting, each commit waiting for the disk (synchronous full) as the program's transactions
// commit with a forced flush. The ratio SQLite / this system is printed for the three (above 1:
// this system is faster); the PDF is this system's alone. Each side runs several times
// (INVOICE_BENCH_RUNS=N); medians are reported. The invoices are unmarked and unposted again
// between runs, outside the measurement.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/schema.h"
#include "app/ui/application.h"
#include "app/ui/report_printer.h"
#include "app/workstation_settings.h"
#include "bench/day_bench.h"
#include "bench/sqlite_side.h"
#include "billing/ar_system_routines.h"
#include "billing/data_module_corvestra.h"
#include "billing/invoice_posting.h"
#include "billing/invoice_print.h"
#include "billing/table_lock.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;
using bv::bench::Median;
using bv::bench::Seconds;

constexpr int Invoices = 2000;
constexpr int LinesPerInvoice = 3;
constexpr int Customers = 300;
// Default when INVOICE_BENCH_RUNS is not set; main replaces it before the first run and keeps it
// at 1 or more, so the medians have a value to work on.
int Runs = 3;

// ---- The rows both sides hold, as SQL (the literals both engines read alike)

std::vector<std::string> SeedRows() {
  // The rows are plain statements so that both engines load the same data. Only the invoice date
  // differs: the bare word DATE stands in its place until WithDate puts in the literal of the
  // engine at hand.
  std::vector<std::string> Rows;
  Rows.push_back(
      "insert into Currency (CurrencyID, CurrencyName, ExchangeRate) values (7, "
      "'Euro', 1.25)");
  // Items 901 to 903 match the 900 + L that the invoice lines carry. SQLite's line query joins
  // Item with an inner join, so a line whose item was not here would drop out of the count.
  for (int I = 0; I < 3; ++I)
    Rows.push_back("insert into Item (ItemID, ItemNo, ItemDescription, UnitPrice) values (" +
                   std::to_string(901 + I) + ", 'M" + std::to_string(I) + "', 'Meal kind " +
                   std::to_string(I) + "', 4.35)");
  // Every third customer (3, 6, ... 300) points to currency 7, and the others hold NULL, which the
  // posting has to turn into a rate. Every fourth has a second address line.
  for (int C = 1; C <= Customers; ++C) {
    const std::string N = std::to_string(C);
    Rows.push_back(
        "insert into Customer (CustomerID, CustomerNo, CustomerName, Contact, AddressLine1, "
        "AddressLine2, City, StateProv, ZipCode, Country, EMail, MailPreference, CurrencyID, "
        "ShipToName, ShipToAddressLine1, ShipToCity, ShipToStateProv, ShipToZipCode) values (" +
        N + ", 'C" + N + "', 'Customer " + N + "', 'Contact " + N + "', '" + N + " Main St', " +
        (C % 4 ? "''" : "'Apt " + N + "'") + ", 'Springfield', 'IL', '627" + N + "', 'USA', 'c" +
        N + "@example.org', 'P', " + (C % 3 ? "NULL" : "7") + ", 'Recipient " + N +
        "', '9 Elm St', 'Shelbyville', 'IL', '62565')");
  }
  for (int I = 1; I <= Invoices; ++I) {
    const int Customer = 1 + I % Customers;
    double Amount = 0;
    for (int L = 1; L <= LinesPerInvoice; ++L) {
      // Three lines in a row give (I + L) % 3 each of its values once, so each invoice has the
      // quantities 1, 2 and 3 in some order. Invoice 1 has 3 x 2.835, 1 x 3.17 and 2 x 3.505, an
      // Amount of 18.685.
      const double Quantity = 1 + (I + L) % 3;
      const double Price = 2.5 + 0.335 * L;
      Amount += Quantity * Price;
      Rows.push_back(
          "insert into ARInvDet (ARInvoiceID, Seq, Quantity, ItemID, UnitPrice, "
          "ItemOvDesc) values (" +
          std::to_string(I) + ", " + std::to_string(L) + ", " + std::to_string(Quantity) + ", " +
          std::to_string(900 + L) + ", " + std::to_string(Price) + ", " +
          (L == 2 ? "'Soup of the day'" : "NULL") + ")");
    }
    // The amount is written with the six decimals of std::to_string and is not rounded: invoice 1
    // gets 18.685000 as both InvoiceAmount and Owing. The total in the print data is worked out
    // again from the lines.
    const std::string Money = std::to_string(Amount);
    // Odd invoices name a recipient by customer number, such as C8 for invoice 1 (1 + 7 % 300).
    // Even ones hold NULL, so a query that joins the recipient must use an outer join to keep
    // them.
    Rows.push_back(
        "insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, InvoiceDate, "
        "InvoiceAmount, Owing, NetDays, DiscPC, COD, Printed, Posted, Recip_ID, "
        "Tax1Code, Tax1Rate) values (" +
        std::to_string(I) + ", " + std::to_string(Customer) + ", '" + std::to_string(100000 + I) +
        "', DATE, " + Money + ", " + Money + ", 30, 0, FALSE, FALSE, FALSE, " +
        (I % 2 ? "'C" + std::to_string(1 + (I * 7) % Customers) + "'" : "NULL") + ", 'G', 5)");
  }
  return Rows;
}

std::string WithDate(std::string SQL, const std::string& Date) {
  // The commas are part of the search text, so a column name such as InvoiceDate is not hit. The
  // seven characters found are replaced together with their commas, and a statement without the
  // marker comes back unchanged.
  const size_t At = SQL.find(", DATE,");
  if (At != std::string::npos) SQL.replace(At, 7, ", " + Date + ",");
  return SQL;
}

// What a read walked, so both sides prove the same work.
struct TWalk {
  int Invoices = 0, Lines = 0;
  // Balances adds the customer's balance once per invoice, not once per customer: a customer with
  // seven invoices counts seven times. Both sides must add it in the same way to agree.
  double Total = 0, Balances = 0;
};

// ---- This system

struct TCairnSide {
  // The engine is started before the database is created, and the settings name the new data
  // directory before the data module is built on them. The billing module comes after the module
  // it refers to, and the rows go in last, through the module's own query.
  explicit TCairnSide(const std::string& Folder) : Settings(Folder + "/config/Brondevalle4.ini") {
    Data = Folder + "/data";
    cairn::InitializeEngineComponents();
    bv::CreateDatabase(Data, {"bench", "bench-password", "Bench"}, Settings);
    Settings.SetSetting("Mode", "F");
    Settings.SetSetting("Alias", Data);
    std::filesystem::create_directories(Folder + "/appdata");
    std::filesystem::create_directories(Folder + "/temp");
    Module = std::make_unique<bv::TDataModule1>(Prompt, Settings);
    Module->cUserRights = "A";
    Module->cUserName = "bench";
    Module->DataModuleCreate({Folder + "/appdata", Folder + "/temp"});
    Billing = std::make_unique<bv::TDataModuleCorvestra>(*Module);
    Billing->DataModuleCreate();
    // One transaction holds all the seed rows, so the thousands of inserts are committed once.
    Module->CairnDatabase1.StartTransaction();
    for (const std::string& SQL : SeedRows()) Run(WithDate(SQL, "cast('2024-03-01' as date)"));
    Module->CairnDatabase1.Commit();
    PdfFile = Folder + "/Invoices.pdf";
  }
  // The modules are released by hand because members are destroyed only after this body ends,
  // which would be after the engine was finalized. Billing goes first, as it was built on Module.
  ~TCairnSide() {
    Billing.reset();
    Module.reset();
    cairn::FinalizeEngineComponents();
  }
  // Run and BalanceSum share the module's QueryGeneric, so the query is closed before its text is
  // replaced. A result still open on it would be lost by a call to Run.
  void Run(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText(SQL);
    Q.ExecSQL();
  }
  // Emptying CBalance matters as much as clearing the marks: each run then starts without
  // balances, and the sum compared at the end is that of one posting, not of all the runs added
  // up.
  void Reset() {
    Run("update ARInv set Printed = False, Posted = False, ExchangeRate = NULL");
    Run("delete from CBalance");
  }
  // The print data is built and opened inside the call, so the time measured includes running its
  // queries as well as walking them.
  TWalk Read() {
    bv::TInvoicePrintData Print(*Module);
    Print.Open();
    Print.OpenDetails();
    TWalk Walked;
    bv::TReportPipeline* Total = Print.Pipelines()[2];
    cairn::TCairnQuery& Invoice = Print.qryARInv();
    cairn::TCairnQuery& Lines = Print.qryInvoiceDetail();
    cairn::TCairnQuery& Balance = Print.qryClientBalance();
    // No key is set on Lines, Balance or Total here: the loop counts on the print data to keep
    // them on the current invoice as Invoice moves. If they did not follow, the comparison with
    // SQLite in main would fail.
    for (Invoice.First(); !Invoice.Eof(); Invoice.Next()) {
      ++Walked.Invoices;
      for (Lines.First(); !Lines.Eof(); Lines.Next()) ++Walked.Lines;
      Walked.Total += Total->FieldValue("InvoiceTotal").Number;
      Walked.Balances += Balance.FieldByName("CurrentBalance")->AsFloat();
    }
    return Walked;
  }
  size_t PrintPdf() {
    bv::TInvoicePrintData Print(*Module);
    Print.Open();
    Print.OpenDetails();
    bv::TReportPort Port;
    // A template that cannot be loaded ends the benchmark through the exception, so no time is
    // reported for a print run that had no layout.
    if (!Port.LoadFromFile(Data + "/Invoice20210304.rtm"))
      throw std::runtime_error("no invoice template");
    Port.Device = bv::rdPDF;
    // Each run writes to the same path, so the size returned and later shown is that of the last
    // run's PDF.
    Port.PDFFileName = PdfFile;
    bv::TReportPrinter Printer(*Module);
    Printer.OnProgress = [](const bv::TReportProgress&) { return true; };
    Printer.Print(Port);
    return std::filesystem::file_size(PdfFile);
  }
  // The details are not opened, since marking needs only the invoice IDs. Lock is declared after
  // Print and therefore released before it, while the table it was taken on still exists.
  void Mark() {
    bv::TInvoicePrintData Print(*Module);
    Print.Open();
    const bv::TWholeTableLock Lock(Print.tblARInv(), bv::InvoicesLockName, Prompt);
    std::vector<int32_t> IDs;
    for (const bv::TRunInvoice& Invoice : Print.RunInvoices()) IDs.push_back(Invoice.ARInvoiceID);
    Print.MarkPrinted(IDs);
  }
  // Works on what Mark left behind, so it has to follow Mark in the same run. Posted() is read
  // after Post, and main expects it to equal the number of invoices.
  int Post() {
    bv::TInvoicePosting Posting(*Module);
    Posting.Post(Prompt, false);
    return Posting.Posted();
  }
  double BalanceSum() {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText("select sum(Balance) from CBalance");
    Q.Open();
    const double Sum = Q.Fields()[0]->AsFloat();
    Q.Close();
    return Sum;
  }

  // A message means the run went wrong: the figures would not be the work asked for.
  bv::bench::TQuietPrompt Prompt;
  // Prompt and Settings stand before Module, which is built from both, so they are constructed
  // earlier and destroyed later than it.
  bv::TWorkstationSettings Settings;
  std::string Data, PdfFile;
  std::unique_ptr<bv::TDataModule1> Module;
  std::unique_ptr<bv::TDataModuleCorvestra> Billing;
};

// ---- SQLite

class TSqliteSide {
 public:
  explicit TSqliteSide(const std::string& File) : FDb(File) {
    // The indexes are made before the rows and stay in place during the timing. PRINTED and POSTED
    // therefore have to be maintained by the marking and posting updates, while CUSTOMERID serves
    // the balance query and CUSTOMERNO the recipient join.
    FDb.Exec({
        "PRAGMA synchronous = OFF",
        "CREATE TABLE Currency (CurrencyID INTEGER PRIMARY KEY, CurrencyName VARCHAR(20), "
        "ExchangeRate REAL)",
        "CREATE TABLE Item (ItemID INTEGER PRIMARY KEY, ItemNo VARCHAR(20), ItemDescription "
        "VARCHAR(40), UnitPrice NUMERIC)",
        "CREATE TABLE Customer (CustomerID INTEGER PRIMARY KEY, CustomerNo VARCHAR(10), "
        "CustomerName VARCHAR(40), Contact VARCHAR(40), AddressLine1 VARCHAR(35), "
        "AddressLine2 VARCHAR(35), City VARCHAR(35), StateProv VARCHAR(20), ZipCode "
        "VARCHAR(10), Country VARCHAR(20), EMail VARCHAR(65), MailPreference VARCHAR(1), "
        "CurrencyID INTEGER, CustomerMessage TEXT, TaxNo VARCHAR(12), CustomerType "
        "VARCHAR(1), ShipToName VARCHAR(40), ShipToAddressLine1 VARCHAR(35), "
        "ShipToAddressLine2 VARCHAR(35), ShipToCity VARCHAR(35), ShipToStateProv "
        "VARCHAR(20), ShipToZipCode VARCHAR(10), ShipToCountry VARCHAR(20))",
        "CREATE INDEX CUSTOMERNO ON Customer (CustomerNo)",
        "CREATE TABLE ARInv (ARInvoiceID INTEGER PRIMARY KEY, CustomerID INTEGER, InvoiceNo "
        "VARCHAR(10), InvoiceDate DATE, InvoiceAmount NUMERIC, Owing NUMERIC, NetDays "
        "SMALLINT, DiscPC REAL, COD BOOLEAN, Printed BOOLEAN, Posted BOOLEAN, Recip_ID "
        "VARCHAR(7), Tax1Code VARCHAR(1), Tax1Rate REAL, ExchangeRate REAL)",
        "CREATE INDEX INVOICENO ON ARInv (InvoiceNo)",
        "CREATE INDEX CUSTOMERID ON ARInv (CustomerID)",
        "CREATE INDEX PRINTED ON ARInv (Printed)",
        "CREATE INDEX POSTED ON ARInv (Posted)",
        "CREATE TABLE ARInvDet (ARInvoiceID INTEGER, Seq INTEGER, Quantity REAL, ItemID "
        "INTEGER, UnitPrice NUMERIC, TaxCodes VARCHAR(3), ItemOvDesc VARCHAR(75), PRIMARY "
        "KEY (ARInvoiceID, Seq))",
        "CREATE TABLE CBalance (CustomerID INTEGER PRIMARY KEY, Balance NUMERIC)",
    });
    FDb.Begin();
    for (const std::string& SQL : SeedRows()) FDb.Exec(WithDate(SQL, "'2024-03-01'"));
    FDb.Commit();
  }
  void Reset() {
    // SQLite stores the TRUE and FALSE of the seed rows as 1 and 0, which is why the statements on
    // this side compare and set numbers.
    FDb.Exec("update ARInv set Printed = 0, Posted = 0, ExchangeRate = NULL");
    FDb.Exec("delete from CBalance");
  }
  TWalk Read() {
    TWalk Walked;
    // I.* comes first, so column 0 is ARInvoiceID and column 1 is CustomerID, as the loop reads
    // them by position; a change in the column order of ARInv would break that. InvoiceNo is text,
    // but all the numbers have six digits (100001 to 102000), so text order is number order.
    TSqliteStatement Invoice = FDb.Prepare(
        "SELECT I.*, C.CustomerNo, C.CustomerName, C.Contact, C.AddressLine1, C.AddressLine2, "
        "C.City, C.StateProv, C.ZipCode, C.Country, C.Email, C.CurrencyID, C.CustomerMessage, "
        "Recip.ShipToName, Recip.ShipToAddressLine1, Recip.ShipToAddressLine2, Recip.ShipToCity, "
        "Recip.ShipToStateProv, Recip.ShipToZipCode, Recip.ShipToCountry, C.TaxNo, "
        "C.CustomerType, C.MailPreference FROM ARInv I INNER JOIN Customer C ON I.CustomerID = "
        "C.CustomerID left outer join Customer Recip on I.Recip_ID = Recip.CustomerNo WHERE "
        "I.Printed = 0 ORDER BY I.InvoiceNo");
    TSqliteStatement Lines = FDb.Prepare(
        "Select A.Seq, A.Quantity, A.ItemID, A.UnitPrice, ifNull(A.ItemOvDesc, "
        "I.ItemDescription) Override, I.ItemDescription, A.Quantity * A.UnitPrice Extension "
        "From ARInvDet A join Item I on A.ItemID = I.ItemID Where A.ARInvoiceID = ?1 Order by "
        "Seq");
    // The lines are read a second time for the total, apart from the walk that counts them.
    TSqliteStatement Amounts =
        FDb.Prepare("Select A.Quantity, A.UnitPrice From ARInvDet A Where A.ARInvoiceID = ?1");
    TSqliteStatement Balance =
        FDb.Prepare("Select Sum(Owing) as CurrentBalance from ARInv where CustomerID = ?1");
    while (Invoice.Row()) {
      ++Walked.Invoices;
      const int64_t ID = Invoice.ColumnInt(0);
      Lines.Int(1, ID);
      while (Lines.Row()) ++Walked.Lines;
      Amounts.Int(1, ID);
      double Total = 0;
      while (Amounts.Row()) Total += bv::RoundMoney(Amounts.ColumnReal(0) * Amounts.ColumnReal(1));
      // Rounding happens twice, on each extension and on the sum. For invoice 1 that means 8.505,
      // 3.17 and 7.01 are rounded one by one before adding. Rounding at other places would shift
      // the sum over 2,000 invoices beyond the tolerance in Near.
      Walked.Total += bv::RoundMoney(Total);
      Balance.Int(1, Invoice.ColumnInt(1));
      // A sum without GROUP BY gives exactly one row, so Row is asked once and the statement is
      // not run to its end. The reset makes it ready for the next customer.
      if (Balance.Row()) Walked.Balances += Balance.ColumnReal(0);
      Balance.Reset();
    }
    return Walked;
  }
  void Mark() {
    // The IDs are collected first and the query is closed with its block, because the updates
    // change Printed, the very column it filters on. No transaction is opened, so each update
    // commits on its own.
    std::vector<int64_t> IDs;
    {
      TSqliteStatement Run =
          FDb.Prepare("select ARInvoiceID from ARInv where Printed = 0 order by InvoiceNo");
      while (Run.Row()) IDs.push_back(Run.ColumnInt(0));
    }
    TSqliteStatement Update = FDb.Prepare("update ARInv set Printed = 1 where ARInvoiceID = ?1");
    for (const int64_t ID : IDs) Update.Int(1, ID).Execute();
  }
  int Post() {
    struct TWaiting {
      int64_t ID, Customer;
      double Rate;
    };
    std::vector<TWaiting> Waiting;
    {
      // The outer join keeps customers without a currency, and IFNULL gives them the rate 0; those
      // with currency 7 get 1.25. The rate is only stored on the invoice: the balance is raised by
      // the amount as it stands.
      TSqliteStatement Run = FDb.Prepare(
          "SELECT I.ARInvoiceID, I.CustomerID, IFNULL(Cur.ExchangeRate, 0) FROM ARInv I INNER "
          "JOIN Customer C ON I.CustomerID = C.CustomerID LEFT JOIN Currency Cur ON "
          "Cur.CurrencyID = C.CurrencyID WHERE I.Posted = 0 and I.Printed = 1 ORDER BY "
          "I.ARInvoiceID");
      while (Run.Row()) Waiting.push_back({Run.ColumnInt(0), Run.ColumnInt(1), Run.ColumnReal(2)});
    }
    int Posted = 0;
    {
      TSqliteStatement Amount =
          FDb.Prepare("select InvoiceAmount from ARInv where ARInvoiceID = ?1");
      TSqliteStatement Invoice =
          FDb.Prepare("update ARInv set Posted = 1, ExchangeRate = ?2 where ARInvoiceID = ?1");
      TSqliteStatement Raise =
          FDb.Prepare("update CBalance set Balance = Balance + ?2 where CustomerID = ?1");
      TSqliteStatement Insert =
          FDb.Prepare("insert into CBalance (CustomerID, Balance) values (?1, ?2)");
      // Each commit waits for the disk, as the program's transactions do (a forced flush).
      FDb.Exec("PRAGMA synchronous = FULL");
      for (const TWaiting& W : Waiting) {
        // IMMEDIATE takes the write lock at the start, so the amount read next cannot be changed
        // by another connection before the balance is written.
        FDb.Exec("BEGIN IMMEDIATE");
        if (!Amount.Int(1, W.ID).Row()) throw std::runtime_error("no invoice");
        const double Value = Amount.ColumnReal(0);
        // Row stopped on the single row without reaching the end, so the read is closed by hand
        // before the same invoice is updated and the statement is bound again.
        Amount.Reset();
        Invoice.Int(1, W.ID).Real(2, W.Rate).Execute();
        Raise.Int(1, W.Customer).Real(2, Value).Execute();
        // Changes() reports the update just executed, so nothing may run between the two. Zero
        // means the customer has no balance row yet: in each run that is so for the first invoice
        // of each of the 300 customers, and the other 1,700 only update.
        if (FDb.Changes() == 0) Insert.Int(1, W.Customer).Real(2, Value).Execute();
        FDb.Commit();
        ++Posted;
      }
    }
    // Set back outside a transaction, where SQLite accepts the change, so the next run's reset and
    // marking are again done without waiting for the disk.
    FDb.Exec("PRAGMA synchronous = OFF");
    return Posted;
  }
  double BalanceSum() { return FDb.Prepare("select sum(Balance) from CBalance").ScalarReal(); }

 private:
  TSqliteDatabase FDb;
};

std::string TempFolder() {
  std::string Pattern =
      (std::filesystem::temp_directory_path() / "invoice-print-post-bench").string() + "-XXXXXX";
  // mkdtemp writes the final name into Pattern itself and creates the folder, so the string
  // returned is the real path and each process gets its own.
  if (::mkdtemp(Pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return Pattern;
}

bool Near(double A, double B) {
  // Half a cent of slack absorbs the floating-point differences that build up when the two sides
  // add thousands of values.
  return std::abs(A - B) < 0.005;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the application object, because Qt chooses its platform plugin when that is
  // constructed. With neither variable set there is no screen to open, and the offscreen plugin is
  // used.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr)
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  bv::TBrondevalleApplication Application(argc, argv);
  bv::InitializeApplication(Application);
  // atoi gives 0 for text that is not a number, so both "abc" and "0" lead to one run.
  if (const char* N = std::getenv("INVOICE_BENCH_RUNS")) Runs = std::max(1, std::atoi(N));
  const std::string Folder = TempFolder();
  int Status = 0;
  try {
    auto Cairn = std::make_unique<TCairnSide>(Folder);
    TSqliteSide Sqlite(Folder + "/bench.sqlite");
    std::vector<double> CairnReads, SqliteReads, Prints, CairnMarks, SqliteMarks, CairnPosts,
        SqlitePosts;
    TWalk CairnWalk, SqliteWalk;
    size_t PdfBytes = 0;
    int CairnPosted = 0, SqlitePosted = 0;
    // The order within a run is fixed: reading and printing need unprinted invoices, marking uses
    // them up, and posting needs them marked. Each engine's reset comes first and is not timed.
    for (int R = 0; R < Runs; ++R) {
      Cairn->Reset();
      Sqlite.Reset();
      CairnReads.push_back(Seconds([&] { CairnWalk = Cairn->Read(); }));
      SqliteReads.push_back(Seconds([&] { SqliteWalk = Sqlite.Read(); }));
      Prints.push_back(Seconds([&] { PdfBytes = Cairn->PrintPdf(); }));
      CairnMarks.push_back(Seconds([&] { Cairn->Mark(); }));
      SqliteMarks.push_back(Seconds([&] { Sqlite.Mark(); }));
      CairnPosts.push_back(Seconds([&] { CairnPosted = Cairn->Post(); }));
      SqlitePosts.push_back(Seconds([&] { SqlitePosted = Sqlite.Post(); }));
    }
    // The walks and counts hold the last run's results, so that run is the one checked. A
    // difference sets the exit status to 1, but the figures are still printed.
    if (CairnWalk.Invoices != Invoices || CairnWalk.Invoices != SqliteWalk.Invoices ||
        CairnWalk.Lines != SqliteWalk.Lines || !Near(CairnWalk.Total, SqliteWalk.Total) ||
        !Near(CairnWalk.Balances, SqliteWalk.Balances) || CairnPosted != Invoices ||
        SqlitePosted != Invoices || !Near(Cairn->BalanceSum(), Sqlite.BalanceSum())) {
      std::fprintf(stderr,
                   "the sides differ: %d invoices, %d lines, %.2f, %.2f, %d posted, %.2f against "
                   "%d, %d, %.2f, %.2f, %d, %.2f\n",
                   CairnWalk.Invoices, CairnWalk.Lines, CairnWalk.Total, CairnWalk.Balances,
                   CairnPosted, Cairn->BalanceSum(), SqliteWalk.Invoices, SqliteWalk.Lines,
                   SqliteWalk.Total, SqliteWalk.Balances, SqlitePosted, Sqlite.BalanceSum());
      Status = 1;
    }
    std::printf("%d invoices of %d lines, %d customers; %d runs, medians\n", Invoices,
                LinesPerInvoice, Customers, Runs);
    std::printf("%-44s %12s %12s %8s\n", "case", "Cairn ms", "SQLite ms", "ratio");
    const auto Line = [](const char* Case, const std::vector<double>& C,
                         const std::vector<double>& S) {
      // The medians are in seconds and are shown in milliseconds. With 10 ms here and 30 ms for
      // SQLite the ratio is 3.00.
      const double Cm = Median(C) * 1000, Sm = Median(S) * 1000;
      std::printf("%-44s %12.1f %12.1f %8.2f\n", Case, Cm, Sm, Sm / Cm);
    };
    Line("print data (invoices, lines, totals, balances)", CairnReads, SqliteReads);
    Line("mark every invoice printed", CairnMarks, SqliteMarks);
    Line("post (invoice and balance per transaction)", CairnPosts, SqlitePosts);
    std::printf("%-44s %12.1f %12s %8s\n", "print run to one PDF", Median(Prints) * 1000, "-", "-");
    std::printf("PDF: %zu bytes; ratio = SQLite time / Cairn time (above 1: Cairn is faster)\n",
                PdfBytes);
    // Any message shown during the runs makes the benchmark fail. This is checked before the reset
    // below, since Prompt belongs to the object released there.
    if (Cairn->Prompt.Asked > 0) {
      std::fprintf(stderr, "invoice_print_post_bench: %d messages, the last: %s\n",
                   Cairn->Prompt.Asked, Cairn->Prompt.Last.c_str());
      Status = 1;
    }
    Cairn.reset();
  } catch (const std::exception& E) {
    std::fprintf(stderr, "invoice_print_post_bench: %s\n", E.what());
    Status = 1;
  }
  std::error_code Ignored;
  // Both sides are closed by now, whether the block ended normally or by an exception. The error
  // code keeps a failed removal from throwing or changing the exit status.
  std::filesystem::remove_all(Folder, Ignored);
  return Status;
}
