// The main window laid out by the configuration and the staff member's row, its pick lists,
// masks and tab change, against the real engine.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QTextCursor>
#include <QTextEdit>
#include <QHeaderView>
#include <QTableView>
#include <QTableWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QValidator>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "app/data_module1.h"
#include "app/ini_file.h"
#include "app/password_hash.h"
#include "app/scramble.h"
#include "app/ui/dataset_grid_model.h"
#include "app/ui/grid_layout.h"
#include "app/ui/qz_db_check_list_box.h"
#include "app/ui/rtf_codec.h"
#include "clients/client_tab_rules.h"
#include "clients/main_window_rules.h"
#include "app/ui/web_view.h"
#include "clients/component_visibility.h"
#include "clients/sign_in_rules.h"
#include "clients/ui/form_clients.h"
#include "clients/ui/frame_funding.h"
#include "clients/ui/frame_health.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Rows and configuration come first, then Window() creates, signs in and activates a form, since
// the lists, masks and visible controls are set up from the configuration on activation. Tests
// look controls up by object name and check them against the current row of TableClients. Pages
// are numbered from the right: page 11 is the first tab and page 0 the last.
class ClientLayoutWindow : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    // A recording view replaces the real web view, so no page is loaded and the map test can read
    // the addresses asked for.
    SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
    // Starts without rights, so those in force come from the staff row that Window() signs in
    // with.
    Module().cUserRights.clear();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, SEX, DOB, "
        "INCOME_MONTH, NUMBER_IN_HOUSEHOLD) values (1, 'C1', 'Maeve', 'O''Brien', 'A', 'M', "
        "cast('1950-06-01' as date), 1250.75, 2)");
    // The counterpart to person 1: no client code, no income and another sex. Several tests rely
    // on these gaps.
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, STATUS, SEX, "
        "NUMBER_IN_HOUSEHOLD) values (2, '', 'Walt', 'Zimmer', 'W', 'F', 9)");
  }
  // The factory is set outside the fixture, so it is put back before the next test can create a
  // window.
  void TearDown() override {
    SetWebViewFactory({});
    TSqlAppTest::TearDown();
  }
  // Bound as a parameter, because a tree holds line ends and tabs.
  void StoreTree(const std::string& Tree) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("update Config set VISIBLE_COMPONENTS = :Tree");
    Query.ParamByName("Tree").SetAsString(Tree);
    Query.ExecSQL();
  }
  // Adds staff member 20 and signs in as that person. A test that opens a second window must first
  // delete the row, or the insert would repeat the number.
  std::unique_ptr<TFormClients> Window(const char* Level = "W", int Width = 1280,
                                       int32_t VisibleTabs = 0, int32_t DTab = 0) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(
        "insert into Staff (Staff_ID, User_ID, Staff_Name, Active, Access_Level, Password, "
        "Visible_Tabs, DTab) values (20, 'tess', 'Tess Tester', true, :Level, :Password, :Tabs, "
        ":DTab)");
    Query.ParamByName("Level").SetAsString(Level);
    // The row stores a hash, while the sign-in below passes the plain password and so goes through
    // the real check.
    Query.ParamByName("Password").SetAsString(HashPassword("tess-secret", 10));
    Query.ParamByName("Tabs").SetAsInteger(VisibleTabs);
    Query.ParamByName("DTab").SetAsInteger(DTab);
    Query.ExecSQL();
    auto Form = std::make_unique<TFormClients>(Module());
    // The width and the sign-in are set before FormActivate, which uses them; the sign-in replaces
    // the dialog that would wait for a user.
    Form->ScreenWidth = [Width] { return Width; };
    Form->SetSignInPort([](TDataModule1& M, QWidget*) {
      return SignInUser(M, "tess", "tess-secret").Outcome == soAccepted;
    });
    Form->show();
    Form->FormActivate();
    // A refused sign-in would end the program, so this catches a broken setup before the test's
    // own checks.
    EXPECT_FALSE(Form->EndedProgram());
    return Form;
  }
  // The expectation names the control that was not found, which a later failure on the pointer
  // would not tell.
  template <class T = QWidget>
  T* Child(QWidget& Window, const char* Name) {
    T* Found = Window.findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  // isHidden tells whether the control itself was hidden. isVisible would also be false for a
  // control on a tab that is not open.
  bool Shown(QWidget& Window, const char* Name) { return !Child(Window, Name)->isHidden(); }
  cairn::TCairnTable& Clients() { return Module().Table("TableClients"); }
  QTabWidget& Tabs(QWidget& Window) { return *Child<QTabWidget>(Window, "RzPageControlMain"); }
  // Goes by the page's widget, because page numbers and tab positions run in opposite directions.
  int TabOf(TFormClients& Form, int Page) { return Tabs(Form).indexOf(Form.Page(Page)); }
};

TEST_F(ClientLayoutWindow, ANullTreeHidesTheDefaultTreesControlsAndKeepsTheDesignedOnes) {
  Run("update Config set VISIBLE_COMPONENTS = null");
  auto Form = Window();
  for (const char* Hidden : {"wwDBDateTimePickerBirthday", "LabelDOB", "DBComboBoxGender", "wwDBComboIncome",
                             "LabelIncome", "ButtonMissedMeal", "RzGroupBoxMissedDeliveries", "LabelSSN"})
    EXPECT_FALSE(Shown(*Form, Hidden)) << Hidden;
  for (const char* Kept : {"DBEditURN", "LabelURN", "wwDBLookupComboStaffContact", "RzDBComboBoxWindowStart",
                           "wwDBComboBoxHousing", "RzSizePanelOtherInformation", "LabelHousingArrangement"})
    EXPECT_TRUE(Shown(*Form, Kept)) << Kept;
  EXPECT_FALSE(Shown(*Form, "RzGroupBoxUserDef5")) << "hidden as designed";
  EXPECT_EQ(Form->findChild<QWidget*>("wwDBEditCCSecurityCode"), nullptr) << "a card's security code is never kept";
  // Every tab, numbered from the services page down, the biographic page opened.
  EXPECT_EQ(Tabs(*Form).count(), 12);
  // The shortcut mark is set before a one-digit number, while "12" goes without it.
  EXPECT_EQ(Tabs(*Form).tabText(TabOf(*Form, 11)), "&1 Client Services");
  EXPECT_EQ(Tabs(*Form).tabText(TabOf(*Form, 0)), "12 Map");
  EXPECT_EQ(Form->ActivePage(), 8);
}

// A leading 2 shows the control, 1 hides it and 3 marks a group checked in part. The fourth line
// is indented by three tabs below a top item, which skips levels, so reading stops there and the
// Race line after it has no effect.
TEST_F(ClientLayoutWindow, AStoredTreeWithABadLevelIsReportedAndTheRightsStillApply) {
  StoreTree("2|0|0|Date of Birth\r\n1|0|0|Gender\r\n3|0|0|[Households]\r\n\t\t\t2|0|0|Rural\r\n2|0|0|Race\r\n");
  Prompt.Expect(pkError, "Invalid level (3) for item \"2|0|0|Rural\"");
  auto Form = Window("R");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  EXPECT_TRUE(Shown(*Form, "wwDBDateTimePickerBirthday"));
  EXPECT_TRUE(Shown(*Form, "LabelAge"));
  EXPECT_FALSE(Shown(*Form, "DBComboBoxGender"));
  EXPECT_TRUE(Shown(*Form, "ButtonHouseholdWizard")) << "a partly checked household group counts";
  EXPECT_TRUE(Shown(*Form, "wwDBComboBoxRace")) << "not in the nodes read: as designed";
  // The rights are applied after the tree, so an error in the tree must not cut the activation
  // short.
  EXPECT_TRUE(Clients().ReadOnly()) << "the read-only rights were applied after the error";
}

// VisibleTabs is a bit mask counted from the left tab, so bit n stands for page 11 - n: bits 3 and
// 6 give pages 8 and 5. Zero shows all twelve. The captions are numbered over the visible tabs,
// which makes page 8 "&1" when it comes first.
TEST_F(ClientLayoutWindow, TheStaffRowChoosesTabsAndTheOpeningPage) {
  const struct {
    // DTab names the page to open. A hidden page gives way to the first visible one: the third
    // case asks for page 4 but shows just 8 and 5, so 8 opens.
    int32_t VisibleTabs, DTab;
    int Open;
    std::vector<std::pair<int, const char*>> Captions;
    int ShownCount;
  } Cases[] = {
      {1, 0, 11, {{11, "&1 Client Services"}}, 1},
      {2048, 0, 0, {{0, "&1 Map"}}, 1},
      {(1 << 3) | (1 << 6), 4, 8, {{8, "&1 Biographic Info"}, {5, "&2 Service/Diet"}}, 2},
      {0, 4, 4, {{4, "&8 Funding/Billing"}}, 12},
  };
  for (const auto& Case : Cases) {
    auto Form = Window("W", 1280, Case.VisibleTabs, Case.DTab);
    int Count = 0;
    for (int Tab = 0; Tab < Tabs(*Form).count(); ++Tab) Count += Tabs(*Form).isTabVisible(Tab) ? 1 : 0;
    EXPECT_EQ(Count, Case.ShownCount) << Case.VisibleTabs;
    EXPECT_EQ(Form->ActivePage(), Case.Open) << Case.VisibleTabs;
    for (const auto& [Page, Caption] : Case.Captions)
      EXPECT_EQ(Tabs(*Form).tabText(TabOf(*Form, Page)), Caption) << Case.VisibleTabs;
    // The form goes before its staff row is deleted, and the row must go because the next Window()
    // inserts number 20 again.
    Form.reset();
    Run("delete from Staff where Staff_ID = 20");
  }
}

TEST_F(ClientLayoutWindow, LeavingATabSettlesAPendingNoteAsAnswered) {
  // The no comes first: it must leave no note, so the count after the yes is exactly the one note
  // saved then.
  for (const TPromptAnswer Answer : {paNo, paYes}) {
    auto Form = Window();
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
    Form->SetActivePage(9);
    cairn::TCairnQuery& Notes = Module().Query("QueryNotes");
    ASSERT_TRUE(Notes.Active()) << "entering the Notes tab opens its notes";
    EXPECT_FALSE(Module().Query("QuerySuspends").Active()) << "only the tab's own";
    // Leaves a new note unposted, which is what the tab change has to ask about.
    Notes.Append();
    Notes.FieldByName("Person_ID")->SetAsInteger(1);
    Notes.FieldByName("Subject")->SetAsString("Gate code");
    Prompt.Expect(pkConfirmation, "Save your changes to the Note before changing tabs?", Answer);
    Form->SetActivePage(7);
    EXPECT_FALSE(Notes.Active()) << "closed on leaving";
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    // Read by SQL after the notes query has closed, so only a note that was really posted counts.
    Query.SetSQLText("select count(*) as N from Notes where Subject = 'Gate code'");
    Query.Open();
    EXPECT_EQ(Query.FieldByName("N")->AsInteger(), Answer == paYes ? 1 : 0);
    Query.Close();
    Form.reset();
    Run("delete from Staff where Staff_ID = 20");
  }
}

