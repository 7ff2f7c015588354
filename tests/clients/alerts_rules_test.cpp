/*
 * Runs the client alert rules against a database and checks what they leave in Notes,
 * Alert_Recipients, Alerts and History, and which rights, row commands, colours and sort orders
 * they answer. The fixture signs in as staff 1 and puts the Clients table on person 7, and the
 * rules take the new alert's person and creator from there. Tests change who is acting through
 * Module().iStaffID and Module().cUserRights. An answer to a question must be queued with
 * Prompt.Expect before the call that asks it, and TearDown fails the test if Prompt has recorded a
 * failure.
 */
#include "clients/alerts_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

using cairn::TDateTime;

// A fixed whole day number, so the date limits don't move with the clock. Fractions added to it
// are times of day: Today + 0.5 is noon.
constexpr TDateTime Today = 46370;

class Alerts : public testing::TClientRulesTest {
 protected:
  // Staff 1 is the signed-in Ada Admin and is the one row kept by the delete. Bob Brown and cy
  // Cole are active and Old Hand is not, which the list of offered staff depends on.
  void SetUp() override {
    SignIn("W");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS) values (7, "
        "'12.0', 'Ann', 'Bell', 'A')");
    Run("delete from Staff where Staff_ID <> 1");
    Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active) values (2, 'u2', 'Bob Brown', "
        "True)");
    Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active) values (3, 'u3', 'cy Cole', "
        "True)");
    Run("insert into Staff (Staff_ID, User_ID, Staff_Name, Active) values (4, 'u4', 'Old Hand', "
        "False)");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    // The table has to stand on person 7 before a test runs: new alerts are expected to carry
    // Person_ID 7, and the pop-up's history line the Client_ID 12.0.
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  void TearDown() override {
    // Checked before the base class tears down, while Prompt still holds what this test recorded.
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TClientRulesTest::TearDown();
  }
  // Gives one "id|code" text per recipient, such as "1|O". Sorting by id lets tests compare the
  // whole list whatever the order of insertion.
  std::vector<std::string> Recipients(int Alert) {
    return Column(
        "select Recipient_ID, Responsibility_Code from Alert_Recipients where "
        "Alert_ID = " +
        std::to_string(Alert) + " order by Recipient_ID");
  }
  int Count(const std::string& Table) {
    return std::stoi(Column("select count(*) from " + Table)[0]);
  }
  // An alert row with its recipients (id:code), due Days before today.
  int Alert(double DaysAgo, int Creator, const std::string& Status,
            const std::vector<std::pair<int, std::string>>& To, bool Note = false) {
    // AddAlert takes no creator argument. The creator comes from iStaffID, so it is switched for
    // this one call and then put back to 1, the staff member the tests act as.
    TAlertsRules Rules(Module());
    Module().iStaffID = Creator;
    // Noon of the day: DaysAgo 3 gives 46370 - 3 + 0.5 = 46367.5.
    const int ID = Rules.AddAlert(Today - DaysAgo + 0.5);
    Module().iStaffID = 1;
    // Status and subject are set by SQL because AddAlert takes just the due date. With Note set,
    // Note_Date is filled too, which makes the row a note that has a follow-up rather than a bare
    // alert.
    Run("update Notes set Status = '" + Status + "', Subject = 'S" + std::to_string(ID) + "'" +
        (Note ? ", Note_Date = Create_Date" : "") + " where Record_ID = " + std::to_string(ID));
    for (const auto& [Who, Code] : To) Rules.AddRecipient(Who, ID, Code);
    return ID;
  }
};

