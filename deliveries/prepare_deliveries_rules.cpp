/*
 * Builds the delivery list of one date in an in-memory table from three selections: ongoing,
 * episodic and scheduled. Prepare fixes the date, loads the lookups and sends the selections
 * through WalkSource, which passes each accepted row to MoveToMemData to settle an address
 * override, fill the insert's parameters and add the row. The date, the weekday, the delivery type
 * and a pointer to the override in force are shared members, set before the row that reads them.
 * Diet codes must be loaded beforehand, and CleanUp drops the tables.
 */
#include "deliveries/prepare_deliveries_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/data_module1.h"
#include "app/diagnostic_log.h"
#include "app/helpers.h"
#include "app/notice_progress.h"
#include "app/prompt_service.h"
#include "app/text_routines.h"
#include "deliveries/delivery_support.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "engine/support/platform_exceptions.h"
#include "schedules/statement.h"

namespace bv {

namespace {

std::string TrimWhiteSpace(std::string_view Text) {
  size_t B = 0, E = Text.size();
  while (B < E && std::isspace(static_cast<unsigned char>(Text[B]))) ++B;
  while (E > B && std::isspace(static_cast<unsigned char>(Text[E - 1]))) --E;
  return std::string(Text.substr(B, E - B));
}

std::string UpperName(std::string_view Text) {
  std::string Result(Text);
  for (char& C : Result) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return Result;
}

// The starting text of the ongoing selection; lines 3, 4 and 6 take the day's columns.
constexpr std::string_view OngoingLines[] = {
    "Select Person_ID, Client_ID, First_Name, Mid_Name, Last_Name, Svcs_Used, Household_ID, "
    "Cuisine_ID, Diet_Restr, Org_Client, Cold_Bag_ID, ",
    " Ongoing_Frequency, Address1, Address2, City, State, ZIP, Latitude, Longitude, Cross_Street, ",
    "IfNull(&DOW_Rte then Def_Rte else &DOW_Rte) as Route_ID, ",
    "IfNull(&DOW_Rte then Def_Stop else &DOW_Stop) as Stop ",
    "from Clients where (status='A') and (Delivery_Type='O') and (Client_ID is not Null) and "
    "Start_Dte <= :Deliv_Date and (Stop_Dte > :Deliv_Date or Stop_Dte is null)",
    " and (Svcs_Used > 0) and (&LongDay = True) and not (Client_ID in (Select Client_ID from "
    "Suspends where Stop_Dt <= :Deliv_Date and Resume_Dt > :Deliv_Date))",
};

// The episodic and scheduled selection; a seventh line, the suspensions, only while a
// preparation runs the scheduled one with SUSPEND_SCHEDULED_DELIVERIES.
constexpr std::string_view EpisodicLines[] = {
    "select ",
    "ed.Record_ID, ed.Route as Route_ID, ed.Stop as Stop, Clients.Client_ID, ed.Person_ID, "
    "ed.Svcs_Used, ed.Delivery_Type, ed.Fulfilled,",
    " Clients.First_Name, Clients.Mid_Name, Clients.Last_Name, Clients.Cuisine_ID, "
    "Clients.Cold_Bag_ID, Clients.Diet_Restr, Clients.Org_Client, Clients.Address1, Clients.City, "
    "Clients.State, Clients.Zip, Clients.Household_ID, Clients.Latitude, Clients.Longitude, "
    "Clients.Cross_Street ",
    "from EpisodicDeliveries ed join Clients on ed.Person_ID = clients.Person_ID",
    "where (ed.Deliv_Date = :Deliv_Date) and (ed.Schedule_Type = :Schedule_Type) and ",
    "           (clients.status='A') and (clients.client_ID is not null) and "
    "(clients.Delivery_Type= :Client_Schedule_Type) and (clients.Start_Dte <= :Deliv_Date) and "
    "(Clients.Stop_Dte > :Deliv_Date or Clients.Stop_Dte is null)",
};
// Appended as a seventh line, to the end of the where clause. The range is half open: with Stop_Dt
// 10 March and Resume_Dt 17 March a client is left out from the 10th to the 16th and served again
// on the 17th.
constexpr std::string_view ScheduledSuspensionLine =
    " and not (Clients.Client_ID in (Select Client_ID from Suspends where Stop_Dt <= :Deliv_Date "
    "and Resume_Dt > :Deliv_Date)) ";

// "D" (one date) sorts before "O" (a weekday in a date range) and "O" before "T" (a range): the
// first row is the override that applies. The three kinds are one select rather than a union of
// three, which gives the same first row without the union's merge of results.
constexpr std::string_view PreparedAddressOverridesSQL =
    "select Record_ID, Override_Type, Route, IfNull(Stop then 0 else Stop) as Stop, Address1, "
    "City, "
    "State, ZIP, Latitude, Longitude from address_overrides where (Person_ID = :Person_ID) and "
    "(((Override_Type = 'D') and (Deliv_Date = :Deliv_Date)) or ((Override_Type = 'T') and "
    "(Effective_Date <= :Deliv_Date) and (Expire_Date >= :Deliv_Date or Expire_Date is null)) or "
    "((Override_Type = 'O') and (DOW = :DOW) and (Effective_Date <= :Deliv_Date) and (Expire_Date "
    ">= "
    ":Deliv_Date or Expire_Date is null))) order by Override_Type Top 1";

// Every override that applies on a date and weekday, each person's first as the per-client query
// above orders them.
constexpr std::string_view DayAddressOverridesSQL =
    "select Person_ID, Record_ID, Override_Type, Route, IfNull(Stop then 0 else Stop) as Stop, "
    "Address1, City, State, ZIP, Latitude, Longitude from address_overrides where "
    "(((Override_Type = 'D') and (Deliv_Date = :Deliv_Date)) or ((Override_Type = 'T') and "
    "(Effective_Date <= :Deliv_Date) and (Expire_Date >= :Deliv_Date or Expire_Date is null)) or "
    "((Override_Type = 'O') and (DOW = :DOW) and (Effective_Date <= :Deliv_Date) and (Expire_Date "
    ">= :Deliv_Date or Expire_Date is null))) and Person_ID is not null order by Person_ID, "
    "Override_Type, Record_ID";

// Who may have an override that day: the same conditions without the person, so that the
// override query runs only for them.
constexpr std::string_view PersonsWithOverridesSQL =
    "select distinct Person_ID from address_overrides where ((Override_Type = 'D') and (Deliv_Date "
    "= :Deliv_Date)) or ((Override_Type = 'T' or Override_Type = 'O') and (Effective_Date <= "
    ":Deliv_Date) and (Expire_Date >= :Deliv_Date or Expire_Date is null))";

// One column of the prepared-row table; Size limits a string column and is 0 for other types.
struct TMemField {
  const char* Name;
  cairn::TFieldType Type;
  int32_t Size;
};
// Gives the table its columns and, through MemField, the insert's parameters their types and text
// limits. A name in AppendedFields that is absent here makes the constructor raise. Record_ID is
// in this list only, so the table numbers each added row itself.
constexpr TMemField MemTableDeliveriesFields[] = {
    {"Delivery_Date", cairn::ftDate, 0},
    {"Record_ID", cairn::ftAutoInc, 0},
    {"Deliv_ID", cairn::ftLargeint, 0},
    {"Route_ID", cairn::ftString, 5},
    {"Stop", cairn::ftFloat, 0},
    {"Person_ID", cairn::ftInteger, 0},
    {"Client_ID", cairn::ftString, 7},
    {"Delivery_Type", cairn::ftString, 2},
    {"Household_Name", cairn::ftString, 25},
    {"Svcs_Used", cairn::ftSmallint, 0},
    {"Services_Used_Named", cairn::ftString, 20},
    {"Cuisine_ID", cairn::ftInteger, 0},
    {"Diet_Restr", cairn::ftInteger, 0},
    {"Diet_Restrictions_Named", cairn::ftString, 50},
    {"Cold_Bag_ID", cairn::ftInteger, 0},
    {"Full_Name", cairn::ftString, 30},
    {"First_Name", cairn::ftString, 15},
    {"Last_Name", cairn::ftString, 20},
    {"Pushpin_Name", cairn::ftString, 50},
    {"Congregate", cairn::ftBoolean, 0},
    {"Address1", cairn::ftString, 35},
    {"City", cairn::ftString, 20},
    {"State", cairn::ftString, 2},
    {"ZIP", cairn::ftString, 20},
    {"AddressOverrideID", cairn::ftInteger, 0},
    {"Address_Override", cairn::ftString, 1},
    {"Address_Overridden", cairn::ftBoolean, 0},
    {"Latitude", cairn::ftFloat, 0},
    {"Longitude", cairn::ftFloat, 0},
    {"Cross_Street", cairn::ftString, 25},
    {"Household_ID", cairn::ftInteger, 0},
    {"Phone", cairn::ftString, 18},
    {"Phone_Desc", cairn::ftString, 20},
    {"New_Stop", cairn::ftFloat, 0},
    {"Number_Meals", cairn::ftInteger, 0},
    {"Number_Labels", cairn::ftInteger, 0},
    {"Exclude_From_Routing", cairn::ftBoolean, 0},
};

// The 29 fields of a prepared row, as QueryAppendMemData names them.
constexpr const char* AppendedFields[] = {"Delivery_Date",
                                          "Delivery_Type",
                                          "Deliv_ID",
                                          "Client_ID",
                                          "Person_ID",
                                          "Household_Name",
                                          "Household_ID",
                                          "Svcs_Used",
                                          "Services_Used_Named",
                                          "Cuisine_ID",
                                          "Cold_Bag_ID",
                                          "Diet_Restr",
                                          "Diet_Restrictions_Named",
                                          "Full_Name",
                                          "First_Name",
                                          "Last_Name",
                                          "Pushpin_Name",
                                          "Congregate",
                                          "Route_ID",
                                          "Stop",
                                          "Address1",
                                          "City",
                                          "State",
                                          "ZIP",
                                          "AddressOverrideID",
                                          "Address_Overridden",
                                          "Latitude",
                                          "Longitude",
                                          "Cross_Street"};

const TMemField& MemField(std::string_view Name) {
  for (const TMemField& F : MemTableDeliveriesFields)
    if (Name == F.Name) return F;
  throw cairn::Exception("No prepared-row field " + std::string(Name));
}

// A text cut to the size of its field, so that a long value never fails the row.
std::string Fit(std::string_view Name, std::string_view Text) {
  const TMemField& F = MemField(Name);
  return std::string(Text.substr(0, F.Size > 0 ? static_cast<size_t>(F.Size) : Text.size()));
}

// "Mon" for "MON": the weekday columns are Mon_Rte, Mon_Stop ...
std::string DayColumn(std::string_view DOW) {
  std::string Day(DOW);
  for (size_t I = 1; I < Day.size(); ++I)
    Day[I] = static_cast<char>(std::tolower(static_cast<unsigned char>(Day[I])));
  return Day;
}

// A column the data set lacks reads the same as a null one, so the field mapping can take rows
// from sources with different columns.
std::string StringOf(const cairn::TDataSet& D, std::string_view Field) {
  const cairn::TField* F = D.FindField(Field);
  return F == nullptr || F->IsNull() ? std::string() : F->AsString();
}

}  // namespace

// The first letter's place in "AOESB" picks the case: "O" is at 1 and means ongoing only, while
// "E", "S" and "B" at 2 to 4 all mean date-specific only. Any other letter, a lower-case one
// included, is not found and gives dkNone.
TDeliveryKindChoice DeliveryKindOfLetter(std::string_view Text) {
  if (Text.empty()) return dkNone;
  switch (std::string_view("AOESB").find(Text.front())) {
    case 0:
      return dkAllDeliveryTypes;
    case 1:
      return dkOngoingOnly;
    case 2:
    case 3:
    case 4:
      return dkDateSpecificOnly;
    default:
      return dkNone;
  }
}

// Blank parts add no space, so "Ann", "" and "Lee" give "Ann Lee". A source without one of the
// columns works too, since StringOf reads it as empty.
std::string BuildFullName(const cairn::TDataSet& OriginDataSet) {
  std::string Name;
  for (const char* Field : {"First_Name", "Mid_Name", "Last_Name"}) {
    const std::string Part = TrimWhiteSpace(StringOf(OriginDataSet, Field));
    if (Part.empty()) continue;
    if (!Name.empty()) Name += ' ';
    Name += Part;
  }
  return Name;
}

std::string BuildAddress(const cairn::TDataSet& OriginDataSet) {
  return StringOf(OriginDataSet, "Address1") + ", " + StringOf(OriginDataSet, "City") + ", " +
         StringOf(OriginDataSet, "State") + " " + StringOf(OriginDataSet, "ZIP");
}

// The search is made line by line, so a text that runs over two lines of the query is not found.
void UpdateQueryText(cairn::TCairnQuery& Query, std::string_view Search,
                     std::string_view Replacement) {
  if (Query.SQL().Count() == 0) return;
  cairn::TStringList Lines = Query.SQL();
  for (int32_t I = 0; I < Lines.Count(); ++I) {
    std::string Line = Lines[I];
    ReplaceAllText(Line, Search, Replacement);
    Lines.Put(I, Line);
  }
  Query.SetSQL(Lines);
}

// Keeps the ASCII letters, digits and underscores of the user's name and adds the moment in whole
// milliseconds. For "ann.b" and a Moment of 1.0 the count is 693,594 days of 86,400,000 ms, giving
// "annbSpecLabels59926521600000". Two moments within one millisecond can give the same name, which
// Open allows for.
std::string SpecialLabelsTableName(std::string_view UserName, cairn::TDateTime Moment) {
  std::string Name;
  for (char C : UserName)
    if ((std::isalnum(static_cast<unsigned char>(C)) && static_cast<unsigned char>(C) < 128) ||
        C == '_')
      Name += C;
  // Day 693,594 of the engine's count is 1899-12-30, the origin of TDateTime.
  const double Milliseconds = std::floor((Moment + 693593.0) * 86400000.0 + 0.5);
  return Name + "SpecLabels" + std::to_string(static_cast<int64_t>(Milliseconds));
}

// The tables come first because the insert and delete texts below embed the unique name of
// FMemTableDeliveries. Only objects and definitions are made here; the in-memory tables are
// created later, and the labels table does not even get its name until Open.
TPrepareDeliveriesRules::TPrepareDeliveriesRules(TDataModule1& Module) : FModule(Module) {
  FMemTableDeliveries = NewMemoryTable(Module, UniqueMemoryTableName("MemTableDeliveries"));
  FMemTableDeliveries->SetName("MemTableDeliveries");
  DefineMemTableDeliveries();
  FMemTableRoutes = NewMemoryTable(Module, UniqueMemoryTableName("MemTableRoutes"));
  FMemTableRoutes->SetName("MemTableRoutes");

  const std::string Session = Module.CairnDatabase1.SessionName();
  const std::string Database = Module.CairnDatabase1.DatabaseName();
  // The work table is this workstation's alone, so it lives in the in-memory database: made in
  // the data directory it would need the rights to create and drop the agency's tables there
  // (through the database server), and could be left behind by a workstation that stopped.
  FTableSpecialLabels = NewMemoryTable(Module, "");
  FTableSpecialLabels->SetName("TableSpecialLabels");
  DefineSpecialLabels();
  FTableClients = std::make_unique<cairn::TCairnTable>();
  FTableClients->SetName("TableClients");
  FTableClients->SetSessionName(Session);
  FTableClients->SetDatabaseName(Database);
  FTableClients->SetTableName("Clients.DAT");
  FTableClients->SetIndexName("PERSON_ID");
  FTableClients->SetOnEditError([this](cairn::TDataSet& D, cairn::EDatabaseError& E,
                                       cairn::TDataAction& A) { TableEditError(D, E, A); });
  FTableClients->SetOnPostError([this](cairn::TDataSet& D, cairn::EDatabaseError& E,
                                       cairn::TDataAction& A) { TablePostError(D, E, A); });
  FMemTableDeliveries->SetOnPostError([this](cairn::TDataSet& D, cairn::EDatabaseError& E,
                                             cairn::TDataAction& A) { TablePostError(D, E, A); });
  FMemTableDeliveries->SetAfterEdit([this](cairn::TDataSet&) {
    lSaved = false;
    if (OnRowEdited) OnRowEdited();
  });

  // Left without text because its column names depend on the weekday; the ongoing pass writes it
  // on each run.
  AddQuery("QueryOngoingDeliveries", "");
  cairn::TCairnQuery& Episodic = AddQuery("QueryEpisodicDeliveries", "");
  for (std::string_view Line : EpisodicLines) Episodic.AddSQL(Line);
  AddQuery("QueryAddressOverrides", PreparedAddressOverridesSQL);
  AddQuery("QueryHouseholdName",
           "Select Household_Name from Households where Household_ID = :Household_ID");
  AddQuery("QueryEmptyMemTableDeliveries", "delete from \"" + MemTableDeliveriesSQLName() + "\"");
  std::string Columns, Values;
  for (const char* Field : AppendedFields) {
    Columns += std::string(Columns.empty() ? "" : ", ") + Field;
    Values += std::string(Values.empty() ? ":" : ", :") + Field;
  }
  cairn::TCairnQuery& Append =
      AddQuery("QueryAppendMemData", "insert into \"" + MemTableDeliveriesSQLName() + "\" (" +
                                         Columns + ") values (" + Values + ")");
  // The types are fixed up front because many parameters are cleared to null for a row, and a null
  // carries no value to take a type from.
  for (const char* Field : AppendedFields) {
    cairn::TFieldType Type = MemField(Field).Type;
    Append.ParamByName(Field).SetDataType(Type == cairn::ftAutoInc ? cairn::ftInteger : Type);
  }
  cairn::TCairnQuery& ClientQuery =
      AddQuery("QueryClientNameAndAddress", ClientNameAndAddressSQL(), false);
  ClientQuery.SetRequestLive(true);
  AddQuery("QueryGeneric", "", false);
}

// CleanUp raises its first error after finishing all its steps, and an exception leaving a
// destructor would end the program, so it is logged here instead.
TPrepareDeliveriesRules::~TPrepareDeliveriesRules() {
  try {
    CleanUp();
  } catch (const std::exception& E) {
    LogError("TPrepareDeliveriesRules", E.what());
  }
}

// Makes a query on the main database's session and keeps it under Name; the reference stays valid
// because the map holds a pointer to the query. Reusing a name would destroy the earlier query.
// OfPreparation marks those that CleanUp closes quietly; others found open there are logged.
cairn::TCairnQuery& TPrepareDeliveriesRules::AddQuery(std::string_view Name, std::string_view SQL,
                                                      bool OfPreparation) {
  auto Query = std::make_unique<cairn::TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(FModule.CairnDatabase1.SessionName());
  Query->SetDatabaseName(FModule.CairnDatabase1.DatabaseName());
  if (!SQL.empty()) Query->SetSQLText(SQL);
  cairn::TCairnQuery& Made = *Query;
  FQueries[std::string(Name)] = std::move(Query);
  if (OfPreparation) FPreparationQueries.emplace(Name);
  return Made;
}

cairn::TCairnQuery& TPrepareDeliveriesRules::Query(std::string_view Name) const {
  const auto It = FQueries.find(Name);
  if (It == FQueries.end())
    throw cairn::Exception("No query " + std::string(Name) + " on the form");
  return *It->second;
}

std::string TPrepareDeliveriesRules::MemTableDeliveriesSQLName() const {
  return "\\Memory\\" + FMemTableDeliveries->TableName();
}

std::string TPrepareDeliveriesRules::MemTableRoutesSQLName() const {
  return "\\Memory\\" + FMemTableRoutes->TableName();
}

// Record_ID is the primary key, so rows equal in route, stop and client can stand side by side.
// RouteStopClient is the order that Open and FinishPreparation select; the other indexes offer
// further sort orders and accept duplicates.
void TPrepareDeliveriesRules::DefineMemTableDeliveries() {
  cairn::TCairnTable& T = *FMemTableDeliveries;
  for (const TMemField& F : MemTableDeliveriesFields)
    T.TableFieldDefs().Add(F.Name, F.Type, F.Size);
  const cairn::TIndexOptions NoCase = cairn::TIndexOptions().Include(cairn::ixCaseInsensitive);
  T.IndexDefs().Add("", "Record_ID", cairn::TIndexOptions().Include(cairn::ixPrimary));
  T.IndexDefs().Add("RouteStopClient", "Route_ID;Stop;Client_ID", cairn::TIndexOptions());
  T.IndexDefs().Add("Last_Name", "Last_Name;First_Name", NoCase);
  T.IndexDefs().Add("Diet_Restrictions_Named", "Diet_Restrictions_Named", cairn::TIndexOptions());
  T.IndexDefs().Add("Services_Used", "Services_Used_Named", cairn::TIndexOptions());
  T.IndexDefs().Add("City", "City", NoCase);
  T.IndexDefs().Add("Client_ID", "Client_ID", cairn::TIndexOptions());
  T.IndexDefs().Add("Delivery_Type", "Delivery_Type", cairn::TIndexOptions());
  T.IndexDefs().Add("Household_Name", "Household_Name", NoCase);
}

void TPrepareDeliveriesRules::DefineSpecialLabels() {
  cairn::TCairnTable& T = *FTableSpecialLabels;
  T.TableFieldDefs().Add("Deliv_Dt", cairn::ftDate);
  T.TableFieldDefs().Add("Person_ID", cairn::ftInteger);
  T.IndexDefs().Add("Deliv_Dt", "Deliv_Dt", cairn::TIndexOptions());
  T.IndexDefs().Add("Person_ID", "Person_ID", cairn::TIndexOptions());
}

// Runs a statement without parameters on the shared QueryGeneric. It is closed before the text
// changes and after success or failure alike, since a query left open would be logged by CleanUp.
void TPrepareDeliveriesRules::Exec(std::string_view SQL) {
  cairn::TCairnQuery& Q = Query("QueryGeneric");
  Q.Close();
  Q.SetSQLText(SQL);
  try {
    Q.ExecSQL();
  } catch (...) {
    Q.Close();
    throw;
  }
  Q.Close();
}

// Reads the flag from the first row of the settings table, opening it on demand. A null field
// counts as false.
bool TPrepareDeliveriesRules::FlagSetting(std::string_view Field) const {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) FModule.OpenTable(Config, false);
  Config.First();
  return FlagOf(Config.FindField(Field));
}

