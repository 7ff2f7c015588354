// The daily preparation of one day, on this system and on SQLite in one run: 5,000 ongoing
// clients due that Monday (a tenth of them on odd weeks only, some suspended, all with a
// household), 500 dated requests (episodic requests of episodic clients and scheduled extras of
// ongoing ones), alternate addresses on, with 600 address overrides of the three kinds.
//
// This system: TPrepareDeliveriesRules::Prepare on a new data directory made by the schema
// module, through the main data module in local mode: the three selections, the week rule, the
// override look-ups and one parameterised insert per row into the in-memory table.
// SQLite: the same tables and rows in a database file of the same folder, the same three
// selections, the same week rule and override query (a UNION ordered by the type, LIMIT 1) for
// the same persons, and one prepared insert per row into a TEMP table, emptied first.
//
// Each side prepares the day several times; the median is reported with the ratio SQLite /
// this system (above 1: this system is faster). Both sides must find the same rows.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/helpers.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/day_bench.h"
#include "bench/sqlite_side.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

using bv::bench::DateText;
using bv::bench::Median;
using bv::bench::Seconds;

// The person numbers computed in MakeSeed for requests and overrides assume these sizes; with
// other values they must still fall on existing ongoing clients.
constexpr int OngoingClients = 5000;
constexpr int Requests = 500;
constexpr int Overrides = 600;
// Preparations per side; PREPARE_DAY_RUNS=N asks for N.
int Runs = 5;

// All seeded dates are offsets from this day, but the MONDAY and MON_ columns and the text 'MON'
// are written out in the seed and the queries. A day on another weekday needs those changed as
// well.
const cairn::TDateTime Day = cairn::EncodeDate(2026, 12, 14);  // a Monday

// The rows both sides hold, as SQL statements with dates in "YYYY-MM-DD" (a date function of
// each side wraps them).
struct TSeed {
  std::vector<std::string> Clients, Requests, Overrides, Suspends, Households, Routes;
};

