/*
 * Lists the clients of one delivery route in stop order, lets the user reorder them, and writes
 * changed routes, stops and directions back to the database. Retrieve runs a query through a
 * provider into an in-memory copy, and the grid, sorting, moves and printing all work on that
 * copy. Directions are edited separately in a memory table that follows the copy's current row.
 * Changes wait in the copy's log and in the directions flag until AskToMakeChangesPermanent saves
 * both in one transaction, or ApplyChangesNow writes the rows before mapping. Retrieve must settle
 * the old route's changes before it replaces the copy, because the save depends on the day view
 * those rows were loaded for.
 */
#include "routing/order_routes_rules.h"

#include <algorithm>
#include <array>
#include <optional>

#include "app/data_module1.h"
#include "app/db_pipeline.h"
#include "app/prompt_service.h"
#include "app/report_port.h"
#include "app/transaction_scope.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/dataset/provider.h"
#include "engine/access/database.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace bv {

using cairn::AnsiUpperCase;
using cairn::TBookmark;
using cairn::TDataSet;
using cairn::TField;
using cairn::TScopeExit;
using cairn::Variant;

namespace {

// Monday comes first, so a day view of 1 to 7 maps to entry DayIndex - 1. The texts are also
// column prefixes: "Wed" gives Wed_Rte and Wed_Stop, so they must match the Clients table.
constexpr std::array<const char*, 7> DayPrefixes = {"Mon", "Tue", "Wed", "Thu",
                                                    "Fri", "Sat", "Sun"};

// The select fragments below are pasted together as they stand, so their outer blanks and the
// trailing comma are part of the syntax.
const char* const SchedLine =
    " if(Delivery_Type = 'O' then 'Ongoing' else if(Delivery_Type = 'E' then 'Episodic' else "
    "if(Delivery_Type = 'S' then 'Scheduled' else ' '))) as Sched, ";
const char* const FreqLine =
    " if(Ongoing_Frequency = 'A' then 'Every Week' else if(Ongoing_Frequency = 'O' then 'A "
    "Weeks' else if(Ongoing_Frequency='E' then 'B Weeks' else 'Other'))) as Freq, ";
// Ends with the from clause, so it has to be the last piece of the select list, with the where
// clause straight after it.
const char* const ClientColumnsLine =
    "client_id, Household_ID, status, first_name, last_name, First_Name+' '+Substring(Last_Name "
    "from 1 for 1) as Name, address1, cross_Street, city, state, zip, latitude, longitude, -1.0 "
    "as New_Stop, 0 as Waypoint, 0 as Leg from clients ";

// This path goes inside double quotes in the SQL. FDirectionsTable reaches the same table as
// MemRouteDirections in the database "Memory", so the two names must change together.
const char* const DirectionsTable = "\\Memory\\MemRouteDirections";

const char* const UpdateDefaultSQL =
    "Update Clients set Def_Rte = :Route, Def_Stop = :Stop, Edit_Dte = :Edit_Dte where "
    "Person_ID = :Person_ID";
// Deliv_Date receives today's date, so deliveries already in the past keep the route and stop they
// had.
const char* const UpdateFutureSQL =
    "Update EpisodicDeliveries set Route = :Route, Stop = :Stop, Last_Updated = :Last_Updated "
    "where Person_ID = :Person_ID and Deliv_Date >= :Deliv_Date";
// DOW receives the day view's own number, 1 for Monday to 7 for Sunday, so a change in one day
// view touches that weekday's deliveries alone.
const char* const UpdateDOWFutureSQL =
    "Update EpisodicDeliveries set Route = :Route, Stop = :Stop, Last_Updated = :Last_Updated "
    "where Person_ID = :Person_ID and Extract( DAYOFWEEK from Deliv_Date ) = :DOW and Deliv_Date "
    ">= :Deliv_Date";

// Any other number, 0 included, stands for the default route view.
bool IsWeekday(int DayIndex) {
  return DayIndex >= 1 && DayIndex <= 7;
}

// The indexes of the copy; the case-insensitive ones sort on upper-case keys made at loading.
struct TCopyIndex {
  const char* Name;
  // Semicolon-separated field names, in the form SetIndexFieldNames takes.
  const char* Fields;
};
// SetIndexName looks names up here and throws for one that is not listed, so an index used by
// SortByColumn needs an entry in this table too.
constexpr TCopyIndex CopyIndexes[] = {
    {"Stop", "Stop"},
    {"Person_ID", "person_id"},
    {"Client_ID", "client_id"},
    {"Status", "status"},
    {"First_Last", "first_name_Key;last_name_Key"},
    {"Last_First", "last_name_Key;first_name_Key"},
    {"Cross_Street", "cross_Street_Key"},
    {"City", "city_Key"},
    {"Address1", "address1"},
    {"Household_ID", "Household_ID"},
    {"Record_ID", "Record_ID"},
};
// Retrieve adds a hidden upper-case column named with "_Key" for each of these. The index list
// above refers to those columns, so removing a name here breaks its index.
constexpr std::array<const char*, 4> KeyedFields = {"first_name", "last_name", "cross_Street",
                                                    "city"};

// With no SQL given the query is only named and connected; its text must be set before it is run.
std::unique_ptr<cairn::TCairnQuery> NewRouteQuery(TDataModule1& Module, std::string_view Name,
                                                  std::string_view SQL = {}) {
  auto Query = std::make_unique<cairn::TCairnQuery>();
  Query->SetName(Name);
  Query->SetSessionName(Module.CairnDatabase1.SessionName());
  Query->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
  if (!SQL.empty()) Query->SetSQLText(SQL);
  return Query;
}

// A delta field's value as the change leaves it: the value given, else the value loaded.
std::string NewText(TDataSet& Delta, const char* Name) {
  // An untouched field has an empty new value. If only Stop went from 20 to 30, Stop yields "30"
  // and Route yields the code that was loaded. A null comes back as an empty string.
  TField* Field = Delta.FieldByName(Name);
  const Variant New = Field->NewValue();
  const Variant Value = New.IsEmpty() ? Field->OldValue() : New;
  return Value.IsClear() ? std::string() : Value.AsString();
}

}  // namespace

