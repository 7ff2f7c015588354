#pragma once
// Status changes outside the single client save: the batch stop (Active clients whose stop date
// has passed become Stopped by two statements in one transaction), the batch inactivation
// (Stopped clients posted one by one through the client table, so the save rules run), the review
// list that applies statuses chosen row by row, the reset of the first service dates, the query
// of the recent stops and suspensions, and the filter of the system history.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace cairn {
class TCairnQuery;
}

namespace bv {

class TDataModule1;

inline constexpr std::string_view NoClientsInRangeText =
    "There are no clients that fall in that date range.";
inline constexpr std::string_view StoppingNoticeText = "Changing Clients to Stopped...";
inline constexpr std::string_view InactivatingNoticeText =
    "Changing Stopped Clients to Inactive...";
inline constexpr std::string_view ChangingStatusNoticeText = "Changing Clients Status...";
inline constexpr std::string_view StoppedText =
    "Successfully changed status from Active to Stopped.";
inline constexpr std::string_view StopFailedText = "Error encountered while stopping: ";
inline constexpr std::string_view InactivateFailedText = "Error encountered while inactivating: ";
inline constexpr std::string_view BatchStopEvent = "Status changed from Active to Stopped in batch";
inline constexpr std::string_view StopReportTitle = "Clients About to be Automatically Stopped";
inline constexpr std::string_view InactivateReportTitle =
    "Clients About to be Automatically Inactivated";
inline constexpr std::string_view NoResetText = "There are no client records to be reset.";
inline constexpr std::string_view ResetDoneText = "Successfully updated the first service dates.";
inline constexpr std::string_view EditStatusText =
    "It's best not to edit the Status directly. \r\nRather, change someone's Status by changing "
    "\r\ntheir Start and/or Stop dates!\r\nProceed with changing the status here, instead?";
inline constexpr std::string_view HistoryFilterCaption = "&Filter";
inline constexpr std::string_view HistoryClearFilterCaption = "C&lear Filter";
inline constexpr std::string_view RecentStopsTemplate = "RecentStops.rtm";

// The reset question for a count of Active clients.
std::string ResetQuestion(int Count);

// The list of either utility (the stop utility's over Active clients, the inactivation
// utility's over Stopped ones), stopped on or before :dStopDate.
std::string StatusListSQL(bool StopUtility);

// One row of a utility's list; Status is the copy the review list edits.
struct TStatusRow {
  int32_t PersonID = 0;
  std::string ClientID, FirstName, LastName, Status, StopReason, Note;
  cairn::TDateTime StopDate = 0;
};

// The utilities' list report as lines: the title, the print date and time, the column titles,
// then one line per client (Client ID, First Name, Last Name, Stop Date, Stop Reason, note),
// columns separated by tabs.
std::vector<std::string> StatusListReportLines(std::string_view Title,
                                               const std::vector<TStatusRow>& Rows,
                                               cairn::TDateTime Printed);

// The system history's statement, bound to Filter when it has one.
struct THistoryFilter {
  std::string SQL;
  bool Bound = false;       // :Filter holds the value
  std::string Value;        // trimmed and upper-cased
  std::string NextCaption;  // the button's caption afterwards
};
// The button pressed with the caption it shows and the filter box's text.
THistoryFilter SystemHistoryFilter(std::string_view Caption, std::string_view Text);
// The statement shown first.
std::string SystemHistorySQL();
// Applies a filter to the system history query and opens it.
void ApplyHistoryFilter(TDataModule1& Module, cairn::TCairnQuery& History,
                        const THistoryFilter& Filter);

class TStatusChangeRules {
 public:
  explicit TStatusChangeRules(TDataModule1& Module) : FModule(Module) {}

  // The utility's list for the date.
  std::vector<TStatusRow> ReadList(bool StopUtility, cairn::TDateTime StopDate);
  // The list report with its title; set by the window.
  std::function<void(std::string_view Title, const std::vector<TStatusRow>& Rows)> PrintList;

  // "Stop All". Returns how many clients were stopped; errors are shown.
  int StopAll(cairn::TDateTime StopDate);
  // "Inactivate All". Returns how many clients were inactivated; errors are shown.
  int InactivateAll(cairn::TDateTime StopDate);
  // "&OK" of the review list: posts the rows set to "I" or "S" through the client table. An
  // error rolls everything back and is shown.
  bool ApplyReviewList(const std::vector<TStatusRow>& Rows);
  // The first service dates; true when the dialog closes with OK.
  bool ResetFirstServiceDates();

  // The recent stops and suspensions: each person once, with a delivery on DeliveryDate.
  std::vector<int32_t> RecentStops(cairn::TDateTime DeliveryDate, cairn::TDateTime RecencyDate);
  std::string RecentStopsTemplatePath() const;
  TDataModule1& Module() const { return FModule; }

 private:
  // Posts Status for each client found by its code, in one transaction.
  int PostStatuses(const std::vector<std::pair<std::string, std::string>>& Changes);
  void Notice(std::string_view Text);
  void HideNotice();
  TDataModule1& FModule;
};

}  // namespace bv
