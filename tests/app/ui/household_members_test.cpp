/*
 * Tests copying one client's delivery settings to the other members of the household, first
 * through the rules object and then through its window, plus the dialog that asks for new start
 * dates. The fixture fills the database, takes a snapshot of the saved client, and points the list
 * at that client's household. Open must run before Migrate, because rows are addressed by their
 * index in the opened list. Each message box is announced with Prompt.Expect before the call that
 * raises it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include "app/data_module1.h"
#include "app/delivery_request_rules.h"
#include "app/household_members_rules.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_reset_start_date.h"
#include "app/ui/form_show_household_members.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Two string views can't be added with +, so the text is built in a std::string.
std::string Joined(std::string_view A, std::string_view B) {
  std::string Text(A);
  Text.append(B);
  return Text;
}

// The codes and the texts overlap: code O shows as "A" and code B as "E", so a displayed "A"
// doesn't mean code A. Codes without a text of their own, including E and the empty one, show
// "Other".
TEST(HouseholdMembers, FrequencyColumnText) {
  const std::pair<const char*, const char*> Cases[] = {
      {"A", "Every"}, {"O", "A"}, {"B", "E"}, {"E", "Other"}, {"M", "Other"}, {"", "Other"}};
  for (const auto& [Code, Text] : Cases) EXPECT_EQ(MemberFrequencyText(Code), Text) << Code;
}

class HouseholdMembersTest : public testing::TSqlAppTest {
 protected:
  // Household 5 holds the saved client 7 and the members 8 and 9; 9 has no client row.
  void SetUp() override {
    // The trailing blanks check that the name is trimmed: the title reads "Smith household".
    Run("insert into Households (Household_ID, Household_Name) values (5, 'Smith   ')");
    Run("insert into SERVICES (SERVICE_ID, SERVICE_DESC) values (2, 'Home Meals')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
        "DELIVERY_TYPE, SVCS_USED, ONGOING_FREQUENCY, MONDAY, DEF_RTE, HOUSEHOLD_ID) values (7, "
        "'C-7', 'Al', 'Smith', 'A', 'O', 2, 'A', true, 'R1', 5)");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, MID_NAME, LAST_NAME, STATUS, "
        "ONGOING_FREQUENCY, MONDAY, DEF_RTE, HOUSEHOLD_ID) values (8, 'C-8', 'Bo', 'J', 'Smith', "
        "'W', 'O', true, 'R5', 5)");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, HOUSEHOLD_ID) "
        "values (10, 'C-10', 'Cy', 'Smith', 5)");
    int Record = 1;
    // Client 7 is left out of the list, so persons 8, 10 and 9 stand at rows 0, 1 and 2.
    for (int Person : {7, 8, 10, 9})
      Run("insert into Household_Members (Record_ID, Household_ID, Person_ID, Role) values (" +
          std::to_string(Record++) + ", 5, " + std::to_string(Person) + ", 'Member')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // The snapshot is read from the table's current record, so the cursor must be on client 7
    // first.
    EXPECT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(int32_t(7)), {}));
    Snapshot = ReadDeliverySnapshot(Clients);
    // As the review after client 7's save leaves it: the members' own saves are not reviewed.
    Module().aIDs[TDataModule1::PriorData] = {5, 7};
    List.nHousehold_ID = 5;
    List.nCurrentPerson_ID = 7;
  }
  // Declared before List, which is constructed with it.
  TDeliveryRequestRules Requests{Module()};
  TShowHouseholdMembersRules List{Module(), Requests};
  TDeliverySnapshot Snapshot;
};

TEST_F(HouseholdMembersTest, ListsTheOtherMembersWithTheirSettings) {
  EXPECT_EQ(List.Open(), "Smith household");
  ASSERT_EQ(List.Members().size(), 3u);
  const THouseholdMemberRow& Bo = List.Members()[0];
  EXPECT_EQ(Bo.PersonID, 8);
  EXPECT_EQ(Bo.FullName, "Bo J Smith");
  EXPECT_EQ(Bo.Status, "W");
  // Bo's stored code is O, which displays as "A".
  EXPECT_EQ(Bo.Frequency, "A");
  EXPECT_EQ(Bo.DefaultRoute, "R5");
  EXPECT_EQ(Bo.ServiceDesc, "");
  EXPECT_TRUE(Bo.Days[0]);
  EXPECT_EQ(List.Members()[1].FullName, "Cy Smith");
  EXPECT_EQ(List.Members()[1].Frequency, "Other");
  // Person 9 is listed from the membership row alone, even without a client record.
  EXPECT_EQ(List.Members()[2].PersonID, 9);

  // A household ID of 0 gives an empty name and clears the rows left from the previous Open.
  List.nHousehold_ID = 0;
  EXPECT_EQ(List.Open(), " household");
  EXPECT_TRUE(List.Members().empty());
}

// Migrate returns the row to select next. Success at row 0 gives 1; row 2, the last, stays at 2
// when its client isn't found; a failed save at row 1 stays at 1.
TEST_F(HouseholdMembersTest, MigrateCopiesToTheMemberAndMovesToTheNext) {
  List.Open();
  Prompt.Expect(pkInformation, Joined(MigratedText, "Bo J Smith"));
  EXPECT_EQ(List.Migrate(0, Snapshot), 1u);
  const THouseholdMemberRow& Bo = List.Members()[0];
  EXPECT_EQ(Bo.Status, "A");
  EXPECT_EQ(Bo.ServiceDesc, "Home Meals");
  EXPECT_EQ(Bo.Frequency, "Every");
  EXPECT_EQ(Bo.DefaultRoute, "R1");

  // Member 9 has no client row.
  Prompt.Expect(pkWarning, MemberNotFoundText);
  EXPECT_EQ(List.Migrate(2, Snapshot), 2u);

  // A failing save is shown twice: by the migration, then with the window's own line.
  Requests.ClientBeforeSaveChecks = [](cairn::TDataSet&) {
    throw cairn::EDatabaseError("No route");
  };
  // Cy has no delivery days set, and the question about them is answered with no. No such question
  // is expected for Bo, whose Monday already matches the snapshot.
  Prompt.Expect(pkConfirmation, MigrateDeliveryDaysText, paNo);
  Prompt.Expect(pkError, "No route");
  Prompt.Expect(pkError, Joined(MigrationFailedText, "\r\nNo route"));
  EXPECT_EQ(List.Migrate(1, Snapshot), 1u);
  // Reopening reads the rows afresh, which shows that the failed save left nothing of the snapshot
  // in Cy's record.
  List.Open();
  EXPECT_EQ(List.Members()[1].Status, "");
  EXPECT_EQ(List.Members()[1].DefaultRoute, "");
}

TEST_F(HouseholdMembersTest, WindowShowsTheListAndMigratesTheSelectedMember) {
  TFormShowHouseholdMembers Form(List, Snapshot);
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Smith household");
  auto* Grid = Form.findChild<QTableWidget*>("GridMembers");
  auto* Migrate = Form.findChild<QPushButton*>("ButtonAdd");
  ASSERT_TRUE(Grid && Migrate);
  EXPECT_EQ(Migrate->text(), "&Migrate");
  // isVisible is also false for a button in a window that isn't shown, so this proves something
  // only because the form was shown above.
  EXPECT_FALSE(Form.findChild<QPushButton*>("ButtonRemove")->isVisible());
  EXPECT_FALSE(Form.findChild<QPushButton*>("ButtonSave")->isVisible());
  ASSERT_EQ(Grid->rowCount(), 3);
  EXPECT_EQ(Grid->item(0, 0)->text(), "Bo J Smith");
  EXPECT_EQ(Grid->horizontalHeaderItem(4)->text(), "Dates\nStart");
  EXPECT_EQ(Grid->item(0, 7)->checkState(), Qt::Checked);    // Monday
  EXPECT_EQ(Grid->item(0, 8)->checkState(), Qt::Unchecked);  // Tuesday

  Grid->selectRow(0);
  Prompt.Expect(pkInformation, Joined(MigratedText, "Bo J Smith"));
  QTest::mouseClick(Migrate, Qt::LeftButton);
  // The selection follows the row returned by Migrate, so repeated clicks walk down the list.
  EXPECT_EQ(Grid->currentRow(), 1);
  EXPECT_EQ(Grid->item(0, 1)->text(), "Home Meals");
  EXPECT_EQ(Grid->item(0, 2)->text(), "A");
}

TEST(FormResetStartDate, AsksForTheDatesAndHidesTheRecertificationRow) {
  TFormResetStartDate Form;
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Reset Start Date");
  EXPECT_EQ(Form.findChild<QLabel*>("LabelStartDate")->text(), "Meals Start Date:");
  EXPECT_EQ(Form.findChild<QLabel*>("LabelRecertificationDate")->text(), "Recertification Date:");
  auto* OK = Form.findChild<QPushButton*>("ButtonOK");
  auto* Cancel = Form.findChild<QPushButton*>("ButtonCancel");
  ASSERT_TRUE(OK && Cancel);
  // With Cancel as the default button, pressing Enter doesn't confirm the dates by accident.
  EXPECT_TRUE(Cancel->isDefault());
  EXPECT_FALSE(OK->isDefault());

  const cairn::TDateTime Start = cairn::EncodeDate(2026, 12, 21);
  Form.SetStartDate(Start);
  // Adding 90 to a date counts days: 21 December 2026 becomes 21 March 2027. Changing the start
  // date afterwards must leave this date alone.
  Form.SetRecertificationDate(Start + 90);
  EXPECT_EQ(Form.findChild<TDBDateEdit*>("RzDateTimeEditStartDate")->date(), QDate(2026, 12, 21));
  Form.findChild<TDBDateEdit*>("RzDateTimeEditStartDate")->setDate(QDate(2027, 1, 2));
  EXPECT_EQ(Form.StartDate(), cairn::EncodeDate(2027, 1, 2));
  EXPECT_EQ(Form.RecertificationDate(), Start + 90);

  Form.SetRecertificationShown(false);
  EXPECT_FALSE(Form.findChild<TDBDateEdit*>("RzDateTimeEditRecertificationDate")->isVisible());
  EXPECT_TRUE(Form.findChild<TDBDateEdit*>("RzDateTimeEditStartDate")->isVisible());

  QTest::mouseClick(OK, Qt::LeftButton);
  EXPECT_EQ(Form.result(), QDialog::Accepted);
  // OK closed the dialog, so it is shown again before Cancel is clicked, and the new result
  // replaces the accepted one.
  Form.show();
  QTest::mouseClick(Cancel, Qt::LeftButton);
  EXPECT_EQ(Form.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace bv
