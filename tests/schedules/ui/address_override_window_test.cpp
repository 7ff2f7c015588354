// The alternate-addresses dialog offscreen over the real engine: the controls of each type,
// adding, saving with the checks, copying, deleting, finding the address of a date, the map,
// the directions printout and the closing question.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/report_port.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/form_date_selection_base.h"
#include "app/ui/web_view.h"
#include "deliveries/ui/form_delivery_directions_options.h"
#include "engine/access/table.h"
#include "schedules/address_override_rules.h"
#include "schedules/ui/form_address_override.h"
#include "schedules/ui/form_mapped_address.h"
#include "schedules/ui/form_rich_text_editor.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;

// Finds a control by type and object name at any depth. ASSERT needs a function returning void, so
// a missing control is reported by its name through EXPECT and null is still returned.
template <class T>
T* OverrideChild(QWidget& Form, const char* Name) {
  T* W = Form.findChild<T*>(Name);
  EXPECT_NE(W, nullptr) << Name;
  return W;
}

// Unlike a fixture that owns its dialog, this one leaves each test to build it, because the rows
// differ. The order is the same throughout: insert the rows, call OpenClient, then construct and
// show the dialog. Choose and Type act as the user, Prompt holds the questions expected next with
// their answers, and Overrides() reads back what was really stored.
class AddressOverrideWindow : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME, SVCS_USED, "
        "DELIVERY_TYPE, DEF_RTE, HOUSEHOLD_ID) values (7, 'C-7', 'Ada', 'Client', 1, 'E', 'R1', 0)");
    Run("insert into Routes (Route_ID, Route_Desc) values ('R1', 'North')");
    Run("insert into Routes (Route_ID, Route_Desc) values ('R2', 'South')");
    // The doubled quote is SQL's way of writing one apostrophe, so the stored text is Daughter's
    // house.
    Run("update Config set POSTAL_FORMAT = 'USA', ADDR_OVERRIDE_DESC = 'Daughter''s house'");
  }
  // Opens the client table on person 7, as the main window holds it.
  void OpenClient() {
    cairn::TCairnTable& Clients = Module().Table("TableClients");
    Module().OpenTable(Clients, false);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(Clients.Locate("PERSON_ID", cairn::Variant(7), {}));
  }
  // In the order they were made; the engine sorts only by selected columns.
  Rows Overrides() {
    // Record_ID is selected only so that the rows can be sorted by it, and the loop then cuts it
    // off up to the first bar: "1|O|||||R1|" becomes "O|||||R1|". The fields left are type,
    // weekday, single date, start, expiry, route and street.
    Rows Values = Column("select Record_ID, Override_Type, DOW, Deliv_Date, Effective_Date, "
                         "Expire_Date, Route, Address1 from Address_Overrides order by Record_ID");
    for (std::string& V : Values) V.erase(0, V.find('|') + 1);
    return Values;
  }
  static void Choose(QComboBox* Combo, const char* Code) {
    // The choice goes by the stored code and not by the text shown. An unknown code gives -1 and
    // stops here, before setCurrentIndex(-1) could quietly clear the combo.
    const int Index = Combo->findData(Code);
    ASSERT_GE(Index, 0) << Code;
    Combo->setCurrentIndex(Index);
    // Qt sends activated only when the user picks an item, so it is sent by hand.
    emit Combo->activated(Index);
  }
  static void Type(QLineEdit* Edit, const QString& Text) {
    Edit->setText(Text);
    // setText alone does not send textEdited, so the edit would not count as typed.
    emit Edit->textEdited(Text);
  }
};