TEST_F(Alerts, CreateAlertAddsTheOwnerAndACancelRemovesBothAndAnswersMinusOne) {
  TAlertsRules Rules(Module());
  int Shown = 0;
  // The callback stands for the alert dialog. It runs when the row and its owner are already
  // stored, so it can read the recipients; its answer decides whether they stay.
  const int32_t Kept = Rules.CreateAlert(Today + 1, [&](int32_t ID) {
    ++Shown;
    EXPECT_EQ(Recipients(ID), std::vector<std::string>{"1|O"});
    return true;
  });
  ASSERT_GT(Kept, 0);
  EXPECT_EQ(Column("select Person_ID, Creator_ID, User, Alert_DateTime from Notes"),
            std::vector<std::string>{"7|1|Ada Admin|" + cairn::DateToStr(Today + 1)});
  // Keeps the number of the cancelled alert, since CreateAlert itself answers -1 and the test
  // still has to look for leftover recipients.
  int32_t Seen = 0;
  const int32_t Cancelled = Rules.CreateAlert(Today + 2, [&](int32_t ID) {
    Seen = ID;
    return false;
  });
  EXPECT_EQ(Cancelled, -1);
  EXPECT_GT(Seen, Kept);
  EXPECT_EQ(Count("Notes"), 1);
  EXPECT_EQ(Recipients(Seen), std::vector<std::string>{});
  // A user without a staff record makes an alert without recipients.
  Module().iStaffID = 0;
  const int32_t NoOwner = Rules.CreateAlert(Today, [](int32_t) { return true; });
  EXPECT_EQ(Recipients(NoOwner), std::vector<std::string>{});
  // Just the first callback counts, so 1 means the dialog was shown once for that alert.
  EXPECT_EQ(Shown, 1);
}

TEST_F(Alerts, TheDateRuleAcceptsOnlyDatesLessThanTenYearsBack) {
  // The limit is compared with the time of day included: 3650 days back is refused, but a quarter
  // day later, 3649.75 days back, passes. A missing date is refused and a future one is accepted.
  const struct {
    std::optional<TDateTime> Date;
    bool OK;
  } Cases[] = {{std::nullopt, false},
               {Today - 3650, false},
               {Today - 3649, true},
               {Today - 3650 + 0.25, true},
               {Today + 400, true}};
  for (const auto& C : Cases)
    EXPECT_EQ(AlertDateAllowsOK(C.Date, Today), C.OK) << (C.Date ? *C.Date - Today : 0);
}

TEST_F(Alerts, RightsFollowCreatorRecipientAndTheRightsLetterA) {
  // Acting as staff 1, Ada Admin. Being the creator gives the recipients but not the status, and
  // being a recipient gives the reverse. A matching note user counts only when the call comes from
  // the note dialog, as the fifth and sixth rows show, and there the creator gets both rights.
  const struct {
    std::string Letter;
    int32_t Creator;
    std::string NoteUser;
    bool Recipient, NoteDialog, Edit, Status;
  } Cases[] = {
      {"W", 1, "", false, false, true, false},          // creator
      {"W", 2, "", true, false, false, true},           // recipient
      {"W", 2, "", false, false, false, false},         // neither
      {"A", 2, "", false, false, true, true},           // rights "A"
      {"W", 2, "Ada Admin", false, true, true, false},  // the note is mine
      {"W", 2, "Ada Admin", false, false, false, false},
      {"W", 1, "", false, true, true, true},  // the note dialog's creator
  };
  for (const auto& C : Cases) {
    // AlertRightsFor reads the letter from the module, so it must be set before the call.
    Module().cUserRights = C.Letter;
    const TAlertRights R =
        AlertRightsFor(Module(), C.Creator, C.NoteUser, C.Recipient, C.NoteDialog);
    EXPECT_EQ(R.EditRecipients, C.Edit) << C.Letter << C.Creator << C.NoteUser;
    EXPECT_EQ(R.ChangeStatus, C.Status) << C.Letter << C.Creator << C.NoteUser;
  }
}