TEST_F(ClientLayoutWindow, MasksCaptionsAndListsFollowTheConfiguration) {
  // The settings cover the postal mask, the delivery days, a blank user label and the wording for
  // the first service date; each is checked below on the control it shapes.
  Run("update Config set POSTAL_FORMAT = 'CAN', INCOME_CATEGORIES = 'RA', DMON = true, DTUE = false, "
      "DWED = true, DTHU = false, DFRI = true, DSAT = false, DSUN = false, USER_LABEL_4 = '', "
      "FIRST_SERVICE_DATE_METHOD = 'S'");
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("update Config set INCOME_LIST = :List");
  Query.ParamByName("List").SetAsString("Wages\r\nPension\r\nSSI");
  Query.ExecSQL();
  auto Form = Window();
  EXPECT_EQ(Child<QLabel>(*Form, "LabelState")->text(), "City/Prov/Postal");
  auto* Postal = Child<QLineEdit>(*Form, "wwDBEditPostal");
  // With Canadian codes the plain edit replaces the ZIP lookup.
  EXPECT_TRUE(Shown(*Form, "wwDBEditPostal"));
  EXPECT_FALSE(Shown(*Form, "wwDBLookupComboDlgZIPs"));
  Postal->clear();
  QTest::keyClicks(Postal, "D");
  EXPECT_EQ(Postal->text(), "") << "a Canadian code does not begin with D";
  QTest::keyClicks(Postal, "k1a0b1");
  // Typed in lower case without a blank; the mask raises the letters and puts the space after the
  // third character.
  EXPECT_EQ(Postal->text(), "K1A 0B1");
  // The other phone takes the phone's mask, the health page's height the biographic one's.
  for (const char* Name : {"DBEditPhone", "wwDBEditOPhone"}) {
    // The validator is asked directly, so a text can be judged as a whole without typing it.
    const QValidator* Mask = Child<QLineEdit>(*Form, Name)->validator();
    ASSERT_NE(Mask, nullptr) << Name;
    // validate takes the text and the position by reference, so both need to be variables.
    QString Good = "555-010-0199 x12", Bad = "555-01a";
    int At = 0;
    EXPECT_EQ(Mask->validate(Good, At), QValidator::Acceptable) << Name;
    EXPECT_EQ(Mask->validate(Bad, At), QValidator::Invalid) << Name;
  }
  for (const char* Name : {"wwDBEditHeight", "wwDBEditHeight2"}) {
    const QValidator* Mask = Child<QLineEdit>(*Form, Name)->validator();
    ASSERT_NE(Mask, nullptr) << Name;
    // Eleven is the highest number of inches; 13 is refused outright rather than treated as an
    // unfinished entry.
    QString Good = "5' 11\"", Bad = "5'13\"";
    int At = 0;
    EXPECT_EQ(Mask->validate(Good, At), QValidator::Acceptable) << Name;
    EXPECT_EQ(Mask->validate(Bad, At), QValidator::Invalid) << Name;
  }
  EXPECT_EQ(Child<QComboBox>(*Form, "wwDBComboIncome")->count(), 9);
  EXPECT_EQ(Child<QComboBox>(*Form, "DBComboBoxGender")->itemData(3).toString(), "S");
  EXPECT_EQ(Child<QLabel>(*Form, "LabelDateStartedAnyService")->text(), "First Meal/Counsel:");
  EXPECT_EQ(Child<QCheckBox>(*Form, "DBCheckBoxUserDef4")->text(), "") << "set even when empty";
  // One item for each line of INCOME_LIST.
  EXPECT_EQ(Form->findChild<QWidget*>("QzDbCheckListBoxIncomeSources")->property("count").toInt(), 3);

  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  const char* Boxes[] = {"DBCheckBoxMon", "DBCheckBoxTue", "DBCheckBoxWed", "DBCheckBoxThu",
                         "DBCheckBoxFri", "DBCheckBoxSat", "DBCheckBoxSun"};
  // Follows the DMON to DSUN settings above. Person 1 can use the days on which the agency
  // delivers; person 2 has no client code and can use none.
  const bool Agency[] = {true, false, true, false, true, false, false};
  for (int Day = 0; Day < 7; ++Day) EXPECT_EQ(Child(*Form, Boxes[Day])->isEnabled(), Agency[Day]) << Boxes[Day];
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  for (const char* Box : Boxes) EXPECT_FALSE(Child(*Form, Box)->isEnabled()) << "no client code: " << Box;
}

TEST_F(ClientLayoutWindow, ThePagesEditsShowTheCurrentClientAndPostWhatIsTyped) {
  // The doubled quote stores 5'06", which the mask must show without dropping the zero.
  Run("update Clients set URN = 'U-17', HEIGHT = '5''06\"', MENTAL_HLTH_DX = 'none', CROSS_STREET = 'Elm', "
      "CHILD_NBR = 3, RECERT_DTE = cast('2026-03-05' as date) where PERSON_ID = 1");
  Run("update Clients set URN = 'U-42', HEIGHT = '6', OPHONE = '555-010-0199' where PERSON_ID = 2");
  auto Form = Window();
  const auto Text = [&](const char* Name) { return Child<QLineEdit>(*Form, Name)->text().toStdString(); };
  // Each client's values in turn, and back again: the edits follow the navigation.
  const struct {
    // The first person comes up twice, so a value left over from the second would show, such as a
    // phone number where person 1 has none.
    int32_t Person;
    const char* URN;
    const char* Height;
    const char* Dx;
    const char* Cross;
    const char* Children;
    const char* Household;
    const char* OtherPhone;
    const char* Recert;
  } Cases[] = {{1, "U-17", "5'06\"", "none", "Elm", "3", "2", "", "3/5/2026"},
               {2, "U-42", "6", "", "", "", "9", "555-010-0199", ""},
               {1, "U-17", "5'06\"", "none", "Elm", "3", "2", "", "3/5/2026"}};
  for (const auto& Case : Cases) {
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(Case.Person), {}));
    SCOPED_TRACE(Case.Person);
    EXPECT_EQ(Text("DBEditURN"), Case.URN);
    // The height mask shows the stored text as it is, a short one included.
    EXPECT_EQ(Text("wwDBEditHeight"), Case.Height);
    EXPECT_EQ(Text("DBEditMentalHealthDX"), Case.Dx);
    EXPECT_EQ(Text("DBEditCrossStreet"), Case.Cross);
    EXPECT_EQ(Text("DBEditNumberOfChildren"), Case.Children);
    EXPECT_EQ(Text("DBEditNumberInHousehold"), Case.Household);
    EXPECT_EQ(Text("wwDBEditOPhone"), Case.OtherPhone);
    // The health page's height is the same column.
    EXPECT_EQ(Text("wwDBEditHeight2"), Case.Height);
    EXPECT_EQ(Text("wwDBDateTimePickerReCert"), Case.Recert);
    EXPECT_EQ(Clients().State(), cairn::dsBrowse) << "showing a client edits nothing";
  }
  // Typing puts the client in edit; posting writes it and leaves the untouched columns as stored.
  auto* Dx = Child<QLineEdit>(*Form, "DBEditMentalHealthDX");
  // Selecting everything first makes the typed text replace the old value instead of being added
  // to it.
  Dx->setFocus();
  Dx->selectAll();
  QTest::keyClicks(Dx, "mild");
  // The first keystrokes already put the row into edit, before the focus moves on.
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  auto* Children = Child<QLineEdit>(*Form, "DBEditNumberOfChildren");
  Children->setFocus();
  Children->selectAll();
  QTest::keyClicks(Children, "4");
  // Clicking the navigator posts the row together with the value still in the focused edit.
  QTest::mouseClick(Child<QAbstractButton>(*Form, "NavigatorPost"), Qt::LeftButton);
  EXPECT_EQ(Clients().State(), cairn::dsBrowse);
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select MENTAL_HLTH_DX, CHILD_NBR, HEIGHT, URN from Clients where PERSON_ID = 1");
  Query.Open();
  ASSERT_FALSE(Query.Eof());
  EXPECT_EQ(Query.FieldByName("MENTAL_HLTH_DX")->AsString(), "mild");
  EXPECT_EQ(Query.FieldByName("CHILD_NBR")->AsInteger(), 4);
  // The height was shown through a mask but not touched, so it must come back from the table with
  // its zero.
  EXPECT_EQ(Query.FieldByName("HEIGHT")->AsString(), "5'06\"");
  EXPECT_EQ(Query.FieldByName("URN")->AsString(), "U-17");
  Query.Close();
  // The other client is untouched and shows its own again.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  EXPECT_EQ(Text("DBEditMentalHealthDX"), "");
  EXPECT_EQ(Text("DBEditNumberOfChildren"), "");
}

TEST_F(ClientLayoutWindow, ThePagesCheckBoxesShowTheCurrentClientAndPostAClick) {
  // Some boxes sit on text columns with Y or N, others on true or false columns. Columns not set
  // here stay empty and show as unchecked.
  Run("update Clients set RURAL = 'Y', HANDICAPPED = 'N', ILLITERATE = 'Y', MONDAY = true, "
      "WEDNESDAY = false where PERSON_ID = 1");
  Run("update Clients set HANDICAPPED = 'Y', DEPENDENT = 'Y', WEDNESDAY = true where PERSON_ID = 2");
  auto Form = Window();
  const auto Checked = [&](const char* Name) { return Child<QCheckBox>(*Form, Name)->isChecked(); };
  const struct {
    int32_t Person;
    bool Rural, Handicapped, Dependent, Illiterate, Monday, Wednesday;
  } Cases[] = {{1, true, false, false, true, true, false},
               {2, false, true, true, false, false, true},
               {1, true, false, false, true, true, false}};
  for (const auto& Case : Cases) {
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(Case.Person), {}));
    SCOPED_TRACE(Case.Person);
    EXPECT_EQ(Checked("DBCheckBoxRural"), Case.Rural);
    EXPECT_EQ(Checked("DBCheckBoxHandicapped"), Case.Handicapped);
    EXPECT_EQ(Checked("DBCheckBoxDependent"), Case.Dependent);
    EXPECT_EQ(Checked("DBCheckBoxIlliterate"), Case.Illiterate);
    EXPECT_EQ(Checked("DBCheckBoxMon"), Case.Monday);
    EXPECT_EQ(Checked("DBCheckBoxWed"), Case.Wednesday);
    EXPECT_EQ(Clients().State(), cairn::dsBrowse) << "showing a client edits nothing";
  }
  // Clicking edits the client; posting writes the clicked columns, a text one as "Y" or "N",
  // and leaves a never-clicked empty one empty.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  // Each box is clicked on its square, as a user clicks a box a row stretches wide.
  const auto ClickBox = [&](const char* Name) {
    auto* Box = Child<QCheckBox>(*Form, Name);
    // Qt takes a click on the box's square or text, and the middle of a stretched box may be
    // neither, so the click goes near the left edge.
    QTest::mouseClick(Box, Qt::LeftButton, {}, QPoint(6, Box->height() / 2));
  };
  ClickBox("DBCheckBoxRural");
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  // This box was checked by a stored Y, so the click has to store N; the one before was empty and
  // goes to Y.
  ClickBox("DBCheckBoxHandicapped");
  EXPECT_TRUE(Checked("DBCheckBoxRural"));
  EXPECT_FALSE(Checked("DBCheckBoxHandicapped"));
  QTest::mouseClick(Child<QAbstractButton>(*Form, "NavigatorPost"), Qt::LeftButton);
  EXPECT_EQ(Clients().State(), cairn::dsBrowse);
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select RURAL, HANDICAPPED, DEPENDENT, ILLITERATE from Clients where PERSON_ID = 2");
  Query.Open();
  ASSERT_FALSE(Query.Eof());
  EXPECT_EQ(Query.FieldByName("RURAL")->AsString(), "Y");
  EXPECT_EQ(Query.FieldByName("HANDICAPPED")->AsString(), "N");
  EXPECT_EQ(Query.FieldByName("DEPENDENT")->AsString(), "Y");
  EXPECT_TRUE(Query.FieldByName("ILLITERATE")->IsNull());
  Query.Close();
}