TEST_F(AddressOverrideWindow, EachTypeShowsItsControls) {
  Run("insert into Address_Overrides (Person_ID, Override_Type, Addr_Desc, Route) values (7, 'O', "
      "'A', 'R1')");
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Alternate Addresses");
  EXPECT_TRUE(OverrideChild<QPushButton>(Dialog, "ButtonClose")->isDefault());
  EXPECT_EQ(OverrideChild<QLabel>(Dialog, "LabelCityStateZip")->text(), "City State Zip:");
  EXPECT_FALSE(OverrideChild<QLineEdit>(Dialog, "wwDBLookupComboDlgZIP")->isHidden());
  EXPECT_TRUE(OverrideChild<QLineEdit>(Dialog, "wwDBEditPostal")->isHidden());
  auto* Description = OverrideChild<QComboBox>(Dialog, "wwDBComboBoxDescription");
  ASSERT_EQ(Description->count(), 2);
  EXPECT_EQ(Description->itemText(1), "Mailing Address");
  // One line per type code: whether the single date, the weekday, the start and expiry pair, and
  // the delivery controls (directions and route) should show. M shows none of them.
  struct Case {
    const char* Type;
    bool SingleDate, Weekday, Period, Delivery;
  } Cases[] = {{"O", false, true, true, true},
               {"T", false, false, true, true},
               {"D", true, false, false, true},
               {"M", false, false, false, false}};
  auto* TypeCombo = OverrideChild<QComboBox>(Dialog, "wwDBComboBoxType");
  // All types run through the same dialog, so each choice must also undo the one before: D brings
  // out the single date and hides the period that T showed, and M hides everything again.
  for (const Case& C : Cases) {
    Choose(TypeCombo, C.Type);
    // isHidden tells whether the control itself was hidden, whatever the state of its parents.
    EXPECT_EQ(!OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerDelivDate")->isHidden(),
              C.SingleDate)
        << C.Type;
    EXPECT_EQ(!OverrideChild<QComboBox>(Dialog, "wwDBComboBoxDOW")->isHidden(), C.Weekday)
        << C.Type;
    EXPECT_EQ(!OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerEffDate")->isHidden(),
              C.Period)
        << C.Type;
    EXPECT_EQ(!OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerExpDate")->isHidden(),
              C.Period)
        << C.Type;
    EXPECT_EQ(!OverrideChild<QTextEdit>(Dialog, "wwDBRichEditDirections")->isHidden(), C.Delivery)
        << C.Type;
    EXPECT_EQ(!OverrideChild<QComboBox>(Dialog, "wwDBLookupComboRoute")->isHidden(), C.Delivery)
        << C.Type;
    EXPECT_EQ(!OverrideChild<QLabel>(Dialog, "LabelRoute")->isHidden(), C.Delivery) << C.Type;
  }
  // Choosing types left the row with unsaved changes, so closing asks. Cancel here gives up the
  // changes and still lets the dialog close.
  Prompt.Expect(pkConfirmation, SaveAddressQuestionText, paCancel);
  OverrideChild<QPushButton>(Dialog, "ButtonClose")->click();
  // M was the last type chosen, so reading O back shows that none of the choices was written.
  EXPECT_EQ(Overrides(), Rows{"O|||||R1|"}) << "Cancel keeps the stored row";
}

TEST_F(AddressOverrideWindow, WithoutRowsOnlyAddIsOpen) {
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  EXPECT_TRUE(OverrideChild<QPushButton>(Dialog, "ButtonAdd")->isEnabled());
  // Duplicate, delete and save each need a current row, and person 7 has none here.
  for (const char* Name : {"ButtonDuplicate", "ButtonDelete", "NavigatorPost"})
    EXPECT_FALSE(OverrideChild<QPushButton>(Dialog, Name)->isEnabled()) << Name;
  // The actions are objects apart from the buttons and can be triggered without them, so their
  // state is checked separately.
  for (const char* Name : {"ActionDuplicateAddress", "ActionDeleteAddress",
                           "ActionLocateAddressForSpecificDate", "ActionOpenMapWindow",
                           "ActionPrintDeliveryDirections"})
    EXPECT_FALSE(OverrideChild<QAction>(Dialog, Name)->isEnabled()) << Name;
  EXPECT_FALSE(OverrideChild<QLineEdit>(Dialog, "DBEditAddress1")->isEnabled());
}