TEST_F(Alerts, WindowRightsByLetter) {
  // "R" is read-only yet keeps Edit and Grid, and "O" opens the window with no command at all. An
  // unknown letter is treated like an empty one: the window terminates.
  const struct {
    const char* Letter;
    bool Terminate, ReadOnly, Add, Edit, Delete, Complete, Grid;
  } Cases[] = {
      {"A", false, false, true, true, true, true, true},
      {"W", false, false, true, true, true, true, true},
      {"R", false, true, false, true, false, false, true},
      {"O", false, true, false, false, false, false, false},
      {"X", true, true, false, false, false, false, false},
      {"", true, true, false, false, false, false, false},
  };
  for (const auto& C : Cases) {
    const TAlertWindowRights R = AlertWindowRights(C.Letter);
    // Both vectors list the seven flags in the same order, so one failed comparison shows the
    // whole row.
    EXPECT_EQ(
        (std::vector<bool>{R.Terminate, R.ReadOnly, R.Add, R.Edit, R.Delete, R.MarkComplete,
                           R.Grid}),
        (std::vector<bool>{C.Terminate, C.ReadOnly, C.Add, C.Edit, C.Delete, C.Complete, C.Grid}))
        << C.Letter;
  }
}

TEST_F(Alerts, RecipientsNeedBothColumnsAndOnlyTheCreatorDeletesThem) {
  TAlertsRules Rules(Module());
  // Created by staff 2, who is also its owner, so the signed-in staff 1 has neither the creator's
  // nor a recipient's rights here.
  const int ID = Alert(0, 2, "N", {{2, "O"}});
  TAlertRecipients Editor(Module());
  Editor.Open(ID, 2, "", false);
  EXPECT_FALSE(Editor.Rights().EditRecipients);
  // The staff offered: active, not yet recipients, by name ignoring case.
  std::vector<std::string> Offered;
  // Bob Brown is already a recipient and Old Hand is inactive, which leaves Ada Admin and cy Cole.
  for (Editor.Staff().First(); !Editor.Staff().Eof(); Editor.Staff().Next())
    Offered.push_back(Editor.Staff().FieldByName("Staff_Name")->AsString());
  EXPECT_EQ(Offered.size(), 2u);
  EXPECT_EQ(Offered.back(), "cy Cole");

  // Adding needs no creator rights: EditRecipients is false here and the new row is still accepted
  // once complete.
  Editor.AddRecipient(false);
  EXPECT_EQ(Editor.Recipients().FieldByName("Responsibility_Code")->AsString(), "");
  Prompt.Expect(pkWarning, RecipientRequiredText);
  // Post warns and then aborts, but the row stays in editing. That is why the next lines can fill
  // in the missing column without adding a row again. The recipient is checked before the
  // responsibility.
  EXPECT_THROW(Editor.Recipients().Post(), cairn::EAbort);
  Editor.Recipients().FieldByName("Recipient_ID")->SetAsInteger(3);
  Prompt.Expect(pkWarning, ResponsibilityRequiredText);
  EXPECT_THROW(Editor.Recipients().Post(), cairn::EAbort);
  // The half-filled row is still pending, so CanClose(true) refuses with a message, while
  // CanClose(false) lets the window go without one.
  Prompt.Expect(pkInformation, SaveRecipientsFirstText);
  EXPECT_FALSE(Editor.CanClose(true));
  EXPECT_TRUE(Editor.CanClose(false));
  Editor.Recipients().FieldByName("Responsibility_Code")->SetAsString("C");
  // Settle(true) posts the pending row, now that both columns have a value.
  Editor.Settle(true);
  EXPECT_EQ(Recipients(ID), (std::vector<std::string>{"2|O", "3|C"}));
  // Not the creator, not rights "A": refused with the warning, nothing deleted.
  Prompt.Expect(pkWarning, NotAlertCreatorText);
  EXPECT_FALSE(Editor.DeleteRecipient());
  // The letter changes while the editor is open and the deletion is then allowed, so
  // DeleteRecipient works from the current rights and not from those found by Open.
  Module().cUserRights = "A";
  Prompt.Expect(pkConfirmation, DeleteRecipientText, paYes);
  EXPECT_TRUE(Editor.DeleteRecipient());
  EXPECT_EQ(Recipients(ID).size(), 1u);
  Editor.Close();
}

