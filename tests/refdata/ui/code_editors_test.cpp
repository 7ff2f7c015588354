// The code-table editors as staff use them: every editor of the family opens from the window
// catalogue, and the windows with controls of their own (routes and locations, services and
// items, funding sources, cold-bag usage, stored statements) are driven by their buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTableView>
#include <QTest>

#include "app/data_module1.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/picture_mask.h"
#include "app/ui/qz_db_check_list_box.h"
#include "app/ui/window_catalogue.h"
#include "deliveries/default_items_rules.h"
#include "deliveries/ui/form_set_default_delivery_items.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/code_editor_rules.h"
#include "refdata/code_table.h"
#include "refdata/cold_bag_usage_rules.h"
#include "refdata/funding_source_rules.h"
#include "refdata/postal_format.h"
#include "refdata/route_rules.h"
#include "refdata/small_code_rules.h"
#include "refdata/ui/form_edit_code_tables.h"
#include "refdata/ui/form_edit_cold_bag_code_usage.h"
#include "refdata/ui/form_edit_funding_sources.h"
#include "refdata/ui/form_edit_routes.h"
#include "refdata/ui/form_edit_services.h"
#include "refdata/ui/refdata_windows.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// Operates the editor windows through their widgets, found by object name, with mouse clicks and
// keys, and checks what reached the tables by SQL. A case signs in, seeds its rows before building
// the window so that its lists and first record include them, queues the expected prompts and then
// acts. Windows opened from an editor are handled by callbacks such as RunLocations, which run
// inside the click that opens them, so the click returns when the callback has finished. Edits a
// case does not want saved are cancelled before the window goes.
class CodeEditors : public testing::TSqlAppTest {
 protected:
  void SetUp() override { SignIn("A"); }
  void TearDown() override {
    // The catalogue is one shared instance, so a registration would last into the next case. The
    // whole family is taken out after each case, also where none of it was registered.
    for (const TCodeEditorDef& Def : CodeEditorFamily())
      TWindowCatalogue::Instance().Unregister(Def.FormClass);
    TSqlAppTest::TearDown();
  }
  // A missing child is reported by its name, but the test is not stopped: null goes back to the
  // caller, and Click then does nothing more.
  template <class T = QWidget>
  static T* Child(QWidget& Window, const char* Name) {
    T* Found = Window.findChild<T*>(Name);
    EXPECT_NE(Found, nullptr) << Name;
    return Found;
  }
  static void Click(QWidget& Window, const char* Name) {
    auto* Button = Child<QAbstractButton>(Window, Name);
    if (!Button) return;
    // A check box answers on its box and text, not across the whole row it spans.
    if (qobject_cast<QCheckBox*>(Button))
      QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(8, Button->height() / 2));
    else
      QTest::mouseClick(Button, Qt::LeftButton);
  }
  // The text must match an entry. Qt emits activated for a user's choice and not for
  // setCurrentIndex, so it is emitted by hand for the handlers that listen to it.
  static void Choose(QComboBox* Combo, const QString& Text) {
    const int Index = Combo->findText(Text);
    ASSERT_GE(Index, 0) << Text.toStdString();
    Combo->setCurrentIndex(Index);
    emit Combo->activated(Index);
  }
  // Selecting the old text first makes the keys replace it. They arrive one by one, so a mask or a
  // search sees each character as it would from the keyboard.
  static void Type(QWidget& Window, const char* Name, const QString& Text) {
    auto* Edit = Child<QLineEdit>(Window, Name);
    Edit->setFocus();
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
  }
  // The first row's columns joined by "|".
  std::string Value(const std::string& SQL) {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText(SQL);
    Query.Open();
    std::string Text = Query.IsEmpty() ? "<none>" : "";
    for (int I = 0; !Query.IsEmpty() && I < Query.FieldCount(); ++I)
      Text += (I ? "|" : "") + Query.Fields()[I]->AsString();
    Query.Close();
    return Text;
  }
  // The configuration table is already open, so it is refreshed after the update. Call this before
  // building the window that is to show the format.
  void SetPostalFormat(const char* Format) {
    Run(std::string("update Config set POSTAL_FORMAT = '") + Format + "'");
    Module().TableConfig->Refresh();
  }
};