// Date turns a plain date text into an SQL expression, the one point where the two sides'
// statements differ. Everything else follows from the counters without random values, so both get
// the same rows.
TSeed MakeSeed(const std::function<std::string(const std::string&)>& Date) {
  TSeed S;
  const char* First[] = {"Anna", "Bert", "Carla", "Dirk", "Elena", "Frans", "Greta", "Hugo"};
  const char* Last[] = {"Dijk", "Vries", "Bakker", "Janssen", "Visser", "Smit", "Meijer"};
  for (int R = 1; R <= 40; ++R)
    S.Routes.push_back("insert into Routes (ROUTE_ID, ROUTE_DESC, DIST_CENTER_ID) values ('R" +
                       std::to_string(R) + "', 'Route " + std::to_string(R) + "', 1)");
  for (int H = 1; H <= OngoingClients; ++H)
    S.Households.push_back("insert into Households (Household_ID, Household_Name) values (" +
                           std::to_string(H) + ", 'Household " + std::to_string(H) + "')");
  // The first half of the requests needs one episodic client each: 250 clients, numbered 5001 to
  // 5250.
  const int EpisodicClients = Requests / 2;
  for (int P = 1; P <= OngoingClients + EpisodicClients; ++P) {
    const bool Episodic = P > OngoingClients;
    // Every third client has no Monday route, which makes the selection fall back to the default
    // route and stop.
    const std::string Route = P % 3 == 0 ? "null" : "'R" + std::to_string(P % 40 + 1) + "'";
    // Several values are there to reach special cases: each tenth client has frequency 'O', each
    // fourth has latitude 0, which the preparation treats as no coordinate, and the diets run
    // through all eight combinations of three bits. Episodic clients get household 0, which does
    // not exist.
    S.Clients.push_back(
        "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, MID_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, "
        "STATUS, START_DTE, MONDAY, MON_RTE, MON_STOP, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, "
        "ADDRESS1, CITY, "
        "STATE, ZIP, LATITUDE, LONGITUDE, DIET_RESTR, HOUSEHOLD_ID, ORG_CLIENT) values (" +
        std::to_string(P) + ", 'C" + std::to_string(P) + "', '" + First[P % 8] + "', 'M', '" +
        Last[P % 7] + "', " + std::to_string(P % 2 + 1) + ", '" + (Episodic ? "E" : "O") +
        "', 'A', " + Date(DateText(Day - 100)) + ", true, " + Route + ", " +
        std::to_string(P % 30) + ", 'R" + std::to_string(P % 40 + 1) + "', " +
        std::to_string(P % 25) + ", '" + (P % 10 == 0 ? "O" : "A") + "', '" + std::to_string(P) +
        " Main St', 'Elm', 'OH', '44000', " + (P % 4 ? "41.5" : "0") + ", -81.5, " +
        std::to_string(P % 8) + ", " + std::to_string(P <= OngoingClients ? P : 0) + ", 'N')");
  }
  // Clients 7, 104, 201 and so on are suspended, 52 in all. The span from two days before to five
  // days after covers the day, so none of them may appear among the ongoing rows.
  for (int P = 7; P <= OngoingClients; P += 97)
    S.Suspends.push_back(
        "insert into Suspends (Person_ID, CLIENT_ID, Stop_Dt, Resume_Dt) values (" +
        std::to_string(P) + ", 'C" + std::to_string(P) + "', " + Date(DateText(Day - 2)) + ", " +
        Date(DateText(Day + 5)) + ")");
  for (int I = 0; I < Requests; ++I) {
    const bool Episodic = I % 2 == 0;
    const int Person = Episodic ? OngoingClients + 1 + I / 2 : 1 + I * 9;
    S.Requests.push_back(
        "insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, "
        "Delivery_Type, Route, Stop, Fulfilled) values (" +
        std::to_string(Person) + ", 'C" + std::to_string(Person) + "', " + Date(DateText(Day)) +
        ", '" + (Episodic ? "E" : "S") + "', 1, 'D', 'R" + std::to_string(I % 40 + 1) + "', " +
        std::to_string(I % 20) + ", '')");
  }
  for (int I = 0; I < Overrides; ++I) {
    // The persons are 1, 9, 17 and so on up to 4793, each with a single override, so no two of
    // them compete for the same person.
    const int Person = 1 + I * 8;
    // The types take turns, 200 of each. 'D' carries only the delivery date, 'T' and 'O' an
    // effective date ten days back with no end, and 'O' also the weekday; all of them therefore
    // hold on the prepared day.
    const char Type = "DTO"[I % 3];
    const std::string Deliv = Type == 'D' ? Date(DateText(Day)) : "null";
    const std::string Effective = Type == 'D' ? "null" : Date(DateText(Day - 10));
    S.Overrides.push_back(
        "insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Effective_Date, "
        "Expire_Date, DOW, "
        "Address1, City, State, ZIP, Route, Stop, Latitude, Longitude) values (" +
        std::to_string(Person) + ", '" + Type + "', " + Deliv + ", " + Effective + ", null, " +
        (Type == 'O' ? "'MON'" : "null") + ", '" + std::to_string(I) +
        " Side St', 'Ash', 'OH', '44001', 'R" + std::to_string(I % 40 + 1) + "', " +
        std::to_string(I % 9) + ", 40.1, -80.2)");
  }
  return S;
}

// ---- This system

