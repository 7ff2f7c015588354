/*
 * Turns the mapping table's stops into a driving route and presents it as a map model, a text
 * listing and a printed report. GenerateRoute checks the stops, asks the service and hands the
 * reply to ShowAnswer, which keeps it in FAnswer; ShowLeg then reads single legs from that kept
 * answer without a new request. In both, lOptimize decides whether a leg is matched to a row by
 * New_Stop or by Waypoint, so the new stops have to be written before the listing is made.
 * CopyDirectionsToClient stores whatever Directions holds at that moment.
 */
#include "routing/directions_rules.h"

#include <cmath>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "app/report_pipeline.h"
#include "app/report_port.h"
#include "app/text_routines.h"
#include "deliveries/report_criteria_rules.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/scope_exit.h"
#include "routing/mapping_data.h"
#include "routing/order_routes_rules.h"

namespace bv {

namespace {

// A field that is absent or null counts as false, so tables without the column are accepted too.
bool Flag(const cairn::TCairnTable& T, const char* Name) {
  const cairn::TField* F = T.FindField(Name);
  return F && !F->IsNull() && F->AsBoolean();
}

std::string StepLine(const TDirectionsStep& Step) {
  return StripHTML(Step.HtmlInstructions) +
         ConvertDistanceToText(static_cast<double>(Step.DistanceMetres));
}

}  // namespace

TLegButtons LegButtonsFor(TMappingData& Mapping, bool DirectionsShown) {
  cairn::TCairnTable& T = Mapping.MemMappingData();
  if (!T.Active() || T.IsEmpty()) return {};
  // The temporary ending location has a leg to show but no client to give it to.
  if (Flag(T, "NonRouteLocation") && T.FieldByName("Stop")->AsFloat() > 0)
    return {true, true, false};
  // Waypoint counts from 0, so in a table of 4 rows the one with Waypoint 3 is the last stop and
  // no leg starts there.
  if (T.FieldByName("Waypoint")->AsInteger() + 1 == T.RecordCount()) return {};
  return {true, DirectionsShown, DirectionsShown};
}

TDirectionsRules::TDirectionsRules(TDataModule1& Module, TMappingData& Mapping)
    : FModule(Module), FMapping(Mapping) {}

void TDirectionsRules::GenerateRoute(const DirectionsService& Service) {
  // Cleared before the checks, so a refused or failed request leaves no earlier route on view.
  // FAnswer is replaced only in ShowAnswer.
  Map.Clear();
  AllDirections.clear();
  Directions.clear();
  TMapPoint Origin, Destination;
  std::vector<TMapPoint> Waypoints;
  FMapping.AssignWaypointLatLongs(Origin, Destination, Waypoints);
  // Missing only when empty or exactly 0: a coordinate near 0 is a place like any other.
  if (FMapping.RowCount() == 0 || MissingCoordinate(Origin.Latitude) ||
      MissingCoordinate(Origin.Longitude) || MissingCoordinate(Destination.Latitude) ||
      MissingCoordinate(Destination.Longitude))
    throw cairn::Exception(MissingEndPointText);
  if (FMapping.RowCount() > 25) throw cairn::Exception(TooManyDirectionsStopsText);
  // Switching lOptimize off here also makes ShowAnswer and ShowLeg match rows by Waypoint for this
  // route, not by New_Stop.
  if (FMapping.RowCount() <= 3 && lOptimize) {
    FModule.Prompt().Show(pkWarning, NoOptimizingText);
    lOptimize = false;
  }
  std::vector<TDirectionsPoint> Between;
  for (const TMapPoint& P : Waypoints) Between.push_back({P.Latitude, P.Longitude});
  const TDirectionsRoute Route = Service.route({Origin.Latitude, Origin.Longitude},
                                               {Destination.Latitude, Destination.Longitude},
                                               Between, lOptimize && !Between.empty(), "en-US");
  // Has to precede ShowAnswer, which looks up the rows by the New_Stop values written here.
  if (lOptimize) FMapping.AssignOptimizedWayPointIntegers(Route.WaypointOrder);
  ShowAnswer(Route);
}

void TDirectionsRules::ShowAnswer(const TDirectionsRoute& Route) {
  FAnswer = Route;
  Map.Clear();
  Directions.clear();
  cairn::TCairnTable& T = FMapping.MemMappingData();
  std::vector<TDirectionsPoint> Line;
  const size_t Legs = Route.Legs.size();
  // Leg K runs from stop K + 1 to stop K + 2. With 3 legs the markers read Stop 1 (the start),
  // Stop 2, Stop 3 and, from the last leg's end, Last Stop 4.
  for (size_t K = 0; K < Legs; ++K) {
    const TDirectionsLeg& Leg = Route.Legs[K];
    // The line takes each leg's start and, after the loop's last leg, that leg's end: 3 legs give
    // 4 points.
    Line.push_back(Leg.StartLocation);
    const std::string From = Leg.StartAddress;
    std::string To;
    if (Legs == 1) {
      To = cToAddress;
    } else {
      // The row the leg leads to: by its place in the visiting order when optimised.
      const char* By = lOptimize ? "New_Stop" : "Waypoint";
      // Leg 0 leads to the row numbered 1, hence K + 1. Locate moves the table's current row, and
      // without a match To stays empty.
      if (T.Locate(By, cairn::Variant(static_cast<int32_t>(K + 1)), {}))
        To = T.FieldByName("Address1")->AsString() + ", " + T.FieldByName("City")->AsString();
    }
    if (K == 0)
      Map.Markers.push_back({Leg.StartLocation, "Start: (Stop 1)\n" + From, "green"});
    else
      Map.Markers.push_back(
          {Leg.StartLocation, "Stop: " + std::to_string(K + 1) + "\n" + From, "red"});
    if (K + 1 == Legs) {
      Map.Markers.push_back(
          {Leg.EndLocation, "Last Stop: " + std::to_string(K + 2) + "\n" + To, "blue"});
      Line.push_back(Leg.EndLocation);
    }
    Directions += "From " + From + " to " + To + "\r\n";
    for (const TDirectionsStep& Step : Leg.Steps) Directions += StepLine(Step) + "\r\n";
    Directions += "\r\n";
  }
  if (!Line.empty()) Map.Polylines.push_back(std::move(Line));
  AllDirections = Directions;
}

// Replaces the markers and Directions with those of one leg; the route's line and AllDirections
// stay, so the whole listing remains available.
bool TDirectionsRules::ShowLeg() {
  cairn::TCairnTable& T = FMapping.MemMappingData();
  if (T.IsEmpty()) return false;
  const size_t Legs = FAnswer.Legs.size();
  const int32_t L = T.FieldByName(lOptimize ? "New_Stop" : "Waypoint")->AsInteger();
  Map.Markers.clear();
  Directions.clear();
  // The last stop's number equals the number of legs: with 3 legs, row 3 ends up here. So does any
  // row before an answer exists, as FAnswer then has no legs. The sign is tested first because a
  // negative L would turn into a huge index.
  if (L < 0 || static_cast<size_t>(L) >= Legs || FAnswer.Legs[L].Steps.empty()) {
    FModule.Prompt().Show(pkInformation, EndOfRouteText);
    return false;
  }
  const TDirectionsLeg& Leg = FAnswer.Legs[static_cast<size_t>(L)];
  const std::string Title = L == 0 ? "Starting location" : "Stop " + std::to_string(L + 1);
  Map.Markers.push_back(
      {Leg.StartLocation, Title + "\n" + Leg.StartAddress, L == 0 ? "blue" : "red"});
  Directions = "From " + Leg.StartAddress + " to " + Leg.EndAddress + "\r\n";
  for (const TDirectionsStep& Step : Leg.Steps) Directions += StepLine(Step) + "\r\n";
  return true;
}

bool TDirectionsRules::CopyDirectionsToClient(TOrderRoutesRules* OrderRoutes,
                                              const TStoredLines& Lines) {
  cairn::TCairnTable& T = FMapping.MemMappingData();
  const cairn::TBookmark Here = T.GetBookmark();
  // The client the leg leads to is on the next row in the table's order. The bookmark brings the
  // table back to the leg's own row on both ways out, so the window's current stop doesn't change.
  T.Next();
  if (T.Eof() || Flag(T, "NonRouteLocation")) {
    T.GotoBookmark(Here);
    FModule.Prompt().Show(pkWarning, DestinationNotClientText);
    return false;
  }
  const int32_t Person = T.FieldByName("Person_ID")->AsInteger();
  T.GotoBookmark(Here);
  cairn::TCairnQuery& Query = FModule.Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText(
      "Select Directions from \"\\Memory\\MemRouteDirections\" where Person_ID = :Person_ID");
  Query.ParamByName("Person_ID").SetAsInteger(Person);
  Query.Open();
  const bool Found = !Query.Eof();
  std::string Stored = Found ? Query.FieldByName("Directions")->AsString() : std::string();
  Query.Close();
  // Thrown only after the query is closed, so the shared query isn't left open. A row that exists
  // with empty directions passes, as Found tells it from a missing row.
  if (!Found) throw cairn::Exception("The client's directions are not loaded for this route.");
  // Without a Lines function the stored text is taken as it is.
  std::string Text = Lines ? Lines(Stored) : Stored;
  if (!Text.empty()) Text += "\r\n \r\n";
  Text += Directions;
  Query.SetSQLText(
      "Update \"\\Memory\\MemRouteDirections\" set Directions = :Directions where Person_ID = "
      ":Person_ID");
  Query.ParamByName("Directions").SetAsMemo(Text);
  Query.ParamByName("Person_ID").SetAsInteger(Person);
  Query.ExecSQL();
  Query.Close();
  lUpdatedDirections = true;
  if (OrderRoutes) OrderRoutes->lUpdatedDirections = true;
  FModule.Prompt().Show(pkInformation, "Done!");
  return true;
}

void PrintDirectionsListing(TDataModule1& Module, TReportPort& Port, int Destination,
                            const std::string& Heading, const std::string& Leg,
                            const std::string& Directions) {
  const std::string FileName = DataDirectoryFile(Module, "DirectionsListing.rtm");
  Port.Reset();
  // Resets the port on every way out: the missing template, a finished print or an exception.
  cairn::TScopeExit Back([&] { Port.Reset(); });
  if (!Port.LoadFromFile(FileName)) {
    Module.Prompt().Show(pkWarning, std::string(MissingTemplateText) + FileName);
    return;
  }
  std::vector<std::string> Lines;
  size_t From = 0;
  // Splits at LF and drops a CR before it: "A\r\n\r\nB" gives "A", "" and "B", so blank lines
  // between legs print as rows. A final line break adds no extra row, and a last line without one
  // is still taken.
  while (From < Directions.size()) {
    size_t End = Directions.find('\n', From);
    if (End == std::string::npos) End = Directions.size();
    std::string Line = Directions.substr(From, End - From);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    Lines.push_back(std::move(Line));
    From = End + 1;
  }
  TJITPipeline Pipeline("TextPipelineDirections", {{"Line", 250}});
  Pipeline.SetRecordCount(static_cast<int64_t>(Lines.size()));
  // The field name is ignored because the pipeline has the single field "Line". Lines is captured
  // by reference and has to live until Print returns; an index outside it yields an empty string.
  Pipeline.SetOnGetFieldValue([&Pipeline, &Lines](const std::string&) {
    const int64_t I = Pipeline.Index();
    return I >= 0 && static_cast<size_t>(I) < Lines.size() ? Lines[static_cast<size_t>(I)]
                                                           : std::string();
  });
  Port.Pipelines = {&Pipeline};
  Port.Parameters["Heading"] = Heading;
  Port.Parameters["Leg"] = Leg;
  Port.DocumentName = "Directions";
  Port.AllowEmail = true;
  // Any value other than 1 goes to the screen.
  Port.Device = Destination == 1 ? rdPrinter : rdScreen;
  Port.Print();
}

}  // namespace bv
