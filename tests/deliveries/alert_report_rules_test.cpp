// The alert and case-management report rules: the SQL each choice adds, the OK rules, the
// catalogues' separator and templates, and the check marks kept as bit masks.

#include "deliveries/alert_report_rules.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// The search is exact: case, blanks and line breaks all count, so the expected fragments below
// also pin the spacing of the SQL.
bool Has(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

// Builds the alert SQL once for each row of choices and looks for the fragments that must appear
// and those that must not. The rows cover the three staff choices and the three due-date choices;
// a range needs :dBegin and :dEnd, overdue needs :dBegin alone, and all due dates needs neither.
TEST(AlertReportRules, EachChoiceAddsItsLine) {
  struct TCase {
    int Staff, Due;
    bool Incomplete, Selected;
    // The position of a check picks the status. In the third case true, false, true, true yields
    // A, W and N, joined by "or", and the second position adds nothing. In the last case nothing
    // is checked, so the status clause is left out although Selected is true.
    std::vector<bool> Statuses;
    std::vector<std::string> Says, Omits;
  } Cases[] = {
      {scCurrentUser,
       ddCurrentlyDue,
       true,
       false,
       {},
       {"and Alert_Recipients.Recipient_ID = :Recipient_ID",
        "and Notes.Alert_DateTime >= :dBegin and Notes.Alert_DateTime <= :dEnd",
        "and ((Notes.Status is null) or not (Notes.Status = 'C')) "},
       {"Clients.Status"}},
      {scSelectedUser,
       ddOverDue,
       false,
       false,
       {},
       {"Recipient_ID = :Recipient_ID", "and Notes.Alert_DateTime < :dBegin \n"},
       {":dEnd", "Notes.Status = 'C'"}},
      {scAllUsers,
       ddAllDueDates,
       false,
       true,
       {true, false, true, true},
       {" and ( \n (Clients.Status = 'A') or  (Clients.Status = 'W') or  (Clients.Status = 'N')\n  "
        "   ) \n"},
       {":Recipient_ID", ":dBegin"}},
      {scAllUsers,
       ddAllDueDates,
       true,
       true,
       {false, false, false, false},
       {},
       {"Clients.Status", ":Recipient_ID"}},
  };
  for (const TCase& C : Cases) {
    // Names the staff and due-date numbers in a failure message, since the loop would otherwise
    // not tell which case failed.
    SCOPED_TRACE(std::to_string(C.Staff) + " " + std::to_string(C.Due));
    TAlertChoices Choices;
    // Must stay the same index as the one whose Order is compared at the end of the loop.
    Choices.ReportIndex = 1;
    Choices.Staff = C.Staff;
    Choices.DueDates = C.Due;
    Choices.IncompleteOnly = C.Incomplete;
    Choices.SelectedStatus = C.Selected;
    Choices.Statuses = C.Statuses;
    const std::string SQL = AlertsSQL(Choices);
    // These three fragments do not depend on the choices, so they are expected for each case.
    EXPECT_TRUE(Has(SQL, " where (Notes.Alert_DateTime is not null) \n")) << SQL;
    EXPECT_TRUE(Has(SQL, " Staff.Staff_Name \n")) << SQL;
    EXPECT_TRUE(Has(SQL, "Left Outer join Staff on Alert_Recipients.Recipient_ID = Staff.Staff_ID"));
    for (const std::string& Part : C.Says) EXPECT_TRUE(Has(SQL, Part)) << Part << "\n" << SQL;
    for (const std::string& Part : C.Omits) EXPECT_FALSE(Has(SQL, Part)) << Part << "\n" << SQL;
    // The order clause has to come last, after the conditions the choices add; a condition
    // appended behind it would be invalid SQL.
    EXPECT_TRUE(SQL.ends_with(std::string(AlertReportDefs()[1].Order) + "\n"));
  }
}

// Calls the OK rules with one argument changed at a time, so that each refusal can be traced to a
// single cause.
TEST(AlertReportRules, TheSeparatorAndAMissingChoiceRefuseOK) {
  EXPECT_EQ(AlertReportDefs()[AlertsSeparatorIndex].Caption, std::string(70, '-'));
  // All users needs no further pick and no status limit is on, so the index of the separator alone
  // causes the refusal.
  EXPECT_FALSE(AlertsOKEnabled(AlertsSeparatorIndex, scAllUsers, false, false, false));
  // The same call is made twice with a selected user, and the third argument alone turns the
  // refusal into acceptance.
  EXPECT_FALSE(AlertsOKEnabled(0, scSelectedUser, false, false, false));
  EXPECT_TRUE(AlertsOKEnabled(0, scSelectedUser, true, false, false));
  // With the fourth argument true the fifth decides: false refuses, true accepts, even for index
  // 9.
  EXPECT_FALSE(AlertsOKEnabled(0, scCurrentUser, false, true, false));
  EXPECT_TRUE(AlertsOKEnabled(9, scCurrentUser, false, true, true));
  EXPECT_FALSE(CaseManagementOKEnabled(scSelectedUser, false));
  EXPECT_TRUE(CaseManagementOKEnabled(scAllUsers, false));
}

// Changes one set of choices step by step and rebuilds the SQL: report 6 asks for Referred_From,
// report 7 for Referred_To, and index 9 adds no order clause.
TEST(CaseManagementRules, DatesManagersCompletionReferralsAndQuotedEventCodes) {
  // CaseManager and IncompleteOnly are left at their defaults here, and the first SQL is still
  // expected to contain the :Counselor_ID and Fllw_Compl conditions.
  TCaseManagementChoices C;
  C.ReportIndex = 6;
  // With equal dates the SQL compares with "= :dBegin" and has no :dEnd; one day apart, as set
  // further down, it becomes a range from :dBegin to :dEnd.
  C.Begin = C.End = cairn::EncodeDate(2026, 12, 14);
  // The second code holds a quote, which must be doubled inside the SQL literal: O' becomes 'O'''.
  C.EventCodes = {"PH", "O'"};
  std::string SQL = CaseManagementSQL(C);
  // The event kinds as one condition, so that the referral holds for both.
  EXPECT_TRUE(Has(SQL, " ((Events.Event_ID = -1) or (Events.Event_ID in \n")) << SQL;
  // One long fragment fixes the order of the conditions as well as their text: referral, date,
  // counselor, completion, event codes.
  EXPECT_TRUE(Has(SQL,
                  "(EventCds.Service_ID = -1) ))) \n and (Events.Referred_From is not null) \n ) "
                  "\n and Events.Event_Date = :dBegin \nand Events.Counselor_ID = :Counselor_ID\n"
                  "and ((Events.Fllw_Compl is null) or not (Events.Fllw_Compl = True)) \n and ( "
                  "\n (Events.Contact_Type = 'PH') or  (Events.Contact_Type = 'O''')\n     ) \n"))
      << SQL;
  EXPECT_TRUE(SQL.ends_with(std::string(CaseManagementReportDefs()[6].Order) + "\n"));
  C.ReportIndex = 7;
  C.End = C.Begin + 1;
  C.CaseManager = scAllUsers;
  C.IncompleteOnly = false;
  C.EventCodes.clear();
  SQL = CaseManagementSQL(C);
  EXPECT_TRUE(Has(SQL, " and (Events.Referred_To is not null) "));
  EXPECT_TRUE(Has(SQL, " and Events.Event_Date >= :dBegin and Events.Event_Date <= :dEnd "));
  // These fragments belong to the first SQL and must be gone once the manager, completion, codes
  // and report have been changed.
  for (const char* Part :
       {":Counselor_ID", "Fllw_Compl = True", "Contact_Type =", "Referred_From is"})
    EXPECT_FALSE(Has(SQL, Part)) << Part;
  C.ReportIndex = 9;  // an agency's own: no order
  EXPECT_FALSE(Has(CaseManagementSQL(C), "order by"));
}

// Checks the stored form of the choices: a bit mask for the check boxes, a reduced staff choice,
// and the template path of a report.
TEST(ChoiceReportRules, ChecksKeepTheirBitModulo32AndASelectedUserIsKeptAsAllUsers) {
  std::vector<bool> Checks(40, false);
  // Boxes 33 and 34 fall on bits 33 % 32 = 1 and 34 % 32 = 2. Box 1 shares its bit with 33, so
  // three checks give two bits, a mask of 6.
  Checks[1] = Checks[33] = Checks[34] = true;
  const uint32_t Mask = ChecksToMask(Checks);
  EXPECT_EQ(Mask, (1u << 1) | (1u << 2));
  const std::vector<bool> Back = MaskToChecks(Mask, 40);
  // Reading back checks every box whose bit is set: 1, 2, 33 and 34. Box 2 thus comes back checked
  // although it was not checked before.
  for (size_t I = 0; I < 40; ++I) EXPECT_EQ(Back[I], I % 32 == 1 || I % 32 == 2) << I;
  // The highest bit, 2147483648, does not fit a signed 32-bit number, while the text -1 stands for
  // all 32 bits. Text that is no number gives an empty mask.
  EXPECT_EQ(StoredMask(std::to_string(1u << 31)), 1u << 31);
  EXPECT_EQ(StoredMask("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(StoredMask("x"), 0u);
  EXPECT_EQ(StoredStaffChoice(scSelectedUser), scAllUsers);
  EXPECT_EQ(StoredStaffChoice(scCurrentUser), scCurrentUser);
  // Index 0 takes its file name from the catalogue, so the empty caption does not matter. Index 8
  // builds it from the prefix and the caption without its " (User-Defined)" ending.
  EXPECT_EQ(ChoiceReportTemplate(AlertReportDefs(), 0, "", "/data", AlertsUserReportPrefix),
            "/data/AlertsStaffDueClient.rtm");
  EXPECT_EQ(ChoiceReportTemplate(AlertReportDefs(), 8, "Mine (User-Defined)", "/nowhere",
                                 AlertsUserReportPrefix),
            "/nowhere/USERREPORTALERTSMine.rtm");
}

}  // namespace
}  // namespace bv
