#pragma once
// The client's contact events (counseling and case management, table Events) and daily-living
// evaluations (table NAPIS): the counseling dialog's event-type defaults and funding, the time
// text of both event dialogs, their closing checks, and the main window's add, edit and delete
// commands of case-management events and evaluations.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class TDataModule1;

inline constexpr std::string_view GroupForIndividualText =
    "You have assigned a Group Session to an individual. Please select a \r\ndifferent type of "
    "counseling event or cancel this event and change this \r\nclient to an organization by "
    "checking the 'Organization Client' checkbox.";
inline constexpr std::string_view EventTypeRequiredText =
    "The Event Type, which is required, has been left blank!";
inline constexpr std::string_view LocationRequiredText =
    "The Location, which is required, has been left blank!";
inline constexpr std::string_view CounselorRequiredText =
    "The Counselor, which is required, has been left blank!";
inline constexpr std::string_view ContactTypeRequiredText =
    "The Contact Type, which is required, has been left blank!";
inline constexpr std::string_view CaseManagerRequiredText =
    "The Case Manager, which is required, has been left blank!";
inline constexpr std::string_view AddCaseManagementErrorText =
    "Unexpected error has occurred while adding the Case Management event: \r\n";
inline constexpr std::string_view DeleteCaseManagementText =
    "Delete the selected Case Management event?";
inline constexpr std::string_view AppendNAPISErrorText =
    "Unexpected error has occurred while appending the NSI/ADL entry: \r\n";
inline constexpr std::string_view DeleteNAPISText = "Delete the selected NSI/ADL entry?";
inline constexpr std::string_view NAPISDeletedText = "NSI/ADL entry deleted.";
inline constexpr std::string_view CounselingCaption = "Add/Edit Counseling Event";
inline constexpr std::string_view CaseManagementCaption = "Add/Edit Case Management Event";
inline constexpr std::string_view NAPISCaption = "Manage NAPIS Entry";

// The attendance fields show for a type whose description contains "GROUP" in any case.
bool IsGroupEventType(std::string_view Description);
// The closing checks and the clearing of attendance look for "Group" exactly.
bool IsExactGroupEventType(std::string_view Description);
// "1 hour 15 minutes" style: h " hours " (2 or more) or "1 hour ", then m " minutes".
std::string TimeSpentText(double Hours);

// A choice of a drop-down list that shows a description and stores a code.
struct TCodeChoice {
  std::string Description;
  std::string Code;
};

// The counseling dialog's rules over the current row of QueryCounselingEvents.
class TCounselingEventRules {
 public:
  explicit TCounselingEventRules(TDataModule1& Module) : FModule(Module) {}
  // An event type was chosen: zero hours and sessions take its defaults (only while the row is
  // edited), and an empty funding source the client's or the service's.
  void EventTypeChosen(std::string_view Description);
  // The funding code for the event type: the client's funding use for its service (or service
  // 0), else the service's default funding source; "" when there is none.
  std::string FundingFor(std::string_view Description);
  // The closing checks (skipped after Cancel); false with the warning shown.
  bool CanClose(bool Cancelled, std::string_view EventDescription, bool HasLocation,
                bool HasCounselor);
  // Closing: attendance is cleared unless the type is a "Group" one.
  void Closing(std::string_view EventDescription);

 private:
  TDataModule1& FModule;
};

// The case-management commands and dialog over QueryCaseManagement.
class TCaseManagementRules {
 public:
  explicit TCaseManagementRules(TDataModule1& Module) : FModule(Module) {}
  // The first case-management event code, or -1.
  int32_t DefaultEventID();
  // A new event with its defaults, shown by ShowDialog (true on OK), posted or removed.
  void AddEvent(const std::function<bool()>& ShowDialog);
  void EditEvent(const std::function<bool()>& ShowDialog);
  // After the question: the linked note (when there is one) and the event.
  void DeleteEvent();
  // Contact types ("E") or methods ("C"), in table order.
  std::vector<TCodeChoice> ContactChoices(std::string_view Usage);
  // The configured referral sources or targets.
  std::vector<std::string> Referrals(bool From);
  bool CanClose(bool Cancelled, bool HasContactType, bool HasCaseManager);
  // Called after the commands change the list (the window's enabling routine).
  std::function<void()> OnChanged;

 private:
  TDataModule1& FModule;
};

// The main window's evaluation commands over QueryNAPIS.
class TNAPISRules {
 public:
  explicit TNAPISRules(TDataModule1& Module) : FModule(Module) {}
  // Add: a new row numbered from "NSI_ADL_IADL_ID"; edit: the current row (nothing without
  // one). ShowDialog true on OK, which posts; otherwise the row's edit is cancelled.
  void AddOrEdit(bool Add, const std::function<bool()>& ShowDialog);
  // After the question: History first, then the delete.
  void Delete();
  std::function<void()> OnChanged;

 private:
  TDataModule1& FModule;
};

}  // namespace bv
