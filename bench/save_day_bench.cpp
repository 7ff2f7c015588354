// The save of one prepared day, on this system and on SQLite in one run: 5,000 prepared
// deliveries (4,600 ongoing clients due that Monday and 400 scheduled extras at their client's
// own route and stop, so that a consolidated visit holds two rows), three items each, funding
// rows for every fifth client, consolidation on and three special marks (any diet, selected
// diets matching any, custom items).
//
// This system: TSaveDeliveriesRules::Save on a new data directory made by the schema module,
// through the main data module in local mode, after one TPrepareDeliveriesRules::Prepare: one
// transaction clearing the date, reserving the numbers, one prepared insert per delivery and
// per item, the funding and item look-ups, the fulfilled marks, the special-meal flags and
// diets, History and the count check.
// SQLite: the same tables in a database file of the same folder, the same prepared rows in a
// TEMP table, and the same work in one transaction: the same clearing statements, one prepared
// funding look-up, delivery insert and item inserts per row, the fulfilled marks, the three
// marks' updates and Special_Diets rows, History and the count.
//
// Each side saves the day several times; the median is reported with the ratio SQLite / this
// system (above 1: this system is faster). Both sides must write the same deliveries and items.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/schema.h"
#include "app/workstation_settings.h"
#include "bench/day_bench.h"
#include "bench/sqlite_side.h"
#include "deliveries/prepare_deliveries_rules.h"
#include "deliveries/save_deliveries_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/engine.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "schedules/special_meals_rules.h"