TEST_F(ClientLayoutWindow, ThePagesPickListsShowTheCurrentClientsCodesAndPostAChoice) {
  Run("update Clients set HIV_STATUS = '3', VETERAN_STATUS = 'V' where PERSON_ID = 1");
  // A code the list does not hold shows no item and stays stored as it is.
  Run("update Clients set HIV_STATUS = '9', VETERAN_STATUS = 'Q' where PERSON_ID = 2");
  auto Form = Window();
  // Returns the code behind the chosen item, not its caption, since the code is what the column
  // stores.
  const auto Code = [&](const char* Name) {
    auto* Combo = Child<QComboBox>(*Form, Name);
    return Combo->currentIndex() < 0 ? std::string("(none)") : Combo->currentData().toString().toStdString();
  };
  const struct {
    int32_t Person;
    const char* Sex;
    // Person 2's 9 is in this list and is shown; the veteran code Q is not in its list and gives
    // no item.
    const char* Hiv;
    const char* Veteran;
  } Cases[] = {{1, "M", "3", "V"}, {2, "F", "9", "(none)"}, {1, "M", "3", "V"}};
  for (const auto& Case : Cases) {
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(Case.Person), {}));
    SCOPED_TRACE(Case.Person);
    EXPECT_EQ(Code("DBComboBoxGender"), Case.Sex);
    EXPECT_EQ(Code("wwDBComboBoxHIV"), Case.Hiv);
    EXPECT_EQ(Code("wwDBComboBoxVetStatus"), Case.Veteran);
    EXPECT_EQ(Clients().State(), cairn::dsBrowse) << "showing a client edits nothing";
  }
  // Choosing the next gender from the keyboard edits the client; posting writes its code only.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  auto* Gender = Child<QComboBox>(*Form, "DBComboBoxGender");
  Gender->setFocus();
  // F is the current code and T the one after it, so a single step down selects T.
  QTest::keyClick(Gender, Qt::Key_Down);
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  EXPECT_EQ(Code("DBComboBoxGender"), "T");
  QTest::mouseClick(Child<QAbstractButton>(*Form, "NavigatorPost"), Qt::LeftButton);
  EXPECT_EQ(Clients().State(), cairn::dsBrowse);
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select SEX, HIV_STATUS, VETERAN_STATUS from Clients where PERSON_ID = 2");
  Query.Open();
  ASSERT_FALSE(Query.Eof());
  EXPECT_EQ(Query.FieldByName("SEX")->AsString(), "T");
  EXPECT_EQ(Query.FieldByName("HIV_STATUS")->AsString(), "9");
  // Posting the gender must not blank the veteran code merely because its list shows no item for
  // it.
  EXPECT_EQ(Query.FieldByName("VETERAN_STATUS")->AsString(), "Q");
  Query.Close();
}

// Sends a click, typing and a key press to the three kinds of control. Each must keep its display
// as well as its column, since a control that changed by itself would show a value that is not
// stored.
TEST_F(ClientLayoutWindow, AReadOnlyUserCannotChangeThePagesControls) {
  Run("update Clients set RURAL = 'Y', MENTAL_HLTH_DX = 'none' where PERSON_ID = 1");
  auto Form = Window("R");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  auto* Rural = Child<QCheckBox>(*Form, "DBCheckBoxRural");
  QTest::mouseClick(Rural, Qt::LeftButton);
  EXPECT_TRUE(Rural->isChecked());
  auto* Dx = Child<QLineEdit>(*Form, "DBEditMentalHealthDX");
  Dx->setFocus();
  QTest::keyClicks(Dx, "x");
  EXPECT_EQ(Dx->text(), "none");
  auto* Gender = Child<QComboBox>(*Form, "DBComboBoxGender");
  Gender->setFocus();
  QTest::keyClick(Gender, Qt::Key_Down);
  EXPECT_EQ(Gender->currentData().toString(), "M");
  // The row must not even have gone into edit.
  EXPECT_EQ(Clients().State(), cairn::dsBrowse);
  EXPECT_EQ(Clients().FieldByName("RURAL")->AsString(), "Y");
  EXPECT_EQ(Clients().FieldByName("SEX")->AsString(), "M");
}

TEST_F(ClientLayoutWindow, TheCalculatorsStoreWhatTheyComputeOrWarn) {
  // Person 1 has a household of 2 and 1250.75 a month: 15009 a year over 17240 gives 87 percent.
  Run("insert into Federal_Poverty_Guidelines (Household_Size, Poverty_Guideline) values (2, 17240)");
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  // The stored amount counts, not the text a locale shows for it.
  Child<QLineEdit>(*Form, "DBEdit_Income_per_Month")->setText("1.250,75 \u20AC");
  Form->LabelPovertyPercentageClick();
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  EXPECT_EQ(Clients().FieldByName("FEDERAL_POVERTY_PERCENTAGE")->AsInteger(), 87);
  Child<QLineEdit>(*Form, "wwDBEditHeight")->setText("5'6\"");
  Form->ActionCalculateIdealWeightExecute();
  // For 5'6" and sex M the result is 142. The formatting test gets 178 for 6'0", which is 6 more
  // for each of the 6 extra inches.
  EXPECT_EQ(Clients().FieldByName("IDEAL_WEIGHT")->AsInteger(), 142);
  // Saves both results and leaves edit before the table moves to the other client.
  Clients().Post();

  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  // Person 2 has no income, and the warning names that gap.
  Prompt.Expect(pkWarning, "Not able to calculate a Poverty level. Income must be entered.");
  Form->LabelPovertyPercentageClick();
  EXPECT_EQ(Clients().State(), cairn::dsBrowse) << "a calculator that cannot compute changes nothing";
}

TEST_F(ClientLayoutWindow, EnteringATabEnablesItsCommandsByTheRowsPresent) {
  Run("insert into Notes (Person_ID, Subject) values (1, 'Dog in yard')");
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  Form->SetActivePage(9);
  // Adding needs just a current client, while editing and printing need a note.
  EXPECT_TRUE(Child(*Form, "ActionAddNote")->isEnabled());
  EXPECT_FALSE(Child(*Form, "ActionEditNote")->isEnabled()) << "no note for this client";
  EXPECT_FALSE(Child(*Form, "ActionPrintNotes")->isEnabled());
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  // The commands are set on entering a tab, so the tab is left and entered again after the change
  // of client.
  Form->SetActivePage(7);
  Form->SetActivePage(9);
  EXPECT_TRUE(Child(*Form, "ActionEditNote")->isEnabled());
  EXPECT_FALSE(Child(*Form, "ActionRemoveFile")->isEnabled()) << "the note has no attachment";
  Form->SetActivePage(4);
  EXPECT_TRUE(Child(*Form, "ButtonAddFundUse")->isEnabled());
  EXPECT_FALSE(Child(*Form, "ButtonDeleteFundUse")->isEnabled());
  // The module's hook reaches the window.
  ASSERT_TRUE(Module().ClientWindow.EnableDisableSuspensionActions);
  Module().Table("TableClients").Last();
  // Last followed by Next puts the table at its end, where no client is current for a suspension
  // to belong to.
  Module().Table("TableClients").Next();
  Module().ClientWindow.EnableDisableSuspensionActions();
  EXPECT_FALSE(Child(*Form, "ButtonAddSuspension")->isEnabled()) << "the clients table at its end";
}

// The window reads a grid's layout from the user's ini file at the first show and writes it back
// on closing. The test puts a layout in the file, changes one width on screen and expects just
// that number to differ.
TEST_F(ClientLayoutWindow, GridLayoutsAreLoadedAtTheFirstShowAndSavedAtClose) {
  Run("insert into Notes (Person_ID, Subject, Note_Date) values (1, 'Dog in yard', current_date)");
  TIniFile User(Module().UserIniFileName());
  // An entry is width, title and a flag, parted by ";;". The order of the entries is the order of
  // the columns.
  User.WriteSection("FormClientswwDBGridNotes", {{"Subject", "30;;Topic;;F"}, {"Note_Date", "10;;Date;;T"}});
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->SetActivePage(9);
  auto* Notes = Child<QTableView>(*Form, "wwDBGridNotes");
  ASSERT_EQ(Notes->model()->rowCount(), 1);
  const std::vector<TGridColumn> Shown = TGridLayoutView::Read(*Notes);
  ASSERT_EQ(Shown.size(), 2u);
  EXPECT_EQ(Shown[0], (TGridColumn{"Subject", 30, "Topic", false}));
  EXPECT_EQ(Shown[1], (TGridColumn{"Note_Date", 10, "Date", true}));
  // resizeSection wants the model's column number, so the first column on screen is translated.
  // The stored width counts characters, hence the average character width as the factor.
  Notes->horizontalHeader()->resizeSection(Notes->horizontalHeader()->logicalIndex(0),
                                           40 * Notes->fontMetrics().averageCharWidth());
  // Closing writes the layouts; until then the file holds the old width.
  Form->FormClose();
  EXPECT_EQ(User.ReadString("FormClientswwDBGridNotes", "Subject", ""), "40;;Topic;;F");
  EXPECT_EQ(User.ReadString("FormClientswwDBGridNotes", "Note_Date", ""), "10;;Date;;T");
}