TEST_F(CodeEditors, EveryEditorOfTheFamilyOpensFromTheCatalogueOnItsTable) {
  RegisterRefdataWindows();
  for (const TCodeEditorDef& Def : CodeEditorFamily()) {
    SCOPED_TRACE(Def.FormClass);
    std::unique_ptr<QDialog> Dialog =
        TWindowCatalogue::Instance().CreateDialog(Def.FormClass, Module(), nullptr);
    ASSERT_NE(Dialog, nullptr);
    auto* Editor = dynamic_cast<TFormEditBase*>(Dialog.get());
    ASSERT_NE(Editor, nullptr);
    // Qt reports the class name with its namespace, hence the "bv::" before the name from the
    // definition.
    EXPECT_EQ(std::string(Editor->metaObject()->className()), "bv::" + Def.FormClass);
    Editor->show();
    EXPECT_EQ(Editor->windowTitle().toStdString(), Def.Caption);
    EXPECT_TRUE(Editor->Table1().Active());
    EXPECT_EQ(Editor->RzPageControl1()->currentWidget(), Editor->TabEdit());
    // A new record is numbered and shown on the edit page; Escape asks about it.
    Editor->RzPageControl1()->setCurrentWidget(Editor->TabBrowse());
    Click(*Editor, "NavigatorInsert");
    EXPECT_EQ(Editor->Table1().State(), cairn::dsInsert);
    if (Def.FormClass != "TFormEditCuisines")
      EXPECT_EQ(Editor->RzPageControl1()->currentWidget(), Editor->TabEdit());
    // An empty table starts at 1. Staff already has record 1, so its next number is 2; a
    // definition without a number field is passed over.
    if (!Def.NumberField.empty())
      EXPECT_EQ(Editor->Table1().FieldByName(Def.NumberField)->AsInteger(),
                Def.FormClass == "TFormEditStaff" ? 2 : 1);
    // The insert is still pending, so Escape asks. No drops the record, and both the window and
    // its table must then be closed.
    Prompt.Expect(pkConfirmation, SaveBeforeClosingWindowText, paNo);
    QTest::keyClick(Editor, Qt::Key_Escape);
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_FALSE(Editor->Table1().Active());
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  }
}

TEST_F(CodeEditors, AFailedSaveShowsOneMessageAndALockedRecordIsAskedAgain) {
  Run("insert into EventCds (EVENT_ID, EVENT_DESC, SERVICE_ID) values (1, 'Visit', 1)");
  TFormEditEventCodes Editor(Module());
  Editor.show();
  // A field the table requires: the reason after "Unable to save this record. ".
  Click(Editor, "NavigatorInsert");
  // Clearing the field makes it null whatever the insert put there, so the save has to fail on
  // this field.
  Editor.Table1().FieldByName("SERVICE_ID")->Clear();
  Prompt.Expect(pkError, "Unable to save this record. Field 'SERVICE_ID' must have a value");
  Click(Editor, "NavigatorPost");
  EXPECT_EQ(Editor.Table1().State(), cairn::dsInsert);
  Click(Editor, "NavigatorCancel");
  // Another workstation holds the record: Yes tries again, No leaves it unchanged.
  auto Other = NewTable("OtherWorkstation", "EventCds");
  Other->Open();
  // This edit through a second session holds the lock until Cancel, so the editor meets it at each
  // attempt.
  Other->Edit();
  const std::string Locked =
      "The record you are trying to edit is currently locked, do you want to try to edit this "
      "record again?";
  // A single key uses both answers: Yes tries the edit again and meets the same lock, and No gives
  // up, which leaves the table in browse state.
  Prompt.Expect(pkWarning, Locked, paYes);
  Prompt.Expect(pkWarning, Locked, paNo);
  // One key: each key typed would try again.
  auto* Desc = Child<QLineEdit>(Editor, "DBEditEventDesc");
  Desc->setFocus();
  QTest::keyClick(Desc, Qt::Key_X);
  EXPECT_EQ(Editor.Table1().State(), cairn::dsBrowse);
  Other->Cancel();
  EXPECT_EQ(Value("select EVENT_DESC from EventCds"), "Visit");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  Other->Close();
}

