// The invoice generation of a month: 3,000 clients, each delivered one item a day on 22 days
// under each of two funding codes (both billed to a third party, one priced by a funder-wide item
// price, one by the item's cost), funder lines detailed by date, one funder invoice per client
// and code ("S"), History rows ticked: 132,000 delivered items become 6,000 invoices with 132,000
// lines, 6,000 History rows and the run's own, in one transaction. The program side runs the
// generation service and writes through the invoice editor; the same work on SQLite: the same
// tables and indexes, the period's delivered items into a temporary table, the same lookups and
// pricing rules, and per invoice the number taken from ARInvCtl, the customer's terms, the first
// location, each line's item read, the header and lines inserted, the History check and row,
// one transaction for the run, written to the operating system without waiting for the disk
// (synchronous off), as the engine writes. Each run starts from a copy of the same seeded data,
// made outside the measurement.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "billing/ar_system_routines.h"
#include "billing/billing_sync.h"
#include "billing/data_module_corvestra.h"
#include "billing/invoice_editor_writer.h"
#include "billing/invoice_generation.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

namespace fs = std::filesystem;
using bench::CopyFiles;
using bench::NewFolder;
using bench::TNoPrompts;
using bench::TProgramModules;
using namespace cairn;

// The sizes both sides share. The expected counts derive from them: 3000 * 2 = 6000 invoices, and
// 6000 * 22 = 132000 lines, one line a day on each invoice.
constexpr int32_t Clients = 3000;
constexpr int32_t Days = 22;
constexpr int32_t InvoicesWanted = Clients * 2;
constexpr int32_t LinesWanted = Clients * 2 * Days;

// Funding code, billed party, method; item delivered under it, its category and price.
struct TFunder {
  const char* Code;
  const char* Method;
  int32_t Item;
};
// Both sides seed by walking this array in order, so delivery numbers agree: the first client's
// first day gives 1 to OAA and 2 to MED.
constexpr TFunder Funders[] = {{"OAA", "I", 101}, {"MED", "C", 102}};

// Runs from C10000 to C12999 and stays within the seven characters of the CLIENT_ID column.
std::string ClientID(int32_t I) {
  return "C" + std::to_string(10000 + I);
}
// Names repeat, so they do not identify a client: clients 0 and 997 are both Last0. Lookups go by
// person or client number.
std::string LastName(int32_t I) {
  return "Last" + std::to_string(I % 997);
}
std::string FirstName(int32_t I) {
  return "First" + std::to_string(I % 389);
}
// Every third client, starting with client 0, has an empty URN, so the line texts are built both
// with and without one.
std::string URN(int32_t I) {
  return I % 3 ? "U" + std::to_string(I) : std::string();
}
// D counts from 0, so Days = 22 covers 1 to 22 November 2026. All of it must stay inside the
// period set in RunOptions, or the expected counts no longer hold.
TDateTime DayOf(int32_t D) {
  return EncodeDate(2026, 11, 1 + D);
}

// Both sides take their options from here, so a change to the period or the invoice date reaches
// both. PostToHistory has to stay on for the History counts checked after each run.
bv::TGenerateOptions RunOptions() {
  bv::TGenerateOptions O;
  O.StartDate = EncodeDate(2026, 11, 1);
  O.EndDate = EncodeDate(2026, 11, 30);
  O.InvoiceDate = EncodeDate(2026, 12, 1);
  O.Payers = bv::gpPrivateAndThirdParty;
  O.PostToHistory = true;
  return O;
}

// ---- The program side