TEST_F(AddressOverrideWindow, AddStartsTomorrowAndSavesOnlyWhenComplete) {
  // SetUp gives household 0. A client in household 4 gets the extra notice on Add and nothing else
  // different.
  Run("update Clients set HOUSEHOLD_ID = 4");
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  Prompt.Expect(pkInformation, HouseholdAddNoticeText);
  OverrideChild<QPushButton>(Dialog, "ButtonAdd")->click();
  EXPECT_EQ(OverrideChild<QComboBox>(Dialog, "wwDBComboBoxType")->currentData().toString(), "O");
  // A fixed date can be expected because the fixture fixes today's date; the start is the day
  // after it.
  EXPECT_EQ(OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerEffDate")->date(),
            QDate(2026, 12, 15));
  EXPECT_TRUE(OverrideChild<QLineEdit>(Dialog, "DBEditAddress1")->isEnabled());
  // The grid already counts the new row, although the table is still empty until the save below
  // goes through.
  EXPECT_EQ(OverrideChild<QTableWidget>(Dialog, "wwDBGridOverrides")->rowCount(), 1);

  Type(OverrideChild<QLineEdit>(Dialog, "DBEditAddress1"), "12 Elm Street");
  // The checks stop at the first failure. Route and weekday are both missing now, but only the
  // route warning is expected; the weekday one comes once R2 is chosen.
  Prompt.Expect(pkWarning, RouteRequiredText);
  EXPECT_FALSE(Dialog.PostPending());
  Choose(OverrideChild<QComboBox>(Dialog, "wwDBLookupComboRoute"), "R2");
  Prompt.Expect(pkWarning, WeekdayRequiredText);
  EXPECT_FALSE(Dialog.PostPending());
  EXPECT_TRUE(Overrides().empty()) << "a refused save writes nothing";
  // An expiry not after the start is refused, and the row stays being edited.
  OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerExpDate")->setDate(QDate(2026, 12, 15));
  // With route and weekday filled in, the order of the dates is the only thing left to refuse.
  // Start and expiry are both 12/15/2026, so equal dates fail too, while 1/31/2027 passes below.
  Choose(OverrideChild<QComboBox>(Dialog, "wwDBComboBoxDOW"), "WED");
  Prompt.Expect(pkWarning, ExpiryOrderText);
  EXPECT_FALSE(Dialog.PostPending());
  OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerExpDate")->setDate(QDate(2027, 1, 31));
  EXPECT_TRUE(Dialog.PostPending());
  // The empty place after WED is the single date, which a weekday address leaves unset.
  EXPECT_EQ(Overrides(), Rows{"O|WED||12/15/2026|1/31/2027|R2|12 Elm Street"});
  EXPECT_FALSE(OverrideChild<QPushButton>(Dialog, "ButtonAdd")->isHidden());
  // Nothing pending: closing asks nothing.
  OverrideChild<QPushButton>(Dialog, "ButtonClose")->click();
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  // The position is kept under the dialog's key.
  std::ifstream Ini(Module().UserIniFileName());
  // The click on Close has already written the file by now. The extra parentheses around the first
  // iterator keep the line from being read as a function declaration.
  const std::string Saved((std::istreambuf_iterator<char>(Ini)), std::istreambuf_iterator<char>());
  EXPECT_NE(Saved.find("AddressOverride="), std::string::npos);
}