// A kept layout of the notes grid as its save writes it: the User column's stored title is its
// field's name, and it shows as the grid's "User", not as the field's label "Created By", after
// the load and after a reload of the grid.
TEST_F(ClientLayoutWindow, AKeptNotesLayoutShowsTheUserColumnAsUser) {
  // The user name is stored in the note so that the User column has a value behind it.
  Run("insert into Notes (Person_ID, Subject, Note_Date, User) values (1, 'Dog in yard', "
      "current_date, 'Tess Tester')");
  TIniFile User(Module().UserIniFileName());
  User.WriteSection("FormClientswwDBGridNotes",
                    {{"Note_Date", "10;;Date;;F"}, {"User", "12;;User;;F"}, {"Note", "30;;Note;;F"}});
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->SetActivePage(9);
  auto* Notes = Child<QTableView>(*Form, "wwDBGridNotes");
  ASSERT_EQ(Notes->model()->rowCount(), 1);
  // Reads the titles from the grid as it stands, so it can be called again after each reload.
  const auto Titles = [&] {
    std::vector<std::string> Shown;
    for (const TGridColumn& Column : TGridLayoutView::Read(*Notes)) Shown.push_back(Column.Title);
    return Shown;
  };
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Date", "User", "Note"}));
  // A reload sets up the columns again and could bring back the field's label.
  Form->ReloadGrid("wwDBGridNotes");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Date", "User", "Note"}));
  // Leaving the tab closes the notes query and coming back opens it anew, another moment at which
  // titles could be reset.
  Form->SetActivePage(7);
  Form->SetActivePage(9);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Date", "User", "Note"}));
}

TEST_F(ClientLayoutWindow, TheEvaluationListsShapeTheirGridsAndABadNameIsShown) {
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("update Config set ADL_VISIBLE_FIELDS = :Napis, ASSESSMENT_VISIBLE_FIELDS = :Assess");
  // Each line holds a title, a field name and a number. The titles Who and Made do not reach the
  // grid: the columns come out as Assessment Date and Case Manager.
  Query.ParamByName("Napis").SetAsString("Who\tCASE_MANAGER\t0\r\nMade\tCREATE_DATE\t0");
  Query.ParamByName("Assess").SetAsString("Oops\tNO_SUCH_FIELD\t0");
  Query.ExecSQL();
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  // The page is entered twice, but the bad field may be reported just once, as one error with two
  // messages.
  Form->SetActivePage(1);  // the assessments open
  Form->SetActivePage(7);
  Form->SetActivePage(1);
  const std::vector<std::string> Asked = Prompt.Asked();
  // Cleared here, so the checks after this start from an empty record.
  Prompt.Clear();
  ASSERT_EQ(Asked.size(), 2u) << "once: " << ::testing::PrintToString(Asked);
  EXPECT_EQ(Asked[0], "error: An error was encountered while setting the visibility of\r\nNO_SUCH_FIELD\r\n"
                      "The Assessment Visible Fields list may have a bad field name in it.");
  // The rest of this message is not fixed by the test; just the field name must be in it.
  EXPECT_NE(Asked[1].find("NO_SUCH_FIELD"), std::string::npos) << Asked[1];
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->SetActivePage(10);
  auto* NapisGrid = Child<QTableView>(*Form, "wwDBGridNAPIS");
  const std::vector<TGridColumn> Napis = TGridLayoutView::Read(*NapisGrid);
  ASSERT_EQ(Napis.size(), 2u);
  EXPECT_EQ(Napis[0].FieldName, "HEAD_DATE__Assessment_Date");
  EXPECT_EQ(Napis[0].Title, "Assessment Date");
  // The configured width, widened where its title needs more: no title is cut.
  EXPECT_GE(Napis[0].Width, 15);
  // Hidden columns are passed over, as they have no width on screen to compare.
  for (int Column = 0; Column < NapisGrid->model()->columnCount(); ++Column)
    if (!NapisGrid->horizontalHeader()->isSectionHidden(Column))
      EXPECT_GE(NapisGrid->horizontalHeader()->sectionSize(Column),
                TGridLayoutView::TitleWidth(*NapisGrid, Column));
  EXPECT_EQ(Napis[1].Title, "Case Manager");
}

// The size and style commands act on the directions when they have the focus and on the
// preferences otherwise. Both edits start with the same text, so a command that reached the wrong
// one would show in its size.
TEST_F(ClientLayoutWindow, TheFormattingCommandsWorkOnTheFocusedOrSelectedText) {
  auto Form = Window();
  Form->SetActivePage(3);
  auto* Directions = Child<QTextEdit>(*Form, "DBRichEditDirections");
  auto* Preferences = Child<QTextEdit>(*Form, "DBRichEditPreferences");
  for (QTextEdit* Edit : {Directions, Preferences}) {
    // RTF gives sizes in half points, so fs20 is 10 points. The first word is bold and the second
    // is not.
    LoadRichText(*Edit->document(), "{\\rtf1\\ansi\\pard\\fs20 \\b back\\b0  door\\par}");
    QTextCursor Cursor(Edit->document());
    Cursor.select(QTextCursor::Document);
    Edit->setTextCursor(Cursor);
  }
  const auto Size = [](QTextEdit* Edit) {
    QTextCursor Probe(Edit->document());
    // Position 2 lies inside the bold word, so the probe reads its format and not that of the
    // paragraph's end.
    Probe.setPosition(2);
    return Probe.charFormat().fontPointSize();
  };
  // The window is made active first: its activation arrives later and may put the focus on the
  // page's first control, so the focus is placed by hand before each command.
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  // Without the focus on the directions, the preferences are the target.
  Preferences->setFocus();
  ASSERT_FALSE(Directions->hasFocus());
  // One step is two points: from 10 up to 12 here and from 10 down to 8 for the other edit.
  Form->Larager1Click();
  EXPECT_EQ(Size(Preferences), 12);
  EXPECT_EQ(Size(Directions), 10);
  Directions->setFocus();
  // Asserted, because without the focus the next command would go to the preferences and the
  // following checks would mislead.
  ASSERT_TRUE(Directions->hasFocus());
  Form->Smaller1Click();
  EXPECT_EQ(Size(Directions), 8);
  EXPECT_EQ(Size(Preferences), 12);
  Form->Regular1Click();
  QTextCursor Probe(Directions->document());
  Probe.setPosition(2);
  EXPECT_FALSE(Probe.charFormat().fontWeight() >= QFont::Bold);
  // The font command: the directions text, which has a selection.
  Form->FontDialog = [](QFont& Font) {
    // Takes the place of the font dialog; returning true stands for OK.
    Font = QFont("Courier New", 18);
    return true;
  };
  Form->ActionFontExecute();
  EXPECT_EQ(Size(Directions), 18);
  EXPECT_EQ(Size(Preferences), 12);
  // A click on the label calculates.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Child<QLineEdit>(*Form, "wwDBEditHeight")->setText("6'0\"");
  // A real click on the label, which checks that it is connected and not merely that the
  // calculation works.
  QTest::mouseClick(Child(*Form, "LabelIdealWeight"), Qt::LeftButton);
  EXPECT_EQ(Clients().FieldByName("IDEAL_WEIGHT")->AsInteger(), 178);
  // The weight was put into the client row, so the edit is dropped at the end.
  Clients().Cancel();
}

TEST_F(ClientLayoutWindow, TheFundingTabReversesDaysAndShowsTheResultingRates) {
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('CO', 'County')");
  // Monday to Saturday are set and Sunday is not, so reversing the weekend must change the two
  // days in opposite directions.
  Run("insert into FundUses (Person_ID, Service_ID, Fund_CD, Monday, Tuesday, Wednesday, Thursday, Friday, "
      "Saturday, Sunday) values (1, 5, 'CO', true, true, true, true, true, true, false)");
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (1, 'CO', 'L', 3, 'F')");
  // Person_ID 0 marks a rate that applies to every client, while the L rate above belongs to
  // person 1.
  Run("insert into Pricing (Person_ID, Fund_CD, Unit, Amount, Method) values (0, 'CO', 'D', 2, 'F')");
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->SetActivePage(4);
  cairn::TCairnQuery& FundUses = Module().Query("QueryFundUses");
  ASSERT_TRUE(FundUses.Active());
  ASSERT_FALSE(FundUses.IsEmpty());
  // Saturday goes from true to false and Sunday from false to true; Friday shows that the weekdays
  // are left alone.
  Form->findChild<QAction*>("Weekends1")->trigger();
  EXPECT_EQ(FundUses.State(), cairn::dsEdit) << "nothing is posted";
  EXPECT_FALSE(FundUses.FieldByName("Saturday")->AsBoolean());
  EXPECT_TRUE(FundUses.FieldByName("Sunday")->AsBoolean());
  EXPECT_TRUE(FundUses.FieldByName("Friday")->AsBoolean());
  // The panel's list shows the row being edited as it now is.
  auto* Uses = Child<QTableWidget>(*Form, "wwDBGridFundUses");
  ASSERT_EQ(Uses->rowCount(), 1);
  EXPECT_EQ(Uses->item(0, 6)->text(), "X") << "Friday";
  EXPECT_EQ(Uses->item(0, 7)->text(), "") << "Saturday";
  EXPECT_EQ(Uses->item(0, 8)->text(), "X") << "Sunday";
  // Stores the reversed days, so the rates below are worked out with no edit pending in the
  // funding use.
  FundUses.Post();

  cairn::TCairnQuery& ClientRates = Module().Query("QueryClientSpecificFundingRates");
  ASSERT_TRUE(ClientRates.Active());
  ClientRates.Append();
  auto* Rates = Child<QTabWidget>(*Form, "RzPageControllItemRates");
  // The tab widget reports a change only when the index really changes, so the test goes to the
  // other tab first and then back.
  Rates->setCurrentIndex(1);
  Rates->setCurrentIndex(0);
  ASSERT_EQ(Rates->tabText(0), "Resulting Item Rates");
  // The appended rate was left blank, so returning to the resulting rates cancels it instead of
  // posting an empty row.
  EXPECT_EQ(ClientRates.State(), cairn::dsBrowse) << "the blank new rate is dropped";
  // The funding panel lists the rates of the funding use's source, the client's own in white on grey.
  auto* Resulting = Child<QTableWidget>(*Form, "wwDBGridServiceFundingRates");
  ASSERT_EQ(Resulting->rowCount(), 2);
  std::vector<std::string> Items;
  for (int Row = 0; Row < 2; ++Row) {
    // Lunches is the client's own L rate and Dinners the general D rate. The row order is not
    // fixed, so the colour is chosen by the name in each row.
    const bool Own = Resulting->item(Row, 0)->text() == "Lunches";
    Items.push_back(Resulting->item(Row, 0)->text().toStdString());
    EXPECT_EQ(Resulting->item(Row, 1)->background().color(),
              Own ? QColor(160, 160, 164) : QApplication::palette().color(QPalette::Button));
    EXPECT_EQ(Resulting->item(Row, 1)->foreground().color(), Own ? QColor(Qt::white) : QColor(Qt::black));
  }
  std::sort(Items.begin(), Items.end());
  EXPECT_EQ(Items, (std::vector<std::string>{"Dinners", "Lunches"}));
}