// ---- Opening and closing

void TPrepareDeliveriesRules::LoadDietCodes() {
  // Builds the list ConvertDietCode reads, with diet ID n in slot n - 1. Neither Open nor Prepare
  // calls this, so it has to run before a preparation, or the diet names come out empty.
  cairn::TCairnTable& Diets = FModule.Table("TableDietTypes");
  if (!Diets.Active()) FModule.OpenTable(Diets, false);
  const int32_t Count = Diets.RecordCount();
  aDietCodes.assign(static_cast<size_t>(std::max(Count, 0)), std::string());
  const cairn::TBookmark Mark = Diets.IsEmpty() ? cairn::TBookmark() : Diets.GetBookmark();
  Diets.DisableControls();
  try {
    for (Diets.First(); !Diets.Eof(); Diets.Next()) {
      // IDs must lie between 1 and the number of diets. With 5 diets an ID of 6, as a deleted row
      // can leave behind, raises here instead of writing past the end of aDietCodes.
      const int32_t ID = IntegerOf(Diets.FieldByName("DIET_ID"));
      if (ID < 1 || ID > Count)
        throw ERangeError("Range check error: the diet ID " + std::to_string(ID) +
                          " lies outside 1 to " + std::to_string(Count) + ", the number of diets.");
      aDietCodes[static_cast<size_t>(ID - 1)] = Diets.FieldByName("DIET_CODE")->AsString();
    }
  } catch (...) {
    Diets.EnableControls();
    throw;
  }
  if (!Mark.empty()) Diets.GotoBookmark(Mark);
  Diets.EnableControls();
}