TEST_F(CodeEditors, TheEventCodesOfferTheServicesThenCaseManagement) {
  Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (1, 'Meals')");
  TFormEditEventCodes Editor(Module());
  Editor.show();
  auto* Services = Child<QComboBox>(Editor, "wwDBComboBoxService");
  // One service was seeded, and the entry for case management comes after it, which makes two.
  ASSERT_EQ(Services->count(), 2);
  EXPECT_EQ(Services->itemText(1), "Case Management");
  Click(Editor, "NavigatorInsert");
  Type(Editor, "DBEditEventDesc", "Phone call");
  Choose(Services, "Case Management");
  Click(Editor, "NavigatorPost");
  // Case management is not a row of Services; its entry is stored as -1.
  EXPECT_EQ(Value("select EVENT_ID, EVENT_DESC, SERVICE_ID from EventCds"), "1|Phone call|-1");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeEditors, TheStatementsEditorOffersTheNamesTheProgramReadsAndNeedsBoth) {
  TFormEditSQLStatements Editor(Module());
  Editor.show();
  auto* Names = Child<QComboBox>(Editor, "wwDBComboBoxQueryName");
  ASSERT_EQ(Names->count(), 19);
  EXPECT_EQ(Names->itemText(9), "EXECUTE_ON_OPEN");
  Click(Editor, "NavigatorInsert");
  // The name is chosen but the statement stays empty, so the save is refused and the record
  // remains open.
  Choose(Names, "EXECUTE_ON_OPEN");
  Prompt.Expect(pkWarning, BlankStatementText);
  Click(Editor, "NavigatorPost");
  EXPECT_EQ(Editor.Table1().State(), cairn::dsInsert);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// Drivers and volunteers do not sign in: any number of them are kept without a user ID.
TEST_F(CodeEditors, StaffWithoutSignInNamesAreAddedOneAfterAnother) {
  TFormEditStaff Editor(Module());
  Editor.show();
  for (const char* Name : {"Dora Driver", "Dan Driver", "Vic Volunteer"}) {
    Click(Editor, "NavigatorInsert");
    Type(Editor, "DBEditStaffName", Name);
    // The first letter of the name decides the box: Vic is marked as volunteer, the other two as
    // drivers.
    Click(Editor, Name[0] == 'V' ? "DBCheckBoxVolunteer" : "DBCheckBoxDriver");
    Click(Editor, "NavigatorPost");
    EXPECT_EQ(Editor.Table1().State(), cairn::dsBrowse) << Name;
  }
  // The user ID has to be null and not an empty text, or the two drivers would not be counted.
  EXPECT_EQ(Value("select count(*) from Staff where User_ID is null and Driver = true"), "2");
  // Staff number 1 is taken before the case begins, so the three get 2, 3 and 4.
  EXPECT_EQ(Value("select Staff_ID from Staff where Staff_Name = 'Vic Volunteer'"), "4");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeEditors, TheStaffGridShowsItsFiveColumnsAndNoSignInFields) {
  TFormEditStaff Editor(Module());
  Editor.show();
  QTableView* Grid = Editor.wwDBGrid2();
  std::vector<std::string> Shown;
  // Hidden columns remain in the model, so they are skipped here. The comparison covers the titles
  // and also their order.
  for (int C = 0; C < Grid->model()->columnCount(); ++C)
    if (!Grid->isColumnHidden(C))
      Shown.push_back(Grid->model()->headerData(C, Qt::Horizontal).toString().toStdString());
  EXPECT_EQ(Shown, (std::vector<std::string>{"Staff ID", "Staff Name", "Nutritionist", "Driver",
                                             "Volunteer"}));
}

TEST_F(CodeEditors, TheZipSearchFindsTheFirstCodeBeginningWithWhatIsTyped) {
  for (const char* Zip : {"10001", "20500", "20501", "30301"})
    Run(std::string("insert into Zips (ZIP, CITY) values ('") + Zip + "', 'City " + Zip + "')");
  TFormEditZIPs Editor(Module());
  Editor.show();
  // Two codes begin with 205, and the cursor must stop on the lower one, 20500. The search does
  // not need a full code.
  Type(Editor, "EditSearch", "205");
  EXPECT_EQ(Editor.Table1().FieldByName("ZIP")->AsString(), "20500");
  // Lower-case letters typed for the state are turned into upper case by the box. The typing
  // starts an edit, which is cancelled below.
  Type(Editor, "DBEditState", "ny");
  EXPECT_EQ(Child<QLineEdit>(Editor, "DBEditState")->text(), "NY");
  Editor.Table1().Cancel();
}

// ---- Routes and locations

TEST_F(CodeEditors, ARouteGetsItsCentreThroughTheLocationsEditorAndClosingWritesTheCodes) {
  Run("insert into Routes (ROUTE_ID, ROUTE_DESC) values ('R1', 'North')");
  TFormEditRoutes Editor(Module());
  // The callback stands in for running the window and is called during the click on
  // ButtonEditDistributionCenters. The cast to a reference throws if another kind of window is
  // passed.
  Editor.RunLocations = [&](QDialog& Window) {
    auto& Locations = dynamic_cast<TFormEditLocations&>(Window);
    Window.show();
    EXPECT_EQ(Window.windowTitle(), "Location and Site Maintenance");
    Click(Window, "NavigatorInsert");
    EXPECT_EQ(Locations.Table1().FieldByName("LOCATION_ID")->AsInteger(), 1);
    Type(Window, "DBEditLocation", "Depot");
    Type(Window, "DBEditLocationCode", "DC1");
    Click(Window, "DBCheckBoxDistributionCenter");
    Click(Window, "NavigatorPost");
    Window.accept();
  };
  Editor.show();
  EXPECT_EQ(Editor.DistributionCenter()->count(), 1) << "only the empty choice";
  Click(Editor, "ButtonEditDistributionCenters");
  // The list was filled before the location existed, so the second entry shows that it is read
  // again when the locations window returns.
  ASSERT_EQ(Editor.DistributionCenter()->count(), 2);
  Choose(Editor.DistributionCenter(), Editor.DistributionCenter()->itemText(1));
  EXPECT_EQ(Editor.DistributionCenterCode()->text(), "DC1");
  Click(Editor, "NavigatorPost");
  // An empty code is refused once; a new route is saved with its code.
  Click(Editor, "NavigatorInsert");
  Prompt.Expect(pkWarning, RouteCodeRequiredText);
  Click(Editor, "NavigatorPost");
  EXPECT_EQ(Editor.Table1().State(), cairn::dsInsert);
  Type(Editor, "DBEditRouteID", "R2");
  Choose(Child<QComboBox>(Editor, "wwDBComboBoxRouteType"), "Walking");
  // The new route is still unsaved when the window is closed; Yes saves it before closing.
  Prompt.Expect(pkConfirmation, SaveBeforeClosingWindowText, paYes);
  Click(Editor, "ButtonClose");
  EXPECT_FALSE(Editor.isVisible());
  EXPECT_EQ(Value("select DIST_CENTER_CD from Routes where ROUTE_ID = 'R1'"), "DC1");
  // Walking is stored as W. The route has no centre, so its code stays empty after the bar.
  EXPECT_EQ(Value("select ROUTE_TYPE, DIST_CENTER_CD from Routes where ROUTE_ID = 'R2'"), "W|");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeEditors, TheLocationsAddressFollowsThePostalFormat) {
  // Typed and Kept differ where the mask steps in: the x after nine digits is dropped, k1a0b1 is
  // put in upper case and given its blank, and DFIOQUWZ leaves nothing because none of these
  // letters may come first.
  struct Case {
    const char* Format;
    const char* Caption;
    const char* Typed;
    const char* Kept;
  } Cases[] = {
      {"USA", "City/State/ZIP:", "12345-6789x", "12345-6789"},
      {"CAN", "City/Prov/Postal:", "k1a0b1", "K1A 0B1"},
      {"CAN", "City/Prov/Postal:", "DFIOQUWZ", ""},
      {"OTH", "City/State/Postal:", "AB-12", "AB-12"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Format) + " " + C.Typed);
    // The format is set before the window is built, and the location is made anew, so each case
    // starts with an empty postal code.
    SetPostalFormat(C.Format);
    Run("delete from Locations");
    Run("insert into Locations (LOCATION_ID, LOCATION) values (1, 'Depot')");
    TFormEditLocations Editor(Module());
    Editor.show();
    EXPECT_EQ(Editor.CityLabel()->text().toStdString(), C.Caption);
    Type(Editor, "DBEditLocationZip", C.Typed);
    EXPECT_EQ(Child<QLineEdit>(Editor, "DBEditLocationZip")->text().toStdString(), C.Kept);
    Editor.Table1().Cancel();
  }
}