TEST_F(ClientLayoutWindow, TheAfterSaveStatementTakesTheStaffNumber) {
  // The parameter appears in two spellings and both must be replaced. The number 20 is that of the
  // staff member Window() signs in.
  Run("insert into Queries (QUERY_NAME, QUERY_LINES) values ('EXECUTE_ON_POST', "
      "'update Clients set USER_DEF1 = ''seen'' where PERSON_ID > :staff_id or PERSON_ID = :Staff_ID')");
  auto Form = Window();
  // The statement text as the query keeps it, without its line ends.
  const auto Text = [this] {
    // Trims line ends only, so a change anywhere else in the statement would still be noticed.
    std::string SQL = Module().QueryExecuteOnPost->SQLText();
    while (!SQL.empty() && (SQL.back() == '\n' || SQL.back() == '\r')) SQL.pop_back();
    return SQL;
  };
  EXPECT_EQ(Text(), "update Clients set USER_DEF1 = 'seen' where PERSON_ID > 20 or PERSON_ID = 20");
  // Prepared beforehand, so a statement the engine refuses comes to light here and not at the
  // first save.
  EXPECT_TRUE(Module().QueryExecuteOnPost->Prepared());
  // A statement the engine refuses is shown and leaves the query empty.
  Run("update Queries set QUERY_LINES = 'update Nowhere set X = 1' where QUERY_NAME = 'EXECUTE_ON_POST'");
  // Reads the changed text again. The table does not exist, so preparing fails and the old
  // statement must not stay behind.
  Form->PopulateTheExecuteOnPostQuery();
  const std::vector<std::string> Asked = Prompt.Asked();
  Prompt.Clear();
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0].rfind("error: ", 0), 0u);
  EXPECT_EQ(Text(), "");
}

TEST_F(ClientLayoutWindow, EnteringTheMapTabGetsTheMapWhenItIsEnabled) {
  // The expected address shows that CXXX is where the city goes, with its blank written as a plus
  // sign.
  Run("update Config set MAPPING = 'Q', POSTAL_FORMAT = 'USA', MAPPING_URL = 'https://maps.example/?q=CXXX'");
  Run("update Clients set CITY = 'Mill Town' where PERSON_ID = 1");
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->SetActivePage(0);
  // The cast holds because the fixture's factory creates just this type.
  const auto& View = static_cast<TRecordingWebView&>(Form->WebView());
  // One address after one entry: the map is not asked for twice.
  ASSERT_EQ(View.Addresses().size(), 1u);
  EXPECT_EQ(View.Addresses()[0], "https://maps.example/?q=Mill+Town");
}

TEST_F(ClientLayoutWindow, TenDeliveryServicesAreButtonsElevenADropDown) {
  for (const int Count : {10, 11}) {
    Run("delete from SERVICES");
    // The sort order runs against the number, so service 10 comes first. A list ordered by number
    // would fail the check on the first button.
    for (int I = 1; I <= Count; ++I)
      Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values (" +
          std::to_string(I) + ", " + std::to_string(100 - I) + ", 'Home Delivered Meals Route Number " +
          std::to_string(I) + "', 'D', true)");
    // Not mutually exclusive and of another type, so it belongs in the check list and not among
    // the delivery services.
    Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values "
        "(50, 1, 'Counseling', 'C', false)");
    auto Form = Window();
    // Ten is the last count shown as buttons. At eleven the group is hidden and has no buttons,
    // and the drop-down takes over.
    EXPECT_EQ(Shown(*Form, "RzDBRadioGroupServices"), Count <= 10) << Count;
    EXPECT_EQ(Shown(*Form, "RzGroupBoxServices"), Count > 10) << Count;
    const auto Buttons = Child(*Form, "RzDBRadioGroupServices")->findChildren<QRadioButton*>();
    if (Count <= 10) {
      ASSERT_EQ(Buttons.size(), 10);
      EXPECT_EQ(Buttons[0]->text(), "Home Delivered Meals Route N") << "cut to 28, in sort order";
      // The button's value is the service number, not its position.
      EXPECT_EQ(Buttons[0]->property("value").toInt(), 10);
    } else {
      EXPECT_TRUE(Buttons.isEmpty());
      EXPECT_EQ(Child<QComboBox>(*Form, "wwDBLookupComboServices")->count(), 11);
    }
    // The other services list leaves out the mutually exclusive delivery services.
    EXPECT_EQ(Child<TQzDbCheckListBox>(*Form, "QzDbCheckListBoxServices")->Items(), QStringList{"Counseling"});
    Form.reset();
    Run("delete from Staff where Staff_ID = 20");
  }
}

TEST_F(ClientLayoutWindow, ADietListOverThirtyOneIsRefusedWhileTheOtherListsFill) {
  Run("delete from Diets");
  // The chosen diets are kept as bits of one integer column, so the list is limited to 31; 32 is
  // the first count over it.
  for (int I = 1; I <= 32; ++I)
    Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(I) + ", 'Diet " +
        std::to_string(I) + "', 'D" + std::to_string(I) + "')");
  Run("update Config set FUNDING_CONFIGURATION = '4'");
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('CO', 'County O''Hare')");
  auto Form = Window();
  // The refusal must be reported once, and the lists checked after it must still be filled.
  const std::vector<std::string> Asked = Prompt.Asked();
  Prompt.Clear();
  ASSERT_EQ(Asked.size(), 1u) << "the refusal, once";
  EXPECT_EQ(Asked[0].rfind("error: ", 0), 0u) << Asked[0];
  EXPECT_TRUE(Child<TQzDbCheckListBox>(*Form, "QzDbCheckListBoxDietRestrictions")->Items().isEmpty());
  auto* Sources = Child<QComboBox>(*Form, "wwDBComboBoxFundingSources");
  ASSERT_EQ(Sources->count(), 1);
  // The caption joins the source's name and its code in brackets; the apostrophe comes through
  // unchanged.
  EXPECT_EQ(Sources->itemText(0), "County O'Hare (CO)");
  EXPECT_EQ(Child<QComboBox>(*Form, "wwDBComboBoxFundedService")->itemText(0), "All Services");
  auto* Items = Child<QComboBox>(*Form, "wwDBComboBoxPledgeItems");
  EXPECT_EQ(Items->itemText(Items->count() - 1), "Specialized Medical Food Category");
  auto* Funding = Child<QTabWidget>(*Form, "RzPageControlPledgesFunding");
  // The first tab is hidden by this configuration, so the second must also be the current one, or
  // a page without a tab would stay open.
  EXPECT_EQ(Funding->currentIndex(), 1);
  EXPECT_FALSE(Funding->isTabVisible(0));
  EXPECT_TRUE(Funding->isTabVisible(1));
}

TEST_F(ClientLayoutWindow, TheDeliveryWindowsStartAndEndKeepTheirOrder) {
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("update Config set VISIBLE_COMPONENTS = :Tree, DELIVERY_WINDOW_ENTRIES = :Times");
  Query.ParamByName("Tree").SetAsString("2|0|0|Preferred Delivery Window");
  Query.ParamByName("Times").SetAsString("9:00 AM\r\n11:00 AM\r\n1:00 PM");
  Query.ExecSQL();
  auto Form = Window();
  auto* Start = Child<QComboBox>(*Form, "RzDBComboBoxWindowStart");
  auto* End = Child<QComboBox>(*Form, "RzDBComboBoxWindowEnd");
  // The three configured times follow the fixed "No Pref." entry, so index 3 is 1:00 PM.
  ASSERT_EQ(Start->count(), 4);
  EXPECT_EQ(Start->itemText(0), "No Pref.");
  Start->setCurrentIndex(3);
  // The handlers are called by hand after the index is set, standing in for a pick by the user.
  Form->RzComboBoxWindowStartOnClick();
  EXPECT_EQ(End->currentText(), "1:00 PM") << "the last time as start ends there too";
  // An end without preference makes the start one without preference too.
  End->setCurrentIndex(0);
  Form->RzComboBoxWindowEndOnClick();
  EXPECT_EQ(Start->currentText(), "No Pref.");
  Start->setCurrentIndex(1);
  // Start and end are both 9:00 AM now, an empty window, so the start's handler moves the end to
  // the next time.
  End->setCurrentIndex(1);
  Form->RzComboBoxWindowStartOnClick();
  EXPECT_EQ(End->currentText(), "11:00 AM");
  // What each handler set is the client's: the row is in edit with the columns as shown.
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  // The 9:00 AM was put into the combo by code and did not reach the column, so the column still
  // holds what the end's handler set earlier. After the post the combo goes back to it.
  EXPECT_EQ(Clients().FieldByName("DELIVERY_WINDOW_START")->AsString(), "No Pref.");
  EXPECT_EQ(Clients().FieldByName("DELIVERY_WINDOW_END")->AsString(), "11:00 AM");
  Clients().Post();
  EXPECT_EQ(End->currentText(), "11:00 AM");
  EXPECT_EQ(Start->currentText(), "No Pref.") << "the combos show the stored values again";
}

TEST_F(ClientLayoutWindow, ComboHistoriesAreSharedAndAnUnwritableFileIsReported) {
  auto Form = Window();
  auto* Housing = Child<QComboBox>(*Form, "wwDBComboBoxHousing");
  // The newest entry is kept first, so the file lists the two in reverse.
  Form->AddComboHistoryItem(*Housing, "Lives with O'Neil family");
  Form->AddComboHistoryItem(*Housing, "Group home");
  const std::string Shared = DataDirectoryPath(Module()) + "/Brondevalle.ini";
  EXPECT_EQ(LoadComboHistory(TIniFile(Shared), "wwDBComboBoxHousing"),
            (std::vector<std::string>{"Group home", "Lives with O'Neil family"}));
  // This window is not activated, so the histories are the one thing loaded and the two items can
  // come only from the file.
  auto Again = std::make_unique<TFormClients>(Module());
  Again->LoadComboHistories();
  EXPECT_EQ(Child<QComboBox>(*Again, "wwDBComboBoxHousing")->count(), 2) << "read back by the next window";

  // A file that cannot be replaced: its temporary name is taken by a directory.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Shared + ".tmp")));
  // Writing goes through the temporary name, so a directory under that name makes the save fail.
  Prompt.Expect(pkError, IniWriteError(DataDirectoryPath(Module())));
  Form->AddComboHistoryItem(*Child<QComboBox>(*Form, "wwDBComboBoxUserDef2"), "Blue");
  // The same failure takes two routes: the user field's history shows it as a prompt, while the
  // insurance history lets the exception through.
  EXPECT_THROW(Form->AddComboHistoryItem(*Child<QComboBox>(*Form, "wwDBComboBoxInsurancePlan"), "Medicare"),
               std::exception)
      << "the insurance history's error passes on";
  QDir().rmdir(QString::fromStdString(Shared + ".tmp"));
}

