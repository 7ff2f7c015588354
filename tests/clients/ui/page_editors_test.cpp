// The client pages' rows edited through their controls as a user does (keys and clicks), the
// commands a reader does not see, the inner pages and the kept layout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include "app/clipboard_port.h"
#include "app/date_entry.h"
#include "app/ini_file.h"
#include "app/ui/qt_text.h"
#include "clients/client_window_rules.h"
#include "clients/main_window_rules.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/clients/ui/main_window_test.h"

namespace bv {
namespace {

// Seed statements handed to OpenWindow. The tests depend on the literal keys: service 3 (Home
// Meals) is tied to document 2 and condition 5, so saving an application for it must yield exactly
// those two. The client starts with one funding use with no day ticked, an F price of 1 and a P
// price of 2. Change a number here and the queries below must follow.
const std::vector<std::string> PageRows = {
    testing::MaeveObiRow,
    "insert into Services (Service_ID, Service_Desc, Service_Type, Sort_Order) values (3, 'Home "
    "Meals', 'D', 1)",
    "insert into Services (Service_ID, Service_Desc, Service_Type, Sort_Order) values (4, "
    "'Groceries', 'D', 2)",
    "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level) values (22, 'ann', "
    "'Ann Case', true, "
    "'W')",
    "insert into Docs (Doc_ID, Doc_Name, Requirement_Level) values (2, 'ID Card', 'R')",
    "insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values (3, 2, "
    "'R', 1)",
    "insert into Conditions (Condition_ID, Condition, Requirement_Level) values (5, 'Over 60', "
    "'R')",
    "insert into ServiceConditions (Service_ID, Condition_ID, Requirement_Level, Sort_Order) "
    "values (3, 5, 'R', 1)",
    "insert into FundUses (PERSON_ID, SERVICE_ID, FUND_CD, REIMBURSEMENT_METHOD, MONDAY, TUESDAY, "
    "WEDNESDAY, "
    "THURSDAY, FRIDAY, SATURDAY, SUNDAY) values (1, 0, 'OAA', 'I', false, false, false, false, "
    "false, false, false)",
    "insert into Pricing (Person_ID, Service_ID, Fund_CD, Unit, Amount, Method) values (1, 0, "
    "'OAA', 'L', 1, 'F')",
    "insert into Pricing (Person_ID, Service_ID, Unit, Amount, Method) values (1, 0, 'D', 2, 'P')",
    "insert into Diseases (Disease_ID, Disease) values (3, 'Diabetes')",
    "insert into Diseases (Disease_ID, Disease) values (4, 'Asthma')",
};

// A user's drag of a splitter's handle.
struct TDraggedSplitter : QSplitter {
  // moveSplitter is protected in QSplitter, hence the derived type. Handle 1 is the one between
  // the first and second panes, as Qt counts a hidden handle 0 before the first pane. Position is
  // in pixels from the splitter's left or top edge.
  void Drag(int Position) { moveSplitter(Position, 1); }
};

// Helpers that reach a control by its object name and drive it with real key and mouse events, so
// the window's own handlers run. They leave posting to the caller, who clicks a navigator button
// or calls Post.
class PageEditors : public testing::TMainWindowTest {
 protected:
  // Looks the control up by type and object name, with plain QWidget when the type does not
  // matter, as for clicks and enabled checks.
  template <class T = QWidget>
  T* Child(const char* Name) {
    // A wrong name or type is recorded with EXPECT, since the ASSERT macros cannot be used in a
    // function that returns a value. The name in the message tells which lookup failed.
    T* Found = Form->findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  // Picks the item shown as Text with the keys, as a user does in a closed list.
  void Choose(const char* Name, const QString& Text) {
    // Home goes to the first item and each Down moves one further, so an item at index 2 takes
    // Home and two Downs. Every step changes the current item, so the window also sees the items
    // passed on the way. A text not in the list ends this helper with a failure, but not the test
    // that called it.
    auto* Combo = Child<QComboBox>(Name);
    const int Index = Combo->findText(Text);
    ASSERT_GE(Index, 0) << Name << " has no " << Text.toStdString();
    Combo->setFocus();
    QTest::keyClick(Combo, Qt::Key_Home);
    for (int Step = 0; Step < Index; ++Step) QTest::keyClick(Combo, Qt::Key_Down);
  }
  // Ctrl+A selects the old text so that the first key replaces it, and Return finishes the entry.
  // Empty Keys would leave the old text standing, since nothing is typed over the selection.
  void TypeOver(const char* Name, const QString& Keys) {
    QWidget* Edit = Child(Name);
    Edit->setFocus();
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(Edit, Keys);
    QTest::keyClick(Edit, Qt::Key_Return);
  }
  // With no position given the click lands in the middle of the control.
  void Click(const char* Name) { QTest::mouseClick(Child(Name), Qt::LeftButton); }
};

// Runs a table of inputs against one window and one database. The order of the cases matters: the
// first adds the application that the next ones fill, and the disease cases build up a single row
// that only the last of them posts.
TEST_F(PageEditors, EachValueEnteredThroughItsControlIsStored) {
  OpenWindow("W", PageRows);
  // The date is typed in the form the date edits use, while the queries compare with an ISO
  // literal, so the check does not depend on the display format.
  const std::string AppDate = DateEntryText(cairn::EncodeDate(2026, 3, 14));
  enum TInput { iChoose, iType, iClick, iButton };
  const struct {
    // Index given to SetActivePage. A case on the same page as the one before it does not activate
    // the page again.
    int Page;
    TInput Input;
    const char* Control;
    QString Keys;
    // Null leaves the row pending for the following cases, or marks a control that needs no
    // separate post.
    const char* Navigator;  // posts the row
    // Empty when there is nothing to read back yet, as for Monday and Wednesday, which are checked
    // together once Friday has posted the row.
    std::string SQL;        // the stored row, read back
    std::string Stored;
  } Cases[] = {
      // The application: the service, then what else the page names.
      {11, iButton, "ButtonAddApplication", "", nullptr,
       "select count(*) from ServiceApps where Person_ID = 1", "1"},
      {11, iChoose, "wwDBLookupComboService", "Home Meals", "DBNavigatorServiceAppsPost",
       "select Service_ID from ServiceApps", "3"},
      {11, iChoose, "wwDBComboBoxAppStatus", "Pending", "DBNavigatorServiceAppsPost",
       "select App_Status from ServiceApps", "P"},
      {11, iChoose, "wwDBLookupComboAssignedTo", "Ann Case", "DBNavigatorServiceAppsPost",
       "select Assigned_To from ServiceApps", "22"},
      {11, iType, "wwDBDateTimePickerAppDate", ToQString(AppDate), "DBNavigatorServiceAppsPost",
       "select count(*) from ServiceApps where App_Date = cast('2026-03-14' as date)", "1"},
      {11, iType, "DBEditFileLocation", "Cabinet B", "DBNavigatorServiceAppsPost",
       "select Physical_Location from ServiceApps", "Cabinet B"},
      // The saved service brought its document and condition.
      {11, iButton, "DBNavigatorServiceAppsPost", "", nullptr, "select Doc_ID from DocUses", "2"},
      {11, iButton, "DBNavigatorServiceAppsPost", "", nullptr,
       "select Condition_ID from ConditionUses", "5"},
      // Monday, Wednesday and Friday, one box each.
      {4, iClick, "DBCheckBoxFundedMonday", "", nullptr, "", ""},
      {4, iClick, "DBCheckBoxFundedWednesday", "", nullptr, "", ""},
      {4, iClick, "DBCheckBoxFundedFriday", "", "DBNavigatorFundUsesPost",
       "select count(*) from FundUses where MONDAY = true and TUESDAY = false and WEDNESDAY = true "
       "and "
       "THURSDAY = false and FRIDAY = true and SATURDAY = false and SUNDAY = false",
       "1"},
      // The client's own rate and pledge amounts, at the ends of their spinners.
      {4, iType, "wwDBSpinEditItemRateAmount", "-0.25", "DBNavigatorItemRatesPost",
       "select count(*) from Pricing where Method = 'F' and Amount = -0.25", "1"},
      {4, iType, "wwDBSpinEditItemRateAmount", "99.99", "DBNavigatorItemRatesPost",
       "select count(*) from Pricing where Method = 'F' and Amount = 99.99", "1"},
      {4, iType, "wwDBSpinEditPledgeItemAmount", "99.99", "DBNavigatorPledgesPost",
       "select count(*) from Pricing where Method = 'P' and Amount = 99.99", "1"},
      // A disease added and filled survives its post.
      {1, iButton, "ButtonAddDisease", "", nullptr, "", ""},
      {1, iChoose, "wwDBLookupComboDisease", "Diabetes", nullptr, "", ""},
      {1, iType, "wwDBDateTimePickerDxDate", ToQString(AppDate), nullptr, "", ""},
      {1, iClick, "wwCheckBoxDiseaseFlag", "", nullptr, "", ""},
      {1, iType, "DBEditSecondaryConditions", "Neuropathy", nullptr, "", ""},
      {1, iType, "DBEditDiseaseComments", "Uses a walker", nullptr, "", ""},
      {1, iType, "wwDBSpinEditDiseaseRank", "7", "DBNavigatorDiseasesPost",
       "select count(*) from Client_Diseases where Person_ID = 1 and Disease_ID = 3 and Sort_Order "
       "= 7 and "
       "User_Boolean = true and Secondary_Conditions = 'Neuropathy' and Comments = 'Uses a walker' "
       "and "
       "Diagonosis_Date = cast('2026-03-14' as date)",
       "1"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Control);
    // Consecutive cases can share a row still being edited, so the page is activated only when it
    // really changes.
    if (Form->ActivePage() != Case.Page) Form->SetActivePage(Case.Page);
    // The pledge and item rate controls sit on second inner pages, which must be in front before
    // they can take focus and keys. The choice goes by the control's name:
    // wwDBSpinEditPledgeItemAmount matches Pledge but not ItemRate, and the weekday boxes match
    // neither.
    if (Case.Page == 4 && std::string_view(Case.Control).find("Pledge") != std::string_view::npos)
      Child<QTabWidget>("RzPageControlPledgesFunding")->setCurrentIndex(1);
    if (Case.Page == 4 && std::string_view(Case.Control).find("ItemRate") != std::string_view::npos)
      Child<QTabWidget>("RzPageControllItemRates")->setCurrentIndex(1);
    switch (Case.Input) {
      case iChoose:
        Choose(Case.Control, Case.Keys);
        break;
      case iType:
        TypeOver(Case.Control, Case.Keys);
        break;
      case iClick:
        Click(Case.Control);
        break;
      // Handled just like iClick; the separate kind only tells in the table whether a button or a
      // check box is pressed.
      case iButton:
        Click(Case.Control);
        break;
    }
    // The post has to come before the query, because Value reads the stored row and not the one
    // being edited.
    if (Case.Navigator) Click(Case.Navigator);
    if (!Case.SQL.empty()) EXPECT_EQ(Value(Case.SQL), Case.Stored);
  }
  // This test announces no message with Prompt.Expect, so every case has to go through without a
  // prompt failure.
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // The lists show what was stored.
  Form->SetActivePage(11);
  EXPECT_EQ(Child<QTableView>("wwDBGridDocUses")->model()->rowCount(), 1);
  Form->SetActivePage(4);
  auto* Uses = Child<QTableWidget>("wwDBGridFundUses");
  ASSERT_EQ(Uses->rowCount(), 1);
  // The joined text is XX when two of the three cells hold an X and the third is empty, so the
  // check does not tell which cell is the empty one.
  EXPECT_EQ(Uses->item(0, 2)->text() + Uses->item(0, 3)->text() + Uses->item(0, 4)->text(), "XX");
}

// Takes one window through the refusals in turn: a bad date, a locked row, an amount out of range,
// an Escape and a missing required field. After each one the stored value is read back, and then
// good input or a cancel shows that the row is still usable.
TEST_F(PageEditors, BadValuesAreRefusedInTheirControlsAndTheRowKeepsWhatItHad) {
  OpenWindow("W", PageRows);
  // Held as a reference so that the query's state can be checked after each gesture: dsBrowse
  // means that no edit is left open.
  cairn::TCairnQuery& Apps = Module().Query("QueryServiceApps");
  Form->SetActivePage(11);
  // The add command stores the new application at once, so there is a row to read back before
  // anything has been posted.
  Click("ButtonAddApplication");
  // A date in the wrong form: the edit's own refusal, the stored date kept.
  const std::string Before = Value("select App_Date from ServiceApps");
  // Announced before the typing, because the warning comes up while TypeOver is still sending its
  // keys.
  Prompt.Expect(pkWarning, "'13/45/2026' is not a valid date");
  TypeOver("wwDBDateTimePickerAppDate", "13/45/2026");
  EXPECT_EQ(Child<QLineEdit>("wwDBDateTimePickerAppDate")->text(), "13/45/2026")
      << "kept for correction";
  // Escape gives the row back as it was.
  QTest::keyClick(Child("wwDBDateTimePickerAppDate"), Qt::Key_Escape);
  // Three things must agree after the Escape: the query has left edit, the stored date is the
  // earlier one, and the control shows the field's text again instead of the refused entry.
  EXPECT_EQ(Apps.State(), cairn::dsBrowse);
  EXPECT_EQ(Value("select App_Date from ServiceApps"), Before);
  EXPECT_EQ(Child<QLineEdit>("wwDBDateTimePickerAppDate")->text(),
            ToQString(Apps.FieldByName("App_Date")->AsString()));
  // Another workstation editing the application: the data module's lock question, and No leaves
  // the row as it was; once released, the same typing goes in.
  auto Other = NewTable("OtherWorkstation", "ServiceApps");
  // A second table on the same data plays the other workstation. ServiceApps holds a single row,
  // so opening the table already puts it on the application shown in the window.
  Other->Open();
  // Keeps the row locked until the Cancel below.
  Other->Edit();
  Prompt.Expect(
      pkWarning,
      "The record you are trying to edit is currently locked, do you want to try to edit this "
      "record again?",
      paNo);
  // A single key is enough, since the first change to the text is what tries to put the query in
  // edit. TypeOver would go on typing after the refusal and could raise the question again.
  auto* Location = Child<QLineEdit>("DBEditFileLocation");
  Location->setFocus();
  QTest::keyClick(Location, Qt::Key_X);
  EXPECT_EQ(Apps.State(), cairn::dsBrowse);
  // Releases the lock. It has to come before the next typing, for which no lock question is
  // announced.
  Other->Cancel();
  Other->Close();
  TypeOver("DBEditFileLocation", "Shelf 4");
  Click("DBNavigatorServiceAppsPost");
  EXPECT_EQ(Value("select Physical_Location from ServiceApps"), "Shelf 4");

  // Letters and a rate of 100 never reach the amount.
  Form->SetActivePage(4);
  Child<QTabWidget>("RzPageControllItemRates")->setCurrentIndex(1);
  TypeOver("wwDBSpinEditItemRateAmount", "abc");
  // Read from the database, so this is the 1 from PageRows, untouched by the letters.
  EXPECT_EQ(Value("select Amount from Pricing where Method = 'F'"), "1");
  TypeOver("wwDBSpinEditItemRateAmount", "100");
  // Only the bound is checked, not the exact value: what remains of a typed 100 depends on which
  // of its digits the spin box lets through.
  EXPECT_LT(Child<QDoubleSpinBox>("wwDBSpinEditItemRateAmount")->value(), 100);
  Click("DBNavigatorItemRatesPost");
  EXPECT_EQ(Value("select count(*) from Pricing where Amount >= 100"), "0");

  // Escape on a ticked day gives the funding use back as it was.
  Child<QTabWidget>("RzPageControlPledgesFunding")->setCurrentIndex(0);
  Click("DBCheckBoxFundedTuesday");
  // An ASSERT, because the Escape that follows proves nothing unless the tick has really opened an
  // edit.
  ASSERT_EQ(Module().Query("QueryFundUses").State(), cairn::dsEdit);
  QTest::keyClick(Child("DBCheckBoxFundedTuesday"), Qt::Key_Escape);
  EXPECT_EQ(Module().Query("QueryFundUses").State(), cairn::dsBrowse);
  EXPECT_FALSE(Child<QCheckBox>("DBCheckBoxFundedTuesday")->isChecked());
  EXPECT_EQ(Value("select count(*) from FundUses where TUESDAY = true"), "0");

  // A disease row without its disease is refused on post, not dropped.
  Form->SetActivePage(1);
  // Unlike the add command for applications, this one leaves the new row in insert, so nothing is
  // stored until the navigator posts it.
  Click("ButtonAddDisease");
  TypeOver("DBEditSecondaryConditions", "Neuropathy");
  // The expected text is built from the engine's own message template with the field name filled
  // in, so a rewording of the template does not break the test.
  Prompt.Expect(pkWarning, cairn::FormatDbText(cairn::SFieldRequired, {"Disease"}));
  Click("DBNavigatorDiseasesPost");
  cairn::TCairnQuery& Diseases = Module().Query("QueryClientDiseases");
  // A refused post must leave the query in insert with its values. The steps below rely on that:
  // they only add the disease and post again, and the text typed before the refusal is stored with
  // it.
  EXPECT_EQ(Diseases.State(), cairn::dsInsert) << "what was typed is kept";
  EXPECT_EQ(Child<QLineEdit>("DBEditSecondaryConditions")->text(), "Neuropathy");
  EXPECT_EQ(Value("select count(*) from Client_Diseases"), "0");
  Choose("wwDBLookupComboDisease", "Asthma");
  Click("DBNavigatorDiseasesPost");
  EXPECT_EQ(Value("select Secondary_Conditions from Client_Diseases where Disease_ID = 4"),
            "Neuropathy");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The Part's buttons for a reader, with the names this window gives them.
const char* const ReaderHidden[] = {"ButtonAddClient",
                                    "ButtonClearAltRoutes",
                                    "ButtonAddrOverride",
                                    "ButtonAlternateAddresses",
                                    "ButtonExtraDelivery",
                                    "ButtonAddApplication",
                                    "ButtonDeleteApplication",
                                    "ButtonEditSuspension",
                                    "ButtonAddSuspension",
                                    "ButtonDeleteSuspension",
                                    "ButtonAddDisease",
                                    "ButtonMoveDiseaseUp",
                                    "ButtonMoveDiseaseDown",
                                    "ButtonDeleteDisease",
                                    "ButtonAddAssessment",
                                    "ButtonEditAssessment",
                                    "ButtonDeleteAssessment",
                                    "ButtonAddConsultation",
                                    "ButtonEditConsultation",
                                    "ButtonDeleteConsultation",
                                    "ButtonAddRelationship",
                                    "ButtonEditRelationship",
                                    "ButtonDeleteRelationship",
                                    "ButtonAddIndividual",
                                    "ButtonEditIndividual",
                                    "ButtonDeleteIndividual",
                                    "ButtonAddFundUse",
                                    "ButtonDeleteFundUse",
                                    "ButtonAddItemRate",
                                    "ButtonDeleteItemRate",
                                    "ButtonAddEditDeliveries",
                                    "ButtonDeleteEpisodicDelivery",
                                    "ButtonAddCaseManagement",
                                    "ButtonEditCaseManagement",
                                    "ButtonDeleteCaseManagement",
                                    "ButtonAddADL",
                                    "ButtonEditADL",
                                    "ButtonDeleteADL",
                                    "DBNavigatorServiceApps",
                                    "DBNavigatorFundUses",
                                    "DBNavigatorItemRates",
                                    "DBNavigatorDiseases"};

// Makes the same gestures twice, first with rights A and then with rights R. The A pass is the
// counterpart: it shows that each gesture does start an edit when allowed, so an unchanged state
// in the R pass means a refusal and not a gesture that missed its control.
TEST_F(PageEditors, AReaderSeesNoWriteButtonAndItsEditsChangeNothing) {
  for (const char* Rights : {"A", "R"}) {
    SCOPED_TRACE(Rights);
    // PageRows is inserted again on each pass with the same keys, so the rows of the previous pass
    // have to go first.
    Run("delete from Staff");
    Run("delete from Clients");
    Run("delete from FundUses");
    Run("delete from Diseases");
    Run("delete from Services");
    Run("delete from Pricing");
    Run("delete from Docs");
    Run("delete from ServiceDocs");
    Run("delete from Conditions");
    Run("delete from ServiceConditions");
    Run("delete from ServiceApps");
    Run("delete from Client_Diseases");
    // The application and the disease row are put in by SQL before the window opens, since a
    // reader has no add button to make them with.
    Run("insert into ServiceApps (App_ID, Person_ID, Service_ID, App_Status) values (40, 1, 3, "
        "'I')");
    Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (1, 3, 1)");
    Run("delete from Individuals");
    Run("insert into Individuals (INDIV_ID, FIRST_NAME, LAST_NAME) values (5, 'Rita', 'Doyle')");
    OpenWindow(Rights, PageRows);
    const bool Reader = std::string_view(Rights) == "R";
    // isHidden reports whether the control itself was hidden. isVisible would not do, as it is
    // also false for a control on a page that is not in front. The comparison works both ways:
    // with rights A none of the listed controls may be hidden.
    for (const char* Name : ReaderHidden) EXPECT_EQ(Child(Name)->isHidden(), Reader) << Name;
    EXPECT_EQ(Child("LabelMultiEthnicities")->isEnabled(), !Reader);
    // Every row editor refuses quietly: the rows stay as they are.
    Form->SetActivePage(11);
    EXPECT_EQ(Child<QComboBox>("wwDBLookupComboService")->currentText(), "Home Meals")
        << "the stored service";
    EXPECT_EQ(Child<QComboBox>("wwDBComboBoxAppStatus")->currentText(), "In Process");
    Choose("wwDBLookupComboService", "Groceries");
    Choose("wwDBComboBoxAppStatus", "Denied");
    TypeOver("DBEditFileLocation", "Shelf");
    // For a writer the three inputs above leave one open edit; for a reader the query never leaves
    // browse.
    EXPECT_EQ(Module().Query("QueryServiceApps").State(), Reader ? cairn::dsBrowse : cairn::dsEdit);
    // Drops the writer's changes, so both passes can expect the same stored values at the end.
    if (!Reader) Module().Query("QueryServiceApps").Cancel();
    Form->SetActivePage(4);
    Click("DBCheckBoxFundedMonday");
    EXPECT_EQ(Module().Query("QueryFundUses").State(), Reader ? cairn::dsBrowse : cairn::dsEdit);
    if (!Reader) Module().Query("QueryFundUses").Cancel();
    Child<QTabWidget>("RzPageControllItemRates")->setCurrentIndex(1);
    TypeOver("wwDBSpinEditItemRateAmount", "2.5");
    cairn::TCairnQuery& Rates = Module().Query("QueryClientSpecificFundingRates");
    EXPECT_EQ(Rates.State(), Reader ? cairn::dsBrowse : cairn::dsEdit);
    if (!Reader) Rates.Cancel();
    EXPECT_EQ(Value("select Amount from Pricing where Method = 'F'"), "1");
    Form->SetActivePage(1);
    TypeOver("DBEditDiseaseComments", "Walker");
    EXPECT_EQ(Module().Query("QueryClientDiseases").State(),
              Reader ? cairn::dsBrowse : cairn::dsEdit);
    if (!Reader) Module().Query("QueryClientDiseases").Cancel();
    // A double-click on a grid opens nothing for a reader.
    Form->SetActivePage(6);
    Child<QTabWidget>("RzPageControlRelationships")->setCurrentIndex(1);
    // Lets the newly shown inner page finish its layout, on which the cell position computed below
    // depends.
    QApplication::processEvents();
    int Opened = 0;
    // Counts each dialog and rejects it at once, so that the double-click returns instead of
    // waiting for a user.
    Form->OnDialogShown = [&Opened](QDialog& Dialog) {
      ++Opened;
      Dialog.reject();
    };
    auto* Individuals = Child<QTableView>("wwDBGridAllIndividuals");
    ASSERT_GT(Individuals->model()->rowCount(), 0);
    // The position is in viewport coordinates, and the mouse events are sent to the viewport
    // because that is the widget of a table view that receives them.
    const QPoint At = Individuals->visualRect(Individuals->model()->index(0, 1)).center();
    QTest::mouseClick(Individuals->viewport(), Qt::LeftButton, {}, At);
    QTest::mouseDClick(Individuals->viewport(), Qt::LeftButton, {}, At);
    EXPECT_EQ(Opened, Reader ? 0 : 1);
    // The hook refers to the local Opened, so it is removed before that variable goes out of
    // scope.
    Form->OnDialogShown = {};
    EXPECT_EQ(Value("select App_Status from ServiceApps where Service_ID = 3"), "I");
    // Hidden by the default visibility tree anyway; a reader never sees them.
    if (Reader)
      for (const char* Name :
           {"RzGroupBoxMissedDeliveries", "ButtonHouseholds", "ButtonHouseholdMembers"})
        EXPECT_TRUE(Child(Name)->isHidden()) << Name;
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    // The window goes before the table it shows. Both are let go here because the next pass
    // deletes and inserts the clients again.
    Form.reset();
    Module().Table("TableClients").Close();
  }
}

// Seven days with a route and a stop each make the fourteen columns. The row fills Monday,
// Wednesday and Sunday, and those six columns are the ones checked. The default route was never
// set and must still be null.
TEST_F(PageEditors, ClearRoutesAndStopsEmptiesTheFourteenWeekdayColumns) {
  OpenWindow(
      "W",
      {"insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, DELIVERY_TYPE, "
       "MON_RTE, MON_STOP, WED_RTE, WED_STOP, SUN_RTE, SUN_STOP) values (1, 'C1', 'Maeve', 'Obi', "
       "'A', 'O', 'R1', 3, 'R2', 4, 'R3', 5)"});
  Form->SetActivePage(3);
  auto* Clear = Child<QPushButton>("ButtonClearAltRoutes");
  // The doubled ampersand is Qt's way to show a single one; alone it would mark a shortcut key.
  EXPECT_EQ(Clear->text(), "Clear Routes && Stops");
  QTest::mouseClick(Clear, Qt::LeftButton);
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  // The command only changes the open record, so the test posts it itself before it reads the
  // table.
  ASSERT_EQ(Clients.State(), cairn::dsEdit) << "the client is left in edit for its save";
  Clients.Post();
  EXPECT_EQ(
      Value("select count(*) from Clients where MON_RTE is null and WED_RTE is null and SUN_RTE is "
            "null "
            "and MON_STOP is null and WED_STOP is null and SUN_STOP is null and DEF_RTE is null"),
      "1");
}

// Uses three people who differ in status: A, W and none. The controls must follow each move of the
// client table, and after that the configuration must be able to switch some of them off even for
// a client with status A.
TEST_F(PageEditors, DeliveryControlsAreEnabledExactlyForAClient) {
  OpenWindow("W",
             {"update Config set MAXDIETMOD = 2, ENABLE_ALTERNATE_ADDRESSES = true",
              "insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')",
              "insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, "
              "DELIVERY_TYPE, DEF_RTE, DEF_STOP) values (1, 'C1', 'Maeve', 'Obi', 'A', 'O', 'R1', "
              "4)",
              "insert into Clients (PERSON_ID, FIRST_NAME, LAST_NAME, STATUS) values (2, 'Wes', "
              "'Wait', 'W')",
              "insert into Clients (PERSON_ID, FIRST_NAME, LAST_NAME) values (3, 'Nia', 'Name')"});
  Form->SetActivePage(3);
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  struct TCase {
    int32_t Person;
    // True only for the person with status A.
    bool Client;  // the controls for a client
    // Wider than Client: status W also has the default route and stop, and only the person without
    // a status does not. The first person comes twice, so that controls switched off for the
    // others are seen to come back.
    bool Routed;  // the default route and stop
  } Cases[] = {{1, true, true}, {2, false, true}, {3, false, false}, {1, true, true}};
  const char* const ForAClient[] = {"wwDBGridSuspends",         "DBRichEditPreferences",
                                    "RzDBRadioGroupServices",   "RzGroupBoxServices",
                                    "wwDBComboBoxDeliveryType", "wwDBComboBoxSchedule",
                                    "ButtonEditRoutes",         "ButtonClearAltRoutes",
                                    "ButtonAddrOverride",       "ButtonAlternateAddresses"};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Person);
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(Case.Person), {}));
    // Handles whatever events the move has queued before the states are read.
    QApplication::processEvents();
    for (const char* Name : ForAClient) EXPECT_EQ(Child(Name)->isEnabled(), Case.Client) << Name;
    for (const char* Name : {"ActionEditRoutesAndStops", "ActionAddressOverride"})
      EXPECT_EQ(Form->findChild<QAction*>(Name)->isEnabled(), Case.Client) << Name;
    for (const char* Name : {"DBLookupComboDefaultRoute", "wwDBSpinEditDefStop"})
      EXPECT_EQ(Child(Name)->isEnabled(), Case.Routed) << Name;
    // Depends on MAXDIETMOD, here 2, and not on the status, so it holds for all three people.
    EXPECT_TRUE(Child("QzDbCheckListBoxDietRestrictions")->isEnabled()) << "two diets allowed";
  }
  // The default route the client has shows by its code and description.
  EXPECT_EQ(Child<QComboBox>("DBLookupComboDefaultRoute")->currentText(), "R1  North");
  // The last case went back to person 1, whose default stop is 4.
  EXPECT_EQ(Child<QDoubleSpinBox>("wwDBSpinEditDefStop")->value(), 4);
  // Without alternate addresses allowed the command is not offered; without modifications the
  // diets are not.
  Run("update Config set MAXDIETMOD = 0, ENABLE_ALTERNATE_ADDRESSES = false");
  // The update went past the open configuration table, so the table is read again first. Only then
  // can SetControlsState work from the new values.
  Module().TableConfig->Refresh();
  Form->SetControlsState(nullptr, true);
  EXPECT_FALSE(Child("ButtonAddrOverride")->isEnabled());
  EXPECT_FALSE(Form->findChild<QAction*>("ActionAddressOverride")->isEnabled());
  EXPECT_FALSE(Child("QzDbCheckListBoxDietRestrictions")->isEnabled());
  EXPECT_EQ(Child("QzDbCheckListBoxDietRestrictions")->toolTip().toStdString(),
            NoDietModificationsText);
  // Person 1 is still the current client, so the commands that do not depend on the two settings
  // stay enabled.
  EXPECT_TRUE(Child("ButtonClearAltRoutes")->isEnabled());
}

