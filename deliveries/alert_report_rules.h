#pragma once
// The rules of the alert and case-management report options: their catalogues of built-in
// reports and the agency's own templates, which choices offer OK, the SQL of the shared alerts
// query for each set of choices, and the check marks kept as bit masks. Staff ids, dates and
// event codes reach the SQL as parameters or quoted by the engine's rule.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/date_time.h"

namespace bv {

struct TChoiceReportDef {
  const char* Caption;
  const char* Order;     // the order clause
  const char* Template;  // in the data directory; "" for the separator
};

// ---- Alerts
inline constexpr std::string_view AlertsUserReportPrefix = "USERREPORTALERTS";
inline constexpr int AlertsSeparatorIndex = 3;
inline constexpr int ChoiceReportBuiltIns = 8;
// The eight entries, index 3 the separator of 70 hyphens.
const std::vector<TChoiceReportDef>& AlertReportDefs();
inline const std::vector<const char*> ClientStatusItems = {"Active", "Inactive", "Waiit-Listed",
                                                           "Never Started"};

// Radio indexes of the staff or case-manager group.
enum TStaffChoice { scCurrentUser = 0, scAllUsers = 1, scSelectedUser = 2 };
enum TDueDateChoice { ddCurrentlyDue = 0, ddOverDue = 1, ddAllDueDates = 2 };

struct TAlertChoices {
  int ReportIndex = 0;
  int Staff = scCurrentUser;
  int DueDates = ddCurrentlyDue;
  bool IncompleteOnly = true;
  bool SelectedStatus = false;
  std::vector<bool> Statuses;  // by ClientStatusItems
};
// The alerts query's text; parameters Recipient_ID (integer), dBegin and dEnd (dates).
std::string AlertsSQL(const TAlertChoices& Choices);
// The separator is not runnable; a selected user must be shown; selected statuses need one.
bool AlertsOKEnabled(int ReportIndex, int Staff, bool UserShown, bool SelectedStatus,
                     bool AnyStatusChecked);

// ---- Case management
inline constexpr std::string_view CaseManagementUserReportPrefix = "USERREPORTCASEMANAGEMENT";
const std::vector<TChoiceReportDef>& CaseManagementReportDefs();
inline constexpr std::string_view EventTypeTranslationText =
    "Error encountered while translating the Event Type";

struct TCaseManagementChoices {
  int ReportIndex = 0;
  cairn::TDateTime Begin = 0, End = 0;
  int CaseManager = scCurrentUser;
  bool IncompleteOnly = true;
  // The codes of the checked event types; empty when none or all are checked.
  std::vector<std::string> EventCodes;
};
// The alerts query's text for the events; parameters dBegin (and dEnd when the dates differ)
// and Counselor_ID.
std::string CaseManagementSQL(const TCaseManagementChoices& Choices);
// A selected user must be shown.
bool CaseManagementOKEnabled(int CaseManager, bool UserShown);

// ---- Shared
// The template of a built-in entry, or of an agency's own one ("USERREPORT..." + name).
std::string ChoiceReportTemplate(const std::vector<TChoiceReportDef>& Defs, int Index,
                                 const std::string& Entry, const std::string& Directory,
                                 std::string_view Prefix);
// Check marks as a mask: item i sets bit i mod 32; and back.
uint32_t ChecksToMask(const std::vector<bool>& Checks);
std::vector<bool> MaskToChecks(uint32_t Mask, size_t Count);
uint32_t StoredMask(std::string_view Text);
// The staff choice kept: a selected user is not kept, so "All Users" stands for it.
int StoredStaffChoice(int Choice);

}  // namespace bv