// The position of a caption is the DayIndex it selects: 0 is the default route, 3 is Wednesday.
const std::vector<std::string>& RouteDayViewCaptions() {
  static const std::vector<std::string> Captions = {
      "Default Route",          "Monday then Default",   "Tuesday then Default",
      "Wednesday then Default", "Thursday then Default", "Friday then Default",
      "Saturday then Default",  "Sunday then Default"};
  return Captions;
}

// A weekday view is a union of two groups. For Wednesday these are the clients whose default route
// is cRoute and who have no Wednesday route, then the clients whose Wednesday route is cRoute. No
// client falls in both, since Wed_Rte cannot be null and equal to the route at once. Both halves
// share one parameter name, so setting cRoute once serves both.
std::string ClientsByRouteStopSQL(int DayIndex, bool ActiveOnly) {
  const char* const Active = "and status = 'A' ";
  std::string SQL =
      "Select Record_ID, person_id, '   ' as Route_Day, def_rte as Route, def_Stop as Stop, ";
  SQL += SchedLine;
  SQL += FreqLine;
  SQL += std::string(" ") + ClientColumnsLine;
  SQL += " where def_rte = :cRoute ";
  if (ActiveOnly) SQL += Active;
  if (IsWeekday(DayIndex)) {
    const std::string Day = DayPrefixes[static_cast<size_t>(DayIndex - 1)];
    // Without this test, a client sent to another route on that day would still show up under its
    // default route.
    SQL += "and " + Day + "_Rte is Null ";
    SQL += " union ";
    SQL += "select Record_ID, person_id, '" + AnsiUpperCase(Day) + "' as Route_Day, " + Day +
           "_rte as Route, " + Day + "_Stop as Stop, ";
    SQL += SchedLine;
    SQL += FreqLine;
    SQL += ClientColumnsLine;
    SQL += " where " + Day + "_rte = :cRoute ";
    if (ActiveOnly) SQL += Active;
  }
  // Placed after the union, the order applies to the combined rows, not to the second half alone.
  SQL += "order by Route, Stop";
  return SQL;
}

// Both forms use the parameters Route, Stop, Edit_Dte and Person_ID, which lets WriteRow fill
// either one the same way. In a weekday view a client listed through its default route is written
// to that day's columns when changed, and its default route stays as it was.
std::string RouteStopUpdateSQL(int DayIndex) {
  if (!IsWeekday(DayIndex)) return UpdateDefaultSQL;
  const std::string Day = DayPrefixes[static_cast<size_t>(DayIndex - 1)];
  return "Update Clients set " + Day + "_Rte = :Route, " + Day +
         "_Stop = :Stop, Edit_Dte = " + ":Edit_Dte where Person_ID = :Person_ID";
}

