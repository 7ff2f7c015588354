// The synchronisation of billing customers and items with the core tables: 20,000 clients (three
// in four with one Bill-To individual, one in ten with two), 300 funding sources and 600 meal
// items go into empty billing tables, then the same run again finds nothing new. The same work
// on SQLite: the same tables and indexes, the same refresh statements and the same inserts, one
// prepared statement per row, each statement its own transaction as the engine's are, written to
// the operating system without waiting for the disk (synchronous off), as the engine writes.
// Each run starts from a copy of the same seeded data, made outside the measurement.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "billing/billing_sync.h"
#include "billing/data_module_corvestra.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"

namespace {

namespace fs = std::filesystem;
using bench::CopyFiles;
using bench::NewFolder;
using bench::TNoPrompts;
using bench::TProgramModules;
using bench::TSqliteDatabase;
using bench::TSqliteStatement;
using namespace cairn;

// These three counts drive the seeding loops of both sides and the totals checked after each run,
// so changing one here keeps data and checks in step. The label text in main spells the numbers
// out and has to be changed by hand.
constexpr int32_t Clients = 20000;
constexpr int32_t Funders = 300;
constexpr int32_t MealItems = 600;

// ---- The seeded rows both sides hold

struct TClientRow {
  // PersonID links a client to its Relationships rows, while ClientID is the text that becomes the
  // billing CustomerNo.
  int32_t PersonID;
  std::string ClientID, Last, First, Address1, City, State, ZIP, Phone, EMail;
};
// Built from the index alone, so both sides get identical rows without sharing a list. Index 0
// gives PersonID 1 and ClientID "C100000"; index 19999 gives "C119999", still within the seven
// characters of the CLIENT_ID column. Every fiftieth client has no first name and every third no
// e-mail, which exercises the branches for missing text.
TClientRow ClientAt(int32_t I) {
  return {I + 1,
          "C" + std::to_string(100000 + I),
          "Last" + std::to_string(I % 997),
          I % 50 == 0 ? std::string() : "First" + std::to_string(I % 389),
          std::to_string(1 + I % 900) + " Main St",
          "City" + std::to_string(I % 40),
          "IL",
          std::to_string(60000 + I % 999),
          "555-" + std::to_string(1000 + I % 9000),
          I % 3 == 0 ? std::string() : "c" + std::to_string(I) + "@example.org"};
}
// Bill-To individuals of client I: one for three in four, a second for one in ten.
int BillTos(int32_t I) {
  // The test for 3 comes first, but it takes nothing from the second one: a multiple of ten is
  // even and never leaves 3 modulo 4. For 20,000 clients this gives 5,000 with none, 2,000 with
  // two and 13,000 with exactly one, so 17,000 individuals.
  return I % 4 == 3 ? 0 : I % 10 == 0 ? 2 : 1;
}
struct TIndividualRow {
  int32_t IndivID;
  std::string First, Last, Org, Address1, Address2, City, Phone1, Phone2;
};
TIndividualRow IndividualOf(int32_t Client, int K) {
  // Two IDs are set aside per client, so they stay unique without a counter: client 0 gets 1 and
  // 2, client 1 gets 3, client 10 gets 21 and 22. K must stay 0 or 1, or the ID runs into the next
  // client's. The seeding also uses this ID as the Record_ID of the relationship.
  const int32_t ID = Client * 2 + K + 1;
  // Every seventh client is billed to an organisation with no personal name, which takes the other
  // branch of the contact and address rules.
  const bool Agency = Client % 7 == 0;
  return {ID,
          Agency ? std::string() : "Payer" + std::to_string(ID % 211),
          Agency ? std::string() : "Family" + std::to_string(ID % 503),
          Agency ? "Care Agency " + std::to_string(ID % 17) : std::string(),
          std::to_string(ID % 700) + " Oak Ave",
          ID % 5 == 0 ? "Suite " + std::to_string(ID % 9) : std::string(),
          "Town" + std::to_string(ID % 30),
          "555-" + std::to_string(2000 + ID % 7000),
          ID % 2 ? "555-" + std::to_string(3000 + ID % 6000) : std::string()};
}
// Codes run from F100 to F399 for 300 funders. They begin with F and client numbers with C, so no
// customer number belongs to both kinds.
std::string FundCode(int32_t I) {
  return "F" + std::to_string(100 + I);
}
// The nine codes are dealt out by index modulo 9. The first five have an item type of their own;
// "S", "BV", "O " with its trailing blank and the empty text all end in the catch-all type 6.
const char* MealCodes[] = {"B", "L", "D", "MF", "SM", "S", "BV", "O ", ""};

// ---- Cairn: the program's data module and synchronisation on a data directory

class TCairnSide {
 public:
  // Seeds the template once. Reset later copies it into the work folder, so no run changes the
  // template itself. Seed is local, so its modules are gone before the first copy is made.
  TCairnSide()
      : FTemplate(NewFolder("billing-sync-cairn-template")),
        FWork(NewFolder("billing-sync-cairn")),
        FFolder(NewFolder("billing-sync-cairn-settings")) {
    bv::CreateDatabase((FTemplate / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    TProgramModules Seed(FTemplate / "data", FFolder);
    TCairnDatabase& Database = Seed.Core->CairnDatabase1;
    TCairnQuery Insert;
    Insert.SetSessionName(Database.SessionName());
    Insert.SetDatabaseName(Database.DatabaseName());
    // Runs a group of inserts as one transaction over the named tables, instead of one transaction
    // per statement.
    const auto Batch = [&](const std::vector<std::string>& Tables, auto&& Rows) {
      Database.StartTransaction(&Tables);
      Rows();
      Database.Commit(false);
    };
    // The three queries get their SQL text once and only their parameters change per row. Each
    // individual is written together with the relationship that ties it to its client as
    // 'Bill-To', the value the synchronisation selects on.
    Batch({"Clients", "Individuals", "Relationships"}, [&] {
      TCairnQuery Client, Person, Link;
      for (TCairnQuery* Q : {&Client, &Person, &Link}) {
        Q->SetSessionName(Database.SessionName());
        Q->SetDatabaseName(Database.DatabaseName());
      }
      Client.SetSQLText(
          "insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, ADDRESS1, CITY, "
          "STATE, ZIP, PHONE, EMAIL) values (:P, :C, :L, :F, :A, :City, :S, :Z, :Phone, :M)");
      Person.SetSQLText(
          "insert into Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, ORGANIZATION, ADDRESS1, "
          "ADDRESS2, CITY, STATE, ZIP, PHONE1, PHONE2) values (:I, :F, :L, :O, :A1, :A2, :City, "
          "'IN', '46176', :P1, :P2)");
      Link.SetSQLText(
          "insert into Relationships (Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP) values "
          "(:R, :P, :I, 'Bill-To')");
      for (int32_t I = 0; I < Clients; ++I) {
        const TClientRow C = ClientAt(I);
        Client.ParamByName("P").SetAsInteger(C.PersonID);
        Client.ParamByName("C").SetAsString(C.ClientID);
        Client.ParamByName("L").SetAsString(C.Last);
        Client.ParamByName("F").SetAsString(C.First);
        Client.ParamByName("A").SetAsString(C.Address1);
        Client.ParamByName("City").SetAsString(C.City);
        Client.ParamByName("S").SetAsString(C.State);
        Client.ParamByName("Z").SetAsString(C.ZIP);
        Client.ParamByName("Phone").SetAsString(C.Phone);
        Client.ParamByName("M").SetAsString(C.EMail);
        Client.ExecSQL();
        for (int K = 0; K < BillTos(I); ++K) {
          const TIndividualRow P = IndividualOf(I, K);
          Person.ParamByName("I").SetAsInteger(P.IndivID);
          Person.ParamByName("F").SetAsString(P.First);
          Person.ParamByName("L").SetAsString(P.Last);
          Person.ParamByName("O").SetAsString(P.Org);
          Person.ParamByName("A1").SetAsString(P.Address1);
          Person.ParamByName("A2").SetAsString(P.Address2);
          Person.ParamByName("City").SetAsString(P.City);
          Person.ParamByName("P1").SetAsString(P.Phone1);
          Person.ParamByName("P2").SetAsString(P.Phone2);
          Person.ExecSQL();
          Link.ParamByName("R").SetAsInteger(P.IndivID);
          Link.ParamByName("P").SetAsInteger(C.PersonID);
          Link.ParamByName("I").SetAsInteger(P.IndivID);
          Link.ExecSQL();
        }
      }
    });
    // Every fourth funder has a NULL contact, so the fallback to the funder's name is exercised.
    // Every eleventh item has a NULL amount, which has to come out as price 0; the others cost
    // between 2.25 and 8.25, for example 7.25 for index 5.
    Batch({"Fundsrcs", "Items"}, [&] {
      for (int32_t I = 0; I < Funders; ++I)
        Seed.Run(
            "insert into Fundsrcs (FUND_CD, FUND_SRCE, CONTACT, ADDRESS1, CITY, STATE, ZIP, "
            "PHONE) values ('" +
            FundCode(I) + "', 'Funder " + std::to_string(I) + "', " +
            (I % 4 ? "'Contact " + std::to_string(I) + "'" : std::string("NULL")) +
            ", '1 Fund Way', 'Capital', 'IL', '62000', '555-9000')");
      for (int32_t I = 0; I < MealItems; ++I)
        Seed.Run("insert into Items (ITEM_ID, MEAL, MEAL_ITEM, BILLED_AMOUNT) values (" +
                 std::to_string(100 + I) + ", '" + MealCodes[I % 9] + "', 'Meal item " +
                 std::to_string(I) + "', " + (I % 11 ? std::to_string(2 + I % 7) + ".25" : "NULL") +
                 ")");
    });
  }
  // The error code overload keeps a failed removal from throwing out of the destructor. The object
  // is a function-level static, so this runs when the program exits.
  ~TCairnSide() {
    std::error_code Ignored;
    for (const fs::path& Folder : {FTemplate, FWork, FFolder}) fs::remove_all(Folder, Ignored);
  }
  // A fresh copy of the seeded data, its modules open; Twice: synchronised once already.
  std::unique_ptr<TProgramModules> Reset(bool Twice) {
    FModules.reset();
    // The modules of the previous run must be closed by now, since their files in the work folder
    // are replaced here. RunCairn sees to that by resetting its pointer at the end of each pass.
    CopyFiles(FTemplate / "data", FWork);
    auto Modules = std::make_unique<TProgramModules>(FWork, FFolder);
    // This first synchronisation is the preparation for the "nothing new" case. It stays out of
    // the measured time because the caller has paused the clock.
    if (Twice) Synchronize(*Modules);
    return Modules;
  }
  static void Synchronize(TProgramModules& Modules) {
    bv::TBillingSync Sync(*Modules.Billing);
    Sync.SynchronizeClients();
    Sync.SynchronizeItems();
  }

 private:
  fs::path FTemplate, FWork, FFolder;
  std::unique_ptr<TProgramModules> FModules;
};

// Each client and each funder becomes exactly one customer, however many Bill-To individuals a
// client has: 20,300. The figure holds for both cases, because a second run must add nothing.
constexpr int32_t CustomersWanted = Clients + Funders;
// Twelve items exist before the run, and each meal item yields two more, a plain one and its
// pledge: 12 + 2 * 600 = 1212.
constexpr int32_t ItemsWanted = 12 + 2 * MealItems;

// Side is static, so the first case to run seeds it before the timing loop starts and the other
// case reuses it. The clock runs only around Synchronize: opening the modules, counting the rows
// and closing the modules all happen while it is paused. A wrong count marks the run as failed.
void RunCairn(benchmark::State& State, bool Twice) {
  static TCairnSide Side;
  for (auto _ : State) {
    State.PauseTiming();
    std::unique_ptr<TProgramModules> Modules = Side.Reset(Twice);
    State.ResumeTiming();
    TCairnSide::Synchronize(*Modules);
    State.PauseTiming();
    bench::CheckCount(State, Modules->Count("Customer"), CustomersWanted);
    bench::CheckCount(State, Modules->Count("Item"), ItemsWanted);
    Modules.reset();
    State.ResumeTiming();
  }
}

void BM_SyncIntoEmpty_Cairn(benchmark::State& State) {
  RunCairn(State, false);
}
void BM_SyncNothingNew_Cairn(benchmark::State& State) {
  RunCairn(State, true);
}

// ---- SQLite: the same tables, statements and inserts

// The engine's text rules in SQLite terms: no value and the empty text are one, a text joined
// with no value keeps the text, a number that is no integer reads as none.
#define SQ_NAME(T)                                                                  \
  "CASE WHEN IFNULL(" T ".First_Name, '') = '' THEN " T ".Last_Name WHEN IFNULL(" T \
  ".Last_Name, '') = '' THEN " T ".First_Name ELSE " T ".Last_Name || ', ' || " T   \
  ".First_Name END"
// Gives "First Last", or whichever of the two is present, where SQ_NAME gives "Last, First". T
// must be a string literal holding the table alias, because it is pasted into the SQL by literal
// concatenation.
#define SQ_CONTACT(T)                                                               \
  "CASE WHEN IFNULL(" T ".First_Name, '') = '' THEN " T ".Last_Name WHEN IFNULL(" T \
  ".Last_Name, '') = '' THEN " T ".First_Name ELSE " T ".First_Name || ' ' || " T ".Last_Name END"
#define SQ_BILL_TO_CONTACT                                                        \
  "CASE WHEN IFNULL(I.First_Name, '') <> '' THEN RTRIM(I.First_Name || ' ' || "   \
  "IFNULL(I.Last_Name, '')) WHEN IFNULL(I.Last_Name, '') <> '' THEN I.Last_Name " \
  "WHEN IFNULL(I.Organization, '') <> '' THEN '% ' || I.Organization ELSE 'In Care Of' END"
// An organisation takes the first address line and pushes the street down to the second, which
// SQ_LINE2 builds. The two must be used together: individual 29 gives "Care Agency 12" and then
// "29 Oak Ave".
#define SQ_LINE1 \
  "CASE WHEN IFNULL(I.Organization, '') <> '' THEN I.Organization ELSE I.Address1 END"
// Both parts go through IFNULL because joining with NULL in SQLite makes the whole text NULL.
// RTRIM removes the blank left when there is no second address part.
#define SQ_LINE2                                                                            \
  "CASE WHEN IFNULL(I.Organization, '') <> '' THEN RTRIM(IFNULL(I.Address1, '') || ' ' || " \
  "IFNULL(I.Address2, '')) ELSE I.Address2 END"
// The first pattern demands a leading digit, which also rules out the empty text, and the second
// forbids any other character. "105" gives 105, while "P105" and "B" match neither branch and give
// NULL, which equals no Item_ID. A bare CAST would read "P105" as 0 and "12A" as 12.
#define SQ_ITEM_NO_INT(C) \
  "CASE WHEN " C " GLOB '[0-9]*' AND NOT " C " GLOB '*[^0-9]*' THEN CAST(" C " AS INTEGER) END"
#define SQ_TYPE                                                                              \
  "CASE TRIM(IFNULL(I.Meal, '')) WHEN 'B' THEN 1 WHEN 'L' THEN 2 WHEN 'D' THEN 3 WHEN 'MF' " \
  "THEN 4 WHEN 'SM' THEN 5 ELSE 6 END"

// Keeps a seeded template file and a work file in one folder. The constructor fills the template,
// Reset copies it over the work file, and Synchronize opens the work file and runs the statements
// against it. The steps mirror the engine's in order, because later statements overwrite columns
// set by earlier ones.
class TSqliteSide {
 public:
  TSqliteSide() : FFolder(NewFolder("billing-sync-sqlite")) {
    FTemplate = FFolder / "template.db";
    FWork = FFolder / "work.db";
    TSqliteDatabase Db(FTemplate);
    // CustCtl starts with NULL counters, so the first client synchronisation has to set the next
    // ID. ItemCtl starts at 13 because the twelve items inserted below take IDs 1 to 12.
    Db.Exec({
        "CREATE TABLE Clients (PERSON_ID INTEGER, CLIENT_ID VARCHAR(7), LAST_NAME "
        "VARCHAR(25), FIRST_NAME VARCHAR(15), ADDRESS1 VARCHAR(35), ADDRESS2 VARCHAR(30), "
        "CITY VARCHAR(18), STATE VARCHAR(2), ZIP VARCHAR(10), PHONE VARCHAR(19), EMAIL "
        "VARCHAR(65))",
        "CREATE INDEX CLIENTS_PERSON_ID ON Clients (PERSON_ID)",
        "CREATE INDEX CLIENTS_CLIENT_ID ON Clients (CLIENT_ID)",
        "CREATE TABLE Individuals (INDIV_ID INTEGER PRIMARY KEY, FIRST_NAME VARCHAR(20), "
        "LAST_NAME VARCHAR(20), ORGANIZATION VARCHAR(40), ADDRESS1 VARCHAR(50), ADDRESS2 "
        "VARCHAR(50), CITY VARCHAR(25), STATE VARCHAR(2), ZIP VARCHAR(10), PHONE1 "
        "VARCHAR(19), PHONE2 VARCHAR(19), EMAIL VARCHAR(65))",
        "CREATE TABLE Relationships (Record_ID INTEGER, PERSON_ID INTEGER, INDIV_ID INTEGER, "
        "RELATIONSHIP VARCHAR(50))",
        "CREATE TABLE Fundsrcs (FUND_CD VARCHAR(5), FUND_SRCE VARCHAR(50), CONTACT "
        "VARCHAR(40), ADDRESS1 VARCHAR(35), ADDRESS2 VARCHAR(35), CITY VARCHAR(35), STATE "
        "VARCHAR(2), ZIP VARCHAR(10), PHONE VARCHAR(20), FAX VARCHAR(20), EMAIL VARCHAR(65))",
        "CREATE TABLE Items (ITEM_ID INTEGER, MEAL VARCHAR(2), MEAL_ITEM VARCHAR(40), "
        "BILLED_AMOUNT NUMERIC)",
        "CREATE TABLE Customer (CustomerID INTEGER PRIMARY KEY, CustomerNo VARCHAR(10), "
        "CustomerName VARCHAR(40), AddressLine1 VARCHAR(35), AddressLine2 VARCHAR(35), City "
        "VARCHAR(35), StateProv VARCHAR(20), ZipCode VARCHAR(10), Country VARCHAR(20), "
        "Contact VARCHAR(40), Phone VARCHAR(20), Fax VARCHAR(20), EMail VARCHAR(65), "
        "CurrencyID INTEGER, NetDays SMALLINT, COD BOOLEAN, Suspended BOOLEAN, "
        "PrintStatement BOOLEAN, AllowBackorders BOOLEAN, ShipToName VARCHAR(40), "
        "ShipToAddressLine1 VARCHAR(35), ShipToAddressLine2 VARCHAR(35), ShipToCity "
        "VARCHAR(35), ShipToStateProv VARCHAR(20), ShipToZipCode VARCHAR(10), ShipToCountry "
        "VARCHAR(20), CustomerType VARCHAR(1))",
        "CREATE INDEX CUSTOMERNO ON Customer (CustomerNo)",
        "CREATE INDEX CUSTOMERNAME1 ON Customer (CustomerName COLLATE NOCASE)",
        "CREATE TABLE CustCtl (NextCustomerNo INTEGER, NextCustomerID INTEGER)",
        "INSERT INTO CustCtl VALUES (NULL, NULL)",
        "CREATE TABLE Item (ItemID INTEGER PRIMARY KEY, ItemNo VARCHAR(20), ItemDescription "
        "VARCHAR(40), UnitPrice NUMERIC, Suspended BOOLEAN, ItemTypeID INTEGER)",
        "CREATE INDEX ITEMNO ON Item (ItemNo)",
        "CREATE INDEX ITEMDESCRIPTION1 ON Item (ItemDescription COLLATE NOCASE)",
        "CREATE TABLE ItemCtl (NextItemNo INTEGER, NextItemID INTEGER)",
        "INSERT INTO ItemCtl VALUES (13, 13)",
    });
    // One transaction covers all the seeding, otherwise SQLite would commit after each of the many
    // thousands of inserts.
    Db.Exec("BEGIN");
    // Six meal codes and the same six with a P in front. I % 6 + 1 gives both halves the same
    // types, so "B" and "PB" are type 1, "O" and "PO" type 6. None of these numbers is an integer
    // or a P followed by an item ID, so the synchronisation leaves these rows alone.
    const char* SeedItems[] = {"B",  "L",  "D",  "MF",  "SM",  "O",
                               "PB", "PL", "PD", "PMF", "PSM", "PO"};
    for (int I = 0; I < 12; ++I)
      TSqliteStatement(Db,
                       "INSERT INTO Item (ItemID, ItemNo, ItemDescription, ItemTypeID, Suspended) "
                       "VALUES (?, ?, 'Seeded', ?, 0)")
          .Int(1, I + 1)
          .TextOrNull(2, SeedItems[I])
          .Int(3, I % 6 + 1)
          .Execute();
    {
      TSqliteStatement Client(
          Db,
          "INSERT INTO Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, "
          "ADDRESS1, CITY, STATE, ZIP, PHONE, EMAIL) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
          "?, ?)");
      TSqliteStatement Person(
          Db,
          "INSERT INTO Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, ORGANIZATION, "
          "ADDRESS1, ADDRESS2, CITY, STATE, ZIP, PHONE1, PHONE2) VALUES (?, ?, ?, ?, "
          "?, ?, ?, 'IN', '46176', ?, ?)");
      TSqliteStatement Link(
          Db,
          "INSERT INTO Relationships (Record_ID, PERSON_ID, INDIV_ID, RELATIONSHIP) "
          "VALUES (?, ?, ?, 'Bill-To')");
      for (int32_t I = 0; I < Clients; ++I) {
        const TClientRow C = ClientAt(I);
        Client.Int(1, C.PersonID);
        int At = 2;
        // The list must follow the column order of the INSERT, since parameters are numbered by
        // position from 2 on.
        for (const std::string* Text : {&C.ClientID, &C.Last, &C.First, &C.Address1, &C.City,
                                        &C.State, &C.ZIP, &C.Phone, &C.EMail})
          Client.TextOrNull(At++, *Text);
        Client.Execute();
        for (int K = 0; K < BillTos(I); ++K) {
          const TIndividualRow P = IndividualOf(I, K);
          Person.Int(1, P.IndivID);
          int PersonAt = 2;
          for (const std::string* Text :
               {&P.First, &P.Last, &P.Org, &P.Address1, &P.Address2, &P.City, &P.Phone1, &P.Phone2})
            Person.TextOrNull(PersonAt++, *Text);
          Person.Execute();
          Link.Int(1, P.IndivID).Int(2, C.PersonID).Int(3, P.IndivID).Execute();
        }
      }
      TSqliteStatement Funder(
          Db,
          "INSERT INTO Fundsrcs (FUND_CD, FUND_SRCE, CONTACT, ADDRESS1, CITY, STATE, "
          "ZIP, PHONE) VALUES (?, ?, ?, '1 Fund Way', 'Capital', 'IL', '62000', "
          "'555-9000')");
      for (int32_t I = 0; I < Funders; ++I)
        Funder.TextOrNull(1, FundCode(I))
            .TextOrNull(2, "Funder " + std::to_string(I))
            .TextOrNull(3, I % 4 ? "Contact " + std::to_string(I) : std::string())
            .Execute();
      TSqliteStatement Item(
          Db,
          "INSERT INTO Items (ITEM_ID, MEAL, MEAL_ITEM, BILLED_AMOUNT) VALUES (?, ?, "
          "?, ?)");
      for (int32_t I = 0; I < MealItems; ++I) {
        Item.Int(1, 100 + I)
            .TextOrNull(2, MealCodes[I % 9])
            .TextOrNull(3, "Meal item " + std::to_string(I));
        // The same prices as on the engine's side. A quarter is exact in binary floating point, so
        // comparing a stored price with its source on the second run shows no false difference.
        if (I % 11)
          Item.Real(4, 2 + I % 7 + 0.25);
        else
          Item.TextOrNull(4, "");
        Item.Execute();
      }
    }
    Db.Exec("COMMIT");
  }
  ~TSqliteSide() {
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  void Reset(bool Twice) {
    // Replaces whatever the last run left in the work file. No connection to it may be open at
    // this point, which holds because Synchronize keeps its database object local.
    fs::copy_file(FTemplate, FWork, fs::copy_options::overwrite_existing);
    if (Twice) Synchronize();
  }
  // Customers and items after the run.
  std::pair<int64_t, int64_t> Synchronize() {
    // The connection lives for this one call, so opening the file and the two closing counts
    // belong to the time RunSqlite measures.
    TSqliteDatabase Db(FWork);
    Db.Exec("PRAGMA synchronous = OFF");
    SynchronizeClients(Db);
    SynchronizeItems(Db);
    return {Db.Scalar("SELECT COUNT(*) FROM Customer"), Db.Scalar("SELECT COUNT(*) FROM Item")};
  }

 private:
  // A block of Count IDs from a control row, the ID after it left untaken.
  static int64_t Reserve(TSqliteDatabase& Db, const char* Table, const char* Field, int64_t Count) {
    // IMMEDIATE takes the write lock before the counter is read, so no other connection can read
    // the same value and hand out the same IDs between the SELECT and the UPDATE.
    Db.Exec("BEGIN IMMEDIATE");
    const int64_t First = Db.Scalar(std::string("SELECT IFNULL(") + Field + ", 1) FROM " + Table);
    // Adds one more than the block needs. With the counter at 13 and 600 items, IDs 13 to 612 are
    // handed out and the counter moves to 614, so 613 stays free.
    TSqliteStatement(
        Db, (std::string("UPDATE ") + Table + " SET " + Field + " = IFNULL(" + Field + ", 0) + ?")
                .c_str())
        .Int(1, Count + 1)
        .Execute();
    Db.Exec("COMMIT");
    return First;
  }
  static void SynchronizeClients(TSqliteDatabase& Db) {
    // Brings the counter past the highest ID in use when it is missing or has fallen behind. On
    // the empty table NULL counts as 0, 0 <= 0 holds and the counter becomes 1. After a full run
    // it stands at 20303 with 20301 as the highest ID, so nothing changes.
    Db.Exec(
        "UPDATE CustCtl SET NextCustomerID = (SELECT IFNULL(MAX(CustomerID), 0) + 1 "
        "FROM Customer) WHERE IFNULL(NextCustomerID, 0) <= (SELECT "
        "IFNULL(MAX(CustomerID), 0) FROM Customer)");
    // Refreshes customers that already exist and sets both the billing and the ship-to address
    // from the client. Nothing compares old and new values, so the second run rewrites all 20,000
    // client customers even though no data changed. On the empty table it touches no rows.
    Db.Exec("UPDATE Customer SET CustomerName = " SQ_NAME("C") ", AddressLine1 = C.Address1, "
            "AddressLine2 = C.Address2, City = C.City, StateProv = C.State, ZipCode = C.ZIP, "
            "Contact = " SQ_CONTACT("C") ", Phone = C.Phone, EMail = C.EMail, ShipToName = "
            SQ_CONTACT("C") ", ShipToAddressLine1 = C.Address1, ShipToAddressLine2 = C.Address2, "
            "ShipToCity = C.City, ShipToStateProv = C.State, ShipToZipCode = C.ZIP, "
            "CustomerType = 'C' FROM Clients C WHERE Customer.CustomerNo = C.Client_ID");
    // Must follow the statement above, because it puts the Bill-To individual's address over the
    // client's own and leaves the ship-to columns as they are. A client with two such individuals
    // joins to two rows, of which SQLite applies one.
    Db.Exec("UPDATE Customer SET Contact = " SQ_BILL_TO_CONTACT ", AddressLine1 = " SQ_LINE1
            ", AddressLine2 = " SQ_LINE2
            ", City = I.City, StateProv = I.State, ZipCode = I.ZIP, "
            "Phone = I.Phone1, Fax = I.Phone2, EMail = I.Email FROM Clients C JOIN "
            "Relationships R ON R.Person_ID = C.Person_ID JOIN Individuals I ON I.Indiv_ID = "
            "R.Indiv_ID WHERE Customer.CustomerNo = C.Client_ID AND R.Relationship = 'Bill-To'");
    // Fills in the type only where it is still empty, so the 'C' just given to customers matched
    // to a client is kept.
    Db.Exec(
        "UPDATE Customer SET CustomerType = CASE WHEN CustomerNo = 'PRI' OR "
        "SUBSTR(CustomerNo, 1, 1) BETWEEN '0' AND '9' THEN 'C' ELSE 'F' END WHERE "
        "IFNULL(CustomerType, '') = ''");
    // New client customers, at their one Bill-To individual or at their own address.
    std::vector<std::vector<std::string>> Rows;
    {
      // The left join keeps clients for which no customer was found, so a second run returns no
      // rows. The ORDER BY decides which client gets which new ID. Columns are used by position
      // below: 0 person, 1 number, 2 name, 3 contact, 4 to 8 address, 9 phone, 10 e-mail.
      TSqliteStatement List(Db, "SELECT C.Person_ID, C.Client_ID, " SQ_NAME("C") ", " SQ_CONTACT("C")
                          ", C.Address1, C.Address2, C.City, C.State, C.ZIP, C.Phone, C.EMail "
                          "FROM Clients C LEFT JOIN Customer B ON B.CustomerNo = C.Client_ID "
                          "WHERE IFNULL(C.Client_ID, '') <> '' AND B.CustomerID IS NULL ORDER BY "
                          "C.Client_ID");
      // All rows are read into memory and the statement goes out of scope before the first insert,
      // so the query is not reading Customer while rows are being added to it.
      while (List.Row()) {
        std::vector<std::string>& Row = Rows.emplace_back();
        for (int I = 0; I < 11; ++I) Row.push_back(List.Column(I));
      }
    }
    std::unordered_map<std::string, std::pair<int, std::vector<std::string>>> BillTo;
    {
      TSqliteStatement List(Db,
                            "SELECT R.Person_ID, " SQ_BILL_TO_CONTACT ", " SQ_LINE1 ", " SQ_LINE2
                            ", I.City, I.State, I.ZIP, I.Phone1, I.Phone2, I.Email FROM "
                            "Relationships R JOIN Individuals I ON I.Indiv_ID = R.Indiv_ID WHERE "
                            "R.Relationship = 'Bill-To' ORDER BY R.Person_ID");
      while (List.Row()) {
        auto& Entry = BillTo[List.Column(0)];
        // Counts every individual of the person but keeps the columns of the first only. The count
        // is what matters later: an entry above 1 is not used at all.
        if (++Entry.first > 1) continue;
        for (int I = 1; I < 10; ++I) Entry.second.push_back(List.Column(I));
      }
    }
    // Used for clients and funders alike. Parameters 1 to 12 are the customer and its billing
    // address, 13 to 18 the ship-to address and 19 the type. SQLite bindings outlast a reset, so
    // both loops set all nineteen for each row.
    TSqliteStatement Insert(
        Db,
        "INSERT INTO Customer (CustomerID, CustomerNo, CustomerName, AddressLine1, "
        "AddressLine2, City, StateProv, ZipCode, Country, Contact, Phone, Fax, "
        "EMail, CurrencyID, NetDays, COD, Suspended, PrintStatement, "
        "AllowBackorders, ShipToName, ShipToAddressLine1, ShipToAddressLine2, "
        "ShipToCity, ShipToStateProv, ShipToZipCode, ShipToCountry, CustomerType) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?, 1, 30, 0, 0, 1, 1, ?, ?, "
        "?, ?, ?, ?, NULL, ?)");
    // Nothing is reserved for an empty list, so a run without new clients leaves the counter
    // alone. The 0 is then never used as an ID.
    int64_t ID = Rows.empty() ? 0 : Reserve(Db, "CustCtl", "NextCustomerID", Rows.size());
    for (const std::vector<std::string>& V : Rows) {
      Insert.Int(1, ID++).TextOrNull(2, V[1]).TextOrNull(3, V[2]);
      const auto Found = BillTo.find(V[0]);
      // Only a single Bill-To individual replaces the client's own billing address. With none or
      // with two, the client's address is used and the fax stays empty. In the seeded data 13,000
      // clients take the first branch and 7,000 the second.
      if (Found != BillTo.end() && Found->second.first == 1) {
        const std::vector<std::string>& B = Found->second.second;
        Insert.TextOrNull(4, B[1])
            .TextOrNull(5, B[2])
            .TextOrNull(6, B[3])
            .TextOrNull(7, B[4])
            .TextOrNull(8, B[5]);
        Insert.TextOrNull(9, B[0]).TextOrNull(10, B[6]).TextOrNull(11, B[7]).TextOrNull(12, B[8]);
      } else {
        Insert.TextOrNull(4, V[4])
            .TextOrNull(5, V[5])
            .TextOrNull(6, V[6])
            .TextOrNull(7, V[7])
            .TextOrNull(8, V[8]);
        Insert.TextOrNull(9, V[3]).TextOrNull(10, V[9]).TextOrNull(11, "").TextOrNull(12, V[10]);
      }
      // The ship-to address is the client's own in both branches, because the individual only
      // receives the bill.
      Insert.TextOrNull(13, V[3])
          .TextOrNull(14, V[4])
          .TextOrNull(15, V[5])
          .TextOrNull(16, V[6])
          .TextOrNull(17, V[7]);
      Insert.TextOrNull(18, V[8]).TextOrNull(19, "C").Execute();
    }
    // Refreshes existing funder customers by their code. It can set Contact to NULL, which the
    // next statement then replaces with the customer name, so these two must stay in this order.
    Db.Exec(
        "UPDATE Customer SET CustomerName = F.Fund_Srce, AddressLine1 = F.Address1, "
        "AddressLine2 = F.Address2, City = F.City, StateProv = F.State, ZipCode = "
        "F.ZIP, Contact = F.Contact, Phone = F.Phone, Fax = F.Fax, EMail = F.EMail, "
        "CustomerType = 'F' FROM Fundsrcs F WHERE Customer.CustomerNo = F.Fund_CD");
    Db.Exec(
        "UPDATE Customer SET Contact = CustomerName WHERE IFNULL(Contact, '') = '' "
        "AND IFNULL(CustomerName, '') <> ''");
    // New funder customers.
    Rows.clear();
    {
      // Runs after the client inserts, so a code already present as a customer number is not added
      // a second time. The contact falls back to the funder's name here too, since the statement
      // that fills empty contacts has already run.
      TSqliteStatement List(Db,
                            "SELECT F.Fund_CD, F.Fund_Srce, IFNULL(F.Contact, F.Fund_Srce), "
                            "F.Address1, F.Address2, F.City, F.State, F.ZIP, F.Phone, F.Fax, "
                            "F.EMail FROM Fundsrcs F LEFT JOIN Customer B ON B.CustomerNo = "
                            "F.Fund_CD WHERE B.CustomerID IS NULL ORDER BY F.Fund_CD");
      while (List.Row()) {
        std::vector<std::string>& Row = Rows.emplace_back();
        for (int I = 0; I < 11; ++I) Row.push_back(List.Column(I));
      }
    }
    // A second block, separate from the clients' one: in a run from empty tables the clients get 1
    // to 20000 and the funders 20002 to 20301.
    ID = Rows.empty() ? 0 : Reserve(Db, "CustCtl", "NextCustomerID", Rows.size());
    for (const std::vector<std::string>& V : Rows) {
      Insert.Int(1, ID++)
          .TextOrNull(2, V[0])
          .TextOrNull(3, V[1])
          .TextOrNull(4, V[3])
          .TextOrNull(5, V[4])
          .TextOrNull(6, V[5]);
      Insert.TextOrNull(7, V[6])
          .TextOrNull(8, V[7])
          .TextOrNull(9, V[2])
          .TextOrNull(10, V[8])
          .TextOrNull(11, V[9]);
      Insert.TextOrNull(12, V[10]);
      // Funders have no ship-to address. Without this loop the values bound for the last client
      // would be written into each funder's row.
      for (int I = 13; I <= 18; ++I) Insert.TextOrNull(I, "");
      Insert.TextOrNull(19, "F").Execute();
    }
    // These two come last because they override the type whatever the earlier steps chose: a
    // number with a dot makes a client, an empty number a funder.
    Db.Exec("UPDATE Customer SET CustomerType = 'C' WHERE INSTR(CustomerNo, '.') > 0");
    Db.Exec("UPDATE Customer SET CustomerType = 'F' WHERE IFNULL(CustomerNo, '') = ''");
  }
  static void SynchronizeItems(TSqliteDatabase& Db) {
    // Updates a plain item only when its description or price differs, so an unchanged item is not
    // written again. The type is set along with them but does not trigger an update by itself.
    Db.Exec("UPDATE Item SET ItemDescription = I.Meal_Item, UnitPrice = "
                          "IFNULL(I.Billed_Amount, 0), ItemTypeID = " SQ_TYPE " FROM Items I "
                          "WHERE " SQ_ITEM_NO_INT("Item.ItemNo") " = I.Item_ID AND "
                          "(Item.ItemDescription <> I.Meal_Item OR IFNULL(Item.UnitPrice, 0) <> "
                          "IFNULL(I.Billed_Amount, 0))");
    // The pledge twin of item 105 is numbered "P105". The description is cut to the 40 characters
    // of its column on both sides of the comparison; a longer uncut text would differ on every
    // run.
    Db.Exec(
        "UPDATE Item SET ItemDescription = SUBSTR(I.Meal_Item || ', Pledge', 1, "
        "40), UnitPrice = IFNULL(I.Billed_Amount, 0), ItemTypeID = " SQ_TYPE
        " FROM Items I WHERE Item.ItemNo = 'P' || I.Item_ID AND "
        "(Item.ItemDescription <> SUBSTR(I.Meal_Item || ', Pledge', 1, 40) OR "
        "IFNULL(Item.UnitPrice, 0) <> IFNULL(I.Billed_Amount, 0))");
    // The plain items go first, then the pledges, each pass with its own ID block. From empty
    // tables that is 13 to 612 and then 614 to 1213. Items added by the first pass cannot hide a
    // missing pledge, as their numbers lack the P.
    for (const bool Pledges : {false, true}) {
      std::vector<std::tuple<int64_t, std::string, double, int64_t>> Rows;
      {
        TSqliteStatement List(
            Db, Pledges ? "SELECT I.Item_ID, SUBSTR(I.Meal_Item || ', Pledge', 1, 40), "
                          "IFNULL(I.Billed_Amount, 0), " SQ_TYPE
                          " FROM Items I LEFT JOIN Item B "
                          "ON B.ItemNo = 'P' || I.Item_ID WHERE B.ItemID IS NULL ORDER BY "
                          "I.Item_ID"
                        : "SELECT I.Item_ID, I.Meal_Item, IFNULL(I.Billed_Amount, 0), " SQ_TYPE
                          " FROM Items I LEFT JOIN Item B ON " SQ_ITEM_NO_INT(
                              "B.ItemNo") " = I.Item_ID WHERE B.ItemID IS NULL ORDER BY I.Item_ID");
        while (List.Row())
          Rows.emplace_back(List.ColumnInt(0), List.Column(1), List.ColumnReal(2),
                            List.ColumnInt(3));
      }
      // With nothing missing the pass ends before Reserve, so the item counter does not move on a
      // repeated run.
      if (Rows.empty()) continue;
      int64_t ID = Reserve(Db, "ItemCtl", "NextItemID", Rows.size());
      TSqliteStatement Insert(Db,
                              "INSERT INTO Item (ItemID, ItemNo, ItemDescription, UnitPrice, "
                              "ItemTypeID, Suspended) VALUES (?, ?, ?, ?, ?, 0)");
      for (const auto& [Core, Description, Price, Type] : Rows)
        Insert.Int(1, ID++)
            .TextOrNull(2, (Pledges ? "P" : "") + std::to_string(Core))
            .TextOrNull(3, Description)
            .Real(4, Price)
            .Int(5, Type)
            .Execute();
    }
  }

  fs::path FFolder, FTemplate, FWork;
};

// Like RunCairn, one static side serves both cases and is seeded before the loop. Only the reset
// is kept out of the time. The counts come back from Synchronize and must match the same totals as
// the engine's.
void RunSqlite(benchmark::State& State, bool Twice) {
  static TSqliteSide Side;
  for (auto _ : State) {
    State.PauseTiming();
    Side.Reset(Twice);
    State.ResumeTiming();
    const auto [Customers, Items] = Side.Synchronize();
    bench::CheckCount(State, Customers, CustomersWanted);
    bench::CheckCount(State, Items, ItemsWanted);
  }
}

void BM_SyncIntoEmpty_SQLite(benchmark::State& State) {
  RunSqlite(State, false);
}
void BM_SyncNothingNew_SQLite(benchmark::State& State) {
  RunSqlite(State, true);
}

// A single iteration is fixed because each pass needs a freshly prepared data set. Real time is
// reported, so waits for the file system count as well.
BENCHMARK(BM_SyncIntoEmpty_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SyncIntoEmpty_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SyncNothingNew_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_SyncNothingNew_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One line per case: the two sides and their ratio.

}  // namespace

// The benchmark names repeat the functions registered above as plain text, so renaming one of
// those means changing it here too.
int main(int argc, char** argv) {
  return bench::RunRatios(
      argc, argv,
      {{"20,000 clients, 300 funders, 600 items: empty tables", "BM_SyncIntoEmpty_Cairn",
        "BM_SyncIntoEmpty_SQLite"},
       {"the same again, nothing new", "BM_SyncNothingNew_Cairn", "BM_SyncNothingNew_SQLite"}});
}