TEST(CanadianPostalCodes, TakeLetterDigitLetterBlankDigitLetterDigitWithoutTheBarredLetters) {
  // The Canadian code: letter, digit, letter, a blank, digit, letter, digit; never D, F, I, O,
  // Q, U, nor W or Z first.
  const TPictureMask Canadian(LocationPostalFormat("CAN").PostalMask);
  EXPECT_TRUE(Canadian.Accepts("K1A 0B1"));
  // W is barred in the first place alone; here it stands third and is accepted.
  EXPECT_TRUE(Canadian.Accepts("T2W 1Z9"));
  // The first eight codes fail on their first letter. K1D has a barred letter in third place, K1A
  // 0O1 has one in its second half, and KKA has a letter where a digit belongs.
  for (const char* Refused : {"D1A 0B1", "F1A 0B1", "I1A 0B1", "O1A 0B1", "Q1A 0B1", "U1A 0B1",
                              "W1A 0B1", "Z1A 0B1", "K1D 0B1", "K1A 0O1", "KKA 0B1"})
    EXPECT_FALSE(Canadian.Accepts(Refused)) << Refused;
}

// ---- Services and items

TEST_F(CodeEditors, TheServiceControlsFollowTheTypeAndTheAgencysDays) {
  Run("update Config set DMON = true, DTUE = true, DWED = true, DTHU = true, DFRI = true, DSAT = "
      "false, DSUN = false");
  Module().TableConfig->Refresh();
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE, DEFAULT_FREQUENCY) values "
      "(1, 'Counseling', 'C', 'E')");
  TFormEditServices Editor(Module());
  Editor.show();
  // Box 0 is Sunday and box 6 Saturday, the two days switched off in the configuration. Whether a
  // box is enabled can be checked while its panel is still hidden.
  EXPECT_FALSE(Editor.WeekdayBox(0)->isEnabled()) << "no Sunday deliveries";
  EXPECT_TRUE(Editor.WeekdayBox(1)->isEnabled());
  EXPECT_FALSE(Editor.WeekdayBox(6)->isEnabled());
  auto* Frequency = Child<QComboBox>(Editor, "wwDBComboBoxFrequency");
  auto* Days = Child<QWidget>(Editor, "PanelDeliveryDays");
  EXPECT_FALSE(Frequency->isVisible());
  EXPECT_FALSE(Days->isVisible());
  // The change of type alone brings up the frequency. The stored frequency is E, so the days stay
  // hidden until Ongoing is chosen.
  Choose(Child<QComboBox>(Editor, "wwDBComboBoxServiceType"), "Delivery Service");
  EXPECT_TRUE(Frequency->isVisible());
  EXPECT_TRUE(Child<QComboBox>(Editor, "wwDBComboBoxDeliveryType")->isVisible());
  EXPECT_FALSE(Days->isVisible()) << "episodic";
  Choose(Frequency, "Ongoing");
  EXPECT_TRUE(Days->isVisible());
  Click(Editor, "NavigatorPost");
  EXPECT_EQ(Value("select SERVICE_TYPE, DEFAULT_FREQUENCY from Services"), "D|O");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeEditors, SetDefaultItemsOpensOnTheServiceShown) {
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (1, 'Home Meals', "
      "'D')");
  Run("insert into Services (SERVICE_ID, SERVICE_DESC, SERVICE_TYPE) values (2, 'Frozen', 'D')");
  TFormEditServices Editor(Module());
  std::string Shown;
  int Service = 0;
  // The window is at hand only during the callback, so the text and the service number are copied
  // out for the checks below.
  Editor.RunDefaultItems = [&](TFormSetDefaultDeliveryItems& Window) {
    Shown = Window.ComboBoxService()->currentText().toStdString();
    Service = Window.Rules().Service();
  };
  Editor.show();
  // Moving to the second service rules out a pass by chance, since a window that opens on the
  // first one would show Home Meals.
  Click(Editor, "NavigatorNext");
  ASSERT_EQ(Editor.Table1().FieldByName("SERVICE_ID")->AsInteger(), 2);
  Editor.LabelSetDefaultItemsClick();
  EXPECT_EQ(Shown, "2 - Frozen");
  EXPECT_EQ(Service, 2);
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeEditors, ClosingTheItemsEditorPutsBackTheReservedItem) {
  TFormEditMealItem Editor(Module());
  Editor.show();
  Click(Editor, "NavigatorInsert");
  EXPECT_EQ(Child<QComboBox>(Editor, "wwDBComboBoxConfirmation")->currentText(),
            "None - always deliver this item")
      << "a new item starts always delivered";
  Type(Editor, "DBEditMealItem", "Soup");
  Choose(Child<QComboBox>(Editor, "wwDBComboBoxMeal"), "Lunch");
  Click(Editor, "NavigatorPost");
  Click(Editor, "ButtonClose");
  // The entry for no confirmation is stored as "-", and Lunch further down as L.
  EXPECT_EQ(Value("select CONFIRMATION_REQUIRED from Items where ITEM_ID = 1"), "-");
  // The second row is item 0, added on closing because the table was no longer empty.
  EXPECT_EQ(Value("select count(*) from Items"), "2");
  EXPECT_EQ(Value("select MEAL_ITEM from Items where ITEM_ID = 0"),
            "Suppressed due to non-confirmation");
  EXPECT_EQ(Value("select MEAL from Items where ITEM_ID = 1"), "L");
}