TEST_F(AddressOverrideWindow, TypeChangeClearsTheDatesTheTypeDoesNotUse) {
  Run("insert into Address_Overrides (Person_ID, Override_Type, DOW, Effective_Date, Expire_Date, "
      "Route) values (7, 'T', '', cast('2026-12-01' as date), cast('2026-12-31' as date), 'R1')");
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  // The stored row is a temporary one running from 12/1 to 12/31/2026; a single-date address uses
  // neither end, so both must go.
  Choose(OverrideChild<QComboBox>(Dialog, "wwDBComboBoxType"), "D");
  // The text is trimmed so that a date edit showing only blanks counts as empty.
  EXPECT_EQ(OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerEffDate")->text().trimmed(), "");
  // A single date without its date falls to the effective-date check.
  Prompt.Expect(pkWarning, EffectiveRequiredText);
  EXPECT_FALSE(Dialog.PostPending());
  OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerDelivDate")->setDate(QDate(2026, 12, 24));
  // OK saves the pending row as part of closing, the counterpart of Cancel, which drops it.
  Prompt.Expect(pkConfirmation, SaveAddressQuestionText, paOK);
  OverrideChild<QPushButton>(Dialog, "ButtonClose")->click();
  // Only 12/24/2026 is left, in the single-date place; the start and expiry places are empty in
  // the table too, not just on screen.
  EXPECT_EQ(Overrides(), Rows{"D||12/24/2026|||R1|"});
}

TEST_F(AddressOverrideWindow, DuplicateStopsAtTheChecksWithTheCopiedAddress) {
  // Every field that matters to copying has a value here, so a field left out of the copy shows up
  // as empty or zero below.
  Run("insert into Address_Overrides (Person_ID, Override_Type, DOW, Effective_Date, Addr_Desc, "
      "Address1, City, State, ZIP, Phone_Desc, Phone, Route, Stop, Directions) values (7, 'O', "
      "'MON', cast('2026-12-01' as date), 'Daughter', '5 Oak Lane', 'Springfield', 'IL', '62701', "
      "'Cell', '555-123-4567', 'R2', 7, 'Ring twice')");
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  // The click itself tries to save the copy. No start date was carried over, so the save stops at
  // this warning and the copy stays on screen to be completed.
  Prompt.Expect(pkWarning, EffectiveRequiredText);
  OverrideChild<QPushButton>(Dialog, "ButtonDuplicate")->click();
  // The copy exists only as a pending insert, which is why the count further down is still 1.
  EXPECT_EQ(Dialog.QueryGetAddrOverrides().State(), cairn::dsInsert);
  EXPECT_EQ(OverrideChild<QLineEdit>(Dialog, "DBEditAddress1")->text(), "5 Oak Lane");
  EXPECT_EQ(OverrideChild<QLineEdit>(Dialog, "DBEditPhone")->text(), "555-123-4567");
  EXPECT_EQ(OverrideChild<QComboBox>(Dialog, "wwDBLookupComboRoute")->currentData().toString(), "R2");
  EXPECT_EQ(OverrideChild<QTextEdit>(Dialog, "wwDBRichEditDirections")->toPlainText(), "Ring twice");
  // Type, description, stop and dates are not copied.
  EXPECT_EQ(OverrideChild<QComboBox>(Dialog, "wwDBComboBoxDescription")->currentText(), "");
  // The source row has stop 7, so 0 shows that the copy begins with its own empty stop.
  EXPECT_EQ(OverrideChild<QDoubleSpinBox>(Dialog, "wwDBSpinEditStop")->value(), 0);
  EXPECT_EQ(Column("select count(*) from Address_Overrides"), Rows{"1"});
  // Completed, the copy saves.
  Choose(OverrideChild<QComboBox>(Dialog, "wwDBComboBoxType"), "T");
  // A temporary address needs no weekday, so with the route copied the start date is all that was
  // missing.
  OverrideChild<TDBDateEdit>(Dialog, "wwDBDateTimePickerEffDate")->setDate(QDate(2027, 2, 1));
  EXPECT_TRUE(Dialog.PostPending());
  // The source comes first, having the lower Record_ID, and keeps its type, weekday and date. The
  // copy shares only its route and street among these fields.
  EXPECT_EQ(Overrides(), (Rows{"O|MON||12/1/2026||R2|5 Oak Lane", "T|||2/1/2027||R2|5 Oak Lane"}));
  EXPECT_EQ(OverrideChild<QTableWidget>(Dialog, "wwDBGridOverrides")->rowCount(), 2);
}

TEST_F(AddressOverrideWindow, ZipFillsCityAndStateDirectionsOpenLarger) {
  Run("insert into Zips (ZIP, CITY, ST) values ('60137', 'Glen Ellyn', 'IL')");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Route, Directions) "
      "values (7, 'T', cast('2026-12-01' as date), 'R1', 'Ring twice')");
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  auto* Zip = OverrideChild<QLineEdit>(Dialog, "wwDBLookupComboDlgZIP");
  Type(Zip, "60137");
  // Type sends textEdited only. editingFinished, which Qt sends on Enter or when the field loses
  // focus, has to be sent separately to start the lookup.
  emit Zip->editingFinished();
  EXPECT_EQ(OverrideChild<QLineEdit>(Dialog, "DBEditCity")->text(), "Glen Ellyn");
  EXPECT_EQ(OverrideChild<QLineEdit>(Dialog, "DBEditState")->text(), "IL");
  // A ZIP not on the list leaves the city as typed.
  Type(Zip, "99999");
  // 99999 is not in Zips, so the lookup finds nothing to fill in; the ZIP itself is kept, as the
  // stored row shows at the end.
  emit Zip->editingFinished();
  EXPECT_EQ(OverrideChild<QLineEdit>(Dialog, "DBEditCity")->text(), "Glen Ellyn");

  // The first pass turns the editor down after changing its text, the second accepts it. The
  // second pass again expects plain "Ring twice" on opening, which proves that the refused change
  // was thrown away.
  for (const bool OK : {false, true}) {
    // The hook stands in for running the editor as a modal window, and its return value plays the
    // part of OK or Cancel.
    Dialog.ShowDirectionsEditor = [OK](TFormRichTextEditor& Editor) {
      EXPECT_EQ(Editor.windowTitle(), "Edit Address Override Directions");
      EXPECT_EQ(Editor.Editor().toPlainText(), "Ring twice");
      QTextCursor Cursor(Editor.Editor().document());
      Cursor.movePosition(QTextCursor::End);
      // The added words are bold so that the text has formatting which a plain-text save would
      // lose.
      QTextCharFormat Bold;
      Bold.setFontWeight(QFont::Bold);
      Cursor.insertText(", side door", Bold);
      return OK;
    };
    // A QTextEdit gets its mouse events through its viewport, so the double click is sent there
    // and not to the edit itself.
    QTest::mouseDClick(OverrideChild<QTextEdit>(Dialog, "wwDBRichEditDirections")->viewport(),
                       Qt::LeftButton);
  }
  EXPECT_EQ(OverrideChild<QTextEdit>(Dialog, "wwDBRichEditDirections")->toPlainText(),
            "Ring twice, side door");
  EXPECT_TRUE(Dialog.PostPending());
  // Directions comes first in the select, so the joined row must begin with the rich text mark,
  // and the bar before Glen Ellyn marks the end of that field.
  const Rows Stored = Column("select Directions, City, State, ZIP from Address_Overrides");
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(Stored[0].rfind("{\\rtf", 0), 0u) << "the bold part keeps the text rich";
  EXPECT_NE(Stored[0].find("side door"), std::string::npos);
  EXPECT_NE(Stored[0].find("|Glen Ellyn|IL|99999"), std::string::npos);
}