namespace {

using bench::TSqliteDatabase;
using bench::TSqliteStatement;

using bv::bench::DateText;
using bv::bench::Median;
using bv::bench::Seconds;

// Client numbers run from 1 to this count, and route, stop, diets, funding and own items are all
// derived from the number by arithmetic, so both sides get identical data without a random source.
constexpr int OngoingClients = 4600;
constexpr int Extras = 400;  // scheduled extras of ongoing clients, same route and stop
constexpr int ItemsPerDelivery = 3;
// Saves per side; SAVE_DAY_RUNS=N asks for N.
int Runs = 5;

// The seed and the SQLite statements write the weekday out as 'MON' and use the MONDAY column, so
// another weekday here needs those literals changed as well.
const cairn::TDateTime Day = cairn::EncodeDate(2026, 12, 14);  // a Monday

// Routes run from R1 to R40. Together with StopOf the pair is unique to a client: 40 gives R1 stop
// 2, 41 gives R2 stop 2. Rows that share a route and stop therefore belong to one person, which
// the visit numbering relies on.
std::string RouteOf(int P) {
  return "R" + std::to_string(P % 40 + 1);
}
int StopOf(int P) {
  return P / 40 + 1;
}
// Bit 1 is low salt, bit 2 diabetic and bit 4 renal: client 13 gets 5, low salt and renal, while
// client 8 gets 0, no restriction.
int DietsOf(int P) {
  return P % 8;
}  // masks of the three diets

// The rows both sides hold, as SQL statements with dates in "YYYY-MM-DD" (a date function of
// each side wraps them).
std::vector<std::string> Seed(const std::function<std::string(const std::string&)>& Date) {
  // The order of the statements matters to the funding and item look-ups, which break ties by the
  // automatic record numbers given on insertion.
  std::vector<std::string> S;
  for (int P = 1; P <= OngoingClients; ++P)
    S.push_back(
        "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, STATUS, START_DTE, MONDAY, DEF_RTE, DEF_STOP, ONGOING_FREQUENCY, "
        "ADDRESS1, CITY, STATE, ZIP, LATITUDE, LONGITUDE, DIET_RESTR) values (" +
        std::to_string(P) + ", 'C" + std::to_string(P) + "', 'Ann', 'Lee', 1, 'O', 'A', " +
        Date(DateText(Day - 100)) + ", true, '" + RouteOf(P) + "', " + std::to_string(StopOf(P)) +
        ", 'A', '" + std::to_string(P) + " Main St', 'Elm', 'OH', '44000', 41.5, -81.5, " +
        std::to_string(DietsOf(P)) + ")");
  for (int I = 0; I < Extras; ++I) {
    // Integer division makes the step 11, so the extras go to clients 1, 12, 23 and so on up to
    // 4,390. No client gets two extras, and the last one stays within the ongoing clients.
    const int P = 1 + I * (OngoingClients / Extras);
    S.push_back(
        "insert into EpisodicDeliveries (Person_ID, Client_ID, Deliv_Date, Schedule_Type, "
        "Svcs_Used, Delivery_Type, Route, Stop, Fulfilled) values (" +
        std::to_string(P) + ", 'C" + std::to_string(P) + "', " + Date(DateText(Day)) +
        ", 'S', 2, 'D', '" + RouteOf(P) + "', " + std::to_string(StopOf(P)) + ", '')");
  }
  // Service 0 stands for any service in the funding look-up, so an extra of client 45 is paid from
  // T3 just as the client's ongoing delivery is. Clients without a row here fall back to the
  // service's default source.
  for (int P = 5; P <= OngoingClients; P += 5)
    S.push_back("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, MONDAY) values (" +
                std::to_string(P) + ", 0, 'T3', true)");
  // Items 1 and 3 carry one label per unit and item 2 none, so a standard delivery of one unit
  // each comes to 3 meals and 2 labels.
  for (int Item = 1; Item <= ItemsPerDelivery; ++Item) {
    S.push_back(
        "insert into Items (ITEM_ID, MEAL_ITEM, CONFIRMATION_REQUIRED, NUMBER_MEALS, "
        "NUMBER_LABELS) values (" +
        std::to_string(Item) + ", 'Item " + std::to_string(Item) + "', '-', 1, " +
        std::to_string(Item % 2) + ")");
    // Person 0 holds the general list, used when a client has no list of their own. Both services
    // need one: 1 is used by the ongoing deliveries and 2 by the extras.
    for (int Service : {1, 2})
      S.push_back(
          "insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY, "
          "SORT_ORDER) values (0, " +
          std::to_string(Service) + ", 'MON', " + std::to_string(Item) + ", 1, " +
          std::to_string(Item) + ")");
  }
  // Every tenth client has own Monday items: custom, the third mark.
  for (int P = 10; P <= OngoingClients; P += 10)
    for (int Item = 1; Item <= ItemsPerDelivery; ++Item)
      S.push_back(
          "insert into Default_Items (PERSON_ID, SERVICE_ID, DEL_DAY, ITEM_ID, QUANTITY, "
          "SORT_ORDER) values (" +
          std::to_string(P) + ", 1, 'MON', " + std::to_string(Item) + ", 2, " +
          std::to_string(Item) + ")");
  // Own lists exist for service 1 only, so an extra takes the general list even when its client's
  // ongoing delivery is custom.
  return S;
}

// What a save wrote, to compare the sides: deliveries, distinct ids, items, meals, flags.
struct TWritten {
  // For the seeded day the SQLite statements give 5,000 deliveries, 4,600 ids, 15,000 items,
  // 16,380 meals (460 custom deliveries of 6, 4,540 of 3) and 8,585 flags (4,375 + 3,750 + 460).
  // Diets grows by 3,450 with each save.
  long long Deliveries = 0, IDs = 0, Items = 0, Meals = 0, Flags = 0, Diets = 0;
  // Compares the six totals, not the rows themselves, so two sides that differ only in a text or a
  // route still count as equal.
  bool operator==(const TWritten&) const = default;
};

// ---- This system

struct TCairnSide : bv::bench::TBenchDataModule {
  // Seeds the tables, sets the configuration and prepares the day once. All of this happens in the
  // constructor, so that only SaveDay falls within the measured time.
  explicit TCairnSide(const std::string& Folder) : TBenchDataModule(Folder) {
    for (const std::string& SQL :
         Seed([](const std::string& D) { return "cast('" + D + "' as date)"; }))
      Run(SQL);
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'Route 1')");
    // The diet numbers 1, 2 and 3 correspond to the mask bits 1, 2 and 4 and to the order of the
    // Codes array on the SQLite side; the three must be kept in step.
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low salt', 'LS')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (3, 'Renal', 'RN')");
    Run("insert into FundSrcs (FUND_ID, FUND_CD) values (1, 'OAA')");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, DEFAULT_FUNDING_SOURCE) "
        "values (1, 'Home Meals', 'D', 1)");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, DEFAULT_FUNDING_SOURCE) "
        "values (2, 'Frozen', 'D', 1)");
    Run("update Config set CONSOLIDATE_DELIVERIES = true, DELIV_REPORT_SHOW_SPEC_LABELS = true");
    Rules = std::make_unique<bv::TPrepareDeliveriesRules>(*Module);
    Rules->LoadDietCodes();
    Rules->Open();
    // One preparation serves all the runs: each SaveDay writes the same prepared rows again.
    Rules->Prepare(Day, bv::dkAllDeliveryTypes);
    Save = std::make_unique<bv::TSaveDeliveriesRules>(*Rules);
    // The dialog's answer: any diet; low salt or diabetic; custom items.
    bv::TSpecialMealResults Marks;
    // The first three places are the marks in use, and the two empty ones stay off. The second
    // one's mask 3 is 1 + 2, low salt or diabetic, and must equal the mask in SaveWithSqlite or
    // the flag totals will differ.
    Marks.cLabelLimit = {"D", "S", "I", "", ""};
    Marks.nDiet = {0, 3, 0, 0, 0};
    // Marks is captured by value because the callback runs in later saves, long after this
    // constructor's local variable is gone.
    Save->AskSpecialMeals = [this, Marks](cairn::TDateTime Date) {
      bv::WritePreparationResults(*Module, Date, Marks);
      return true;
    };
  }
  // A sum over no rows is null and is returned as 0. The named query is shared with Distinct, so
  // it is closed before its text is replaced and again after reading.
  long long Count(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText(SQL);
    Q.Open();
    const long long N = Q.Fields()[0]->IsNull() ? 0 : Q.Fields()[0]->AsLargeInt();
    Q.Close();
    return N;
  }
  // A refused save throws, carrying the last prompt text, so that a failed run can never enter the
  // median as a very quick one.
  void SaveDay() {
    if (!Save->Save(Day, "All Delivery Types"))
      throw std::runtime_error("the save failed: " + Prompt.Last);
  }
  // Walks the result and counts its rows; the values themselves are not read.
  long long Distinct(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module->Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText(SQL);
    Q.Open();
    long long N = 0;
    for (Q.First(); !Q.Eof(); Q.Next()) ++N;
    Q.Close();
    return N;
  }
  // The values follow the member order of TWritten. A delivery carrying two marks counts twice in
  // Flags, as it does in SQLite's sum of the three columns.
  TWritten Written() {
    return {Count("select count(*) from Deliveries"),
            Distinct("select distinct Deliv_ID from Deliveries"),
            Count("select count(*) from Delivered_Items"),
            Count("select sum(Number_Meals) from Deliveries"),
            Count("select count(*) from Deliveries where Label_Created = true") +
                Count("select count(*) from Deliveries where Label2_Created = true") +
                Count("select count(*) from Deliveries where Label3_Created = true"),
            Count("select count(*) from Special_Diets")};
  }
  std::unique_ptr<bv::TPrepareDeliveriesRules> Rules;
  // Built on *Rules and declared after it, so it is destroyed first and never outlives the object
  // it refers to.
  std::unique_ptr<bv::TSaveDeliveriesRules> Save;
};