// Wires the chain from query to provider to copy to data source and prepares the texts of the
// write queries. Nothing is opened here; that waits for Retrieve.
TOrderRoutesRules::TOrderRoutesRules(TDataModule1& Module)
    : FModule(Module), FMapping(std::make_unique<TMappingData>(Module)) {
  FClients = NewRouteQuery(Module, "QueryClientsByRouteStop");
  FProvider = std::make_unique<cairn::TDataSetProvider>();
  FProvider->SetName("DataSetProvider1");
  FProvider->SetDataSet(FClients.get());
  // Rows exist here because a client has the route, so the grid is not a place to add clients.
  FProvider->SetDisableInserts(true);
  FProvider->SetUpdateMode(cairn::upWhereChanged);
  // Runs once per changed row during ApplyUpdates, and hands the modified ones to WriteRow, the
  // same method the confirmed save uses.
  FProvider->SetBeforeUpdateRecord([this](cairn::TDataSetProvider&, TDataSet&, TDataSet& Delta,
                                          cairn::TUpdateKind Kind, bool& Applied) {
    // The provider never writes by itself: a deleted grid row only leaves the view.
    Applied = true;
    if (Kind == cairn::ukModify) WriteRow(Delta);
  });
  FCopy = std::make_unique<cairn::TClientDataSet>();
  FCopy->SetName("ClientDataSetClientsByRouteStop");
  FCopy->SetProvider(FProvider.get());
  FSource = std::make_unique<cairn::TDataSource>();
  FSource->SetName("DataSourceClientsByRouteStop");
  FSource->SetDataSet(FCopy.get());

  FUpdateDefault = NewRouteQuery(Module, "QueryUpdateClientDefaultRouteStop", UpdateDefaultSQL);
  // Has no text yet: its columns depend on the day view, so Retrieve sets it.
  FUpdateDay = NewRouteQuery(Module, "QueryUpdateClientDayRouteStop");
  FUpdateFuture = NewRouteQuery(Module, "QueryUpdateFutureEpisodics", UpdateFutureSQL);
  FUpdateDOWFuture = NewRouteQuery(Module, "QueryUpdateDOWFutureEpisodics", UpdateDOWFutureSQL);
  // Only the texts that differ from the stored ones are written: writing the same text again
  // leaves the row as it was, at the cost of a row write per client of the route.
  FUpdateDirections = NewRouteQuery(
      Module, "QueryUpdateDirections",
      std::string("Update Clients  set Clients.Directions = MemRouteDirections.Directions from "
                  "Clients join \"") +
          DirectionsTable +
          "\" on Clients.Person_ID = MemRouteDirections.Person_ID where Clients.Directions <> "
          "MemRouteDirections.Directions or (Clients.Directions is null and "
          "MemRouteDirections.Directions is not null) or (Clients.Directions is not null and "
          "MemRouteDirections.Directions is null);");
  // A general work query whose text is replaced for every drop, create, index and fill of the
  // memory table.
  FWork = NewRouteQuery(Module, "QueryCreateMemRouteDirections");
  FDirections = NewRouteQuery(Module, "QueryClientDirections",
                              std::string("Select Person_ID, Directions from \"") +
                                  DirectionsTable + "\" where Person_ID = :Person_ID");
  // A live result lets the user edit directions in place; the edits land in the memory table, not
  // in Clients.
  FDirections->SetRequestLive(true);
  // The Person_ID parameter is taken from the copy's current row, so moving in the grid brings up
  // that client's directions.
  FDirections->SetDataSource(FSource.get());
  // Directions have no change log of their own. This flag is the sole sign that the memory table
  // holds edits to be saved.
  FDirections->SetAfterPost([this](TDataSet&) { lUpdatedDirections = true; });
  FDirectionsTable = std::make_unique<cairn::TCairnTable>();
  FDirectionsTable->SetName("TableMemoryRouteDirections");
  FDirectionsTable->SetSessionName(Module.CairnDatabase1.SessionName());
  FDirectionsTable->SetDatabaseName("Memory");
  FDirectionsTable->SetTableName("MemRouteDirections");
}

// Everything is closed before the drop, because an open or prepared statement would hold the
// memory table. Failures are swallowed, as an exception must not leave a destructor.
TOrderRoutesRules::~TOrderRoutesRules() {
  FMapping.reset();
  try {
    CloseAll();
    FWork->SetSQLText(std::string("Drop Table if Exists \"") + DirectionsTable + "\" ");
    FWork->ExecSQL();
  } catch (const std::exception&) {
    // The memory table goes with the program at the latest.
  }
}

// The directions go first, since they follow the copy through its data source, and they are
// unprepared as well as closed to let go of the memory table.
void TOrderRoutesRules::CloseAll() {
  FDirections->Close();
  FDirections->UnPrepare();
  UnprepareWrites();
  FCopy->Close();
  FClients->Close();
  FWork->Close();
  FDirectionsTable->Close();
}

void TOrderRoutesRules::UnprepareWrites() {
  // The row writes stay prepared for one save only, so that no table is kept open after it.
  for (cairn::TCairnQuery* Write :
       {FUpdateDefault.get(), FUpdateDay.get(), FUpdateFuture.get(), FUpdateDOWFuture.get()}) {
    Write->Close();
    if (Write->Prepared()) Write->UnPrepare();
  }
}

// A row still being edited is not in the change log yet, which is why Retrieve calls PostPending
// before it asks.
bool TOrderRoutesRules::HasChanges() const {
  return (FCopy->Active() && FCopy->ChangeCount() > 0) || lUpdatedDirections;
}

// Posting the directions also sets lUpdatedDirections through the AfterPost handler, so HasChanges
// gives a full answer only after this.
void TOrderRoutesRules::PostPending() {
  if (FCopy->Active() && (FCopy->State() == cairn::dsEdit || FCopy->State() == cairn::dsInsert))
    FCopy->Post();
  if (FDirections->Active() &&
      (FDirections->State() == cairn::dsEdit || FDirections->State() == cairn::dsInsert))
    FDirections->Post();
}