TEST_F(AddressOverrideWindow, DeleteAsksAndTellsTheHousehold) {
  Run("update Clients set HOUSEHOLD_ID = 4");
  // Each value carries its own SQL quotes because it is pasted straight into the statement.
  for (const char* Address : {"'First'", "'Second'"})
    Run(std::string("insert into Address_Overrides (Person_ID, Override_Type, Route, Address1) "
                    "values (7, 'M', '', ") + Address + ")");
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  // Cancel leads to no household notice, so the question is the only prompt expected.
  Prompt.Expect(pkConfirmation, DeleteAddressQuestionText, paCancel);
  OverrideChild<QPushButton>(Dialog, "ButtonDelete")->click();
  EXPECT_EQ(Column("select Address1 from Address_Overrides order by Address1"),
            (Rows{"First", "Second"}));
  // Moves off the first row, so that deleting the selected row can be told from deleting the first
  // one.
  OverrideChild<QTableWidget>(Dialog, "wwDBGridOverrides")->selectRow(1);
  Prompt.Expect(pkConfirmation, DeleteAddressQuestionText, paOK);
  // Prompts are expected in the order they appear: the question first, and the notice only after
  // OK.
  Prompt.Expect(pkInformation, HouseholdDeleteNoticeText);
  OverrideChild<QPushButton>(Dialog, "ButtonDelete")->click();
  EXPECT_EQ(Column("select Address1 from Address_Overrides"), Rows{"First"});
  EXPECT_EQ(OverrideChild<QTableWidget>(Dialog, "wwDBGridOverrides")->rowCount(), 1);
}