// ---- SQLite

class TSqlite : public TSqliteDatabase {
 public:
  // Creates the tables, loads the seed and fills Prepared, all outside the measured time. Prepared
  // is a temporary table and lives only as long as this connection, so the saves must use the same
  // object.
  explicit TSqlite(const std::string& File) : TSqliteDatabase(File) {
    Exec(
        "create table Clients (PERSON_ID integer, CLIENT_ID text, FIRST_NAME text, LAST_NAME "
        "text, SVCS_USED integer, DELIVERY_TYPE text, STATUS text, START_DTE text, MONDAY "
        "integer, DEF_RTE text, DEF_STOP real, ONGOING_FREQUENCY text, ADDRESS1 text, CITY text, "
        "STATE text, ZIP text, LATITUDE real, LONGITUDE real, DIET_RESTR integer)");
    Exec(
        "create table EpisodicDeliveries (Record_ID integer primary key, Person_ID integer, "
        "Client_ID text, Deliv_Date text, Schedule_Type text, Svcs_Used integer, Delivery_Type "
        "text, Route text, Stop real, Fulfilled text)");
    Exec("create index Episodic_Date on EpisodicDeliveries (Deliv_Date)");
    Exec(
        "create table FundUses (RECORD_ID integer primary key, PERSON_ID integer, SERVICE_ID "
        "integer, FUND_CD text, MONDAY integer)");
    // The funding look-up runs once per delivery; without this index each of the 5,000 would scan
    // the whole table.
    Exec("create index FundUses_Person on FundUses (PERSON_ID)");
    Exec(
        "create table Items (ITEM_ID integer, MEAL_ITEM text, CONFIRMATION_REQUIRED text, "
        "NUMBER_MEALS integer, NUMBER_LABELS integer)");
    Exec(
        "create table Default_Items (Record_ID integer primary key, PERSON_ID integer, DELIV_ID "
        "integer, SERVICE_ID integer, DEL_DAY text, ITEM_ID integer, QUANTITY integer, "
        "SORT_ORDER integer)");
    Exec("create index Default_Items_Day on Default_Items (DEL_DAY)");
    Exec(
        "create table Deliveries (Deliv_ID integer, Deliv_Dt text, DOW text, Person_ID integer, "
        "Client_ID text, Svcs_Used integer, Route_ID text, Stop real, Diet_Restr integer, "
        "Diet_Descr text, Cold_Bag_ID integer, Cuisine_ID integer, Address_Overridden integer, "
        "Label_Created integer, Label2_Created integer, Label3_Created integer, Delivery_Type "
        "text, Number_Meals integer, Number_Labels integer, Custom_Items integer, Funding_Desc "
        "text, Delivery_Status text, ZIP text)");
    Exec("create index Deliveries_Date on Deliveries (Deliv_Dt)");
    Exec("create index Deliveries_ID on Deliveries (Deliv_ID)");
    Exec(
        "create table Delivered_Items (Record_ID integer primary key, Deliv_ID integer, Deliv_Dt "
        "text, DOW text, Person_ID integer, Service_ID integer, Item_ID integer, Quantity "
        "integer, Sort_Order integer, Congregate integer, Modified_Ml integer)");
    Exec("create index Delivered_Items_Date on Delivered_Items (Deliv_Dt)");
    Exec("create table Delivery_Directions (Deliv_ID integer, Deliv_Dt text, Route_ID text)");
    Exec(
        "create table Special_Diets (Deliv_ID integer, Person_ID integer, Deliv_Dt text, "
        "Special_Diet_Restr integer, Special_Diet_Descr text, Special2_Diet_Restr integer, "
        "Special2_Diet_Descr text, Special3_Diet_Restr integer, Special3_Diet_Descr text)");
    Exec("create index Special_Diets_ID on Special_Diets (Deliv_ID)");
    Exec("create table IDNOS (DELIV_ID integer)");
    // The single row holds the next free delivery number. A save starts from it and writes back
    // the number after its last one.
    Exec("insert into IDNOS values (1)");
    Exec("create table History (Tran_Date text, Event text, Event_Date text, User text)");
    Exec(
        "create table Services (SERVICE_ID integer, SERVICE_TYPE text, "
        "DEFAULT_FUNDING_SOURCE integer)");
    Exec("create table FundSrcs (FUND_ID integer, FUND_CD text)");
    // One transaction around the seed spares SQLite a commit, with its disk sync, for each of the
    // thousands of inserts.
    Exec("begin");
    // Dates stay as YYYY-MM-DD text, which sorts in date order, so plain comparisons and SQLite's
    // date() both work on them.
    for (const std::string& SQL : Seed([](const std::string& D) { return "'" + D + "'"; }))
      Exec(SQL);
    Exec("insert into Services values (1, 'D', 1), (2, 'D', 1)");
    Exec("insert into FundSrcs values (1, 'OAA')");
    Exec("commit");
    // The prepared rows, as the preparation leaves them: route, stop and client order.
    Exec(
        "create temp table Prepared (Record_ID integer primary key, Person_ID integer, "
        "Client_ID text, Route_ID text, Stop real, Delivery_Type text, Svcs_Used integer, "
        "Diet_Restr integer, Diet_Descr text, ZIP text, Deliv_ID integer)");
    // Joins the two sources of the day: ongoing clients as kind OD with request 0, and extras as
    // SD with their own Record_ID, taking diets and ZIP from the client. That makes 4,600 + 400
    // rows.
    Exec(
        "insert into Prepared (Person_ID, Client_ID, Route_ID, Stop, Delivery_Type, Svcs_Used, "
        "Diet_Restr, Diet_Descr, ZIP, Deliv_ID) select Person_ID, Client_ID, Route_ID, Stop, "
        "Kind, Service, Diets, '', ZIP, Request from (select PERSON_ID as Person_ID, CLIENT_ID "
        "as Client_ID, DEF_RTE as Route_ID, DEF_STOP as Stop, 'OD' as Kind, SVCS_USED as "
        "Service, DIET_RESTR as Diets, ZIP, 0 as Request from Clients union all select "
        "e.Person_ID, e.Client_ID, e.Route, e.Stop, 'SD', e.Svcs_Used, c.DIET_RESTR, c.ZIP, "
        "e.Record_ID from EpisodicDeliveries e join Clients c on c.PERSON_ID = e.Person_ID) "
        "order by Route_ID, Stop, Client_ID");
  }
  long long Count(const char* SQL) { return Scalar(SQL); }
  TWritten Written() {
    return {Count("select count(*) from Deliveries"),
            Count("select count(distinct Deliv_ID) from Deliveries"),
            Count("select count(*) from Delivered_Items"),
            Count("select sum(Number_Meals) from Deliveries"),
            Count("select sum(Label_Created) + sum(Label2_Created) + sum(Label3_Created) from "
                  "Deliveries"),
            Count("select count(*) from Special_Diets")};
  }
};