// Loads the route named by the entry and returns two flags: the first is true from one row up, the
// second from two rows up. A single client gives true and false.
TOrderRoutesActions TOrderRoutesRules::Retrieve(std::string_view RouteEntry) {
  // The route code is the part before the first hyphen, trimmed: "12 - North" gives "12". An entry
  // without a hyphen is taken whole.
  const std::string Route =
      std::string(cairn::TrimBlanks(RouteEntry.substr(0, RouteEntry.find('-'))));
  // Must run while the old copy is open and FWriteDay still belongs to it; further down both are
  // replaced.
  PostPending();
  AskToMakeChangesPermanent();
  cRoute = Route;
  FDirections->Close();
  FCopy->Close();
  FClients->Close();
  FClients->SetSQLText(ClientsByRouteStopSQL(DayIndex, ActiveOnly));
  FClients->ParamByName("cRoute").SetAsString(Route);
  // Keeps the day these rows were loaded for. A later change of DayIndex then cannot send their
  // save to another day's columns.
  FWriteDay = IsWeekday(DayIndex) ? DayIndex : 0;
  FUpdateDay->Close();
  FUpdateDay->SetSQLText(RouteStopUpdateSQL(DayIndex));
  FGroupingField = "Stop";
  // The grid lives on the copy, so the source query is closed on every way out, also when loading
  // throws.
  TScopeExit CloseSource([this] { FClients->Close(); });

  cairn::TDataPacket Packet = FProvider->GetRecords();
  // The sort keys of the case-insensitive orders.
  for (const char* Name : KeyedFields) {
    // The column count serves as the "not found" mark, tested after the loop.
    size_t At = Packet.Columns.size();
    for (size_t I = 0; I < Packet.Columns.size(); ++I)
      if (cairn::SameName(Packet.Columns[I].Name, Name)) At = I;
    if (At == Packet.Columns.size()) continue;
    // Copying the column keeps its type and size for the key. It is appended at the end, in step
    // with the value pushed onto every row below.
    cairn::TDataPacket::TColumn Key = Packet.Columns[At];
    Key.Name = std::string(Name) + "_Key";
    // A client without a cross street, for instance, has a null key.
    Key.Required = false;
    Packet.Columns.push_back(Key);
    // "McKay" gets the key "MCKAY" and so sorts beside "Mckay"; a null stays null instead of
    // becoming empty text.
    for (std::vector<Variant>& Row : Packet.Rows)
      Row.push_back(Row[At].IsClear() ? cairn::Null() : Variant(AnsiUpperCase(Row[At].AsString())));
  }
  // The memory table has to be rebuilt before FDirections is opened on it below.
  CreateAndPopulateMemRouteDirections(Route);
  FCopy->LoadFromPacket(Packet);
  for (const char* Name : KeyedFields)
    if (TField* Key = FCopy->FindField(std::string(Name) + "_Key")) Key->SetVisible(false);
  // Needs the loaded copy: on a closed one SetIndexName would merely remember the name.
  SetIndexName("Stop");
  FCopy->First();
  // Opened once the copy stands on its first row, so that the directions shown belong to that
  // client.
  FModule.OpenQuery(*FDirections);
  lUpdatedDirections = false;
  const int32_t Rows = FCopy->RecordCount();
  return {Rows >= 1, Rows > 1};
}

// Rebuilds the memory table with the directions of the clients that have the route as default or
// on any weekday. That covers whichever day view is loaded, at the price of some clients the grid
// does not show.
void TOrderRoutesRules::CreateAndPopulateMemRouteDirections(const std::string& Route) {
  // A prepared statement keeps its table open: the table is dropped below.
  FDirections->Close();
  FDirections->UnPrepare();
  FWork->Close();
  FDirectionsTable->Close();
  FWork->SetSQLText(std::string("Drop Table if Exists \"") + DirectionsTable + "\" ");
  FWork->ExecSQL();
  // Made empty with its index, then filled in one transaction of the memory database: its rows
  // are written once at the commit, not one by one.
  FWork->SetSQLText(std::string("Select Person_ID, Directions into \"") + DirectionsTable +
                    "\" from Clients Where Person_ID is null and Person_ID is not null");
  // The condition asks for Person_ID to be null and not null at once, so no row matches and the
  // table is created with the right columns but empty.
  FWork->ExecSQL();
  FWork->Close();
  FWork->SetSQLText(std::string("Create Index if not Exists Person_ID on \"") + DirectionsTable +
                    "\" (Person_ID) ");
  FWork->ExecSQL();
  FWork->Close();
  std::string SQL = std::string("Insert into \"") + DirectionsTable +
                    "\" (Person_ID, Directions) Select Person_ID, Directions from Clients Where ( "
                    "Def_Rte = :Def_Rte or ";
  // Adds one term per day, joined by "or" except after the last: "Mon_Rte = :Mon_Rte or ...
  // Sun_Rte = :Sun_Rte".
  for (size_t I = 0; I < DayPrefixes.size(); ++I)
    SQL += std::string(DayPrefixes[I]) + "_Rte = :" + DayPrefixes[I] + "_Rte " +
           (I + 1 < DayPrefixes.size() ? "or " : "");
  SQL += " ) ";
  if (ActiveOnly) SQL += "and status = 'A' ";
  FWork->SetSQLText(SQL);
  FWork->ParamByName("Def_Rte").SetAsString(Route);
  for (const char* Day : DayPrefixes)
    FWork->ParamByName(std::string(Day) + "_Rte").SetAsString(Route);
  // Opened here to reach the memory database object, whose transaction wraps the insert.
  FDirectionsTable->Open();
  cairn::TCairnDatabase& Memory = *FDirectionsTable->Database();
  // Within a transaction of the memory database already under way, the rows join it.
  const bool Own = !Memory.InTransaction();
  if (Own) Memory.StartTransaction();
  try {
    FWork->ExecSQL();
    if (Own) Memory.Commit();
  } catch (...) {
    // A transaction begun elsewhere is left for its owner to end; the exception goes on in both
    // cases.
    if (Own) Memory.Rollback();
    throw;
  }
  FWork->Close();
  // The table was opened before the insert, so it is refreshed to see the new rows.
  FDirectionsTable->Refresh();
}

