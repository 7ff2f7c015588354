// The statement export to a mail-merge file: 10,000 customers (nine in ten owing money, clients
// and funders), each with 0 to 30 invoices of which most are open, exported with up to 24
// statements per customer through the program's export rule. The same work on SQLite: the same
// tables and indexes, the same two selections (customers owing, their open invoices), the same
// values formatted and written with the same merge-file writer. The data is seeded once, outside
// the measurement; each run writes the whole file again.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/data_module1.h"
#include "app/merge_file.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "billing/data_module_corvestra.h"
#include "billing/statement_export.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/number_format.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

namespace fs = std::filesystem;
using bench::NewFolder;
using bench::TNoPrompts;
using namespace cairn;

// Both sides read these two sizes, so changing one alters both workloads alike. The label of the
// ratio table in main repeats them as text and has to be changed along with them.
constexpr int32_t Customers = 10000;
constexpr int MaxStatements = 24;

// ---- The seeded rows both sides hold

struct TCustomerRow {
  int32_t ID;
  std::string No, Name, Address, City, Zip, Phone, EMail, ShipTo, Type;
  double Balance;
};
TCustomerRow CustomerAt(int32_t I) {
  return {I + 1,
          "C" + std::to_string(100000 + I),
          "Customer " + std::to_string(I),
          std::to_string(1 + I % 900) + " Main St",
          "City" + std::to_string(I % 40),
          std::to_string(60000 + I % 999),
          "555-" + std::to_string(1000 + I % 9000),
          I % 3 ? "c" + std::to_string(I) + "@example.org" : std::string(),
          "Client " + std::to_string(I),
          I % 8 == 0 ? "F" : "C",
          I % 10 == 0 ? 0.0 : 25.0 + I % 500};
}
// The count cycles from 0 to 30, so customers 0, 31, 62 and so on have no invoices yet may still
// owe a balance. Over 10,000 customers it comes to 149,883 invoices.
int InvoicesOf(int32_t I) {
  return I % 31;
}
struct TInvoiceRow {
  int32_t ID, Customer;
  std::string No, Description;
  int32_t Day;  // days after 1 January 2024
  double Amount, Paid, Owing;
};
// ID picks the payment state: every fourth invoice is fully paid, the one after it has 5 paid, and
// the other two have nothing paid. ID 4 gives 24 - 24 = 0 owing, ID 5 gives 25 - 5 = 20. Amounts
// start at 20, so a part payment leaves the invoice open. Customer comes in from 0 and is stored
// from 1, to match CustomerAt. Every fifth description is empty, which exercises the default text.
TInvoiceRow InvoiceOf(int32_t Customer, int K, int32_t ID) {
  const double Amount = 20.0 + (ID % 97);
  const double Paid = ID % 4 == 0 ? Amount : ID % 4 == 1 ? 5.0 : 0.0;
  return {ID,   Customer + 1, "I" + std::to_string(ID), ID % 5 ? "Meals" : "", K * 30, Amount,
          Paid, Amount - Paid};
}
// Day 0 of TInvoiceRow::Day. The Cairn side adds it when seeding, the SQLite side only when it
// formats a date, so both must use this same base to print equal dates.
const TDateTime FirstDay = EncodeDate(2024, 1, 1);

// ---- Cairn: the program's data module and export rule on a data directory

