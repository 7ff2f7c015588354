// The main window's menu bar: every item of the menu map under each rights letter, the windows
// its commands open (directly or through the window catalogue), the keys of hidden and forbidden
// items, the single module windows, and the save question before the route ordering.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <map>
#include <set>

#include "admin/ui/admin_windows.h"
#include "app/helpers.h"
#include "app/report_port.h"
#include "app/ui/command_actions.h"
#include "app/ui/window_catalogue.h"
#include "clients/ui/frame_health.h"
#include "deliveries/data_module2.h"
#include "deliveries/data_module3.h"
#include "deliveries/ui/deliveries_windows.h"
#include "deliveries/ui/form_delivery_report_choice.h"
#include "deliveries/ui/form_prepare_deliveries.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "lists/ui/form_lists.h"
#include "lists/ui/lists_windows.h"
#include "refdata/code_editor_rules.h"
#include "refdata/ui/form_edit_base.h"
#include "refdata/ui/refdata_windows.h"
#include "routing/ui/routing_windows.h"
#include "billing/ui/form_ar_system.h"
#include "clients/ui/form_client_browse.h"
#include "tests/clients/ui/main_window_test.h"
#include "tests/support/mnemonics.h"

namespace bv {
namespace {

// What triggering a menu command shows when the letter allows it: a dialog of this class, or
// "not available" for a window no folder has registered yet. Commands tested on their own (the
// moves, the reports, the closing ...) say nothing here.
enum TOutcome : uint8_t { oDialog, oUnavailable, oElsewhere };
// What a test expects of one command. For oDialog, Detail must match the name in Qt's meta-object
// exactly, namespace included. For oElsewhere it is empty and is not read.
struct TExpected {
  TOutcome Outcome;
  const char* Detail;  // the dialog's class, or the caption the message names
};

// Keyed by command name, which may differ from the name of the menu item that carries it. A
// command that appears in the menu without an entry here fails the test, so a new menu command
// needs a new row. Two commands may share a class, as UserPreferences1 and Configuration1 do.
const std::map<std::string, TExpected>& ExpectedOutcomes() {
  static const std::map<std::string, TExpected> Outcomes = {
      // File
      {"Screen1", {oElsewhere, ""}},
      {"ActionPrintDeliveryDirections", {oElsewhere, ""}},
      {"AllonthisClient1", {oElsewhere, ""}},
      {"HealthHistory1", {oElsewhere, ""}},
      {"ActionPrintClientUserDefinedReport", {oElsewhere, ""}},
      {"RefreshView1", {oElsewhere, ""}},
      {"ActionBackUpDatabase", {oDialog, "bv::TFormBackupStatus"}},
      {"Exit1", {oElsewhere, ""}},
      // Edit
      {"NextClient1", {oElsewhere, ""}},
      {"PriorClient1", {oElsewhere, ""}},
      {"FirstClient1", {oElsewhere, ""}},
      {"LastClient1", {oElsewhere, ""}},
      {"ActionEditRoutesAndStops", {oDialog, "bv::TFormAltRoutes"}},
      {"ActionAddressOverride", {oDialog, "bv::TFormAddressOverride"}},
      {"ActionAddEditClientPopUp", {oDialog, "bv::TFormEditAlertPopUp"}},
      {"ActionDeleteClientPopUp", {oElsewhere, ""}},
      {"ActionBrowseAlerts", {oElsewhere, ""}},
      {"ActionEditGeoData", {oDialog, "bv::TFormEditGeoData"}},
      {"ActionEditListMembership", {oDialog, "bv::TFormListMembership"}},
      {"Addnewperson1", {oElsewhere, ""}},
      {"DeleteCurrentPerson1", {oElsewhere, ""}},
      {"ActionSpecialMeals", {oDialog, "bv::TFormBrowseSpecialMealDates"}},
      {"ActionEditReportMessages", {oDialog, "bv::TFormEditDeliveryReportMessages"}},
      {"UserPreferences1", {oDialog, "bv::TFormEditConfig"}},
      // Edit > Table Maintenance
      {"Configuration1", {oDialog, "bv::TFormEditConfig"}},
      {"ContactTypes1", {oDialog, "bv::TFormEditCaseManagementContactTypes"}},
      {"CaseManagementEvents1", {oDialog, "bv::TFormEditCaseManagementEventCodes"}},
      {"CertificationConditions1", {oDialog, "bv::TFormEditConditions"}},
      {"Documents1", {oDialog, "bv::TFormEditDocs"}},
      {"ColdBagCodes1", {oDialog, "bv::TFormEditColdBagCodes"}},
      {"ColdBagCodeUsage1", {oDialog, "bv::TFormEditColdBagCodeUsage"}},
      {"Cuisines1", {oDialog, "bv::TFormEditCuisines"}},
      {"DietModifications1", {oDialog, "bv::TFormEditDietMods"}},
      {"DietTranslations1", {oDialog, "bv::TFormPopulateDietTranslations"}},
      {"Diseases1", {oDialog, "bv::TFormEditDiseases"}},
      {"ActionEditEthnicRacialIdentites", {oDialog, "bv::TFormEditEthnicities"}},
      {"EventTypes1", {oDialog, "bv::TFormEditEventCodes"}},
      {"FundingSources1", {oDialog, "bv::TFormEditFundingSources"}},
      {"Locations1", {oDialog, "bv::TFormEditLocations"}},
      {"MaritalStatus1", {oDialog, "bv::TFormEditMaritalStatus"}},
      {"MealItems1", {oDialog, "bv::TFormEditMealItem"}},
      {"PovertyGuidelines1", {oDialog, "bv::TFormEditPovertyGuidelines"}},
      {"RaceCodes1", {oDialog, "bv::TFormEditRace"}},
      {"Routes1", {oDialog, "bv::TFormEditRoutes"}},
      {"AvailableServices1", {oDialog, "bv::TFormEditServices"}},
      {"StaffMembers1", {oDialog, "bv::TFormEditStaff"}},
      {"StopReasons1", {oDialog, "bv::TFormEditStopReasons"}},
      {"SystemSQLQueries1", {oDialog, "bv::TFormEditSQLStatements"}},
      {"ZIPCodes1", {oDialog, "bv::TFormEditZIPs"}},
      // View
      {"ActionBrowse", {oElsewhere, ""}},
      {"ActionViewDeliveries", {oDialog, "bv::TFormClientDeliveries"}},
      {"ActionViewStatusHistory", {oDialog, "bv::TFormClientHistory"}},
      {"SystemHistory1", {oDialog, "bv::TFormSystemHistory"}},
      {"ActionViewLoginActivity", {oDialog, "bv::TFormBrowseLogins"}},
      {"StatusFilter1", {oDialog, "bv::TFilterForm"}},
      {"CustomFilter1", {oDialog, "bv::TFormCustomFilter"}},
      // Reports
      {"ActionPrepareDeliveries", {oElsewhere, ""}},
      {"CreditWalkIns1", {oDialog, "bv::TFormCreditWalkIns"}},
      {"ActionDeliveryReports", {oDialog, "bv::TFormDeliveryReportChoice"}},
      {"RecentStopsandSuspensions1", {oDialog, "bv::TFormRecentStops"}},
      {"CaseManagementReports1", {oDialog, "bv::TFormCaseManagementReportChoice"}},
      {"CounselingReports1", {oDialog, "bv::TFormCounselingReportChoice"}},
      {"ActionAlertsReports", {oDialog, "bv::TFormAlertsRepChoice"}},
      {"AgencyReports1", {oDialog, "bv::TFormAgencyReportChoice"}},
      {"ByName1", {oElsewhere, ""}},
      {"ByRoute1", {oElsewhere, ""}},
      {"HouseholdMembers1", {oElsewhere, ""}},
      {"Relationships1", {oElsewhere, ""}},
      {"DietsAssignedToClients1", {oDialog, "bv::TFormDietReportCriteria"}},
      {"UserDefinedReport01", {oElsewhere, ""}},
      {"UserDefinedReport02", {oElsewhere, ""}},
      {"UserDefinedReport03", {oElsewhere, ""}},
      {"UserDefinedReport04", {oElsewhere, ""}},
      {"UserDefinedReport05", {oElsewhere, ""}},
      {"CurrentFilter", {oDialog, "bv::TFormFilteredClientsMerge"}},
      {"ActionCustomMailMerge", {oDialog, "bv::TFormCustomMerge"}},
      {"PledgeSolicitations", {oDialog, "bv::TFormClientBills"}},
      {"QueryBuilder1", {oDialog, "bv::TFormActiveQuery"}},
      {"IntelligentBrowse1", {oDialog, "bv::TFormIntelligentBrowse"}},
      {"ReportDesigner1", {oDialog, "bv::TmyEndUserSolution"}},
      {"ActionChartMealsByService", {oDialog, "bv::TFormChartCountOfMeals"}},
      {"ActionChartMealsByItem", {oDialog, "bv::TFormChartCountOfItems"}},
      {"Mapping1", {oDialog, "bv::TFormMappedClientsOptions"}},
      // Utilities
      {"ActionVerifyDeliveryConditions", {oDialog, "bv::TFormDeliveryVerification"}},
      {"OrderStopsbyRoute1", {oDialog, "bv::TFormOrderRoutes"}},
      {"ActionExecuteQuery", {oDialog, "bv::TFormExecuteQuery"}},
      {"ArchiveRecords1", {oDialog, "bv::TFormArchiveOptions"}},
      {"ActionRecordMissedDeliveries", {oDialog, "bv::TFormBatchAddMissedDeliveries"}},
      {"ActionBatchRecordWalkIns", {oDialog, "bv::TFormBatchAddWalkIns"}},
      {"SummarizeMissedDeliveries1", {oDialog, "bv::TFormSummarizeMissedDeliveries"}},
      {"StopClients1", {oDialog, "bv::TFormStopClients"}},
      {"InactivateStopped", {oDialog, "bv::TFormInactivateClients"}},
      {"ResetFirstContactDate1", {oDialog, "bv::TFormResetFirstContact"}},
      {"DelDeliveries1", {oDialog, "bv::TFormDeleteDelivery"}},
      {"AddApplication2", {oDialog, "bv::TFormReassignFunding"}},
      {"Shiftdeliveriesfromonedatetoanother1", {oDialog, "bv::TFormAssignDeliveriesToNewDate"}},
      {"ActionConsolidateDupeClients", {oDialog, "bv::TFormConsolidateDupeClients"}},
      {"ActionConsolidateDupeIndividuals", {oDialog, "bv::TFormConsolidateDupeIndividuals"}},
      {"ActionDownloadOpticonScanner", {oDialog, "bv::TFormScannerReader"}},
      {"ActionGeocodeAddresses", {oDialog, "bv::TFormBatchGeocoder"}},
      {"ActionCleanDirections", {oDialog, "bv::TFormDirectionsCleaner2"}},
      {"UserRights1", {oDialog, "bv::TFormUserRights"}},
      // Plug-Ins and Help
      {"ActionCorvestra", {oUnavailable, "Corvestra"}},
      {"ActionSandivore", {oUnavailable, "Sandivore"}},
      {"Brondevalleontheweb1", {oElsewhere, ""}},
      {"About1", {oDialog, "bv::TAboutForm"}},
  };
  return Outcomes;
}

// What each letter does to the menus besides its rights.
bool LetterHides(char Letter, const std::string& Item) {
  static const std::set<std::string> ReportsOnly = {"RefreshView1", "Edit1",    "Print1",  "View1",
                                                    "Utilities1",   "Process1", "Analyze1"};
  // For O the set alone decides, so Edit1 is hidden for O but not for A. The line below is reached
  // by the other letters and hides just the user preferences, just for A.
  if (Letter == 'O') return ReportsOnly.contains(Item);
  return Letter == 'A' && Item == "UserPreferences1";
}
// Greys items out for R without hiding them. The menu test therefore counts such an item as
// visible even when the letter's rights refuse its command.
bool LetterDisables(char Letter, const std::string& Item) {
  static const std::set<std::string> ReadOnly = {"Process1", "Utilities1", "Addnewperson1",
                                                 "DeleteCurrentPerson1"};
  return Letter == 'R' && ReadOnly.contains(Item);
}

// A test has no window until it calls Open with a rights letter. From then on each dialog shown is
// noted by class name and rejected at once, so a command returns without user input, and
// TakeOpened hands over the names noted so far. A test that installs its own OnDialogShown
// replaces this recording and must note and close dialogs itself.
class MainMenu : public testing::TMainWindowTest {
 protected:
  // The program registers the reference-data and daily-run windows at its start.
  void SetUp() override {
    // The catalogue is shared by the whole process, so what is registered here outlasts the test
    // unless TearDown takes it out again.
    RegisterRefdataWindows();
    RegisterDeliveriesWindows();
    RegisterRoutingWindows();
    RegisterAdminWindows();
  }
  // Signs in again with another letter when a window is open already.
  void Open(const char* Rights) {
    std::vector<std::string> Rows;
    // On a second call the old window goes first, then its staff row, so that OpenWindow can sign
    // in with the new letter. The client row is still in the database and is not passed again,
    // which is why Rows stays empty.
    if (Form) {
      Form.reset();
      Run("delete from Staff where Staff_ID = 21");
    } else {
      Rows.push_back(testing::MaeveObiRow);
    }
    OpenWindow(Rights, Rows, [this](TFormClients& Window) {
      // Created at the first opening and kept through later ones. A window opened afterwards gets
      // a pointer to the same report choice. FReports must exist before FReportChoice, which is
      // built on it.
      if (!FReportChoice) {
        FReports = std::make_unique<TDataModule2>(Module());
        FReportChoice = std::make_unique<TFormDeliveryReportChoice>(Module(), *FReports, FPort);
        FAlertReports = std::make_unique<TDataModule3>(Module());
        SetChoiceReportModules(FAlertReports.get(), &FPort);
      }
      Window.DeliveryReportChoice = FReportChoice.get();
    });
    ASSERT_FALSE(Form->EndedProgram());
    // The name includes the namespace, as in bv::TFormEditRoutes, while a bare dialog gives
    // QDialog. Rejecting ends the modal loop; without it the command would wait for a user.
    Form->OnDialogShown = [this](QDialog& Dialog) {
      FOpened.push_back(Dialog.metaObject()->className());
      Dialog.reject();
    };
  }
  void TearDown() override {
    // Module windows belong to the application and outlive the main window, so they are closed
    // here explicitly, before the data module they were given goes away.
    TWindowCatalogue::Instance().CloseModuleWindows();
    // Module windows are listed by object name, dialogs by class name. Tests below put their own
    // creators under some of these names, and those capture local variables, so none may remain
    // for the next test.
    for (const char* Name :
         {"FormARSystem", "FormLists", "TFormEditConfig", "TFormOrderRoutes",
          "FormPrepareDeliveries", "TFormEditDeliveryReportMessages", "TFormDirectionsCleaner2",
          "TFormAlertsRepChoice", "TFormCaseManagementReportChoice",
          "TFormCounselingReportChoice", "TFormAgencyReportChoice", "TmyEndUserSolution",
          "TFormConsolidateDupeClients", "TFormConsolidateDupeIndividuals", "TFormBackupStatus"})
      TWindowCatalogue::Instance().Unregister(Name);
    // The code editors are taken from their own table, so an editor added there needs no change
    // here.
    for (const TCodeEditorDef& Editor : CodeEditorFamily())
      TWindowCatalogue::Instance().Unregister(Editor.FormClass);
    SetDocumentOpener({});
    // Clears the shared pointers to FAlertReports and FPort before those objects end.
    SetChoiceReportModules(nullptr, nullptr);
    // The reverse of the order of creation: the choice dialog was built on FReports and goes
    // before it.
    FReportChoice.reset();
    FAlertReports.reset();
    FReports.reset();
    testing::TMainWindowTest::TearDown();
  }
  // Shown on the screen: the item and every menu above it.
  bool Shown(const TFormClients::TMenuItemInfo& Row, bool Enabled) const {
    // Climbs from the item to the top of the menu and fails at the first level that is hidden or,
    // if Enabled is asked for, greyed. An allowed item under a greyed Utilities1 is thus not shown
    // when Enabled is true, but is when it is false.
    for (std::string Name = Row.Item; !Name.empty();) {
      QAction* Item = Form->MenuItem(Name);
      if (!Item->isVisible() || (Enabled && !Item->isEnabled())) return false;
      Name = Parent(Name);
    }
    return true;
  }
  // An empty result ends the climb in Shown. It is also the answer for a name that is not in the
  // menu.
  std::string Parent(const std::string& Item) const {
    for (const auto& Row : Form->MainMenuItems())
      if (Row.Item == Item) return Row.Parent;
    return {};
  }
  // Empties the record as it reads it, so the next check sees just the dialogs opened since this
  // one.
  std::vector<std::string> TakeOpened() { return std::exchange(FOpened, {}); }
  cairn::TCairnTable& Clients() { return Module().Table("TableClients"); }