// The same save with SQLite's statements.
void SaveWithSqlite(TSqlite& Db) {
  const std::string D = DateText(Day);
  Db.Begin();
  // For statements whose only parameter is the date. They run once per save, so they are prepared
  // on the spot, whereas the statements of the row loop are prepared once and reused.
  const auto Run = [&](const char* SQL) { Db.Prepare(SQL).Text(1, D).Execute(); };
  // Clearing the date first is what makes the save repeatable: without it a second run would leave
  // 10,000 deliveries and fail the count check.
  Run("delete from Deliveries where Deliv_Dt = ?1");
  Run("update EpisodicDeliveries set Fulfilled = '' where Deliv_Date = ?1");
  Run("delete from Delivered_Items where Deliv_Dt = ?1");
  Run("delete from Delivery_Directions where Deliv_Dt = ?1");
  // Removes only rows dated before 2026-12-07. The rows of the day itself stay, and since each
  // save uses new delivery numbers, 3,450 more are added every time; the totals match only if both
  // sides run equally often.
  Run("delete from Special_Diets where Deliv_Dt < date(?1, '-7 days')");
  std::map<int, std::string> DefaultFunding;
  {
    TSqliteStatement S = Db.Prepare(
        "select Services.SERVICE_ID, FundSrcs.FUND_CD from Services, FundSrcs where "
        "Services.SERVICE_TYPE = 'D' and Services.DEFAULT_FUNDING_SOURCE = FundSrcs.FUND_ID");
    while (S.Row()) DefaultFunding[static_cast<int>(S.ColumnInt(0))] = S.Column(1);
  }
  // The day's item lists, with their meals and labels per unit.
  struct TItem {
    int ID, Quantity, Sort, Meals, Labels;
  };
  // Keyed by person and service, with person 0 for the general lists. The query's order keeps each
  // list sorted, so the items are inserted in sort order.
  std::map<std::pair<int, int>, std::vector<TItem>> Lists;
  {
    TSqliteStatement S = Db.Prepare(
        "select d.PERSON_ID, d.SERVICE_ID, d.ITEM_ID, d.QUANTITY, d.SORT_ORDER, i.NUMBER_MEALS, "
        "i.NUMBER_LABELS from Default_Items d join Items i on i.ITEM_ID = d.ITEM_ID where "
        "d.DEL_DAY = 'MON' and d.DELIV_ID is null and i.CONFIRMATION_REQUIRED = '-' order by "
        "d.SORT_ORDER, d.Record_ID");
    const auto Int = [&S](int C) { return static_cast<int>(S.ColumnInt(C)); };
    while (S.Row()) Lists[{Int(0), Int(1)}].push_back({Int(2), Int(3), Int(4), Int(5), Int(6)});
  }
  // Read inside the transaction, after Begin, so the reservation and the rows that use it are
  // committed together.
  long long ID = Db.Count("select DELIV_ID from IDNOS");

  {
    // Takes the first matching row by record number, whether it names the service or holds 0 for
    // any service.
    TSqliteStatement Funding = Db.Prepare(
        "select FUND_CD from FundUses where PERSON_ID = ?1 and (SERVICE_ID = ?2 or SERVICE_ID = "
        "0) and MONDAY = 1 order by RECORD_ID limit 1");
    // The three label columns start at 0 rather than null, because Written adds them up and the
    // marks below only ever set them to 1.
    TSqliteStatement Delivery = Db.Prepare(
        "insert into Deliveries (Deliv_ID, Deliv_Dt, DOW, Route_ID, Client_ID, Person_ID, Stop, "
        "Delivery_Type, Svcs_Used, Diet_Restr, Diet_Descr, Custom_Items, Number_Meals, "
        "Number_Labels, Address_Overridden, Funding_Desc, ZIP, Label_Created, Label2_Created, "
        "Label3_Created) values (?1, ?2, 'MON', ?3, ?4, ?5, round(?6, 4), ?7, ?8, ?9, ?10, ?11, "
        "?12, ?13, 0, ?14, ?15, 0, 0, 0)");
    TSqliteStatement Item = Db.Prepare(
        "insert into Delivered_Items (Deliv_ID, Person_ID, Deliv_Dt, DOW, Item_ID, Quantity, "
        "Congregate, Modified_Ml, Service_ID, Sort_Order) values (?1, ?2, ?3, 'MON', ?4, ?5, 0, "
        "?6, ?7, ?8)");
    TSqliteStatement Fulfilled = Db.Prepare(
        "update EpisodicDeliveries set Fulfilled = 'Y' where Person_ID = ?1 and Deliv_Date = ?2");
    // The order puts the rows of one person next to each other, so comparing with the previous row
    // is enough to find a consolidated visit.
    TSqliteStatement S = Db.Prepare(
        "select Person_ID, Client_ID, Route_ID, Stop, Delivery_Type, Svcs_Used, Diet_Restr, "
        "Diet_Descr, ZIP from Prepared order by Route_ID, Stop, Client_ID");
    // No client has the number -1, so the first row neither joins a visit nor advances the number:
    // it uses the one read from IDNOS.
    int LastPerson = -1;
    while (S.Row()) {
      const int Person = static_cast<int>(S.ColumnInt(0));
      const int Service = static_cast<int>(S.ColumnInt(5));
      const int Diets = static_cast<int>(S.ColumnInt(6));
      std::string Kind = S.Column(4);
      // A further row of the same person keeps the visit's number and gets a lower-case first
      // letter. If client 1's OD row comes first, it is stored as OD and the extra as sD under the
      // same ID; the next person then takes ID + 1.
      if (Person == LastPerson)
        Kind[0] = char(std::tolower(static_cast<unsigned char>(Kind[0])));
      else if (LastPerson != -1)
        ++ID;
      LastPerson = Person;
      // The statement is reused for every row, so it must be reset before new values are bound.
      Funding.Reset();
      const std::string Fund = Funding.Int(1, Person).Int(2, Service).Row()
                                   ? Funding.Column(0)
                                   : DefaultFunding[Service];
      auto List = Lists.find({Person, Service});
      const bool Custom = List != Lists.end();
      // The general list must exist for the service, since the iterator is dereferenced below
      // without another check; the seed provides one for services 1 and 2.
      if (!Custom) List = Lists.find({0, Service});
      int Meals = 0, Labels = 0;
      // For client 10 on service 1 the quantity is 2, so Meals is 2 + 2 + 2 = 6 and Labels is 2 +
      // 0 + 2 = 4.
      for (const TItem& I : List->second) {
        Meals += I.Quantity * I.Meals;
        Labels += I.Quantity * I.Labels;
      }
      Delivery.Int(1, ID).Text(2, D).Text(3, S.Column(2)).Text(4, S.Column(1)).Int(5, Person);
      Delivery.Real(6, S.ColumnReal(3)).Text(7, Kind).Int(8, Service).Int(9, Diets);
      Delivery.Text(10, S.Column(7)).Int(11, Custom).Int(12, Meals).Int(13, Labels);
      Delivery.Text(14, Fund).Text(15, S.Column(8)).Execute();
      for (const TItem& I : List->second) {
        Item.Int(1, ID).Int(2, Person).Text(3, D).Int(4, I.ID).Int(5, I.Quantity);
        Item.Int(6, Diets > 0).Int(7, Service).Int(8, I.Sort).Execute();
      }
      // Both cases are tested because a consolidated extra may have had its letter lowered above;
      // with capitals alone its request would stay unfulfilled.
      if (Kind[0] == 'S' || Kind[0] == 's' || Kind[0] == 'E' || Kind[0] == 'e')
        Fulfilled.Int(1, Person).Text(2, D).Execute();
    }
  }
  // ID is the last number used, so the next free one is ID + 1. After the first save, which uses 1
  // to 4,600, the row holds 4,601.
  Db.Prepare("update IDNOS set DELIV_ID = ?1").Int(1, ID + 1).Execute();

  // The marks: any diet; low salt or diabetic (with the deliveries' qualifying diets); custom.
  Run("update Deliveries set Label_Created = 1 where Deliv_Dt = ?1 and Diet_Restr > 0");
  // The position in the array is the bit number of the diet mask.
  const char* Codes[] = {"LS", "DB", "RN"};
  // The date's deliveries read once; the qualifying persons' visits flagged by their numbers.
  struct TDelivery {
    long long ID;
    int Person, Diets;
  };
  // Reading the rows into memory first ends the query before Special_Diets is written and
  // Deliveries updated.
  std::vector<TDelivery> Deliveries;
  {
    TSqliteStatement Read =
        Db.Prepare("select Deliv_ID, Person_ID, Diet_Restr from Deliveries where Deliv_Dt = ?1");
    Read.Text(1, D);
    while (Read.Row())
      Deliveries.push_back({Read.ColumnInt(0), static_cast<int>(Read.ColumnInt(1)),
                            static_cast<int>(Read.ColumnInt(2))});
  }
  std::set<int> Persons;
  {
    // Asks by person and visit number, so the second row of a consolidated visit does not add a
    // second Special_Diets row.
    TSqliteStatement Found =
        Db.Prepare("select count(*) from Special_Diets where Person_ID = ?1 and Deliv_ID = ?2");
    TSqliteStatement Insert = Db.Prepare(
        "insert into Special_Diets (Person_ID, Deliv_ID, Deliv_Dt, Special2_Diet_Restr, "
        "Special2_Diet_Descr) values (?1, ?2, ?3, ?4, ?5)");
    for (const TDelivery& Q : Deliveries) {
      // Keeps the low salt and diabetic bits: a mask of 5 gives 1, named LS; 7 gives 3, named LS /
      // DB; 4, renal alone, gives 0 and is skipped.
      const int Affected = Q.Diets & 3;
      if (Q.Diets <= 0 || Affected == 0) continue;
      // Done before the look-up below, so a person is flagged even when the Special_Diets row is
      // already there.
      Persons.insert(Q.Person);
      if (Found.Int(1, Q.Person).Int(2, Q.ID).Scalar() > 0) continue;
      std::string Names;
      for (int I = 0; I < 3; ++I)
        if (Affected & (1 << I)) Names += (Names.empty() ? "" : " / ") + std::string(Codes[I]);
      Insert.Int(1, Q.Person).Int(2, Q.ID).Text(3, D).Int(4, Affected).Text(5, Names).Execute();
    }
  }
  // A set, so a visit with two rows is updated once; the update goes by number and marks both
  // rows.
  std::set<long long> Flagged;
  for (const TDelivery& Q : Deliveries)
    if (Persons.count(Q.Person)) Flagged.insert(Q.ID);
  {
    TSqliteStatement Flag = Db.Prepare(
        "update Deliveries set Label2_Created = 1 where Deliv_ID = ?1 and Deliv_Dt = ?2");
    for (long long ID : Flagged) Flag.Int(1, ID).Text(2, D).Execute();
  }
  Run("update Deliveries set Label3_Created = 1 where Deliv_Dt = ?1 and Custom_Items = 1");

  const long long Rows = Db.Count("select count(*) from Prepared");
  Db.Prepare(
        "insert into History (Tran_Date, Event, Event_Date, User) values (datetime('now'), ?1, "
        "?2, 'bench')")
      .Text(1, "Saved " + D + " All Delivery Types, " + std::to_string(Rows) + " names.")
      .Text(2, D)
      .Execute();
  // Checked before Commit, so a save that lost or doubled a row throws and never reaches the
  // commit.
  const long long Saved =
      Db.Prepare("select count(*) from Deliveries where Deliv_Dt = ?1").Text(1, D).Scalar();
  if (Saved != Rows) throw std::runtime_error("SQLite: the count check failed");
  Db.Commit();
}

}  // namespace