// Writes one changed row to Clients and, if IncludeEpisodics is set, to that client's deliveries
// from today on. Errors are thrown to the caller, which decides whether one failure ends the save
// or is collected.
void TOrderRoutesRules::WriteRow(TDataSet& Delta) {
  const std::string Route = NewText(Delta, "Route");
  // An emptied stop fails here with the conversion message.
  const double Stop = cairn::StrToFloat(NewText(Delta, "Stop"));
  // The old value is the key the row was loaded with, and a changed row need not carry a new one.
  const int32_t PersonID =
      static_cast<int32_t>(Delta.FieldByName("person_id")->OldValue().AsInteger());
  const cairn::TDateTime Today = cairn::Today();
  cairn::TCairnQuery& Update = FWriteDay ? *FUpdateDay : *FUpdateDefault;
  Update.Close();
  // Prepared once for the whole save: only the values change from row to row.
  if (!Update.Prepared()) Update.Prepare();
  Update.ParamByName("Route").SetAsString(Route);
  Update.ParamByName("Stop").SetAsFloat(Stop);
  Update.ParamByName("Edit_Dte").SetAsDate(Today);
  Update.ParamByName("Person_ID").SetAsInteger(PersonID);
  Update.ExecSQL();
  // Without the option, deliveries already scheduled keep their route and stop, and the change
  // shows in the client's record alone.
  if (!IncludeEpisodics) return;
  cairn::TCairnQuery& Future = FWriteDay ? *FUpdateDOWFuture : *FUpdateFuture;
  Future.Close();
  if (!Future.Prepared()) Future.Prepare();
  Future.ParamByName("Route").SetAsString(Route);
  Future.ParamByName("Stop").SetAsFloat(Stop);
  Future.ParamByName("Last_Updated").SetAsDateTime(cairn::Now());
  Future.ParamByName("Person_ID").SetAsInteger(PersonID);
  Future.ParamByName("Deliv_Date").SetAsDate(Today);
  // The default statement has no DOW parameter, so it is set in a weekday view only.
  if (FWriteDay) Future.ParamByName("DOW").SetAsInteger(FWriteDay);
  Future.ExecSQL();
}

// Asks once and, on Yes, saves rows and directions together. On No nothing is written and the
// directions flag is cleared, while the copy's change log is left alone.
void TOrderRoutesRules::AskToMakeChangesPermanent() {
  if (!HasChanges()) {
    // With nothing to save, a transaction still open outside any scope is rolled back. Inside a
    // scope it belongs to that scope and is not touched.
    if (FModule.TransactionScopeDepth == 0 && FModule.CairnDatabase1.InTransaction())
      FModule.CairnDatabase1.Rollback();
    return;
  }
  if (FModule.Prompt().Ask(pkConfirmation, MakeChangesPermanentText, pbYesNo) != paYes) {
    lUpdatedDirections = false;
    return;
  }
  PostPending();
  try {
    // All or nothing: the rows and the directions commit together, and a failure keeps every
    // change in the copy for another try.
    TTransactionScope Scope(FModule);
    // Declared after Scope, so it is destroyed first: the writes are unprepared after a commit,
    // but before the scope itself ends when an exception passes through.
    TScopeExit Unprepare([this] { UnprepareWrites(); });
    if (FCopy->Active() && FCopy->ChangeCount() > 0) {
      std::unique_ptr<cairn::TDeltaDataSet> Delta = FCopy->Delta();
      // Walks the log directly instead of calling ApplyUpdates, so the first failing row throws
      // and stops the whole save. Rows deleted from the grid are skipped.
      for (Delta->First(); !Delta->Eof(); Delta->Next())
        if (Delta->UpdateKind() == cairn::ukModify) WriteRow(*Delta);
    }
    if (lUpdatedDirections) {
      FUpdateDirections->Close();
      FUpdateDirections->ExecSQL();
    }
    Scope.Commit();
  } catch (const std::exception& E) {
    FModule.Prompt().Show(pkError, E.what());
    FModule.Prompt().Show(pkError, SaveErrorText);
    return;
  }
  // Reached only after the commit. Merging makes the saved values the new base, so the same rows
  // are not offered for saving again.
  if (FCopy->Active()) FCopy->MergeChangeLog();
  lUpdatedDirections = false;
}