// With ADVANCE_PREP_DAYS at 2 this is the day after tomorrow; a null setting counts as 0 and gives
// today.
cairn::TDateTime TPrepareDeliveriesRules::ProposedDate() const {
  cairn::TCairnTable& Config = *FModule.TableConfig;
  if (!Config.Active()) FModule.OpenTable(Config, false);
  Config.First();
  return cairn::Today() + IntegerOf(Config.FindField("ADVANCE_PREP_DAYS"));
}

// Leaves the delivery table open, empty and in route order. The delete goes through a query, so
// the table is refreshed to see it. The labels table is created on the first call, and again under
// a new name after CleanUp has deleted it.
void TPrepareDeliveriesRules::Open() {
  cairn::TCairnTable& Mem = *FMemTableDeliveries;
  if (!Mem.Active()) FModule.OpenTable(Mem, false);
  Exec("delete from \"" + MemTableDeliveriesSQLName() + "\"");
  Mem.Refresh();
  Mem.SetIndexName("RouteStopClient");
  Mem.First();
  cairn::TCairnTable& Labels = *FTableSpecialLabels;
  if (Labels.TableName().empty() || !Labels.Exists()) {
    // The same user opening twice in one millisecond still gets a table of its own.
    cairn::TDateTime Moment = cairn::Now();
    do {
      Labels.SetTableName(SpecialLabelsTableName(FModule.cUserName, Moment));
      Moment += 1.0 / 86400000.0;
    } while (Labels.Exists());
    Labels.CreateTable();
  }
  if (!Labels.Active()) Labels.Open();
}