TEST_F(Alerts, TheFirstRecipientOfTheNoteDialogIsMeAsOwner) {
  // No recipients yet, which is the condition for the prefilled row below.
  const int ID = Alert(0, 1, "N", {});
  TAlertRecipients Editor(Module());
  Editor.Open(ID, 1, "Ada Admin", true);
  EXPECT_TRUE(Editor.Rights().EditRecipients);
  EXPECT_TRUE(Editor.Rights().ChangeStatus);  // the creator, in the note dialog
  Editor.AddRecipient(true);
  Editor.Settle(true);
  EXPECT_EQ(Recipients(ID), std::vector<std::string>{"1|O"});
  // A recipient exists now, so the same call leaves both columns blank for the user to fill.
  Editor.AddRecipient(true);
  EXPECT_EQ(Editor.Recipients().FieldByName("Responsibility_Code")->AsString(), "");
  EXPECT_TRUE(Editor.Recipients().FieldByName("Recipient_ID")->IsNull());
  // Settle(false) drops the unposted row; posting it would have failed on the empty recipient.
  Editor.Settle(false);
  EXPECT_EQ(Recipients(ID).size(), 1u);
}

TEST_F(Alerts, TheBrowserListsOneRowPerRecipientOfTheLastTwoYears) {
  const int Both = Alert(3, 1, "N", {{1, "O"}, {2, "C"}});
  Alert(1, 1, "N", {});            // no recipients: not listed
  Alert(731, 1, "N", {{1, "O"}});  // too old
  // Due at 46370 - 730 + 0.5 = 45640.5 and still listed, while the alert one day older falls
  // outside the range.
  const int Edge = Alert(730, 2, "I", {{3, "D"}});
  std::vector<TAlertRow> Rows = LoadAlertRows(Module(), Today - BrowseDaysBack);
  // Sorted by staff name to fix the positions checked below: Ada Admin, Bob Brown, cy Cole. The
  // alert with two recipients fills the first two rows.
  std::sort(Rows.begin(), Rows.end(),
            [](const TAlertRow& A, const TAlertRow& B) { return AlertRowLess(A, B, asStaffName); });
  ASSERT_EQ(Rows.size(), 3u);
  EXPECT_EQ(Rows[0].Record_ID, Both);
  EXPECT_EQ(Rows[0].Staff_Name, "Ada Admin");
  EXPECT_EQ(Rows[0].Responsibility_Code, "Owner");
  EXPECT_EQ(Rows[0].First_Name + " " + Rows[0].Last_Name, "Ann Bell");
  EXPECT_EQ(Rows[0].Status, "Not Started");
  EXPECT_EQ(Rows[1].Responsibility_Code, "Carbon Copy");
  EXPECT_EQ(Rows[2].Record_ID, Edge);
  EXPECT_EQ(Rows[2].Status, "In Progress");
  EXPECT_EQ(Rows[2].Responsibility_Code, "Delegated To");
}

