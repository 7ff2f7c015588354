// Setting up a new agency in the running program, on a real (virtual) X display: the program
// starts on a new data directory, and the administrator opens each code-table editor from Edit >
// Table Maintenance as staff do, types a first code into it, saves and closes it; the services
// editor's "Set Default Items" gives the service its Monday items. Each window's picture stays
// in the build tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/data_module1.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "engine/access/query.h"
#include "tests/clients/ui/program_test.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// The helpers find widgets by object name and stop at a missing one with its name in the message.
// Those that use ASSERT return void, as the macro requires.
class AgencySetupScreenshot : public testing::TProgramTest {
 protected:
  // Runs Work on the modal window the next command opens, once it shows.
  static void OnNextModal(std::function<void(QDialog&)> Work) {
    // Call this before the command. A modal window runs its own event loop inside the command, and
    // this timer fires in that loop, while the command itself is still waiting. Work is moved into
    // the timer's function because OnNextModal has returned by then.
    QTimer::singleShot(0, [Work = std::move(Work)] {
      QWidget* Modal = nullptr;
      // Waits up to 200 times 10 ms, about two seconds, for a modal window to appear.
      for (int Try = 0; Try < 200 && !Modal; ++Try) {
        Modal = QApplication::activeModalWidget();
        if (!Modal) QTest::qWait(10);
      }
      // The cast gives null both for no window and for a window that is not a dialog, so one check
      // covers both.
      auto* Dialog = qobject_cast<QDialog*>(Modal);
      ASSERT_NE(Dialog, nullptr) << "no window opened";
      ASSERT_TRUE(QTest::qWaitForWindowExposed(Dialog));
      Work(*Dialog);
    });
  }
  static void Click(QWidget& Window, const char* Name) {
    // Looks for the base class, so push buttons and tool buttons are found alike.
    auto* Button = Window.findChild<QAbstractButton*>(Name);
    ASSERT_NE(Button, nullptr) << Name;
    QTest::mouseClick(Button, Qt::LeftButton);
  }
  static void Type(QWidget& Window, const char* Name, const char* Text) {
    auto* Edit = Window.findChild<QLineEdit*>(Name);
    ASSERT_NE(Edit, nullptr) << Name;
    Edit->setFocus();
    // Sends key presses instead of setting the text, so the field goes through the same editing
    // signals as when staff type.
    QTest::keyClicks(Edit, Text);
  }
  static void Choose(QWidget& Window, const char* Name, const char* Text) {
    auto* Combo = Window.findChild<QComboBox*>(Name);
    ASSERT_NE(Combo, nullptr) << Name;
    // findText wants the exact text by default and gives -1 when there is none, which the check
    // below turns into a failure naming the text.
    const int Index = Combo->findText(Text);
    ASSERT_GE(Index, 0) << Text;
    Combo->setCurrentIndex(Index);
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so it is
    // emitted by hand for handlers that wait for it.
    emit Combo->activated(Index);
  }
  static void Picture(QWidget& Window, const char* Name) {
    QTest::qWait(30);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), QString("setup_") + Name + ".png");
  }
  // Returns the first row with its fields joined by "|", such as "1|Moved away", or an empty
  // string when there is no row. The shared query is closed before and after, so each call can
  // give it a new text.
  std::string Value(TDataModule1& Module, const std::string& SQL) {
    cairn::TCairnQuery& Query = Module.Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    std::string Text;
    for (int I = 0; !Query.IsEmpty() && I < Query.FieldCount(); ++I)
      Text += (I ? "|" : "") + Query.Fields()[I]->AsString();
    Query.Close();
    return Text;
  }
};