// Runs each step in its own try, so one failure does not keep the later tables from being dropped,
// and raises the first error only at the end. Queries are closed and unprepared before the tables
// go, as some of their texts name those tables. It can be called twice: closed queries and deleted
// tables are passed over.
void TPrepareDeliveriesRules::CleanUp() {
  std::vector<std::string> Errors;
  auto Try = [&](const std::function<void()>& Step) {
    try {
      Step();
    } catch (const std::exception& E) {
      Errors.push_back(E.what());
    }
  };
  Try([&] {
    if (FTableClients->Active()) FTableClients->Close();
  });
  for (const std::string& Name : FPreparationQueries)
    Try([&, Q = &Query(Name)] {
      Q->Close();
      if (Q->Prepared()) Q->UnPrepare();
    });
  for (cairn::TCairnTable* Table :
       {FMemTableRoutes.get(), FMemTableDeliveries.get(), FTableSpecialLabels.get()})
    Try([&, Table] {
      if (Table->TableName().empty()) return;
      if (Table->Active()) {
        if (Table->State() != cairn::dsBrowse) Table->Cancel();
        Table->Close();
      }
      if (Table->Exists()) Table->DeleteTable();
    });
  // Anything else still open is a slip of the code that opened it.
  for (auto& [Name, Query] : FQueries) {
    if (Query->Active()) {
      LogError("TPrepareDeliveriesRules.FormCleanUp", "Query " + Name + " open!");
      Try([&, Q = Query.get()] { Q->Close(); });
    }
    Try([&, Q = Query.get()] {
      if (Q->Prepared()) Q->UnPrepare();
    });
  }
  FLookupsLoaded = false;
  ForgetAddressOverrides();
  if (!Errors.empty()) throw cairn::Exception(Errors.front());
}