class TCairnSide {
 public:
  // Fills the template once. The modules opened here are local to the constructor, so they are
  // gone before Reset copies the files they were using.
  TCairnSide()
      : FTemplate(NewFolder("generate-invoices-cairn-template")),
        FWork(NewFolder("generate-invoices-cairn")),
        FFolder(NewFolder("generate-invoices-cairn-settings")) {
    bv::CreateDatabase((FTemplate / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    TProgramModules Seed(FTemplate / "data", FFolder);
    TCairnDatabase& Database = Seed.Core->CairnDatabase1;
    const std::vector<std::string> Tables{"Clients", "Fundsrcs",   "Items",
                                          "Pricing", "Deliveries", "Delivered_Items"};
    // The list names each table written up to the commit below. Keep it in step when the seeding
    // gains a table.
    Database.StartTransaction(&Tables);
    for (const TFunder& F : Funders) {
      Seed.Run(std::string("insert into Fundsrcs (FUND_CD, FUND_SRCE, BILLED_PARTY, "
                           "REIMBURSEMENT_METHOD) values ('") +
               F.Code + "', 'Funder " + F.Code + "', '3', '" + F.Method + "')");
      Seed.Run("insert into Items (ITEM_ID, MEAL, MEAL_ITEM, BILLED_AMOUNT) values (" +
               std::to_string(F.Item) + ", 'L ', 'Lunch " + F.Code + "', 4.25)");
    }
    // Person 0 and service 0 belong to no seeded client or delivery, as both are numbered from 1.
    // OAA therefore has a price of 5.5 for item 101, different from the item's own 4.25, which
    // shows the pricing rule at work.
    Seed.Run(
        "insert into Pricing (Person_ID, Service_ID, Fund_CD, Unit, Amount, Method) values "
        "(0, 0, 'OAA', '101', 5.5, 'F')");
    TCairnQuery Client, Delivery, Item;
    // The queries are created outside the module, so they need its session and database names for
    // their inserts to belong to the transaction started above.
    for (TCairnQuery* Q : {&Client, &Delivery, &Item}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    Client.SetSQLText(
        "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, URN) values (:P, :C, "
        ":L, :F, :U)");
    Delivery.SetSQLText(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, Svcs_Used, "
        "Funding_Desc, Delivery_Status) values (:D, :Dt, :P, :C, 1, :F, 'D')");
    Item.SetSQLText(
        "insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Service_ID, Item_ID, "
        "Quantity) values (:D, :Dt, :P, 1, :I, 1)");
    // Runs on across clients and is never restarted, ending at 3000 * 22 * 2 = 132000. Each
    // delivery gets exactly one delivered item, tied to it by this number.
    int64_t ID = 0;
    for (int32_t I = 0; I < Clients; ++I) {
      // Persons are numbered from 1 while ClientID, the names and the URN take the index from 0,
      // so person 1 is client C10000. The SQLite side seeds the same way.
      Client.ParamByName("P").SetAsInteger(I + 1);
      Client.ParamByName("C").SetAsString(ClientID(I));
      Client.ParamByName("L").SetAsString(LastName(I));
      Client.ParamByName("F").SetAsString(FirstName(I));
      Client.ParamByName("U").SetAsString(URN(I));
      Client.ExecSQL();
      for (int32_t D = 0; D < Days; ++D)
        for (const TFunder& F : Funders) {
          ++ID;
          Delivery.ParamByName("D").SetAsLargeInt(ID);
          Delivery.ParamByName("Dt").SetAsDate(DayOf(D));
          Delivery.ParamByName("P").SetAsInteger(I + 1);
          Delivery.ParamByName("C").SetAsString(ClientID(I));
          Delivery.ParamByName("F").SetAsString(F.Code);
          Delivery.ExecSQL();
          Item.ParamByName("D").SetAsLargeInt(ID);
          Item.ParamByName("Dt").SetAsDate(DayOf(D));
          Item.ParamByName("P").SetAsInteger(I + 1);
          Item.ParamByName("I").SetAsInteger(F.Item);
          Item.ExecSQL();
        }
    }
    Database.Commit(false);
    // Runs after the commit, when the seeded clients and items are complete. The SQLite side has
    // no such step and inserts its Customer and Item rows directly.
    bv::TBillingSync Sync(*Seed.Billing);
    Sync.SynchronizeClients();
    Sync.SynchronizeItems();
    // Set in the template so that every copy carries it. Lines by date and one funder invoice per
    // client and code are what make 22 lines on each of 6,000 invoices.
    Seed.Run(
        "update Company set ClientInvoiceLineItems = 'D', FunderInvoiceLineItems = 'D', "
        "FunderInvoicingMethod = 'S'");
  }
  // The error_code form keeps a folder that cannot be removed from throwing out of the destructor,
  // which runs at program exit because the object is static.
  ~TCairnSide() {
    std::error_code Ignored;
    for (const fs::path& Folder : {FTemplate, FWork, FFolder}) fs::remove_all(Folder, Ignored);
  }
  // Copies the data only, while the settings folder is shared by all runs. The modules of the
  // previous run must be closed before this is called, since it writes over the folder they had
  // open.
  std::unique_ptr<TProgramModules> Reset() {
    CopyFiles(FTemplate / "data", FWork);
    return std::make_unique<TProgramModules>(FWork, FFolder);
  }

 private:
  fs::path FTemplate, FWork, FFolder;
};

void BM_GenerateMonth_Cairn(benchmark::State& State) {
  // Seeded on the first call, before the loop starts, so the cost of filling the template is not
  // measured.
  static TCairnSide Side;
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<TProgramModules> Modules = Side.Reset();
    State.ResumeTiming();
    {
      // The writer and the run both refer to Modules. The inner block ends them before the modules
      // are closed, and their clean-up still counts in the measured time.
      bv::TEditorInvoiceWriter Writer(*Modules->Core);
      bv::TInvoiceGeneration Run(*Modules->Billing, Writer);
      const bv::TGenerationResult Result = Run.Run(RunOptions());
      bench::CheckCount(State, Result.Count, InvoicesWanted);
    }
    // The counts are checked with the clock stopped. They come from the stored tables, so they
    // confirm what was written and not just what the run reported.
    State.PauseTiming();
    bench::CheckCount(State, Modules->Count("ARInv"), InvoicesWanted);
    bench::CheckCount(State, Modules->Count("ARInvDet"), LinesWanted);
    // One row for each of the 6,000 invoices and one for the run itself make 6,001.
    bench::CheckCount(State, Modules->Count("History"), InvoicesWanted + 1);
    // Closed while the clock is stopped, and before the next Reset copies over the same folder.
    Modules.reset();
    State.ResumeTiming();
  }
}

// ---- The SQLite side

int32_t DayNumber(TDateTime Date) {
  // The whole part of a date value is its day, so the floor drops the time. Dates are stored and
  // compared as these integers on the SQLite side, and seeding and selection must both use this.
  return static_cast<int32_t>(std::floor(Date));
}

// Keeps a template and a working file in one folder. Generate is static and works on the
// connection it is given, so it must receive a fresh one from Reset.
class TSqliteSide {
 public:
  TSqliteSide() : FFolder(NewFolder("generate-invoices-sqlite")) {
    FTemplate = FFolder / "template.db";
    FWork = FFolder / "work.db";
    TSqliteDatabase Db(FTemplate);
    // ARInv, Customer and Item use an INTEGER PRIMARY KEY, which SQLite makes the rowid itself, so
    // they need no separate index for it. The index names carry a table prefix where they would
    // clash, because SQLite wants them unique in the whole database.
    Db.Exec({
        "CREATE TABLE Clients (PERSON_ID INTEGER, CLIENT_ID VARCHAR(7), LAST_NAME "
        "VARCHAR(25), FIRST_NAME VARCHAR(15), URN VARCHAR(25), PLEDGE_METHOD VARCHAR(1), "
        "PLEDGE_PERIOD VARCHAR(2), PLEDGE_AMOUNT NUMERIC)",
        "CREATE INDEX CLIENTS_PERSON_ID ON Clients (PERSON_ID)",
        "CREATE TABLE Fundsrcs (FUND_CD VARCHAR(5), BILLED_PARTY VARCHAR(1), "
        "REIMBURSEMENT_METHOD VARCHAR(1), REIMBURSEMENT_RATE NUMERIC, REIMBURSEMENT_PERIOD "
        "VARCHAR(1))",
        "CREATE TABLE FundUses (PERSON_ID INTEGER, SERVICE_ID INTEGER, FUND_CD VARCHAR(3), "
        "REIMBURSEMENT_METHOD VARCHAR(1), REIMBURSEMENT_RATE NUMERIC, REIMBURSEMENT_PERIOD "
        "VARCHAR(1))",
        "CREATE TABLE Pricing (Person_ID INTEGER, Service_ID INTEGER, Fund_CD VARCHAR(3), "
        "Unit VARCHAR(3), Amount NUMERIC, Method VARCHAR(1))",
        "CREATE TABLE Items (ITEM_ID INTEGER, MEAL VARCHAR(2), MEAL_ITEM VARCHAR(40), "
        "BILLED_AMOUNT NUMERIC)",
        "CREATE INDEX ITEMS_ITEM_ID ON Items (ITEM_ID)",
        "CREATE TABLE Deliveries (Deliv_ID INTEGER, Deliv_Dt INTEGER, Person_ID INTEGER, "
        "Client_ID VARCHAR(7), Svcs_Used INTEGER, Funding_Desc VARCHAR(50), "
        "Delivery_Status VARCHAR(1))",
        "CREATE INDEX DELIVERIES_DELIV_DT ON Deliveries (Deliv_Dt)",
        "CREATE INDEX DELIVERIES_DELIV_ID ON Deliveries (Deliv_ID)",
        "CREATE INDEX DELIVERIES_PERSON_ID ON Deliveries (Person_ID)",
        "CREATE TABLE Delivered_Items (Record_ID INTEGER PRIMARY KEY, Deliv_ID INTEGER, "
        "Deliv_Dt INTEGER, Person_ID INTEGER, Service_ID INTEGER, Item_ID INTEGER, Quantity "
        "INTEGER)",
        "CREATE INDEX DELIVERED_ITEMS_DELIV_DT ON Delivered_Items (Deliv_Dt)",
        "CREATE INDEX DELIVERED_ITEMS_DELIV_ID ON Delivered_Items (Deliv_ID)",
        "CREATE INDEX DELIVERED_ITEMS_PERSON_ID ON Delivered_Items (Person_ID)",
        "CREATE TABLE History (Person_ID INTEGER, Client_ID VARCHAR(50), Tran_Date REAL, "
        "User VARCHAR(50), Event VARCHAR(250), Event_Date INTEGER)",
        "CREATE TABLE Customer (CustomerID INTEGER PRIMARY KEY, CustomerNo VARCHAR(10), "
        "CustomerName VARCHAR(40), CustomerType VARCHAR(1), NetDays SMALLINT, DiscPC REAL, "
        "DiscDays SMALLINT, COD BOOLEAN, Suspended BOOLEAN, Tax1ID INTEGER, Tax2ID INTEGER, "
        "Tax1Exempt VARCHAR(20), Tax2Exempt VARCHAR(20))",
        "CREATE INDEX CUSTOMERNO ON Customer (CustomerNo)",
        "CREATE TABLE Item (ItemID INTEGER PRIMARY KEY, ItemNo VARCHAR(20), ItemDescription "
        "VARCHAR(40), UnitPrice NUMERIC, TaxCodes VARCHAR(3), Suspended BOOLEAN)",
        "CREATE INDEX ITEMNO ON Item (ItemNo)",
        "CREATE TABLE WareHse (WarehouseID INTEGER PRIMARY KEY, WarehouseName VARCHAR(40))",
        "INSERT INTO WareHse VALUES (1, 'Main')",
        "CREATE TABLE ARInvCtl (NextInvoiceID INTEGER, NextInvoiceNo INTEGER)",
        "INSERT INTO ARInvCtl VALUES (1, 10001)",
        "CREATE TABLE ARInv (ARInvoiceID INTEGER PRIMARY KEY, CustomerID INTEGER, InvoiceNo "
        "VARCHAR(10), WarehouseID INTEGER, Description VARCHAR(60), InvoiceDate INTEGER, "
        "InvoiceAmount NUMERIC, PaidAmount NUMERIC, DiscTakenAmount NUMERIC, WriteOffAmount "
        "NUMERIC, Owing NUMERIC, DiscPC REAL, DiscDays SMALLINT, NetDays SMALLINT, COD "
        "BOOLEAN, GLPeriod SMALLINT, GLYear SMALLINT, Printed BOOLEAN, Posted BOOLEAN, "
        "Tax1ID INTEGER, Tax2ID INTEGER, TaxableAmount1 NUMERIC, TaxableAmtCode1 VARCHAR(1), "
        "Recip_ID VARCHAR(7), CustomerType VARCHAR(1), Fund_Cd VARCHAR(5))",
        "CREATE INDEX CUSTOMERIDINVOICENO ON ARInv (CustomerID, InvoiceNo)",
        "CREATE INDEX INVOICENO ON ARInv (InvoiceNo)",
        "CREATE INDEX ARINV_CUSTOMERID ON ARInv (CustomerID)",
        "CREATE INDEX GLYEAR ON ARInv (GLYear)",
        "CREATE INDEX GLPERIOD ON ARInv (GLPeriod)",
        "CREATE INDEX POSTED ON ARInv (Posted)",
        "CREATE INDEX PRINTED ON ARInv (Printed)",
        "CREATE INDEX INVOICEDATEINVOICENODESC ON ARInv (InvoiceDate DESC, InvoiceNo DESC)",
        "CREATE INDEX OWING ON ARInv (Owing)",
        "CREATE INDEX RECIP_ID ON ARInv (Recip_ID)",
        "CREATE TABLE ARInvDet (ARInvoiceID INTEGER, Seq INTEGER, Quantity REAL, ItemID "
        "INTEGER, UnitPrice NUMERIC, TaxCodes VARCHAR(3), ItemOvDesc VARCHAR(75), PRIMARY "
        "KEY (ARInvoiceID, Seq))",
        "CREATE INDEX ARINVDET_ITEMID ON ARInvDet (ItemID)",
    });
    // A single transaction for the seeding, as SQLite would otherwise commit after every insert.
    Db.Begin();
    {
      // These statements live in a block of their own so that they end before the commit and the
      // close: SQLite does not fully close a connection that still has unfinished statements.
      TSqliteStatement Funder(Db, "INSERT INTO Fundsrcs VALUES (?, '3', ?, NULL, NULL)");
      TSqliteStatement CoreItem(Db, "INSERT INTO Items VALUES (?, 'L ', ?, 4.25)");
      TSqliteStatement Item(Db, "INSERT INTO Item VALUES (?, ?, ?, 4.25, NULL, 0)");
      TSqliteStatement Customer(
          Db,
          "INSERT INTO Customer VALUES (?, ?, ?, ?, 30, NULL, NULL, 0, 0, NULL, "
          "NULL, NULL, NULL)");
      // The funders come first, so OAA is customer 10000, MED is 10001 and the clients follow from
      // 10002. Generate finds customers by CustomerNo, so the order only has to be unique.
      int32_t CustomerID = 10000;
      for (const TFunder& F : Funders) {
        Funder.Text(1, F.Code).Text(2, F.Method).Execute();
        CoreItem.Int(1, F.Item).Text(2, std::string("Lunch ") + F.Code).Execute();
        Item.Int(1, F.Item).Text(2, std::to_string(F.Item)).Text(3, "Lunch").Execute();
        // A second billing item for each funder's item, 1101 under number P101 for item 101. The
        // generation looks up the plain number, so it finds 101 and not this one.
        Item.Int(1, F.Item + 1000)
            .Text(2, "P" + std::to_string(F.Item))
            .Text(3, "Pledge")
            .Execute();
        Customer.Int(1, CustomerID++).Text(2, F.Code).Text(3, F.Code).Text(4, "F").Execute();
      }
      Db.Exec("INSERT INTO Pricing VALUES (0, 0, 'OAA', '101', 5.5, 'F')");
      TSqliteStatement Client(Db, "INSERT INTO Clients VALUES (?, ?, ?, ?, ?, NULL, NULL, NULL)");
      TSqliteStatement Delivery(Db, "INSERT INTO Deliveries VALUES (?, ?, ?, ?, 1, ?, 'D')");
      TSqliteStatement Delivered(Db,
                                 "INSERT INTO Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, "
                                 "Service_ID, Item_ID, Quantity) VALUES (?, ?, ?, 1, ?, 1)");
      // The same numbering as on the other side: a client's 44 deliveries are consecutive, so
      // client 1 starts at 45.
      int64_t ID = 0;
      for (int32_t I = 0; I < Clients; ++I) {
        Client.Int(1, I + 1).Text(2, ClientID(I)).Text(3, LastName(I)).Text(4, FirstName(I));
        Client.Text(5, URN(I)).Execute();
        Customer.Int(1, CustomerID++).Text(2, ClientID(I)).Text(3, LastName(I)).Text(4, "C");
        Customer.Execute();
        for (int32_t D = 0; D < Days; ++D)
          for (const TFunder& F : Funders) {
            ++ID;
            Delivery.Int(1, ID).Int(2, DayNumber(DayOf(D))).Int(3, I + 1).Text(4, ClientID(I));
            Delivery.Text(5, F.Code).Execute();
            Delivered.Int(1, ID).Int(2, DayNumber(DayOf(D))).Int(3, I + 1).Int(4, F.Item);
            Delivered.Execute();
          }
      }
    }
    Db.Commit();
    // Closed here so that the template is a complete file on disk before Reset copies it.
    Db.Close();
  }
  ~TSqliteSide() {
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  TSqliteDatabase Reset() {
    // Replaces the file of the previous run, whose connection must be closed by then.
    fs::copy_file(FTemplate, FWork, fs::copy_options::overwrite_existing);
    TSqliteDatabase Db(FWork);
    // SQLite keeps this setting per connection and not in the file, so it has to be given again
    // after each open.
    Db.Exec("PRAGMA synchronous = OFF");
    return Db;
  }

  // The same run: the guard, the selection, the lookups, the pricing and the writing.
  static int32_t Generate(TSqliteDatabase& Db, const bv::TGenerateOptions& O) {
    // Both ends are included, as BETWEEN includes them: the run covers 1 to 30 November.
    const int32_t Start = DayNumber(O.StartDate), End = DayNumber(O.EndDate);
    {
      // Only the cost of the lookup matters. History is empty in a fresh copy, so the count is 0
      // and nothing depends on it.
      TSqliteStatement Guard(Db, "SELECT COUNT(*) FROM History WHERE Event = ?");
      Guard.Text(1, bv::GeneratedEventText(O.StartDate, O.EndDate));
      Guard.Row();
      Guard.Reset();
    }
    {
      // A temporary table belongs to the connection and does not go into the working file. Both
      // date columns are filtered, so a delivery and its item must each lie in the period.
      TSqliteStatement Select(
          Db,
          "CREATE TEMP TABLE MemDeliveries AS SELECT D.Person_ID, D.Client_ID, "
          "D.Svcs_Used AS Service_ID, D.Deliv_ID, D.Deliv_Dt, D.Funding_Desc, "
          "I.Quantity, I.Item_ID, CASE WHEN D.Delivery_Status = 'C' THEN "
          "'Complimentary' ELSE '' END AS Comp FROM Deliveries D JOIN "
          "Delivered_Items I ON I.Deliv_ID = D.Deliv_ID WHERE D.Deliv_Dt BETWEEN "
          "?1 AND ?2 AND I.Deliv_Dt BETWEEN ?1 AND ?2 ORDER BY D.Person_ID, Comp, "
          "I.Item_ID");
      // Two bindings serve all four bounds, because the numbered parameters ?1 and ?2 are each
      // used twice.
      Select.Int(1, Start).Int(2, End).Execute();
    }
    // The lookups, as the program reads them once.
    std::map<std::string, std::pair<std::string, std::string>> FundSrcs;
    {
      TSqliteStatement Q(Db, "SELECT FUND_CD, BILLED_PARTY, REIMBURSEMENT_METHOD FROM Fundsrcs");
      while (Q.Row()) FundSrcs[Q.Column(0)] = {Q.Column(1), Q.Column(2)};
    }
    // The seed puts no rows in FundUses, so this map is empty here and each pair falls back on its
    // funder's own method.
    std::map<std::pair<int64_t, std::string>, std::string> FundUses;
    {
      TSqliteStatement Q(Db, "SELECT PERSON_ID, FUND_CD, REIMBURSEMENT_METHOD FROM FundUses");
      while (Q.Row()) FundUses[{Q.ColumnInt(0), Q.Column(1)}] = Q.Column(2);
    }
    // Grouped by funding code, as a charge is looked for among one code's rows. A NULL amount
    // becomes nullopt, so that it stays distinct from a price of 0.
    std::map<std::string, std::vector<bv::TPriceRow>> Prices;
    {
      TSqliteStatement Q(
          Db, "SELECT Person_ID, Service_ID, Fund_CD, Unit, Amount, Method FROM Pricing");
      while (Q.Row())
        Prices[Q.Column(2)].push_back({static_cast<int32_t>(Q.ColumnInt(0)),
                                       static_cast<int32_t>(Q.ColumnInt(1)), Q.Column(3),
                                       Q.IsNull(4) ? std::nullopt : std::optional(Q.ColumnReal(4)),
                                       Q.Column(5)});
    }
    // Held in the order description, meal, billed amount, which the unpacking in the line loop
    // relies on.
    std::map<int64_t, std::tuple<std::string, std::string, double>> Items;
    {
      TSqliteStatement Q(Db, "SELECT ITEM_ID, MEAL_ITEM, MEAL, BILLED_AMOUNT FROM Items");
      while (Q.Row()) Items[Q.ColumnInt(0)] = {Q.Column(1), Q.Column(2), Q.ColumnReal(3)};
    }
    // Keyed by the numbers as text, since billing knows items and customers by number: item 101 is
    // looked up as "101" and a funder by its code.
    std::map<std::string, int64_t> BillingItems, Customers;
    {
      TSqliteStatement Q(Db, "SELECT ItemNo, ItemID FROM Item");
      while (Q.Row()) BillingItems[Q.Column(0)] = Q.ColumnInt(1);
      TSqliteStatement C(Db, "SELECT CustomerNo, CustomerID FROM Customer");
      while (C.Row()) Customers[C.Column(0)] = C.ColumnInt(1);
    }
    std::map<int64_t, std::pair<std::string, bv::TClientName>> ClientRows;
    {
      TSqliteStatement Q(Db,
                         "SELECT PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, URN FROM Clients");
      while (Q.Row())
        ClientRows[Q.ColumnInt(0)] = {Q.Column(1), {Q.Column(2), Q.Column(3), Q.Column(4)}};
    }
    struct TRow {
      int64_t Person;
      std::string Fund;
      int64_t Service, Item;
      bool Comp;
      int64_t Day;
      double Quantity;
    };
    std::vector<TRow> Rows;
    {
      TSqliteStatement Q(
          Db,
          "SELECT Person_ID, Funding_Desc, Service_ID, Item_ID, Comp, Deliv_Dt, Quantity "
          "FROM MemDeliveries");
      while (Q.Row())
        Rows.push_back({Q.ColumnInt(0), Q.Column(1), Q.ColumnInt(2), Q.ColumnInt(3),
                        Q.Column(4) == "Complimentary", Q.ColumnInt(5), Q.ColumnReal(6)});
    }
    // The loops below depend on this order. Person and fund must come first to match Pairs, then
    // the fields that form a group, and the day last so that equal days stand together. SQLite's
    // default text order and std::string both compare bytes, so the two sequences agree.
    std::sort(Rows.begin(), Rows.end(), [](const TRow& A, const TRow& B) {
      return std::tie(A.Person, A.Fund, A.Service, A.Comp, A.Item, A.Day) <
             std::tie(B.Person, B.Fund, B.Service, B.Comp, B.Item, B.Day);
    });
    // One entry for each invoice to write, 3000 * 2 = 6000. MED sorts before OAA, so person 1 gets
    // invoice 1 for MED and invoice 2 for OAA.
    std::vector<std::pair<int64_t, std::string>> Pairs;
    {
      TSqliteStatement Q(Db,
                         "SELECT DISTINCT Person_ID, Funding_Desc FROM Deliveries WHERE Deliv_Dt "
                         "BETWEEN ? AND ? ORDER BY Person_ID, Funding_Desc");
      Q.Int(1, Start).Int(2, End);
      while (Q.Row()) Pairs.emplace_back(Q.ColumnInt(0), Q.Column(1));
    }

    Db.Begin();
    // The statements are prepared once and rebound for each invoice, so parsing the SQL is not
    // repeated 6,000 times.
    TSqliteStatement TakeNumbers(Db, "SELECT NextInvoiceID, NextInvoiceNo FROM ARInvCtl");
    TSqliteStatement MoveNumbers(Db, "UPDATE ARInvCtl SET NextInvoiceID = ?, NextInvoiceNo = ?");
    TSqliteStatement Terms(Db,
                           "SELECT NetDays, DiscPC, DiscDays, COD, Tax1ID, Tax2ID, CustomerType, "
                           "Suspended FROM Customer WHERE CustomerID = ?");
    TSqliteStatement Warehouse(Db,
                               "SELECT WarehouseID FROM WareHse ORDER BY WarehouseName LIMIT 1");
    TSqliteStatement ItemRow(Db,
                             "SELECT UnitPrice, TaxCodes, Suspended FROM Item WHERE ItemID = ?");
    // Takes 19 values. The zeros written into the text do not count, so parameter 8 is Owing and
    // parameter 15 is Tax1ID; a new column shifts the numbers used further down.
    TSqliteStatement Header(
        Db,
        "INSERT INTO ARInv (ARInvoiceID, CustomerID, InvoiceNo, WarehouseID, "
        "Description, InvoiceDate, InvoiceAmount, PaidAmount, DiscTakenAmount, "
        "WriteOffAmount, Owing, DiscPC, DiscDays, NetDays, COD, GLPeriod, GLYear, "
        "Printed, Posted, Tax1ID, Tax2ID, Recip_ID, CustomerType, Fund_Cd) VALUES "
        "(?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?, ?, ?, ?, ?, 0, 0, ?, ?, ?, ?, ?)");
    TSqliteStatement Line(Db, "INSERT INTO ARInvDet VALUES (?, ?, ?, ?, ?, ?, ?)");
    TSqliteStatement HistoryCheck(
        Db,
        "SELECT COUNT(*) FROM History WHERE Person_ID = ? AND Tran_Date >= ? "
        "AND Event = ?");
    TSqliteStatement History(Db, "INSERT INTO History VALUES (?, ?, ?, 'Bench', ?, NULL)");
    int32_t Count = 0;
    // Worked out once, since all invoices of the run carry the same date.
    const int32_t Period = bv::InvoiceGLPeriod(0, O.InvoiceDate);
    const int32_t Year = bv::InvoiceGLYear(0, O.InvoiceDate);
    // A cursor into Rows that only moves forward, so the rows are skipped over once for the whole
    // run and not searched again for each pair.
    size_t At = 0;
    for (const auto& [Person, Fund] : Pairs) {
      // Passes the rows that sort before this pair, including those just billed to the previous
      // one, because the line loop does not move At itself.
      while (At < Rows.size() && std::tie(Rows[At].Person, Rows[At].Fund) < std::tie(Person, Fund))
        ++At;
      const auto& [Client_ID, Name] = ClientRows[Person];
      const auto& [Party0, SrcMethod] = FundSrcs[Fund];
      const std::string Party = bv::BilledPartyOf(Party0);
      const auto Use = FundUses.find({Person, Fund});
      // A method set for this person and code is offered first, the funder's second. An empty
      // string stands for no entry of the person's own.
      const std::string Method =
          bv::ReimbursementMethodOf(Use == FundUses.end() ? "" : Use->second, SrcMethod);
      struct TLine {
        double Quantity;
        int64_t ItemID;
        double Price;
        std::string Text;
      };
      std::vector<TLine> Lines;
      // Has no step of its own: R jumps to E at the end of each group. The loop ends at the first
      // row of another person or fund.
      for (size_t R = At; R < Rows.size() && Rows[R].Person == Person && Rows[R].Fund == Fund;) {
        size_t E = R;
        double Quantity = 0;
        // Finds the end of the group with the same item, service and Comp, and adds up its
        // quantity. A seeded group has 22 rows of 1, giving 22.
        while (E < Rows.size() && Rows[E].Person == Person && Rows[E].Fund == Fund &&
               Rows[E].Item == Rows[R].Item && Rows[E].Service == Rows[R].Service &&
               Rows[E].Comp == Rows[R].Comp)
          Quantity += Rows[E++].Quantity;
        const auto& [Meal_Item, Meal, Billed] = Items[Rows[R].Item];
        // Carries the quantity of the whole group, because the charge is decided once per group
        // and then used for each of its days.
        const bv::TItemRow Row{static_cast<int32_t>(Person),
                               static_cast<int32_t>(Rows[R].Service),
                               static_cast<int32_t>(Rows[R].Item),
                               Meal_Item,
                               Meal,
                               Rows[R].Comp,
                               Quantity,
                               Billed};
        // With the seeded rows, OAA goes through its price rows and MED takes the charge from the
        // item row, whose billed amount is 4.25.
        const double Charge =
            Method == "I" ? bv::ItemMethodCharge(Prices[Fund], Row, Party) : Row.UnitCharge();
        // Uses at, so an item without a billing counterpart throws and does not produce a line
        // with item 0.
        const int64_t ItemID = BillingItems.at(std::to_string(Row.Item_ID));
        // Splits the group into one line per day. Rows of the same day are added together, so two
        // rows of 1 on one day would give a single line of 2; the seed gives 22 lines of 1.
        for (size_t D = R; D < E;) {
          double DayQuantity = 0;
          const int64_t Day = Rows[D].Day;
          for (; D < E && Rows[D].Day == Day; ++D) DayQuantity += Rows[D].Quantity;
          Lines.push_back({DayQuantity, ItemID, Charge,
                           bv::DetailedLineText(Party, Row, Name, static_cast<TDateTime>(Day))});
        }
        R = E;
      }
      // The funder invoice of the pair, as the editor writes it.
      const int64_t CustomerID = Customers.at(Fund);
      // Read again for every invoice, so it sees the update made for the one before: 1 and 10001
      // first, then 2 and 10002.
      TakeNumbers.Row();
      const int64_t InvoiceID = TakeNumbers.ColumnInt(0), InvoiceNo = TakeNumbers.ColumnInt(1);
      // The values are copied out first, since the columns can no longer be read after the reset.
      // The reset also ends the read before the same row is updated.
      TakeNumbers.Reset();
      MoveNumbers.Int(1, InvoiceID + 1).Int(2, InvoiceNo + 1).Execute();
      Terms.Int(1, CustomerID).Row();
      const int64_t NetDays = Terms.ColumnInt(0);
      Terms.Reset();
      Warehouse.Row();
      const int64_t WarehouseID = Warehouse.ColumnInt(0);
      Warehouse.Reset();
      double Total = 0;
      int Seq = 0;
      for (const TLine& L : Lines) {
        // The item is read for every line, even when it repeats, because that lookup is part of
        // the work being compared.
        ItemRow.Int(1, L.ItemID).Row();
        const std::string Codes = ItemRow.Column(1);
        ItemRow.Reset();
        // Each line amount is brought to whole cents before it is added, so the total equals the
        // sum of the line amounts. A line of 1 at 4.25 becomes 425 cents and adds 4.25.
        Total += bv::RoundIt(L.Quantity * L.Price * 100) / 100;
        Line.Int(1, InvoiceID).Int(2, ++Seq).Real(3, L.Quantity).Int(4, L.ItemID);
        Line.Real(5, L.Price).Text(6, Codes).Text(7, L.Text).Execute();
      }
      // Written after the lines because the total is known only then. The lines already carry the
      // InvoiceID, which was taken beforehand.
      Header.Int(1, InvoiceID).Int(2, CustomerID).Text(3, std::to_string(InvoiceNo));
      Header.Int(4, WarehouseID)
          .Text(5, bv::FunderInvoiceDescription(true, O.StartDate, O.EndDate, Name));
      // The total goes into both the amount and the owing column, as nothing has been paid yet.
      Header.Int(6, DayNumber(O.InvoiceDate)).Real(7, Total).Real(8, Total).Null(9).Null(10);
      Header.Int(11, NetDays).Int(12, 0).Int(13, Period).Int(14, Year).Null(15).Null(16);
      Header.Text(17, Client_ID).Text(18, "F").Text(19, Fund).Execute();
      ++Count;
      const std::string Event = bv::FunderHistoryEvent(Fund, O.StartDate, O.EndDate, Total);
      // Looks back from the start of yesterday for the same event text, which would mean that this
      // invoice is already recorded for the person. In a fresh copy none is found, so each invoice
      // adds its row.
      HistoryCheck.Int(1, Person).Real(2, Today() - 1).Text(3, Event).Row();
      const bool Found = HistoryCheck.ColumnInt(0) > 0;
      HistoryCheck.Reset();
      if (!Found) History.Int(1, Person).Text(2, Client_ID).Real(3, Now()).Text(4, Event).Execute();
    }
    // The run's own row has no person or client. Its text is the one the guard at the top searches
    // for, so a second run on the same file would count 1 there.
    History.Null(1).Null(2).Real(3, Now()).Text(4, bv::GeneratedEventText(O.StartDate, O.EndDate));
    History.Execute();
    Db.Commit();
    // Dropped after the commit but inside the measured time, as clearing up is part of the run.
    Db.Exec("DROP TABLE MemDeliveries");
    return Count;
  }

 private:
  fs::path FFolder, FTemplate, FWork;
};

void BM_GenerateMonth_SQLite(benchmark::State& State) {
  // Built on the first call, before the clock starts, like its counterpart.
  static TSqliteSide Side;
  for (auto _ : State) {
    State.PauseTiming();
    TSqliteDatabase Db = Side.Reset();
    State.ResumeTiming();
    bench::CheckCount(State, TSqliteSide::Generate(Db, RunOptions()), InvoicesWanted);
    State.PauseTiming();
    bench::CheckCount(State, Db.Count("ARInv"), InvoicesWanted);
    bench::CheckCount(State, Db.Count("ARInvDet"), LinesWanted);
    bench::CheckCount(State, Db.Count("History"), InvoicesWanted + 1);
    // Closes the connection while the clock is stopped, so that the next Reset can replace the
    // working file.
    Db.Close();
    State.ResumeTiming();
  }
}

// Real time is used because CPU time would leave out waiting on file writes. One iteration is a
// whole month's generation.
BENCHMARK(BM_GenerateMonth_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_GenerateMonth_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The two names must be spelled exactly as the functions registered above, since they are given
  // here only as text.
  return bench::RunRatios(argc, argv,
                          {{"3,000 clients x 22 days x 2 codes: 6,000 invoices",
                            "BM_GenerateMonth_Cairn", "BM_GenerateMonth_SQLite"}},
                          58);
}
