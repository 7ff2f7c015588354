#pragma once
// Stop ordering: the clients of one route in one weekday view, held as an editable copy that
// keeps each row as loaded, the stored directions of every client who has the route on any day,
// the commands that renumber the copy, and the one save that writes the changed rows (and, on
// request, the future deliveries) and the directions together or not at all.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/dataset.h"
#include "routing/mapping_data.h"

namespace cairn {
class TCairnQuery;
class TCairnTable;
class TClientDataSet;
class TDataSetProvider;
class TDataSource;
class TField;
}  // namespace cairn

namespace bv {

class TDataModule1;
class TReportPort;

// The captions of the weekday view, by index; index 0 and no choice (-1) are the default view.
const std::vector<std::string>& RouteDayViewCaptions();
inline constexpr const char* RouteDayViewNoChoiceText = "Default Route Only";

// The retrieval's statement for a weekday view (1 Monday ... 7 Sunday; else the default view).
std::string ClientsByRouteStopSQL(int DayIndex, bool ActiveOnly);
// The statement that writes a row of that view back.
std::string RouteStopUpdateSQL(int DayIndex);

inline constexpr const char* MakeChangesPermanentText =
    "Make all of the changes to this Route permanent?";
inline constexpr const char* SaveErrorText =
    "An error was encountered while saving your changes.\r\nNone were saved.";
inline constexpr const char* OneLineForMoveText =
    "Only one line can be selected when using the Up and Down \r\nbuttons.";
inline constexpr const char* SaveBeforeReorderText = "Save your changes first before reordering?";
inline constexpr const char* SameStopAboveText =
    "The record being moved has the same Stop as the one \r\nabove it. You will need to change "
    "the Stop on one or the other \r\nmanually in order to move this record up.";
inline constexpr const char* SameStopBelowText =
    "The record being moved has the same Stop as the one \r\nbelow it. You will need to change "
    "the Stop on one or the other \r\nmanually in order to move this record down.";
inline constexpr const char* AtBottomText =
    "The record being moved, based upon the Stop number, is \r\nalready at the bottom of the "
    "list.";
inline constexpr const char* AssignArbitraryStopsText =
    "This will assign an arbitrary Stop to all clients on the route. It will overwrite any "
    "existing assigned Stops. Proceed with the process?";
inline constexpr const char* CantSortText = "You can't sort on that column!";

inline constexpr const char* MissingAPIKeyText =
    "The Google Maps API Key is missing. Mapping cannot proceed.";
inline constexpr const char* MissingEndPointText =
    "The Route Origin or Destination is missing a Latitude and/or Longitude";

// The choices of the mapping options dialog.
struct TMappingRequest {
  int Option = 0;  // 0 Google Maps, 1 Maptitude, 2 WorkWave, 3 export to a file
  bool IncludeStarting = false;
  bool IncludeEnding = false;
  bool Optimize = false;
  std::string Name, Address, City, State, ZIP;
  std::string FileName;
  int LabelIndex = 0;
};

// What a retrieval enables: the commands needing one row, and the moves needing two.
struct TOrderRoutesActions {
  bool AnyRow = false;
  bool MoreRows = false;
};

class TOrderRoutesRules {
 public:
  explicit TOrderRoutesRules(TDataModule1& Module);
  ~TOrderRoutesRules();
  TOrderRoutesRules(const TOrderRoutesRules&) = delete;
  TOrderRoutesRules& operator=(const TOrderRoutesRules&) = delete;

  // ---- Window state
  std::string cRoute;
  bool lUpdatedDirections = false;
  // The weekday view (0 default ... 7 Sunday; -1 no choice), "Active Clients Only" and "Apply
  // route changes to future Episodic/Scheduled Deliveries", as the window shows them.
  int DayIndex = -1;
  bool ActiveOnly = true;
  bool IncludeEpisodics = false;

  cairn::TClientDataSet& ClientDataSetClientsByRouteStop() const { return *FCopy; }
  cairn::TDataSource& DataSourceClientsByRouteStop() const { return *FSource; }
  // The current row's directions (live), and the table of them all.
  cairn::TCairnQuery& QueryClientDirections() const { return *FDirections; }
  cairn::TCairnTable& TableMemoryRouteDirections() const { return *FDirectionsTable; }
  TDataModule1& Module() const { return FModule; }