// ---- The preparation

void TPrepareDeliveriesRules::LoadLookups() {
  // Reads the names once so that rows need no query each. PreparedDate must be set before, because
  // it selects the persons with overrides.
  FServices.clear();
  FHouseholds.clear();
  FPersonsWithOverrides.clear();
  TStatement S(FModule);
  S.ForEach("select Service_ID, Service_Desc from Services", {}, [&](cairn::TDataSet& Row) {
    FServices.emplace(IntegerOf(Row.Fields()[0]), Row.Fields()[1]->AsString());
  });
  S.ForEach("select Household_ID, Household_Name from Households", {}, [&](cairn::TDataSet& Row) {
    FHouseholds.emplace(IntegerOf(Row.Fields()[0]), Row.Fields()[1]->AsString());
  });
  FAlternateAddresses = FlagSetting("ENABLE_ALTERNATE_ADDRESSES");
  // The set ignores the weekday: someone with an override for Tuesdays is in it on a Monday too.
  // It only saves lookups, and IsAddressOverridden gives the real answer. With the setting off it
  // stays empty.
  if (FAlternateAddresses)
    S.ForEach(
        PersonsWithOverridesSQL, {{"Deliv_Date", TDateValue{PreparedDate}}},
        [&](cairn::TDataSet& Row) { FPersonsWithOverrides.insert(IntegerOf(Row.Fields()[0])); });
  FLookupsLoaded = true;
}

// Sets the shared date and weekday before anything that reads them, then empties the table,
// refills the routes and lookups and runs the chosen passes, the ongoing one first. dkNone leaves
// an empty list. Once the controls are disabled, both ways out go through FinishPreparation, which
// enables them; only a full run sets dtPrepTimeStamp and prepares the queries.
void TPrepareDeliveriesRules::Prepare(cairn::TDateTime Date, TDeliveryKindChoice Kind) {
  PreparedDate = cairn::DateOf(Date);
  DOW = GetDayAbbreviation(PreparedDate);
  LongDOW = GetDayName(PreparedDate);
  // Overrides may have been edited since the last run on the same date, which the cache's key
  // would not show.
  ForgetAddressOverrides();
  cairn::TCairnTable& Mem = *FMemTableDeliveries;
  if (!Mem.Active()) Open();
  const bool Ongoing = Kind == dkAllDeliveryTypes || Kind == dkOngoingOnly;
  const bool DateSpecific = Kind == dkAllDeliveryTypes || Kind == dkDateSpecificOnly;
  Mem.DisableControls();
  try {
    Query("QueryEmptyMemTableDeliveries").ExecSQL();
    Query("QueryEmptyMemTableDeliveries").Close();
    Mem.Refresh();
    CreateAndPopulateMemTableRoutes();
    LoadLookups();
    // The requests of the date bound the date-specific part of the count until their queries
    // run.
    int64_t Requests = 0;
    if (DateSpecific)
      TStatement(FModule).ForEach(
          "select count(*) from EpisodicDeliveries where Deliv_Date = :Deliv_Date and "
          "(Schedule_Type = 'E' or Schedule_Type = 'S')",
          {{"Deliv_Date", TDateValue{PreparedDate}}},
          [&](cairn::TDataSet& Row) { Requests = IntegerOf(Row.Fields()[0]); });
    TNoticeProgress Progress(FModule, "Preparing deliveries for " + LongDOW + "...", Requests);
    // FProgress points at a local object and must be null once that is gone; WalkSource takes null
    // as no progress to show.
    FProgress = &Progress;
    if (Ongoing) PopulateAndActivateQueryOngoingDeliveries();
    if (DateSpecific) {
      PopulateAndActivateQueryEpisodicDeliveries();
      PopulateAndActivateQueryScheduledDeliveries();
    }
    FProgress = nullptr;
    PrepareAllQueries();
    dtPrepTimeStamp = cairn::Now();
  } catch (...) {
    FProgress = nullptr;
    FinishPreparation();
    throw;
  }
  FinishPreparation();
}

// Brings things back to rest after success or failure. The seventh line belongs to the scheduled
// pass alone; left in, it would drop suspended clients from the next run's episodic pass. A
// failing refresh is logged, not raised, so the caller's own error survives and the controls are
// enabled again.
void TPrepareDeliveriesRules::FinishPreparation() {
  cairn::TCairnQuery& Episodic = Query("QueryEpisodicDeliveries");
  if (Episodic.SQL().Count() == 7) {
    Episodic.Close();
    cairn::TStringList Lines = Episodic.SQL();
    Lines.Delete(6);
    Episodic.SetSQL(Lines);
  }
  Query("QueryHouseholdName").Close();
  cairn::TCairnTable& Mem = *FMemTableDeliveries;
  try {
    // The rows added before a failure stay, in the grid's order.
    Mem.Refresh();
    Mem.SetIndexName("RouteStopClient");
    Mem.First();
  } catch (const std::exception& E) {
    LogError("TPrepareDeliveriesRules.ActionPrepareExecute", E.what());
  }
  Mem.EnableControls();
  lSaved = false;
}