TEST_F(ClientLayoutWindow, TheHivAwareTitleIsKeptInTheUserIniFile) {
  const struct {
    // With a label the title is replaced, width and flag are kept, and an empty width becomes 5.
    // Without a label a usable entry stays as it is, while an absent one or one of width 0 gets
    // the complete default, which also turns the T of the last case into F.
    const char* Entry;  // none: no entry
    const char* Label;
    const char* Kept;
  } Cases[] = {{"12;;Aware;;F", "HIV", "12;;HIV;;F"}, {";;Aware;;F", "HIV", "5;;HIV;;F"},
               {nullptr, "", "5;;Aware;;F"}, {"9;;Aware;;T", "", "9;;Aware;;T"}, {"0;;Aware;;T", "", "5;;Aware;;F"}};
  auto Form = Window();
  for (const auto& Case : Cases) {
    TIniFile User(Module().UserIniFileName());
    // Removes what the case before has written, so the case without an entry really starts with
    // none.
    User.DeleteKey("FormClientswwDBGridRelationships", "HIV_AWARE");
    if (Case.Entry) User.WriteString("FormClientswwDBGridRelationships", "HIV_AWARE", Case.Entry);
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("update Config set AWARE_SHORT_LABEL = :Label");
    Query.ParamByName("Label").SetAsString(Case.Label);
    Query.ExecSQL();
    // The label was changed by SQL and the window was already open, so the configuration table has
    // to be read again.
    Module().TableConfig->Refresh();
    Form->SetHIVLabelOnRelationshipsGrid();
    EXPECT_EQ(User.ReadString("FormClientswwDBGridRelationships", "HIV_AWARE", ""), Case.Kept)
        << (Case.Entry ? Case.Entry : "none");
  }
}


TEST_F(ClientLayoutWindow, TheTabsOtherControlsShowTheCurrentClientAndPostWhatIsChosen) {
  cairn::TCairnQuery& Config = Module().Query("QueryGeneric");
  Config.SetSQLText("update Config set INCOME_CATEGORIES = 'AB', INCOME_LIST = :Income, DELIVERY_WINDOW_ENTRIES = "
                    ":Times, VISIBLE_COMPONENTS = '2|0|0|Preferred Delivery Window'");
  Config.ParamByName("Income").SetAsString("Pension\r\nWages\r\nBenefits");
  Config.ParamByName("Times").SetAsString("9:00 AM\r\n11:00 AM");
  Config.ExecSQL();
  // The tables are emptied first so that the item positions, and with them the bits, are known.
  Run("delete from Diets");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Diabetic', 'DB')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Low Sodium', 'LS')");
  Run("delete from SERVICES");
  Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values "
      "(7, 1, 'Hot Meals', 'D', true)");
  Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values "
      "(8, 2, 'Frozen Meals', 'D', true)");
  // The lists keep bits: DIET_RESTR 2 is the second diet, and INCOME_SOURCES 5 is 1 + 4, the first
  // and third source. SVCS_USED is a service number instead, so 8 is Frozen Meals. Staff number 20
  // is added later by Window().
  Run("update Clients set ONGOING_FREQUENCY = 'O', DELIVERY_TYPE = 'E', INCOME_CATEGORY = 'B', "
      "DELIVERY_WINDOW_START = '9:00 AM', ETHNICITY = 'Y', INSURANCE_CARRIER = 'Acme Health', "
      "DIET_RESTR = 2, INCOME_SOURCES = 5, SVCS_USED = 8, PREFERENCES = 'No onions', PRIMARY_CONTACT = 20 "
      "where PERSON_ID = 1");
  // Walt made a client: the delivery controls are a client's.
  Run("update Clients set CLIENT_ID = 'C2', ONGOING_FREQUENCY = '3', DELIVERY_TYPE = 'O', "
      "HOUSING_ARRANGEMENT = 'Alone', DIET_RESTR = 1, SVCS_USED = 7, DIRECTIONS = 'Side door' "
      "where PERSON_ID = 2");
  auto Form = Window();
  const auto Code = [&](const char* Name) {
    auto* Combo = Child<QComboBox>(*Form, Name);
    return Combo->currentIndex() < 0 ? std::string("(none)") : Combo->currentData().toString().toStdString();
  };
  const auto Text = [&](const char* Name) { return Child<QComboBox>(*Form, Name)->currentText().toStdString(); };
  // One character for each item, x for checked, so ".x" means the second of two.
  const auto Checks = [&](const char* Name) {
    auto* List = Child<TQzDbCheckListBox>(*Form, Name);
    std::string Marks;
    for (int I = 0; I < List->count(); ++I) Marks += List->Checked(I) ? 'x' : '.';
    return Marks;
  };
  const auto Service = [&] {
    // The caption is read from the checked button; with none checked the result is "(none)".
    for (QRadioButton* Button : Child(*Form, "RzDBRadioGroupServices")->findChildren<QRadioButton*>())
      if (Button->isChecked()) return Button->text().toStdString();
    return std::string("(none)");
  };
  // Plain text suffices here, since both columns were filled without formatting.
  const auto Plain = [&](const char* Name) { return Child<QTextEdit>(*Form, Name)->toPlainText().toStdString(); };
  const struct {
    int32_t Person;
    const char *Schedule, *Type, *Income, *Start, *Staff, *Insurance, *Housing, *Diets, *Sources, *Service,
        *Preferences, *Directions;
    bool Hispanic;
  } Cases[] = {
      {1, "O", "E", "B", "9:00 AM", "20", "Acme Health", "", ".x", "x.x", "Frozen Meals", "No onions", "", true},
      {2, "3", "O", "(none)", "(none)", "(none)", "", "Alone", "x.", "...", "Hot Meals", "", "Side door", false},
      {1, "O", "E", "B", "9:00 AM", "20", "Acme Health", "", ".x", "x.x", "Frozen Meals", "No onions", "", true}};
  for (const auto& Case : Cases) {
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(Case.Person), {}));
    SCOPED_TRACE(Case.Person);
    // Person 1 is shown twice with person 2 between, so each control must also empty itself when
    // the next row has no value.
    EXPECT_EQ(Code("wwDBComboBoxSchedule"), Case.Schedule);
    EXPECT_EQ(Code("wwDBComboBoxDeliveryType"), Case.Type);
    EXPECT_EQ(Code("wwDBComboIncome"), Case.Income);
    EXPECT_EQ(Code("RzDBComboBoxWindowStart"), Case.Start);
    EXPECT_EQ(Code("wwDBLookupComboStaffContact"), Case.Staff);
    EXPECT_EQ(Text("wwDBComboBoxInsurancePlan"), Case.Insurance);
    EXPECT_EQ(Text("wwDBComboBoxHousing"), Case.Housing);
    EXPECT_EQ(Checks("QzDbCheckListBoxDietRestrictions"), Case.Diets);
    EXPECT_EQ(Checks("QzDbCheckListBoxIncomeSources"), Case.Sources);
    EXPECT_EQ(Service(), Case.Service);
    EXPECT_EQ(Plain("DBRichEditPreferences"), Case.Preferences);
    EXPECT_EQ(Plain("DBRichEditDirections"), Case.Directions);
    EXPECT_EQ(Child<QCheckBox>(*Form, "DBCheckBoxEthnicity")->isChecked(), Case.Hispanic);
    EXPECT_EQ(Clients().State(), cairn::dsBrowse) << "showing a client edits nothing";
  }
  // Client 2: choices, clicks and typing edit it; posting writes each column, the check lists'
  // texts cut as the lists keep them.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  // The page is opened before its control is used, because Qt gives the keyboard focus only to a
  // control that is showing.
  Form->SetActivePage(3);
  auto* Schedule = Child<QComboBox>(*Form, "wwDBComboBoxSchedule");
  Schedule->setFocus();
  // One step up from the stored code 3, which the check after the post finds as 2.
  QTest::keyClick(Schedule, Qt::Key_Up);
  EXPECT_EQ(Clients().State(), cairn::dsEdit);
  Form->SetActivePage(5);
  // Adds the second diet to the first, so the bits become 1 + 2 = 3.
  Child<TQzDbCheckListBox>(*Form, "QzDbCheckListBoxDietRestrictions")->ClickCheck(1);
  Child(*Form, "RzDBRadioGroupServices")->findChildren<QRadioButton*>()[1]->click();
  auto* Preferences = Child<QTextEdit>(*Form, "DBRichEditPreferences");
  Preferences->setFocus();
  QTest::keyClicks(Preferences, "Soft food");
  Form->SetActivePage(4);
  auto* Insurance = Child<QComboBox>(*Form, "wwDBComboBoxInsurancePlan");
  Insurance->setFocus();
  // The combo is editable, and the keys go to its inner line edit.
  QTest::keyClicks(Insurance->lineEdit(), "Medi O'Care");
  Form->SetActivePage(8);
  Child<TQzDbCheckListBox>(*Form, "QzDbCheckListBoxIncomeSources")->ClickCheck(1);
  QTest::mouseClick(Child<QCheckBox>(*Form, "DBCheckBoxEthnicity"), Qt::LeftButton);
  QTest::mouseClick(Child<QAbstractButton>(*Form, "NavigatorPost"), Qt::LeftButton);
  EXPECT_EQ(Clients().State(), cairn::dsBrowse);
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select * from Clients where PERSON_ID = 2");
  Query.Open();
  ASSERT_FALSE(Query.Eof());
  EXPECT_EQ(Query.FieldByName("ONGOING_FREQUENCY")->AsString(), "2");
  EXPECT_EQ(Query.FieldByName("DIET_RESTR")->AsInteger(), 3);
  // Each diet is cut to six characters and the parts are joined by "~". The income text further
  // down has one part shorter than the cut and stays whole.
  EXPECT_EQ(Query.FieldByName("DIET_DESC")->AsString(), "Diabet~Low So");
  EXPECT_EQ(Query.FieldByName("SVCS_USED")->AsInteger(), 8);
  EXPECT_EQ(Query.FieldByName("PREFERENCES")->AsString(), "Soft food") << "plain text stays plain";
  EXPECT_EQ(Query.FieldByName("INSURANCE_CARRIER")->AsString(), "Medi O'Care");
  // The second source alone is bit value 2.
  EXPECT_EQ(Query.FieldByName("INCOME_SOURCES")->AsInteger(), 2);
  EXPECT_EQ(Query.FieldByName("INCOME_DESC")->AsString(), "Wages");
  EXPECT_EQ(Query.FieldByName("ETHNICITY")->AsString(), "Y");
  EXPECT_EQ(Query.FieldByName("HOUSING_ARRANGEMENT")->AsString(), "Alone") << "untouched";
  EXPECT_EQ(Query.FieldByName("DIRECTIONS")->AsString(), "Side door") << "untouched";
  Query.Close();
}

