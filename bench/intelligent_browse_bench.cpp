// The intelligent browse's meals view over a month: 3,000 clients with 22 delivery days and two
// delivered items each (66,000 deliveries, 132,000 items), opened through the browse's own rule
// (the placeholder row, the statement with its decodings and the rows read into the grid's
// table). The same work on SQLite: the same tables and indexes, the same grouped statement with
// the same decodings, every row read as text. The data is seeded once, outside the measurement.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "admin/intelligent_browse.h"
#include "app/schema.h"
#include "bench/bench_pairs.h"
#include "bench/program_modules.h"
#include "bench/sqlite_side.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

namespace fs = std::filesystem;
using namespace cairn;

// Also the row count both benchmarks expect, because every client has deliveries inside the
// browsed month and the result holds one row per client.
constexpr int32_t Clients = 3000;
constexpr int Days = 22;
constexpr int ItemsPerDelivery = 2;
// A Tuesday. Birth dates, delivery days and both ends of the browsed range are offsets from it, so
// changing it also shifts which offsets fall on weekends.
const TDateTime FirstDay = EncodeDate(2026, 12, 1);

struct TClientRow {
  int32_t ID;
  std::string ClientID, Last, First, Sex, Veteran, Zip, Hiv, Dependent;
  int32_t Born;  // days after FirstDay (negative)
  int32_t Diet;
};
// A pure function of I, so both databases get identical clients. IDs start at 1, leaving Person_ID
// 0 free for the placeholder row. The moduli spread the rows over the branches of the decodings: I
// = 0 gives Client_ID "1.1" and Dependent "Y", while I = 1 gives "2.0" and "N". Last names repeat
// every 997 clients, and every first name starts with F, so clients 5 and 1002 show the same name
// and the sort needs Person_ID to settle the order. Born stays between -31999 and -20000, ages of
// about 54 to 87.
TClientRow ClientAt(int32_t I) {
  static const char* Sexes[] = {"M", "F", "T", "U", ""};
  static const char* Veterans[] = {"V", "D", "N", "S", ""};
  return {I + 1,
          std::to_string(I + 1) + (I % 7 ? ".0" : ".1"),
          "Last" + std::to_string(I % 997),
          "First" + std::to_string(I % 211),
          Sexes[I % 5],
          Veterans[I % 5],
          std::to_string(62700 + I % 40) + "-" + std::to_string(1000 + I % 9000),
          I % 3 ? "9" : "4",
          I % 7 ? "N" : "Y",
          -(20000 + (I * 37) % 12000),
          I % 4};
}
// Delivery day D of the month (weekdays only: 22 of them in December 2026).
TDateTime DayAt(int D) {
  // D counts from 0 and must not be negative, since the loop has no other exit than reaching it. D
  // = 0 is 1 December, D = 3 is Friday the 4th, D = 4 skips to Monday the 7th, and D = 21 is the
  // 30th, still inside the browsed range.
  TDateTime Day = FirstDay;
  for (int Seen = -1;; Day += 1) {
    const int Weekday = DayOfWeek(Day);  // 1 Sunday .. 7 Saturday
    // The short circuit matters: Seen advances on weekdays only, so a Saturday or Sunday moves Day
    // without using up an index.
    if (Weekday != 1 && Weekday != 7 && ++Seen == D) return Day;
  }
}

// ---- Cairn: the program's data module and the browse's rule