int main() {
  // Text that is not a number becomes 0 in atoi and is raised to 1, so the median always has at
  // least one time to work on.
  if (const char* N = std::getenv("SAVE_DAY_RUNS")) Runs = std::max(1, std::atoi(N));
  // The process number keeps two benchmarks running at once out of each other's files; a leftover
  // folder with the same number is emptied first.
  const std::filesystem::path Folder =
      std::filesystem::temp_directory_path() / ("save_day_bench_" + std::to_string(::getpid()));
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  cairn::InitializeEngineComponents();
  int Result = 0;
  try {
    std::printf(
        "Saving Monday %s: %d deliveries (%d consolidated extras), %d items each, consolidation "
        "and three special marks on\n",
        DateText(Day).c_str(), OngoingClients + Extras, Extras, ItemsPerDelivery);
    std::vector<double> CairnTimes, SqliteTimes;
    TWritten CairnWritten, SqliteWritten;
    {
      // The inner block closes this side before the SQLite side is built and timed, and before the
      // engine is finalized below.
      TCairnSide Cairn(Folder.string());
      for (int I = 0; I < Runs; ++I) CairnTimes.push_back(Seconds([&] { Cairn.SaveDay(); }));
      CairnWritten = Cairn.Written();
    }
    {
      TSqlite Sqlite((Folder / "sqlite.db").string());
      // The same number of runs as above, which the comparison of the accumulated Special_Diets
      // rows depends on.
      for (int I = 0; I < Runs; ++I)
        SqliteTimes.push_back(Seconds([&] { SaveWithSqlite(Sqlite); }));
      SqliteWritten = Sqlite.Written();
    }
    const double C = Median(CairnTimes), S = Median(SqliteTimes);
    std::printf("%-24s %10s %10s %10s %10s %12s\n", "", "deliveries", "visits", "items", "flags",
                "median ms");
    for (const auto& [Name, W, T] : {std::tuple{"Brondevalle (Cairn)", CairnWritten, C},
                                     std::tuple{"SQLite", SqliteWritten, S}})
      std::printf("%-24s %10lld %10lld %10lld %10lld %12.1f\n", Name, W.Deliveries, W.IDs, W.Items,
                  W.Flags, T * 1000);
    // With medians of 300 ms for SQLite and 150 ms for this system it prints 2.00.
    std::printf("ratio SQLite / Cairn: %.2f\n", S / C);
    // Different totals mean the sides did different work and the ratio says nothing, so the
    // program ends with 1, although the times have been printed.
    if (!(CairnWritten == SqliteWritten)) {
      std::printf("the two sides wrote different rows (meals %lld / %lld, diets %lld / %lld)\n",
                  CairnWritten.Meals, SqliteWritten.Meals, CairnWritten.Diets, SqliteWritten.Diets);
      Result = 1;
    }
  } catch (const std::exception& E) {
    std::fprintf(stderr, "save_day_bench: %s\n", E.what());
    Result = 1;
  }
  // Reached after a caught exception too, since the catch only sets Result; the folder is removed
  // last, when both sides have been destroyed.
  cairn::FinalizeEngineComponents();
  std::filesystem::remove_all(Folder);
  return Result;
}