struct TCairnSide : bv::bench::TBenchDataModule {
  // The order counts: the diets must be in the table before LoadDietCodes reads them, and the
  // alternate addresses are switched on before the rules object is created and opened.
  explicit TCairnSide(const std::string& Folder) : TBenchDataModule(Folder) {
    const TSeed Seed = MakeSeed([](const std::string& D) { return "cast('" + D + "' as date)"; });
    for (const auto* List : {&Seed.Routes, &Seed.Households, &Seed.Clients, &Seed.Suspends,
                             &Seed.Requests, &Seed.Overrides})
      for (const std::string& SQL : *List) Run(SQL);
    // The IDs 1 to 3 stand for bits 0 to 2 of DIET_RESTR. PrepareWithSqlite has the same codes in
    // the same order in an array, so a change here needs one there.
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low salt', 'LS')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (3, 'Renal', 'RN')");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home Meals', "
        "'D')");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (2, 'Frozen', 'D')");
    Run("update Config set ENABLE_ALTERNATE_ADDRESSES = true");
    Rules = std::make_unique<bv::TPrepareDeliveriesRules>(*Module);
    Rules->LoadDietCodes();
    Rules->Open();
  }
  int Prepare() {
    // The same rules object prepares the day again on each run, and reading the record count falls
    // within the measured time.
    Rules->Prepare(Day, bv::dkAllDeliveryTypes);
    return Rules->MemTableDeliveries().RecordCount();
  }
  // As a member of the derived type it is destroyed before the base, so it never outlives the data
  // module it refers to.
  std::unique_ptr<bv::TPrepareDeliveriesRules> Rules;
};

// ---- SQLite

class TSqlite : public TSqliteDatabase {
 public:
  // Creates the tables and the seed in one go, outside the measurement. The connection stays open
  // for all runs, which the temporary table needs, since it exists only for this connection.
  explicit TSqlite(const std::string& File) : TSqliteDatabase(File) {
    Exec(
        "create table Clients (PERSON_ID integer, CLIENT_ID text, FIRST_NAME text, MID_NAME text, "
        "LAST_NAME text, "
        "SVCS_USED integer, DELIVERY_TYPE text, STATUS text, START_DTE text, STOP_DTE text, MONDAY "
        "integer, "
        "MON_RTE text, MON_STOP real, DEF_RTE text, DEF_STOP real, ONGOING_FREQUENCY text, "
        "ADDRESS1 text, "
        "ADDRESS2 text, CITY text, STATE text, ZIP text, LATITUDE real, LONGITUDE real, "
        "CROSS_STREET text, "
        "DIET_RESTR integer, HOUSEHOLD_ID integer, ORG_CLIENT text, CUISINE_ID integer, "
        "COLD_BAG_ID integer)");
    // PERSON_ID is not a primary key here, so the join of the dated requests with Clients depends
    // on this index.
    Exec("create index Clients_Person on Clients (PERSON_ID)");
    Exec(
        "create table EpisodicDeliveries (Record_ID integer primary key, Person_ID integer, "
        "Client_ID text, "
        "Deliv_Date text, Schedule_Type text, Svcs_Used integer, Delivery_Type text, Route text, "
        "Stop real, "
        "Fulfilled text)");
    // SQLite fills Record_ID by itself when the insert leaves it out. The preparation later stores
    // it as AddressOverrideID.
    Exec(
        "create table Address_Overrides (Record_ID integer primary key, Person_ID integer, "
        "Override_Type text, "
        "Deliv_Date text, Effective_Date text, Expire_Date text, DOW text, Address1 text, City "
        "text, State text, "
        "ZIP text, Route text, Stop real, Latitude real, Longitude real)");
    Exec("create index Overrides_Person on Address_Overrides (Person_ID)");
    Exec("create table Suspends (Person_ID integer, CLIENT_ID text, Stop_Dt text, Resume_Dt text)");
    Exec("create table Households (Household_ID integer, Household_Name text)");
    Exec("create table Routes (ROUTE_ID text, ROUTE_DESC text, DIST_CENTER_ID integer)");
    Exec("create table Services (SERVICE_ID integer, SERVICE_DESC text)");
    // The whole seed is one transaction; otherwise each of the thousands of inserts would be
    // committed separately.
    Exec("begin");
    // Dates remain plain text on this side. In the form YYYY-MM-DD the order of the text is the
    // order of the dates, so the comparisons in the queries hold.
    const TSeed Seed = MakeSeed([](const std::string& D) { return "'" + D + "'"; });
    for (const auto* List : {&Seed.Routes, &Seed.Households, &Seed.Clients, &Seed.Suspends,
                             &Seed.Requests, &Seed.Overrides})
      for (const std::string& SQL : *List) Exec(SQL.c_str());
    Exec("insert into Services values (1, 'Home Meals'), (2, 'Frozen')");
    Exec("commit");
    Exec(
        "create temp table MemTableDeliveries (Delivery_Date text, Record_ID integer primary key, "
        "Deliv_ID "
        "integer, Route_ID text, Stop real, Person_ID integer, Client_ID text, Delivery_Type text, "
        "Household_Name "
        "text, Household_ID integer, Svcs_Used integer, Services_Used_Named text, Cuisine_ID "
        "integer, Cold_Bag_ID "
        "integer, Diet_Restr integer, Diet_Restrictions_Named text, Full_Name text, First_Name "
        "text, Last_Name "
        "text, Pushpin_Name text, Congregate integer, Address1 text, City text, State text, ZIP "
        "text, "
        "AddressOverrideID integer, Address_Overridden integer, Latitude real, Longitude real, "
        "Cross_Street text)");
    // Each insert into the temporary table also has to maintain this index, which makes it part of
    // the measured work.
    Exec("create index temp.MemRouteStop on MemTableDeliveries (Route_ID, Stop, Client_ID)");
  }
};