class TCairnSide {
 public:
  // The order matters: the data directory is created and the settings that point to it are written
  // before Core is built from those settings, Billing is built on Core, and Seed needs the
  // database that Core holds.
  TCairnSide()
      : FFolder(NewFolder("statement-export-cairn")),
        FSettings((FFolder / "Brondevalle4.ini").string()) {
    bv::CreateDatabase((FFolder / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    FSettings.SetSetting("Mode", "F");
    FSettings.SetSetting("Alias", (FFolder / "data").string());
    fs::create_directories(FFolder / "appdata");
    fs::create_directories(FFolder / "temp");
    Core = std::make_unique<bv::TDataModule1>(FPrompt, FSettings);
    Core->DataModuleCreate({(FFolder / "appdata").string() + "/", (FFolder / "temp").string()});
    Core->cUserRights = "A";
    Billing = std::make_unique<bv::TDataModuleCorvestra>(*Core);
    Billing->DataModuleCreate();
    Seed();
  }
  // Members are destroyed only after this body ends, so both modules are released by hand before
  // their folder is deleted, Billing first because it was built on Core. The error_code form keeps
  // a failed removal from throwing out of a destructor.
  ~TCairnSide() {
    Billing.reset();
    Core.reset();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  std::string FileName() const { return (FFolder / "statements.csv").string(); }

 private:
  // Inserts all three tables' rows in one transaction, with each statement's text set once and
  // only its parameters changing per row.
  void Seed() {
    TCairnDatabase& Database = Core->CairnDatabase1;
    const std::vector<std::string> Tables = {"Customer", "CBalance", "ARInv"};
    Database.StartTransaction(&Tables);
    TCairnQuery Customer, Balance, Invoice;
    for (TCairnQuery* Q : {&Customer, &Balance, &Invoice}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    Customer.SetSQLText(
        "insert into Customer (CustomerID, CustomerNo, CustomerName, AddressLine1, City, "
        "StateProv, ZipCode, Phone, EMail, ShipToName, CustomerType) values (:ID, :No, :Name, "
        ":Address, :City, 'IL', :Zip, :Phone, :EMail, :ShipTo, :Type)");
    Balance.SetSQLText("insert into CBalance (CustomerID, Balance) values (:ID, :Balance)");
    Invoice.SetSQLText(
        "insert into ARInv (ARInvoiceID, CustomerID, InvoiceNo, Description, InvoiceDate, "
        "InvoiceAmount, PaidAmount, DiscTakenAmount, WriteOffAmount, Owing, Posted) values (:ID, "
        ":Customer, :No, :Description, :Date, :Amount, :Paid, 0, 0, :Owing, true)");
    // Invoice IDs run on across customers rather than restarting. The SQLite side counts the same
    // way, and since ID decides amount, payment and description, both counters must stay in step.
    int32_t NextInvoice = 1;
    for (int32_t I = 0; I < Customers; ++I) {
      const TCustomerRow C = CustomerAt(I);
      Customer.ParamByName("ID").SetAsInteger(C.ID);
      Customer.ParamByName("No").SetAsString(C.No);
      Customer.ParamByName("Name").SetAsString(C.Name);
      Customer.ParamByName("Address").SetAsString(C.Address);
      Customer.ParamByName("City").SetAsString(C.City);
      Customer.ParamByName("Zip").SetAsString(C.Zip);
      Customer.ParamByName("Phone").SetAsString(C.Phone);
      Customer.ParamByName("EMail").SetAsString(C.EMail);
      Customer.ParamByName("ShipTo").SetAsString(C.ShipTo);
      Customer.ParamByName("Type").SetAsString(C.Type);
      Customer.ExecSQL();
      Balance.ParamByName("ID").SetAsInteger(C.ID);
      Balance.ParamByName("Balance").SetAsFloat(C.Balance);
      Balance.ExecSQL();
      for (int K = 0; K < InvoicesOf(I); ++K) {
        const TInvoiceRow V = InvoiceOf(I, K, NextInvoice++);
        Invoice.ParamByName("ID").SetAsInteger(V.ID);
        Invoice.ParamByName("Customer").SetAsInteger(V.Customer);
        Invoice.ParamByName("No").SetAsString(V.No);
        Invoice.ParamByName("Description").SetAsString(V.Description);
        Invoice.ParamByName("Date").SetAsDate(FirstDay + V.Day);
        Invoice.ParamByName("Amount").SetAsFloat(V.Amount);
        Invoice.ParamByName("Paid").SetAsFloat(V.Paid);
        Invoice.ParamByName("Owing").SetAsFloat(V.Owing);
        Invoice.ExecSQL();
      }
    }
    Database.Commit(false);
  }
  // FFolder must stay ahead of FSettings, whose initializer builds its path from it; members are
  // initialized in the order of declaration.
  fs::path FFolder;
  TNoPrompts FPrompt;
  bv::TWorkstationSettings FSettings;

 public:
  std::unique_ptr<bv::TDataModule1> Core;
  std::unique_ptr<bv::TDataModuleCorvestra> Billing;
};

// Counted from the generator rather than from either database, so it checks both sides
// independently. The 1 is the header line; 9,000 customers have a balance above 0, which gives
// 9,001.
int64_t ExpectedLines() {
  int64_t Lines = 1;
  for (int32_t I = 0; I < Customers; ++I) Lines += CustomerAt(I).Balance > 0;
  return Lines;
}

void BM_StatementExport_Cairn(benchmark::State& State) {
  // Built on the first call, which RunRatios makes only after starting the engine's components,
  // and before the timed loop begins. Being static, it is seeded once however often the function
  // is called, and not at all if a filter leaves this benchmark out.
  static TCairnSide Side;
  for (auto _ : State) {
    bv::TStatementExport Export(*Side.Core);
    const size_t Written = Export.Run(
        Side.FileName(), {.MaxStatements = MaxStatements, .DefaultDescription = "Statement"});
    // The check runs with the clock stopped because ExpectedLines builds every customer row again.
    // Run's result leaves out the header, hence the + 1.
    State.PauseTiming();
    bench::CheckCount(State, static_cast<int64_t>(Written) + 1, ExpectedLines());
    State.ResumeTiming();
  }
}

// ---- SQLite: the same tables, selections, formatting and writer

std::string Money(double Value) {
  return CurrToStrF(TCurrency::FromScaled(std::llround(Value * TCurrency::Scale)), ffCurrency, 2);
}

class TSqliteSide {
 public:
  TSqliteSide() : FFolder(NewFolder("statement-export-sqlite")) {
    Db.Open(FFolder / "billing.db");
    Db.Exec({
        "PRAGMA synchronous = OFF",
        "CREATE TABLE Customer (CustomerID INTEGER PRIMARY KEY, CustomerNo VARCHAR(10), "
        "CustomerName VARCHAR(40), AddressLine1 VARCHAR(35), AddressLine2 VARCHAR(35), City "
        "VARCHAR(35), StateProv VARCHAR(20), ZipCode VARCHAR(10), Country VARCHAR(20), "
        "Contact VARCHAR(40), Phone VARCHAR(20), Fax VARCHAR(20), EMail VARCHAR(65), "
        "ShipToName VARCHAR(40), ShipToAddressLine1 VARCHAR(35), ShipToAddressLine2 "
        "VARCHAR(35), ShipToCity VARCHAR(35), ShipToStateProv VARCHAR(20), ShipToZipCode "
        "VARCHAR(10), ShipToCountry VARCHAR(20), CustomerType VARCHAR(1))",
        "CREATE INDEX CUSTOMERNO ON Customer (CustomerNo)",
        "CREATE TABLE CBalance (CustomerID INTEGER PRIMARY KEY, Balance NUMERIC)",
        "CREATE TABLE ARInv (ARInvoiceID INTEGER PRIMARY KEY, CustomerID INTEGER, InvoiceNo "
        "VARCHAR(10), Description VARCHAR(60), InvoiceDate INTEGER, InvoiceAmount NUMERIC, "
        "PaidAmount NUMERIC, DiscTakenAmount NUMERIC, WriteOffAmount NUMERIC, Owing NUMERIC, "
        "Posted BOOLEAN)",
        "CREATE INDEX CUSTOMERID ON ARInv (CustomerID)",
        "CREATE INDEX OWING ON ARInv (Owing)",
    });
    Db.Begin();
    // These three statements are local, so they are finalized when the constructor ends;
    // sqlite3_close would refuse to close a connection that still had one.
    TSqliteStatement Customer(
        Db,
        "INSERT INTO Customer (CustomerID, CustomerNo, CustomerName, AddressLine1, "
        "City, StateProv, ZipCode, Phone, EMail, ShipToName, CustomerType) VALUES "
        "(?, ?, ?, ?, ?, 'IL', ?, ?, ?, ?, ?)");
    TSqliteStatement Balance(Db, "INSERT INTO CBalance (CustomerID, Balance) VALUES (?, ?)");
    TSqliteStatement Invoice(
        Db,
        "INSERT INTO ARInv (ARInvoiceID, CustomerID, InvoiceNo, Description, "
        "InvoiceDate, InvoiceAmount, PaidAmount, DiscTakenAmount, WriteOffAmount, "
        "Owing, Posted) VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0, ?, 1)");
    int32_t NextInvoice = 1;
    for (int32_t I = 0; I < Customers; ++I) {
      const TCustomerRow C = CustomerAt(I);
      Customer.Int(1, C.ID).Text(2, C.No).Text(3, C.Name).Text(4, C.Address).Text(5, C.City);
      Customer.Text(6, C.Zip).Text(7, C.Phone).Text(8, C.EMail).Text(9, C.ShipTo).Text(10, C.Type);
      Customer.Execute();
      Balance.Int(1, C.ID).Real(2, C.Balance).Execute();
      for (int K = 0; K < InvoicesOf(I); ++K) {
        const TInvoiceRow V = InvoiceOf(I, K, NextInvoice++);
        // The date is stored as a plain day count from FirstDay. An empty description is bound as
        // an empty text, not as null; Export treats the two alike.
        Invoice.Int(1, V.ID).Int(2, V.Customer).Text(3, V.No).Text(4, V.Description);
        Invoice.Int(5, V.Day).Real(6, V.Amount).Real(7, V.Paid).Real(8, V.Owing).Execute();
      }
    }
    Db.Commit();
  }
  // The file is closed before its folder is removed. Db's own destructor then closes a null
  // handle, which SQLite ignores.
  ~TSqliteSide() {
    Db.Close();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  // The export as the program does it, on SQLite: every open invoice gathered per customer,
  // the newest 24 of each customer written.
  struct TOpen {
    std::string No, Description;
    int64_t Day, ID;
    double Amounts[5];
  };
  // Works in two passes: one scan groups all open invoices by customer in memory, then the owing
  // customers are read in number order and each looks up its group. This avoids a query per
  // customer. Invoices of customers with a zero balance are gathered too but never looked up.
  size_t Export() {
    TSqliteStatement Open(
        Db,
        "SELECT CustomerID, InvoiceNo, Description, InvoiceDate, InvoiceAmount, "
        "PaidAmount, DiscTakenAmount, WriteOffAmount, Owing, ARInvoiceID FROM ARInv "
        "WHERE Owing > 0");
    std::unordered_map<int64_t, std::vector<TOpen>> Invoices;
    while (Open.Row()) {
      TOpen Invoice{Open.Column(1), Open.Column(2), Open.ColumnInt(3), Open.ColumnInt(9), {}};
      // Columns 4 to 8 are the five amounts; the ID comes after them, as column 9. Changing the
      // selected columns means changing these positions.
      for (int I = 0; I < 5; ++I) Invoice.Amounts[I] = Open.ColumnReal(4 + I);
      Invoices[Open.ColumnInt(0)].push_back(std::move(Invoice));
    }
    TSqliteStatement Select(
        Db,
        "SELECT C.CustomerID, C.CustomerNo, C.CustomerName, C.AddressLine1, "
        "C.AddressLine2, C.City, C.StateProv, C.ZipCode, C.Country, C.Contact, "
        "C.Phone, C.Fax, C.EMail, C.ShipToName, C.ShipToAddressLine1, "
        "C.ShipToAddressLine2, C.ShipToCity, C.ShipToStateProv, C.ShipToZipCode, "
        "C.ShipToCountry, C.CustomerType, B.Balance FROM Customer C JOIN CBalance B "
        "ON B.CustomerID = C.CustomerID WHERE B.Balance > 0 ORDER BY C.CustomerNo");
    bv::TMergeFileWriter File((FFolder / "statements.csv").string());
    File.WriteHeader(bv::StatementExportHeader(MaxStatements));
    const std::string Zero = Money(0);
    // One unused statement block: number, description and date empty, then five zero amounts. It
    // must have as many fields as a filled block, eight, or the columns after it would shift.
    const std::vector<std::string> Filler = {"", "", "", Zero, Zero, Zero, Zero, Zero};
    std::vector<std::string> Line;
    size_t Done = 0;
    while (Select.Row()) {
      Line.clear();
      // The first 21 columns are copied as text, nulls as empty fields; column 21, the balance, is
      // formatted as money. With 24 blocks of 8 fields and the closing field, a line has 22 + 192
      // + 1 = 215 fields.
      for (int I = 0; I < 21; ++I) Line.push_back(Select.Column(I));
      Line.push_back(Money(Select.ColumnReal(21)));
      int Blocks = 0;
      if (auto It = Invoices.find(Select.ColumnInt(0)); It != Invoices.end()) {
        std::vector<TOpen>& Rows = It->second;
        const size_t Shown = std::min(Rows.size(), static_cast<size_t>(MaxStatements));
        // Only the first Shown rows need ordering, newest first, with the higher ID first on equal
        // days. Customer 4 has invoices 4, 5 and 6; 4 is paid, so 6 (day 60) comes before 5 (day
        // 30). The seeded data gives a customer at most 23 open invoices, so here Shown is the
        // whole group.
        std::partial_sort(Rows.begin(), Rows.begin() + static_cast<ptrdiff_t>(Shown), Rows.end(),
                          [](const TOpen& A, const TOpen& B) {
                            return A.Day != B.Day ? A.Day > B.Day : A.ID > B.ID;
                          });
        // Blocks is declared outside so that the padding loop below carries on from where this one
        // stops. A customer with one open invoice gets 1 filled block and 23 fillers.
        for (; Blocks < static_cast<int>(Shown); ++Blocks) {
          const TOpen& Invoice = Rows[static_cast<size_t>(Blocks)];
          Line.push_back(Invoice.No);
          Line.push_back(Invoice.Description.empty() ? "Statement" : Invoice.Description);
          Line.push_back(DateToStr(FirstDay + static_cast<double>(Invoice.Day)));
          for (double Amount : Invoice.Amounts) Line.push_back(Money(Amount));
        }
      }
      for (; Blocks < MaxStatements; ++Blocks)
        Line.insert(Line.end(), Filler.begin(), Filler.end());
      Line.push_back("End of Client " + Select.Column(1));
      File.WriteRow(Line);
      ++Done;
    }
    // Closed before returning, so that finishing the file counts in the measured time.
    File.Close();
    return Done;
  }

 private:
  fs::path FFolder;
  TSqliteDatabase Db;
};

void BM_StatementExport_SQLite(benchmark::State& State) {
  // Seeded on the first call, before the loop starts the clock, and kept until the program exits.
  static TSqliteSide Side;
  for (auto _ : State) {
    const size_t Written = Side.Export();
    State.PauseTiming();
    bench::CheckCount(State, static_cast<int64_t>(Written) + 1, ExpectedLines());
    State.ResumeTiming();
  }
}

// Three iterations are fixed, so both sides do the same number of complete exports. Wall time is
// used because writing the file can involve waiting that CPU time would not show. These options
// add suffixes to the reported name, which is why the ratio table looks runs up by the start of
// the name.
BENCHMARK(BM_StatementExport_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StatementExport_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The two names in the row must match the start of the registered function names; renaming a
// benchmark means renaming it here too. The exit code is 1 when RunBenchmarks reports failure, and
// no table is printed then.
int main(int argc, char** argv) {
  // Both sides format with the engine's settings: the United States conventions by default.
  return bench::RunRatios(argc, argv,
                          {{"10,000 customers, up to 24 statements each",
                            "BM_StatementExport_Cairn", "BM_StatementExport_SQLite"}});
}