TEST_F(AddressOverrideWindow, LocateFindsTheAddressInForceOnTheDate) {
  // Thursday 12/17/2026: the single date beats the Thursday address, which beats the temporary.
  Run("insert into Address_Overrides (Person_ID, Override_Type, Effective_Date, Route, Address1) "
      "values (7, 'T', cast('2026-12-01' as date), 'R1', 'Temporary')");
  // Neither this row nor the temporary one has an expiry, so both stay in force from 12/1/2026 on.
  Run("insert into Address_Overrides (Person_ID, Override_Type, DOW, Effective_Date, Route, "
      "Address1) values (7, 'O', 'THU', cast('2026-12-01' as date), 'R1', 'Thursdays')");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Deliv_Date, Route, Address1) "
      "values (7, 'D', cast('2026-12-17' as date), 'R1', 'Once')");
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  // 12/24 is also a Thursday, but the single date does not match it, so the weekday address wins.
  // 12/16 is a Wednesday and leaves only the temporary one. 11/30 comes before both start dates
  // and finds nothing.
  struct Case {
    QDate Date;
    const char* Address;  // nullptr: none in force
  } Cases[] = {{QDate(2026, 12, 17), "Once"},
               {QDate(2026, 12, 24), "Thursdays"},
               {QDate(2026, 12, 16), "Temporary"},
               {QDate(2026, 11, 30), nullptr}};
  for (const Case& C : Cases) {
    // The hook picks the date in place of the user. It refers to C, which lives until this pass of
    // the loop ends, and the action runs within that pass.
    Dialog.ShowLocateDate = [&C](TFormDateSelectionBase& D) {
      EXPECT_EQ(D.windowTitle(), "Select a date for the address");
      D.SetSelectedDate(TFormDateSelectionBase::FromQDate(C.Date));
      return true;
    };
    // Goes back to the first row, Temporary, so that the address found by the previous pass cannot
    // be taken for this one's result.
    OverrideChild<QTableWidget>(Dialog, "wwDBGridOverrides")->selectRow(0);
    if (!C.Address) Prompt.Expect(pkWarning, NoOverrideForDateText);
    Dialog.ActionLocateAddressForSpecificDateExecute();
    // When nothing is in force the dialog stays on the row it was on, so Temporary is expected
    // again; the warning is what tells this case from the 12/16 match.
    EXPECT_EQ(OverrideChild<QLineEdit>(Dialog, "DBEditAddress1")->text(), C.Address ? C.Address : "Temporary")
        << C.Date.toString().toStdString();
  }
}