// Opens Source, offers each row to Take and adds those it accepts. Take runs first because the
// episodic passes set the row's cDeliveryType there, which MoveToMemData then reads. Source is
// closed on success and failure, and an error in one row ends the walk.
void TPrepareDeliveriesRules::WalkSource(cairn::TCairnQuery& Source,
                                         const std::function<bool(cairn::TDataSet&)>& Take) {
  FModule.OpenQuery(Source);
  try {
    if (FProgress) FProgress->SetTotal(FProgress->Total() + Source.RecordCount());
    for (Source.First(); !Source.Eof(); Source.Next()) {
      if (Take(Source)) MoveToMemData(Source, true);
      if (FProgress) FProgress->Step(BuildFullName(Source));
    }
  } catch (...) {
    Source.Close();
    throw;
  }
  Source.Close();
}

// Writes the query anew on each run because the weekday decides which columns it names, and a
// parameter cannot stand for a column. It is closed and unprepared first, as the old text may be
// for another day.
void TPrepareDeliveriesRules::PopulateAndActivateQueryOngoingDeliveries() {
  cairn::TCairnQuery& Q = Query("QueryOngoingDeliveries");
  Q.Close();
  if (Q.Prepared()) Q.UnPrepare();
  Q.ClearSQL();
  const std::string Day = DayColumn(DOW);
  for (size_t I = 0; I < std::size(OngoingLines); ++I) {
    std::string Line(OngoingLines[I]);
    // Counted from 0, these are the lines with placeholders. On a Monday the route becomes
    // "IfNull(Mon_Rte then Def_Rte else Mon_Rte)". The stop tests Mon_Rte too, so a client without
    // a Monday route gets both defaults, not one day's stop on another route.
    if (I == 2 || I == 3 || I == 5) {
      ReplaceAllText(Line, "&DOW_Rte", Day + "_Rte");
      ReplaceAllText(Line, "&DOW_Stop", Day + "_Stop");
      ReplaceAllText(Line, "&LongDay", LongDOW);
    }
    Q.AddSQL(Line);
  }
  Q.ParamByName("Deliv_Date").SetAsDate(PreparedDate);
  // CheckDeliveryFrequency: "A" is every week; any other value (empty too) goes to the week
  // rule, which raises on a frequency it cannot read.
  cDeliveryType = "OD";
  WalkSource(Q, [&](cairn::TDataSet& Row) {
    const std::string Frequency = StringOf(Row, "Ongoing_Frequency");
    return Frequency == "A" || ShouldOngoingDeliveryOccur(Frequency, PreparedDate);
  });
}

// Serves both date-specific passes: ScheduleType filters the request and ClientScheduleType the
// client. The type is set per row, the request's kind followed by its own letter: "E" and "D" give
// "ED", and a null letter leaves "E".
void TPrepareDeliveriesRules::RunEpisodicQuery(std::string_view ScheduleType,
                                               std::string_view ClientScheduleType) {
  cairn::TCairnQuery& Q = Query("QueryEpisodicDeliveries");
  Q.Close();
  Q.ParamByName("Deliv_Date").SetAsDate(PreparedDate);
  Q.ParamByName("Schedule_Type").SetAsString(ScheduleType);
  Q.ParamByName("Client_Schedule_Type").SetAsString(ClientScheduleType);
  WalkSource(Q, [&](cairn::TDataSet& Row) {
    cDeliveryType = std::string(ScheduleType) + StringOf(Row, "Delivery_Type");
    return true;
  });
}

// Has to run before the scheduled pass, which may add the suspension line to the same query.
void TPrepareDeliveriesRules::PopulateAndActivateQueryEpisodicDeliveries() {
  RunEpisodicQuery("E", "E");
}

// Takes requests of kind "S" for clients whose own type is "O". The line count of 6 shows that the
// suspension line is not there yet, so it cannot be added twice; FinishPreparation takes it out.
void TPrepareDeliveriesRules::PopulateAndActivateQueryScheduledDeliveries() {
  cairn::TCairnQuery& Q = Query("QueryEpisodicDeliveries");
  if (FlagSetting("SUSPEND_SCHEDULED_DELIVERIES") && Q.SQL().Count() == 6) {
    Q.Close();
    cairn::TStringList Lines = Q.SQL();
    Lines.Add(ScheduledSuspensionLine);
    Q.SetSQL(Lines);
  }
  RunEpisodicQuery("S", "O");
}

// Answers from a cache held for one date and weekday, reading the overrides again when either
// differs. On true, FOverride points at the person's entry, which stays usable until the cache is
// refilled or forgotten.
bool TPrepareDeliveriesRules::IsAddressOverridden(int32_t PersonID, std::string_view Day,
                                                  cairn::TDateTime Date) {
  // One read of the date's overrides in place of a query per client.
  const cairn::TDateTime On = cairn::DateOf(Date);
  if (!FOverridesDay || FOverridesDay->first != On || FOverridesDay->second != Day) {
    FOverride = nullptr;
    FOverrides.clear();
    TStatement(FModule).ForEach(
        DayAddressOverridesSQL, {{"Deliv_Date", TDateValue{On}}, {"DOW", std::string(Day)}},
        [&](cairn::TDataSet& Row) {
          const int32_t Person = IntegerOf(Row.Fields()[0]);
          // Rows come sorted by person, then "D", "O", "T", so the first is the one in force: a
          // one-date override hides a range that also covers the day. Later rows are skipped.
          if (FOverrides.count(Person)) return;
          TAddressOverride& O = FOverrides[Person];
          O.RecordID = IntegerOf(Row.Fields()[1]);
          O.Route = StringOf(Row, "Route");
          O.Stop = FloatOf(Row.FindField("Stop"));
          O.Address1 = StringOf(Row, "Address1");
          O.City = StringOf(Row, "City");
          O.State = StringOf(Row, "State");
          O.Zip = StringOf(Row, "ZIP");
          O.Latitude = FloatOf(Row.FindField("Latitude"));
          O.Longitude = FloatOf(Row.FindField("Longitude"));
        });
    FOverridesDay.emplace(On, std::string(Day));
  }
  const auto It = FOverrides.find(PersonID);
  FOverride = It == FOverrides.end() ? nullptr : &It->second;
  return FOverride != nullptr;
}

void TPrepareDeliveriesRules::ForgetAddressOverrides() {
  FOverride = nullptr;
  FOverrides.clear();
  FOverridesDay.reset();
}

