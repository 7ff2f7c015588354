// The NAPIS entry form: its controls follow the visible fields, their types and pages, the
// drop-downs offer the agency's choices, typing edits the screening, and it prints.
#include "refdata/ui/form_edit_napis.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app/data_module1.h"
#include "app/report_port.h"
#include "app/report_template.h"
#include "app/ui/db_check_box.h"
#include "app/ui/db_combo_box.h"
#include "app/ui/db_date_edit.h"
#include "app/ui/db_rich_edit.h"
#include "deliveries/ui/form_report_destination.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "refdata/ui/db_calculator.h"
#include "refdata/visible_fields_rules.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

// The tests here run the screening entry form against a signed-in test database holding one client
// and one screening. SetUp stores a visible-field setting in Config, opens the shared QueryNAPIS
// and applies the setting to that query's fields. This must come before a test constructs the
// form, because the form lays out its controls from those fields while it is being built. The
// tests then find controls by object name, drive them with simulated keys and clicks, and check
// the outcome in the query's pending record or in the table through a second query.
class EditNAPIS : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    SignIn("A");
    Run("insert into Clients (PERSON_ID, CLIENT_ID, FIRST_NAME, LAST_NAME) values (7, '7.0', "
        "'Ann', 'Bell')");
    Run("insert into NAPIS (Record_ID, Person_ID, Case_Manager, DEMO_CHBOX_Rural, "
        "HEAD_DATE__Assessment_Date, FOOT_FLOAT_Total_Score, DEMO_CRNCY_Annual_Income) values (3, "
        "7, "
        "'Nina', 'Y', '2026-03-02', 12, 1250.5)");
    // The male row goes in before the female one, yet the first test expects "Female" on top, so
    // the drop-down's order does not come from the order of insertion.
    for (const char* Row : {"'NAPIS', 'DEMO_COMBO_GENDER', 'M', 'Male'",
                            "'NAPIS', 'DEMO_COMBO_GENDER', 'F', 'Female'"})
      Run(std::string("insert into Custom_Lookup_Choices (Dialogue, Field_Name, Field_Code, "
                      "Field_Choice) values (") +
          Row + ")");
    // The setting's pages; only the fields it names show.
    const std::string Setting =
        "Manager\tCASE_MANAGER\t6\r\nAssessed\tHEAD_DATE__ASSESSMENT_DATE\t0\r\n"
        "Gender\tDEMO_COMBO_GENDER\t1\r\nRural\tDEMO_CHBOX_RURAL\t1\r\n"
        "Living\tDEMO_STRNG_LIVING_SITUATION_DESC\t1\r\nComments\tGENL_MEMO__COMMENTS\t5\r\n"
        "Vision\tHLTH_COMBO_VISION\t5\r\nTotal\tFOOT_FLOAT_TOTAL_SCORE\t7\r\n"
        "Income\tDEMO_CRNCY_ANNUAL_INCOME\t1\r\n"
        "Updated\tLAST_UPDATED\t7\r\n";
    // The setting is written through the module's own Config table, so the stored text and the
    // lines applied to the query further down come from the same string and cannot drift apart.
    cairn::TCairnTable& Config = *Module().TableConfig;
    Module().OpenTable(Config, false);
    Config.Edit();
    Config.FieldByName("ADL_VISIBLE_FIELDS")->SetAsString(Setting);
    Config.Post();
    // The fields, labels and order as the main window applies the setting.
    Module().OpenTable(Module().Table("TableClients"), false);
    cairn::TCairnQuery& List = NAPIS();
    // The query is opened before the lines are applied, and it stays open for the test, which
    // builds its form on the same query object.
    Module().OpenQuery(List);
    ApplyVisibleFieldLines(List, SettingLines(Setting), &List);
  }
  cairn::TCairnQuery& NAPIS() { return Module().Query("QueryNAPIS"); }
  std::string Value(const std::string& SQL) {
    cairn::TCairnQuery& Q = Module().Query("QueryGeneric");
    Q.Close();
    Q.SetSQLText(SQL);
    Q.Open();
    const std::string Text = Q.Eof() ? "<none>" : Q.Fields()[0]->AsString();
    Q.Close();
    return Text;
  }
  // The page and row of a control in its place's grid.
  static std::pair<QWidget*, int> Where(QWidget* Control) {
    // The control's parent is taken as its place, and that parent must have a grid layout: with
    // another layout the cast gives null and the next call would fail.
    QWidget* Place = Control->parentWidget();
    auto* Grid = qobject_cast<QGridLayout*>(Place->layout());
    int Row = -1, Column = -1, RowSpan = 0, ColumnSpan = 0;
    // Qt counts grid rows from 0 and the tests count from 1, so a control in the first grid row is
    // reported as row 1. A control the layout does not hold leaves Row at -1 and is reported as
    // row 0.
    Grid->getItemPosition(Grid->indexOf(Control), &Row, &Column, &RowSpan, &ColumnSpan);
    return {Place, Row + 1};
  }
};