// ---- Funding sources

TEST_F(CodeEditors, TheFundingGroupsShowAsTheBillingIsChosenAndRatesAreAddedAndDeleted) {
  Run("insert into Items (ITEM_ID, MEAL_ITEM) values (12, 'Soup')");
  TFormEditFundingSources Editor(Module());
  Editor.show();
  Click(Editor, "NavigatorInsert");
  EXPECT_FALSE(Editor.GroupMethod()->isVisible()) << "a new source bills nobody";
  EXPECT_FALSE(Editor.GroupTimePeriod()->isVisible());
  EXPECT_FALSE(Editor.GroupPerItem()->isVisible());
  Choose(Child<QComboBox>(Editor, "wwDBComboBoxBilledParty"), "Third Party");
  EXPECT_TRUE(Editor.GroupMethod()->isVisible());
  Choose(Child<QComboBox>(Editor, "wwDBComboBoxReimbursementType"), "Time Period");
  EXPECT_TRUE(Editor.GroupTimePeriod()->isVisible());
  EXPECT_FALSE(Editor.GroupPerItem()->isVisible());
  Type(Editor, "DBEditFundCode", "OAA");
  Choose(Child<QComboBox>(Editor, "wwDBComboBoxReimbursementPeriod"), "Day");
  // The time rate is still zero, so the save is refused with this warning and the record stays
  // open. Changing the method to items takes that check out of the way.
  Prompt.Expect(pkWarning, TimeRateZeroText);
  Click(Editor, "NavigatorPost");
  Choose(Child<QComboBox>(Editor, "wwDBComboBoxReimbursementType"), "Meals or Meal Items");
  EXPECT_TRUE(Editor.GroupPerItem()->isVisible());
  // The unit list: the items, then the meal kinds.
  ASSERT_EQ(Editor.UnitChoice()->count(), 8);
  Click(Editor, "ButtonAddReimbursementItem");
  EXPECT_EQ(Value("select count(*) from Fundsrcs where FUND_CD = 'OAA'"), "1")
      << "the source is saved before its rates";
  Choose(Editor.UnitChoice(), "Soup");
  Type(Editor, "DBEditAmount", "2.50");
  Click(Editor, "ButtonPostReimbursementItem");
  // The item number is stored both as the unit and as Item_ID, and the rate carries the code of
  // its fund.
  EXPECT_EQ(Value("select Unit, Item_ID, Fund_CD from Pricing"), "12|12|OAA");
  EXPECT_EQ(Editor.QueryReimbursementRates().RecordCount(), 1);
  // No must leave the rate in place, since the second click needs it to ask again.
  Prompt.Expect(pkConfirmation, DeleteRateText, paNo);
  Click(Editor, "ButtonDeleteReimbursementItem");
  Prompt.Expect(pkConfirmation, DeleteRateText, paYes);
  Click(Editor, "ButtonDeleteReimbursementItem");
  EXPECT_EQ(Value("select count(*) from Pricing"), "0");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

// The rate box shows "$0.00" until it is entered: clicking it selects the amount as typed, so
// what is typed replaces it; a text that is no amount is said so, and only a zero rate is
// called zero.
TEST_F(CodeEditors, ARateIsTypedOverTheAmountShownAndOnlyAZeroRateIsCalledZero) {
  Run("insert into Items (ITEM_ID, MEAL_ITEM) values (12, 'Soup')");
  Run("insert into Fundsrcs (FUND_ID, FUND_CD, BILLED_PARTY, REIMBURSEMENT_METHOD) values (1, "
      "'OAA', '3', 'I')");
  TFormEditFundingSources Editor(Module());
  Editor.show();
  auto* Amount = Child<QLineEdit>(Editor, "DBEditAmount");
  // Stored grows from case to case, with the highest amount first. The zero rate adds nothing, so
  // its list equals the one before it.
  const struct {
    const char* Typed;
    const char* Shown;  // what the box holds: a second point is refused as it is typed
    TPromptKind Kind;
    std::string Said;    // "" none
    const char* Stored;  // the rate rows' amounts after it
  } Cases[] = {
      {"5.00", "5.00", pkWarning, "", "5"},
      {"5.0.0", "5.00", pkWarning, "", "5|5"},
      {"0", "0", pkInformation, std::string(RateZeroText), "5|5"},
      {"2.5", "2.5", pkWarning, "", "5|5|2.5"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Typed);
    // A zero rate is not saved and leaves its row open, so the case after it goes on with that row
    // and does not press Add again.
    if (Editor.QueryReimbursementRates().State() != cairn::dsInsert) {
      Click(Editor, "ButtonAddReimbursementItem");
      Choose(Editor.UnitChoice(), "Soup");
    }
    // The box is clicked and not filled through Type, which selects the text itself and would hide
    // whether the click does.
    QTest::mouseClick(Amount, Qt::LeftButton);
    // The wait lets queued events run before the selection is read.
    QTest::qWait(10);
    EXPECT_EQ(Amount->selectedText(), Amount->text()) << "the whole amount is selected";
    EXPECT_EQ(Amount->text().contains('$'), false) << Amount->text().toStdString();
    QTest::keyClicks(Amount, Case.Typed);
    EXPECT_EQ(Amount->text().toStdString(), Case.Shown);
    if (!Case.Said.empty()) Prompt.Expect(Case.Kind, Case.Said);
    Click(Editor, "ButtonPostReimbursementItem");
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    std::string Stored;
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.Close();
    Query.SetSQLText("select Amount from Pricing order by Amount desc");
    Query.Open();
    for (; !Query.Eof(); Query.Next())
      Stored += (Stored.empty() ? "" : "|") + Query.FieldByName("Amount")->AsString();
    Query.Close();
    EXPECT_EQ(Stored, Case.Stored);
  }
  EXPECT_EQ(Amount->text().toStdString(), "$2.50") << "left, it shows the amount formatted";
  // A text no amount (pasted past the box's checks) is said in the program's words.
  Click(Editor, "ButtonAddReimbursementItem");
  Choose(Editor.UnitChoice(), "Soup");
  Amount->setFocus();
  Amount->setText("$1");
  // setText does not emit textEdited, the signal of a user's change, so it is emitted here to make
  // the box treat the text as typed.
  emit Amount->textEdited("$1");
  Prompt.Expect(pkWarning,
                "\"$1\" is not an amount. Type Amount in digits only, for example 5.00.");
  // Leaving the box is what checks the text. The focus must come back with the text selected, so
  // that typing replaces it.
  QTest::keyClick(Amount, Qt::Key_Tab);
  EXPECT_TRUE(Amount->hasFocus()) << "back to the mistake";
  EXPECT_EQ(Amount->selectedText(), "$1");
  EXPECT_EQ(Editor.QueryReimbursementRates().State(), cairn::dsInsert) << "left open to correct";
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  Editor.QueryReimbursementRates().Cancel();
}

// A unit and an amount chosen before "Add Item" are the rate that button adds; the blank row it
// starts after is no rate: "Save" and closing drop it without a word.
TEST_F(CodeEditors, ARateTypedBeforeAddItemIsSavedAndTheBlankRowAfterItIsDropped) {
  Run("insert into Items (ITEM_ID, MEAL_ITEM) values (12, 'Soup')");
  Run("insert into Fundsrcs (FUND_ID, FUND_CD, BILLED_PARTY, REIMBURSEMENT_METHOD) values (1, "
      "'OAA', '3', 'I')");
  TFormEditFundingSources Editor(Module());
  Editor.show();
  // Unit and amount are entered while no new row has been started, so they must be kept until the
  // button makes a rate of them.
  Choose(Editor.UnitChoice(), "Soup");
  Type(Editor, "DBEditAmount", "5.00");
  Click(Editor, "ButtonAddReimbursementItem");
  EXPECT_EQ(Value("select Unit, Amount from Pricing"), "12|5");
  // The grid counts the saved rate alone, not the blank row started after it.
  EXPECT_EQ(Child<QTableWidget>(Editor, "wwDBGridReimbursementRates")->rowCount(), 1);
  Click(Editor, "ButtonPostReimbursementItem");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{}) << "no zero rate was entered";
  EXPECT_NE(Editor.QueryReimbursementRates().State(), cairn::dsInsert);
  EXPECT_EQ(Value("select count(*) from Pricing"), "1");
  // A row with a unit and no amount still hears of its zero rate.
  Click(Editor, "ButtonAddReimbursementItem");
  // Choosing a unit is what sets this row apart from a blank one, so saving it gives the message
  // and does not drop it silently.
  Choose(Editor.UnitChoice(), "Soup");
  Prompt.Expect(pkInformation, RateZeroText);
  Click(Editor, "ButtonPostReimbursementItem");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  Editor.QueryReimbursementRates().Cancel();
  // Closing with a blank row started asks nothing and keeps it not.
  Click(Editor, "ButtonAddReimbursementItem");
  Click(Editor, "ButtonClose");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  // Neither the zero rate nor the blank row was stored, so the first rate is still alone.
  EXPECT_EQ(Value("select count(*) from Pricing"), "1");
}

