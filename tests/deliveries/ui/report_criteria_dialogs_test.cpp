// The report criteria dialogs and the date-range dialog, driven as staff use them: the label
// selection's codes, diets and settings, the item list, the delivery diet dialog's titles and
// settings, and the date range's restored settings and OK rule.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "deliveries/report_criteria_rules.h"
#include "deliveries/ui/form_date_range.h"
#include "deliveries/ui/form_delivery_diet_criteria.h"
#include "deliveries/ui/form_item_limitation.h"
#include "deliveries/ui/form_label_limit2.h"
#include "engine/support/conversions.h"
#include "tests/deliveries/deliveries_test.h"

namespace bv::testing {
namespace {

// Drives the label, item, diet and date-range dialogs through their own widgets, then checks the
// values they expose, the ini entries they leave and what a second instance restores. Two fixtures
// build on TDeliveriesTest and hand its Module() to each dialog. Dialog instances pass choices to
// one another through an ini file, so a test lets the first go or writes the file before it builds
// the next. The criteria rules are also called directly, without a dialog. Click takes the object
// name of a QPushButton, which must exist in the dialog because the pointer found goes straight to
// mouseClick.
void Click(QWidget& Dialog, const char* Button) {
  QTest::mouseClick(Dialog.findChild<QPushButton*>(Button), Qt::LeftButton);
}

// Adds three diets with ids 1 to 3 to the base data. Their order matters, as the tests tick diets
// by list row and expect titles and masks that follow from the row.
class CriteriaDialogs : public TDeliveriesTest {
 protected:
  void SetUp() override {
    TDeliveriesTest::SetUp();
    int Id = 1;
    // Each line is split at " - ": in "Low Salt - LS" the separator is at 8, so the first 8
    // characters are the description and the text from 11 on, "LS", is the code.
    for (const char* Diet : {"Low Salt - LS", "Renal - RN", "Diabetic - DB"}) {
      const std::string Line = Diet;
      Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (" + std::to_string(Id++) +
          ", '" + Line.substr(0, Line.find(" - ")) + "', '" + Line.substr(Line.find(" - ") + 3) +
          "')");
    }
  }
  // Sets the check state directly instead of clicking; Row must exist, since item() gives null
  // outside the list.
  static void Check(QListWidget& List, int Row) { List.item(Row)->setCheckState(Qt::Checked); }
  // The label dialog keeps its settings in this file, while the diet and date-range dialogs use
  // the module's user ini file.
  std::string DataIni() const { return DataDirectory + "/Brondevalle.ini"; }
};

TEST_F(CriteriaDialogs, TheLabelDialogGivesTheCodeOfEachLimitationAndTheDietsOfSelectedBelow) {
  TFormLabelLimit2 Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Label Selection and Sorting");
  auto* Limit = Dialog.findChild<QComboBox*>("ComboBoxLabelLimit1");
  auto* Group = Dialog.findChild<QGroupBox*>("GroupBoxDietCodes1");
  auto* Any = Dialog.findChild<QRadioButton*>("RadioButtonAny1");
  auto* All = Dialog.findChild<QRadioButton*>("RadioButtonAll1");
  auto* Diets = Dialog.findChild<QListWidget*>("CheckListBoxDietRestrictions1");
  ASSERT_TRUE(Limit && Group && Any && All && Diets);
  EXPECT_EQ(Any->toolTip(), "Diabetic OR Kosher");
  // Indexed by the row of the limitation combo: row 0 gives a blank, not an empty string, row 3
  // gives "S" and row 13 gives "9".
  const char* Codes[] = {" ", "A", "D", "S", "I", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  ASSERT_EQ(Limit->count(), 14);
  EXPECT_EQ(Limit->itemText(13), "Any diet restriction other than Special Meal 3");
  // cLimit follows the combo at once, before OK. Row 3 is the one that enables the diet group and
  // preselects Any; the step to row 4 shows that leaving it clears the choice again.
  for (int I = 0; I < 14; ++I) {
    Limit->setCurrentIndex(I);
    EXPECT_EQ(Dialog.cLimit, Codes[I]) << I;
    EXPECT_EQ(Group->isEnabled(), I == 3) << I;
    EXPECT_EQ(Any->isChecked(), I == 3) << I;
    EXPECT_FALSE(All->isChecked()) << I;
  }
  EXPECT_EQ(Dialog.RzComboBoxSortOrder()->itemText(5), "Diet / Route / Stop");
  // "Selected below" without a diet keeps the dialog open.
  Limit->setCurrentIndex(3);
  Click(Dialog, "ButtonOK");
  EXPECT_TRUE(Dialog.isVisible());
  // Row 2 sets bit 2 of the mask, hence the nDiet of 4 expected after OK.
  Check(*Diets, 2);
  All->setChecked(true);
  Click(Dialog, "ButtonOK");
  EXPECT_FALSE(Dialog.isVisible());
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Dialog.cLimit, "S");
  EXPECT_EQ(Dialog.nDiet, 4);
  EXPECT_TRUE(Dialog.lFilterAll);
  // Cancel gives nothing.
  Dialog.show();
  // A limitation that yields "S" is in place before Cancel, so the empty results show that Cancel
  // clears them.
  Limit->setCurrentIndex(3);
  Click(Dialog, "ButtonCancel");
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Dialog.cLimit, "");
  EXPECT_EQ(Dialog.nDiet, 0);
  EXPECT_FALSE(Dialog.lFilterAll);
}

TEST_F(CriteriaDialogs, TheLabelDialogKeepsItsChoicesAndPlaceInTheDataDirectory) {
  {
    // Neither OK nor Cancel is pressed: the choices must be in the ini file by the time the dialog
    // has gone out of scope.
    TFormLabelLimit2 Dialog(Module());
    Dialog.show();
    Dialog.findChild<QComboBox*>("ComboBoxLabelLimit1")->setCurrentIndex(8);
    Dialog.RzComboBoxSortOrder()->setCurrentIndex(2);
  }
  const TIniFile Ini(DataIni());
  // The combo's row is stored, not its code: row 8 is written as "8" and comes back below as
  // cLimit "4".
  EXPECT_EQ(Ini.ReadString("SetLabelLimit", "LabelLimit", ""), "8");
  EXPECT_EQ(Ini.ReadString("SetLabelLimit", "LabelSortOrder", ""), "2");
  EXPECT_NE(Ini.ReadString("Form_Positions", "SetLabelLimit", ""), "");
  TFormLabelLimit2 Again(Module());
  Again.show();
  EXPECT_EQ(Again.cLimit, "4");
  EXPECT_EQ(Again.RzComboBoxSortOrder()->currentIndex(), 2);
  EXPECT_FALSE(Again.findChild<QGroupBox*>("GroupBoxDietCodes1")->isEnabled());
}

TEST_F(CriteriaDialogs, TheItemDialogListsCodedItemsAndOffersOkWhileOneIsShown) {
  TFormItemLimitation Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Report Item Limitation");
  QComboBox* Items = Dialog.RzComboBoxItems();
  ASSERT_EQ(Items->count(), 3);
  // The list runs by name, not by code: Bread, Soup and Stew carry 11, 10 and 12.
  EXPECT_EQ(Items->itemText(0), "Bread     [11]");
  EXPECT_EQ(Items->itemText(2), "Stew     [12]");
  auto* OK = Dialog.findChild<QPushButton*>("ButtonOK");
  EXPECT_TRUE(OK->isEnabled());
  // Index -1 leaves the combo with no item shown, which is what turns OK off.
  Items->setCurrentIndex(-1);
  EXPECT_FALSE(OK->isEnabled());
  Items->setCurrentIndex(1);
  EXPECT_TRUE(OK->isEnabled());
  Click(Dialog, "ButtonOK");
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Items->currentText(), "Soup     [10]");
}