// Writes the row changes without asking, one by one, so a failing row does not hold back the
// others. Edited directions are not written here and stay flagged for the next save.
void TOrderRoutesRules::ApplyChangesNow() {
  PostPending();
  if (!FCopy->Active() || FCopy->ChangeCount() == 0) return;
  {
    TScopeExit Unprepare([this] { UnprepareWrites(); });
    // -1 sets no limit on the number of errors, so all rows are tried.
    FCopy->ApplyUpdates(-1);
  }
  // The rows that wrote leave the log; each failure is shown and stays for the save.
  for (const cairn::TUpdateErrorInfo& Error : FCopy->LastErrors())
    FModule.Prompt().Show(pkError, Error.Error->what());
}

// Prints the copy in its current order; Destination 1 is the printer, anything else the screen. If
// the template cannot be loaded, the user is told and the grid does not move.
void TOrderRoutesRules::PrintListing(TReportPort& Port, int Destination) {
  if (FCopy->Active() && FCopy->State() == cairn::dsInsert) FCopy->Post();
  const std::string FileName = DataDirectoryFile(FModule, "RouteList.rtm");
  Port.Reset();
  if (!Port.LoadFromFile(FileName)) {
    FModule.Prompt().Show(pkWarning, std::string(MissingTemplateText) + FileName);
    return;
  }
  std::optional<TBookmark> Start;
  if (FCopy->Active() && !FCopy->IsEmpty()) {
    Start = FCopy->GetBookmark();
    FCopy->First();
  }
  // Printing walks the copy to its end, so the row the user stood on is restored even if printing
  // throws.
  TScopeExit Back([&] {
    Port.Reset();
    if (Start && FCopy->Active()) FCopy->GotoBookmark(*Start);
  });
  TDBPipeline Pipeline("DBPipelineClientsByRouteStop", *FSource);
  // The copy still feeds the grid and must stay open after the report.
  Pipeline.SetCloseDataSource(false);
  Port.Pipelines = {&Pipeline};
  Port.AllowEmail = true;
  Port.Device = Destination == 1 ? rdPrinter : rdScreen;
  Port.Print();
}

// True means that the directions can be shown: option 0 was chosen and both ends have coordinates.
// False is not always a failure, since a file export also ends with it once its work is done.
bool TOrderRoutesRules::SendToMapping(std::string_view RouteEntry, TMappingRequest& Request,
                                      const TGeocodeLookup& Geocode,
                                      const TGeocodeProgress& Progress) {
  const std::string Route =
      std::string(cairn::TrimBlanks(RouteEntry.substr(0, RouteEntry.find('-'))));
  // Checked before anything is written or built, so a missing key leaves the pending changes
  // pending.
  if (Request.Option == 0 && FModule.GoogleAPIKey.empty()) {
    FModule.Prompt().Show(pkWarning, MissingAPIKeyText);
    return false;
  }
  // Puts the user's new stops in the database before the mapping data is built from a query.
  ApplyChangesNow();
  TMappingData& Data = *FMapping;
  Data.QueryCreateMemMappingData().Close();
  Data.QueryCreateMemMappingData().SetSQLText(
      ActiveClientsMappingSQL(ActiveOnly, Request.LabelIndex));
  Data.FinishMemMappingData(Route);
  TWaypoint Point;
  Point.Address1 = Request.Address;
  Point.City = Request.City;
  Point.State = Request.State;
  Point.ZIP = Request.ZIP;
  Point.Route = Route;
  Point.NonPermanentLocation = true;
  if (Request.IncludeStarting || Request.IncludeEnding) {
    // The one address serves both ends: it is geocoded once.
    Point.Name = Request.Name.empty() ? "Starting Location" : Request.Name;
    Point.lStartingLocation = Request.IncludeStarting;
    std::optional<TLatLong> Found;
    bool Asked = false;
    // Asked is set even when the lookup finds nothing, so a failed address is not looked up a
    // second time for the ending location.
    const TGeocodeLookup Once = [&](const std::string& Address) {
      if (!Asked && Geocode) Found = Geocode(Address);
      Asked = true;
      return Found;
    };
    if (Request.IncludeStarting) Data.AddStartingandEndingLocationsToMemMappingData(Point, Once);
    if (Request.IncludeEnding) {
      Point.Name = Request.Name.empty() ? "Ending Location" : Request.Name;
      // The same point is reused for the other end, so the starting flag has to be cleared before
      // the ending one is set.
      Point.lStartingLocation = false;
      Point.lEndingLocation = true;
      Data.AddStartingandEndingLocationsToMemMappingData(Point, Once);
    }
  }
  const std::string RouteText = "'" + std::string(RouteEntry) + "'";
  switch (Request.Option) {
    case 0:
      break;
    case 1:
      FModule.Prompt().Show(pkInformation, "This version does not yet integrate with Maptitude");
      return false;
    case 2:
      FModule.Prompt().Show(pkInformation, "This version does not yet integrate with WorkWave");
      return false;
    case 3:
      Data.ExportMappingDataToFile(RouteText, Request.FileName);
      return false;
    default:
      return false;
  }
  // Comes before geocoding, so a route that fails the check costs no lookups.
  if (!Data.CheckRouteSize(Request.Optimize)) return false;
  if (!Data.AssignGeoCodes(Geocode, Progress)) return false;
  // The steps build on one another: coordinates first, then the waypoint numbers, then origin,
  // destination and the points between.
  Data.AssignWayPointIntegers();
  TMapPoint Origin, Destination;
  std::vector<TMapPoint> Waypoints;
  Data.AssignWaypointLatLongs(Origin, Destination, Waypoints);
  if (Data.RowCount() == 0 || MissingCoordinate(Origin.Latitude) ||
      MissingCoordinate(Origin.Longitude) || MissingCoordinate(Destination.Latitude) ||
      MissingCoordinate(Destination.Longitude)) {
    FModule.Prompt().Show(pkWarning, MissingEndPointText);
    return false;
  }
  return true;
}

