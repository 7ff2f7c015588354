/*
 * Drives the client window and its dialogs through their widgets and actions, then reads the
 * result back from the widgets, the clients table, the History rows and the user's ini file. A
 * test seeds its rows and Config settings first, because the first show of the window signs the
 * user in, reads the settings and opens the tables. A message box must be announced with
 * Prompt.Expect before the step that raises it. Dialogs opened by a window are answered in its
 * OnDialogShown hook, which likewise has to be set before the click.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/ui/command_actions.h"
#include "app/ui/db_edit.h"
#include "app/ui/web_view.h"
#include "clients/main_window_rules.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_about.h"
#include "clients/ui/form_client_browse.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/form_custom_filter.h"
#include "clients/ui/form_filter.h"
#include "clients/ui/form_user_rights.h"
#include "clients/ui/sign_in_dialog.h"
#include "deliveries/ui/form_grid_export_options.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class MainWindowTest : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // The recording view keeps the addresses it is sent, which lets the map test read them back
    // without a real browser widget.
    SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
    // Each test starts with no rights held, so whatever rights it sees come from its own sign-in.
    Module().cUserRights.clear();
  }
  // The factory outlives a single window, so it is reset here before the base class tears down the
  // rest.
  void TearDown() override {
    SetWebViewFactory({});
    TSqlAppTest::TearDown();
  }
  // The three rows differ in status, and their sort orders differ from their ids: by last name
  // client 2 comes first, by phone the order is 1, 3, 2. Later tests rely on both orders. Client 1
  // has an apostrophe in the last name, doubled here as SQL requires, to exercise searching and
  // filtering.
  void SeedClients() {
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, "
        "STATE, ZIP, PHONE, STATUS, DOB) values (1, 'C1', 'Maeve', 'O''Brien', '12 Oak Lane', "
        "'Mill Town', 'NY', '10001', '555-0101', 'A', cast('1950-06-01' as date))");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, PHONE) values "
        "(2, 'C2', 'Ann', 'Abel', 'S', '555-0300')");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, PHONE) values "
        "(3, '', 'Walt', 'Zimmer', 'W', '555-0200')");
  }
  // A window signed in as this staff member (made when missing), shown, first activation done.
  std::unique_ptr<TFormClients> SignedInWindow(const char* Level) {
    AddStaff(20, "tess", "Tess Tester", Level, "tess-secret");
    auto Form = std::make_unique<TFormClients>(Module());
    // The port takes the place of the sign-in dialog and must be set before show, which calls it.
    // Its result tells the window whether to go on or end the program.
    Form->SetSignInPort([](TDataModule1& M, QWidget*) {
      return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
    });
    Form->show();
    Form->FormActivate();
    return Form;
  }
  // Returns the event texts oldest first, so a test can compare the whole log as a list. The query
  // is fetched by name from the module, so it is closed before its SQL is replaced and again once
  // the rows are read.
  std::vector<std::string> HistoryEvents() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select Event, Tran_Date from History order by Tran_Date");
    Query.Open();
    std::vector<std::string> Events;
    for (; !Query.Eof(); Query.Next()) Events.push_back(Query.FieldByName("Event")->AsString());
    Query.Close();
    return Events;
  }
  cairn::TCairnTable& Clients() { return Module().Table("TableClients"); }
  // A wrong name is reported with the name that was looked for, and null is still returned.
  // gtest's fatal ASSERT macros cannot be used here because the function returns a value.
  template <class T>
  T* Child(QWidget& Window, const char* Name) {
    T* Found = Window.findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
};

TEST_F(MainWindowTest, TheSignInDialogStaysOpenAfterARefusalAndTakesTheRightPassword) {
  AddStaff(20, "tess", "Tess Tester", "W", "tess-secret");
  TSignInDialog Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Please sign in...");
  auto* OK = Child<QPushButton>(Dialog, "OKBtn");
  auto* Name = Child<QLineEdit>(Dialog, "EditUserName");
  auto* Password = Child<QLineEdit>(Dialog, "EditPassword");
  EXPECT_FALSE(OK->isEnabled()) << "OK waits for a name";
  QTest::keyClicks(Name, "tess");
  EXPECT_TRUE(OK->isEnabled());
  QTest::keyClicks(Password, "guess");
  // The refusal box is announced before the click, since the click itself raises it.
  Prompt.Expect(pkWarning, UserNotLocatedText);
  QTest::mouseClick(OK, Qt::LeftButton);
  EXPECT_TRUE(Dialog.isVisible()) << "the dialog stays open for another try";
  // Both fields are emptied after a refusal, and with no name left OK is disabled again. The
  // second attempt therefore has to type the name as well as the password.
  EXPECT_EQ(Name->text(), "");
  EXPECT_EQ(Password->text(), "");
  EXPECT_FALSE(OK->isEnabled());
  EXPECT_EQ(Module().cUserName, "");
  QTest::keyClicks(Name, "tess");
  QTest::keyClicks(Password, "tess-secret");
  QTest::mouseClick(OK, Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Module().cUserFullName, "Tess Tester");

  TSignInDialog Cancelled(Module());
  Cancelled.show();
  QTest::mouseClick(Child<QPushButton>(Cancelled, "CancelBtn"), Qt::LeftButton);
  EXPECT_EQ(Cancelled.result(), QDialog::Rejected);
}

TEST_F(MainWindowTest, AnUnopenableStaffTableEndsTheProgramFromTheDialog) {
  // Pointing the table at a name that does not exist makes opening it fail at sign-in. That is a
  // different outcome from a wrong password: the dialog closes and asks for the program to end,
  // exactly once.
  Module().TableStaff->SetTableName("NoSuchStaff");
  TSignInDialog Dialog(Module());
  Dialog.show();
  QTest::keyClicks(Child<QLineEdit>(Dialog, "EditUserName"), "tess");
  Prompt.Expect(pkError, NoUserTableText);
  QTest::mouseClick(Child<QPushButton>(Dialog, "OKBtn"), Qt::LeftButton);
  EXPECT_TRUE(Dialog.EndedProgram());
  EXPECT_EQ(TerminateCount, 1);
  EXPECT_FALSE(Dialog.isVisible());
}

TEST_F(MainWindowTest, ACancelledSignInEndsTheProgramWithoutAHistoryRow) {
  TFormClients Form(Module());
  // Returning false stands for a user who cancels. The window must then end the program before
  // anything is written to History.
  Form.SetSignInPort([](TDataModule1&, QWidget*) { return false; });
  Prompt.Expect(pkError, UnsuccessfulLogInText);
  Form.show();
  EXPECT_TRUE(Form.EndedProgram());
  EXPECT_TRUE(HistoryEvents().empty());
}

TEST_F(MainWindowTest, TheFirstShowSignsInWritesOneRowAndShowsItsSteps) {
  SeedClients();
  // These settings have to be in Config before the window is shown, as the first show applies the
  // sort order and decides whether the map button is enabled.
  Run("update Config set DSORT_ORDER = 'LAST_FIRST', MAPPING = 'Q', MAPPING_URL = "
      "'https://maps.example/?q=AXXX+CXXX+SXXX+ZXXX', POSTAL_FORMAT = 'USA'");
  auto Form = SignedInWindow("W");
  ASSERT_FALSE(Form->EndedProgram());
  EXPECT_EQ(HistoryEvents(), std::vector<std::string>{"Tess Tester logged into Brondevalle"});
  EXPECT_EQ(Form->cUserFullName, "Tess Tester");
  EXPECT_EQ(Child<QLabel>(*Form, "RzStatusPaneUser")->text(), "Tess Tester");
  // The exact order of the progress notices is checked, including the three times the notice is
  // hidden. A start-up step that is added, dropped or moved changes this list.
  const std::vector<std::string> Steps = {
      "show Populating main form",     "show Loading Plug-Ins",
      "show Loading configuration files", "show Refreshing Lists",
      "show Setting combo ini files",  "show Setting Grid ini Files",
      "show Opening tables",           "hide",
      "show Setting user permissions", "show Finished Setting permissions",
      "hide",                          "show Looking for Alerts",
      "hide"};
  EXPECT_EQ(Notices, Steps);
  EXPECT_EQ(Clients().IndexName(), "LAST_FIRST");
  // Client 2 is first by last name although it was not inserted first, so this shows that the
  // index is applied and that the table stands at its beginning.
  EXPECT_EQ(Clients().FieldByName("LAST_NAME")->AsString(), "Abel") << "on the first row";
  EXPECT_TRUE(Child<QPushButton>(*Form, "ButtonGetMap")->isEnabled());
  // A second show runs nothing again.
  Form->hide();
  Form->show();
  // One row after two shows means the sign-in and the start-up steps ran only the first time.
  EXPECT_EQ(HistoryEvents().size(), 1u);
}

TEST_F(MainWindowTest, TheUsersPreferredIndexWinsOverTheConfiguredOne) {
  SeedClients();
  // Config and the staff row name different indexes, so the result tells which of the two was
  // used.
  Run("update Config set DSORT_ORDER = 'LAST_FIRST'");
  Run("update Staff set DSort_Order = 'FIRST_LAST' where Staff_ID = 1");
  AddStaff(21, "fran", "Fran First", "W", "fran-secret");
  Run("update Staff set DSort_Order = 'FIRST_LAST' where Staff_ID = 21");
  TFormClients Form(Module());
  Form.SetSignInPort([](TDataModule1& M, QWidget*) {
    return SignInUser(M, "fran", "fran-secret").Outcome == soAccepted;
  });
  Form.show();
  EXPECT_EQ(Clients().IndexName(), "FIRST_LAST");
}

TEST_F(MainWindowTest, RightsDecideWhatTheWindowOffersAndTheGateRefusesTheRest) {
  SeedClients();
  {
    // With this level the add button disappears, while the meal items button stays under a caption
    // that offers viewing only. The table itself is read-only too, so the limit does not rest on
    // hidden controls alone.
    auto Form = SignedInWindow("R");
    EXPECT_TRUE(Clients().ReadOnly());
    EXPECT_TRUE(Module().Query("QueryNotes").ReadOnly());
    EXPECT_TRUE(Child<QPushButton>(*Form, "ButtonAddClient")->isHidden());
    EXPECT_EQ(Child<QPushButton>(*Form, "ButtonModifyMealItems")->text(), "View Meal Items");
    EXPECT_TRUE(Child<TDBEdit>(*Form, "DBEditLastName")->ReadOnly());
    EXPECT_FALSE(Form->Actions().Action("Addnewperson1")->isVisible());
    EXPECT_FALSE(Form->Actions().Action("SupportingTableMaintenance1")->isVisible());
    EXPECT_TRUE(Form->Actions().Action("UserPreferences1")->isVisible());
    // However it is reached, adding is refused.
    EXPECT_THROW(Form->Commands().Run("Addnewperson1", {}), ERightsRefused);
    EXPECT_ANY_THROW(Clients().Edit()) << "and the engine refuses the read-only table";
  }
}

TEST_F(MainWindowTest, AReportsOnlyUserSeesNoClientArea) {
  SeedClients();
  auto Form = SignedInWindow("O");
  EXPECT_TRUE(Child<QWidget>(*Form, "RzPanelClientArea")->isHidden());
  EXPECT_TRUE(Child<QWidget>(*Form, "RzPageControlMain")->isHidden());
  EXPECT_TRUE(Child<QWidget>(*Form, "RzPanelNavigateArea")->isHidden());
  EXPECT_TRUE(Form->Actions().Action("About1")->isVisible());
  EXPECT_FALSE(Form->Actions().Action("RefreshView1")->isVisible());
}

TEST_F(MainWindowTest, AnUnknownRightsLetterEndsTheProgram) {
  // Two error boxes are expected, one after the other, before the window ends the program. Both
  // are queued ahead because SignedInWindow shows the window at once.
  Prompt.Expect(pkError, SignInRightsErrorText);
  Prompt.Expect(pkError, RightsErrorTitle);
  auto Form = SignedInWindow("X");
  EXPECT_TRUE(Form->EndedProgram());
}

TEST_F(MainWindowTest, AlertsDueAreAnnouncedAndListedOnce) {
  // The alert fell due two days ago and is open to recipient 20, which is the id given to the
  // staff member added below. Alert_ID 1 ties the recipient row to Record_ID 1, so the ids must be
  // changed together.
  Run("insert into Notes (Record_ID, Person_ID, Subject, Status, Alert_DateTime) values (1, 1, "
      "'Call back', 'O', cast(current_date - 2 as timestamp))");
  Run("insert into Alert_Recipients (Alert_ID, Recipient_ID, Responsibility_Code) values (1, 20, "
      "'R')");
  AddStaff(20, "tess", "Tess Tester", "W", "tess-secret");
  TFormClients Form(Module());
  int Listed = 0;
  // Counting the calls instead of opening a list shows that repeated activations do not list the
  // alerts again.
  Form.OnBrowseAlerts = [&Listed] { ++Listed; };
  Form.SetSignInPort([](TDataModule1& M, QWidget*) {
    return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
  });
  Prompt.Expect(pkInformation, AlertsDueText);
  Form.show();
  Form.FormActivate();
  Form.FormActivate();
  // Lets events still waiting in the queue run before the count is read, so a late second listing
  // would be noticed as well.
  QTest::qWait(0);
  EXPECT_EQ(Listed, 1);
  EXPECT_TRUE(Form.lAlertsDue);
  EXPECT_TRUE(Form.lExecutedOnOpenQuery);
}

TEST_F(MainWindowTest, TheWindowFollowsTheCurrentClient) {
  SeedClients();
  Run("update Config set POSTAL_FORMAT = 'USA', VISIBLE_COMPONENTS = '2|0|0|Date of Birth'");
  // The override runs from yesterday to today, which tests the upper limit: the expiry date itself
  // still counts as in force.
  Run("insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Expire_Date, "
      "Addr_Desc, Route) values (1, 'T', current_date - 1, current_date, 'Daughter''s house', "
      "'R7')");
  Run("insert into Alerts (Person_ID, Note, Client_PopUp) values (1, 'Dog', true)");
  auto Form = SignedInWindow("W");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  EXPECT_EQ(Child<QLabel>(*Form, "LabelAge")->text(), "(76)");
  auto* Status = Child<QComboBox>(*Form, "wwDBComboStatus");
  EXPECT_EQ(Status->count(), 4);
  EXPECT_FALSE(Status->isEnabled());
  auto* Tabs = Child<QTabBar>(*Form, "RzTabControlAlternateDirections");
  EXPECT_FALSE(Tabs->isHidden()) << "an override in force until today shows";
  EXPECT_EQ(Tabs->tabText(1), "Alternate Directions: Daughter's house, Route: R7");
  EXPECT_TRUE(Child<QPushButton>(*Form, "ButtonAddrOverride")->font().bold());
  EXPECT_EQ(Form->Actions().Action("ActionAddEditClientPopUp")->text(), "Edit Client Pop-Up");
  EXPECT_TRUE(Form->Actions().Action("ActionDeleteClientPopUp")->isEnabled());

  // Moving to a client with no override and no pop-up must undo everything the first client
  // switched on: the tab is hidden, the bold font removed and the pop-up action is back to adding.
  // Checking in this order catches state left over from the previous row.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(3)), {}));
  EXPECT_EQ(Status->count(), 2) << "a name on the wait list";
  EXPECT_EQ(Status->itemText(1), "No Status");
  EXPECT_TRUE(Status->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(*Form, "ButtonExtraDelivery")->isEnabled());
  EXPECT_TRUE(Tabs->isHidden());
  EXPECT_FALSE(Child<QPushButton>(*Form, "ButtonAddrOverride")->font().bold());
  EXPECT_EQ(Form->Actions().Action("ActionAddEditClientPopUp")->text(), "Add Client Pop-Up");
  EXPECT_FALSE(Form->Actions().Action("ActionDeleteClientPopUp")->isEnabled());
}

TEST_F(MainWindowTest, TheStatePaneShowsEditWhileTheClientIsTypedIntoAndBrowseOnceSaved) {
  SeedClients();
  auto Form = SignedInWindow("W");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  auto* Pane = Child<QLabel>(*Form, "RzDBStateStatus2");
  EXPECT_EQ(Pane->text(), "Browse");
  auto* Address2 = Child<QLineEdit>(*Form, "DBEditAddress2");
  // The text is typed into the widget, not set on the field, because the first keystroke is what
  // has to put the table into edit state.
  Address2->setFocus();
  QTest::keyClicks(Address2, "Apt 3");
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  EXPECT_EQ(Pane->text(), "Edit");
  QTest::mouseClick(Child<QToolButton>(*Form, "NavigatorPost"), Qt::LeftButton);
  EXPECT_EQ(Clients().State(), cairn::dsBrowse);
  EXPECT_EQ(Pane->text(), "Browse");
}

TEST_F(MainWindowTest, BookmarkClientsReattachesTheScrollHandlersAfterAnError) {
  auto Form = SignedInWindow("W");
  int Refreshes = 0;
  // SetControlsState serves as a witness: it is counted to tell whether scrolling still reaches
  // the handler that refreshes the window.
  Module().ClientWindow.SetControlsState = [&Refreshes](cairn::TCairnComponent*, bool) {
    ++Refreshes;
  };
  // An empty table has no row to bookmark: the error is shown, the handlers come back.
  Clients().Close();
  Prompt.Expect(pkError, "");
  Form->BookmarkClients();
  Prompt.Clear();
  SeedClients();
  Module().OpenTable(Clients(), false);
  // Opening the table may refresh the controls too, so the count is cleared here. Only the
  // scrolling done by First and Next can then make it positive.
  Refreshes = 0;
  Clients().First();
  Clients().Next();
  EXPECT_GT(Refreshes, 0) << "the after-scroll rule runs again";
}

TEST_F(MainWindowTest, SearchFollowsTheIndexAndFindsNamesWithApostrophes) {
  SeedClients();
  auto Form = SignedInWindow("W");
  auto* Index = Child<QComboBox>(*Form, "wwKeyCombo1");
  ASSERT_GE(Index->findText("LAST_FIRST"), 0);
  Index->setCurrentIndex(Index->findText("LAST_FIRST"));
  auto* Search = Child<QLineEdit>(*Form, "wwIncrementalSearch1");
  // The search field follows the chosen index: LAST_FIRST makes the box search by last name.
  EXPECT_EQ(Search->property("SearchField").toString(), "LAST_NAME");
  // The typed text is lower case and holds an apostrophe, yet it must reach client 1, so the
  // search ignores case and treats the quote as plain data.
  QTest::keyClicks(Search, "o'b");
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 1);
}

TEST_F(MainWindowTest, TheStatusFilterDialogDecidesTheFilter) {
  SeedClients();
  auto Form = SignedInWindow("W");
  auto* Pane = Child<QLabel>(*Form, "RzStatusPaneFilter");
  EXPECT_EQ(Pane->text(), "Filter: Off");
  // Opens the filter dialog once and answers it. A null Status or Suspension leaves that group
  // untouched, and OK chooses the button that is pressed. The hook is installed before
  // BitBtnFilterClick because the dialog is answered while that call is running. Every opening
  // also checks that the suspension group starts out disabled, even after an earlier answer chose
  // Active.
  const auto Answer = [&](const char* Status, const char* Suspension, bool OK) {
    Form->OnDialogShown = [=](QDialog& Dialog) {
      EXPECT_EQ(Dialog.windowTitle(), "Limit Clients View");
      auto* Group = Dialog.findChild<QWidget*>("RadioGroupSuspensionStatus");
      EXPECT_FALSE(Group->isEnabled()) << "disabled until Active is chosen";
      if (Status) Dialog.findChild<QRadioButton*>(Status)->click();
      if (Suspension) {
        EXPECT_TRUE(Group->isEnabled());
        Dialog.findChild<QRadioButton*>(Suspension)->click();
      }
      Dialog.findChild<QPushButton*>(OK ? "ButtonOK" : "ButtonCancel")->click();
    };
    Form->BitBtnFilterClick();
  };
  Answer("RadioStopped", nullptr, true);
  EXPECT_EQ(Pane->text(), "Filter: Stopped Status");
  EXPECT_TRUE(Clients().Filtered());
  Answer(nullptr, nullptr, true);
  EXPECT_EQ(Pane->text(), "Filter: Stopped Status") << "no status chosen keeps the filter";
  EXPECT_TRUE(Clients().Filtered());
  Answer("RadioActive", "RadioNotSuspended", true);
  EXPECT_EQ(Pane->text(), "Filter: Active/Not Suspended");
  // Cancel drops the filter altogether, even though a status was clicked first. This differs from
  // OK with no status chosen, which keeps the filter in force.
  Answer("RadioActive", nullptr, false);
  EXPECT_EQ(Pane->text(), "Filter: Off");
  EXPECT_FALSE(Clients().Filtered());
}

TEST_F(MainWindowTest, AddClientSuspendsTheFilterWhileItsDialogIsOpen) {
  SeedClients();
  auto Form = SignedInWindow("W");
  Form->OnDialogShown = [](QDialog& Dialog) {
    Dialog.findChild<QRadioButton*>("RadioStopped")->click();
    Dialog.findChild<QPushButton*>("ButtonOK")->click();
  };
  Form->BitBtnFilterClick();
  // Starts as true so that the test also fails when the hook is never called.
  bool FilteredMeanwhile = true;
  Form->OnShowAddNew = [&] { FilteredMeanwhile = Clients().Filtered(); };
  // The filter is off while the dialog is open and on again once it returns. The hook samples it
  // in between, and the last check covers the restoring.
  Form->Actions().Action("Addnewperson1")->trigger();
  EXPECT_FALSE(FilteredMeanwhile);
  EXPECT_TRUE(Clients().Filtered());
}

TEST_F(MainWindowTest, TheCustomFilterFiltersByTypedValuesSafely) {
  SeedClients();
  auto Form = SignedInWindow("W");
  auto* Pane = Child<QLabel>(*Form, "RzStatusPaneFilter");
  Form->OnDialogShown = [](QDialog& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Filter Client Data");
    // The cast is sound only because ButtonCustomFilterClick opens this type of dialog. The title
    // check above would report a different one.
    auto& Custom = static_cast<TFormCustomFilter&>(Dialog);
    Custom.AddCondition("LAST_NAME", foStartsWith, "o'b");
    Custom.ButtonOKClick();
  };
  Form->ButtonCustomFilterClick();
  EXPECT_EQ(Pane->text(), "Filter: Custom");
  std::vector<int> Shown;
  // Walking the table shows which rows the filter lets through. Only client 1 has a last name
  // starting with the typed text, whatever its case.
  for (Clients().First(); !Clients().Eof(); Clients().Next())
    Shown.push_back(Clients().FieldByName("PERSON_ID")->AsInteger());
  EXPECT_EQ(Shown, std::vector<int>{1});
  // Accepting the dialog without adding a condition switches the filter off, so no separate
  // command is needed to clear it.
  Form->OnDialogShown = [](QDialog& Dialog) {
    static_cast<TFormCustomFilter&>(Dialog).ButtonOKClick();
  };
  Form->ButtonCustomFilterClick();
  EXPECT_EQ(Pane->text(), "Filter: Off");
  EXPECT_FALSE(Clients().Filtered());
}

TEST_F(MainWindowTest, GetMapSendsTheEncodedAddressToTheMapView) {
  SeedClients();
  // AXXX, CXXX, SXXX and ZXXX are replaced by the street, city, state and postal code of the
  // current client. Spaces inside a value become plus signs, so Mill Town is sent as Mill+Town,
  // while the commas and the plus sign of the template stay as they are.
  Run("update Config set MAPPING = 'Q', POSTAL_FORMAT = 'USA', MAPPING_URL = "
      "'https://maps.example/?q=AXXX,CXXX,SXXX+ZXXX'");
  auto Form = SignedInWindow("W");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->Actions().Action("ActionGetMap")->trigger();
  const auto& View = static_cast<TRecordingWebView&>(Form->WebView());
  ASSERT_EQ(View.Addresses().size(), 1u);
  EXPECT_EQ(View.Addresses()[0], "https://maps.example/?q=12+Oak+Lane,Mill+Town,NY+10001");
}

TEST_F(MainWindowTest, TheBrowseWindowSharesTheClientSortsAndExports) {
  SeedClients();
  auto Form = SignedInWindow("W");
  Form->ButtonBrowseClick();
  TFormClientBrowse* Browse = Form->FormClientBrowse();
  ASSERT_NE(Browse, nullptr);
  EXPECT_EQ(Browse->windowTitle(), "Brondevalle Clients - Browse Mode");
  EXPECT_EQ(Browse->Grid()->model()->rowCount(), 3);
  // Sorting in the browse window changes the index of the table that the main window uses as well,
  // which is why it is read from Clients() here.
  Browse->TitleClick("PHONE");
  EXPECT_EQ(Clients().IndexName(), "Phone");
  EXPECT_EQ(Child<QLabel>(*Browse, "RzStatusPaneSortOrder")->text(), "Sort: Phone");
  Browse->TitleClick("DOB");
  EXPECT_EQ(Clients().IndexName(), "Phone") << "a title without an index changes nothing";
  // Rows count from zero, so this is the third row. By phone the order is clients 1, 3, 2, which
  // makes it client 2.
  Browse->Grid()->selectRow(2);
  EXPECT_EQ(Clients().FieldByName("PERSON_ID")->AsInteger(), 2) << "the grid moves the table";

  const std::string File = TempDirectory + "/clients.csv";
  // The hook fills in the file name and presses OK while ActionExportExecute is still running, so
  // the file is complete when that call returns.
  Browse->OnDialogShown = [&File](QDialog& Dialog) {
    auto& Export = static_cast<TFormGridExportOptions&>(Dialog);
    EXPECT_FALSE(Export.RzCheckBoxSelectedRecordsOnly()->isEnabled());
    Dialog.findChild<QLineEdit*>("EditFileName")->setText(QString::fromStdString(File));
    QTest::mouseClick(Dialog.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  };
  Prompt.Expect(pkInformation, "Finished exporting the data.");
  Browse->ActionExportExecute();
  QFile Written(QString::fromStdString(File));
  ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
  // Lines end in CR LF and each value is quoted, numbers included. The first data row is client 1,
  // which comes first by phone, the sort still in force.
  const QStringList Lines = QString::fromLatin1(Written.readAll()).split("\r\n");
  EXPECT_TRUE(Lines[0].startsWith("\"Person ID\",\"Client ID\",\"First\",\"Last\",\"Phone\""));
  EXPECT_TRUE(Lines[1].startsWith("\"1\",\"C1\",\"Maeve\",\"O'Brien\",\"555-0101\"")) << Lines[1].toStdString();
  Browse->close();
  // The window is deleted by the event loop, not within close(), so the loop has to run once
  // before the pointer is seen to be null.
  QTest::qWait(0);
  EXPECT_EQ(Form->FormClientBrowse(), nullptr) << "the closed window frees itself";
  EXPECT_TRUE(TIniFile(Module().UserIniFileName()).ValueExists("Form_Positions", "ClientBrowse"));
}

TEST_F(MainWindowTest, ShutdownSavesTheLayoutAsksForTheEditAndSignsOut) {
  SeedClients();
  auto Form = SignedInWindow("W");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  // Leaves an unsaved change in the table, which makes closing ask whether to save. The answer
  // queued below is No.
  Clients().Edit();
  Clients().FieldByName("PHONE")->SetAsString("555-0199");
  Prompt.Expect(pkConfirmation, SaveBeforeClosingText, paNo);
  Form->close();
  const TIniFile Ini(Module().UserIniFileName());
  EXPECT_TRUE(Ini.ValueExists("Form_Positions", "ClientEdit"));
  EXPECT_EQ(Ini.ReadString("ClientServicesTab", "RzSplitterClientServicesTopPercent", ""), "19");
  EXPECT_EQ(Ini.ReadString("CaseManagementTab", "RzPageControlCaseManagement", ""), "0");
  EXPECT_FALSE(Module().CairnDatabase1.Connected());
  // Shutdown has closed the connection, so it is opened again to read the History rows. The logout
  // row must have been written before the disconnect.
  Module().CairnDatabase1.Open();
  EXPECT_EQ(HistoryEvents(), (std::vector<std::string>{"Tess Tester logged into Brondevalle",
                                                       "Tess Tester logged out of Brondevalle"}));
}

TEST_F(MainWindowTest, AFailingShutdownStepIsShownAndTheRestSkipped) {
  auto Form = SignedInWindow("W");
  // Pointing the insert at a table that does not exist makes the logout step fail during shutdown.
  Module().Query("QueryInsertHistory").SetSQLText("insert into NoHistory (Event) values (:Event)");
  std::string Message;
  try {
    // The same step is run once by hand to learn the exact error text, which the prompt during
    // close must then repeat. The check for an empty message guards against the step succeeding
    // unnoticed.
    WriteLogoutHistory(Module());
  } catch (const std::exception& E) {
    Message = E.what();
  }
  ASSERT_FALSE(Message.empty());
  Prompt.Expect(pkError, Message);
  Form->close();
  EXPECT_TRUE(Module().CairnDatabase1.Connected()) << "the disconnect after it is skipped";
}

TEST_F(MainWindowTest, AboutShowsTheVersionAndTheUserRightsDialogIsTheAdministratorsOnly) {
  TAboutForm About;
  About.show();
  EXPECT_EQ(About.windowTitle(), "About...");
  EXPECT_EQ(Child<QLabel>(About, "LabelVersion")->text(), "Version: 4.0.0.0");

  AddStaff(30, "nora", "Nora New", "R", "nora-secret");
  SignIn("W");
  // The constructor itself refuses, so without the administrator's level the dialog never comes
  // into being, let alone gets shown.
  EXPECT_THROW(TFormUserRights Refused(Module()), ERightsRefused);
  SignIn("A");
  TFormUserRights Dialog(Module());
  Dialog.show();
  auto* Staff = Child<QComboBox>(Dialog, "ComboStaff");
  Staff->setCurrentIndex(Staff->findText("Nora New"));
  EXPECT_EQ(Child<QLineEdit>(Dialog, "EditUserID")->text(), "nora");
  auto* Level = Child<QComboBox>(Dialog, "ComboAccessLevel");
  // The level is found by the letter stored with the entry, not by its caption, so rewording the
  // list does not affect the test.
  Level->setCurrentIndex(Level->findData("W"));
  QTest::keyClicks(Child<QLineEdit>(Dialog, "EditPassword"), "nora-changed");
  // The two entries differ by one character at the end. OK then reports the problem in a label and
  // leaves the dialog open, so the second field can be corrected and OK pressed again.
  QTest::keyClicks(Child<QLineEdit>(Dialog, "EditPasswordAgain"), "nora-changed!");
  QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(Child<QLabel>(Dialog, "LabelProblem")->text(), "The two passwords differ.");
  Child<QLineEdit>(Dialog, "EditPasswordAgain")->setText("nora-changed");
  QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  // The rights of the administrator are cleared first, so the W read afterwards can only come from
  // the new sign-in. That sign-in also shows that the changed password was saved.
  Module().cUserRights.clear();
  EXPECT_EQ(SignInUser(Module(), "nora", "nora-changed").Outcome, soAccepted);
  EXPECT_EQ(Module().cUserRights, "W");
}

}  // namespace
}  // namespace bv