TEST_F(CriteriaDialogs, TheDeliveryDietDialogTitlesTheReportAndKeepsItsChoicesPerUser) {
  {
    TFormDeliveryDietCriteria Dialog(Module());
    Dialog.show();
    EXPECT_EQ(Dialog.windowTitle(), "Delivery Diet Criteria");
    EXPECT_FALSE(Dialog.RadioGroupDestination()->isVisible());
    EXPECT_FALSE(Dialog.CheckBoxActiveClients()->isVisible());
    EXPECT_TRUE(Dialog.RadioButtonAny()->isChecked()) << "\"Any\" when nothing is stored";
    EXPECT_EQ(Dialog.RzComboBoxSortOrder()->currentIndex(), 0);
    EXPECT_EQ(Dialog.RzComboBoxSortOrder()->itemText(1), "Last Name, First Name");
    Dialog.ClickCheck(0);
    Dialog.ClickCheck(1);
    QTest::keyClicks(Dialog.EditReportTitle(), "Afternoon Snack");
    // The name asked for is matched without regard to case. Each description keeps its trailing
    // blank, so the two ticked diets join as "Low Salt Renal ", and Any puts "One or more of: " in
    // front.
    EXPECT_EQ(Dialog.SetDietRestrictionTitles("REPORTTITLE"), "One or more of: Low Salt Renal ");
    EXPECT_EQ(Dialog.SetDietRestrictionTitles("reportlabel"), "Afternoon Snack");
    EXPECT_EQ(Dialog.SetDietRestrictionTitles("Other"), "");
    Dialog.RadioButtonAll()->setChecked(true);
    EXPECT_EQ(Dialog.SetDietRestrictionTitles("ReportTitle"), "Low Salt Renal ");
    Dialog.RzComboBoxSortOrder()->setCurrentIndex(3);
    Click(Dialog, "ButtonOK");
  }
  const TIniFile Ini(Module().UserIniFileName());
  EXPECT_EQ(Ini.ReadString("FormDeliveryDietCriteria", "SortOrder", ""), "3");
  EXPECT_EQ(Ini.ReadString("FormDeliveryDietCriteria", "AnyOrAll", ""), "All");
  {
    TFormDeliveryDietCriteria Dialog(Module());
    Dialog.show();
    EXPECT_TRUE(Dialog.RadioButtonAll()->isChecked());
    EXPECT_EQ(Dialog.RzComboBoxSortOrder()->currentIndex(), 3);
    Dialog.hide();
  }
  // The temporary has written and is gone before the next dialog reads. A stored value that is
  // neither "Any" nor "All" leaves both buttons off, unlike a missing one, which gives Any.
  TIniFile(Module().UserIniFileName()).WriteString("FormDeliveryDietCriteria", "AnyOrAll", "Both");
  TFormDeliveryDietCriteria Dialog(Module());
  Dialog.show();
  EXPECT_FALSE(Dialog.RadioButtonAny()->isChecked());
  EXPECT_FALSE(Dialog.RadioButtonAll()->isChecked());
}