// Either answer ends the editing, as No cancels the row's changes. The callers then move through
// the copy without posting a half-finished row by accident.
void TOrderRoutesRules::AskToPostRow(const char* Question) {
  if (FCopy->State() != cairn::dsEdit && FCopy->State() != cairn::dsInsert) return;
  if (FModule.Prompt().Ask(pkConfirmation, Question, pbYesNo) == paYes)
    FCopy->Post();
  else
    FCopy->Cancel();
}

// Applies Change to one field of each bookmarked row and leaves the copy on the last of them.
// Order and controls come back even if a post fails.
void TOrderRoutesRules::SetStops(const std::vector<TBookmark>& Rows, const char* Field,
                                 const std::function<void(TField&)>& Change) {
  FCopy->DisableControls();
  // The copy sorts itself again after every post while it has an order: the rows are posted
  // unordered and sorted once at the end.
  const std::string Order = FCopy->IndexFieldNames();
  TScopeExit Restore([this, &Order] {
    FCopy->SetIndexFieldNames(Order);
    FCopy->EnableControls();
  });
  FCopy->SetIndexFieldNames("");
  for (const TBookmark& Row : Rows) {
    FCopy->GotoBookmark(Row);
    FCopy->Edit();
    // Despite the method's name the field may also be Route, as in ResetRoutes.
    Change(*FCopy->FieldByName(Field));
    FCopy->Post();
  }
}

void TOrderRoutesRules::ResetStops(const std::vector<TBookmark>& Selection, double Stop) {
  AskToPostRow("Save the changes to the current record before resetting stops?");
  SetStops(Selection, "Stop", [Stop](TField& F) { F.SetAsFloat(Stop); });
}

void TOrderRoutesRules::ResetRoutes(const std::vector<TBookmark>& Selection,
                                    const std::string& Route) {
  AskToPostRow("Save the changes to the current record before resetting routes?");
  SetStops(Selection, "Route", [&Route](TField& F) { F.SetAsString(Route); });
}

// Adds Amount to the selected stops: 10 and 20 with an amount of 5 become 15 and 25. A negative
// amount lowers them, in the order of the selection.
void TOrderRoutesRules::IncrementStops(const std::vector<TBookmark>& Selection, double Amount) {
  AskToPostRow("Save the changes to the current record before incrementing stops?");
  std::vector<TBookmark> Rows = Selection;
  // Upward shifts start from the last row selected.
  if (Amount > 0) std::reverse(Rows.begin(), Rows.end());
  SetStops(Rows, "Stop", [Amount](TField& F) { F.SetAsFloat(F.AsFloat() + Amount); });
}

// Answers whether a move may go ahead. It settles a pending edit first, since a cancelled new row
// may leave the copy empty.
bool TOrderRoutesRules::ReadyToMove(size_t SelectedCount) {
  if (SelectedCount > 1) {
    FModule.Prompt().Show(pkWarning, OneLineForMoveText);
    return false;
  }
  AskToPostRow(SaveBeforeReorderText);
  return !FCopy->IsEmpty();
}

void TOrderRoutesRules::MoveUp(size_t SelectedCount) {
  if (!ReadyToMove(SelectedCount)) return;
  // A stop of 1 or less counts as the top already, and a lone row has no neighbour to trade with.
  if (FCopy->FieldByName("Stop")->AsFloat() <= 1 || FCopy->RecordCount() <= 1) return;
  MoveBy(-1);
}

// Refuses the move when the row already has the highest stop of the route. With stops 10, 20, 20,
// either of the last two rows gets the message.
void TOrderRoutesRules::MoveDown(size_t SelectedCount) {
  if (!ReadyToMove(SelectedCount)) return;
  const double Stop = FCopy->FieldByName("Stop")->AsFloat();
  // Changing the index and jumping to the end loses the position, so the row is found again by its
  // Record_ID.
  const Variant Moved = FCopy->FieldByName("Record_ID")->Value();
  double Highest = 0;
  {
    const std::string Index = FIndexName;
    FCopy->DisableControls();
    TScopeExit Enable([this] { FCopy->EnableControls(); });
    // The grid may be sorted by name or city, where the last row need not have the highest stop;
    // the user's index is put back right after.
    SetIndexName("Stop");
    FCopy->Last();
    Highest = FCopy->FieldByName("Stop")->AsFloat();
    SetIndexName(Index);
    FCopy->Locate("Record_ID", Moved, {});
  }
  if (Highest <= Stop) {
    FModule.Prompt().Show(pkWarning, AtBottomText);
    return;
  }
  if (FCopy->RecordCount() > 1) MoveBy(1);
}