TEST_F(CodeEditors, TheMailButtonWritesToAnAddressOnly) {
  Run("update Config set ORGANIZATN = 'Meals Co'");
  // The subject of the mail is the organisation's name from the configuration, so the open table
  // must read the update first.
  Module().TableConfig->Refresh();
  Run("insert into Fundsrcs (FUND_ID, FUND_CD, EMAIL) values (1, 'OAA', 'pat@oaa.example.org')");
  TFormEditFundingSources Editor(Module());
  std::vector<std::string> Sent;
  // The callback takes the place of the mail program and keeps address and subject, so nothing is
  // sent.
  Editor.MailProgram = [&](const TMailMessage& Message) {
    Sent.push_back(Message.To + "|" + Message.Subject);
  };
  Editor.show();
  Click(Editor, "ButtonSendEmail");
  EXPECT_EQ(Sent, std::vector<std::string>{"pat@oaa.example.org|Meals Co"});
  Type(Editor, "RzDBButtonEditEmail", "no address");
  Click(Editor, "ButtonSendEmail");
  // The count is still 1: a text that is no address must not reach the mail program.
  EXPECT_EQ(Sent.size(), 1u);
  Editor.Table1().Cancel();
}

TEST_F(CodeEditors, TheFundingAddressFollowsThePostalFormat) {
  SetPostalFormat("UK");
  Run("insert into Fundsrcs (FUND_ID, FUND_CD) values (1, 'OAA')");
  TFormEditFundingSources Editor(Module());
  Editor.show();
  EXPECT_EQ(Editor.CityLabel()->text(), "Town / Postcode:");
  Type(Editor, "DBEditZip", "sw1a 1aa");
  // The UK format accepts the code in lower case and keeps it in upper case, with the blank where
  // it was typed.
  EXPECT_EQ(Child<QLineEdit>(Editor, "DBEditZip")->text(), "SW1A 1AA");
  Editor.Table1().Cancel();
}