// Adds one row to the prepared table. FromScratch means a row of the selection queries, whose
// override is looked up; otherwise the row already carries its own type, Deliv_ID and
// Address_Overridden flag, and the flag decides whether to look. FOverride is cleared for a row
// without an override and again after the insert, so one row's address does not reach the next.
void TPrepareDeliveriesRules::MoveToMemData(cairn::TDataSet& OriginDataSet, bool FromScratch) {
  const int32_t PersonID = IntegerOf(OriginDataSet.FindField("Person_ID"));
  bool Overridden = false;
  if (FromScratch) {
    if (!FLookupsLoaded) LoadLookups();
    if (FAlternateAddresses && FPersonsWithOverrides.count(PersonID))
      Overridden = IsAddressOverridden(PersonID, DOW, PreparedDate);
  } else {
    Overridden = FlagOf(OriginDataSet.FindField("Address_Overridden"));
    // If the override no longer applies, FOverride is null and the row keeps its own address, with
    // the flag false and AddressOverrideID 0.
    if (Overridden) IsAddressOverridden(PersonID, DOW, PreparedDate);
  }
  if (!Overridden) FOverride = nullptr;
  PopulateQueryAppendMemDataParams(OriginDataSet, FromScratch, Overridden);
  cairn::TCairnQuery& Append = Query("QueryAppendMemData");
  // Only a notice: a row without a route is still added.
  if (TrimWhiteSpace(Append.ParamByName("Route_ID").AsString()).empty())
    FModule.Prompt().Show(
        pkError, Append.ParamByName("Full_Name").AsString() + std::string(MissingRouteText));
  if (!Append.Prepared()) FModule.PrepareQuery(Append);
  Append.ExecSQL();
  FOverride = nullptr;
}

// Sets or clears all the insert's parameters for each row. They keep their values between rows, so
// one skipped in some case would carry the previous client's value into this row.
// AddressOverridden counts only when FOverride is also set.
void TPrepareDeliveriesRules::PopulateQueryAppendMemDataParams(cairn::TDataSet& O, bool FromScratch,
                                                               bool AddressOverridden) {
  cairn::TCairnQuery& Q = Query("QueryAppendMemData");
  auto Text = [&](const char* Field, std::string_view Value) {
    if (Value.empty())
      Q.ParamByName(Field).Clear();
    else
      Q.ParamByName(Field).SetAsString(Fit(Field, Value));
  };
  auto Integer = [&](const char* Field, const cairn::TField* From) {
    if (From == nullptr || From->IsNull())
      Q.ParamByName(Field).Clear();
    else
      Q.ParamByName(Field).SetAsInteger(From->AsInteger());
  };
  // A coordinate of 0 is none.
  auto Coordinate = [&](const char* Field, double Value) {
    if (Value == 0)
      Q.ParamByName(Field).Clear();
    else
      Q.ParamByName(Field).SetAsFloat(Value);
  };
  if (!FLookupsLoaded) LoadLookups();
  const TAddressOverride* const Override = AddressOverridden ? FOverride : nullptr;
  const bool FromOverride = Override != nullptr;

  Q.ParamByName("Delivery_Date").SetAsDate(PreparedDate);
  const std::string Kind = FromScratch ? cDeliveryType : StringOf(O, "Delivery_Type");
  Text("Delivery_Type", Kind);
  // A selected row keeps the Record_ID of its request: "ED" or "SD" carries it, "OD" has none and
  // gets 0. Other rows bring the Deliv_ID they already have.
  if (FromScratch)
    Q.ParamByName("Deliv_ID")
        .SetAsLargeInt(RequestKind(Kind).empty() ? 0 : IntegerOf(O.FindField("Record_ID")));
  else
    Q.ParamByName("Deliv_ID")
        .SetAsLargeInt(O.FindField("Deliv_ID") ? O.FindField("Deliv_ID")->AsLargeInt() : 0);
  Text("Client_ID", StringOf(O, "Client_ID"));
  Integer("Person_ID", O.FindField("Person_ID"));
  const int32_t HouseholdID = IntegerOf(O.FindField("Household_ID"));
  const auto Household = FHouseholds.find(HouseholdID);
  Text("Household_Name", Household == FHouseholds.end() ? std::string() : Household->second);
  // An ID below 1 means no household: null for a selected row, 0 for one that was already
  // prepared.
  if (HouseholdID >= 1)
    Q.ParamByName("Household_ID").SetAsInteger(HouseholdID);
  else if (FromScratch)
    Q.ParamByName("Household_ID").Clear();
  else
    Q.ParamByName("Household_ID").SetAsInteger(0);
  const int32_t Service = IntegerOf(O.FindField("Svcs_Used"));
  Q.ParamByName("Svcs_Used").SetAsInteger(Service);
  const auto ServiceName = FServices.find(Service);
  Text("Services_Used_Named",
       ServiceName == FServices.end() ? std::string("Unknown") : ServiceName->second);
  Integer("Cuisine_ID", O.FindField("Cuisine_ID"));
  Integer("Cold_Bag_ID", O.FindField("Cold_Bag_ID"));
  const int32_t Diets = IntegerOf(O.FindField("Diet_Restr"));
  Q.ParamByName("Diet_Restr").SetAsInteger(Diets);
  if (FromScratch)
    Text("Diet_Restrictions_Named", Diets < 1 ? std::string() : ConvertDietCode(Diets));
  else
    Text("Diet_Restrictions_Named", StringOf(O, "Diet_Descr"));
  Text("Full_Name", BuildFullName(O));
  const std::string First = StringOf(O, "First_Name");
  const std::string Last = StringOf(O, "Last_Name");
  Text("First_Name", UpperName(First));
  Text("Last_Name", UpperName(Last));
  Text("Pushpin_Name", UpperName(TrimWhiteSpace(First)) + " " + Last.substr(0, 1));
  Q.ParamByName("Congregate").SetAsBoolean(StringOf(O, "Org_Client") == "Y");

  // The override's route and stop apply only when a row is first selected. One that is moved keeps
  // the route and stop it has, while the address below still comes from the override.
  if (FromOverride && FromScratch) {
    Text("Route_ID", Override->Route);
    Q.ParamByName("Stop").SetAsFloat(Override->Stop);
  } else {
    Text("Route_ID", StringOf(O, "Route_ID"));
    Q.ParamByName("Stop").SetAsFloat(FloatOf(O.FindField("Stop")));
  }
  Text("Address1", FromOverride ? Override->Address1 : StringOf(O, "Address1"));
  Text("City", FromOverride ? Override->City : StringOf(O, "City"));
  Text("State", FromOverride ? Override->State : StringOf(O, "State"));
  Text("ZIP", FromOverride ? Override->Zip : StringOf(O, "ZIP"));
  Q.ParamByName("AddressOverrideID").SetAsInteger(FromOverride ? Override->RecordID : 0);
  Q.ParamByName("Address_Overridden").SetAsBoolean(FromOverride);
  Coordinate("Latitude", FromOverride ? Override->Latitude : FloatOf(O.FindField("Latitude")));
  Coordinate("Longitude", FromOverride ? Override->Longitude : FloatOf(O.FindField("Longitude")));
  // An alternate address has no cross street of its own; the client's would mislead there.
  Text("Cross_Street", FromOverride ? std::string() : StringOf(O, "Cross_Street"));
}