TEST_F(EditNAPIS, EachVisibleFieldHasItsControlOnItsPage) {
  TFormEditNAPIS Editor(Module());
  Editor.show();
  EXPECT_EQ(Editor.windowTitle(), "Manage NAPIS Entry");
  EXPECT_EQ(Editor.Pages()->count(), 6);
  EXPECT_EQ(Editor.Pages()->tabText(5), "&Other Factors");
  // The case manager sits on the header whatever its page; the last update is never shown.
  auto* Manager = Editor.findChild<TDBComboBox*>("wwDBComboBoxCase_Manager");
  ASSERT_NE(Manager, nullptr);
  // The setting puts CASE_MANAGER on 6, but the control is expected in place 0.
  EXPECT_EQ(Where(Manager).first, Editor.Place(0));
  // LAST_UPDATED is named in the setting with place 7, so its missing control shows that being
  // listed is not enough for this field.
  EXPECT_EQ(Editor.findChild<QWidget*>("DBEditLast_Updated"), nullptr);
  auto* Date = Editor.findChild<TDBDateEdit*>("RzDBDateTimeEditHEAD_DATE__Assessment_Date");
  ASSERT_NE(Date, nullptr);
  // Row 2, because the case manager comes earlier in the setting and already takes row 1 of the
  // same place.
  EXPECT_EQ(Where(Date), std::make_pair(Editor.Place(0), 2));
  EXPECT_EQ(Date->width(), 150);
  // The drop-down offers the agency's choices, showing the choice and storing the code.
  auto* Gender = Editor.findChild<TDBComboBox*>("wwDBComboBoxDEMO_COMBO_Gender");
  ASSERT_NE(Gender, nullptr);
  EXPECT_EQ(Where(Gender), std::make_pair(Editor.Place(1), 1));
  ASSERT_EQ(Gender->count(), 2);
  EXPECT_EQ(Gender->itemText(0), "Female");
  EXPECT_EQ(Gender->itemData(0).toString(), "F");
  // SetUp adds choices for the gender field alone, so the vision drop-down exists but has nothing
  // to offer.
  EXPECT_EQ(Editor.findChild<QComboBox*>("wwDBComboBoxHLTH_COMBO_Vision")->count(), 0);
  auto* Rural = Editor.findChild<TDBCheckBox*>("DBCheckBoxDEMO_CHBOX_Rural");
  ASSERT_NE(Rural, nullptr);
  EXPECT_TRUE(Rural->isChecked());
  // The caption is not on the check box itself.
  EXPECT_EQ(Rural->text(), "");
  auto* Living = Editor.findChild<QLineEdit*>("DBEditDEMO_STRNG_Living_Situation_Desc");
  EXPECT_EQ(Living->width(), 600) << "six times a display width of 100";
  // A control's label is found by the word "Label" followed by the control's own object name, and
  // its text is the first part of the setting's line.
  auto* Label = Editor.findChild<QLabel*>("LabelDBEditDEMO_STRNG_Living_Situation_Desc");
  EXPECT_EQ(Label->text(), "Living");
  // The memo takes three rows of the health page.
  auto* Memo = Editor.findChild<TDBRichEdit*>("DBMemoGENL_MEMO__Comments");
  EXPECT_EQ(Where(Memo), std::make_pair(Editor.Place(5), 1));
  // Comments and vision share page 5 in that order: the memo starts in row 1 and covers rows 1 to
  // 3, so the next control begins in row 4.
  EXPECT_EQ(Where(Editor.findChild<QWidget*>("wwDBComboBoxHLTH_COMBO_Vision")).second, 4);
  EXPECT_EQ(Where(Editor.findChild<QWidget*>("DBEditFOOT_FLOAT_Total_Score")).first,
            Editor.Place(7));

  // Typing edits the screening; the check box stores "N" when cleared.
  Living->setFocus();
  QTest::keyClicks(Living, "Alone");
  // Typing alone has to move the query from browsing to editing; nothing in the test calls Edit.
  EXPECT_EQ(NAPIS().State(), cairn::dsEdit);
  QTest::mouseClick(Rural, Qt::LeftButton);
  EXPECT_EQ(NAPIS().FieldByName("DEMO_CHBOX_Rural")->AsString(), "N");
  // Cancel has to drop the whole pending record: the query returns to browsing and the rural field
  // reads "Y" again, although the click had already put "N" into it.
  QTest::mouseClick(Editor.findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
  EXPECT_EQ(NAPIS().State(), cairn::dsBrowse);
  EXPECT_EQ(NAPIS().FieldByName("DEMO_CHBOX_Rural")->AsString(), "Y");
  EXPECT_FALSE(Editor.isVisible());
}

TEST_F(EditNAPIS, MoneyFieldsAreCurrencyEditsWithTheirCalculator) {
  TFormEditNAPIS Editor(Module());
  Editor.show();
  // The window must be on screen and active before the edit is given the focus, since Qt delivers
  // focus to a widget of the active window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Editor));
  QApplication::setActiveWindow(&Editor);
  auto* Income = Editor.findChild<TDBCalculator*>("DBCalculatorDEMO_CRNCY_Annual_Income");
  ASSERT_NE(Income, nullptr);
  EXPECT_EQ(Where(Income).first, Editor.Place(1));
  EXPECT_EQ(Income->width(), 145);
  EXPECT_EQ(Income->text(), "1250.50") << "two decimals shown";
  // Typed: letters, a second point and a third decimal are refused as they are typed.
  Income->setFocus();
  Income->selectAll();
  // Key by key: "12" is taken, "a" refused, "3.4" taken, the second point refused, "5" taken as
  // the second decimal, then "6" and "x" refused, which leaves 123.45.
  QTest::keyClicks(Income, "12a3.4.56x");
  EXPECT_EQ(Income->text(), "123.45");
  // The calculator from the amount: times 2, Enter puts the result into the edit.
  QTest::keyClick(Income, Qt::Key_Down, Qt::AltModifier);
  QLineEdit* Display = Income->CalculatorDisplay();
  ASSERT_NE(Display, nullptr);
  EXPECT_EQ(Display->text(), "123.45");
  QWidget* Popup = Display->window();
  QTest::keyClicks(Popup, "*2=");
  // 123.45 times 2 is shown as 246.9: the calculator drops the trailing zero that the edit would
  // show.
  EXPECT_EQ(Display->text(), "246.9");
  QTest::mouseClick(Popup->findChild<QPushButton*>("CalculatorKey+"), Qt::LeftButton);
  QTest::mouseClick(Popup->findChild<QPushButton*>("CalculatorKey1"), Qt::LeftButton);
  // Return finishes the pending addition without "=" being pressed: 246.9 + 1 = 247.9, which the
  // edit shows as 247.90.
  QTest::keyClick(Popup, Qt::Key_Return);
  // A null display means that the calculator is closed. The earlier Display and Popup pointers
  // must not be used from here on, which is why Popup is fetched anew when the calculator opens
  // again.
  EXPECT_EQ(Income->CalculatorDisplay(), nullptr) << "closed";
  EXPECT_EQ(Income->text(), "247.90");
  EXPECT_DOUBLE_EQ(NAPIS().FieldByName("DEMO_CRNCY_Annual_Income")->AsFloat(), 247.9);
  // Escape closes it and changes nothing; a division by zero is said and keeps the amount.
  Income->ShowCalculator();
  Popup = Income->CalculatorDisplay()->window();
  QTest::keyClicks(Popup, "/0");
  // After the failed division the calculator stays open with the message in its display, so Escape
  // is still needed to close it.
  QTest::keyClick(Popup, Qt::Key_Return);
  EXPECT_EQ(Income->CalculatorDisplay()->text(), "Cannot divide by zero");
  QTest::keyClick(Popup, Qt::Key_Escape);
  EXPECT_EQ(Income->CalculatorDisplay(), nullptr);
  EXPECT_EQ(Income->text(), "247.90");
  QTest::mouseClick(Editor.findChild<QPushButton*>("ButtonOK"), Qt::LeftButton);
  // The test posts the record itself after OK, because the following check reads the table through
  // another query and not the pending record.
  NAPIS().Post();
  EXPECT_EQ(Value("select DEMO_CRNCY_Annual_Income from NAPIS where Record_ID = 3"), "247.9");
}

TEST_F(EditNAPIS, TheLayoutIsMadeOnceUntilTheFormIsRebuilt) {
  TFormEditNAPIS Editor(Module());
  // The control is found before show is called, so the constructor has already made the layout.
  EXPECT_NE(Editor.findChild<QWidget*>("DBCheckBoxDEMO_CHBOX_Rural"), nullptr);
  NAPIS().FieldByName("DEMO_CHBOX_Rural")->SetVisible(false);
  Editor.show();
  EXPECT_NE(Editor.findChild<QWidget*>("DBCheckBoxDEMO_CHBOX_Rural"), nullptr);
  Editor.Rebuild();
  // Widgets released with deleteLater live on until their deferred-delete events are delivered. No
  // event loop runs here, so the events are sent by hand; otherwise findChild could still find the
  // old check box.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Editor.findChild<QWidget*>("DBCheckBoxDEMO_CHBOX_Rural"), nullptr);
}

TEST_F(EditNAPIS, PrintingNeedsTheTemplateAndTheDestination) {
  TFormEditNAPIS Editor(Module());
  TRecordingPrinter Printer;
  Printer.Attach(Editor.Report());
  int Destination = 1;
  bool Accept = true;
  // Stands in for running the dialog modally, which would block the test. Destination and Accept
  // are captured by reference, so changing Accept later changes the answer given to the next
  // print.
  Editor.RunDialog = [&](QDialog& Dialog) {
    auto& D = dynamic_cast<TFormReportDestination&>(Dialog);
    D.SetItemIndex(Destination);
    return int(Accept ? QDialog::Accepted : QDialog::Rejected);
  };
  // The templates are not installed yet, so the first print must stop at this warning. The
  // expectation is set before the call that raises it.
  Prompt.Expect(pkWarning, "Could not locate the report template file:\n\r" + DataDirectory +
                               "/NSI_ADL_Report.rtm");
  Editor.ActionPrintAssessmentExecute();
  EXPECT_TRUE(Printer.Printed.empty());
  InstallReportTemplates(DataDirectory);
  // With the template in place, refusing the destination dialog must still print nothing.
  Accept = false;
  Editor.ActionPrintAssessmentExecute();
  EXPECT_TRUE(Printer.Printed.empty());
  Accept = true;
  // A pending edit is saved first; the screening shown and its client print.
  NAPIS().Edit();
  NAPIS().FieldByName("Case_Manager")->SetAsString("Omar");
  Editor.ActionPrintAssessmentExecute();
  EXPECT_EQ(NAPIS().State(), cairn::dsBrowse);
  ASSERT_EQ(Printer.Printed.size(), 1u);
  const TPrintedReport& Printed = Printer.Printed[0];
  EXPECT_EQ(Printed.TemplateFile, DataDirectory + "/NSI_ADL_Report.rtm");
  EXPECT_EQ(Printed.Device, rdPrinter);
  ASSERT_EQ(Printed.Rows.at("DBPipelineNSIADLIADL").size(), 1u);
  // Finding "Omar" in the printed row shows that the edit was saved before the report read its
  // data, as the row was inserted with "Nina".
  EXPECT_NE(Printed.Rows.at("DBPipelineNSIADLIADL")[0].find("Omar"), std::string::npos);
  EXPECT_NE(Printed.Rows.at("DBPipelineClient")[0].find("Bell"), std::string::npos);
  EXPECT_TRUE(NAPIS().Active()) << "the report leaves the main window's screenings open";
  EXPECT_EQ(Value("select Case_Manager from NAPIS"), "Omar");

  // Calculating saves the pending edit.
  NAPIS().Edit();
  NAPIS().FieldByName("Case_Manager")->SetAsString("Nina");
  Editor.ActionCalcScoresExecute();
  EXPECT_EQ(Value("select Case_Manager from NAPIS"), "Nina");
}

}  // namespace
}  // namespace bv
