/*
 * Drives the lists window through its buttons, menu actions and dialogs, and compares the window's
 * data set and panes with the rows stored afterwards. The fixture's guarded pointer to the form
 * becomes null once the form is destroyed, which is how the tests notice that a window has closed.
 * Expected messages are queued on Prompt before the step that raises them, and dialogs are
 * answered from OnDialogShown. Several tests move to Picnic first, because the window opens on
 * Gala.
 */
#include "lists/ui/form_lists.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/window_catalogue.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/data_module_lists.h"
#include "lists/list_fulfilment.h"
#include "lists/lists_rules.h"
#include "lists/ui/form_list_fulfillment_options.h"
#include "lists/ui/lists_dialogs.h"
#include "lists/ui/lists_windows.h"
#include "tests/lists/ui/lists_window_test.h"

namespace bv {
namespace {

using cairn::TCairnQuery;

class ListsWindow : public testing::TListsWindowTest {
 protected:
  // Only Picnic has a member, a confirmed one, so deletion and fulfilment there have something to
  // act on while Gala stays empty.
  void SetUp() override {
    testing::TListsWindowTest::SetUp();
    Service(1, "Hot Meals");
    Service(2, "Frozen");
    Item(5, "Sandwich");
    List(1, "Gala");
    List(2, "Picnic");
    Client(7, "A");
    Member(2, 7, "Y");
  }
  QPushButton* Button(const char* Name) { return FForm->findChild<QPushButton*>(Name); }
  // Gives the data set the open window works on, so a row still being inserted or edited can be
  // examined before it is posted.
  TCairnQuery& Lists() { return FForm->DataModuleLists().QueryLists(); }
};

// R and O are the reading letters, A and W the changing ones. For readers the changing actions
// vanish and both data sets are read-only, but the lists are still shown and their members can
// still be opened.
TEST_F(ListsWindow, TheLetterHidesTheChangingActionsAndReopensTheListsReadOnly) {
  const char* Changing[] = {"ActionDeleteList", "DeleteDeliveryRequestForSpecifiedDate",
                            "ActionFulfill", "ActionCancelPending"};
  for (const char* Letter : {"A", "W", "R", "O"}) {
    SignInAs(Letter);
    TFormLists& Form = OpenWindow(Letter);
    const bool Reads = *Letter == 'R' || *Letter == 'O';
    EXPECT_EQ(Form.windowTitle(), "Lists Maintenance");
    for (const char* Name : Changing) EXPECT_EQ(Form.Action(Name)->isVisible(), !Reads) << Name;
    EXPECT_EQ(Button("ButtonDeleteList")->isVisible(), !Reads) << Letter;
    EXPECT_EQ(Button("ButtonFulfill")->isVisible(), !Reads) << Letter;
    EXPECT_TRUE(Button("ButtonEditListMembers")->isVisible()) << Letter;
    EXPECT_EQ(Lists().ReadOnly(), Reads) << Letter;
    EXPECT_EQ(Form.DataModuleLists().QueryListMembers().ReadOnly(), Reads) << Letter;
    EXPECT_EQ(Form.GridLists()->model()->rowCount(), 2) << Letter;
    // The window goes before the next letter signs in, so each round starts with a newly built
    // form.
    delete FForm.data();
  }
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsWindow, ALetterOutsideTheFourIsRefusedAndTheWindowCloses) {
  Prompt.Expect(pkError, SandivoreRightsErrorText);
  FForm = new TFormLists(Module());
  // The letter has to be set before show(), since the window judges it while opening.
  FForm->setProperty("cSandivoreUserRights", "Z");
  FForm->show();
  // The window closes through the event loop, so the test waits in steps of 10 ms, at most 50 of
  // them, and stops as soon as the pointer is null.
  for (int Round = 0; Round < 50 && !FForm.isNull(); ++Round) QTest::qWait(10);
  EXPECT_TRUE(FForm.isNull()) << "closed, and so gone";
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsWindow, ANewListTypedAndSavedCarriesTheDefaults) {
  TFormLists& Form = OpenWindow("W");
  QTest::mouseClick(Button("ButtonAddList"), Qt::LeftButton);
  EXPECT_EQ(Form.PageControl()->currentIndex(), 0);
  EXPECT_EQ(Form.PaneState()->text(), "Insert");
  auto* Name = Form.findChild<QLineEdit*>("DBEditListName");
  // The apostrophe is deliberate input: the name must reach the table and the pane unchanged.
  QTest::keyClicks(Name, "O'Brien Fair");
  QTest::mouseClick(Button("NavigatorPost"), Qt::LeftButton);
  // The seeded lists have numbers 1 and 2, so a number above 2 picks out the new one. Unlike a
  // list started in the save dialog, this one carries the user's name.
  EXPECT_EQ(Column("select List_Name, Reason, Checkbox_Setting, Service_Method, Item_Method, "
                   "Updated_By from Lists where Record_ID > 2"),
            (std::vector<std::string>{"O'Brien Fair|LST|I|C|S|kim"}));
  EXPECT_EQ(Form.PaneListName()->text(), "O'Brien Fair");
  EXPECT_EQ(Form.PaneState()->text(), "Browse");
  EXPECT_EQ(Form.GridLists()->model()->rowCount(), 3);
  // A blank name is refused and the row stays in its insert.
  QTest::mouseClick(Button("ButtonAddList"), Qt::LeftButton);
  Prompt.Expect(pkError, BlankListNameText);
  QTest::mouseClick(Button("NavigatorPost"), Qt::LeftButton);
  // The refusal must not lose the row: it stays in its insert, so the name could still be typed.
  // This is also what makes the close button ask.
  EXPECT_EQ(Lists().State(), cairn::dsInsert);
  // Closing with it asks; No discards it.
  Prompt.Expect(pkConfirmation, SaveBeforeClosingListsText, paNo);
  QTest::mouseClick(Button("ButtonClose"), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_TRUE(FForm.isNull());
  // Two seeded lists and the saved one; the blank row was thrown away by the answer No.
  EXPECT_EQ(Column("select count(*) from Lists"), (std::vector<std::string>{"3"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsWindow, AShownListWithInconsistentDefaultsIsPutRight) {
  // The method C goes with no service and D with no item or quantity, so the values stored here
  // contradict their methods.
  Run("update Lists set Service_Method = 'C', Service_Used = 2, Item_Method = 'D', "
      "Item_to_Deliver = 5, Quantity = 2 where Record_ID = 2");
  TFormLists& Form = OpenWindow("A");
  ASSERT_EQ(Form.DataModuleLists().CurrentListName(), "Gala");
  QTest::mouseClick(Button("NavigatorNext"), Qt::LeftButton);
  EXPECT_EQ(Form.DataModuleLists().CurrentListName(), "Picnic");
  // Merely moving to the list clears the three fields and leaves the row in edit. The table
  // changes only when it is posted, after which all three read back empty.
  EXPECT_EQ(Lists().State(), cairn::dsEdit);
  EXPECT_TRUE(Lists().FieldByName("Service_Used")->IsNull());
  EXPECT_TRUE(Lists().FieldByName("Item_to_Deliver")->IsNull());
  EXPECT_TRUE(Lists().FieldByName("Quantity")->IsNull());
  EXPECT_EQ(Form.findChild<QComboBox*>("DBLookupComboService")->currentIndex(), -1);
  QTest::mouseClick(Button("NavigatorPost"), Qt::LeftButton);
  EXPECT_EQ(Column("select Service_Used, Item_to_Deliver, Quantity from Lists where Record_ID = 2"),
            (std::vector<std::string>{"||"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsWindow, DeletingTheShownListAsksTwiceAndWritesItsHistory) {
  TFormLists& Form = OpenWindow("A");
  QTest::mouseClick(Button("NavigatorLast"), Qt::LeftButton);
  // The two questions are queued in the order they appear. No to the second leaves pending
  // deliveries alone but does not stop the deletion confirmed by the first.
  Prompt.Expect(pkWarning, DeleteListQuestionText, paYes);
  Prompt.Expect(pkWarning, CancelPendingQuestionText, paNo);
  QTest::mouseClick(Button("ButtonDeleteList"), Qt::LeftButton);
  EXPECT_EQ(Column("select List_Name from Lists"), (std::vector<std::string>{"Gala"}));
  // The membership goes with its list, and the history keeps the list's name in its text, so it
  // can still be read afterwards.
  EXPECT_EQ(Column("select count(*) from List_Members"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Column("select Event, User from History"),
            (std::vector<std::string>{"Picnic list deleted.|kim"}));
  EXPECT_EQ(Form.GridLists()->model()->rowCount(), 1);
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsWindow, FulfillingTheShownListThroughTheDialog) {
  // Stores a default for each choice in the dialog, so the handler can check that all of them are
  // taken over: C becomes the checked box for Confirmed, and S the selected service and item.
  Run("update Lists set Checkbox_Setting = 'C', Service_Method = 'S', Service_Used = 2, "
      "Item_Method = 'S', Item_to_Deliver = 5, Quantity = 2 where Record_ID = 2");
  TFormLists& Form = OpenWindow("W");
  QTest::mouseClick(Button("NavigatorLast"), Qt::LeftButton);
  Form.OnDialogShown = [this](QDialog& Dialog) {
    auto& Options = dynamic_cast<TFormListFulfillmentOptions&>(Dialog);
    EXPECT_EQ(Options.ComboBoxList()->currentText(), "Picnic");
    EXPECT_TRUE(Options.Confirmed(ccChecked)->isChecked());
    EXPECT_TRUE(Options.RadioButtonSelectedService()->isChecked());
    EXPECT_EQ(Options.ComboBoxService()->currentText(), "Frozen");
    EXPECT_TRUE(Options.RadioButtonSelectedItem()->isChecked());
    EXPECT_EQ(Options.SpinEditQuantity()->value(), 2);
    EXPECT_EQ(Options.ComboBoxItem()->currentText(), "Sandwich");
    Options.DateTimePickerDelivery()->setDate(QDate(2026, 3, 11));
    ASSERT_TRUE(Options.ButtonOK()->isEnabled());
    // Queued inside the handler, just before OK, as both messages come from that click. The 1 is
    // the number of people served: Picnic's single confirmed member.
    Prompt.Expect(pkConfirmation, ConfirmFulfilmentText(1), paOK);
    Prompt.Expect(pkInformation, GeneratedDeliveriesText);
    QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  };
  Form.Action("ActionFulfill")->trigger();
  EXPECT_EQ(Column("select Person_ID, List_ID, Deliv_Date, Svcs_Used from EpisodicDeliveries"),
            (std::vector<std::string>{"7|2|3/11/2026|2"}));
  // 11 March 2026 is a Wednesday, a week after the fixed day, hence WED. The quantity 2 and item 5
  // come from the list's defaults.
  EXPECT_EQ(Column("select Quantity, Item_ID, Del_Day from Default_Items"),
            (std::vector<std::string>{"2|5|WED"}));
  EXPECT_EQ(Column("select Event from History"),
            (std::vector<std::string>{"Picnic list fulfilled to 1 for 3/11/2026"}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsWindow, TheWithdrawalsStartFromTheShownList) {
  // One delivery is pending on the 4th and one fulfilled on the 5th, so each of the two commands
  // has its own row to remove.
  Run("insert into EpisodicDeliveries (Person_ID, List_ID, Deliv_Date) values (7, 2, "
      "cast('2026-03-04' as date))");
  Run("insert into EpisodicDeliveries (Person_ID, List_ID, Deliv_Date, Fulfilled) values (7, 2, "
      "cast('2026-03-05' as date), 'Y')");
  TFormLists& Form = OpenWindow("A");
  QTest::mouseClick(Button("NavigatorLast"), Qt::LeftButton);
  Form.OnDialogShown = [](QDialog& Dialog) {
    auto& Date = dynamic_cast<TFormDeleteDeliveryRequestsDate&>(Dialog);
    EXPECT_EQ(Date.DateEdit()->date(), QDate(2026, 3, 4)) << "it starts at today";
    Date.DateEdit()->setDate(QDate(2026, 3, 5));
    Date.accept();
  };
  Prompt.Expect(pkInformation, "Successfully deleted delivery requests for 3-5-26");
  Form.Action("DeleteDeliveryRequestForSpecifiedDate")->trigger();
  // Deleting by date takes the row of the 5th although it is marked fulfilled; the pending one of
  // the 4th is left for the next command.
  EXPECT_EQ(Column("select Deliv_Date from EpisodicDeliveries"),
            (std::vector<std::string>{"3/4/2026"}));
  Prompt.Expect(pkWarning, CancelPendingQuestionText, paYes);
  Prompt.Expect(pkInformation, PendingCancelledText);
  Form.Action("ActionCancelPending")->trigger();
  EXPECT_EQ(Column("select count(*) from EpisodicDeliveries"), (std::vector<std::string>{"0"}));
  EXPECT_EQ(Column("select Event from History"),
            (std::vector<std::string>{"Picnic list deliv requests deleted for 3-5-26",
                                      "Picnic list pending deliveries cancelled."}));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListsWindow, ThePositionIsKeptAsStateTopLeftHeightWidth) {
  TFormLists& Form = OpenWindow("A");
  Form.showNormal();
  Form.setGeometry(40, 60, 700, 500);
  QApplication::processEvents();
  // Read back instead of assumed, because the window system may adjust the requested 700 by 500.
  // It is copied before the window closes.
  const QRect Normal = Form.geometry();
  Form.close();
  QApplication::processEvents();
  const TIniFile Ini(Module().UserIniFileName());
  // State 0 is a normal window. The order differs from setGeometry: with the requested values the
  // entry would be "0 60 40 500 700".
  EXPECT_EQ(Ini.ReadString("Form_Positions", "FormLists", ""), QString("0 %1 %2 %3 %4")
                                                                   .arg(Normal.top())
                                                                   .arg(Normal.left())
                                                                   .arg(Normal.height())
                                                                   .arg(Normal.width())
                                                                   .toStdString());
  TFormLists& Again = OpenWindow("A");
  EXPECT_EQ(Again.geometry(), Normal);
  Again.showMaximized();
  QApplication::processEvents();
  Again.close();
  QApplication::processEvents();
  // A maximised window stores its state 2 alone, without a position. The third opening shows that
  // this entry is enough to maximise it again.
  EXPECT_EQ(TIniFile(Module().UserIniFileName()).ReadString("Form_Positions", "FormLists", ""),
            "2");
  TFormLists& Maximised = OpenWindow("A");
  EXPECT_TRUE(Maximised.isMaximized());
}

TEST_F(ListsWindow, TheAboutBoxNamesTheModule) {
  TFormLists& Form = OpenWindow("A");
  // Set by the handler, so the test fails if the action opens nothing.
  bool Shown = false;
  Form.OnDialogShown = [&Shown](QDialog& Dialog) {
    Shown = true;
    EXPECT_EQ(Dialog.windowTitle(), "About...");
    EXPECT_EQ(Dialog.findChild<QLabel*>("ProductName")->text(), "Brondevalle Sandivore Plug-In");
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Form.Action("ActionAbout")->trigger();
  EXPECT_TRUE(Shown);
}

TEST_F(ListsWindow, TheCatalogueMakesTheModuleWindowOnce) {
  // Registers the module's windows so that the catalogue can make one by name. The function passed
  // along sets the rights letter on the new window.
  RegisterListsWindows();
  QWidget* Shown = TWindowCatalogue::Instance().ShowModuleWindow(
      "FormLists", Module(), [](QWidget& W) { W.setProperty("cSandivoreUserRights", "W"); });
  ASSERT_NE(Shown, nullptr);
  // Puts the window under the fixture's pointer, as OpenWindow does for the other tests. The
  // pointer is null if the catalogue made some other type.
  FForm = dynamic_cast<TFormLists*>(Shown);
  ASSERT_FALSE(FForm.isNull());
  EXPECT_EQ(FForm->SandivoreUserRights(), "W");
  // The second request returns the window already open instead of building another, so it needs no
  // function to prepare it.
  EXPECT_EQ(TWindowCatalogue::Instance().ShowModuleWindow("FormLists", Module()), Shown);
  // The catalogue is a shared instance, so the entry would otherwise outlast this test.
  TWindowCatalogue::Instance().Unregister("FormLists");
}

}  // namespace
}  // namespace bv