std::string Trim(const std::string& T) {
  // Only spaces are removed, not tabs. A text that is empty or all spaces finds no first character
  // and gives an empty string.
  const size_t B = T.find_first_not_of(' ');
  if (B == std::string::npos) return {};
  return T.substr(B, T.find_last_not_of(' ') - B + 1);
}

std::string Upper(std::string T) {
  // The cast to unsigned char is required, since toupper is undefined for negative values, which a
  // plain char may hold for bytes above 127. The conversion goes byte by byte.
  for (char& C : T) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return T;
}

// The same day prepared with SQLite's statements; returns the rows added.
int PrepareWithSqlite(TSqlite& Db) {
  const std::string D = DateText(Day);
  // Empties what the run before left, within the measured time. Without it the rows would pile up
  // from run to run.
  Db.Exec("delete from MemTableDeliveries");
  // Names are read once per preparation into maps and looked up for each row, instead of being
  // joined into the selections.
  std::map<int, std::string> Services, Households;
  // Persons with an override that may apply today. Add runs the costly override query only for
  // them.
  std::set<int> WithOverrides;
  {
    TSqliteStatement S = Db.Prepare("select SERVICE_ID, SERVICE_DESC from Services");
    while (S.Row()) Services[static_cast<int>(S.ColumnInt(0))] = S.Column(1);
  }
  {
    TSqliteStatement S = Db.Prepare("select Household_ID, Household_Name from Households");
    while (S.Row()) Households[static_cast<int>(S.ColumnInt(0))] = S.Column(1);
  }
  {
    // The weekday of an 'O' override is not tested here, so the set may hold a person whose
    // override is for another day. That does no harm: the exact query then finds no row and the
    // client's own address is used.
    TSqliteStatement S = Db.Prepare(
        "select distinct Person_ID from address_overrides where ((Override_Type = 'D') and "
        "(Deliv_Date = ?1)) or "
        "((Override_Type = 'T' or Override_Type = 'O') and (Effective_Date <= ?1) and (Expire_Date "
        ">= ?1 or "
        "Expire_Date is null))");
    S.Text(1, D);
    while (S.Row()) WithOverrides.insert(static_cast<int>(S.ColumnInt(0)));
  }
  const char* Codes[] = {"LS", "DB", "RN"};
  // Joins the codes of the bits that are set: mask 5 has bits 0 and 2 and gives "LS / RN".
  const auto DietCodes = [&](int Mask) {
    std::string Out;
    for (int I = 0; I < 3; ++I)
      if (Mask & (1 << I)) Out += (Out.empty() ? "" : " / ") + std::string(Codes[I]);
    return Out;
  };
  // Sorting by column 2, the type, with a limit of one row decides the priority by letter: 'D' for
  // the date comes before 'O', and 'O' before 'T'.
  TSqliteStatement Override = Db.Prepare(
      "select Record_ID, Override_Type, Route, ifnull(Stop, 0), Address1, City, State, ZIP, "
      "Latitude, Longitude "
      "from address_overrides where Person_ID = ?1 and Override_Type = 'D' and Deliv_Date = ?2 "
      "union select "
      "Record_ID, Override_Type, Route, ifnull(Stop, 0), Address1, City, State, ZIP, Latitude, "
      "Longitude from "
      "address_overrides where Person_ID = ?1 and Override_Type = 'T' and Effective_Date <= ?2 and "
      "(Expire_Date "
      ">= ?2 or Expire_Date is null) union select Record_ID, Override_Type, Route, ifnull(Stop, "
      "0), Address1, City, "
      "State, ZIP, Latitude, Longitude from address_overrides where Person_ID = ?1 and "
      "Override_Type = 'O' and DOW "
      "= 'MON' and Effective_Date <= ?2 and (Expire_Date >= ?2 or Expire_Date is null) order by 2 "
      "limit 1");
  // The statement is prepared once per preparation and run again for each row. Record_ID is left
  // out, so SQLite numbers the rows.
  TSqliteStatement Insert = Db.Prepare(
      "insert into MemTableDeliveries (Delivery_Date, Delivery_Type, Deliv_ID, Client_ID, "
      "Person_ID, Household_Name, "
      "Household_ID, Svcs_Used, Services_Used_Named, Cuisine_ID, Cold_Bag_ID, Diet_Restr, "
      "Diet_Restrictions_Named, "
      "Full_Name, First_Name, Last_Name, Pushpin_Name, Congregate, Route_ID, Stop, Address1, City, "
      "State, ZIP, "
      "AddressOverrideID, Address_Overridden, Latitude, Longitude, Cross_Street) values (?1, ?2, "
      "?3, ?4, ?5, ?6, "
      "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, "
      "?26, ?27, ?28, "
      "?29)");
  int Added = 0;
  // Columns: 0 Person, 1 Client, 2 First, 3 Mid, 4 Last, 5 Service, 6 Household, 7 Diets, 8 Org, 9
  // Address1, 10 City, 11 State, 12 ZIP, 13 Latitude, 14 Longitude, 15 Cross, 16 Route, 17 Stop, 18
  // Kind, 19 RequestID.
  const auto Add = [&](const TSqliteStatement& Row, const std::string& Kind, long long RequestID) {
    const int Person = static_cast<int>(Row.ColumnInt(0));
    bool Overridden = false;
    // After Row() succeeds, the statement stays on its row, because the bindings below still read
    // from it. It is reset only when the next person with overrides comes.
    if (WithOverrides.count(Person)) {
      Override.Reset();
      Overridden = Override.Int(1, Person).Text(2, D).Row();
    }
    std::vector<std::string> Name;
    // Blank parts are skipped, so a missing middle name leaves no double space. Client 1 becomes
    // "Bert M Vries".
    for (int C : {2, 3, 4})
      if (const std::string P = Trim(Row.Column(C)); !P.empty()) Name.push_back(P);
    std::string Full;
    for (const std::string& P : Name) Full += (Full.empty() ? "" : " ") + P;
    const std::string First = Row.Column(2), Last = Row.Column(4);
    const int Household = static_cast<int>(Row.ColumnInt(6));
    const int Service = static_cast<int>(Row.ColumnInt(5));
    const int Diets = static_cast<int>(Row.ColumnInt(7));
    // What is not bound below is null.
    Insert.Reset();
    // A reset alone keeps the old bindings in SQLite. As empty values are skipped below, the row
    // before would otherwise show through in this one.
    Insert.ClearBindings();
    // An empty text is left unbound, so the column holds null and not an empty string.
    const auto Bind = [&](int At, const std::string& V) {
      if (!V.empty()) Insert.Text(At, V);
    };
    Bind(1, D);
    Bind(2, Kind);
    Insert.Int(3, RequestID);
    Bind(4, Row.Column(1));
    Insert.Int(5, Person);
    const auto H = Households.find(Household);
    // A household that is not in the map leaves the name null, and a number below 1 leaves the ID
    // null too, as for the episodic clients.
    Bind(6, H == Households.end() ? std::string() : H->second);
    if (Household >= 1) Insert.Int(7, Household);
    Insert.Int(8, Service);
    const auto Sv = Services.find(Service);
    Bind(9, Sv == Services.end() ? "Unknown" : Sv->second);
    // Positions 10 and 11, the cuisine and the cold bag, are skipped on purpose of the numbering:
    // they stay null, as the seed gives no values for them.
    Insert.Int(12, Diets);
    Bind(13, Diets < 1 ? std::string() : DietCodes(Diets));
    Bind(14, Full);
    Bind(15, Upper(First));
    Bind(16, Upper(Last));
    // First name and the initial of the last name, "BERT V" for client 1. With an empty last name,
    // substr(0, 1) is still valid and gives nothing.
    Bind(17, Upper(Trim(First)) + " " + Last.substr(0, 1));
    Insert.Int(18, Row.Column(8) == "Y");
    // Address and coordinates are taken together from one source, never mixed. Both queries list
    // Address1, City, State, ZIP, Latitude and Longitude in this order, so one start column is
    // enough; a change to either column list must keep that.
    const TSqliteStatement& From = Overridden ? Override : Row;
    const int A = Overridden ? 4 : 9;  // Address1 .. Longitude of the override or the row
    Bind(19, Overridden ? Override.Column(2) : Row.Column(16));
    Insert.Real(20, Overridden ? Override.ColumnReal(3) : Row.ColumnReal(17));
    for (int I = 0; I < 4; ++I) Bind(21 + I, From.Column(A + I));
    Insert.Int(25, Overridden ? Override.ColumnInt(0) : 0);
    Insert.Int(26, Overridden);
    // A coordinate of 0 means none and stays null. For client 4 without an override, latitude is
    // null while longitude -81.5 is stored.
    for (int I = 0; I < 2; ++I)
      if (const double V = From.ColumnReal(A + 4 + I); V != 0) Insert.Real(27 + I, V);
    // The cross street belongs to the client's own address, so an override leaves it null.
    Bind(29, Overridden ? std::string() : Row.Column(15));
    Insert.Execute();
    ++Added;
  };
  // The stop follows the choice of route: client 30 has no Monday route, so it gets R31 with
  // default stop 5 and not its Monday stop 0. A suspension includes its stop date but not its
  // resume date, so a client resuming today is delivered to.
  TSqliteStatement Ongoing = Db.Prepare(
      "select Person_ID, Client_ID, First_Name, Mid_Name, Last_Name, Svcs_Used, Household_ID, "
      "Diet_Restr, "
      "Org_Client, Address1, City, State, ZIP, Latitude, Longitude, Cross_Street, ifnull(Mon_Rte, "
      "Def_Rte), "
      "case when Mon_Rte is null then ifnull(Def_Stop, 0) else ifnull(Mon_Stop, 0) end, "
      "Ongoing_Frequency from "
      "Clients where status = 'A' and Delivery_Type = 'O' and Client_ID is not null and Start_Dte "
      "<= ?1 and "
      "(Stop_Dte > ?1 or Stop_Dte is null) and Svcs_Used > 0 and MONDAY = 1 and not (Client_ID in "
      "(select "
      "Client_ID from Suspends where Stop_Dt <= ?1 and Resume_Dt > ?1))");
  Ongoing.Text(1, D);
  while (Ongoing.Row()) {
    // Column 18 is the frequency in this query but the delivery type in the dated one; the columns
    // before it have the same meaning in both, as Add requires.
    const std::string Frequency = Ongoing.Column(18);
    // 'A' is accepted without a call. Other frequencies go through the program's own week rule, so
    // both sides decide alike about odd weeks.
    if (Frequency == "A" || bv::ShouldOngoingDeliveryOccur(Frequency, Day)) Add(Ongoing, "OD", 0);
  }
  // Service, route and stop come from the request and not from the client, while name and address
  // come from Clients.
  TSqliteStatement Dated = Db.Prepare(
      "select ed.Person_ID, Clients.Client_ID, First_Name, Mid_Name, Last_Name, ed.Svcs_Used, "
      "Household_ID, "
      "Diet_Restr, Org_Client, Address1, City, State, ZIP, Latitude, Longitude, Cross_Street, "
      "ed.Route, "
      "ifnull(ed.Stop, 0), ed.Delivery_Type, ed.Record_ID from EpisodicDeliveries ed join Clients "
      "on ed.Person_ID = "
      "Clients.Person_ID where ed.Deliv_Date = ?1 and ed.Schedule_Type = ?2 and Clients.Status = "
      "'A' and "
      "Clients.Client_ID is not null and Clients.Delivery_Type = ?3 and Clients.Start_Dte <= ?1 "
      "and "
      "(Clients.Stop_Dte > ?1 or Clients.Stop_Dte is null)");
  // One prepared statement runs twice: 'E' requests for episodic clients, then 'S' requests for
  // ongoing ones. The kind joins the schedule and delivery type, here "ED" and "SD".
  for (const auto& [Schedule, Client] : {std::pair{"E", "E"}, std::pair{"S", "O"}}) {
    Dated.Reset();
    Dated.Text(1, D).Text(2, Schedule).Text(3, Client);
    while (Dated.Row()) Add(Dated, std::string(Schedule) + Dated.Column(18), Dated.ColumnInt(19));
  }
  return Added;
}

}  // namespace

