/*
 * Plays a user through the intake dialog, the guardian look-up and the client activation wizard,
 * and checks the widgets, the prompts and the rows written. The first fixture seeds the agency's
 * settings and opens TableClients; the second adds client 9 and leaves the table on that row,
 * which the wizard edits. Modal windows are replaced by callbacks or worked from a timer, as they
 * would otherwise block the test. Expected prompts are queued before the click or key that raises
 * them. Rows inserted by SQL after the table is open need a Refresh before Locate can be relied
 * on.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/data_module1.h"
#include "app/opener.h"
#include "app/ui/db_date_edit.h"
#include "clients/activation_rules.h"
#include "clients/intake_rules.h"
#include "clients/ui/form_activation_wizard.h"
#include "clients/ui/form_add_new.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/date_time.h"
#include "schedules/items_wizard_rules.h"
#include "schedules/ui/form_alt_routes.h"
#include "schedules/ui/form_items_wizard.h"
#include "tests/app/client_rules_test.h"

namespace bv {
namespace {

class IntakeWindows : public testing::TClientRulesTest {
 protected:
  void SetUp() override {
    SignIn("A");
    // These settings are what later checks rest on: the weekend boxes are disabled because of the
    // two False days, and the phone mask follows the USA format.
    Run("update Config set DMON = True, DTUE = True, DWED = True, DTHU = True, DFRI = True, "
        "DSAT = False, DSUN = False, MAXDIETMOD = 3, POSTAL_FORMAT = 'USA'");
    // These are the last numbers given out, so the next new person gets 101 and the next new
    // client 41.0.
    Run("update IDNOS set PERSON_ID = 100, CLIENT_ID = 40");
    // The service runs on Monday, Wednesday and Friday only, fewer days than the agency, so the
    // tests can tell whether a day came from the service or from Config.
    Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL, "
        "DEFAULT_FREQUENCY, DMON, DTUE, DWED, DTHU, DFRI, DSAT, DSUN) values (1, 'Hot Meals', "
        "'D', True, 'O', True, False, True, False, True, False, False)");
    Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('T3', 'Title Three')");
    Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R12', 'North Loop')");
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')");
    // Config was changed by SQL, so the table is read again before a window takes its settings.
    Module().TableConfig->Refresh();
    Module().OpenTable(Module().Table("TableClients"), false);
  }
  template <class T>
  static T* Child(QWidget& Parent, const char* Name) {
    // ASSERT needs a function returning void, so a missing widget is recorded by name with EXPECT
    // and null still goes back to the caller.
    T* Found = Parent.findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
};

TEST_F(IntakeWindows, TheIntakeDialogSearchesAddsAndMakesAClient) {
  // The empty CLIENT_ID marks a name that is not a client yet. The doubled quote is SQL for
  // O'Neil, and the search below types it in lower case, so both the quote and the case are put to
  // the test.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME) values (1, '', "
      "'O''Neil', 'Mary')");
  TFormAddNew Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Search For and Add New Names and Clients");
  EXPECT_EQ(Child<QLineEdit>(Dialog, "wwDBEditPhone")->property("EditMask").toString(),
            "###-###-####[ x#][#][#][#][#]");
  auto* Search = Child<QPushButton>(Dialog, "ButtonSearch");
  EXPECT_TRUE(Search->isDefault());
  EXPECT_FALSE(Search->isEnabled());
  // These commands act on a found row, and there is none before the first search.
  for (const char* Name : {"ButtonAddNew", "ButtonMakeClient", "ButtonMakeDependent",
                           "ButtonEditExisting", "ButtonActivateWizard"})
    EXPECT_FALSE(Child<QPushButton>(Dialog, Name)->isEnabled()) << Name;
  QTest::keyClicks(Child<QLineEdit>(Dialog, "EditLast"), "o'neil");
  EXPECT_TRUE(Search->isEnabled());
  QTest::mouseClick(Search, Qt::LeftButton);
  auto* Grid = Child<QTableWidget>(Dialog, "wwDBGrid1");
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->item(0, 3)->text(), "O'Neil");
  EXPECT_EQ(Grid->horizontalHeaderItem(2)->text(), "First Name");
  EXPECT_TRUE(Child<QPushButton>(Dialog, "ButtonMakeClient")->isEnabled());
  // The two buttons exclude each other for this person: without a client number only Make Client
  // is offered, and once there is one only activation.
  EXPECT_FALSE(Child<QPushButton>(Dialog, "ButtonActivateWizard")->isEnabled());
  QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonMakeClient"), Qt::LeftButton);
  // The last number used was 40, so the new client is 41, with .0 for a client who is no one's
  // dependent.
  EXPECT_EQ(Grid->item(0, 0)->text(), "41.0");
  EXPECT_EQ(Grid->item(0, 1)->text(), "N");
  EXPECT_TRUE(Child<QPushButton>(Dialog, "ButtonActivateWizard")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(Dialog, "ButtonMakeClient")->isEnabled());

  // A name nobody has: the question, and a Yes adds it.
  Child<QLineEdit>(Dialog, "EditLast")->setText("Zulu");
  Prompt.Expect(pkConfirmation, NameNotFoundText, paYes);
  QTest::mouseClick(Search, Qt::LeftButton);
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->item(0, 3)->text(), "Zulu");
  // One more than the 100 stored in IDNOS.
  EXPECT_EQ(Column("select PERSON_ID from Clients where LAST_NAME = 'Zulu'"),
            std::vector<std::string>{"101"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(IntakeWindows, ADependentIsMadeThroughTheGuardianLookUp) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, DEPENDENT) values (5, "
      "'57.0', 'Guard', 'Gus', 'N')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME) values (6, '', "
      "'Guard', 'Kim')");
  TFormAddNew Dialog(Module());
  int Shown = 0;
  // Stands in for the look-up window. It gets the guardians' table and answers in two ways: the
  // return value says whether someone was chosen, and the row left current says who.
  Dialog.GuardianLookup = [&](cairn::TCairnTable& Guardians) {
    ++Shown;
    return Guardians.Locate("CLIENT_ID", cairn::Variant("57.0"), {});
  };
  Dialog.show();
  Child<QLineEdit>(Dialog, "EditFirst")->setText("Kim");
  Child<QLineEdit>(Dialog, "EditLast")->setText("Guard");
  QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonSearch"), Qt::LeftButton);
  auto* Grid = Child<QTableWidget>(Dialog, "wwDBGrid1");
  ASSERT_EQ(Grid->rowCount(), 1);
  QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonMakeDependent"), Qt::LeftButton);
  EXPECT_EQ(Shown, 1);
  // A dependent shares the guardian's number and takes the next suffix: 57.0 is the guardian, so
  // the first dependent is 57.1.
  EXPECT_EQ(Grid->item(0, 0)->text(), "57.1");
  EXPECT_EQ(Column("select DEPENDENT from Clients where PERSON_ID = 6"),
            std::vector<std::string>{"Y"});
}

TEST_F(IntakeWindows, TheWizardButtonActivatesTheFoundClientAndSavesIt) {
  // Client 9 already has a number, which is what enables the wizard button after the search.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, DEPENDENT) values (9, "
      "'9.0', 'Abel', 'N', 'N')");
  TFormAddNew Dialog(Module());
  // Replaces the modal run: the wizard is shown without blocking, filled in, finished, and its
  // result handed back as exec would do.
  Dialog.RunWizard = [&](TFormActivationWizard& Wizard) {
    Wizard.show();
    // SetUp seeded one service, one route and one funding source, so index 0 names the only choice
    // in each box.
    Child<QComboBox>(Wizard, "wwDBComboBoxService")->setCurrentIndex(0);
    Child<QComboBox>(Wizard, "wwDBLookupComboRoute")->setCurrentIndex(0);
    Child<QComboBox>(Wizard, "wwDBComboBoxFunding")->setCurrentIndex(0);
    // Jumping by index skips the check that Next makes on each page. Finish makes its own check,
    // so the three choices above are still needed.
    Wizard.SetPageIndex(WizardLastPage);
    QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonFinish"), Qt::LeftButton);
    return Wizard.result();
  };
  Dialog.show();
  Child<QLineEdit>(Dialog, "EditLast")->setText("Abel");
  QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonSearch"), Qt::LeftButton);
  auto* Wizard = Child<QPushButton>(Dialog, "ButtonActivateWizard");
  ASSERT_TRUE(Wizard->isEnabled());
  QTest::mouseClick(Wizard, Qt::LeftButton);
  // An accepted wizard ends the intake dialog as well.
  EXPECT_FALSE(Dialog.isVisible());
  // The dialog has saved the row itself by now; no Post is called here. The delivery type O was
  // not chosen above but came from the service's default frequency.
  EXPECT_EQ(Column("select STATUS, SVCS_USED, DEF_RTE, DELIVERY_TYPE from Clients"),
            std::vector<std::string>{"A|1|R12|O"});
  const auto Events = Column("select EVENT from History where PERSON_ID = 9");
  EXPECT_NE(std::find(Events.begin(), Events.end(), "Status changed from Never Started to Active."),
            Events.end());
  EXPECT_EQ(Column("select FUND_CD, REIMBURSEMENT_METHOD from FundUses"),
            std::vector<std::string>{"T3|I"});
  // The weekday routes then show the route the wizard set as the one each weekday takes.
  TFormAltRoutes Routes(Module(), Module().Table("TableClients"));
  EXPECT_EQ(Child<QLabel>(Routes, "LabelDefaultRoute")->text(), "Default route: R12  North Loop");
  for (const char* Day : {"wwDBLookupComboMon", "wwDBLookupComboWed", "wwDBLookupComboSun"}) {
    auto* Route = Child<QComboBox>(Routes, Day);
    EXPECT_EQ(Route->currentText(), "(default R12)") << Day;
    // The text names the default route while the stored value stays empty, so the day follows the
    // default and is not tied to R12.
    EXPECT_EQ(Route->currentData().toString(), "") << Day << ": no route of its own";
  }
  Routes.reject();
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(IntakeWindows, TheGuardianLookUpListsHeadClientsOnlyAndACancelChangesNothing) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, DEPENDENT) values (5, "
      "'57.0', 'Guard', 'Gus', 'N')");
  // This dependent serves two checks: 57.1 must be absent from the list of guardians, and as it is
  // taken, the next dependent of 57 has to become 57.2.
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, DEPENDENT) values (8, "
      "'57.1', 'Guard', 'Dee', 'Y')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME, DEPENDENT) values (3, "
      "'60.0', 'Alder', 'Al', 'N')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, FIRST_NAME) values (6, '', "
      "'Kidd', 'Kim')");
  TFormAddNew Dialog(Module());
  Dialog.show();
  Child<QLineEdit>(Dialog, "EditLast")->setText("Kidd");
  QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonSearch"), Qt::LeftButton);
  struct TCase {
    bool Choose;
    const char* Code;
  };
  // The cancelled pass runs first and must leave person 6 untouched, because the second pass
  // starts from the same row.
  for (const TCase C : {TCase{false, ""}, TCase{true, "57.2"}}) {
    QStringList Listed;
    QString Title;
    // The timer is set before the click because the click does not return until the modal look-up
    // closes. With a delay of zero it fires inside the look-up's own event loop, when the window
    // is already up.
    QTimer::singleShot(0, [&] {
      auto* Lookup = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(Lookup, nullptr);
      Title = Lookup->windowTitle();
      auto* Grid = Child<QTableWidget>(*Lookup, "GridGuardians");
      // The numbers are copied out while the look-up exists and compared after the click, when it
      // is gone.
      for (int Row = 0; Row < Grid->rowCount(); ++Row) Listed << Grid->item(Row, 2)->text();
      // Row 1 is 57.0, as Alder sorts before Guard. It is selected in the cancelled pass too, so
      // only the way of leaving differs.
      Grid->selectRow(1);
      if (C.Choose)
        Lookup->accept();
      else
        Lookup->reject();
    });
    QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonMakeDependent"), Qt::LeftButton);
    EXPECT_EQ(Title, "Locate Dependent's Guardian");
    EXPECT_EQ(Listed, (QStringList{"60.0", "57.0"})) << "head clients in last-name order";
    // Column joins the fields with a bar: the cancelled pass reads "|" for two empty fields, the
    // other "57.2|Y".
    EXPECT_EQ(Column("select CLIENT_ID, DEPENDENT from Clients where PERSON_ID = 6"),
              std::vector<std::string>{std::string(C.Code) + (C.Choose ? "|Y" : "|")});
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The main window as the intake reaches it.
class TRecordingOpener : public TOpener {
 public:
  // One list for both calls, so that their order is checked along with their number.
  std::vector<std::string> Calls;
  void SetControlsState(cairn::TCairnComponent*, bool Force) override {
    Calls.push_back(Force ? "controls forced" : "controls");
  }
  void BookmarkClients() override { Calls.push_back("bookmark"); }
  // The empty overrides leave no entry, so the expected list holds only the calls that matter to
  // the test.
  void ShowTransactionStatus(bool) override {}
  void BoldScheduledDeliveriesButton(int32_t) override {}
  void BoldAddressOverridesButton(int32_t) override {}
  void BoldMealsButton(int32_t) override {}
};

TEST_F(IntakeWindows, EditExistingEndsOnThePersonAndClosingRefreshesTheMainWindow) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME) values (1, '1.0', 'Abel')");
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME) values (2, '', 'Abbot')");
  Module().Table("TableClients").Refresh();
  // The table starts on person 1, so finding it on person 2 at the end shows that the dialog moved
  // it.
  ASSERT_TRUE(Module().Table("TableClients").Locate("PERSON_ID", cairn::Variant(1), {}));
  TRecordingOpener Opener;
  Module().SetOpener(&Opener);
  {
    TFormAddNew Dialog(Module());
    int Focused = 0;
    Dialog.OnEditExisting = [&] { ++Focused; };
    Dialog.show();
    Child<QLineEdit>(Dialog, "EditLast")->setText("Abbot");
    QTest::mouseClick(Child<QPushButton>(Dialog, "ButtonSearch"), Qt::LeftButton);
    auto* Grid = Child<QTableWidget>(Dialog, "wwDBGrid1");
    ASSERT_EQ(Grid->rowCount(), 1);
    // A double-click on the row is the same as the button.
    const QPoint Cell = Grid->visualItemRect(Grid->item(0, 1)).center();
    // Qt's item views report a double-click only when the press before it was on the same cell,
    // hence the single click first. Both go to the viewport, which is the widget that receives an
    // item view's mouse events.
    QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Cell);
    QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Cell);
    EXPECT_FALSE(Dialog.isVisible());
    EXPECT_EQ(Focused, 1);
    EXPECT_EQ(Module().Table("TableClients").FieldByName("PERSON_ID")->AsInteger(), 2);
    EXPECT_EQ(Opener.Calls, (std::vector<std::string>{"controls forced", "bookmark"}));
  }
  // The module was given the address of a local object, so it is taken back before that object
  // ends. The inner block has already destroyed the dialog, whose closing still needed the opener.
  Module().SetOpener(nullptr);
}

// Adds a client who never started but has a route and a stop, and makes that row current, since
// the wizard is built on the module and not on a person number.
class WizardWindow : public IntakeWindows {
 protected:
  void SetUp() override {
    // The base must run first: it signs in and opens the table that is refreshed below.
    IntakeWindows::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS, DEF_RTE, DEF_STOP) "
        "values (9, '9.0', 'Abel', 'N', 'R12', 3)");
    Module().Table("TableClients").Refresh();
    ASSERT_TRUE(Module().Table("TableClients").Locate("PERSON_ID", cairn::Variant(9), {}));
  }
};

TEST_F(WizardWindow, ThePagesShowTheirButtonsAndTheControlsFollowTheChoices) {
  TFormActivationWizard Wizard(Module(), false);
  Wizard.show();
  EXPECT_EQ(Wizard.windowTitle(), "Client Activation Wizard");
  auto* Pages = Child<QStackedWidget>(Wizard, "PageControl1");
  // The pages count from 0 to 8; the last one is where Finish replaces Next.
  EXPECT_EQ(Pages->count(), 9);
  auto Shown = [&](const char* Name) { return Child<QPushButton>(Wizard, Name)->isVisible(); };
  EXPECT_TRUE(Shown("ButtonStart"));
  EXPECT_FALSE(Shown("ButtonNext") || Shown("ButtonPrior") || Shown("ButtonFinish"));
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonStart"), Qt::LeftButton);
  EXPECT_EQ(Wizard.PageIndex(), 1);
  EXPECT_TRUE(Shown("ButtonNext") && Shown("ButtonPrior") && Shown("ButtonExit"));
  EXPECT_FALSE(Shown("ButtonStart"));
  // The weekdays the agency does not deliver are disabled.
  EXPECT_TRUE(Child<QCheckBox>(Wizard, "CheckBoxFriday")->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(Wizard, "CheckBoxSaturday")->isEnabled());
  EXPECT_FALSE(Child<QComboBox>(Wizard, "wwDBLookupComboColdBag")->isVisibleTo(&Wizard));
  int32_t Y = 0, M = 0, D = 0;
  // Tomorrow is proposed because the agency delivers on that day and no service has narrowed the
  // days yet.
  cairn::DecodeDate(cairn::Today() + 1, Y, M, D);
  EXPECT_EQ(Child<TDBDateEdit>(Wizard, "wwDBDateTimePickerStartDate")->date(), QDate(Y, M, D));
  // The route and the stop are not defaults of the wizard but come from the client's own row.
  EXPECT_EQ(Child<QComboBox>(Wizard, "wwDBLookupComboRoute")->currentText(), "R12");
  EXPECT_EQ(Child<QDoubleSpinBox>(Wizard, "wwDBSpinEditStop")->value(), 3);
  // A service proposes its days and frequency.
  Child<QComboBox>(Wizard, "wwDBComboBoxService")->setCurrentIndex(0);
  // The code O in the service's DEFAULT_FREQUENCY is shown as Ongoing. Tuesday stays unchecked
  // although the agency delivers then, because the service does not.
  EXPECT_EQ(Child<QComboBox>(Wizard, "wwDBComboBoxFrequency")->currentText(), "Ongoing");
  EXPECT_TRUE(Child<QCheckBox>(Wizard, "CheckBoxMonday")->isChecked());
  EXPECT_FALSE(Child<QCheckBox>(Wizard, "CheckBoxTuesday")->isChecked());
  Child<QComboBox>(Wizard, "wwDBComboBoxFrequency")->setCurrentIndex(1);
  // The day controls are on page 6, and isVisible is true only for a widget on the page being
  // shown, so the page is changed before they are checked.
  Wizard.SetPageIndex(6);
  EXPECT_FALSE(Child<QCheckBox>(Wizard, "CheckBoxMonday")->isVisible());
  EXPECT_TRUE(Child<QPushButton>(Wizard, "ButtonSetEpisodicDates")->isVisible());
  EXPECT_FALSE(Child<QPushButton>(Wizard, "ButtonSetEpisodicDates")->isEnabled());
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonNext"), Qt::LeftButton);
  EXPECT_EQ(Wizard.PageIndex(), 7);
  // Next does not pass a page whose choice is missing.
  Prompt.Expect(pkWarning, FundingMissingText);
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonNext"), Qt::LeftButton);
  EXPECT_EQ(Wizard.PageIndex(), 7);
  // Moving by index gets past the funding page that Next has just refused, which makes it possible
  // to test the check in Finish by itself.
  Wizard.SetPageIndex(8);
  EXPECT_TRUE(Shown("ButtonFinish"));
  EXPECT_FALSE(Shown("ButtonNext"));
  // Finish without a funding source warns and stays open.
  Prompt.Expect(pkWarning, WizardValuesMissingText);
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonFinish"), Qt::LeftButton);
  EXPECT_TRUE(Wizard.isVisible());
  // Exit closes with Cancel and writes nothing.
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonExit"), Qt::LeftButton);
  EXPECT_FALSE(Wizard.isVisible());
  EXPECT_EQ(Wizard.result(), QDialog::Rejected);
  EXPECT_EQ(Column("select STATUS from Clients"), std::vector<std::string>{"N"});
  // Browse state means that no edit of the client is left open for a later Post to write.
  EXPECT_EQ(Module().Table("TableClients").State(), cairn::dsBrowse);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(WizardWindow, TheCustomItemsWizardsListsAreWrittenAtFinish) {
  TFormActivationWizard Wizard(Module(), false);
  int Shown = 0;
  // Replaces the modal run of the items wizard and sets its rules directly, without going through
  // its pages.
  Wizard.RunItemsWizard = [&](QDialog& Items) {
    ++Shown;
    // The window passed in is the one the activation wizard owns, so what is set on its rules here
    // is what Finish will read.
    EXPECT_EQ(&Items, static_cast<QDialog*>(&Wizard.ItemsWizard()));
    TItemsWizardRules& R = Wizard.ItemsWizardRules();
    EXPECT_EQ(R.iSvcsUsed, 1) << "the working service";
    R.StartOption = soScratch;
    // The entries are item, quantity and service: the rows expected at the end show this one as
    // 5|2|1.
    R.Typical = {{5, 2, 1}};
    R.AdjustOneDay = true;
    // Days count from 0 for Monday, so 2 is Wednesday, the one day that ends with item 6.
    R.AdjustDay = 2;
    R.Adjusted = {{6, 1, 1}};
    // The button is noted before the close query, and the activation rules show it afterwards as
    // ItemsCWhichButton.
    R.cWhichButton = "Finish";
    EXPECT_TRUE(R.ActivationCloseQuery());
    return int(QDialog::Accepted);
  };
  Wizard.show();
  Child<QComboBox>(Wizard, "wwDBComboBoxService")->setCurrentIndex(0);
  Child<QComboBox>(Wizard, "wwDBComboBoxFunding")->setCurrentIndex(0);
  Wizard.SetPageIndex(3);
  auto* Launch = Child<QPushButton>(Wizard, "ButtonSetCustomItems");
  ASSERT_TRUE(Launch->isEnabled());
  QTest::mouseClick(Launch, Qt::LeftButton);
  EXPECT_EQ(Shown, 1);
  EXPECT_EQ(Wizard.Rules().ItemsCWhichButton, "Finish");
  EXPECT_TRUE(Column("select ITEM_ID from Default_Items").empty()) << "nothing before Finish";
  Wizard.SetPageIndex(WizardLastPage);
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonFinish"), Qt::LeftButton);
  EXPECT_EQ(Wizard.result(), QDialog::Accepted);
  // Each of the seven days gets a row, the weekend included, although the agency does not deliver
  // then. The adjusted list replaces the typical one on Wednesday instead of adding to it. The
  // order is alphabetical by day code.
  EXPECT_EQ(Column("select DEL_DAY, ITEM_ID, QUANTITY, SERVICE_ID from Default_Items where "
                   "PERSON_ID = 9 order by DEL_DAY"),
            (std::vector<std::string>{"FRI|5|2|1", "MON|5|2|1", "SAT|5|2|1", "SUN|5|2|1",
                                      "THU|5|2|1", "TUE|5|2|1", "WED|6|1|1"}));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(WizardWindow, EscapeIsExitAskedOnceSomethingIsChosenWhileTheFrameStillChecks) {
  {
    // Closing by the frame with a value missing warns and stays.
    TFormActivationWizard Wizard(Module(), false);
    Wizard.show();
    Prompt.Expect(pkWarning, WizardValuesMissingText);
    Wizard.close();
    EXPECT_TRUE(Wizard.isVisible()) << "the funding source is missing";
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    // With nothing chosen, Escape is Exit at once, on any page.
    Wizard.SetPageIndex(4);
    // The key goes to a control inside the page and not to the wizard, to show that a focused
    // field does not swallow it.
    QTest::keyClick(Child<QWidget>(Wizard, "wwDBDateTimePickerStartDate"), Qt::Key_Escape);
    EXPECT_FALSE(Wizard.isVisible());
    EXPECT_EQ(Wizard.result(), QDialog::Rejected);
    EXPECT_EQ(Wizard.Rules().cWhichButton, "Exit");
  }
  TFormActivationWizard Wizard(Module(), false);
  Wizard.show();
  Wizard.activateWindow();
  // Keyboard focus is only reliable in an active window, so the test waits for it before it sets
  // focus or sends keys.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard));
  Wizard.SetPageIndex(1);
  auto* Service = Child<QComboBox>(Wizard, "wwDBComboBoxService");
  Service->setFocus();
  QTest::keyClick(Service, Qt::Key_Down);  // a choice made as a user makes it
  // Down moves the box from no choice to its first entry.
  ASSERT_EQ(Service->currentIndex(), 0);
  // An open drop-down takes its own Escape: the wizard stays, nothing asked.
  Service->showPopup();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Service->view()->window()));
  // The open list is a window of its own, so the key is sent to its view; sent to the box, it
  // would not test what the user does.
  QTest::keyClick(Service->view(), Qt::Key_Escape);
  // Lets the events still waiting be handled, so that a wizard about to close would have closed
  // before it is checked.
  QApplication::processEvents();
  EXPECT_TRUE(Wizard.isVisible());
  EXPECT_FALSE(Service->view()->isVisible());
  Wizard.SetPageIndex(4);
  auto* Start = Child<TDBDateEdit>(Wizard, "wwDBDateTimePickerStartDate");
  // The calendar is the second kind of drop-down, and its Escape must be kept from the wizard in
  // the same way.
  Start->ShowCalendar();
  ASSERT_NE(Start->Calendar(), nullptr);
  QTest::keyClick(Start->Calendar(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(Wizard.isVisible());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // With a choice made, Escape asks first: No stays on the page.
  Prompt.Expect(pkConfirmation, LeaveWizardText, paNo);
  QTest::keyClick(Start, Qt::Key_Escape);
  EXPECT_TRUE(Wizard.isVisible());
  EXPECT_EQ(Wizard.PageIndex(), 4);
  // With everything there, the frame asks as well; No stays.
  Child<QComboBox>(Wizard, "wwDBComboBoxFunding")->setCurrentIndex(0);
  // The funding source was the last value missing: the service was picked, the route came from the
  // client and the start date was proposed. Closing therefore gets past the warning and reaches
  // the question.
  Prompt.Expect(pkConfirmation, LeaveWizardText, paNo);
  Wizard.close();
  EXPECT_TRUE(Wizard.isVisible());
  // Yes leaves without starting the client.
  Prompt.Expect(pkConfirmation, LeaveWizardText, paYes);
  QTest::keyClick(&Wizard, Qt::Key_Escape);
  EXPECT_FALSE(Wizard.isVisible());
  EXPECT_EQ(Wizard.result(), QDialog::Rejected);
  // Leaving must undo nothing because nothing was started: no open edit, the old status and no
  // funding row.
  EXPECT_EQ(Module().Table("TableClients").State(), cairn::dsBrowse);
  EXPECT_EQ(Column("select STATUS from Clients"), std::vector<std::string>{"N"});
  EXPECT_TRUE(Column("select RECORD_ID from FundUses").empty());
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(WizardWindow, NextNeedsEachPagesChoiceAndMealsStartOnTheNextServiceDay) {
  // Today is Monday 14 December 2026; the agency does not deliver on Tuesdays.
  Run("update Config set DTUE = False");
  // The settings are read again before the wizard is built, because its first proposed date
  // already depends on the delivery days.
  Module().TableConfig->Refresh();
  TFormActivationWizard Wizard(Module(), false);
  Wizard.show();
  Wizard.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard));
  auto* Start = Child<TDBDateEdit>(Wizard, "wwDBDateTimePickerStartDate");
  EXPECT_EQ(Start->date(), QDate(2026, 12, 16)) << "Wednesday, not Tuesday";
  auto* Next = Child<QPushButton>(Wizard, "ButtonNext");
  auto* Route = Child<QComboBox>(Wizard, "wwDBLookupComboRoute");
  // The client's own route would let page 5 pass, so it is cleared to have something missing
  // there.
  Route->setCurrentIndex(-1);
  struct TCase {
    int Page;
    std::string_view Warning;
    const char* Focused;
  } Cases[] = {
      {1, ServiceMissingText, "wwDBComboBoxService"},
      {5, RouteMissingText, "wwDBLookupComboRoute"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Page);
    Wizard.SetPageIndex(Case.Page);
    Prompt.Expect(pkWarning, Case.Warning);
    QTest::mouseClick(Next, Qt::LeftButton);
    EXPECT_EQ(Wizard.PageIndex(), Case.Page) << "Next stays";
    // The warning leads the user to the control that needs a value; this check relies on the
    // window having been made active above.
    EXPECT_TRUE(Child<QWidget>(Wizard, Case.Focused)->hasFocus());
    // Checked in each round, so that a wrong prompt is reported with the page in the trace.
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  }
  // A start date left empty is missing as well.
  Wizard.SetPageIndex(4);
  Start->clear();
  Prompt.Expect(pkWarning, StartDateMissingText);
  QTest::mouseClick(Next, Qt::LeftButton);
  EXPECT_EQ(Wizard.PageIndex(), 4);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // This is the date the wizard proposed itself, and putting it back does not count as the user's
  // choice: the service picked below still moves it, while 6 January later stays.
  Start->setDate(QDate(2026, 12, 16));
  // A service delivered on Mondays only moves the proposed start to the next Monday; the page
  // then passes.
  Run("update Services set DWED = False, DFRI = False");
  Wizard.SetPageIndex(1);
  Child<QComboBox>(Wizard, "wwDBComboBoxService")->setCurrentIndex(0);
  // Today is a Monday as well but is not taken; the search starts tomorrow and so ends a full week
  // later, on 21 December.
  EXPECT_EQ(Start->date(), QDate(2026, 12, 21));
  QTest::mouseClick(Next, Qt::LeftButton);
  EXPECT_EQ(Wizard.PageIndex(), 2);
  // A date the user chose stays when the service changes again.
  Start->setDate(QDate(2027, 1, 6));
  // Setting the same index again would raise no change signal in Qt, so the choice is removed
  // first and then made anew.
  Child<QComboBox>(Wizard, "wwDBComboBoxService")->setCurrentIndex(-1);
  Child<QComboBox>(Wizard, "wwDBComboBoxService")->setCurrentIndex(0);
  EXPECT_EQ(Start->date(), QDate(2027, 1, 6));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(WizardWindow, AStartDateIsTheDateTypedAndAnImpossibleOneIsRefused) {
  TFormActivationWizard Wizard(Module(), false);
  Wizard.show();
  Wizard.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard));
  Wizard.SetPageIndex(4);
  auto* Start = Child<TDBDateEdit>(Wizard, "wwDBDateTimePickerStartDate");
  // Types as a user does: select everything, type over it, then leave with Tab, which is when the
  // text is checked.
  const auto TypeOver = [&](const char* Keys) {
    Start->setFocus();
    QTest::keyClick(Start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Start, Keys);
    QTest::keyClick(Start, Qt::Key_Tab);
  };
  // No 31st month: refused, kept for correction, nothing taken.
  Prompt.Expect(pkWarning, "'02/31/2027' is not a valid date");
  TypeOver("02/31/2027");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Prompt.Captions().back(), "Client Activation Wizard");
  // After a refusal the text and the date differ: the field still shows what was typed while
  // date() is invalid, so code that needs a date cannot go by the text.
  EXPECT_EQ(Start->text(), "02/31/2027");
  EXPECT_TRUE(Start->hasFocus());
  EXPECT_FALSE(Start->date().isValid());
  // Typed over another date, the month goes down to 1 as typed.
  TypeOver("01/05/2027");
  EXPECT_EQ(Start->date(), QDate(2027, 1, 5));
  // The accepted text is written again without leading zeros.
  EXPECT_EQ(Start->text(), "1/5/2027");
  Prompt.Expect(pkWarning, WizardValuesMissingText);
  Wizard.SetPageIndex(WizardLastPage);
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonFinish"), Qt::LeftButton);
  // Finish was refused, as no service or funding source is chosen, yet the date has reached
  // Working: the typed value is carried over even when the wizard stays open.
  EXPECT_EQ(Wizard.Rules().Working.Start_Dte, cairn::EncodeDate(2027, 1, 5));
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(WizardWindow, TheColdBagControlsShowAsOnTheMainWindowAndTheLookUpFillsThem) {
  // The two rows form the path the look-up follows: diet 1 leads to bag 44, and bag 44 has the
  // code BLUE.
  Run("insert into Cold_Bag_Codes (Record_ID, Bag_Code) values (44, 'BLUE')");
  Run("insert into Cold_Bag_Usage (Bag_ID, Diet_Restr) values (44, 1)");
  // The second argument decides whether the cold bag controls show; the tests that pass false
  // expect them hidden.
  TFormActivationWizard Wizard(Module(), true);
  Wizard.show();
  Wizard.SetPageIndex(2);
  auto* Bag = Child<QComboBox>(Wizard, "wwDBLookupComboColdBag");
  EXPECT_TRUE(Bag->isVisible());
  auto* Diets = Child<QListWidget>(Wizard, "QzDbCheckListBoxDietRestrictions");
  ASSERT_EQ(Diets->count(), 1);
  // The label is put together from the diet's description and its code.
  EXPECT_EQ(Diets->item(0)->text(), "Low Salt - LS");
  Diets->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(Wizard.Rules().Working.Diet_Restr, 1);
  Prompt.Expect(pkInformation, SuccessfulBagCodeText);
  // The look-up uses the diets checked in the wizard, held in Working and not yet saved, so the
  // diet has to be checked first.
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonGetBagCode"), Qt::LeftButton);
  EXPECT_EQ(Bag->currentText(), "BLUE");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(WizardWindow, AClientAlreadyOnAServiceKeepsItsFrequencyAndDaysThroughFinish) {
  // A stopped client restarted: its service, frequency and days are shown as they stand, and
  // walking on with Next and Finish keeps its Tuesday and Thursday deliveries.
  Run("update Clients set STATUS = 'S', SVCS_USED = 1, DELIVERY_TYPE = 'O', MONDAY = False, "
      "TUESDAY = True, WEDNESDAY = False, THURSDAY = True, FRIDAY = False where PERSON_ID = 9");
  // The row was changed by SQL behind the open table, and the wizard must start from the new
  // values.
  Module().Table("TableClients").Refresh();
  TFormActivationWizard Wizard(Module(), false);
  Wizard.show();
  Wizard.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Wizard));
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonStart"), Qt::LeftButton);
  // Showing the stored service must not act like picking it: a pick would bring in its Monday,
  // Wednesday and Friday and lose the client's own days.
  EXPECT_EQ(Child<QComboBox>(Wizard, "wwDBComboBoxService")->currentText(), "Hot Meals");
  EXPECT_EQ(Child<QComboBox>(Wizard, "wwDBComboBoxFrequency")->currentText(), "Ongoing");
  auto* Next = Child<QPushButton>(Wizard, "ButtonNext");
  // Start led to page 1, so five clicks reach page 6. The ASSERT ends the test at the first page
  // that holds, since the later steps depend on the position.
  for (int Page = 2; Page <= 6; ++Page) {
    QTest::mouseClick(Next, Qt::LeftButton);
    ASSERT_EQ(Wizard.PageIndex(), Page) << "Next passes a page whose choices are there";
  }
  // The service does not run on Tuesdays; the date follows the client's own days, which here
  // differ from the service's.
  EXPECT_EQ(Child<TDBDateEdit>(Wizard, "wwDBDateTimePickerStartDate")->date(),
            QDate(2026, 12, 15)) << "the client's next day, Tuesday";
  for (const char* Day : {"CheckBoxTuesday", "CheckBoxThursday"})
    EXPECT_TRUE(Child<QCheckBox>(Wizard, Day)->isChecked()) << Day;
  for (const char* Day : {"CheckBoxMonday", "CheckBoxWednesday", "CheckBoxFriday"})
    EXPECT_FALSE(Child<QCheckBox>(Wizard, Day)->isChecked()) << Day;
  QTest::mouseClick(Next, Qt::LeftButton);
  auto* Funding = Child<QComboBox>(Wizard, "wwDBComboBoxFunding");
  // The box gets focus and a key instead of a set index, so the choice is made as a user makes it.
  Funding->setFocus();
  QTest::keyClick(Funding, Qt::Key_Down);
  QTest::mouseClick(Next, Qt::LeftButton);
  ASSERT_EQ(Wizard.PageIndex(), WizardLastPage);
  QTest::mouseClick(Child<QPushButton>(Wizard, "ButtonFinish"), Qt::LeftButton);
  EXPECT_EQ(Wizard.result(), QDialog::Accepted);
  cairn::TCairnTable& Client = Module().Table("TableClients");
  // Finish alone leaves the row for its caller to post. The intake dialog does that itself after
  // the wizard, but here the test is the caller.
  Client.Post();
  // Only the status has changed, from S to A; the frequency and all five weekdays read as they did
  // before.
  EXPECT_EQ(Column("select STATUS, DELIVERY_TYPE, MONDAY, TUESDAY, WEDNESDAY, THURSDAY, FRIDAY "
                   "from Clients where PERSON_ID = 9"),
            std::vector<std::string>{"A|O|False|True|False|True|False"});
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