// Goes through the controls with code of their own: check lists, service buttons, rich text and an
// editable combo. After that it tries the label and the command that would put the client into
// edit.
TEST_F(ClientLayoutWindow, AReadOnlyUserCannotChangeTheListsTextsOrServices) {
  cairn::TCairnQuery& Config = Module().Query("QueryGeneric");
  Config.SetSQLText("update Config set INCOME_LIST = :Income");
  Config.ParamByName("Income").SetAsString("Pension\r\nWages");
  Config.ExecSQL();
  Run("delete from SERVICES");
  Run("insert into SERVICES (SERVICE_ID, SORT_ORDER, SERVICE_DESC, SERVICE_TYPE, MUTL_EXCL) values "
      "(7, 1, 'Hot Meals', 'D', true)");
  Run("update Clients set INCOME_SOURCES = 1, PREFERENCES = 'No onions', INSURANCE_CARRIER = 'Acme' where PERSON_ID = 1");
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('CO', 'County')");
  Run("insert into FundUses (Person_ID, Service_ID, Fund_CD, Monday) values (1, 7, 'CO', true)");
  Run("insert into Diseases (Disease_ID, Disease) values (3, 'Diabetes')");
  Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (1, 3, 1)");
  auto Form = Window("R");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->SetActivePage(8);
  Child<TQzDbCheckListBox>(*Form, "QzDbCheckListBoxIncomeSources")->ClickCheck(1);
  Form->SetActivePage(5);
  // click() works on the button directly, so the refusal must come from the form and not from
  // where the mouse lands.
  Child(*Form, "RzDBRadioGroupServices")->findChildren<QRadioButton*>()[0]->click();
  auto* Preferences = Child<QTextEdit>(*Form, "DBRichEditPreferences");
  Preferences->setFocus();
  QTest::keyClicks(Preferences, "x");
  Form->SetActivePage(4);
  auto* Insurance = Child<QComboBox>(*Form, "wwDBComboBoxInsurancePlan");
  QTest::keyClicks(Insurance->lineEdit(), "x");
  // Both of these start an edit for other users; here the row must stay in browse.
  Form->LabelSSNClick();
  Form->ActionEditClientsExecute();
  EXPECT_EQ(Clients().State(), cairn::dsBrowse);
  EXPECT_EQ(Preferences->toPlainText(), "No onions");
  EXPECT_EQ(Insurance->currentText(), "Acme");
  EXPECT_EQ(Clients().FieldByName("INCOME_SOURCES")->AsInteger(), 1);
  // The client had no service before, so an empty column shows that the click on the button was
  // not stored.
  EXPECT_TRUE(Clients().FieldByName("SVCS_USED")->IsNull());
  // The panels list the rows but offer no command that changes them; the reports stay.
  Form->SetActivePage(4);
  EXPECT_EQ(Child<QTableWidget>(*Form, "wwDBGridFundUses")->rowCount(), 1);
  // The list mixes buttons with edit controls, as the panels' own inputs must be off as well and
  // not just their commands.
  for (const char* Name : {"ButtonAddFundUse", "ButtonDeleteFundUse", "ButtonAddItemRate", "ButtonAddPledgeItem",
                           "wwDBComboBoxReimbursementMethod", "wwDBSpinEditPledgeAmount"})
    EXPECT_FALSE(Child(*Form, Name)->isEnabled()) << Name;
  Form->SetActivePage(1);
  EXPECT_EQ(Child<QTableWidget>(*Form, "wwDBGridDiseases")->rowCount(), 1);
  for (const char* Name : {"ButtonAddDisease", "ButtonDeleteDisease", "ButtonMoveDiseaseUp", "ButtonEditClientCuisine"})
    EXPECT_FALSE(Child(*Form, Name)->isEnabled()) << Name;
  EXPECT_TRUE(Child(*Form, "ButtonPrintHealth")->isEnabled());
}

// The three card columns are stored scrambled and shown in clear, except for the number, which is
// masked whenever the row is not in edit. The test types all three, posts them, reads the raw
// columns and then moves between the clients.
TEST_F(ClientLayoutWindow, CardEditsStoreScrambledAndTheNumberShowsInClearOnlyWhileEditing) {
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  Form->SetActivePage(4);
  auto* Number = Child<QLineEdit>(*Form, "wwDBEditCCNumber");
  EXPECT_TRUE(Number->isReadOnly()) << "not editing";
  // Ctrl+E puts the client into edit: the number can be typed.
  auto* EditClients = Form->findChild<QAction*>("ActionEditClients");
  ASSERT_NE(EditClients, nullptr);
  EXPECT_EQ(EditClients->shortcut(), QKeySequence("Ctrl+E"));
  EditClients->trigger();
  // Asserted, because typing into a number that is still read-only would make the later checks
  // meaningless.
  ASSERT_EQ(Clients().State(), cairn::dsEdit);
  EXPECT_FALSE(Number->isReadOnly());
  Number->setFocus();
  QTest::keyClicks(Number, "4111111111111111");
  // What leaving the edit does (the page's card row is hidden by the default tree, so it takes no focus).
  Clients().UpdateRecord();
  auto* Holder = Child<QLineEdit>(*Form, "DBEditCCCardHolder");
  Holder->setFocus();
  QTest::keyClicks(Holder, "W Zimmer");
  // UpdateRecord moves the pending text into the fields before the next edit is used, so no value
  // depends on a change of focus.
  Clients().UpdateRecord();
  auto* Expiry = Child<QLineEdit>(*Form, "wwDBEditCCExpiration");
  Expiry->setFocus();
  QTest::keyClicks(Expiry, "12/29");
  QTest::mouseClick(Child<QAbstractButton>(*Form, "NavigatorPost"), Qt::LeftButton);
  ASSERT_EQ(Clients().State(), cairn::dsBrowse);
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.Close();
  Query.SetSQLText("select CC_NUMBER, CC_CARDHOLDER, CC_EXPIRATION from Clients where PERSON_ID = 2");
  Query.Open();
  // The raw column must hold something, yet must not contain the typed text.
  for (const auto& [Field, Clear] : {std::pair{"CC_NUMBER", "4111111111111111"}, std::pair{"CC_CARDHOLDER", "W Zimmer"},
                                     std::pair{"CC_EXPIRATION", "12/29"}}) {
    const std::string Stored = Query.FieldByName(Field)->AsString();
    EXPECT_FALSE(Stored.empty()) << Field;
    EXPECT_EQ(Stored.find(Clear), std::string::npos) << Field << " is stored scrambled";
  }
  Query.Close();
  // Away and back: the clear forms show, the number masked to its last four digits.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  // Person 1 has no card, so nothing of the other client's may remain on the page.
  EXPECT_EQ(Holder->text(), "");
  EXPECT_EQ(Number->text(), "");
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  EXPECT_EQ(Holder->text(), "W Zimmer");
  EXPECT_EQ(Expiry->text(), "12/29");
  // Sixteen digits: twelve replaced by asterisks and the last four kept.
  EXPECT_EQ(Number->text(), "************1111");
  EXPECT_TRUE(Number->isReadOnly());
  EXPECT_EQ(static_cast<TCardNumberEdit*>(Number)->Colour(), ccNormal) << "coloured by the number, not its mask";
  // Going into edit swaps the mask for the full number; cancelling below brings the mask back.
  Form->LabelSSNClick();
  EXPECT_EQ(Clients().State(), cairn::dsEdit) << "the identity number's label edits the client";
  EXPECT_EQ(Number->text(), "4111111111111111");
  Clients().Cancel();
  EXPECT_EQ(Number->text(), "************1111");
}

TEST_F(ClientLayoutWindow, TheFundingAndHealthPanelsFollowTheClientAndEnableTheirCommands) {
  Run("insert into Fundsrcs (FUND_CD, FUND_SRCE) values ('CO', 'County')");
  Run("insert into FundUses (Person_ID, Service_ID, Fund_CD, Monday) values (1, 5, 'CO', true)");
  Run("insert into FundUses (Person_ID, Service_ID, Fund_CD, Tuesday) values (1, 6, 'CO', true)");
  Run("insert into Diseases (Disease_ID, Disease) values (3, 'Diabetes')");
  Run("insert into Client_Diseases (Person_ID, Disease_ID, Sort_Order) values (2, 3, 1)");
  auto Form = Window();
  const struct {
    int32_t Person;
    int FundUses;
    int Diseases;
  } Cases[] = {{1, 2, 0}, {2, 0, 1}, {1, 2, 0}};
  for (const auto& Case : Cases) {
    // The client changes while another page is open, so each panel has to show the new client's
    // rows when its page is entered.
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(Case.Person), {}));
    SCOPED_TRACE(Case.Person);
    Form->SetActivePage(4);
    EXPECT_EQ(Child<QTableWidget>(*Form, "wwDBGridFundUses")->rowCount(), Case.FundUses);
    EXPECT_EQ(Child(*Form, "ButtonDeleteFundUse")->isEnabled(), Case.FundUses > 0);
    // Adding stays possible with no rows, while deleting needs one.
    EXPECT_TRUE(Child(*Form, "ButtonAddFundUse")->isEnabled());
    Form->SetActivePage(1);
    auto* Diseases = Child<QTableWidget>(*Form, "wwDBGridDiseases");
    ASSERT_EQ(Diseases->rowCount(), Case.Diseases);
    if (Case.Diseases > 0) EXPECT_EQ(Diseases->item(0, 1)->text(), "Diabetes");
    EXPECT_EQ(Child(*Form, "ButtonDeleteDisease")->isEnabled(), Case.Diseases > 0);
    // The button and the panel's action must agree, since either can start the command.
    EXPECT_EQ(Form->FrameHealth().Action("ActionDeleteDisease")->isEnabled(), Case.Diseases > 0);
  }
  // The service page names the client's cold bag and cuisine.
  Run("insert into Cold_Bag_Codes (Record_ID, Bag_Code, Bag_Desc) values (4, 'CB4', 'Low sodium bag')");
  Run("insert into Cuisines (Cuisine_ID, Cuisine) values (2, 'Kosher')");
  Run("update Clients set COLD_BAG_ID = 4, CUISINE_ID = 2 where PERSON_ID = 2");
  // The two columns were set by SQL, so the table has to be read again before the page can show
  // them.
  Clients().Refresh();
  for (const auto& [Person, Bag, Cuisine] : {std::tuple{2, "CB4 - Low sodium bag", "Kosher"}, std::tuple{1, "", ""}}) {
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(Person)), {}));
    Form->SetActivePage(5);
    // The item joins the bag's code and description; a client without a bag shows an empty text.
    EXPECT_EQ(Child<QComboBox>(*Form, "wwDBComboBoxColdBag")->currentText(), Bag) << Person;
    EXPECT_EQ(Child<QLabel>(*Form, "DBTextCuisine")->text(), Cuisine) << Person;
    // Leaves the page so that the next turn enters it anew.
    Form->SetActivePage(4);
  }
  // The panel's commands work on the main window's client.
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  Form->SetActivePage(1);
  Form->FrameHealth().ButtonAddDiseaseClick();
  cairn::TCairnQuery& Diseases = Module().Query("QueryClientDiseases");
  ASSERT_EQ(Diseases.State(), cairn::dsInsert);
  EXPECT_EQ(Diseases.FieldByName("Person_ID")->AsInteger(), 2);
  // The client already has a disease at rank 1.
  EXPECT_EQ(Diseases.FieldByName("Sort_Order")->AsInteger(), 2) << "the next rank";
  Diseases.Cancel();
}

