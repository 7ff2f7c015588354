/*
 * Builds the SQL of the alert and case management reports from the user's choices, and holds the
 * small rules around them: when OK may be pressed, which template file to use and how ticked boxes
 * are stored as bits. Both SQL functions collect lines, add a condition for each choice that
 * narrows the result and finish with the order text of a built-in report. A parameter appears only
 * along with its condition, so the caller must bind just those the choices bring in.
 */
#include "deliveries/alert_report_rules.h"

#include <charconv>
#include <cmath>

#include "deliveries/delivery_report_rules.h"
#include "engine/access/engine.h"

namespace bv {

const std::vector<TChoiceReportDef>& AlertReportDefs() {
  // Static and built before Defs, whose separator entry is made from its c_str(), so the
  // characters stay valid as long as the list.
  static const std::string Separator(70, '-');
  static const std::vector<TChoiceReportDef> Defs = {
      {"Reminders, by Staff Member / Due Date / Client",
       "order by Alert_Recipients.Recipient_ID, Notes.Alert_DateTime, Clients.Last_Name, "
       "Clients.First_Name NoCase ",
       "AlertsStaffDueClient.rtm"},
      {"Reminders, by Staff Member / Client / Due Date",
       "order by Alert_Recipients.Recipient_ID, Clients.Last_Name, Clients.First_Name, "
       "Notes.Alert_DateTime NoCase  ",
       "AlertsStaffClientDue.rtm"},
      {"Reminders, by Department / Due Date / Client",
       "order by Notes.Department, Notes.Alert_DateTime, Clients.Last_Name, Clients.First_Name "
       "NoCase ",
       "AlertsDeptDueClient.rtm"},
      {Separator.c_str(), "", ""},
      {"Details, by Staff Member / Due Date / Client",
       "order by Alert_Recipients.Recipient_ID, Notes.Alert_DateTime, Clients.Last_Name, "
       "Clients.First_Name NoCase",
       "AlertDetailsStaffDueClient.rtm"},
      {"Details, by Staff Member / Client / Due Date",
       "order by Alert_Recipients.Recipient_ID, Clients.Last_Name, Clients.First_Name, "
       "Notes.Alert_DateTime NoCase ",
       "AlertDetailsStaffClientDue.rtm"},
      {"Details, by Client / Due Date / Staff Member",
       "order by Clients.Last_Name, Clients.First_Name, Notes.Alert_DateTime, "
       "Alert_Recipients.Recipient_ID NoCase  ",
       "AlertDetailsClientDueStaff.rtm"},
      {"Details, by Department / Due Date",
       "order by Notes.Department, Notes.Alert_DateTime, Clients.Last_Name, Clients.First_Name "
       "NoCase ",
       "AlertDetailsDeptDueClient.rtm"},
  };
  return Defs;
}

const std::vector<TChoiceReportDef>& CaseManagementReportDefs() {
  // CaseManagementSQL tests for indexes 6 and 7 by number to limit the two referral reports, so
  // these must keep their places.
  static const std::vector<TChoiceReportDef> Defs = {
      {"Case Management Events, by Case Manager / Client",
       " order by CaseManager, Clients.Last_Name, Clients.First_Name  NoCase ",
       "CaseManagementByCaseManagerClient.rtm"},
      {"Case Management Events, by Case Manager / Date",
       " order by CaseManager, Events.Event_Date, Clients.Last_Name NoCase ",
       "CaseManagementByCaseManagerDate.rtm"},
      {"Case Management Events, by Client / Date ",
       " order by Clients.Last_Name, Clients.First_Name, Events.Event_Date  NoCase  ",
       "CaseManagementByClientDate.rtm"},
      {"Case Management Events, by Client / Case Manager",
       " order by Clients.Last_Name, Clients.First_Name, CaseManager  NoCase  ",
       "CaseManagementByClientCaseManager.rtm"},
      {"Case Management Events, by Date / Client",
       " order by Events.Event_Date, Clients.Last_Name, Clients.First_Name NoCase ",
       "CaseManagementByDateClient.rtm"},
      {"Case Management Events, by Date / Case Manager",
       "order by Events.Event_Date, CaseManager NoCase", "CaseManagementByDateCaseManager.rtm"},
      {"Referrals Received",
       " order by Events.Referred_From, Clients.Last_Name, Clients.First_Name NoCase  ",
       "ReferralsReceived.rtm"},
      {"Referrals Made",
       " order by Events.Referred_To, Clients.Last_Name, Clients.First_Name NoCase ",
       "ReferralsMade.rtm"},
  };
  return Defs;
}

std::string AlertsSQL(const TAlertChoices& C) {
  // Outer joins keep notes without a recipient, client or staff row, and a note with two
  // recipients gives two rows.
  std::vector<std::string> L = {
      " Select Notes.Record_ID, Notes.Person_ID, Notes.Alert_DateTime, Notes.Department, "
      "Notes.Category, Notes.Status, Notes.Subject, Notes.Note,",
      " Alert_Recipients.Recipient_ID, Clients.Last_Name, Clients.First_Name, ",
      " if ((Notes.Priority = 'L') then 'Low' else if ((Notes.Priority = 'M') then 'Medium' else "
      "if ((Notes.Priority = 'H') then 'High' else ''))) as Priority_Translated, ",
      // The recipient's name, which the reports by staff member print for the staff id.
      " Staff.Staff_Name ",
      " from Notes left Outer join Alert_Recipients on Notes.Record_ID = "
      "Alert_Recipients.Alert_ID ",
      "            Left Outer join Clients on Notes.Person_ID = Clients.Person_ID ",
      "            Left Outer join Staff on Alert_Recipients.Recipient_ID = Staff.Staff_ID ",
      " where (Notes.Alert_DateTime is not null) "};
  if (C.Staff != scAllUsers) L.emplace_back("and Alert_Recipients.Recipient_ID = :Recipient_ID");
  if (C.DueDates == ddCurrentlyDue)
    L.emplace_back("and Notes.Alert_DateTime >= :dBegin and Notes.Alert_DateTime <= :dEnd");
  else if (C.DueDates == ddOverDue)
    L.emplace_back("and Notes.Alert_DateTime < :dBegin ");
  // A note without a status is incomplete: a comparison with null never holds.
  if (C.IncompleteOnly) L.emplace_back("and ((Notes.Status is null) or not (Notes.Status = 'C')) ");
  if (C.SelectedStatus) {
    std::string Terms;
    // The status code is the first character of the item's text, and the shorter of the two lists
    // ends the loop. Two ticked items give two terms joined by or; with none ticked the filter is
    // left out, as empty brackets would be invalid SQL.
    for (size_t I = 0; I < C.Statuses.size() && I < ClientStatusItems.size(); ++I) {
      if (!C.Statuses[I]) continue;
      if (!Terms.empty()) Terms += " or ";
      Terms += " (Clients.Status = '" + std::string(1, ClientStatusItems[I][0]) + "')";
    }
    if (!Terms.empty()) {
      L.emplace_back(" and ( ");
      L.push_back(Terms);
      L.emplace_back("     ) ");
    }
  }
  if (C.ReportIndex >= 0 && C.ReportIndex < ChoiceReportBuiltIns)
    L.emplace_back(AlertReportDefs()[size_t(C.ReportIndex)].Order);
  return LinesText(L);
}

// Refuses the separator and an empty selection first, then a selected-user report without a user,
// then a status filter with nothing ticked, which AlertsSQL would leave out and so report on every
// status.
bool AlertsOKEnabled(int ReportIndex, int Staff, bool UserShown, bool SelectedStatus,
                     bool AnyStatusChecked) {
  if (ReportIndex == AlertsSeparatorIndex || ReportIndex < 0) return false;
  if (Staff == scSelectedUser && !UserShown) return false;
  return !SelectedStatus || AnyStatusChecked;
}

std::string CaseManagementSQL(const TCaseManagementChoices& C) {
  std::vector<std::string> L = {
      " select Events.Person_ID, Events.Event_Date, Events.Counselor_ID, Events.Event_ID, "
      "Events.Loc_Code, ",
      " Events.Contact_Type, Events.Contact_Method, Events.Time_Spent, Events.Comments, "
      "Events.Note_ID, Events.Referred_From, ",
      " Events.Referred_To, Events.fllw_up_dt, Events.fllw_compl, Events.staff_member as "
      "DataEntry, Events.Create_Date, Events.Last_Updated, ",
      " Clients.First_Name, Clients.Last_Name, Clients.Client_ID, Staff.Staff_Name as "
      "CaseManager, Notes.Note  ",
      " from Events join Clients on Events.Person_ID = Clients.Person_ID ",
      "             join Staff on Events.Counselor_ID = Staff.Staff_ID ",
      "             left outer join Notes on Events.Note_ID = Notes.Record_ID ", " where (  ",
      // Parenthesised as a whole, so that a referral condition holds for both kinds of event.
      " ((Events.Event_ID = -1) or (Events.Event_ID in ",
      "         (Select Event_ID from EventCds Left Outer join Services on EventCds.Service_ID = "
      "Services.Service_ID where (services.service_type = 'M') or (EventCds.Service_ID = -1) ))) "};
  if (C.ReportIndex == 6) L.emplace_back(" and (Events.Referred_From is not null) ");
  if (C.ReportIndex == 7) L.emplace_back(" and (Events.Referred_To is not null) ");
  // Closes the bracket opened at "where ("; a referral condition must be added before it.
  L.emplace_back(" ) ");
  // The whole part of these values is the day: 45000.25 and 45000.75 both truncate to 45000 and
  // give the equality test, which has no :dEnd to bind.
  if (std::trunc(C.Begin) != std::trunc(C.End))
    L.emplace_back(" and Events.Event_Date >= :dBegin and Events.Event_Date <= :dEnd ");
  else
    L.emplace_back(" and Events.Event_Date = :dBegin ");
  if (C.CaseManager != scAllUsers) L.emplace_back("and Events.Counselor_ID = :Counselor_ID");
  // An event whose Fllw_Compl was never entered counts as incomplete.
  if (C.IncompleteOnly)
    L.emplace_back("and ((Events.Fllw_Compl is null) or not (Events.Fllw_Compl = True)) ");
  if (!C.EventCodes.empty()) {
    std::string Terms;
    // Codes go into the text itself and not as parameters, hence QuotedSQLStr. Two codes give two
    // terms joined by or; an empty list adds no filter.
    for (const std::string& Code : C.EventCodes) {
      if (!Terms.empty()) Terms += " or ";
      Terms += " (Events.Contact_Type = " + cairn::TCairnEngine::QuotedSQLStr(Code) + ")";
    }
    L.emplace_back(" and ( ");
    L.push_back(Terms);
    L.emplace_back("     ) ");
  }
  if (C.ReportIndex >= 0 && C.ReportIndex < ChoiceReportBuiltIns)
    L.emplace_back(CaseManagementReportDefs()[size_t(C.ReportIndex)].Order);
  return LinesText(L);
}

bool CaseManagementOKEnabled(int CaseManager, bool UserShown) {
  return CaseManager != scSelectedUser || UserShown;
}

// An index within Defs names a built-in file; any other goes to UserReportFile. The alert
// separator has an empty template and would give the bare folder, so AlertsOKEnabled has to rule
// it out beforehand.
std::string ChoiceReportTemplate(const std::vector<TChoiceReportDef>& Defs, int Index,
                                 const std::string& Entry, const std::string& Directory,
                                 std::string_view Prefix) {
  if (Index >= 0 && Index < int(Defs.size())) {
    std::string Folder = Directory;
    if (!Folder.empty() && Folder.back() != '/') Folder += '/';
    return Folder + Defs[size_t(Index)].Template;
  }
  return UserReportFile(Directory, Prefix, Entry);
}

uint32_t ChecksToMask(const std::vector<bool>& Checks) {
  uint32_t Mask = 0;
  for (size_t I = 0; I < Checks.size(); ++I)
    if (Checks[I]) Mask |= uint32_t(1) << (I % 32);
  return Mask;
}

// Inverse of ChecksToMask for up to 32 items: 5 with a Count of 3 gives on, off, on.
std::vector<bool> MaskToChecks(uint32_t Mask, size_t Count) {
  std::vector<bool> Checks(Count, false);
  for (size_t I = 0; I < Count; ++I) Checks[I] = (Mask >> (I % 32)) & 1;
  return Checks;
}

uint32_t StoredMask(std::string_view Text) {
  // An older signed value reads as its bits.
  int64_t Value = 0;
  // The text must be a number from end to end, or the result is 0, which ticks nothing. Parsing in
  // 64 bits takes both forms: -1 and 4294967295 each become all 32 bits set.
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
  if (Text.empty() || Error != std::errc() || End != Text.data() + Text.size()) return 0;
  return uint32_t(Value);
}

int StoredStaffChoice(int Choice) {
  // A selected user comes back as all users, since the choice alone does not say which user it
  // was.
  return Choice == scSelectedUser ? scAllUsers : Choice;
}

}  // namespace bv
