// The client invoice export to a mail-merge file: a month of 3,000 clients delivered on 22 days
// with 2 items a day (66,000 deliveries, 132,000 delivered items; one client in ten billed to
// another person), exported by cost per item with a History row per client, through the
// program's export rule. The same work on SQLite: the same tables and indexes, the same reads
// (the period's deliveries and their items by two range reads), the same groups (the program's
// own group rule), the same merge-file writer and the same History inserts. The data is seeded
// once, outside the measurement; each run writes the whole file again.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "admin/client_bills_export.h"
#include "admin/merge_values.h"
#include "app/data_module1.h"
#include "app/merge_file.h"
#include "app/schema.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

namespace fs = std::filesystem;
using bench::NewFolder;
using bench::TProgramModules;
using namespace cairn;

// Also the count both benchmarks expect back from an export, so each client must end with a bill
// above zero.
constexpr int32_t Clients = 3000;
constexpr int32_t Days = 22;
const TDateTime PeriodStart = EncodeDate(2026, 11, 1);
const TDateTime PeriodEnd = EncodeDate(2026, 11, 30);

// The 22 weekdays of November 2026.
TDateTime DayOf(int32_t D) {
  TDateTime Day = PeriodStart;
  // Seen starts at -1 and moves only on weekdays, because the short-circuit skips the increment on
  // weekends. DayOf(0) passes Sunday the 1st and returns Monday the 2nd; DayOf(5) returns Monday
  // the 9th. D must be zero or more, since the first comparison already sees Seen at 0.
  for (int32_t Seen = -1;; Day += 1) {
    const int Week = DayOfWeek(Day);  // 1 Sunday .. 7 Saturday
    if (Week != 1 && Week != 7 && ++Seen == D) return Day;
  }
}
// The offset keeps each code at seven characters, the width of the Client_ID column: 0 gives
// C100000 and 2999 gives C102999.
std::string ClientID(int32_t I) {
  return "C" + std::to_string(100000 + I);
}
// First names repeat every 97 clients (0 and 97 are both First0), while the last names stay
// distinct.
std::string FirstName(int32_t I) {
  return "First" + std::to_string(I % 97);
}
std::string LastName(int32_t I) {
  return "Last" + std::to_string(I);
}
// True for 0, 10, 20 and so on: 300 of the 3,000 clients.
bool BilledToOther(int32_t I) {
  return I % 10 == 0;
}

// One delivered item of the seed. Both sides load the same array, so their prices and meals can't
// drift apart.
struct TItem {
  int32_t ID;
  const char* Name;
  const char* Meal;
  double Price;
};
// Both prices are exact in binary, so they reach the two databases without a rounding difference.
// One of each costs 9.25.
constexpr TItem Items[] = {{1, "Hot lunch", "L ", 4.25}, {2, "Cold supper", "D ", 5.0}};

// Both exports get their options from here, so they bill the same period by the same rule. Method
// and PledgeOption are left at their defaults.
bv::TClientBillsOptions RunOptions() {
  bv::TClientBillsOptions O;
  O.Start = PeriodStart;
  O.End = PeriodEnd;
  O.PostToHistory = true;
  O.StartingInvoiceNumber = "INV-1000";
  return O;
}

// ---- Cairn: the program's data module and export rule on a data directory

