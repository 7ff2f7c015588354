#pragma once
// Editing the prepared day after the preparation: the grid filled again from a day saved
// before, the route or stop of the selected rows set or moved, rows removed with a History row
// each, the grid's routes and stops written back into the clients' schedules, the address
// overrides and the date's requests ("Apply Route Changes", in one transaction), and the grid's
// clients saved into a list of the list module. GUI-free: the window gives the selected rows
// as bookmarks of MemTableDeliveries in the order they were selected.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/dataset.h"
#include "engine/support/date_time.h"

namespace bv {

class TDataModule1;
class TPrepareDeliveriesRules;

inline constexpr std::string_view NoSavedDeliveriesText =
    "It doesn't appear that there are any previously saved deliveries \r\nfor that date!";
inline constexpr std::string_view RemoveDeliveriesQuestion =
    "Delete the selected deliveries? This action can only be reversed by reprocessing this day's "
    "deliveries!";
inline constexpr std::string_view RemovedEventText = "Removed from prepared deliveries for ";
inline constexpr std::string_view ApplyingRouteChangesText = "Applying Route and Stop changes...";
inline constexpr std::string_view ApplyInTransactionText =
    "Route and stop changes can not be applied while an earlier transaction is still open.";
inline constexpr std::string_view ApplyRolledBackText =
    "No route or stop change has been applied: ";
inline constexpr std::string_view NoDeliveryTypeText = "A prepared delivery has no delivery type.";
inline constexpr std::string_view FinishedExportingText = "Finished exporting the data.";
inline constexpr std::string_view SaveFirstQuestion = "Save the current data first?";
inline constexpr std::string_view NoReportChoiceText =
    "FormDeliveryReportChoice should already exist!";
inline constexpr std::string_view QuickListingTemplate = "DailyRunQuickListing.rtm";

// "Error applying changes to Ann Lee. The record is being edited by someone else."
std::string ClientLockedText(std::string_view First, std::string_view Last);
// "The record for Ann Lee has been modified since it was retrieved, and the change will not be
// migrated to it."
std::string ClientChangedText(std::string_view First, std::string_view Last);
// "Finished saving deliveries to the" CR LF name " list."
std::string FinishedSavingToListText(std::string_view ListName);
// The range warnings of one day: none, no deliveries, or fewer than a tenth of the active
// clients (the integer part of a tenth).
std::string NoDeliveriesOnText(cairn::TDateTime Day);
std::string FewDeliveriesOnText(cairn::TDateTime Day);
bool FewerThanATenth(int64_t Rows, int64_t ActiveClients);

// How the grid's clients go into a list (the list dialog's answers).
struct TSaveToListChoice {
  std::string ListName;
  // "N" a new list, "E" an existing one.
  std::string NewOrExisting;
  // "A" add to the members, "R" replace them.
  std::string AddOrReplace;
  bool Invited = false;
  // Checked "Y", unchecked "N", unknown (none) empty.
  std::optional<bool> Confirmed;
};

class TPreparedDayRules {
 public:
  explicit TPreparedDayRules(TPrepareDeliveriesRules& Prepared);

  // The grid filled from the deliveries saved for the date, through MoveToMemData with their
  // saved values; false (the grid as it was) when none is saved. Afterwards the rows count as
  // saved and the preparation's time stamp is now.
  bool PopulateFromSavedDeliveries(cairn::TDateTime Date);

  // The row actions on the rows given (the grid's selection); each post is an edit of the day.
  void ResetRoutes(const std::vector<cairn::TBookmark>& Rows, std::string_view Route);
  void ResetStops(const std::vector<cairn::TBookmark>& Rows, double Stop);
  void IncrementStops(const std::vector<cairn::TBookmark>& Rows, double Step);
  // One History row per row ("Removed from prepared deliveries for " + the short date), then
  // the row goes from the grid; the saved deliveries stay until the day is saved again.
  void RemoveDeliveries(const std::vector<cairn::TBookmark>& Rows, cairn::TDateTime Date);

  // The grid's routes and stops into the clients' weekday routes (emptied where they equal the
  // defaults), the address overrides and the date-specific requests, in one transaction with
  // progress and Cancel. A locked or changed client is told and skipped; any other failure, or
  // Cancel, rolls the whole pass back (the failure raised with ApplyRolledBackText before it). An
  // open transaction raises ApplyInTransactionText before anything is written.
  void ApplyRouteChanges(cairn::TDateTime Date);

  // The grid's clients into the list; returns the members added. A person is added once,
  // whatever the mode and however many rows the grid has for them.
  int SaveToList(const TSaveToListChoice& Choice);

  // The clients whose status is active.
  int64_t ActiveClientCount();

 private:
  void EachRow(const std::vector<cairn::TBookmark>& Rows,
               const std::function<void(cairn::TDataSet& Row)>& Change);
  // Whether the client was written (false: told and skipped).
  bool ApplyToClient(cairn::TDataSet& Row, std::string_view Day);

  TPrepareDeliveriesRules& FPrepared;
  TDataModule1& FModule;
};

}  // namespace bv