TEST(ReportCriteriaRules, MasksReuseBitsBeyond32DietsAndDescriptionsKeepTheirBlank) {
  std::vector<bool> Checked(40, false);
  Checked[2] = true;
  EXPECT_EQ(DietMaskOf(Checked), 4);
  // The bit is the index modulo 32: 34 falls on bit 2, already set, and 31 sets the sign bit,
  // giving 0x80000004, a negative int32_t.
  Checked[34] = true;  // bit 2 again
  Checked[31] = true;
  EXPECT_EQ(DietMaskOf(Checked), int32_t(0x80000004u));
  // The cut is made at the dash, so the blank before it stays; a line without a separator comes
  // back whole.
  EXPECT_EQ(DietDescriptionOfLine("Low Salt - LS"), "Low Salt ");
  EXPECT_EQ(DietDescriptionOfLine("No code"), "No code");
  // The prefix needs both Any and more than one diet; with a single diet or with All the
  // descriptions stand alone.
  EXPECT_EQ(SelectedDietsTitle(true, 1, "Renal "), "Renal ");
  EXPECT_EQ(SelectedDietsTitle(true, 2, "Renal Soft "), "One or more of: Renal Soft ");
  EXPECT_EQ(SelectedDietsTitle(false, 2, "Renal Soft "), "Renal Soft ");
  // The valid rows are 0 to 13, so 14 is the first without a code.
  EXPECT_EQ(LabelLimitCode(14), "");
  EXPECT_EQ(StoredIndex("12"), 12);
  EXPECT_EQ(StoredIndex("x1"), 0);
}

class DateRangeDialog : public TDeliveriesTest {
 protected:
  static QDate Day(int Y, int M, int D) { return QDate(Y, M, D); }
  // Must run before the dialog under test is built, so that the dialog finds the value when it
  // restores its settings.
  void Store(const char* Key, const char* Value) {
    TIniFile(Module().UserIniFileName()).WriteString("FormDateRange", Key, Value);
  }
};