  // Declared before the objects built on it, so it is also destroyed after them.
  TReportPort FPort;
  std::unique_ptr<TDataModule2> FReports;
  std::unique_ptr<TFormDeliveryReportChoice> FReportChoice;
  std::unique_ptr<TDataModule3> FAlertReports;
  std::vector<std::string> FOpened;
};

TEST_F(MainMenu, EveryItemFollowsTheRightsLetterAndItsCommandOpensItsWindow) {
  // "R" reopens the client tables read-only for the rest of the run, so it comes after those
  // that change data.
  for (const char* Rights : {"A", "W", "R", "O"}) {
    // Adds the letter to the message of a failure inside the loop; the item's name is added in the
    // same way further down.
    SCOPED_TRACE(Rights);
    const char Letter = Rights[0];
    Open(Rights);
    const std::vector<TFormClients::TMenuItemInfo> Map = Form->MainMenuItems();
    // The shown state of every row, computed bottom-up from the rights and the letter's rules.
    std::map<std::string, bool> Expected;
    // Walks the rows backwards so that a submenu is reached after its children. This relies on
    // MainMenuItems listing a parent before the items under it. A child not yet visited would
    // count as hidden, because reading Expected for an unknown name gives false.
    for (auto It = Map.rbegin(); It != Map.rend(); ++It) {
      bool Visible = !It->Hidden && !LetterHides(Letter, It->Item);
      if (It->Submenu) {
        bool AnyChild = false;
        for (const auto& Row : Map)
          if (Row.Parent == It->Item && Expected[Row.Item]) AnyChild = true;
        // A submenu with no visible child disappears, unless the letter greys it. For R,
        // Utilities1 stays visible and disabled even if the rights hide what is in it.
        Visible = Visible && (AnyChild || LetterDisables(Letter, It->Item));
      } else if (!It->Command.empty()) {
        const TCommand* Command = Form->Commands().Find(It->Command);
        ASSERT_NE(Command, nullptr) << It->Item;
        // Rights decide, except where the letter greys the item: for R, Addnewperson1 stays
        // visible whether or not its command is allowed.
        Visible =
            Visible && (RightsAllow(Rights, Command->Right) || LetterDisables(Letter, It->Item));
      }
      Expected[It->Item] = Visible;
    }
    for (const auto& Row : Map) {
      SCOPED_TRACE(Row.Item);
      QAction* Item = Form->MenuItem(Row.Item);
      ASSERT_NE(Item, nullptr);
      EXPECT_EQ(Item->isVisible(), Expected[Row.Item]);
      // Checks one direction only. An item not greyed by design or by letter may still be disabled
      // by the window's present state, so nothing is claimed about it.
      if (Row.Disabled || LetterDisables(Letter, Row.Item)) {
        EXPECT_FALSE(Item->isEnabled());
      }
      // Submenus and items without a command end here, as there is nothing to run.
      if (Row.Command.empty()) continue;
      const auto Outcome = ExpectedOutcomes().find(Row.Command);
      ASSERT_NE(Outcome, ExpectedOutcomes().end()) << "every menu command says what it opens";
      const TCommand& Command = *Form->Commands().Find(Row.Command);
      QAction* CommandAction = Form->Actions().Action(Row.Command);
      if (!RightsAllow(Rights, Command.Right)) {
        // Neither shown nor run: its action is hidden and disabled (so its key is not offered
        // and triggering it does nothing), and the gate refuses a caller that runs it anyway.
        EXPECT_FALSE(CommandAction->isVisible());
        EXPECT_FALSE(CommandAction->isEnabled());
        // Qt ignores trigger on a disabled action, so this covers the user's way in. Run, called
        // next, covers code that bypasses the action and must throw.
        CommandAction->trigger();
        EXPECT_THROW(Form->Commands().Run(Row.Command, {}), ERightsRefused);
        EXPECT_EQ(TakeOpened(), std::vector<std::string>{});
        continue;
      }
      // An allowed command under a menu the letter hides or disables would still answer its key.
      if (!Row.Hidden && !Shown(Row, true)) {
        EXPECT_TRUE(CommandAction->shortcut().isEmpty()) << "its key reaches a hidden command";
      }
      // Items out of the user's reach and commands tested elsewhere are not triggered here.
      if (!Shown(Row, true) || Outcome->second.Outcome == oElsewhere) continue;
      if (Outcome->second.Outcome == oUnavailable)
        Prompt.Expect(pkInformation,
                      std::string(Outcome->second.Detail) + " is not available in this version.");
      // The fixture has no maps key: the batch geocoder says so as it shows.
      if (Row.Command == "ActionGeocodeAddresses")
        Prompt.Expect(pkWarning, "The GeoCoder key is missing! It is required.");
      // Goes through the menu item, not the command's action, so the link between the two is
      // tested as well.
      Item->trigger();
      const std::vector<std::string> Opened = TakeOpened();
      if (Outcome->second.Outcome == oDialog)
        EXPECT_EQ(Opened, std::vector<std::string>{Outcome->second.Detail});
      else
        EXPECT_EQ(Opened, std::vector<std::string>{});
    }
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  }
}

TEST_F(MainMenu, AForbiddenCommandsKeyRunsNothingWhileAHiddenItemsKeyStillRuns) {
  struct Case {
    const char* Rights;
    // The key is pressed on the window and no menu item is involved, so a key that still works
    // behind a hidden item shows up here.
    QKeySequence Key;
    bool Runs;
  } Cases[] = {
      // Batch walk-ins change data; a read-only user's key does nothing.
      {"W", QKeySequence("Ctrl+Alt+W"), true},
      {"R", QKeySequence("Ctrl+Alt+W"), false},
      // The user-defined client report is hidden at design time and only reads.
      {"R", QKeySequence("Ctrl+Alt+R"), true},
      {"O", QKeySequence("Ctrl+Alt+R"), false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Rights) + " " + C.Key.toString().toStdString());
    Open(C.Rights);
    Form->activateWindow();
    // Qt delivers window shortcuts to the active window, so the key is not pressed before
    // activation has taken place.
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    // The report opens no dialog while its template is absent, so the warning is the sign that its
    // key ran. That is also why the recorded dialogs are compared for Ctrl+Alt+W only.
    if (C.Runs && C.Key == QKeySequence("Ctrl+Alt+R"))
      Prompt.Expect(pkWarning, DesignedReportMissingText(DataDirectoryPath(Module()) +
                                                         "/ClientUserDefinedReport01.rtm"));
    QTest::keySequence(Form.get(), C.Key);
    const std::vector<std::string> Opened = TakeOpened();
    if (C.Key == QKeySequence("Ctrl+Alt+W")) {
      EXPECT_EQ(Opened, C.Runs ? std::vector<std::string>{"bv::TFormBatchAddWalkIns"}
                               : std::vector<std::string>{});
    }
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  }
}

TEST_F(MainMenu, DesignTimeHiddenAndDisabledItemsStaySoAndCommandlessItemsDoNothing) {
  Open("A");
  EXPECT_FALSE(Form->MenuItem("HealthHistory1")->isVisible());
  EXPECT_FALSE(Form->MenuItem("UserDefinedClientReport1")->isVisible());
  QAction* SiteOrders = Form->MenuItem("SiteOrders1");
  EXPECT_TRUE(SiteOrders->isVisible());
  EXPECT_FALSE(SiteOrders->isEnabled());
  // A new client row and a refresh re-decide every state; the design-time ones hold.
  Form->RefreshListsAndScreen();
  // Called directly because it sets the states anew, which could switch a design-time disabled
  // item back on.
  Form->SetControlsState(nullptr, true);
  EXPECT_FALSE(Form->MenuItem("HealthHistory1")->isVisible());
  EXPECT_FALSE(SiteOrders->isEnabled());
  // Triggering a disabled action does nothing in any case. The item is enabled by hand so that the
  // trigger gets through and shows that no command is behind it.
  SiteOrders->setEnabled(true);
  SiteOrders->trigger();
  EXPECT_EQ(TakeOpened(), std::vector<std::string>{});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // The menu shows the command's key beside the item's own caption.
  EXPECT_EQ(
      Form->MenuItem("DeliveryDirections1")->text(),
      "Delivery Directions\t" + QKeySequence("Ctrl+Alt+D").toString(QKeySequence::NativeText));
  // The pop-up item's caption follows its command.
  EXPECT_EQ(Form->MenuItem("AddEditClientAlertPopUp1")->text().section('\t', 0, 0),
            Form->Actions().Action("ActionAddEditClientPopUp")->text());
}

// A route saved in its editor is offered by the client pages and the activation wizard as soon
// as the editor closes, without File > Refresh Lists; an editor closed without saving reads
// nothing again.
TEST_F(MainMenu, CodesSavedInAnEditorReachTheListsWhenItCloses) {
  Open("A");
  // Scans the open query without reopening it, so the answer is what the lists have already read,
  // not what the database now holds. A closed query offers nothing.
  const auto RouteOffered = [this](const char* Route) {
    cairn::TCairnQuery& Routes = Module().Query("QueryRoutes");
    if (!Routes.Active()) return false;
    for (Routes.First(); !Routes.Eof(); Routes.Next())
      if (Routes.FieldByName("Route_ID")->AsString() == Route) return true;
    return false;
  };
  ASSERT_TRUE(Module().Query("QueryRoutes").Active());
  // Splits the two visits to the editor: at 0 the hook saves a route and counts up, so on the next
  // opening it just closes the editor.
  int Refreshes = 0;
  Form->OnDialogShown = [&](QDialog& Dialog) {
    FOpened.push_back(Dialog.metaObject()->className());
    if (auto* Editor = dynamic_cast<TFormEditBase*>(&Dialog); Editor && Refreshes == 0) {
      // Works the editor as a user would, through widgets found by object name: insert, type the
      // code and description, post. Renaming one of these widgets breaks the test.
      QTest::mouseClick(Dialog.findChild<QAbstractButton*>("NavigatorInsert"), Qt::LeftButton);
      auto* Code = Dialog.findChild<QLineEdit*>("DBEditRouteID");
      Code->setFocus();
      QTest::keyClicks(Code, "R9");
      auto* Desc = Dialog.findChild<QLineEdit*>("DBEditRouteDesc");
      Desc->setFocus();
      QTest::keyClicks(Desc, "North Hills");
      QTest::mouseClick(Dialog.findChild<QAbstractButton*>("NavigatorPost"), Qt::LeftButton);
      ++Refreshes;
    }
    // The editor is rejected even after posting. The new reading must therefore follow from the
    // saved row, not from the dialog's result.
    Dialog.reject();
  };
  Form->MenuItem("Routes1")->trigger();
  EXPECT_TRUE(RouteOffered("R9"));
  // Unsaved: nothing to read again, and the lists stay as they are.
  Run("insert into Routes (Route_ID, Route_Desc) values ('R8', 'Behind the editor')");
  Form->MenuItem("Routes1")->trigger();
  // R8 is in the database, but the editor saved nothing, so the open query must still hold the
  // rows it read after R9.
  EXPECT_FALSE(RouteOffered("R8"));
  EXPECT_EQ(TakeOpened(), (std::vector<std::string>{"bv::TFormEditRoutes", "bv::TFormEditRoutes"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The windows with a menu bar: each menu has its Alt letter, the items of a menu keep theirs
// apart, and no button takes a menu's.
TEST_F(MainMenu, EveryMenuAndItemHasALetterOfItsOwn) {
  Open("A");
  // Each closes itself away on closing: held by guarded pointers.
  QPointer<QMainWindow> Browse = new TFormClientBrowse(Module());
  QPointer<QMainWindow> Lists = new TFormLists(Module());
  // Set by hand because this window is constructed directly, not through the catalogue that would
  // pass on the letter.
  Lists->setProperty("cSandivoreUserRights", "A");
  QPointer<TFormARSystem> Billing = new TFormARSystem(Module());
  const struct {
    const char* Window;
    QMainWindow* Shown;
  } Windows[] = {{"main window", Form.get()},
                 {"browse window", Browse},
                 {"Lists Maintenance", Lists},
                 {"Brondevalle Corvestra", Billing}};
  for (const auto& W : Windows) {
    W.Shown->show();
    // An empty list means that no two entries claim the same letter. The window's name is added to
    // the message, as the loop covers four windows.
    EXPECT_EQ(testing::MnemonicClashes(*W.Shown), std::vector<std::string>{}) << W.Window;
  }
  EXPECT_EQ(testing::MnemonicOf(Form->MenuItem("File1")->text()), QChar('F'));
  // Alt+P in the billing window opens its Print menu.
  Billing->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Billing));
  QTest::keyClick(Billing, Qt::Key_P, Qt::AltModifier);
  QMenu* Print = Billing->findChild<QMenu*>("Print1");
  ASSERT_NE(Print, nullptr);
  EXPECT_TRUE(Print->isVisible());
  // An open menu holds the keyboard and mouse, so it is closed before its window is deleted.
  Print->hide();
  // These windows have no parent to delete them. Had one already deleted itself, its guarded
  // pointer would be null and the delete would do nothing.
  delete Billing;
  delete Lists;
  delete Browse;
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Escape closes the browse and list windows as it closes the dialogs; one meant for a control
// stays with it.
TEST_F(MainMenu, EscapeClosesTheBrowseAndListsWindows) {
  Open("A");
  for (QPointer<QMainWindow> Window :
       {QPointer<QMainWindow>(new TFormClientBrowse(Module())),
        QPointer<QMainWindow>(new TFormLists(Module()))}) {
    Window->setProperty("cSandivoreUserRights", "A");
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window));
    // Read before the key is pressed, because the window may be gone when the failure message
    // needs it.
    const std::string Title = Window->windowTitle().toStdString();
    // A key press goes to the focused control first, as it does for a user, and to the window
    // itself if none has the focus.
    QWidget* Focus = Window->focusWidget() ? Window->focusWidget() : Window.data();
    QTest::keyClick(Focus, Qt::Key_Escape);
    // Windows that delete themselves on closing do so through a posted event. Delivering it now
    // lets the guarded pointer become null before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(Window.isNull() || !Window->isVisible()) << Title;
    delete Window;
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, AModuleWindowIsMadeOnceBroughtForwardRestoredAndGivenTheRightsLetter) {
  int Made = 0;
  for (const char* Name : {"FormARSystem", "FormLists"})
    TWindowCatalogue::Instance().RegisterModuleWindow(Name, [&Made](TDataModule1&) {
      // Counts creations, so that opening a window again can be told from making a second one.
      ++Made;
      auto* Window = new QWidget;
      Window->resize(200, 100);
      return Window;
    });
  Open("W");
  Form->MenuItem("Corvestra1")->trigger();
  QWidget* Billing = nullptr;
  // The creator above sets no object name, so finding the window under FormARSystem shows that the
  // catalogue named it.
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->objectName() == "FormARSystem") Billing = W;
  ASSERT_NE(Billing, nullptr);
  EXPECT_TRUE(Billing->isVisible());
  EXPECT_EQ(Billing->parent(), nullptr) << "the application's, not the main window's";
  // Puts the window in the hardest position, minimised and behind the main window, so the second
  // command must both restore it and bring it forward.
  Billing->showMinimized();
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  Form->MenuItem("Corvestra1")->trigger();
  EXPECT_FALSE(Billing->isMinimized());
  EXPECT_TRUE(QTest::qWaitForWindowActive(Billing)) << "brought forward";
  EXPECT_EQ(Made, 1);
  Form->MenuItem("Sandivore1")->trigger();
  Form->MenuItem("Sandivore1")->trigger();
  // One for billing and one for lists: the second trigger of Sandivore1 reuses its window.
  EXPECT_EQ(Made, 2);
  QWidget* Lists = nullptr;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->objectName() == "FormLists") Lists = W;
  ASSERT_NE(Lists, nullptr);
  // The letter travels as a dynamic property. The lists window receives it and the billing window
  // must not.
  EXPECT_EQ(Lists->property("cSandivoreUserRights").toString(), "W");
  EXPECT_FALSE(Billing->property("cSandivoreUserRights").isValid());
  // The main window's end leaves them open: they belong to the application.
  QPointer<QWidget> Kept = Lists;
  // Ends the main window while both module windows are open; TearDown closes them later.
  Form.reset();
  EXPECT_FALSE(Kept.isNull());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, SandivoreOpensTheListsWindowUnderTheSignedInLetter) {
  // Registered here and not in SetUp, because the test of the whole menu expects Sandivore to be
  // unavailable.
  RegisterListsWindows();
  Open("R");
  Form->MenuItem("Sandivore1")->trigger();
  TFormLists* Lists = nullptr;
  for (QWidget* W : QApplication::topLevelWidgets())
    if (W->objectName() == "FormLists") Lists = dynamic_cast<TFormLists*>(W);
  ASSERT_NE(Lists, nullptr);
  EXPECT_TRUE(Lists->isVisible());
  EXPECT_EQ(Lists->SandivoreUserRights(), "R");
  // Events still waiting are delivered first, so the action is checked after the window has
  // settled.
  QApplication::processEvents();
  EXPECT_FALSE(Lists->Action("ActionFulfill")->isVisible());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, TheDailyRunWindowsOpenAsTheirFolderRegisteredThem) {
  Open("W");
  // Uses the command's action, since the menu test leaves this command out as tested elsewhere.
  Form->Actions().Action("ActionPrepareDeliveries")->trigger();
  QPointer<TFormPrepareDeliveries> Prepare = TFormPrepareDeliveries::Global();
  ASSERT_FALSE(Prepare.isNull());
  EXPECT_TRUE(Prepare->isVisible());
  EXPECT_EQ(Prepare->objectName(), "FormPrepareDeliveries");
  EXPECT_EQ(Prepare->parent(), nullptr) << "the application's window";
  Form->Actions().Action("ActionPrepareDeliveries")->trigger();
  EXPECT_EQ(TFormPrepareDeliveries::Global(), Prepare.data()) << "one instance";
  Prepare->close();
  // Runs the event loop once so that the deletion posted by close takes place; until then the
  // guarded pointer would still be set.
  QTest::qWait(0);
  EXPECT_TRUE(Prepare.isNull()) << "closing frees it";
  EXPECT_EQ(TFormPrepareDeliveries::Global(), nullptr);
  Form->Actions().Action("ActionEditReportMessages")->trigger();
  EXPECT_EQ(TakeOpened(), std::vector<std::string>{"bv::TFormEditDeliveryReportMessages"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, ARegisteredDialogIsShownModallyAndFreedAfterwards) {
  QPointer<QDialog> Made;
  TWindowCatalogue::Instance().RegisterDialog("TFormEditConfig",
                                              [&Made](TDataModule1&, QWidget* Owner) {
                                                auto Dialog = std::make_unique<QDialog>(Owner);
                                                // The unique pointer passes to the catalogue on
                                                // return. The guarded pointer kept here does not own
                                                // the dialog and turns null once it is deleted.
                                                Made = Dialog.get();
                                                return Dialog;
                                              });
  // "W" reaches the configuration through User Preferences, "A" through Table Maintenance.
  for (const auto& [Rights, Item] :
       {std::pair{"W", "UserPreferences1"}, std::pair{"A", "Configuration1"}}) {
    SCOPED_TRACE(Rights);
    // The second pass signs in again. Each letter needs its own item because A does not see User
    // Preferences.
    Open(Rights);
    ASSERT_TRUE(Form->MenuItem(Item)->isVisible());
    Form->MenuItem(Item)->trigger();
    EXPECT_EQ(TakeOpened(), std::vector<std::string>{"QDialog"});
    EXPECT_TRUE(Made.isNull()) << "freed after closing";
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, AfterAReferenceEditorTheWindowReadsWhatItChanged) {
  Open("A");
  cairn::TCairnQuery& Bags = Module().Query("QueryColdBagCodes");
  // Opened beforehand, so that the check compares an open list before and after the editor closes.
  if (!Bags.Active()) Module().OpenQuery(Bags);
  cairn::TCairnTable& Diets = Module().Table("TableDietTypes");
  // Closed on purpose: the diet case passes only if the command opens the table itself.
  Diets.Close();
  struct Case {
    const char* Item;
    const char* FormClass;
    const char* Change;  // what the editor writes
    std::function<bool()> Seen;
  } Cases[] = {
      {"Configuration1", "TFormEditConfig",
       "insert into Language (Language_CD, Language, Sort) values ('EU', 'Basque', 1)",
       [this] {
         return Form->findChild<QComboBox*>("wwDBComboBoxLanguage")->findText("Basque") >= 0;
       }},
      {"ColdBagCodes1", "TFormEditColdBagCodes",
       "insert into Cold_Bag_Codes (Bag_ID, Bag_Code, Bag_Desc) values (9, 'ZZ', 'Frozen')",
       [&Bags] { return Bags.Active() && Bags.Locate("Bag_Code", cairn::Variant("ZZ"), {}); }},
      // The diet editor works on the module's diets table, open before it shows.
      {"DietModifications1", "TFormEditDietMods", "", [&Diets] { return Diets.Active(); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Item);
    // Starts as true so that a creator that is never called fails the check below instead of
    // passing unnoticed.
    bool SeenWhileOpen = true;
    TWindowCatalogue::Instance().RegisterDialog(C.FormClass, [&](TDataModule1&, QWidget* Owner) {
      // Writes while the editor is being made, as a save inside it would. The diet case has an
      // empty statement and writes nothing.
      if (*C.Change) Run(C.Change);
      SeenWhileOpen = C.Seen();
      return std::make_unique<QDialog>(Owner);
    });
    Form->MenuItem(C.Item)->trigger();
    // The creator refers to variables of this pass, so it is removed before they go out of scope.
    TWindowCatalogue::Instance().Unregister(C.FormClass);
    EXPECT_EQ(TakeOpened(), std::vector<std::string>{"QDialog"});
    // The diet case is left out because its table is meant to be open before the editor shows.
    if (*C.Change) {
      EXPECT_FALSE(SeenWhileOpen) << "not read before the editor closes";
    }
    EXPECT_TRUE(C.Seen());
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, ADialogThatFailsToOpenShowsItsError) {
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // returning void. The exception leaves before a dialog exists, so the message must appear and
  // nothing may be recorded.
  TWindowCatalogue::Instance().RegisterDialog(
      "TFormEditConfig", [](TDataModule1&, QWidget*) -> std::unique_ptr<QDialog> {
        throw cairn::Exception("The configuration is locked by another user.");
      });
  Open("W");
  Prompt.Expect(pkError, "The configuration is locked by another user.");
  Form->MenuItem("UserPreferences1")->trigger();
  EXPECT_EQ(TakeOpened(), std::vector<std::string>{});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, OrderingStopsSavesOrDropsThePendingClientEditFirst) {
  Open("W");
  std::string StateAtOpen;
  TWindowCatalogue::Instance().RegisterDialog(
      "TFormOrderRoutes", [&](TDataModule1&, QWidget* Owner) {
        // Notes the table's state when the dialog is made, which shows that the question was
        // settled before the window opened and not after it.
        StateAtOpen = Clients().State() == cairn::dsBrowse ? "browse" : "editing";
        return std::make_unique<QDialog>(Owner);
      });
  // Both answers leave edit mode but differ in what is stored: Yes posts Okafor, No drops the edit
  // and leaves Obi.
  struct Case {
    TPromptAnswer Answer;
    const char* Stored;
  } Cases[] = {{paYes, "Okafor"}, {paNo, "Obi"}};
  for (const Case& C : Cases) {
    // The first pass stores Okafor, so the name is set back by SQL and read again before the next
    // edit.
    Run("update Clients set LAST_NAME = 'Obi' where PERSON_ID = 1");
    Clients().Refresh();
    Clients().Edit();
    Clients().FieldByName("LAST_NAME")->SetAsString("Okafor");
    Prompt.Expect(pkConfirmation, SaveBeforeRoutesText, C.Answer);
    // Without this, the value left by the first pass could satisfy the check in the second.
    StateAtOpen.clear();
    Form->MenuItem("OrderStopsbyRoute1")->trigger();
    EXPECT_EQ(StateAtOpen, "browse");
    EXPECT_EQ(TakeOpened(), std::vector<std::string>{"QDialog"});
    // Asks the database and not the client table, so a change held only in the table's buffer
    // would not count as saved.
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select LAST_NAME from Clients where PERSON_ID = 1");
    Query.Open();
    EXPECT_EQ(Query.Fields()[0]->AsString(), C.Stored);
    Query.Close();
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, TheMenusKeyWinsOverAWindowWideActionsKey) {
  Open("W");
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  // Makes sure that the conflict exists: if the edit action lost Ctrl+E, the test would pass
  // without proving anything. Qt normally runs neither of two actions that share an active key, so
  // the window has to settle which one wins.
  ASSERT_EQ(Form->findChild<QAction*>("ActionEditClients")->shortcut(), QKeySequence("Ctrl+E"));
  QTest::keySequence(Form.get(), QKeySequence("Ctrl+E"));
  EXPECT_EQ(TakeOpened(), std::vector<std::string>{"bv::TFormCreditWalkIns"});
  EXPECT_EQ(Clients().State(), cairn::dsBrowse) << "the client did not go into edit";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(MainMenu, TheHelpItemOpensTheConfiguredAddress) {
  std::vector<std::string> Opened;
  // Collects the addresses instead of starting a browser, and returns true to report each as
  // opened. It captures a local variable, and TearDown removes it.
  SetDocumentOpener([&Opened](const std::string& Address) {
    Opened.push_back(Address);
    return true;
  });
  Open("O");
  Form->MenuItem("Brondevalleontheweb1")->trigger();
  // Changed while the window is open: the second trigger must use the new address, so it is looked
  // up at each use and not kept from the start.
  Module().Settings().SetSetting(HelpWebAddressSetting, "https://help.example.org/menus");
  Form->MenuItem("Brondevalleontheweb1")->trigger();
  EXPECT_EQ(Opened, (std::vector<std::string>{std::string(DefaultHelpWebAddress),
                                              "https://help.example.org/menus"}));
}

TEST_F(MainMenu, TheCatalogueMessageNamesTheCaptionWithoutItsMnemonic) {
  // A single & marks the mnemonic and is dropped, a doubled one stands for a literal & and leaves
  // one, and a blank at the end of the caption is trimmed before the sentence is joined on.
  EXPECT_EQ(NotAvailableText("Confi&guration"), "Configuration is not available in this version.");
  EXPECT_EQ(NotAvailableText("Delivery Reports && Labels"),
            "Delivery Reports & Labels is not available in this version.");
  EXPECT_EQ(NotAvailableText("Count of Meals by Service "),
            "Count of Meals by Service is not available in this version.");
}

}  // namespace
}  // namespace bv