// Skips a query without text: after a date-specific run alone, QueryOngoingDeliveries may still be
// empty and there is nothing to prepare.
void TPrepareDeliveriesRules::PrepareAllQueries() {
  for (const char* Name : {"QueryAddressOverrides", "QueryEpisodicDeliveries",
                           "QueryOngoingDeliveries", "QueryAppendMemData", "QueryHouseholdName"}) {
    cairn::TCairnQuery& Q = Query(Name);
    if (!Q.Prepared() && Q.SQL().Count() > 0) FModule.PrepareQuery(Q);
  }
}

// Refills a private copy of the routes. An existing table is closed and emptied, a new one is
// created with the index selected further down. It is opened only after the insert, so it starts
// with all rows. An error is logged and passed on, which ends the preparation.
void TPrepareDeliveriesRules::CreateAndPopulateMemTableRoutes() {
  try {
    cairn::TCairnTable& Routes = *FMemTableRoutes;
    const std::string Name = "\"" + MemTableRoutesSQLName() + "\"";
    if (Routes.Exists()) {
      Routes.Close();
      Exec("delete from " + Name);
    } else {
      Exec("Create table If Not Exists " + Name +
           " (Route_ID Char(5), Route_Desc Char(50), Dist_Center_ID SmallInt, WWRM_Vehicle_ID "
           "Char(36), primary key (Route_ID))");
      Exec("Create Index If Not Exists \"Route_ID\" on " + Name + " (Route_ID Ascending)");
    }
    Exec("insert into " + Name +
         " (Route_ID, Route_Desc, Dist_Center_ID) select Route_ID, Route_Desc, Dist_Center_ID from "
         "Routes");
    Routes.SetIndexName("Route_ID");
    Routes.Open();
  } catch (const std::exception& E) {
    LogError("TPrepareDeliveriesRules.CreateAndPopulateMemTableRoutes", E.what());
    throw;
  }
}

std::string TPrepareDeliveriesRules::ConvertDietCode(int32_t Mask) const {
  if (Mask <= 0) return {};
  std::string Codes;
  const uint32_t Bits = static_cast<uint32_t>(Mask);
  for (size_t I = 0; I < aDietCodes.size() && I < 32 && (uint64_t{1} << I) <= Bits; ++I) {
    if (!(Bits & (uint32_t{1} << I))) continue;
    if (!Codes.empty()) Codes += " / ";
    Codes += aDietCodes[I];
  }
  return Codes;
}

// ---- Row errors

void TPrepareDeliveriesRules::TablePostError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                                             cairn::TDataAction& Action) {
  // Aborting is the default, so the data set tries again only where a case below says so. An error
  // that is not the engine's has no code to test and is just shown.
  Action = cairn::daAbort;
  const auto* Engine = dynamic_cast<const cairn::ECairnEngineError*>(&E);
  if (!Engine) {
    FModule.Prompt().Show(pkError, E.what());
    return;
  }
  switch (Engine->ErrorCode()) {
    case 10258:
      if (FModule.Prompt().Ask(pkWarning, RecordLockedRetryText, pbYesNo) == paYes)
        Action = cairn::daRetry;
      return;
    case 10241:
      if (FModule.Prompt().Ask(pkWarning, TableLockedRetryText, pbYesNo) == paYes)
        Action = cairn::daRetry;
      return;
    case 8708:
      // After this notice the data set is refreshed and the operation retried without asking.
      FModule.Prompt().Show(pkWarning, RecordChangedRefreshText);
      DataSet.Refresh();
      Action = cairn::daRetry;
      return;
    default:
      FModule.Prompt().Show(pkError, E.what());
  }
}

// Only engine errors outside the three codes TablePostError knows get the wording about editing.
// Those three, and errors from elsewhere, take the same path as a failed post, so locks offer the
// same retry.
void TPrepareDeliveriesRules::TableEditError(cairn::TDataSet& DataSet, cairn::EDatabaseError& E,
                                             cairn::TDataAction& Action) {
  const auto* Engine = dynamic_cast<const cairn::ECairnEngineError*>(&E);
  if (Engine && Engine->ErrorCode() != 10258 && Engine->ErrorCode() != 10241 &&
      Engine->ErrorCode() != 8708) {
    Action = cairn::daAbort;
    FModule.Prompt().Show(pkError, std::string(UnableToEditText) + E.what());
    return;
  }
  TablePostError(DataSet, E, Action);
}

// Spells out the weekday columns in the names the ongoing query uses: Mon_Rte, Mon_Stop and
// Monday, and so on to Sunday. The result has one client's standing data, by Person_ID, with both
// the default and each day's route and stop.
std::string ClientNameAndAddressSQL() {
  std::string Client =
      "select Person_ID, First_Name+' '+Mid_Name+' '+Last_Name as Full_Name, Address1, "
      "Address2, City, State, Zip, Phone, OPhone, Directions, Cross_Street, Def_Rte";
  for (const char* Day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    Client += std::string(", ") + Day + "_Rte";
  Client += ", Def_Stop";
  for (const char* Day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
    Client += std::string(", ") + Day + "_Stop";
  for (const char* Day :
       {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
    Client += std::string(", ") + Day;
  return Client + " from Clients where Person_ID = :Person_ID";
}

// Points the one shared query at another client: opening a second closes the first, so a reference
// kept from an earlier call then shows the new person. It is left open for the caller to close;
// one still open at CleanUp is logged and closed there. The error handlers give edits here the
// same prompts as the tables.
cairn::TCairnQuery& TPrepareDeliveriesRules::OpenClientNameAndAddress(int32_t PersonID) {
  cairn::TCairnQuery& Q = Query("QueryClientNameAndAddress");
  Q.Close();
  Q.ParamByName("Person_ID").SetAsInteger(PersonID);
  FModule.OpenQuery(Q);
  Q.SetOnEditError([this](cairn::TDataSet& D, cairn::EDatabaseError& E, cairn::TDataAction& A) {
    TableEditError(D, E, A);
  });
  Q.SetOnPostError([this](cairn::TDataSet& D, cairn::EDatabaseError& E, cairn::TDataAction& A) {
    TablePostError(D, E, A);
  });
  return Q;
}

}  // namespace bv
