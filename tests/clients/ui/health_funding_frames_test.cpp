/*
 * Tests the funding and health frames and the card number edit against a seeded client. The frames
 * read the module's shared tables and queries, so a test inserts its rows, opens the queries the
 * frame lists, builds the frame and calls Refresh() to fill the controls. Changing a control puts
 * the shared row into edit state, and the tests check the field there and then cancel. Health
 * dialogs go through the RunDialog hook and reports through a port with a recording printer, so
 * neither waits for a user.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "clients/funding_rules.h"
#include "clients/health_rules.h"
#include "clients/main_window_rules.h"
#include "clients/ui/frame_funding.h"
#include "clients/ui/frame_health.h"
#include "deliveries/ui/form_diet_report_criteria.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/ui/form_edit_client_cuisine.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

class Frames : public testing::TClientRulesTest {
 protected:
  // Client 7 must be the current row of TableClients, since the frames take their client from the
  // module. Its cuisine, 2, is the value the cancelled cuisine dialog has to restore.
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED, DIET_RESTR, CUISINE_ID, STATUS) "
        "values (7, '12.0', 3, 1, 2, 'A')");
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // Finds a child by type and object name. A missing one is recorded as a failure and returned as
  // null, because the fatal ASSERT macros cannot be used in a function that returns a value.
  template <class T>
  static T* Child(QWidget& Parent, const char* Name) {
    T* Found = Parent.findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
};

TEST_F(Frames, TheFundingTabListsUsesAndShowsTheRatePanelOfTheMethod) {
  // Service 0 is listed as "All Services", and the True for Monday appears as an X in column 2.
  Run("insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, REIMBURSEMENT_METHOD, MONDAY) "
      "values (7, 0, 'OAA', 'I', True)");
  // The funder's default lunch rate and the client's own dinner rate.
  Run("insert into Pricing (Person_ID, Service_ID, Fund_CD, Unit, Amount, Method) values (0, 0, "
      "'OAA', 'L', 3.5, 'F')");
  Run("insert into Pricing (Person_ID, Service_ID, Fund_CD, Unit, Amount, Method) values (7, 0, "
      "'OAA', 'D', 4.25, 'F')");
  // And the client's own rate of one meal item.
  Run("insert into Items (Item_ID, Meal_Item) values (12, 'Beef Stew')");
  // For a single item the Unit holds the item's number as text, here 12, where the meal rates hold
  // a letter such as L or D. The lists show "Beef Stew" for it.
  Run("insert into Pricing (Person_ID, Service_ID, Fund_CD, Unit, Item_ID, Amount, Method) values "
      "(7, 0, 'OAA', '12', 12, 5, 'F')");
  // Both queries are opened once the rows are in place and before Refresh() fills the grids from
  // them.
  Open("QueryFundUses");
  Open("QueryClientSpecificFundingRates");
  TFrameFunding Frame(Module());
  Frame.show();
  Frame.Refresh();
  auto* Uses = Child<QTableWidget>(Frame, "wwDBGridFundUses");
  ASSERT_EQ(Uses->rowCount(), 1);
  EXPECT_EQ(Uses->item(0, 0)->text(), "All Services");
  EXPECT_EQ(Uses->item(0, 2)->text(), "X");
  // Both rate lists name the items they rate.
  const auto Listed = [&](const char* Name) {
    auto* List = Child<QTableWidget>(Frame, Name);
    QStringList Rates;
    for (int Row = 0; Row < List->rowCount(); ++Row)
      Rates << List->item(Row, 0)->text() + " " + List->item(Row, 1)->text();
    // Sorting makes the comparison independent of the order in which the grid lists its rates.
    Rates.sort();
    return Rates;
  };
  // The service list joins the funder's default, stored under person 0, with the client's own
  // rates.
  EXPECT_EQ(Listed("wwDBGridServiceFundingRates"),
            (QStringList{"Beef Stew 5", "Dinners 4.25", "Lunches 3.5"}));
  // The lunch rate is missing here because it belongs to person 0 and not to client 7.
  EXPECT_EQ(Listed("wwDBGridClientSpecificFundingRates"),
            (QStringList{"Beef Stew 5", "Dinners 4.25"}));
  auto* Method = Child<QComboBox>(Frame, "wwDBComboBoxReimbursementMethod");
  EXPECT_EQ(Method->currentText(), "Meals or Meal Items");
  EXPECT_FALSE(Child<QGroupBox>(Frame, "GroupBoxTimeRates")->isVisibleTo(&Frame));
  EXPECT_TRUE(Child<QTabWidget>(Frame, "RzPageControllItemRates")->isVisibleTo(&Frame));
  // Filling the combo box from the row must not count as a change, or merely looking at the tab
  // would leave an edit open.
  EXPECT_EQ(Module().Query("QueryFundUses").State(), cairn::dsBrowse) << "showing edits nothing";
  // Choosing another method swaps the rate panels at once and writes T to the row, without posting
  // it.
  Method->setCurrentIndex(Method->findText("Time Period"));
  EXPECT_TRUE(Child<QGroupBox>(Frame, "GroupBoxTimeRates")->isVisibleTo(&Frame));
  EXPECT_FALSE(Child<QTabWidget>(Frame, "RzPageControllItemRates")->isVisibleTo(&Frame));
  EXPECT_EQ(Module().Query("QueryFundUses").FieldByName("REIMBURSEMENT_METHOD")->AsString(), "T");
  // Drops the pending T, so the delete below starts from the stored row in browse state.
  Module().Query("QueryFundUses").Cancel();

  // The answer has to be queued before the click, because the button asks for confirmation before
  // it deletes.
  Prompt.Expect(pkConfirmation, DeleteFundingText, paYes);
  QTest::mouseClick(Child<QPushButton>(Frame, "ButtonDeleteFundUse"), Qt::LeftButton);
  EXPECT_EQ(Uses->rowCount(), 0);
  EXPECT_TRUE(Column("select RECORD_ID from FundUses").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(Frames, ThePledgePageEditsTheClientsPledgeAndShowsThePanelOfItsMethod) {
  Run("update Clients set PLEDGE_AMOUNT = 12.5, PLEDGE_PERIOD = 'MO', PLEDGE_METHOD = 'T' where "
      "PERSON_ID = 7");
  // SetUp had already read this client, so the table must be refreshed to see the pledge written
  // by the SQL update.
  Module().Table("TableClients").Refresh();
  TFrameFunding Frame(Module());
  Frame.show();
  Frame.Refresh();
  // The pledge page must be in front first. A tab widget hides its other pages, and isVisibleTo
  // would then be false for both panels.
  Child<QTabWidget>(Frame, "RzPageControlPledgesFunding")->setCurrentIndex(1);
  EXPECT_EQ(Child<QDoubleSpinBox>(Frame, "wwDBSpinEditPledgeAmount")->value(), 12.5);
  EXPECT_EQ(Child<QComboBox>(Frame, "wwDBComboBoxPledgePeriod")->currentText(), "Month");
  EXPECT_TRUE(Child<QGroupBox>(Frame, "GroupBoxPledgedAmount")->isVisibleTo(&Frame));
  EXPECT_FALSE(Child<QGroupBox>(Frame, "GroupBoxPledgeItems")->isVisibleTo(&Frame));
  cairn::TCairnTable& Client = Module().Table("TableClients");
  EXPECT_EQ(Client.State(), cairn::dsBrowse);
  auto* Method = Child<QComboBox>(Frame, "wwDBComboBoxPledgeMethod");
  Method->setCurrentIndex(Method->findText("Meals or Meal Items"));
  EXPECT_FALSE(Child<QGroupBox>(Frame, "GroupBoxPledgedAmount")->isVisibleTo(&Frame));
  EXPECT_TRUE(Child<QGroupBox>(Frame, "GroupBoxPledgeItems")->isVisibleTo(&Frame));
  // The second change joins the edit that the method change began, so both values are pending on
  // the same row until Cancel().
  Child<QDoubleSpinBox>(Frame, "wwDBSpinEditPledgeAmount")->setValue(15);
  ASSERT_EQ(Client.State(), cairn::dsEdit);
  EXPECT_EQ(Client.FieldByName("PLEDGE_METHOD")->AsString(), "I");
  EXPECT_EQ(Client.FieldByName("PLEDGE_AMOUNT")->AsFloat(), 15);
  Client.Cancel();
}

TEST_F(Frames, TheCardEditColoursItsCheck) {
  TCardNumberEdit Edit;
  struct TCase {
    const char* Text;
    TCardColour Colour;
    QColor Shown;
  };
  // By the Luhn sum 4111111111111111 gives 30 and is valid, while the same number ending in 2
  // gives 31 and turns magenta. The number starting with 7 gives 27 and fails too, yet yellow is
  // expected, so its other fault takes precedence.
  const TCase Cases[] = {{"4111111111111112", ccMagenta, QColor(Qt::magenta)},
                         {"7111111111111111", ccYellow, QColor(Qt::yellow)},
                         {"4111111111111111", ccNormal, QPalette().color(QPalette::Base)}};
  // One edit is reused, so the last case also shows that a valid number brings back the normal
  // background after a warning colour.
  for (const TCase& C : Cases) {
    Edit.setText(C.Text);
    Edit.ValidateText();
    EXPECT_EQ(Edit.Colour(), C.Colour) << C.Text;
    EXPECT_EQ(Edit.palette().color(QPalette::Base), C.Shown) << C.Text;
  }
}

TEST_F(Frames, TheCardEditShowsTheNumberOnlyToAWriterEditingIt) {
  TCardNumberEdit Edit;
  struct TCase {
    const char* Rights;
    bool Editing;
    const char* Shown;
    bool ReadOnly;
  };
  // The whole number needs both a writing letter, A or W, and an edit in progress. Otherwise 12
  // asterisks and the last four of the 16 digits appear, and the edit is read-only so that the
  // mask cannot be typed over.
  const TCase Cases[] = {{"A", true, "4111111111111111", false},
                         {"W", true, "4111111111111111", false},
                         {"W", false, "************1111", true},
                         {"R", true, "************1111", true}};
  for (const TCase& C : Cases) {
    Edit.ShowNumber("4111111111111111", C.Rights, C.Editing);
    EXPECT_EQ(Edit.text(), C.Shown) << C.Rights << C.Editing;
    EXPECT_EQ(Edit.isReadOnly(), C.ReadOnly) << C.Rights << C.Editing;
  }
}

TEST_F(Frames, TheHealthCommandsRunTheirRulesAndTheDietReportReachesThePort) {
  Run("insert into Client_Diseases (Record_ID, Person_ID, Disease_ID, Sort_Order) values (1, 7, "
      "10, 1)");
  Run("insert into Client_Diseases (Record_ID, Person_ID, Disease_ID, Sort_Order) values (2, 7, "
      "11, 2)");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')");
  Run("insert into Cuisines (Cuisine_ID, Cuisine) values (2, 'Regular')");
  Run("insert into Cuisines (Cuisine_ID, Cuisine) values (4, 'Kosher')");
  Open("QueryClientDiseases");
  // The port is declared before the frame that uses it and so outlives it. The attached printer
  // keeps each report in Printed for the test to inspect.
  TReportPort Port;
  TRecordingPrinter Printer;
  Printer.Attach(Port);
  TFrameHealth Frame(Module(), Port);
  Frame.show();
  Frame.Refresh();
  auto* Grid = Child<QTableWidget>(Frame, "wwDBGridDiseases");
  ASSERT_EQ(Grid->rowCount(), 2);
  // Row 1 is the disease with Sort_Order 2. Moving it up exchanges the two numbers, so record 1
  // gets 2 and record 2 gets 1.
  Grid->selectRow(1);
  Frame.Action("ActionMoveDiseaseUp")->trigger();
  EXPECT_EQ(Column("select Record_ID, Sort_Order from Client_Diseases order by Record_ID"),
            (std::vector<std::string>{"1|2", "2|1"}));
  EXPECT_EQ(Grid->item(0, 0)->text(), "1");

  // A cancelled cuisine dialog puts the cuisine back.
  Frame.RunDialog = [&](QDialog& Dialog) {
    // Stands in for the user, who picks Kosher, cuisine 4, and then cancels. The client's field
    // must read 2 again afterwards.
    auto* Cuisine = Child<QComboBox>(Dialog, "wwDBLookupComboCuisine");
    Cuisine->setCurrentIndex(Cuisine->findText("Kosher"));
    return int(QDialog::Rejected);
  };
  Frame.Action("ActionEditClientCuisine")->trigger();
  EXPECT_EQ(Module().Table("TableClients").FieldByName("CUISINE_ID")->AsInteger(), 2);
  Module().Table("TableClients").Cancel();

  // The diet report with its criteria.
  QFile Template(QString::fromStdString(DataDirectoryPath(Module()) + "/DietsInUse.rtm"));
  // An empty file is enough for the template, because the test checks the recorded title and rows
  // and not the layout.
  ASSERT_TRUE(Template.open(QIODevice::WriteOnly));
  Template.close();
  Frame.RunDialog = [&](QDialog& Dialog) {
    // Casting to a reference throws if the command opens some other dialog, so a wrong window
    // cannot pass unnoticed.
    auto& Criteria = dynamic_cast<TFormDietReportCriteria&>(Dialog);
    // Entry 0 is the one seeded diet, Low Salt, whose description becomes the report's title.
    Criteria.ClickCheck(0);
    return int(QDialog::Accepted);
  };
  Frame.Action("ActionClientsBySelectedDiet")->trigger();
  ASSERT_EQ(Printer.Printed.size(), 1u);
  EXPECT_EQ(Printer.Printed[0].Title, "Low Salt");
  // The single row is for client 7, the one client the fixture adds.
  EXPECT_EQ(Printer.Printed[0].Rows.at("DBPipelineDietsInUse").size(), 1u);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