TEST_F(AgencySetupScreenshot, TheAdministratorKeysTheFirstCodesThroughTheMenus) {
  {
    // Writes the agency's settings through a data module of its own, closed again before the
    // program starts and opens the same directory. The block keeps the two references from being
    // used after that.
    TDataModule1& Seed = OpenDataModule();
    cairn::TCairnQuery& Query = Seed.Query("QueryGeneric");
    // Monday to Friday are the delivery days; the count of five default items at the end depends
    // on them.
    Query.SetSQLText(
        "update Config set ORGANIZATN = 'Meals on Main', POSTAL_FORMAT = 'USA', DMON = true, "
        "DTUE = true, DWED = true, DTHU = true, DFRI = true");
    Query.ExecSQL();
    CloseDataModule();
  }
  TProgramOptions Options = AdministratorOptions(Prompt);
  TProgram Program(Options);
  Program.Start();
  TFormClients& Main = *Program.FormClients();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Main));
  TDataModule1& Module = Program.DataModule1();

  // The order of the steps matters: the services editor picks a funding source and its default
  // items pick a meal item, so both must have been stored by earlier steps.
  struct TStep {
    const char* Item;  // the menu item
    const char* Picture;
    // Fills in the fields only; the loop below takes the picture, saves and closes.
    std::function<void(QDialog&)> Keys;
  } Steps[] = {
      {"StopReasons1", "stop_reasons",
       [](QDialog& W) {
         Click(W, "NavigatorInsert");
         Type(W, "DBEditStopReason", "Moved away");
       }},
      {"EventTypes1", "event_codes",
       [](QDialog& W) {
         Click(W, "NavigatorInsert");
         Type(W, "DBEditEventDesc", "Nutrition counseling");
         // The choice is stored as a number, -1, which the check on EventCds reads back.
         Choose(W, "wwDBComboBoxService", "Case Management");
       }},
      {"StaffMembers1", "staff",
       [](QDialog& W) {
         Click(W, "NavigatorInsert");
         Type(W, "DBEditStaffName", "Dee Driver");
       }},
      {"Locations1", "locations",
       [](QDialog& W) {
         Click(W, "NavigatorInsert");
         Type(W, "DBEditLocation", "Main Kitchen");
         Type(W, "DBEditLocationCode", "MK");
         Type(W, "DBEditLocationZip", "62701");
       }},
      {"Routes1", "routes",
       [](QDialog& W) {
         Click(W, "NavigatorInsert");
         Type(W, "DBEditRouteID", "N1");
         Type(W, "DBEditRouteDesc", "North loop");
         Choose(W, "wwDBComboBoxRouteType", "Driving");
       }},
      {"FundingSources1", "funding_sources",
       [](QDialog& W) {
         Click(W, "NavigatorInsert");
         Type(W, "DBEditFundCode", "OAA");
         Type(W, "DBEditFundSource", "Older Americans Act");
         // This and the next choice are stored as the codes 3 and I, not as the words shown.
         Choose(W, "wwDBComboBoxBilledParty", "Third Party");
         Choose(W, "wwDBComboBoxReimbursementType", "Meals or Meal Items");
       }},
      {"MealItems1", "meal_items",
       [](QDialog& W) {
         Click(W, "NavigatorInsert");
         Type(W, "DBEditMealItem", "Hot lunch");
         Choose(W, "wwDBComboBoxMeal", "Lunch");
       }},
      {"AvailableServices1", "services",
       [](QDialog& W) {
         Click(W, "NavigatorInsert");
         Type(W, "DBEditServiceDesc", "Home Delivered Meals");
         Choose(W, "wwDBComboBoxServiceType", "Delivery Service");
         Choose(W, "wwDBComboBoxFrequency", "Ongoing");
         Choose(W, "wwDBLookupComboDefaultFunding", "Older Americans Act");
         // Saved here, not left to the loop, so that the service is stored before its default
         // items are opened. The loop presses the same button again after the picture.
         Click(W, "NavigatorPost");
         // Its Monday items, through "Set Default Items".
         OnNextModal([](QDialog& Items) {
           Click(Items, "BitBtnAddItem");
           Choose(Items, "wwDBLookupComboItem", "Hot lunch");
           // Copies Monday's item to the other four delivery days, which makes five rows from one
           // entry.
           Click(Items, "BitBtnDupeMonday");
           Picture(Items, "default_items");
           Click(Items, "ButtonClose");
         });
         // Emitting the label's signal stands in for a click on its link. The work on the items
         // window was set up first, because this call waits until that window closes.
         W.findChild<QLabel*>("LabelSetDefaultItems")->linkActivated("#");
       }},
  };
  for (TStep& Step : Steps) {
    SCOPED_TRACE(Step.Item);
    QAction* Item = Main.MenuItem(Step.Item);
    ASSERT_NE(Item, nullptr);
    ASSERT_TRUE(Item->isEnabled());
    // Can be captured by reference because trigger() returns only after the modal window has
    // closed. It stays false if the menu item opens nothing.
    bool Shown = false;
    OnNextModal([&](QDialog& Window) {
      Shown = true;
      Step.Keys(Window);
      // Taken before the final save, so the picture shows the record as it was keyed.
      Picture(Window, Step.Picture);
      Click(Window, "NavigatorPost");
      Click(Window, "ButtonClose");
    });
    Item->trigger();
    EXPECT_TRUE(Shown);
  }
  EXPECT_EQ(Value(Module, "select STOP_ID, STOP_REASON from StopReasons"), "1|Moved away");
  EXPECT_EQ(Value(Module, "select EVENT_ID, SERVICE_ID from EventCds"), "1|-1");
  // The new member is number 2, so the row is picked by number and not taken as the first in the
  // table.
  EXPECT_EQ(Value(Module, "select Staff_ID, Staff_Name from Staff where Staff_ID = 2"),
            "2|Dee Driver");
  EXPECT_EQ(Value(Module, "select LOCATION_ID, LOCATION_CD from Locations"), "1|MK");
  EXPECT_EQ(Value(Module, "select ROUTE_ID, ROUTE_TYPE from Routes"), "N1|D");
  EXPECT_EQ(Value(Module, "select FUND_ID, BILLED_PARTY, REIMBURSEMENT_METHOD from Fundsrcs"),
            "1|3|I");
  EXPECT_EQ(Value(Module, "select ITEM_ID, MEAL_ITEM from Items where ITEM_ID = 1"), "1|Hot lunch");
  // No step keys item 0; it is in the table besides the item keyed above, which is why that one is
  // selected by its number.
  EXPECT_EQ(Value(Module, "select count(*) from Items where ITEM_ID = 0"), "1")
      << "the reserved item";
  // The single choice of funding fills two fields: the code OAA and the number 1, the FUND_ID
  // checked above.
  EXPECT_EQ(Value(Module,
                  "select SERVICE_ID, SERVICE_TYPE, DEFAULT_FUNDING_CD, DEFAULT_FUNDING_SOURCE "
                  "from Services"),
            "1|D|OAA|1");
  // Person 0 marks the rows that belong to the service and not to a client.
  EXPECT_EQ(Value(Module, "select count(*) from Default_Items where PERSON_ID = 0 and ITEM_ID = 1"),
            "5")
      << "Monday and its copies to Tuesday to Friday";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