TEST_F(DateRangeDialog, FirstUseShowsTodayAndTheFirstServiceButOffersOkOnlyOnceOneIsPicked) {
  TFormDateRange Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.windowTitle(), "Date Range");
  EXPECT_TRUE(Dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Dialog.DateTimePickerStart()->date(), Day(2026, 12, 14));
  EXPECT_EQ(Dialog.DateTimePickerEnd()->date(), Day(2026, 12, 14));
  EXPECT_EQ(Dialog.ComboBoxService()->currentText(), "Counseling Services");
  // A service is shown at index 0, but showing it does not count as picking it.
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  Dialog.ComboBoxService()->setFocus();
  // The key moves the choice from 0 to 1 as a user would, and this change is what enables OK.
  QTest::keyClick(Dialog.ComboBoxService(), Qt::Key_Down);
  EXPECT_EQ(Dialog.ComboBoxService()->currentIndex(), 1);
  EXPECT_TRUE(Dialog.ButtonOK()->isEnabled());
  Dialog.DateTimePickerStart()->setDate(Day(2026, 11, 1));
  Click(Dialog, "ButtonOK");
  EXPECT_EQ(Dialog.result(), 1);
  EXPECT_FALSE(Dialog.isVisible());
  // OK leaves both buttons disabled on the hidden dialog, so showing it again has to bring Cancel
  // back.
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  EXPECT_FALSE(Dialog.ButtonCancel()->isEnabled());
  const TIniFile Ini(Module().UserIniFileName());
  EXPECT_EQ(Ini.ReadString("FormDateRange", "ServiceSelection", ""), "1");
  // Dates are stored as month/day/year without leading zeros.
  EXPECT_EQ(Ini.ReadString("FormDateRange", "StartDate", ""), "11/1/2026");
  EXPECT_EQ(Ini.ReadString("FormDateRange", "EndDate", ""), "12/14/2026");
  // Shown again: Cancel is back, OK follows the service choice.
  Dialog.show();
  EXPECT_TRUE(Dialog.ButtonCancel()->isEnabled());
  // The restored service 1 does not enable OK either; it has to be picked anew each time the
  // dialog is shown.
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  EXPECT_EQ(Dialog.DateTimePickerStart()->date(), Day(2026, 11, 1));
  EXPECT_EQ(Dialog.ComboBoxService()->currentIndex(), 1);
}

TEST_F(DateRangeDialog, StoredDatesBefore1900OrUnreadableBecomeTodayAndAServiceOutsideTheListNone) {
  struct TCase {
    const char* Start;
    const char* End;
    const char* Service;
    QDate WantStart, WantEnd;
    int WantService;
  };
  // Each value falls back on its own. 1/1/1900 is the earliest date kept, while the day before, an
  // empty text and 13/45/2025 all become today, 14 December 2026. A service that is no number
  // reads as 0; 7 is a number but outside the list, so nothing is selected.
  const TCase Cases[] = {
      {"12/31/1899", "1/1/1900", "2", Day(2026, 12, 14), Day(1900, 1, 1), 2},
      {"not a date", "", "x", Day(2026, 12, 14), Day(2026, 12, 14), 0},
      {"3/4/2025", "13/45/2025", "7", Day(2025, 3, 4), Day(2026, 12, 14), -1},
  };
  for (const TCase& Case : Cases) {
    // All three keys are rewritten in each round, so nothing stored for the previous case carries
    // over.
    Store("StartDate", Case.Start);
    Store("EndDate", Case.End);
    Store("ServiceSelection", Case.Service);
    TFormDateRange Dialog(Module());
    Dialog.show();
    EXPECT_EQ(Dialog.DateTimePickerStart()->date(), Case.WantStart) << Case.Start;
    EXPECT_EQ(Dialog.DateTimePickerEnd()->date(), Case.WantEnd) << Case.End;
    EXPECT_EQ(Dialog.ComboBoxService()->currentIndex(), Case.WantService) << Case.Service;
    Dialog.reject();
  }
}

TEST_F(DateRangeDialog, TheChangeHandlersOfDescendantsDragTheOtherDateAlong) {
  TFormDateRange Dialog(Module());
  Dialog.show();
  TDBDateEdit* Start = Dialog.DateTimePickerStart();
  TDBDateEdit* End = Dialog.DateTimePickerEnd();
  Start->setDate(Day(2026, 12, 1));
  End->setDate(Day(2026, 12, 10));
  Start->setDate(Day(2026, 12, 20));
  // The handler is called by hand because setDate alone does not trigger it. The start of 20
  // December has passed the end of 10 December, so the end is moved up to the 20th.
  Dialog.DateTimePickerStartChange();
  EXPECT_EQ(End->date(), Day(2026, 12, 20));
  End->setDate(Day(2026, 12, 5));
  // The same rule the other way: an end of 5 December lies before the start of the 20th and pulls
  // the start back to the 5th.
  Dialog.DateTimePickerEndChange();
  EXPECT_EQ(Start->date(), Day(2026, 12, 5));
  // Unbound in the base dialog: moving one date leaves the other.
  Start->setDate(Day(2026, 12, 25));
  // With no handler called, the start may stand at 25 December, after the end.
  EXPECT_EQ(End->date(), Day(2026, 12, 5));
  Dialog.reject();
}

}  // namespace
}  // namespace bv::testing