class TCairnSide {
 public:
  // The folder has to exist before the database is created in it, and the modules must be open
  // before Seed can run statements through them.
  TCairnSide() : FFolder(bench::NewFolder("intelligent-browse-cairn")) {
    bv::CreateDatabase((FFolder / "data").string(), {"admin", "bench-admin-pw", "Bench"});
    Modules = std::make_unique<bench::TProgramModules>(FFolder / "data", FFolder);
    Seed();
  }
  ~TCairnSide() {
    // The modules work on the database inside FFolder, so they are released before the folder is
    // deleted. The error_code overload keeps a failed removal from throwing out of the destructor.
    Modules.reset();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  std::unique_ptr<bench::TProgramModules> Modules;

 private:
  void Seed() {
    bv::TDataModule1& Core = *Modules->Core;
    Modules->Run("update Config set Postal_Format = 'USA'");
    Modules->Run(
        "insert into Services (Service_ID, Service_Desc, Service_Type) values (1, "
        "'Home Delivered Meals', 'D')");
    Modules->Run(
        "insert into Services (Service_ID, Service_Desc, Service_Type) values (2, "
        "'Frozen Meals', 'D')");
    TCairnDatabase& Database = Core.CairnDatabase1;
    const std::vector<std::string> Tables = {"Clients", "Deliveries", "Delivered_Items"};
    // One transaction spans all the inserts of the loops below and names exactly the three tables
    // they write. The Services rows are already in by then.
    Database.StartTransaction(&Tables);
    TCairnQuery Client, Delivery, Item;
    // Each query is tied to the session and database that started the transaction, so that its
    // inserts belong to it.
    for (TCairnQuery* Q : {&Client, &Delivery, &Item}) {
      Q->SetSessionName(Database.SessionName());
      Q->SetDatabaseName(Database.DatabaseName());
    }
    // The :ID parameter appears twice, as Person_ID and as Household_ID, which puts each client in
    // a household of their own.
    Client.SetSQLText(
        "insert into Clients (Person_ID, Client_ID, Last_Name, First_Name, Sex, Veteran_Status, "
        "DOB, Diet_Restr, Zip, Household_ID, Dependent, HIV_Status, City, State) values (:ID, "
        ":ClientID, :Last, :First, :Sex, :Veteran, :DOB, :Diet, :Zip, :ID, :Dependent, :Hiv, "
        "'Springfield', 'IL')");
    Delivery.SetSQLText(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Client_ID, Svcs_Used, "
        "Number_Meals, Funding_Desc) values (:ID, :Date, :Person, :ClientID, :Service, :Meals, "
        "'Title III')");
    Item.SetSQLText(
        "insert into Delivered_Items (Deliv_ID, Deliv_Dt, Item_ID, Quantity) values (:ID, :Date, "
        ":Item, 1)");
    int64_t NextDelivery = 1;
    for (int32_t I = 0; I < Clients; ++I) {
      const TClientRow C = ClientAt(I);
      Client.ParamByName("ID").SetAsInteger(C.ID);
      Client.ParamByName("ClientID").SetAsString(C.ClientID);
      Client.ParamByName("Last").SetAsString(C.Last);
      Client.ParamByName("First").SetAsString(C.First);
      Client.ParamByName("Sex").SetAsString(C.Sex);
      Client.ParamByName("Veteran").SetAsString(C.Veteran);
      Client.ParamByName("DOB").SetAsDate(FirstDay + C.Born);
      Client.ParamByName("Diet").SetAsInteger(C.Diet);
      Client.ParamByName("Zip").SetAsString(C.Zip);
      Client.ParamByName("Dependent").SetAsString(C.Dependent);
      Client.ParamByName("Hiv").SetAsString(C.Hiv);
      Client.ExecSQL();
      for (int D = 0; D < Days; ++D) {
        const int64_t ID = NextDelivery++;
        Delivery.ParamByName("ID").SetAsLargeInt(ID);
        Delivery.ParamByName("Date").SetAsDate(DayAt(D));
        Delivery.ParamByName("Person").SetAsInteger(C.ID);
        Delivery.ParamByName("ClientID").SetAsString(C.ClientID);
        // The service depends on the client and not on the day, so all deliveries in a client's
        // group share one description. The meals alternate between 1 and 2, which sums to 33 over
        // the 22 days.
        Delivery.ParamByName("Service").SetAsInteger(1 + I % 2);
        Delivery.ParamByName("Meals").SetAsInteger(1 + D % 2);
        Delivery.ExecSQL();
        for (int K = 0; K < ItemsPerDelivery; ++K) {
          Item.ParamByName("ID").SetAsLargeInt(ID);
          Item.ParamByName("Date").SetAsDate(DayAt(D));
          Item.ParamByName("Item").SetAsInteger(1 + K);
          Item.ExecSQL();
        }
      }
    }
    Database.Commit(false);
  }
  fs::path FFolder;
};

// The range ends on 31 December. The SQLite statement binds the same two dates as ?1 and ?2, and
// the two must change together.
bv::TBrowseOptions MonthOptions() {
  return {bv::bsMeals, bv::dfNone, true, FirstDay, FirstDay + 30};
}

void BM_IntelligentBrowseMeals_Cairn(benchmark::State& State) {
  // Built on the first call and kept for later ones, before the timed loop starts, so seeding
  // stays out of the measurement.
  static TCairnSide Side;
  for (auto _ : State) {
    // Constructed afresh in each iteration, so setting up and tearing down the browse count
    // towards the time.
    bv::TIntelligentBrowse Browse(*Side.Modules->Core);
    const size_t Rows = Browse.Run(MonthOptions()).Rows.size();
    // The check is kept off the clock. It guards against a fast time that comes from a wrong or
    // empty result.
    State.PauseTiming();
    bench::CheckCount(State, static_cast<int64_t>(Rows), Clients);
    State.ResumeTiming();
  }
}

// ---- SQLite: the same tables, statement and decodings

class TSqliteSide {
 public:
  TSqliteSide() : FFolder(bench::NewFolder("intelligent-browse-sqlite")) {
    Db.Open(FFolder / "browse.db");
    // Dates are stored as whole day numbers, which lets the statement compare and subtract them as
    // integers. Columns the inserts leave out, such as Race and Income_Month, stay null but are
    // still selected and read.
    Db.Exec(
        "CREATE TABLE Clients (Person_ID INTEGER, Client_ID TEXT, Last_Name TEXT, First_Name "
        "TEXT, Org_Client TEXT, Sex TEXT, Race TEXT, Ethnicity TEXT, Veteran_Status TEXT, DOB "
        "INTEGER, Diet_Restr INTEGER, City TEXT, State TEXT, Zip TEXT, County TEXT, Rural TEXT, "
        "Household_ID INTEGER, Dependent TEXT, HIV_Status TEXT, Income_Category TEXT, "
        "Income_Month REAL, User_Def1 TEXT, User_Def2 TEXT, User_Def4 TEXT)");
    Db.Exec("CREATE INDEX Clients_Person ON Clients (Person_ID)");
    Db.Exec(
        "CREATE TABLE Deliveries (Deliv_ID INTEGER, Deliv_Dt INTEGER, Person_ID INTEGER, "
        "Client_ID TEXT, Svcs_Used INTEGER, Number_Meals INTEGER, Funding_Desc TEXT)");
    Db.Exec("CREATE INDEX Deliveries_Date ON Deliveries (Deliv_Dt)");
    Db.Exec("CREATE INDEX Deliveries_Person ON Deliveries (Person_ID)");
    Db.Exec(
        "CREATE TABLE Delivered_Items (Deliv_ID INTEGER, Deliv_Dt INTEGER, Item_ID INTEGER, "
        "Quantity INTEGER)");
    Db.Exec(
        "CREATE TABLE Services (Service_ID INTEGER PRIMARY KEY, Service_Desc TEXT, "
        "Service_Type TEXT)");
    // Stays empty. The statement reaches it through a LEFT JOIN, so no client is lost; an inner
    // join would return nothing.
    Db.Exec("CREATE TABLE Zips (Zip TEXT PRIMARY KEY, City TEXT, County TEXT)");
    Db.Exec(
        "INSERT INTO Services VALUES (1, 'Home Delivered Meals', 'D'), (2, 'Frozen Meals', "
        "'D')");
    // Without an explicit transaction SQLite would commit every insert separately, which would
    // make seeding very slow.
    Db.Exec("BEGIN");
    TSqliteStatement Client = Db.Prepare(
        "INSERT INTO Clients (Person_ID, Client_ID, Last_Name, First_Name, Sex, Veteran_Status, "
        "DOB, Diet_Restr, Zip, Household_ID, Dependent, HIV_Status, City, State) VALUES (?1, ?2, "
        "?3, ?4, ?5, ?6, ?7, ?8, ?9, ?1, ?10, ?11, 'Springfield', 'IL')");
    TSqliteStatement Delivery =
        Db.Prepare("INSERT INTO Deliveries VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'Title III')");
    TSqliteStatement Item = Db.Prepare("INSERT INTO Delivered_Items VALUES (?1, ?2, ?3, 1)");
    int64_t NextDelivery = 1;
    for (int32_t I = 0; I < Clients; ++I) {
      const TClientRow C = ClientAt(I);
      Client.Int(1, C.ID).Text(2, C.ClientID).Text(3, C.Last).Text(4, C.First).Text(5, C.Sex);
      // The cast drops to a whole day number before the negative offset is added, matching the
      // INTEGER column.
      Client.Text(6, C.Veteran).Int(7, static_cast<int64_t>(FirstDay) + C.Born).Int(8, C.Diet);
      Client.Text(9, C.Zip).Text(10, C.Dependent).Text(11, C.Hiv).Execute();
      for (int D = 0; D < Days; ++D) {
        const int64_t ID = NextDelivery++;
        const auto Day = static_cast<int64_t>(DayAt(D));
        Delivery.Int(1, ID).Int(2, Day).Int(3, C.ID).Text(4, C.ClientID);
        Delivery.Int(5, 1 + I % 2).Int(6, 1 + D % 2).Execute();
        for (int K = 0; K < ItemsPerDelivery; ++K)
          Item.Int(1, ID).Int(2, Day).Int(3, 1 + K).Execute();
      }
    }
    Db.Exec("COMMIT");
  }
  ~TSqliteSide() {
    Db.Close();
    std::error_code Ignored;
    fs::remove_all(FFolder, Ignored);
  }
  // The meals view as the browse runs it: the placeholder row, the grouped statement with its
  // decodings, every row read as text, the placeholder deleted again.
  size_t Open() {
    // Has no deliveries, so the inner join keeps it out of the result. It runs outside any
    // explicit transaction and therefore commits by itself, as does the DELETE below, and both are
    // timed.
    Db.Exec(
        "INSERT INTO Clients (Person_ID, Client_ID, First_Name, Last_Name) VALUES (0, '0.0', "
        "'Deleted', 'Deleted')");
    // For Client_ID "1.1" the dot is at position 2, so the character at 3 is '1' and the row reads
    // 'Depend'; "2.0" gives 'Client'. ?2 serves as both the range end and the date for the age: a
    // client born 20,000 days before FirstDay gives 20030 / 365.25, cast down to 54. Service and
    // funding are not in the GROUP BY, which is harmless because they are constant within a
    // client.
    TSqliteStatement Select = Db.Prepare(
        "SELECT C.Org_Client, C.City, C.State, substr(C.Zip, 1, 5) AS Zip, C.County, C.Rural, "
        "CASE WHEN C.Diet_Restr > 0 THEN 'Mod' ELSE 'Std' END, CASE C.Sex WHEN 'M' THEN 'Male' "
        "WHEN 'F' THEN 'Female' WHEN 'T' THEN 'Transgendered' WHEN 'R' THEN 'Refused to Report' "
        "WHEN 'U' THEN 'Unknown' ELSE '' END, C.Race, C.Ethnicity, CASE C.Veteran_Status WHEN "
        "'V' THEN 'Veteran' WHEN 'D' THEN 'Disabled Vet' WHEN 'N' THEN 'Not a Vet' WHEN 'S' THEN "
        "'Spouse of Vet' ELSE 'Refused/Unknown' END, C.DOB, CAST((?2 - C.DOB) / 365.25 AS "
        "INTEGER), CASE WHEN substr(C.Client_ID, instr(C.Client_ID, '.') + 1, 1) = '0' THEN "
        "'Client' ELSE 'Depend' END, C.Dependent, CASE WHEN C.HIV_Status IS NULL OR "
        "C.HIV_Status = '9' THEN 'Unknown' WHEN C.HIV_Status = '4' THEN 'HIV-' ELSE 'HIV+' END, "
        "C.Income_Category, C.Income_Month, substr(S.Service_Desc, 1, 20), D.Funding_Desc, "
        "C.Last_Name || ' ' || substr(C.First_Name, 1, 1) AS Name, C.Person_ID, C.Client_ID, "
        "C.Household_ID, sum(D.Number_Meals), count(D.Deliv_ID), 1, C.User_Def1, C.User_Def2, "
        "C.User_Def4 FROM Clients C JOIN Deliveries D ON D.Person_ID = C.Person_ID JOIN "
        "Services S ON S.Service_ID = D.Svcs_Used LEFT JOIN Zips Z ON Z.Zip = substr(C.Zip, 1, "
        "5) WHERE D.Deliv_Dt BETWEEN ?1 AND ?2 GROUP BY C.Person_ID ORDER BY Name, C.Person_ID");
    Select.Int(1, static_cast<int64_t>(FirstDay)).Int(2, static_cast<int64_t>(FirstDay) + 30);
    std::vector<std::vector<std::string>> Rows;
    // Rows are copied out and kept, not just stepped over, so the cost of filling a grid's table
    // is included.
    while (Select.Row()) {
      std::vector<std::string> Row;
      const int Count = Select.Columns();
      for (int I = 0; I < Count; ++I) Row.push_back(Select.Column(I));
      Rows.push_back(std::move(Row));
    }
    // Person_ID carries no unique constraint, so without this delete each iteration would leave
    // another placeholder behind and the table would grow between runs.
    Db.Exec("DELETE FROM Clients WHERE Person_ID = 0 AND Client_ID = '0.0'");
    return Rows.size();
  }

 private:
  fs::path FFolder;
  TSqliteDatabase Db;
};

void BM_IntelligentBrowseMeals_SQLite(benchmark::State& State) {
  static TSqliteSide Side;
  for (auto _ : State) {
    const size_t Rows = Side.Open();
    State.PauseTiming();
    bench::CheckCount(State, static_cast<int64_t>(Rows), Clients);
    State.ResumeTiming();
  }
}

// Wall-clock time is used so that waiting on the disk counts, and the fixed three iterations give
// both sides the same amount of work.
BENCHMARK(BM_IntelligentBrowseMeals_Cairn)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_IntelligentBrowseMeals_SQLite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The benchmark names are plain strings repeating the function names above, so the compiler
  // won't catch a rename made in one place only.
  return bench::RunRatios(
      argc, argv,
      {{"meals view: 3,000 clients x 22 days x 2 items", "BM_IntelligentBrowseMeals_Cairn",
        "BM_IntelligentBrowseMeals_SQLite"}});
}