int main() {
  // Text that is no number gives 0 and is raised to 1, so there is at least one time to take the
  // median of.
  if (const char* N = std::getenv("PREPARE_DAY_RUNS")) Runs = std::max(1, std::atoi(N));
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("prepare_day_bench_" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  cairn::InitializeEngineComponents();
  int Result = 0;
  try {
    std::printf(
        "Preparing Monday %s: %d ongoing clients, %d dated requests, %d address overrides\n",
        DateText(Day).c_str(), OngoingClients, Requests, Overrides);
    std::vector<double> CairnTimes, SqliteTimes;
    int CairnRows = 0, SqliteRows = 0;
    {
      // Seeding happens in the constructor, before the first measurement. The block destroys this
      // side before SQLite starts, and in any case before the engine is finalised.
      TCairnSide Cairn(Folder.string());
      for (int I = 0; I < Runs; ++I)
        CairnTimes.push_back(Seconds([&] { CairnRows = Cairn.Prepare(); }));
    }
    {
      TSqlite Sqlite((Folder / "sqlite.db").string());
      // SqliteRows keeps the count of the last run only, and that count is compared with the other
      // side's last run.
      for (int I = 0; I < Runs; ++I)
        SqliteTimes.push_back(Seconds([&] { SqliteRows = PrepareWithSqlite(Sqlite); }));
    }
    const double C = Median(CairnTimes), S = Median(SqliteTimes);
    std::printf("%-24s %10s %12s\n", "", "rows", "median ms");
    std::printf("%-24s %10d %12.1f\n", "Brondevalle (Cairn)", CairnRows, C * 1000);
    std::printf("%-24s %10d %12.1f\n", "SQLite", SqliteRows, S * 1000);
    std::printf("ratio SQLite / Cairn: %.2f\n", S / C);
    // The times are printed even when the counts differ, but the exit code becomes 1. Only the
    // numbers of rows are compared, not their contents.
    if (CairnRows != SqliteRows) {
      std::printf("the two sides found different rows\n");
      Result = 1;
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "prepare_day_bench: %s\n", E.what());
    Result = 1;
  }
  // Both sides are destroyed by now, also after an exception, because they live inside the try
  // block. The folder is removed after the engine has been finalised.
  cairn::FinalizeEngineComponents();
  std::filesystem::remove_all(Folder);
  return Result;
}
