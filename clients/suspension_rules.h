#pragma once
// The client's service suspensions: adding and editing one through the suspension dialog with
// the follow-ups that keep the contractual stop date and the household in step, deleting one
// (with its household group) in one transaction, and the small rules tying the contractual
// dates of the main window to the start and stop dates. They act on the main data module's
// QuerySuspends of the current client of TableClients.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/support/date_time.h"

namespace cairn {
class TDataSet;
}

namespace bv {

class TDataModule1;

inline constexpr std::string_view AddSuspensionFailedText =
    "An error has occurred while adding the Suspension: ";
inline constexpr std::string_view DeleteSuspensionText = "Delete the selected Suspension?";
inline constexpr std::string_view DeleteSuspensionFailedText =
    "Error encountered while deleting the suspension: ";
inline constexpr std::string_view HouseholdSameSuspensionText =
    "This client is a member of a household. Should the same \r\nsuspension be created for the "
    "other household members?";
inline constexpr std::string_view HouseholdSuspensionChangedText =
    "This client is a member of a household. You may want to see if \r\nthe other members will "
    "also require the same change to a suspension.";
inline constexpr std::string_view HouseholdDeleteGroupText =
    "This client is a member of a household. Should the same suspension be deleted for the "
    "other members \r\nof this household?";
inline constexpr std::string_view HouseholdDeleteUngroupedText =
    "This client is a member of a household. You may want to see if \r\nother members of the "
    "same household need to have a \r\nsuspension deleted.";
inline constexpr std::string_view ScheduledDeliveriesInSuspensionText =
    "There is at least one Scheduled Delivery that falls within the period of this "
    "suspension.\r\nYou may want to see if any Scheduled Deliveries need to be edited or "
    "deleted.";
// The longest selection of the calendar view, in days.
inline constexpr int MaxSuspensionCalendarDays = 62;

// "Should the Contractual Stop Date be extended by 3 day(s)?" (or "reduced by").
std::string ContractStopQuestion(bool Extend, int Days);
// The History text of a contractual stop change: "Contract Stop extended by 1 day, now 5/2/2027".
std::string ContractStopEvent(bool Extend, int Days, cairn::TDateTime NewStop);
// "The dates of the suspension for Ann Lee were changed. That \r\nsuspension will have to be
// manually deleted!"
std::string MemberDatesChangedText(std::string_view FirstName, std::string_view LastName);
// Whole days from Stop to Resume.
int SuspensionDays(cairn::TDateTime Stop, cairn::TDateTime Resume);

// The two date pickers of the dialog and the calendar's selection.
struct TSuspensionDates {
  cairn::TDateTime Stop = 0;
  cairn::TDateTime Resume = 0;
};
// A stop date past the resume date moves the resume date to the day after it.
TSuspensionDates StopDateChanged(TSuspensionDates Dates);
// A resume date before the stop date moves the stop date to the day before it.
TSuspensionDates ResumeDateChanged(TSuspensionDates Dates);
// The calendar's selection (first and last day) for the pickers' dates, and back.
struct TCalendarSelection {
  cairn::TDateTime First = 0;
  cairn::TDateTime Last = 0;
};
TCalendarSelection SelectionForDates(TSuspensionDates Dates);
TSuspensionDates DatesForSelection(TCalendarSelection Selection);

// The view of the dialog kept in the user ini file: true for the calendar ("Calendar", also
// when absent), false for the dates.
bool ReadSuspensionCalendarView(const std::string& UserIniFile);
void WriteSuspensionCalendarView(const std::string& UserIniFile, bool Calendar);

class TSuspensionRules {
 public:
  explicit TSuspensionRules(TDataModule1& Module) : FModule(Module) {}

  // The dialog, shown modally over the suspension row in edit or insert; it writes the dates
  // it shows into the row and answers whether it closed with OK.
  using TDialog = std::function<bool(cairn::TDataSet& Suspension)>;

  // Adds a suspension (Adding) or edits the current one, then asks about the contractual stop
  // date, the household and warns about scheduled deliveries. The client row is left in edit
  // when its contractual stop date changed: it is saved with the client.
  void EditHolds(bool Adding, const TDialog& Dialog);
  // Deletes the current suspension, with its household group, in one transaction. A failure
  // rolls everything back and is raised as "Error encountered while deleting the suspension: ".
  void DeleteSuspension();

  // Leaving the contractual start (stop) date: an empty start (stop) date takes it.
  void ContractualStartLeft();
  void ContractualStopLeft();
  // The latest date the start and stop date controls accept: the contractual stop date, none
  // when bypassing the contract dates is allowed or the contractual stop date is empty.
  std::optional<cairn::TDateTime> LatestServiceDate() const;

 private:
  void ChangeContractStop(int Change, bool PostClient);
  void AddHouseholdSuspensions(cairn::TDataSet& Suspension);
  void WarnScheduledDeliveries(cairn::TDataSet& Suspension);
  void CopyContractDate(const char* From, const char* To);
  TDataModule1& FModule;
};

}  // namespace bv