TEST_F(Alerts, FilterColoursAndCommandsOfARow) {
  TAlertRow Row;
  Row.Creator_ID = 2;
  Row.Recipient_ID = 3;
  Row.Responsibility_Code = "Owner";
  Row.Person_ID = 7;
  // The creator (2) and an owner recipient (3) may see, delete and complete the row. A completed
  // alert leaves the list and can't be completed again, but can still be deleted. Staff number 0
  // stands for a user without a staff record and matches nobody.
  const struct {
    int32_t Me;
    bool Admin;
    std::string Status;
    bool Shown, Delete, Complete;
  } Cases[] = {
      {2, false, "Not Started", true, true, true},  // created it
      {3, false, "", true, true, true},             // owner recipient
      {4, false, "", false, false, false},          // neither
      {4, true, "", true, true, true},              // rights "A"
      {2, false, "Completed", false, true, false},  // completed
      {0, false, "", false, false, false},          // no staff record
  };
  for (const auto& C : Cases) {
    Row.Status = C.Status;
    EXPECT_EQ(AlertRowShown(Row, C.Me, C.Admin), C.Shown) << C.Me << C.Status;
    const TAlertRowCommands Commands = AlertRowCommands(&Row, C.Me, C.Admin);
    EXPECT_EQ(Commands.Delete, C.Delete) << C.Me << C.Status;
    EXPECT_EQ(Commands.MarkComplete, C.Complete) << C.Me << C.Status;
    EXPECT_TRUE(Commands.GoToClient);
  }
  // Being a recipient is not enough to delete; the responsibility has to be Owner.
  Row.Responsibility_Code = "Carbon Copy";
  EXPECT_FALSE(AlertRowCommands(&Row, 3, false).Delete);
  Row.Person_ID = 0;
  EXPECT_FALSE(AlertRowCommands(&Row, 3, false).GoToClient);
  // Without a selected row there is nothing to delete, even with rights "A".
  EXPECT_FALSE(AlertRowCommands(nullptr, 3, true).Delete);

  // Day 0 to 7 is due soon and day 8 to 365 overdue; after that, and before the due day, the row
  // has the default colour. Completion matters from day 8, where it takes the overdue colour away.
  const struct {
    double DaysAgo;
    std::string Status;
    TAlertColour Colour;
  } Colours[] = {{0, "", acDueSoon},          {7, "Completed", acDueSoon}, {8, "", acOverdue},
                 {8, "Completed", acDefault}, {365, "", acOverdue},        {366, "", acDefault},
                 {-1, "", acDefault},         {0.9, "", acDueSoon}};
  for (const auto& C : Colours) {
    Row.Status = C.Status;
    // The alert is at 0.7 of its day and the current time at 0.2, so whole days must be counted.
    // An alert for today is still due soon although its hour is yet to come, and 0.9 lands on
    // yesterday and counts as one day.
    Row.Alert_DateTime = Today - C.DaysAgo + 0.7;
    EXPECT_EQ(AlertRowColour(Row, Today + 0.2), C.Colour) << C.DaysAgo << C.Status;
  }
}