TEST_F(AddressOverrideWindow, MapTakesTheShownAddressOnlyForItsChoice) {
  // The map window would otherwise need a real browser view. This one records the addresses it is
  // given, and it must be set before the map is opened.
  SetWebViewFactory([](QWidget* Parent) { return std::make_unique<TRecordingWebView>(Parent); });
  // AXXX, CXXX, SXXX and ZXXX are replaced by street, city, state and ZIP.
  Run("update Config set MAPPING = 'Q', MAPPING_URL = 'https://maps.example/?q=AXXX,CXXX,SXXX,ZXXX'");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Route, Address1, City, State, ZIP) "
      "values (7, 'M', '', '12 Elm & Main', 'Glen Ellyn', 'IL', '60137')");
  OpenClient();
  TFormAddressOverride Dialog(Module(), nullptr);
  Dialog.show();
  std::vector<std::string> Addresses;
  Dialog.ShowMap = [&](TFormMappedAddress& Map) {
    Map.show();
    // The cast holds because the factory above makes this type. The list is copied out here, since
    // the map window belongs to the dialog and is used only inside the hook.
    Addresses = static_cast<TRecordingWebView&>(Map.WebView()).Addresses();
  };
  Dialog.ActionOpenMapWindowExecute();
  // Spaces turn into plus signs and the ampersand into %26, so that it cannot split the query; the
  // commas come from the template.
  EXPECT_EQ(Addresses, std::vector<std::string>{
                           "https://maps.example/?q=12+Elm+%26+Main,Glen+Ellyn,IL,60137"});
  // The setting changes while the dialog stays open, so the next opening has to read it afresh.
  Run("update Config set MAPPING = 'G'");
  Dialog.ActionOpenMapWindowExecute();
  // The list still held the first address, so it is empty only if the hook ran again and the view
  // was given none.
  EXPECT_TRUE(Addresses.empty());
  // The factory is shared by the whole program, so it is removed before other tests run.
  SetWebViewFactory({});
}

TEST_F(AddressOverrideWindow, DirectionsPrintTheCurrentAddressWithTheOlderTemplate) {
  Run("insert into Address_Overrides (Person_ID, Override_Type, Route, Address1) values (7, 'M', "
      "'', 'First')");
  Run("insert into Address_Overrides (Person_ID, Override_Type, Route, Address1) values (7, 'M', "
      "'', 'Second')");
  OpenClient();
  TReportPort Report;
  TRecordingPrinter Printer;
  // The recorder is attached before the dialog gets the port, and it keeps each report instead of
  // printing it.
  Printer.Attach(Report);
  TFormAddressOverride Dialog(Module(), &Report);
  Dialog.show();
  // The answer is fixed so that the test does not depend on a printer being installed.
  Dialog.HasPrinter = [] { return true; };
  Dialog.ShowDirectionsOptions = [](TFormDeliveryDirectionsOptions& Options) {
    Options.RadioButtonPrinter()->setChecked(true);
    return true;
  };
  std::string Folder = Module().CairnDatabase1.Directory();
  // The warning is compared as a whole, so the folder is given forward slashes to match the path
  // in the message.
  std::replace(Folder.begin(), Folder.end(), '\\', '/');
  const std::string Older = (std::filesystem::path(Folder) / "OneClientOverrideDirections040406.rtm").string();
  // The template does not exist yet, so the report stops at the warning and nothing reaches the
  // printer.
  Prompt.Expect(pkWarning, "The report template " + Older + " could not be found.");
  Dialog.ActionPrintDeliveryDirectionsExecute();
  EXPECT_TRUE(Printer.Printed.empty());

  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the next print looks for it. Its content does not matter to the recorder.
  std::ofstream(Older) << "template";
  // With the second row current, printing the first address or both of them would fail the checks
  // below.
  OverrideChild<QTableWidget>(Dialog, "wwDBGridOverrides")->selectRow(1);
  Dialog.ActionPrintDeliveryDirectionsExecute();
  ASSERT_EQ(Printer.Printed.size(), 1u);
  EXPECT_EQ(Printer.Printed[0].TemplateFile, Older);
  EXPECT_EQ(Printer.Printed[0].Device, rdPrinter);
  // at() throws if the report carries no such pipeline, and the size check below guards the access
  // to its first row.
  const std::vector<std::string>& Printed = Printer.Printed[0].Rows.at("DBPipelineAddressOverride");
  ASSERT_EQ(Printed.size(), 1u) << "the current address only";
  EXPECT_NE(Printed[0].find("Second"), std::string::npos);
  // The dialog's rows stay open after the report.
  EXPECT_TRUE(Dialog.QueryGetAddrOverrides().Active());
}

}  // namespace
}  // namespace bv