  // ---- Retrieval and saving
  // Saves or drops what is pending (the save question), then loads the route of the entry (its
  // text up to the first "-") in the current view, sorted by stop, and rebuilds the directions.
  TOrderRoutesActions Retrieve(std::string_view RouteEntry);
  // Posts a pending edit of the row and of its directions.
  void PostPending();
  // The save question and, on Yes, the one transaction; a failure rolls all of it back and keeps
  // the changes for another try.
  void AskToMakeChangesPermanent();
  // Writes the changed rows at once, outside a transaction and unasked (before mapping).
  void ApplyChangesNow();
  bool HasChanges() const;
  void CreateAndPopulateMemRouteDirections(const std::string& Route);
  // Closes the copy and the directions; the directions table is dropped.
  void CloseAll();

  // ---- Printing
  // "RouteList.rtm" of the data directory over the rows in the grid's order, to the screen
  // (destination 0) or the printer (1); the current row is kept.
  void PrintListing(TReportPort& Port, int Destination);

  // ---- Mapping
  // The stops of the route, as stored once the pending changes are written: made empty with
  // the window, dropped with it.
  TMappingData& Mapping() const { return *FMapping; }
  // Writes the pending changes, builds the stops of the route of the entry (with the temporary
  // locations) and acts on the option. True when the stops are ready for directions (Google,
  // within its limits, every stop placed); Optimize comes back off when too few stops.
  bool SendToMapping(std::string_view RouteEntry, TMappingRequest& Request,
                     const TGeocodeLookup& Geocode, const TGeocodeProgress& Progress = {});

  // ---- Editing commands; Selection: the grid's rows in the order they were selected.
  void ResetStops(const std::vector<cairn::TBookmark>& Selection, double Stop);
  void ResetRoutes(const std::vector<cairn::TBookmark>& Selection, const std::string& Route);
  void IncrementStops(const std::vector<cairn::TBookmark>& Selection, double Amount);
  // The current row exchanges stops with its neighbour in the display order.
  void MoveUp(size_t SelectedCount);
  void MoveDown(size_t SelectedCount);
  // Asks first; 10, 20, ... in Person_ID order.
  void AssignArbitraryStops();
  // By the column's field: the index chosen and the grouping field ("" none); false and the
  // message when the column does not sort.
  bool SortByColumn(std::string_view FieldName);
  const std::string& GroupingField() const { return FGroupingField; }
  // Index names of the copy (Stop, Person_ID, Client_ID, Status, First_Last, Last_First,
  // Cross_Street, City, Address1, Household_ID, Record_ID).
  void SetIndexName(std::string_view Name);
  const std::string& IndexName() const { return FIndexName; }

 private:
  void WriteRow(cairn::TDataSet& Delta);
  void UnprepareWrites();
  // The "Save the changes to the current record before ..." question when the row is in edit.
  void AskToPostRow(const char* Question);
  void SetStops(const std::vector<cairn::TBookmark>& Rows, const char* Field,
                const std::function<void(cairn::TField&)>& Change);
  void MoveBy(int Direction);
  // One row at most selected (else warned), its pending edit posted or dropped, and a row to move.
  bool ReadyToMove(size_t SelectedCount);

  TDataModule1& FModule;
  std::unique_ptr<TMappingData> FMapping;
  std::unique_ptr<cairn::TCairnQuery> FClients;
  std::unique_ptr<cairn::TDataSetProvider> FProvider;
  std::unique_ptr<cairn::TClientDataSet> FCopy;
  std::unique_ptr<cairn::TDataSource> FSource;
  std::unique_ptr<cairn::TCairnQuery> FUpdateDefault;
  std::unique_ptr<cairn::TCairnQuery> FUpdateDay;
  std::unique_ptr<cairn::TCairnQuery> FUpdateFuture;
  std::unique_ptr<cairn::TCairnQuery> FUpdateDOWFuture;
  std::unique_ptr<cairn::TCairnQuery> FUpdateDirections;
  std::unique_ptr<cairn::TCairnQuery> FWork;
  std::unique_ptr<cairn::TCairnQuery> FDirections;
  std::unique_ptr<cairn::TCairnTable> FDirectionsTable;
  int FWriteDay = 0;
  // The first failure of the rows being written, raised once the writing is done.
  std::string FRowError;
  std::string FIndexName = "Stop";
  std::string FGroupingField = "Stop";
};

}  // namespace bv