TEST_F(Alerts, SortOrdersIgnoreCaseAndTheDateOrderIsNewestFirst) {
  // A and B share a first name but for its case, and share a date, so the second sort key has to
  // decide between them.
  TAlertRow A, B, C;
  A.First_Name = "amy";
  A.Last_Name = "Zed";
  A.Record_ID = 1;
  A.Alert_DateTime = 5;
  B.First_Name = "Amy";
  B.Last_Name = "young";
  B.Record_ID = 2;
  B.Alert_DateTime = 5;
  C.First_Name = "Bea";
  C.Last_Name = "Able";
  C.Record_ID = 3;
  C.Alert_DateTime = 9;
  const auto Order = [&](TAlertSort Sort) {
    std::vector<TAlertRow> Rows{A, B, C};
    // A stable sort leaves ties in the order A, B, C. The date order expects 2 before 1, so the
    // rule itself must break the tie on date 5.
    std::stable_sort(Rows.begin(), Rows.end(), [&](const TAlertRow& X, const TAlertRow& Y) {
      return AlertRowLess(X, Y, Sort);
    });
    std::vector<int> IDs;
    for (const TAlertRow& R : Rows) IDs.push_back(R.Record_ID);
    return IDs;
  };
  EXPECT_EQ(Order(asFirstLast), (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(Order(asLastFirst), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Order(asAlertDateTime), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(Order(asAlertID), (std::vector<int>{1, 2, 3}));
  // Only "Created" has no order.
  for (const TAlertColumn& Column : AlertColumns())
    EXPECT_EQ(Column.Sort.has_value(), std::string(Column.Title) != "Created") << Column.Title;
}

TEST_F(Alerts, DeletingANotesFollowUpKeepsTheNoteAndMarkCompleteSetsC) {
  TAlertsRules Rules(Module());
  // This row has a Note_Date, so deleting its follow-up must empty the alert columns and keep the
  // row. Alone has none and is deleted as a whole.
  const int Note = Alert(2, 1, "I", {{1, "O"}, {2, "C"}}, true);
  Run("update Notes set Priority = '1', Category = 'Kept' where Record_ID = " +
      std::to_string(Note));
  const int Alone = Alert(2, 1, "N", {{1, "O"}});
  Prompt.Expect(pkConfirmation, FollowUpOfNoteText, paNo);
  // Answering No leaves both recipients in place.
  EXPECT_FALSE(Rules.DeleteFollowUp(Note, true));
  EXPECT_EQ(Recipients(Note).size(), 2u);
  Prompt.Expect(pkConfirmation, FollowUpOfNoteText, paYes);
  EXPECT_TRUE(Rules.DeleteFollowUp(Note, true));
  // Category belongs to the note and survives. Priority, Status and Alert_DateTime belong to the
  // follow-up and are cleared, hence the two empty parts before True.
  EXPECT_EQ(Column("select Category, Priority, Status, Alert_DateTime is null from Notes where "
                   "Record_ID = " +
                   std::to_string(Note)),
            std::vector<std::string>{"Kept|||True"});
  EXPECT_EQ(Recipients(Note), std::vector<std::string>{});
  Rules.MarkComplete(Alone);
  EXPECT_EQ(Column("select Status from Notes where Record_ID = " + std::to_string(Alone)),
            std::vector<std::string>{"C"});
  // With false as second argument the question has another text, and the alert row goes together
  // with its recipient. The one row left in Notes is the kept note.
  Prompt.Expect(pkConfirmation, DeleteFollowUpText, paYes);
  EXPECT_TRUE(Rules.DeleteFollowUp(Alone, false));
  EXPECT_EQ(Count("Notes"), 1);
  EXPECT_EQ(Count("Alert_Recipients"), 0);
}

TEST_F(Alerts, DeletingThePopUpWritesItsFirstFifteenCharactersToHistory) {
  // The text is cut to 15 characters first and trimmed afterwards. "Dog bites! Ring" is exactly 15
  // long, while the first 15 of "Fifteen chars  and more" end in two spaces, which are dropped.
  const struct {
    std::string Text, Event;
  } Cases[] = {{"Dog bites! Ring twice", "Pop-Up (Dog bites! Ring) deleted"},
               {"Short   ", "Pop-Up (Short) deleted"},
               {"Fifteen chars  and more", "Pop-Up (Fifteen chars) deleted"}};
  for (const auto& C : Cases) {
    Run("delete from History");
    Run("insert into Alerts (Person_ID, Note, Client_PopUp) values (7, '" + C.Text + "', True)");
    // Another person's pop-up, which must survive the deletion.
    Run("insert into Alerts (Person_ID, Note, Client_PopUp) values (8, 'other', True)");
    // Opened after the inserts, so that the query holds the pop-up of this case.
    Open("QueryGetClientAlert");
    TAlertsRules Rules(Module());
    Prompt.Expect(pkConfirmation, DeletePopUpText, paYes);
    EXPECT_TRUE(Rules.DeletePopUp());
    EXPECT_EQ(Column("select Person_ID, Client_ID, User, Event, Event_Date is null from History"),
              std::vector<std::string>{"7|12.0|Ada Admin|" + C.Event + "|True"});
    EXPECT_EQ(Column("select Person_ID from Alerts"), std::vector<std::string>{"8"});
    // Removes the other person's pop-up too, so the next case starts with an empty table.
    Run("delete from Alerts");
  }
  Prompt.Expect(pkConfirmation, DeletePopUpText, paNo);
  EXPECT_FALSE(TAlertsRules(Module()).DeletePopUp());
}

}  // namespace
}  // namespace bv