class TCairnSide {
 public:
  // Seeds through the engine's own SQL. The database is created before the modules that open it,
  // and all rows go in under one transaction.
  TCairnSide()
      : FData(NewFolder("client-bills-cairn")), FFolder(NewFolder("client-bills-cairn-settings")) {
    bv::CreateDatabase((FData / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    Modules = std::make_unique<TProgramModules>(FData / "data", FFolder);
    TCairnDatabase& Database = Modules->Core->CairnDatabase1;
    // The tables the transaction is opened for. The list has to name each table the seed inserts
    // into; a new insert below needs its table here.
    const std::vector<std::string> Tables{"Clients",      "Items",           "SERVICES",
                                          "Deliveries",   "Delivered_Items", "Individuals",
                                          "Relationships"};
    Database.StartTransaction(&Tables);
    // Service 1 is the one that clients, deliveries and delivered items below refer to.
    Modules->Run("insert into SERVICES (Service_ID, Service_Desc) values (1, 'Home Delivered')");
    // The values are pasted into the SQL text, which works while names and meals hold no quote.
    // std::to_string writes 4.25 as 4.250000.
    for (const TItem& Item : Items)
      Modules->Run("insert into Items (Item_ID, Meal_Item, Meal, Billed_Amount) values (" +
                   std::to_string(Item.ID) + ", '" + Item.Name + "', '" + Item.Meal + "', " +
                   std::to_string(Item.Price) + ")");
    TCairnQuery Client, Delivery, Delivered, Person, Relation;
    // These queries are created on their own, so each is tied to the session and database of the
    // open transaction before it gets its text.
    for (TCairnQuery* Q : {&Client, &Delivery, &Delivered, &Person, &Relation}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    Client.SetSQLText(
        "insert into Clients (Person_ID, Client_ID, First_Name, Last_Name, Address1, City, State, "
        "ZIP, Svcs_Used, Def_Rte, Language, DOB) values (:P, :C, :F, :L, :A, 'Springfield', "
        "'IL', '62701', 1, 'R1', 'E', '1940-05-06')");
    Delivery.SetSQLText(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, Svcs_Used, "
        "Funding_Desc, Delivery_Status) values (:D, :Dt, :P, :C, 1, 'OAA', 'D')");
    Delivered.SetSQLText(
        "insert into Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, Service_ID, Item_ID, "
        "Quantity) values (:D, :Dt, :P, 1, :I, 1)");
    Person.SetSQLText(
        "insert into Individuals (Indiv_ID, First_Name, Last_Name, Address1, City, State, ZIP) "
        "values (:I, 'Payer', :L, '9 Oak Ave', 'Springfield', 'IL', '62702')");
    Relation.SetSQLText(
        "insert into Relationships (Record_ID, Person_ID, Indiv_ID, Relationship) values (:I, :P, "
        ":I, 'Bill-To')");
    int64_t ID = 0;
    for (int32_t I = 0; I < Clients; ++I) {
      Client.ParamByName("P").SetAsInteger(I + 1);
      Client.ParamByName("C").SetAsString(ClientID(I));
      Client.ParamByName("F").SetAsString(FirstName(I));
      Client.ParamByName("L").SetAsString(LastName(I));
      Client.ParamByName("A").SetAsString(std::to_string(I + 1) + " Elm St");
      Client.ExecSQL();
      // The payer takes the client's own number. That causes no clash, as Individuals and Clients
      // are separate tables.
      if (BilledToOther(I)) {
        Person.ParamByName("I").SetAsInteger(I + 1);
        Person.ParamByName("L").SetAsString(LastName(I));
        Person.ExecSQL();
        Relation.ParamByName("I").SetAsInteger(I + 1);
        Relation.ParamByName("P").SetAsInteger(I + 1);
        Relation.ExecSQL();
      }
      for (int32_t D = 0; D < Days; ++D) {
        ++ID;
        Delivery.ParamByName("D").SetAsLargeInt(ID);
        Delivery.ParamByName("Dt").SetAsDate(DayOf(D));
        Delivery.ParamByName("P").SetAsInteger(I + 1);
        Delivery.ParamByName("C").SetAsString(ClientID(I));
        Delivery.ExecSQL();
        // Both items carry the delivery's number and repeat its date, because the export selects
        // items by their own date.
        for (const TItem& Item : Items) {
          Delivered.ParamByName("D").SetAsLargeInt(ID);
          Delivered.ParamByName("Dt").SetAsDate(DayOf(D));
          Delivered.ParamByName("P").SetAsInteger(I + 1);
          Delivered.ParamByName("I").SetAsInteger(Item.ID);
          Delivered.ExecSQL();
        }
      }
    }
    Database.Commit(false);
  }
  // The modules go first, so that the database is let go before its folder is deleted. The
  // error_code form of remove_all reports a failed delete without throwing from the destructor.
  ~TCairnSide() {
    Modules.reset();
    std::error_code Ignored;
    for (const fs::path& Folder : {FData, FFolder}) fs::remove_all(Folder, Ignored);
  }
  // The name is the same for each run, and the file goes away with the settings folder.
  std::string FileName() const { return (FFolder / "bills.txt").string(); }

 private:
  fs::path FData, FFolder;

 public:
  // Public because the benchmark hands Modules->Core to the export. It stays empty until the
  // constructor body has created the database.
  std::unique_ptr<TProgramModules> Modules;
};

void BM_ClientBillsExport_Cairn(benchmark::State& State) {
  // Static, so the seeding happens once, on the first call, and before the loop starts the clock.
  static TCairnSide Side;
  for (auto _ : State) {
    const size_t Written =
        bv::TClientBillsExport(*Side.Modules->Core).Run(Side.FileName(), RunOptions());
    // The count check is kept out of the measured time.
    State.PauseTiming();
    bench::CheckCount(State, static_cast<int64_t>(Written), Clients);
    State.ResumeTiming();
  }
}

// ---- SQLite: the same tables, selections, groups, writer and History rows

int64_t DayNumber(TDateTime Date) {
  // Drops the time of day. The SQLite tables hold dates as these whole day numbers, so a period is
  // a plain integer range and DateToStr can turn a stored value back into text.
  return static_cast<int64_t>(std::floor(Date));
}
TCurrency Currency(double Value) {
  // Rounds to the nearest scaled unit. A plain cast would cut off a product that lands just below
  // a whole number.
  return TCurrency::FromScaled(std::llround(Value * TCurrency::Scale));
}

// The SQLite counterpart: the constructor builds and fills the tables, and Export does in code
// what the program's export rule does on the other side.
class TSqliteSide {
 public:
  TSqliteSide() : FFolder(NewFolder("client-bills-sqlite")) {
    Db.Open(FFolder / "bills.db");
    // The synchronous setting comes first because SQLite refuses to change it inside a
    // transaction. The indexes on Deliv_Dt serve the two period reads in Export.
    Db.Exec({
        "PRAGMA synchronous = OFF",
        "CREATE TABLE Clients (PERSON_ID INTEGER, CLIENT_ID VARCHAR(7), FIRST_NAME "
        "VARCHAR(15), MID_NAME VARCHAR(15), LAST_NAME VARCHAR(25), ADDRESS1 VARCHAR(50), "
        "ADDRESS2 VARCHAR(50), CITY VARCHAR(25), STATE VARCHAR(2), ZIP VARCHAR(10), "
        "SVCS_USED INTEGER, DEF_RTE VARCHAR(5), LANGUAGE VARCHAR(2), DOB INTEGER, "
        "PLEDGE_METHOD VARCHAR(1), PLEDGE_PERIOD VARCHAR(2), PLEDGE_AMOUNT NUMERIC)",
        "CREATE INDEX CLIENTS_PERSON_ID ON Clients (PERSON_ID)",
        "CREATE TABLE SERVICES (SERVICE_ID INTEGER, SERVICE_DESC VARCHAR(50))",
        "CREATE TABLE Items (ITEM_ID INTEGER, MEAL VARCHAR(2), MEAL_ITEM VARCHAR(40), "
        "BILLED_AMOUNT NUMERIC)",
        "CREATE TABLE Pricing (Person_ID INTEGER, Unit VARCHAR(3), Amount NUMERIC, Method "
        "VARCHAR(1))",
        "CREATE TABLE Deliveries (Deliv_ID INTEGER, Deliv_Dt INTEGER, Person_ID INTEGER, "
        "Client_ID VARCHAR(7), Svcs_Used INTEGER, Funding_Desc VARCHAR(50), "
        "Delivery_Status VARCHAR(1))",
        "CREATE INDEX DELIVERIES_DELIV_DT ON Deliveries (Deliv_Dt)",
        "CREATE INDEX DELIVERIES_DELIV_ID ON Deliveries (Deliv_ID)",
        "CREATE TABLE Delivered_Items (Record_ID INTEGER PRIMARY KEY, Deliv_ID INTEGER, "
        "Deliv_Dt INTEGER, Person_ID INTEGER, Service_ID INTEGER, Item_ID INTEGER, Quantity "
        "INTEGER)",
        "CREATE INDEX DELIVERED_ITEMS_DELIV_ID ON Delivered_Items (Deliv_ID)",
        "CREATE INDEX DELIVERED_ITEMS_DELIV_DT ON Delivered_Items (Deliv_Dt)",
        "CREATE TABLE Individuals (INDIV_ID INTEGER PRIMARY KEY, FIRST_NAME VARCHAR(20), "
        "LAST_NAME VARCHAR(20), ADDRESS1 VARCHAR(50), ADDRESS2 VARCHAR(50), CITY "
        "VARCHAR(25), STATE VARCHAR(2), ZIP VARCHAR(10))",
        "CREATE TABLE Relationships (Record_ID INTEGER, PERSON_ID INTEGER, INDIV_ID INTEGER, "
        "RELATIONSHIP VARCHAR(50))",
        "CREATE TABLE History (Record_ID INTEGER PRIMARY KEY, PERSON_ID INTEGER, CLIENT_ID "
        "VARCHAR(7), TRAN_DATE REAL, EVENT_DATE INTEGER, EVENT VARCHAR(50), USER "
        "VARCHAR(50))",
        "CREATE INDEX HISTORY_PERSON_ID ON History (PERSON_ID)",
    });
    Db.Begin();
    Db.Exec("INSERT INTO SERVICES VALUES (1, 'Home Delivered')");
    {
      TSqliteStatement Item(Db, "INSERT INTO Items VALUES (?, ?, ?, ?)");
      // Meal is bound before Name because the insert has no column list and follows the order of
      // the table.
      for (const TItem& I : Items)
        Item.Int(1, I.ID).Text(2, I.Meal).Text(3, I.Name).Real(4, I.Price).Execute();
    }
    // The columns left out, such as MID_NAME, ADDRESS2 and the pledge fields, stay NULL, matching
    // the insert on the other side.
    TSqliteStatement Client(
        Db,
        "INSERT INTO Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, "
        "ADDRESS1, CITY, STATE, ZIP, SVCS_USED, DEF_RTE, LANGUAGE, DOB) VALUES (?, "
        "?, ?, ?, ?, 'Springfield', 'IL', '62701', 1, 'R1', 'E', ?)");
    TSqliteStatement Delivery(Db, "INSERT INTO Deliveries VALUES (?, ?, ?, ?, 1, 'OAA', 'D')");
    TSqliteStatement Delivered(Db,
                               "INSERT INTO Delivered_Items (Deliv_ID, Deliv_Dt, Person_ID, "
                               "Service_ID, Item_ID, Quantity) VALUES (?, ?, ?, 1, ?, 1)");
    TSqliteStatement Person(
        Db,
        "INSERT INTO Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, "
        "STATE, ZIP) VALUES (?, 'Payer', ?, '9 Oak Ave', 'Springfield', 'IL', "
        "'62702')");
    TSqliteStatement Relation(Db, "INSERT INTO Relationships VALUES (?, ?, ?, 'Bill-To')");
    int64_t ID = 0;
    // All clients share one birth date, so it is converted once.
    const int64_t Born = DayNumber(EncodeDate(1940, 5, 6));
    for (int32_t I = 0; I < Clients; ++I) {
      Client.Int(1, I + 1).Text(2, ClientID(I)).Text(3, FirstName(I)).Text(4, LastName(I));
      Client.Text(5, std::to_string(I + 1) + " Elm St").Int(6, Born).Execute();
      if (BilledToOther(I)) {
        Person.Int(1, I + 1).Text(2, LastName(I)).Execute();
        Relation.Int(1, I + 1).Int(2, I + 1).Int(3, I + 1).Execute();
      }
      for (int32_t D = 0; D < Days; ++D) {
        ++ID;
        // One value for the delivery and its items, so the two date columns agree.
        const int64_t Day = DayNumber(DayOf(D));
        Delivery.Int(1, ID).Int(2, Day).Int(3, I + 1).Text(4, ClientID(I)).Execute();
        for (const TItem& Item : Items)
          Delivered.Int(1, ID).Int(2, Day).Int(3, I + 1).Int(4, Item.ID).Execute();
      }
    }
    Db.Commit();
  }
  ~TSqliteSide() {
    // The database is closed before its folder is removed.
    Db.Close();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }

  // Reads the period's deliveries and items and the look-up tables into memory, keyed by number,
  // then bills one person at a time. Returns the number of bills written, which leaves out persons
  // whose total isn't above zero.
  size_t Export(const bv::TClientBillsOptions& O) {
    // BETWEEN includes both ends, so deliveries on the last day of the period count.
    const int64_t Start = DayNumber(O.Start), End = DayNumber(O.End);
    struct TDelivery {
      int64_t Person;
      std::string Funding;
      bool Comp;
      int64_t Day;
    };
    // Filled before the items are read, as each item finds its funding, status and day here by
    // delivery number.
    std::unordered_map<int64_t, TDelivery> Deliveries;
    {
      TSqliteStatement Q(Db,
                         "SELECT Deliv_ID, Person_ID, Funding_Desc, Delivery_Status, Deliv_Dt FROM "
                         "Deliveries WHERE Deliv_Dt BETWEEN ? AND ?");
      Q.Int(1, Start).Int(2, End);
      // Status C marks a delivery as Comp, which is charged nothing below. The seed writes D
      // throughout, so no group here is Comp.
      while (Q.Row())
        Deliveries[Q.ColumnInt(0)] = {Q.ColumnInt(1), Q.Column(2), Q.Column(3) == "C",
                                      Q.ColumnInt(4)};
    }
    // One delivered item joined with its delivery. The person is the key of the Work map and so
    // isn't repeated here.
    struct TWork {
      std::string Funding;
      bool Comp;
      int64_t Item, Day, Quantity;
    };
    // An ordered set: it drops repeats and fixes the order of the bills, so invoice numbers follow
    // ascending person numbers and don't depend on hash order.
    std::set<int64_t> Persons;
    std::unordered_map<int64_t, std::vector<TWork>> Work;
    // Distinct delivery days per person. Two items on the same day count once: two items on each
    // of five days give 5, not 10.
    std::unordered_map<int64_t, std::set<int64_t>> DaysOf;
    {
      TSqliteStatement Q(Db,
                         "SELECT Deliv_ID, Person_ID, Item_ID, Quantity FROM Delivered_Items WHERE "
                         "Deliv_Dt BETWEEN ? AND ?");
      Q.Int(1, Start).Int(2, End);
      while (Q.Row()) {
        // The person is noted before the delivery is looked up, so an item without a delivery in
        // the period still enters its person, but adds no work and no day.
        Persons.insert(Q.ColumnInt(1));
        const auto D = Deliveries.find(Q.ColumnInt(0));
        if (D == Deliveries.end()) continue;
        Work[D->second.Person].push_back(
            {D->second.Funding, D->second.Comp, Q.ColumnInt(2), D->second.Day, Q.ColumnInt(3)});
        DaysOf[D->second.Person].insert(D->second.Day);
      }
    }
    struct TItemInfo {
      std::string Name, Meal;
      TCurrency Price;
    };
    std::unordered_map<int64_t, TItemInfo> ItemInfo;
    {
      TSqliteStatement Q(Db, "SELECT ITEM_ID, MEAL_ITEM, MEAL, BILLED_AMOUNT FROM Items");
      while (Q.Row())
        ItemInfo[Q.ColumnInt(0)] = {Q.Column(1), Q.Column(2), Currency(Q.ColumnReal(3))};
    }
    std::unordered_map<int64_t, std::vector<bv::TPledgeUnit>> Pledges;
    {
      TSqliteStatement Q(Db, "SELECT Person_ID, Method, Unit, Amount FROM Pricing");
      // Only rows with method P become pledge units. The seed leaves Pricing empty, so this read
      // finds nothing here.
      while (Q.Row())
        if (Q.Column(1) == "P")
          Pledges[Q.ColumnInt(0)].push_back({Q.Column(2), Currency(Q.ColumnReal(3))});
    }
    // The rows are filled by position, so the fields must keep the order of the SELECT list below:
    // Code is column 1 and Language column 13, followed by the three pledge columns.
    struct TClient {
      std::string Code, First, Mid, Last, A1, A2, City, State, Zip, Service, DOB, Route, Language;
      bv::TPledger Pledger;
    };
    std::unordered_map<int64_t, TClient> ClientRows;
    {
      // The left join keeps a client whose service has no row in SERVICES.
      TSqliteStatement Q(
          Db,
          "SELECT C.PERSON_ID, C.CLIENT_ID, C.FIRST_NAME, C.MID_NAME, C.LAST_NAME, "
          "C.ADDRESS1, C.ADDRESS2, C.CITY, C.STATE, C.ZIP, S.SERVICE_DESC, C.DOB, "
          "C.DEF_RTE, C.LANGUAGE, C.PLEDGE_METHOD, C.PLEDGE_PERIOD, C.PLEDGE_AMOUNT FROM "
          "Clients C LEFT JOIN SERVICES S ON S.SERVICE_ID = C.SVCS_USED");
      while (Q.Row())
        ClientRows[Q.ColumnInt(0)] = {Q.Column(1),
                                      Q.Column(2),
                                      Q.Column(3),
                                      Q.Column(4),
                                      Q.Column(5),
                                      Q.Column(6),
                                      Q.Column(7),
                                      Q.Column(8),
                                      Q.Column(9),
                                      Q.Column(10),
                                      DateToStr(static_cast<double>(Q.ColumnInt(11))),
                                      Q.Column(12),
                                      Q.Column(13),
                                      {Q.Column(14), Q.Column(15), Currency(Q.ColumnReal(16))}};
    }
    std::unordered_map<int64_t, int64_t> BillToOf;
    {
      // emplace keeps the first entry for a key, so with this order the relationship with the
      // lowest Record_ID wins when a client has several.
      TSqliteStatement Q(
          Db,
          "SELECT PERSON_ID, INDIV_ID FROM Relationships WHERE RELATIONSHIP = 'Bill-To' "
          "ORDER BY Record_ID");
      while (Q.Row()) BillToOf.emplace(Q.ColumnInt(0), Q.ColumnInt(1));
    }
    // Positions matter to the line built below: 0 and 1 are the first and last name, 2 to 6 the
    // address, second address, city, state and ZIP.
    std::unordered_map<int64_t, std::vector<std::string>> BillTos;
    {
      TSqliteStatement Q(
          Db,
          "SELECT INDIV_ID, FIRST_NAME, LAST_NAME, ADDRESS1, ADDRESS2, CITY, STATE, ZIP "
          "FROM Individuals");
      while (Q.Row())
        BillTos[Q.ColumnInt(0)] = {Q.Column(1), Q.Column(2), Q.Column(3), Q.Column(4),
                                   Q.Column(5), Q.Column(6), Q.Column(7)};
    }
    // Record_ID is left out, and SQLite assigns it as the integer primary key. Nothing removes
    // these rows, so the table grows with each run.
    TSqliteStatement History(
        Db,
        "INSERT INTO History (PERSON_ID, CLIENT_ID, TRAN_DATE, EVENT, USER) VALUES "
        "(?, ?, ?, ?, 'Bench')");
    const bv::TInvoiceNumbering Numbering = bv::ParseInvoiceNumbering(O.StartingInvoiceNumber);
    // Advances only when a bill is written, so skipped persons leave no gap in the numbers.
    int64_t Number = Numbering.First;
    const std::string From = DateToStr(O.Start), To = DateToStr(O.End);
    bv::TMergeFileWriter File((FFolder / "bills.txt").string());
    // The values pushed into Line below must keep the order of these header columns.
    File.WriteHeader(bv::ClientBillsHeader());
    size_t Written = 0;
    std::vector<std::string> Line;
    for (const int64_t P : Persons) {
      const TClient& C = ClientRows[P];
      // The ordered map sorts the groups by funding, then charged before Comp, then item number. A
      // seeded client has two groups, one per item, both under OAA.
      std::map<std::tuple<std::string, bool, int64_t>, bv::TBillItemRow> Groups;
      for (const TWork& W : Work[P]) {
        const TItemInfo& Item = ItemInfo[W.Item];
        // Items without a positive price are left out before a group is made for them.
        if (Item.Price.Value <= 0) continue;
        bv::TBillItemRow& G = Groups[{W.Funding, W.Comp, W.Item}];
        // An empty name marks a group that the look-up has just created. Quantity and Total_Charge
        // are not set here, so filling a group never resets its sums.
        if (G.Meal_Item.empty()) {
          G.Funding_Desc = W.Funding;
          G.Comp = W.Comp;
          G.Item_ID = static_cast<int32_t>(W.Item);
          G.Meal_Item = Item.Name;
          G.Meal = Item.Meal;
          G.Unit_Charge = W.Comp ? TCurrency() : Item.Price;
        }
        // Comp items add to the quantity but not to the charge.
        G.Quantity += W.Quantity;
        // The sum is kept in whole scaled units, so it gathers no rounding error: three items at
        // 4.25 give exactly 12.75.
        if (!W.Comp)
          G.Total_Charge =
              TCurrency::FromScaled(G.Total_Charge.Value + Item.Price.Value * W.Quantity);
      }
      std::vector<bv::TBillItemRow> Rows;
      // Moves the rows out in key order; Groups is not read again afterwards.
      for (auto& [Key, Row] : Groups) Rows.push_back(std::move(Row));
      // The number of distinct days goes in beside the rows and pledges, since the rows hold only
      // summed quantities and no dates.
      const bv::TBillGroups Bill =
          bv::BillItemGroups(O.Method, O.PledgeOption, C.Pledger, Rows, Pledges[P],
                             static_cast<int64_t>(DaysOf[P].size()));
      // Without a positive total there is no line, no invoice number and no History row, and the
      // returned count falls short of the persons seen.
      if (Bill.Total.Value <= 0) continue;
      std::string Name = C.First;
      // Puts a space only between parts that are present: First5, no middle name and Last5 give
      // "First5 Last5".
      for (const std::string* Part : {&C.Mid, &C.Last})
        if (!Part->empty()) Name += (Name.empty() ? "" : " ") + *Part;
      Line = {Numbering.Prefix + std::to_string(Number),
              C.Code,
              From,
              To,
              Name,
              C.First,
              C.Mid,
              C.Last};
      // Uses find, so a client without a payer gets no empty entry. Either branch must add exactly
      // six values, or the columns after it shift.
      if (const auto It = BillToOf.find(P); It != BillToOf.end()) {
        const std::vector<std::string>& B = BillTos[It->second];
        Line.push_back(bv::CareOfLine("USA", C.Language, B[0], B[1]));
        // Skips the two names, which are already in the care-of line, and copies the five address
        // values.
        Line.insert(Line.end(), B.begin() + 2, B.end());
      } else {
        // The empty string holds the place of the care-of line ahead of the client's own address.
        Line.insert(Line.end(), {"", C.A1, C.A2, C.City, C.State, C.Zip});
      }
      Line.insert(Line.end(), {C.Service, C.DOB, C.Route, C.Language});
      for (const auto& G : Bill.Groups) Line.insert(Line.end(), G.begin(), G.end());
      // Fills the unused groups with blanks, four values each, so the total stays in one column: a
      // bill of two groups gets 32 blanks. This relies on there being at most ten groups.
      for (size_t K = Bill.Groups.size(); K < 10; ++K) Line.insert(Line.end(), 4, std::string());
      Line.push_back(bv::CurrencyText(Bill.Total));
      File.WriteRow(Line);
      ++Number;
      ++Written;
      if (O.PostToHistory)
        History.Int(1, P)
            .Text(2, C.Code)
            .Real(3, Now())
            .Text(4, bv::BillExportedEvent(O.Start, O.End, Bill.Total))
            .Execute();
    }
    // Closed here rather than left to the destructor, so that finishing the file comes before the
    // count is returned.
    File.Close();
    return Written;
  }

 private:
  fs::path FFolder;
  TSqliteDatabase Db;
};

// Built like its counterpart: seeded once before the clock starts, with the count checked while it
// is paused.
void BM_ClientBillsExport_SQLite(benchmark::State& State) {
  static TSqliteSide Side;
  for (auto _ : State) {
    const size_t Written = Side.Export(RunOptions());
    State.PauseTiming();
    bench::CheckCount(State, static_cast<int64_t>(Written), Clients);
    State.ResumeTiming();
  }
}

// Real time is used so that waiting on files counts as well as processor time. The fixed three
// iterations give both sides the same number of exports and so the same growth of History.
BENCHMARK(BM_ClientBillsExport_Cairn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ClientBillsExport_SQLite)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

// The pair is given by benchmark names, so renaming either function means changing its string
// here.
int main(int argc, char** argv) {
  // Both sides format with the engine's settings: the United States conventions by default.
  return bench::RunRatios(argc, argv,
                          {{"3,000 clients, 22 days, 2 items a day", "BM_ClientBillsExport_Cairn",
                            "BM_ClientBillsExport_SQLite"}});
}