// Swaps stops with the neighbouring row in the current sort order. Moving the row with 20 up past
// the one with 10 gives the neighbour 20, then the moved row 10.
void TOrderRoutesRules::MoveBy(int Direction) {
  const double Stop = FCopy->FieldByName("Stop")->AsFloat();
  const Variant Moved = FCopy->FieldByName("Record_ID")->Value();
  {
    FCopy->DisableControls();
    TScopeExit Enable([this] { FCopy->EnableControls(); });
    // At either end the row is its own neighbour, with the same stop.
    FCopy->MoveBy(Direction);
    const double Other = FCopy->FieldByName("Stop")->AsFloat();
    if (Other != Stop) {
      FCopy->Edit();
      FCopy->FieldByName("Stop")->SetAsFloat(Stop);
      FCopy->Post();
      // Posting the neighbour may have sorted the copy again, so the moved row is located anew
      // instead of stepping back.
      FCopy->Locate("Record_ID", Moved, {});
      FCopy->Edit();
      FCopy->FieldByName("Stop")->SetAsFloat(Other);
      FCopy->Post();
    } else {
      FModule.Prompt().Show(pkWarning, Direction < 0 ? SameStopAboveText : SameStopBelowText);
    }
  }
  // Returns to the moved row in all cases, also when equal stops left nothing to swap.
  FCopy->Locate("Record_ID", Moved, {});
}

// Renumbers all rows by Person_ID as 10, 20, 30 and so on. The gaps leave room to put a client
// between two others by hand.
void TOrderRoutesRules::AssignArbitraryStops() {
  if (FModule.Prompt().Ask(pkConfirmation, AssignArbitraryStopsText, pbYesNo) != paYes) return;
  AskToPostRow("Save the changes to the current record before assigning stops?");
  const std::string Index = FIndexName;
  // SetStops restores the order it finds, which here is the one by Person_ID, so the user's own
  // index is restored separately at the end.
  TScopeExit Restore([this, &Index] { SetIndexName(Index); });
  SetIndexName("Person_ID");
  std::vector<TBookmark> Rows;
  {
    // The directions do not follow the walk: they would be read again for every row.
    FCopy->DisableControls();
    TScopeExit Enable([this] { FCopy->EnableControls(); });
    // The bookmarks fix the sequence beforehand, because SetStops drops the sort order while it
    // posts.
    for (FCopy->First(); !FCopy->Eof(); FCopy->Next()) Rows.push_back(FCopy->GetBookmark());
  }
  double Stop = 10;
  SetStops(Rows, "Stop", [&Stop](TField& F) {
    F.SetAsFloat(Stop);
    Stop += 10;
  });
}

// Switches the copy to a named index. The name is remembered even while the copy is closed, and
// MoveDown and AssignArbitraryStops use it to come back to the user's order.
void TOrderRoutesRules::SetIndexName(std::string_view Name) {
  for (const TCopyIndex& Index : CopyIndexes)
    if (cairn::SameName(Index.Name, Name)) {
      FIndexName = Index.Name;
      if (FCopy->Active()) FCopy->SetIndexFieldNames(Index.Fields);
      return;
    }
  throw cairn::Exception("Index '" + std::string(Name) + "' not found");
}

// Sorts by a clicked column and sets the field by which the grid groups, where an empty one means
// no grouping. For a column not in the list the user is told and the order stays, but the grouping
// is still cleared.
bool TOrderRoutesRules::SortByColumn(std::string_view FieldName) {
  struct TColumnSort {
    const char* Column;
    const char* Index;
    const char* Group;
  };
  static constexpr TColumnSort Sorts[] = {
      {"CLIENT_ID", "Client_ID", ""},
      {"LAST_NAME", "Last_First", ""},
      {"FIRST_NAME", "First_Last", ""},
      {"HOUSEHOLD_ID", "Household_ID", "Household_ID"},
      {"STATUS", "Status", ""},
      {"CROSS_STREET", "Cross_Street", "Cross_Street"},
      {"ADDRESS1", "Address1", "Address1"},
      {"CITY", "City", "City"},
      {"STOP", "Stop", ""},
  };
  // The column names in the list are upper case, so the given name is raised to match: "City"
  // finds "CITY".
  const std::string Column = AnsiUpperCase(FieldName);
  bool Sorted = false;
  FGroupingField.clear();
  for (const TColumnSort& Sort : Sorts)
    if (Column == Sort.Column) {
      SetIndexName(Sort.Index);
      FGroupingField = Sort.Group;
      Sorted = true;
    }
  if (!Sorted) FModule.Prompt().Show(pkInformation, CantSortText);
  if (FCopy->Active()) FCopy->First();
  return Sorted;
}

}  // namespace bv