// The command takes its person from the inner page in front: the related person on the first, the
// selected row on the second. The client's relation is to Sam, who is not the first individual, so
// a command that always took the first row would fail.
TEST_F(PageEditors, CopyIndividualCopiesThePersonOfThePageShown) {
  OpenWindow(
      "W", {testing::MaeveObiRow,
            "insert into Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, ZIP) "
            "values "
            "(5, 'Rita', 'Doyle', '1 Elm St', 'Salem', 'OR', '97301')",
            "insert into Individuals (INDIV_ID, FIRST_NAME, LAST_NAME, ADDRESS1, CITY, STATE, ZIP) "
            "values "
            "(6, 'Sam', 'Young', '9 Oak Ave', 'Bend', 'OR', '97701')",
            "insert into Relationships (Person_ID, Indiv_ID, Relationship) values (1, 6, 'Son')"});
  // Stands in for the system clipboard, so the copied text can be read back with Text() and the
  // user's own clipboard is left alone.
  TKeptClipboard Clipboard;
  Form->Clipboard = &Clipboard;
  Form->SetActivePage(6);
  auto* Pages = Child<QTabWidget>("RzPageControlRelationships");
  ASSERT_EQ(Pages->count(), 2);
  EXPECT_EQ(Pages->tabText(0), "Client-Specific Relations");
  EXPECT_EQ(Pages->tabText(1), "All Individuals");
  Pages->setCurrentIndex(0);
  // Beside the relationship commands, the wizard's button, always disabled.
  auto* Wizard = Child<QPushButton>("ButtonRelationshipWizard");
  EXPECT_EQ(Wizard->text(), "Relationship Wizard");
  EXPECT_TRUE(Wizard->isVisible());
  EXPECT_FALSE(Wizard->isEnabled());
  EXPECT_TRUE(Child("ButtonEditRelationship")->isEnabled()) << "the client has a relationship";
  // At the first run the client's relations show their default columns, the awareness titled
  // by the window.
  auto* Relations = Child<QTableView>("wwDBGridRelationships");
  QStringList Shown;
  // The model has a section for hidden columns too, so only those the header shows are collected.
  for (int Column = 0; Column < Relations->model()->columnCount(); ++Column)
    if (!Relations->horizontalHeader()->isSectionHidden(Column))
      Shown << Relations->model()->headerData(Column, Qt::Horizontal).toString();
  EXPECT_TRUE(Shown.contains("Relationship")) << Shown.join(", ").toStdString();
  EXPECT_TRUE(Shown.contains("Aware")) << Shown.join(", ").toStdString();
  Form->ActionCopyIndividualNameAndAddressToClipboardExecute();
  // rfind with position 0 can match only at the start, so this checks that the text begins with
  // the name. The address after it is not compared.
  EXPECT_EQ(Clipboard.Text().rfind("Sam Young", 0), 0u) << Clipboard.Text();
  // The individual selected on the register's page, not its first.
  Pages->setCurrentIndex(1);
  QApplication::processEvents();
  auto* Individuals = Child<QTableView>("wwDBGridAllIndividuals");
  ASSERT_EQ(Individuals->model()->rowCount(), 2);
  // Row 0 is Rita. Getting her after Sam shows that the command has changed its source along with
  // the page.
  QTest::mouseClick(Individuals->viewport(), Qt::LeftButton, {},
                    Individuals->visualRect(Individuals->model()->index(0, 1)).center());
  Form->ActionCopyIndividualNameAndAddressToClipboardExecute();
  EXPECT_EQ(Clipboard.Text().rfind("Rita Doyle", 0), 0u) << Clipboard.Text();
  // Moving on to row 1 shows that the command follows the selection and does not stay with the
  // first row.
  QTest::mouseClick(Individuals->viewport(), Qt::LeftButton, {},
                    Individuals->visualRect(Individuals->model()->index(1, 1)).center());
  Form->ActionCopyIndividualNameAndAddressToClipboardExecute();
  EXPECT_EQ(Clipboard.Text().rfind("Sam Young", 0), 0u) << Clipboard.Text();
}