// ---- Cold-bag usage

TEST_F(CodeEditors, TheMissingDietCombinationsAreOfferedAndTheCheckedOnesMade) {
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Low Salt', 'LS')");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (2, 'Diabetic', 'DB')");
  Run("insert into Cold_Bag_Codes (Record_ID, Bag_Code) values (4, 'BLUE')");
  TFormEditColdBagCodeUsage Editor(Module());
  int Shown = 0;
  // The callback must return the dialog's result, from which the editor learns how it ended. The
  // counter shows whether the dialog was opened at all.
  Editor.RunCombinations = [&](TFormDietCombinations& Dialog) {
    ++Shown;
    Dialog.show();
    EXPECT_EQ(Dialog.windowTitle(), "Cold Bag Diet Combinations");
    QListWidget* List = Dialog.RzCheckListDietCombinations();
    EXPECT_EQ(List->count(), 2);
    EXPECT_FALSE(Dialog.ButtonCreateChecked()->isEnabled()) << "nothing checked";
    Dialog.PopupMenu()->actions()[0]->trigger();  // Check All
    EXPECT_EQ(Dialog.iItemsChecked, 2);
    // Reversing when both entries are checked leaves none, so the button must be disabled again.
    Dialog.PopupMenu()->actions()[2]->trigger();  // Reverse Checks
    EXPECT_FALSE(Dialog.ButtonCreateChecked()->isEnabled());
    List->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Dialog.ButtonCreateChecked()->isEnabled());
    QTest::mouseClick(Dialog.ButtonCreateChecked(), Qt::LeftButton);
    return Dialog.result();
  };
  Editor.show();
  ASSERT_EQ(Editor.Diets()->count(), 2);
  EXPECT_EQ(Editor.Diets()->item(1)->text(), "Diabetic - DB");
  EXPECT_EQ(Editor.BagCode()->itemText(1), "BLUE");
  // There are no clients yet and so no combination to cover; the message appears in place of the
  // dialog.
  Prompt.Expect(pkInformation, AllCombinationsCoveredText);
  Click(Editor, "ButtonCheckDietCombos");
  EXPECT_EQ(Shown, 0);
  Run("insert into Clients (PERSON_ID, DIET_RESTR) values (1, 1)");
  // Restrictions are added up: 3 is 1 + 2, both diets together, listed as 'LS / DB'. The client
  // above has diet 1 alone, which makes two combinations.
  Run("insert into Clients (PERSON_ID, DIET_RESTR) values (2, 3)");
  Prompt.Expect(pkInformation, CombinationsCreatedText);
  Click(Editor, "ButtonCheckDietCombos");
  EXPECT_EQ(Shown, 1);
  EXPECT_EQ(Value("select Diet_Restr from Cold_Bag_Usage"), "3") << "'LS / DB' sorts second";
  // The new row gets its code from the list.
  Choose(Editor.BagCode(), "BLUE");
  // The created row is the current one, so the chosen code goes into it. What is stored is the
  // record number of BLUE, 4, not its text.
  Click(Editor, "NavigatorPost");
  EXPECT_EQ(Value("select Bag_ID from Cold_Bag_Usage"), "4");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

TEST_F(CodeEditors, TheBagCodesEditorIsReachedFromTheUsageAndItsCodesFollow) {
  TFormEditColdBagCodeUsage Editor(Module());
  // As with the locations, the codes window is operated inside the click that opens it, and accept
  // ends it.
  Editor.RunBagCodes = [&](QDialog& Codes) {
    Codes.show();
    EXPECT_EQ(Codes.windowTitle(), "Cold Bag Codes");
    Click(Codes, "NavigatorInsert");
    Type(Codes, "DBEditBagCode", "RED");
    Click(Codes, "NavigatorPost");
    Codes.accept();
  };
  Editor.show();
  // The first entry stands before the codes, so a count of 1 means that there are none yet and RED
  // arrives at index 1.
  EXPECT_EQ(Editor.BagCode()->count(), 1);
  Click(Editor, "ButtonEditBagCodes");
  ASSERT_EQ(Editor.BagCode()->count(), 2);
  EXPECT_EQ(Editor.BagCode()->itemText(1), "RED");
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
}

}  // namespace
}  // namespace bv
