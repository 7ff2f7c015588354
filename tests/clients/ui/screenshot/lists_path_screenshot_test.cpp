// The staff's path through the list module in the running program on a virtual X display: the
// main window's Sandivore opens the lists window, a new list is named and saved, its members
// window adds the active clients, and the list is fulfilled into requests for a date. A picture
// of each window stays in the build tree.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/db_date_edit.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/program_start.h"
#include "engine/access/query.h"
#include "lists/list_fulfilment.h"
#include "lists/member_additions.h"
#include "lists/ui/form_add_list_members.h"
#include "lists/ui/form_list_fulfillment_options.h"
#include "lists/ui/form_list_members.h"
#include "lists/ui/form_lists.h"
#include "tests/clients/ui/program_test.h"
#include "tests/support/app_fixture.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

// Drives the running program by clicks and typed keys, from the main window's menu to the stored
// delivery requests, which are read back at the end. The clients and the service are written first
// through a separate data module, closed before the program starts. Dialogs are worked by hooks:
// OnDialogShown is set before the click that opens the dialog, and the hook does the clicking
// inside it. The steps build on one another, so their order matters.
class ListsPathScreenshot : public testing::TProgramTest {
 protected:
  void Seed() {
    TDataModule1& Seed = OpenDataModule();
    cairn::TCairnQuery& Query = Seed.Query("QueryGeneric");
    // Clients 1 and 2 have status A and client 3 has S, which is why the counts further down are 2
    // and client 3 gets no request.
    for (const char* Row : {"(1, 'C1001', 'Maeve', 'O''Brien', 'A', 'O', 1, 'R1', 3)",
                            "(2, 'C1002', 'Tomas', 'Reyes', 'A', 'E', 1, 'R2', 1)",
                            "(3, 'C1003', 'Ines', 'Park', 'S', 'O', 1, 'R1', 4)"}) {
      Query.SetSQLText(std::string("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, "
                                   "LAST_NAME, STATUS, DELIVERY_TYPE, SVCS_USED, DEF_RTE, "
                                   "DEF_STOP) values ") +
                       Row);
      Query.ExecSQL();
    }
    Query.SetSQLText(
        "insert into SERVICES (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Hot Meals', "
        "'D')");
    Query.ExecSQL();
    CloseDataModule();
  }
  // This helper does not show the window, so the caller must have it on the display already.
  static void Save(QWidget& Window, const char* Name) {
    QTest::qWait(50);
    testing::ExpectScreenshotSaved(Window.grab().toImage(), QString(Name) + ".png");
  }
};

TEST_F(ListsPathScreenshot, AListIsMadeFilledAndFulfilledFromTheMainWindow) {
  Seed();
  TProgram Program(AdministratorOptions(Prompt));
  Program.Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Program.FormClients()));

  Program.FormClients()->MenuItem("Sandivore1")->trigger();
  TFormLists* Lists = nullptr;
  // The window is looked up by object name among the top-level widgets; if it is missing or of
  // another type, the pointer stays null and the next check ends the test.
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->objectName() == "FormLists") Lists = dynamic_cast<TFormLists*>(W);
  ASSERT_NE(Lists, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Lists));
  QApplication::processEvents();
  EXPECT_EQ(Lists->SandivoreUserRights(), "A");

  QTest::mouseClick(Lists->findChild<QPushButton*>("ButtonAddList"), Qt::LeftButton);
  QTest::keyClicks(Lists->findChild<QLineEdit*>("DBEditListName"), "Harvest Lunch");
  QTest::mouseClick(Lists->findChild<QPushButton*>("NavigatorPost"), Qt::LeftButton);
  QApplication::processEvents();
  Save(*Lists, "lists_path_lists_window");

  // The members window adds the active clients by status.
  Lists->OnDialogShown = [this](QDialog& Dialog) {
    auto& Members = dynamic_cast<TFormListMembers&>(Dialog);
    Members.OnDialogShown = [this](QDialog& Inner) {
      auto& Add = dynamic_cast<TFormAddListMembers&>(Inner);
      Save(Add, "lists_path_add_members");
      // The expected message has to be announced before ButtonOK is clicked, as the click is what
      // raises it. The 2 counts clients 1 and 2.
      Prompt.Expect(pkInformation, AddedMembersText(2));
      QTest::mouseClick(Add.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
    };
    QTest::mouseClick(Members.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
    Save(Members, "lists_path_members");
    QTest::mouseClick(Members.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  };
  QTest::mouseClick(Lists->findChild<QPushButton*>("ButtonEditListMembers"), Qt::LeftButton);

  // Fulfilled for a date.
  Lists->OnDialogShown = [this](QDialog& Dialog) {
    // This hook replaces the one for the members window, so the next dialog is taken as the
    // options window; a dialog of another type would make the reference cast throw.
    auto& Options = dynamic_cast<TFormListFulfillmentOptions&>(Dialog);
    EXPECT_EQ(Options.ComboBoxList()->currentText(), "Harvest Lunch");
    Options.DateTimePickerDelivery()->setDate(QDate(2026, 12, 16));
    // A new list names no item: the service's own items.
    QRadioButton* Defaults = Options.RadioButtonServiceDefaults();
    // The click lands 6 pixels from the left edge at half height, on the round indicator. The
    // default point is the centre of the widget, which can lie beyond the label, where a radio
    // button takes no click.
    QTest::mouseClick(Defaults, Qt::LeftButton, {}, QPoint(6, Defaults->height() / 2));
    ASSERT_TRUE(Options.ButtonOK()->isEnabled());
    Save(Options, "lists_path_fulfillment");
    Prompt.Expect(pkConfirmation, ConfirmFulfilmentText(2), paOK);
    Prompt.Expect(pkInformation, GeneratedDeliveriesText);
    QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  };
  QTest::mouseClick(Lists->findChild<QPushButton*>("ButtonFulfill"), Qt::LeftButton);

  cairn::TCairnQuery& Query = Program.DataModule1().Query("QueryGeneric");
  Query.SetSQLText(
      "select Person_ID, Deliv_Date, Schedule_Type, Route from EpisodicDeliveries "
      "order by Person_ID");
  Query.Open();
  std::vector<std::string> Requests;
  for (Query.First(); !Query.Eof(); Query.Next())
    Requests.push_back(Query.Fields()[0]->AsString() + "|" + Query.Fields()[1]->AsString() + "|" +
                       Query.Fields()[2]->AsString() + "|" + Query.Fields()[3]->AsString());
  Query.Close();
  // Client 1, seeded with delivery type O and route R1, is expected as schedule type S on R1;
  // client 2, with E and R2, as E on R2. Ordering by Person_ID keeps the comparison stable.
  EXPECT_EQ(Requests, (std::vector<std::string>{"1|12/16/2026|S|R1", "2|12/16/2026|E|R2"}));
  Lists->close();
  EXPECT_TRUE(Prompt.Failures().empty());
}

}  // namespace
}  // namespace bv