// Goes through a whole cycle: defaults at the first opening, changes by the user, the close that
// saves them, the values read from the user's ini file, and a second window that must show them
// again.
TEST_F(PageEditors, TheLayoutComesBackAsTheUserLeftIt) {
  OpenWindow("W", {testing::MaeveObiRow});
  // A fixed size, used again for the second window, so that shares and pixel heights can be
  // compared.
  Form->resize(1200, 1000);
  // The defaults at the first run, on each page as it is shown.
  Form->SetActivePage(11);
  QApplication::processEvents();
  auto* Top = Child<QSplitter>("RzSplitterClientServicesTop");
  // The first pane's share of both panes: 190 of 1000 pixels would give 19. The tolerance of 2
  // allows for rounding to whole pixels.
  EXPECT_NEAR(Top->sizes()[0] * 100.0 / (Top->sizes()[0] + Top->sizes()[1]), 19, 2);
  // The lower pane here is measured in pixels and not as a share, so it is compared exactly.
  EXPECT_EQ(Child<QSplitter>("SplitterOtherInformation")->sizes()[1], 66);
  // The user drags the splitters and changes the inner pages, and closes.
  const auto Drag = [](QSplitter& Splitter, int Percent) {
    // The two panes without the handle between them. A drag to 50 percent of 1000 pixels moves the
    // handle to 500.
    const int Total = Splitter.sizes()[0] + Splitter.sizes()[1];
    static_cast<TDraggedSplitter&>(Splitter).Drag(Total * Percent / 100);
  };
  Drag(*Top, 50);
  Drag(*Child<QSplitter>("RzSplitterClientServicesBottom"), 70);
  auto* Outer = Child<QSplitter>("SplitterOtherInformation");
  // The handle's position counts from the top, so the height wanted below is subtracted: with 800
  // pixels in all it goes to 710 and leaves 90.
  const int Height = Outer->sizes()[0] + Outer->sizes()[1];
  static_cast<TDraggedSplitter*>(Outer)->Drag(Height - 90);
  Form->SetActivePage(1);
  QApplication::processEvents();
  Child<QTabWidget>("RzPageControlHealthAndCounseling")->setCurrentIndex(1);
  Form->SetActivePage(10);
  Child<QTabWidget>("RzPageControlCaseManagement")->setCurrentIndex(1);
  // The layout is written during the close, so the file can be read only after it.
  Form->close();
  const TClientWindowLayout Kept = ReadClientWindowLayout(Module().UserIniFileName());
  EXPECT_EQ(Kept.ServicesTopPercent, 50);
  EXPECT_EQ(Kept.ServicesBottomPercent, 70);
  EXPECT_EQ(Kept.OtherInformationHeight, 90);
  EXPECT_EQ(Kept.HealthHistoryPercent, 50) << "never moved";
  EXPECT_EQ(Kept.CounselingIndex, 1);
  EXPECT_EQ(Kept.CaseManagementIndex, 1);

  // Started again: the window comes back as it was left.
  Form.reset();
  // Together with the deletes below this takes the data module back to before the sign-in, so that
  // OpenWindow can add its rows and sign in a second time.
  Module().cUserName.clear();
  Run("delete from Staff");
  Run("delete from Clients");
  Module().Table("TableClients").Close();
  // Opens the database again only if the close has left it disconnected.
  if (!Module().CairnDatabase1.Connected()) Module().CairnDatabase1.Open();
  OpenWindow("W", {testing::MaeveObiRow});
  Form->resize(1200, 1000);
  // The inner pages are restored by the opening itself, so they are checked before any page is
  // activated. The splitters are measured only after their page has been shown and laid out.
  EXPECT_EQ(Child<QTabWidget>("RzPageControlHealthAndCounseling")->currentIndex(), 1);
  EXPECT_EQ(Child<QTabWidget>("RzPageControlCaseManagement")->currentIndex(), 1);
  Form->SetActivePage(11);
  QApplication::processEvents();
  const QList<int> Sizes = Child<QSplitter>("RzSplitterClientServicesTop")->sizes();
  EXPECT_NEAR(Sizes[0] * 100.0 / (Sizes[0] + Sizes[1]), 50, 2);
  const QList<int> Lists = Child<QSplitter>("RzSplitterClientServicesBottom")->sizes();
  EXPECT_NEAR(Lists[0] * 100.0 / (Lists[0] + Lists[1]), 70, 2);
  EXPECT_EQ(Child<QSplitter>("SplitterOtherInformation")->sizes()[1], 90);
}

// Two entries are made in one edit and written by one post. Reading both back shows that writing
// one does not lose the other.
TEST_F(PageEditors, EditsOfSeveralCalculatedFieldsAreAllKeptByOneSave) {
  OpenWindow("W", PageRows);
  Form->SetActivePage(4);
  // Typed one after the other and written together by the save: the second's write recalculates
  // the clear forms, which must not wipe the first's pending text.
  TypeOver("wwDBEditCCExpiration", "12/29");
  TypeOver("DBEditCCCardHolder", "Ann Obi");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  ASSERT_EQ(Clients.State(), cairn::dsEdit);
  Click("NavigatorPost");
  ASSERT_EQ(Clients.State(), cairn::dsBrowse);
  // Reads the row again from the database, so the values compared are the stored ones and not what
  // is left in the edit buffer.
  Clients.Refresh();
  EXPECT_EQ(Clients.FieldByName("CC_Expiration_Decrypted")->AsString(), "12/29");
  EXPECT_EQ(Clients.FieldByName("CC_Cardholder_Decrypted")->AsString(), "Ann Obi");
  EXPECT_EQ(Child<QLineEdit>("wwDBEditCCExpiration")->text(), "12/29");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
