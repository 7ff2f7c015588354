/*
 * Builds one in-memory table of route stops with SQL text and then works on it row by row through
 * a single table component. The usual path is construction, a building statement set on the
 * creating query, FinishMemMappingData, the optional start and end rows, missing coordinates, and
 * then waypoint numbers. An optimised order comes last, because it is matched to rows by those
 * waypoint numbers, and its result is what gets transferred to the stop-ordering copy. The methods
 * share the table's cursor and active index and move both, so a caller must not count on the
 * current row or order surviving a call.
 */
#include "routing/mapping_data.h"

#include <algorithm>
#include <cmath>

#include "app/data_module1.h"
#include "app/geocoder.h"
#include "app/prompt_service.h"
#include "engine/access/dataset/client_dataset.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "engine/support/string_list.h"
#include "routing/order_routes_rules.h"

namespace bv {

namespace {

// The position is the label index, so the order has to match PushpinLabelCaptions. The last entry
// has no caption there and serves as the fallback. Each line ends in a comma because the building
// statements put further columns straight after it.
const char* const LabelLines[] = {
    " First_Name + ' ' + Substring( Last_Name from 1 for 1 ) as Name, ",
    " First_Name + ' ' + Last_Name as Name, ",
    " First_Name + ' ' + Substring( Last_Name from 1 for 1 ) + ' ' +  Client_ID as Name, ",
    " Last_Name + ', ' + Substring( First_Name from 1 for 1 ) as Name, ",
    " Last_Name + ', '+ First_Name as Name, ",
    " Last_Name + ', '+ Substring( First_Name from 1 for 1 ) + ' ' + Client_ID as Name, ",
    " Client_ID + ' ' + First_Name +' '+ Substring( Last_Name from 1 for 1 ) as Name, ",
    " Client_ID + ' ' + Last_Name +', '+ Substring( First_Name from 1 for 1 ) as Name, ",
    " Client_ID as Name, ",
    " Client_ID + ' ' + First_Name +' '+ Last_Name as Name, ",
};

// Record_ID and Waypoint are in the built table but are not exported. NonRouteLocation exists only
// once a building statement has run, since CreateEmpty makes the table without it.
const char* const ExportColumns[] = {
    "Route_ID",     "Stop",         "RouteStop", "NonRouteLocation",
    "Name",         "Address1",     "City",      "State",
    "ZIP",          "Phone",        "Latitude",  "Longitude",
    "Cross_Street", "New_Stop",     "Person_ID", "Household_ID",
    "Deliv_ID",     "Delivery_Date"};

// Keeps an empty field apart from a stored number, which AsFloat alone would not show.
std::optional<double> FieldCoordinate(const cairn::TField* Field) {
  if (Field == nullptr || Field->IsNull()) return std::nullopt;
  return Field->AsFloat();
}

// Six decimals of a degree are roughly a tenth of a metre: 41.12345678 becomes 41.123457.
double Rounded6(double Value) {
  return std::round(Value * 1e6) / 1e6;
}

}  // namespace

// Negative indexes and those past the end fall to the last line, so the array is never read out of
// bounds. Index 8 gives the Client_ID alone, while 9, -1 or 50 give Client_ID with the full name.
std::string PushpinLabelLine(int Index) {
  constexpr int Last = static_cast<int>(std::size(LabelLines)) - 1;
  return LabelLines[Index >= 0 && Index < Last ? Index : Last];
}

// The route list goes into the text as it stands, so the caller must already have quoted each
// code. The table name is wrapped in double quotes here and must come without them. New_Stop
// starts at -1, the mark for "not optimised" that TransferNewStopsToOrderRoutes tests for.
std::string SelectedRoutesMappingSQL(std::string_view DeliveriesTable, std::string_view RouteList,
                                     int LabelIndex) {
  return std::string(
             " Select Record_ID, Route_ID, Stop, 'Rte: '+Route_ID+' Stop: '+Cast(Stop as "
             "Char(10)) as RouteStop, ") +
         PushpinLabelLine(LabelIndex) +
         " Address1, City, State, Zip, Latitude, Longitude, Cross_Street, -1 as New_Stop, "
         "Person_ID, Household_ID, Deliv_ID, Delivery_Date, Phone, 0 as Waypoint, False as "
         "NonRouteLocation  into \"" +
         MappingTableSQLName + "\" from \"" + std::string(DeliveriesTable) +
         "\" where ( Route_ID in (" + std::string(RouteList) + ")) order by Route_ID, Stop";
}

// Yields the same column names as SelectedRoutesMappingSQL, with 0 for Deliv_ID and today for
// Delivery_Date because clients have neither, so later steps work on either result. The caller
// must supply :Route, which FinishMemMappingData does when given a route.
std::string ActiveClientsMappingSQL(bool ActiveOnly, int LabelIndex) {
  std::string SQL =
      " Select Record_ID, Def_Rte as Route_ID, Def_Stop as Stop, 'Rte: '+Def_Rte+' Stop: "
      "'+Cast(Def_Stop as Char(10)) as RouteStop, False as NonRouteLocation,  ";
  SQL += PushpinLabelLine(LabelIndex);
  SQL +=
      " Address1, City, State, Zip, Latitude, Longitude, Cross_Street, -1 as New_Stop, "
      "Person_ID, Household_ID, 0 as Deliv_ID, Current_Date as Delivery_Date, Phone, 0 as "
      "Waypoint ";
  SQL += std::string(" into \"") + MappingTableSQLName +
         "\" from Clients where ( Def_Rte in (:Route)) ";
  if (ActiveOnly) SQL += " and (Clients.Status = 'A') ";
  SQL += " order by Route_ID, Stop";
  return SQL;
}

// A comma in the list is what tells several routes from one: "R1" gives "route R1", and "R1,R2"
// gives "routes R1,R2".
std::string FinishedExportingText(std::string_view RouteListText) {
  if (RouteListText.empty()) return "Finished exporting all routes.";
  if (RouteListText.find(',') == std::string_view::npos)
    return "Finished exporting route " + std::string(RouteListText);
  return "Finished exporting routes " + std::string(RouteListText);
}

// The returned function holds the bare pointer, so the geocoder must outlive it. Each call waits
// for the answer.
TGeocodeLookup GeocoderLookup(TGeocoder* Geocoder) {
  return [Geocoder](const std::string& Address) -> std::optional<TLatLong> {
    if (Geocoder == nullptr) return std::nullopt;
    const std::vector<TGeocodeResult> Found = Geocoder->GeocodeAndWait(Address);
    if (Found.empty()) return std::nullopt;
    return TLatLong{Found.front().Latitude, Found.front().Longitude};
  };
}

// Zero counts as missing because AddStartingandEndingLocationsToMemMappingData stores 0 when its
// lookup fails; AssignGeoCodes then tries such rows again.
bool MissingCoordinate(std::optional<double> Value) {
  return !Value || *Value == 0;
}

// The table and both queries share the module's session. FCreate is kept apart from FGeneric so
// that the housekeeping statements run through Exec never overwrite the building statement a
// caller has set. FGeneric must exist before CreateEmpty, which runs everything through it.
TMappingData::TMappingData(TDataModule1& Module) : FModule(Module) {
  const std::string Session = Module.CairnDatabase1.SessionName();
  FTable = std::make_unique<cairn::TCairnTable>();
  FTable->SetName("MemMappingData");
  FTable->SetSessionName(Session);
  FTable->SetDatabaseName("Memory");
  FTable->SetTableName("MemMappingData");
  const auto Query = [&](const char* Name) {
    auto Made = std::make_unique<cairn::TCairnQuery>();
    Made->SetName(Name);
    Made->SetSessionName(Session);
    Made->SetDatabaseName(Module.CairnDatabase1.DatabaseName());
    return Made;
  };
  FCreate = Query("QueryCreateMemMappingData");
  FGeneric = Query("QueryGeneric");
  CreateEmpty();
}

// The table component is closed before the drop so that it no longer holds the table open.
// Exceptions stop here because one leaving a destructor would end the program.
TMappingData::~TMappingData() {
  try {
    FTable->Close();
    FCreate->Close();
    Exec(std::string("Drop Table if Exists \"") + MappingTableSQLName + "\" ");
  } catch (const std::exception&) {
    // The memory table goes with the program at the latest.
  }
}

void TMappingData::Exec(const std::string& SQL) {
  FGeneric->Close();
  FGeneric->SetSQLText(SQL);
  FGeneric->ExecSQL();
  FGeneric->Close();
}

// This first table has no Waypoint or NonRouteLocation column; those arrive with the building
// statement. That is why the method adding start and end rows looks them up with FindField and
// skips them when absent.
void TMappingData::CreateEmpty() {
  // An older table (one the daily run left) goes first.
  const std::string Name = std::string("\"") + MappingTableSQLName + "\"";
  Exec("Drop Table if Exists " + Name + " ");
  Exec("Create Table " + Name +
       " (Route_ID VARCHAR(5), Stop FLOAT, RouteStop VARCHAR(10), Name VARCHAR(35), Address1 "
       "VARCHAR(50), City VARCHAR(25), State VARCHAR(2), ZIP VARCHAR(10), Latitude FLOAT, "
       "Longitude FLOAT, Cross_Street VARCHAR(20), New_Stop INTEGER, Person_ID INTEGER, "
       "Household_ID INTEGER, Deliv_ID LARGEINT, Delivery_Date DATE, Phone VARCHAR(20))");
  Exec("Create Index If Not Exists \"RouteStop\" on " + Name + " (Route_ID, Stop)");
  Exec("Create Index If Not Exists \"Stop\" on " + Name + " (Stop)");
  FTable->Open();
  FTable->SetIndexName("Stop");
}

// The caller sets the SQL of FCreate first. Pass a route only with the clients statement, as the
// deliveries statement has no :Route parameter.
void TMappingData::FinishMemMappingData(const std::string& Route) {
  FTable->Close();
  // The rebuilt table has no indexes until the statements below create them, so the component must
  // not still name an old one when it is reopened.
  FTable->SetIndexName("");
  if (!Route.empty()) FCreate->ParamByName("Route").SetAsString(Route);
  FCreate->ExecSQL();
  FCreate->Close();
  const std::string Name = std::string("\"") + MappingTableSQLName + "\"";
  Exec("Update " + Name + " set Stop = 0 where (Stop = Null) ");
  Exec(" Alter Table " + Name + " REDEFINE Name CHAR(50) ");
  Exec(" Create NoCase Index If Not Exists \"Route_Stop\" on " + Name +
       " (Route_ID Ascending, Stop Ascending) ");
  Exec(" Create NoCase Index If Not Exists \"Waypoint\" on " + Name + " (Waypoint Ascending) ");
  Exec(" Create NoCase Index If Not Exists \"New_Stop\" on " + Name + " (New_Stop Ascending) ");
  Exec(" Create Index If Not Exists \"Stop\" on " + Name + " (Stop Ascending) ");
  FTable->Open();
}

// The location's two flags decide which rows are added: both set gives two rows from the one
// lookup, none set gives no row. An empty Geocode or a failed lookup stores 0 for both
// coordinates.
void TMappingData::AddStartingandEndingLocationsToMemMappingData(const TWaypoint& Point,
                                                                 const TGeocodeLookup& Geocode) {
  const std::string Address =
      Point.Address1 + ", " + Point.City + ", " + Point.State + " " + Point.ZIP;
  const std::optional<TLatLong> Found = Geocode ? Geocode(Address) : std::nullopt;
  cairn::TCairnTable& T = *FTable;
  // If setting a field or posting throws, the half-filled row is cancelled instead of staying
  // pending in the shared table.
  cairn::TScopeExit CancelPending([&T] {
    if (T.State() == cairn::dsInsert || T.State() == cairn::dsEdit) T.Cancel();
  });
  for (const bool Start : {true, false}) {
    if (Start ? !Point.lStartingLocation : !Point.lEndingLocation) continue;
    T.Append();
    T.FieldByName("Route_ID")->SetAsString(Point.Route);
    // These values sort the start before and the end after ordinary stops of the same route, which
    // AssignWaypointLatLongs relies on to find origin and destination.
    T.FieldByName("Stop")->SetAsFloat(Start ? -1 : 9999);
    T.FieldByName("Name")->SetAsString(Point.Name);
    T.FieldByName("Address1")->SetAsString(Point.Address1);
    T.FieldByName("City")->SetAsString(Point.City);
    T.FieldByName("State")->SetAsString(Point.State);
    T.FieldByName("ZIP")->SetAsString(Point.ZIP);
    T.FieldByName("Latitude")->SetAsFloat(Found ? Found->Latitude : 0);
    T.FieldByName("Longitude")->SetAsFloat(Found ? Found->Longitude : 0);
    if (cairn::TField* Flag = T.FindField("NonRouteLocation")) Flag->SetAsBoolean(true);
    if (cairn::TField* Waypoint = T.FindField("Waypoint")) Waypoint->SetAsInteger(0);
    if (cairn::TField* NewStop = T.FindField("New_Stop")) NewStop->SetAsInteger(-1);
    T.Post();
  }
}

int32_t TMappingData::RowCount() {
  return FTable->Active() ? FTable->RecordCount() : 0;
}

// The count includes temporary start and end rows, so 25 rows pass and 26 are refused. With two
// rows there is only an origin and a destination and nothing to reorder, so Optimize is cleared
// but the mapping still goes ahead.
bool TMappingData::CheckRouteSize(bool& Optimize) {
  const int32_t Rows = RowCount();
  if (Rows >= 26) {
    FModule.Prompt().Show(pkWarning, TooManyStopsText);
    return false;
  }
  if (Rows < 3 && Optimize) {
    FModule.Prompt().Show(pkWarning, TooFewToOptimizeText);
    Optimize = false;
  }
  return true;
}

std::string TMappingData::BuildMappingAddress() {
  const auto Text = [this](const char* Name) { return FTable->FieldByName(Name)->AsString(); };
  return Text("Address1") + ", " + Text("City") + ", " + Text("State") + " " + Text("ZIP");
}

// Geocode must hold a function here, as it is called without a test. Progress is asked before each
// row; when it stops the run, coordinates already written stay in the table and in Clients.
bool TMappingData::AssignGeoCodes(const TGeocodeLookup& Geocode, const TGeocodeProgress& Progress) {
  cairn::TCairnTable& T = *FTable;
  const int32_t Total = T.RecordCount();
  int Done = 0;
  for (T.First(); !T.Eof(); T.Next()) {
    if (Progress && !Progress(Done, Total)) return false;
    ++Done;
    // One missing coordinate is enough to look the address up again, and then both are replaced so
    // that they come from the same place.
    if (!MissingCoordinate(FieldCoordinate(T.FieldByName("Latitude"))) &&
        !MissingCoordinate(FieldCoordinate(T.FieldByName("Longitude"))))
      continue;
    const std::optional<TLatLong> Found = Geocode(BuildMappingAddress());
    // A failed lookup keeps what is there.
    if (!Found) continue;
    T.Edit();
    T.FieldByName("Latitude")->SetAsFloat(Found->Latitude);
    T.FieldByName("Longitude")->SetAsFloat(Found->Longitude);
    T.Post();
    const cairn::TField* Flag = T.FindField("NonRouteLocation");
    const cairn::TField* Person = T.FindField("Person_ID");
    // Temporary locations belong to no client, so only the mapping row is updated for them.
    if ((Flag && !Flag->IsNull() && Flag->AsBoolean()) || !Person || Person->IsNull()) continue;
    FGeneric->Close();
    FGeneric->SetSQLText(
        "Update Clients set Latitude = :Latitude, Longitude = :Longitude where Person_ID = "
        ":Person_ID");
    FGeneric->ParamByName("Latitude").SetAsFloat(Found->Latitude);
    FGeneric->ParamByName("Longitude").SetAsFloat(Found->Longitude);
    FGeneric->ParamByName("Person_ID").SetAsInteger(Person->AsInteger());
    FGeneric->ExecSQL();
    FGeneric->Close();
  }
  // The closing call reports Done equal to Total for the rows walked; its answer no longer
  // matters.
  if (Progress) Progress(Done, Total);
  return true;
}

// The first row in route and stop order is the origin and the last the destination. An empty table
// leaves both as the caller passed them, and a single row serves as both.
void TMappingData::AssignWaypointLatLongs(TMapPoint& Origin, TMapPoint& Destination,
                                          std::vector<TMapPoint>& Waypoints) {
  cairn::TCairnTable& T = *FTable;
  const auto Point = [&T] {
    return TMapPoint{Rounded6(T.FieldByName("Latitude")->AsFloat()),
                     Rounded6(T.FieldByName("Longitude")->AsFloat()),
                     T.FieldByName("Address1")->AsString()};
  };
  Waypoints.clear();
  T.SetIndexName("Route_Stop");
  T.First();
  if (T.Eof()) return;
  Origin = Point();
  T.Last();
  Destination = Point();
  if (T.RecordCount() <= 2) return;
  T.First();
  for (T.Next(); !T.Eof(); T.Next()) Waypoints.push_back(Point());
  // The loop skips the first row but takes in the last, which is the destination, so it is removed
  // again: five rows push four points and leave three.
  Waypoints.pop_back();
}

// Must run after the start and end rows are added, so that they are numbered too. The walk follows
// Route_Stop, which does not contain Waypoint, so writing the number does not move the row.
void TMappingData::AssignWayPointIntegers() {
  cairn::TCairnTable& T = *FTable;
  T.SetIndexName("Route_Stop");
  int32_t Waypoint = 0;
  for (T.First(); !T.Eof(); T.Next()) {
    T.Edit();
    T.FieldByName("Waypoint")->SetAsInteger(Waypoint++);
    T.Post();
  }
}

// Needs the numbering from AssignWayPointIntegers. With five rows and Order {2, 0, 1}, waypoint 3
// gets new stop 1, waypoint 1 gets 2 and waypoint 2 gets 3, while the origin keeps 0 and the
// destination 4. The order is checked before anything is written, so a bad one changes no row.
void TMappingData::AssignOptimizedWayPointIntegers(const std::vector<int>& Order) {
  cairn::TCairnTable& T = *FTable;
  const int32_t Stops = T.RecordCount() - 2;
  // The answer must name every stop between origin and destination once.
  std::vector<bool> Seen(static_cast<size_t>(std::max(Stops, 0)), false);
  bool Fits = static_cast<int32_t>(Order.size()) == Stops;
  for (const int Position : Order) {
    if (!Fits || Position < 0 || Position >= Stops || Seen[static_cast<size_t>(Position)]) {
      Fits = false;
      break;
    }
    Seen[static_cast<size_t>(Position)] = true;
  }
  if (!Fits) throw cairn::Exception(BadWaypointOrderText);
  // Rows are found by waypoint while New_Stop is being rewritten; ordering by New_Stop has to wait
  // until all are done, which the scope exit sees to, also after an exception.
  T.SetIndexName("Waypoint");
  cairn::TScopeExit Finish([&T] {
    if (T.State() == cairn::dsEdit) T.Cancel();
    T.SetIndexName("New_Stop");
  });
  const auto SetNewStop = [&T](int32_t Waypoint, int32_t NewStop) {
    if (!T.Locate("Waypoint", cairn::Variant(Waypoint), {})) return;
    T.Edit();
    T.FieldByName("New_Stop")->SetAsInteger(NewStop);
    T.Post();
  };
  // Every row's new stop comes from its waypoint, read before any is changed.
  std::vector<std::pair<int32_t, int32_t>> Changes = {{0, 0}};
  for (size_t K = 0; K < Order.size(); ++K)
    Changes.emplace_back(Order[K] + 1, static_cast<int32_t>(K + 1));
  Changes.emplace_back(Stops + 1, Stops + 1);
  for (const auto& [Waypoint, NewStop] : Changes) SetNewStop(Waypoint, NewStop);
}

// The first pass only checks, so a client row still at -1 stops the transfer before the copy is
// touched. Rows without a Person_ID, such as the temporary start and end, are left out of both
// passes.
void TMappingData::TransferNewStopsToOrderRoutes(TOrderRoutesRules& Rules) {
  cairn::TCairnTable& T = *FTable;
  for (T.First(); !T.Eof(); T.Next()) {
    const cairn::TField* Person = T.FindField("Person_ID");
    if (Person && !Person->IsNull() && T.FieldByName("New_Stop")->AsInteger() < 0)
      throw cairn::Exception(NoOptimizedOrderText);
  }
  cairn::TClientDataSet& Copy = Rules.ClientDataSetClientsByRouteStop();
  if (!Copy.Active()) return;
  Rules.PostPending();
  // The copy is ordered by the field it is searched on, not by the Stop being rewritten.
  Rules.SetIndexName("Person_ID");
  for (T.First(); !T.Eof(); T.Next()) {
    const cairn::TField* Person = T.FindField("Person_ID");
    if (!Person || Person->IsNull()) continue;
    // A person who is not in the copy is passed over without a message.
    if (!Copy.Locate("person_id", cairn::Variant(Person->AsInteger()), {})) continue;
    Copy.Edit();
    Copy.FieldByName("Stop")->SetAsFloat(T.FieldByName("New_Stop")->AsInteger());
    Copy.Post();
  }
}

// An empty file name only brings a warning. The route list is used for the closing message and
// does not filter the rows.
void TMappingData::ExportMappingDataToFile(const std::string& RouteListText,
                                           const std::string& FileName) {
  if (FileName.empty()) {
    FModule.Prompt().Show(pkWarning, ExportFileMissingText);
    return;
  }
  cairn::TStringList Columns;
  for (const char* Column : ExportColumns) Columns.Add(Column);
  FTable->ExportTable(FileName, ',', true, &Columns, "yyyy-mm-dd", "hh:mm:ss.zzz ampm", '.');
  FModule.Prompt().Show(pkInformation, FinishedExportingText(RouteListText));
}

}  // namespace bv