TEST_F(ClientLayoutWindow, TheScheduleLabelShowsTheDeliveryWeeksAndTheEvaluationCommandsReachTheirEditor) {
  // Code E is titled "B" Delivery Weeks. The code Z of the other client has no title of its own.
  Run("update Clients set ONGOING_FREQUENCY = 'E', MONDAY = true where PERSON_ID = 1");
  Run("update Clients set ONGOING_FREQUENCY = 'Z' where PERSON_ID = 2");
  auto Form = Window();
  std::vector<std::pair<std::string, std::string>> Seen;
  // Called for each dialog shown. It notes the caption and the client's name and then closes the
  // dialog, which would otherwise wait for a user.
  Form->OnDialogShown = [&](QDialog& Dialog) {
    // Not every dialog need have this label, so its absence is recorded as an empty name.
    auto* Name = Dialog.findChild<QLabel*>("PanelTop");
    Seen.emplace_back(Dialog.windowTitle().toStdString(), Name ? Name->text().toStdString() : "");
    Dialog.reject();
  };
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->SetActivePage(3);
  // The first dialog comes from a real click and the second from the handler itself, so the
  // connection is tested once.
  QTest::mouseClick(Child(*Form, "LabelWeeklySchedule"), Qt::LeftButton);
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(2)), {}));
  Form->LabelWeeklyScheduleClick();
  // The evaluation commands reach the NAPIS editor.
  Form->SetActivePage(10);
  Child<QAbstractButton>(*Form, "ButtonAddADL")->click();
  // Asserted before the entries are read by index: two from the schedule label and one from the
  // add button.
  ASSERT_EQ(Seen.size(), 3u);
  EXPECT_EQ(Seen[2].first, "Manage NAPIS Entry");
  EXPECT_EQ(Seen[0], (std::pair<std::string, std::string>{"\"B\" Delivery Weeks", "Maeve O'Brien"}));
  EXPECT_EQ(Seen[1].first, "Delivery Weeks") << "another code keeps the designed caption";
  EXPECT_EQ(Seen[1].second, "Walt Zimmer");
}


TEST_F(ClientLayoutWindow, TheDocumentBoxOffersGreyWhenConfiguredAndStoresItEmpty) {
  // The 3 gives the box a grey state and the 2 leaves it with two, which the isTristate checks
  // confirm.
  Run("update Config set COMPLETED_STATE = '3', MEETS_CONDITIONS_STATE = '2'");
  Run("insert into ServiceApps (App_ID, Person_ID, Service_ID) values (40, 1, 5)");
  Run("insert into DocUses (App_ID, Person_ID, Doc_ID, Sort_Order) values (40, 1, 2, 1)");
  Run("insert into ConditionUses (App_ID, Person_ID, Condition_ID, Sort_Order) values (40, 1, 3, 1)");
  auto Form = Window();
  ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(1)), {}));
  Form->SetActivePage(11);
  cairn::TCairnQuery& Docs = Module().Query("QueryDocs");
  ASSERT_TRUE(Docs.Active());
  ASSERT_FALSE(Docs.IsEmpty());
  auto* Completed = Child<QCheckBox>(*Form, "wwCheckBoxDocCompleted");
  auto* Meets = Child<QCheckBox>(*Form, "wwCheckBoxMeetsCondition");
  EXPECT_TRUE(Completed->isTristate());
  EXPECT_FALSE(Meets->isTristate());
  EXPECT_EQ(Completed->checkState(), Qt::PartiallyChecked) << "an empty state is grey";
  // The condition's state is empty as well, but a box with two states has no grey and shows it as
  // unchecked.
  EXPECT_EQ(Meets->checkState(), Qt::Unchecked);
  // Clicks go unchecked, checked, grey; each stores its value in the document row.
  const struct {
    Qt::CheckState Shown;
    const char* Stored;  // "(null)" for empty
  } Clicks[] = {{Qt::Unchecked, "N"}, {Qt::Checked, "Y"}, {Qt::PartiallyChecked, "(null)"}};
  for (const auto& Click : Clicks) {
    // Starting from grey, three clicks go once round and end at grey again.
    QTest::mouseClick(Completed, Qt::LeftButton);
    SCOPED_TRACE(Click.Stored);
    EXPECT_EQ(Completed->checkState(), Click.Shown);
    ASSERT_EQ(Docs.State(), cairn::dsEdit);
    // Posting after each click ends the edit, so the next click must start a new one by itself.
    Docs.Post();
    const cairn::TField* Field = Docs.FieldByName("Completed");
    // Null and an empty text both count as empty here; the test does not depend on which of them
    // grey stores.
    EXPECT_EQ(Field->IsNull() || Field->AsString().empty() ? std::string("(null)") : Field->AsString(), Click.Stored);
  }
}

TEST_F(ClientLayoutWindow, TheApplicationControlsAreEnabledOnlyForAClientWithApplications) {
  Run("insert into ServiceApps (App_ID, Person_ID, Service_ID) values (40, 1, 5)");
  auto Form = Window();
  // The page is entered once, before a client is chosen, so the controls have to follow the change
  // of client alone.
  Form->SetActivePage(11);
  for (const auto& [Person, Enabled] : {std::pair{1, true}, std::pair{2, false}, std::pair{1, true}}) {
    SCOPED_TRACE(Person);
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(int32_t(Person)), {}));
    // The grids, a check list and an edit stand for the kinds of control on the page; each is
    // switched as a whole.
    for (const char* Name : {"wwDBGridServiceApps", "wwDBGridDocUses", "wwDBGridConditionUses",
                             "QzDbCheckListBoxAppUserDef2", "DBEditAppUserDef1"})
      EXPECT_EQ(Child<QWidget>(*Form, Name)->isEnabled(), Enabled) << Name;
  }
}

TEST_F(ClientLayoutWindow, TheServicePagesStatusListsAndOtherInformationFollowTheRowsAndPost) {
  cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
  Query.SetSQLText("update Config set DOCUMENT_STATUS_ENTRIES = :Docs, CONDITION_STATUS_ENTRIES = :Conditions");
  Query.ParamByName("Docs").SetAsString("Requested\r\nReceived");
  Query.ParamByName("Conditions").SetAsString("Verified\r\nNot met");
  Query.ExecSQL();
  Run("update Config set APP_USER_LABEL_1 = 'Referred By:', APP_USER_LABEL_3 = ''");
  // User_Def3 is the score and User_Def1 the free text; person 2's application below has neither.
  Run("insert into ServiceApps (App_ID, Person_ID, Service_ID, User_Def1, User_Def3) values "
      "(40, 1, 5, 'From clinic', 7)");
  Run("insert into ServiceApps (App_ID, Person_ID, Service_ID) values (41, 2, 5)");
  // The document and condition rows hang on the application number, so showing them takes two
  // steps, from the client to the application and from there to its rows.
  Run("insert into DocUses (App_ID, Person_ID, Doc_ID, Doc_Status, Sort_Order) values (40, 1, 2, 'Requested', 1)");
  Run("insert into ConditionUses (App_ID, Person_ID, Condition_ID, Condition_Status, Sort_Order) "
      "values (40, 1, 3, 'Verified', 1)");
  // A status the list does not hold shows none and stays stored.
  Run("insert into DocUses (App_ID, Person_ID, Doc_ID, Doc_Status, Sort_Order) values (41, 2, 2, 'Lost', 1)");
  Run("insert into ConditionUses (App_ID, Person_ID, Condition_ID, Condition_Status, Sort_Order) "
      "values (41, 2, 3, 'Not met', 1)");
  auto Form = Window();
  Form->SetActivePage(11);
  auto* DocStatus = Child<QComboBox>(*Form, "wwDBComboBoxDocumentStatus");
  auto* ConditionStatus = Child<QComboBox>(*Form, "wwDBComboBoxConditionStatus");
  EXPECT_EQ(DocStatus->count(), 2);
  EXPECT_EQ(ConditionStatus->itemText(1), "Not met");
  // The configured text replaces the designed label, while an empty one leaves the design, unlike
  // the client's user check box, which takes an empty caption.
  EXPECT_EQ(Child<QLabel>(*Form, "DBTextAppUserDefLabel")->text(), "Referred By:");
  EXPECT_EQ(Child<QLabel>(*Form, "DBTextAppUserDef3Label")->text(), "Score:") << "no label: the designed one";
  const auto Shown = [](QComboBox* Combo) {
    // Without a current item the text alone would not show that the stored status is not in the
    // list.
    return Combo->currentIndex() < 0 ? std::string("(none)") : Combo->currentText().toStdString();
  };
  const auto Text = [&](const char* Name) { return Child<QLineEdit>(*Form, Name)->text().toStdString(); };
  const struct {
    int32_t Person;
    const char *Doc, *Condition, *UserField, *Score;
  } Cases[] = {{1, "Requested", "Verified", "From clinic", "7"},
               {2, "(none)", "Not met", "", ""},
               {1, "Requested", "Verified", "From clinic", "7"}};
  for (const auto& Case : Cases) {
    ASSERT_TRUE(Clients().Locate("PERSON_ID", cairn::Variant(Case.Person), {}));
    SCOPED_TRACE(Case.Person);
    EXPECT_EQ(Shown(DocStatus), Case.Doc);
    EXPECT_EQ(Shown(ConditionStatus), Case.Condition);
    EXPECT_EQ(Text("DBEditAppUserDef1"), Case.UserField);
    EXPECT_EQ(Text("DBEditScore"), Case.Score);
    EXPECT_EQ(Module().Query("QueryDocs").State(), cairn::dsBrowse) << "showing a row edits nothing";
  }
  // Choosing a status edits the document, typing the score the application; each posts its own.
  DocStatus->setFocus();
  // Steps from Requested to Received in the document's list.
  QTest::keyClick(DocStatus, Qt::Key_Down);
  cairn::TCairnQuery& Docs = Module().Query("QueryDocs");
  ASSERT_EQ(Docs.State(), cairn::dsEdit);
  // Documents and applications are separate queries, so each has its own edit and its own post.
  Docs.Post();
  auto* Score = Child<QLineEdit>(*Form, "DBEditScore");
  Score->setFocus();
  Score->selectAll();
  QTest::keyClicks(Score, "12");
  cairn::TCairnQuery& Apps = Module().Query("QueryServiceApps");
  ASSERT_EQ(Apps.State(), cairn::dsEdit);
  Apps.Post();
  // Every statement names its column V, so one reader serves them all. A query without a row gives
  // "(no row)", which no stored value here matches.
  const auto Value = [&](const char* SQL) {
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    const std::string Read = Query.Eof() ? "(no row)" : Query.FieldByName("V")->AsString();
    Query.Close();
    return Read;
  };
  EXPECT_EQ(Value("select Doc_Status as V from DocUses where App_ID = 40"), "Received");
  // This status was shown as no item while its client was current, and it must still be stored
  // unchanged.
  EXPECT_EQ(Value("select Doc_Status as V from DocUses where App_ID = 41"), "Lost");
  EXPECT_EQ(Value("select User_Def3 as V from ServiceApps where App_ID = 40"), "12");
  EXPECT_EQ(Value("select User_Def1 as V from ServiceApps where App_ID = 40"), "From clinic");
  // The condition was shown but not touched, so neither of the two posts may have altered it.
  EXPECT_EQ(Value("select Condition_Status as V from ConditionUses where App_ID = 40"), "Verified");
}

}  // namespace
}  // namespace bv
