// The schedule windows offscreen, on the real engine with scripted prompts.
#include <gtest/gtest.h>

#include <QAction>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextCharFormat>
#include <QToolButton>

#include "app/ui/form_date_selection_base.h"
#include "engine/support/conversions.h"
#include "schedules/custom_items_rules.h"
#include "schedules/items_wizard_rules.h"
#include "schedules/ui/form_browse_special_meal_dates.h"
#include "schedules/ui/form_client_episodic_items.h"
#include "schedules/ui/form_copy_special_meals.h"
#include "schedules/ui/form_edit_item.h"
#include "schedules/ui/form_increment_quantities.h"
#include "schedules/ui/form_items_wizard.h"
#include "schedules/ui/form_select_delivery_service.h"
#include "schedules/ui/form_set_custom_deliveries.h"
#include "schedules/ui/form_set_special_meal_date.h"
#include "schedules/ui/form_set_special_meals.h"
#include "tests/schedules/schedules_test.h"

namespace bv {
namespace {

using Rows = std::vector<std::string>;
using cairn::EncodeDate;

// Looks a child widget up by its object name and type, searching nested children too. EXPECT_NE
// records a missing widget by name but does not end the test, so the null pointer is still
// returned to the caller.
template <class T>
T* Find(QWidget& Form, const char* Name) {
  T* W = Form.findChild<T*>(Name);
  EXPECT_NE(W, nullptr) << Name;
  return W;
}

// Seeds what the tests share: person 0 holds the defaults of service 1, and person 7 is the client
// whose own rows start out empty. A test that needs client rows adds them itself before it builds
// its form.
class ScheduleWindows : public testing::TSchedulesTest {
 protected:
  void SetUp() override {
    TSchedulesTest::SetUp();
    // The arguments are person, service, weekday, item, quantity and sort order. ClientRows later
    // prints the last four as day|item|quantity|order, so Item(7, 1, "TUE", 12, 2, 1) comes back
    // as "TUE|12|2|1".
    Item(0, 1, "MON", 10, 1, 1);
    Item(0, 1, "WED", 12, 1, 1);
    Run("insert into Clients (PERSON_ID, CLIENT_ID, SVCS_USED) values (7, 'C-7', 1)");
  }
};

// The two dialogs differ in their starting date, today for the plain one and the day after for
// special meals, so each is checked separately.
TEST_F(ScheduleWindows, DateDialogsOpenOnTodayAndTomorrow) {
  TFormDateSelectionBase Base;
  Base.show();
  EXPECT_EQ(Base.windowTitle(), "Select a Date");
  EXPECT_EQ(Base.SelectedDate(), cairn::Today());
  TFormSetSpecialMealDate Meals;
  Meals.show();
  EXPECT_EQ(Meals.windowTitle(), "Special Meals");
  EXPECT_EQ(Meals.SelectedDate(), cairn::Today() + 1);
  // Selecting a date in code does not emit activated, so the signal that a double-click would give
  // is emitted by hand on the next line.
  Meals.MonthCalendar1()->setSelectedDate(TFormDateSelectionBase::ToQDate(EncodeDate(2027, 1, 4)));
  emit Meals.MonthCalendar1()->activated(Meals.MonthCalendar1()->selectedDate());
  EXPECT_EQ(Meals.result(), QDialog::Accepted) << "a double-click is OK";
  EXPECT_EQ(Meals.SelectedDate(), EncodeDate(2027, 1, 4));
}

// Drives the picker through SetValue and watches the OK button follow the value: 0 disables it,
// and a valid quantity enables it again.
TEST_F(ScheduleWindows, TheQuantityPickerRefusesZero) {
  TFormIncrementQuantities Picker;
  Picker.show();
  EXPECT_EQ(Picker.windowTitle(), "Change Quantities");
  EXPECT_EQ(Picker.GroupBoxStopNumber()->title(), "Set the quantities of the selected items to");
  EXPECT_EQ(Picker.wwDBSpinEditStop()->maximum(), 999);
  EXPECT_TRUE(Picker.ButtonOK()->isEnabled());
  Picker.SetValue(0);
  EXPECT_FALSE(Picker.ButtonOK()->isEnabled());
  // The fraction shows the rounding: 12.7 is read back as 13, not cut down to 12.
  Picker.SetValue(12.7);
  EXPECT_TRUE(Picker.ButtonOK()->isEnabled());
  EXPECT_EQ(Picker.Quantity(), 13) << "a whole number";
  EXPECT_TRUE(Picker.ButtonOK()->isDefault());
}

// Follows one editor through two weekdays. The stacked widget shows page 1, the defaults, while
// the selected day has no client rows, and page 0, the editable grid, once it has one.
TEST_F(ScheduleWindows, TheCustomItemsEditorShowsDefaultsUntilTheClientHasRows) {
  TCustomItemsRules Rules(Module(), 7, "C-7", 1);
  TFormSetCustomDeliveries Form(Module(), Rules);
  Form.show();
  auto* Stack = Find<QStackedWidget>(Form, "StackGrids");
  EXPECT_EQ(Stack->currentIndex(), 1) << "the read-only defaults";
  EXPECT_TRUE(Find<QToolButton>(Form, "RzButtonMon")->isChecked());
  EXPECT_FALSE(Find<QToolButton>(Form, "RzButtonSat")->isEnabled());
  EXPECT_FALSE(Form.Action("ActionDeleteItem")->isEnabled());
  // For ordinary custom items the copy button for a single day stays hidden; the request form in
  // ARequestShowsOnlyItsWeekday shows it instead.
  EXPECT_FALSE(Find<QPushButton>(Form, "ButtonCopyDefaultItemsForDay")->isVisible());
  // Adding an item gives Monday its first client row, which is what switches the grid page and
  // enables the delete action.
  QTest::mouseClick(Find<QPushButton>(Form, "ButtonAddItem"), Qt::LeftButton);
  EXPECT_EQ(Stack->currentIndex(), 0);
  EXPECT_TRUE(Form.Action("ActionDeleteItem")->isEnabled());
  EXPECT_EQ(Find<QTableWidget>(Form, "wwDBGridClientItems")->rowCount(), 1);
  QTest::mouseClick(Find<QToolButton>(Form, "RzButtonWed"), Qt::LeftButton);
  // Days count from 0 at Monday, so Wednesday is 2. It has no client rows, and the editor
  // therefore falls back to the defaults page.
  EXPECT_EQ(Rules.nDaySelected, 2);
  EXPECT_EQ(Stack->currentIndex(), 1);
  // Row 0 is Wednesday's default, item 12 from SetUp, and column 2 holds the item's name.
  EXPECT_EQ(Find<QTableWidget>(Form, "wwDBGridServiceDefaultItems")->item(0, 2)->text(),
            "Apple");
  QTest::mouseClick(Find<QPushButton>(Form, "ButtonClose"), Qt::LeftButton);
  EXPECT_EQ(ClientRows(), Rows{}) << "the blank row went with the dialog";
  // The history entry outlives the discarded row. The gap between "1" and "assigned" is where an
  // item name would stand, as none had been picked.
  EXPECT_EQ(HistoryEvents(), (Rows{"1  assigned to MON"}));
}

// Replaces both pickers with callbacks that answer at once, so the actions run to their end
// without a modal dialog waiting for input.
TEST_F(ScheduleWindows, SetQuantityAndServiceChoiceThroughTheirPickers) {
  Item(7, 1, "MON", 10, 1, 1);
  Item(7, 1, "MON", 11, 1, 2);
  TCustomItemsRules Rules(Module(), 7, "C-7", 1);
  TFormSetCustomDeliveries Form(Module(), Rules);
  Form.AskQuantity = [] { return std::optional<int>(3); };
  // The number in brackets is the service: the rules end up with nService 2, while the title keeps
  // the text before the bracket, padding spaces included.
  Form.ChooseServiceLine = [] { return std::optional<std::string>("Frozen       [2]"); };
  Form.show();
  // The quantity action works on the selected rows, so both are selected first. Each goes from 1
  // to 3 and keeps its item and sort order.
  Find<QTableWidget>(Form, "wwDBGridClientItems")->selectAll();
  Form.Action("ActionIncrementDecrementQuantity")->trigger();
  EXPECT_EQ(ClientRows(), (Rows{"MON|10|3|1", "MON|11|3|2"}));
  Form.Action("ActionSelectServiceFromList")->trigger();
  EXPECT_EQ(Form.windowTitle(), "Custom Items: Frozen       ");
  EXPECT_EQ(Rules.nService, 2);
}

// Once SetRequest has tied the rules to a dated request, the form offers that date's weekday alone
// and reads and writes rows under the request's id.
TEST_F(ScheduleWindows, ARequestShowsOnlyItsWeekday) {
  TCustomItemsRules Rules(Module(), 7, "C-7", 1);
  // 16 December 2026 is a Wednesday, which is why RzButtonWed is the button that stays and is
  // checked. The 55 comes back below as DELIV_ID.
  Rules.SetRequest(55, EncodeDate(2026, 12, 16), 1);
  TFormSetEpisodicItems Form(Module(), Rules);
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Set Episodic Items");
  for (const char* Day : {"RzButtonMon", "RzButtonTue", "RzButtonThu", "RzButtonSun"})
    EXPECT_FALSE(Find<QToolButton>(Form, Day)->isVisible()) << Day;
  EXPECT_TRUE(Find<QToolButton>(Form, "RzButtonWed")->isChecked());
  EXPECT_TRUE(Find<QPushButton>(Form, "ButtonCopyDefaultItemsForDay")->isVisible());
  // The weekly copy commands make no sense for one date, so the group is hidden and its Monday
  // action disabled, while the single-day copy button is offered.
  EXPECT_FALSE(Find<QGroupBox>(Form, "GroupBoxCopyFromDefaults")->isVisible());
  EXPECT_FALSE(Form.Action("ActionDupeMonday")->isEnabled());
  // Copies the Wednesday default, item 12 with quantity 1, into rows that carry the request's id,
  // which is how the query below finds them.
  QTest::mouseClick(Find<QPushButton>(Form, "ButtonCopyDefaultItemsForDay"), Qt::LeftButton);
  EXPECT_EQ(ClientRows("DELIV_ID = 55"), (Rows{"WED|12|1|1"}));
}

// Editing is both hidden and disabled for rights "R", since an action could still be triggered
// without its button. The day buttons remain, so the user can look through the week.
TEST_F(ScheduleWindows, AReadOnlyUserSeesNoEditingCommands) {
  SignIn("R");
  TCustomItemsRules Rules(Module(), 7, "C-7", 1);
  TFormSetCustomDeliveries Form(Module(), Rules);
  Form.show();
  EXPECT_FALSE(Find<QPushButton>(Form, "ButtonAddItem")->isVisible());
  EXPECT_FALSE(Find<QGroupBox>(Form, "GroupBoxCopyFromDefaults")->isVisible());
  EXPECT_FALSE(Form.Action("ActionAddItem")->isEnabled());
  EXPECT_TRUE(Find<QToolButton>(Form, "RzButtonMon")->isVisible());
}

// Covers two small dialogs whose contents are passed in by the caller, the service lines and the
// meal items, so neither needs a rules object.
TEST_F(ScheduleWindows, TheServiceListAndTheRowEditor) {
  TFormSelectDeliveryService Select(DeliveryServiceLines(Module()));
  Select.show();
  EXPECT_EQ(Select.ChosenLine(), "Frozen       [2]") << "the first line";
  TFormEditItem Edit(MealItems(Module()));
  Edit.show();
  auto* OK = Find<QPushButton>(Edit, "ButtonOK");
  // With no row set there is nothing to accept; SetRow supplies an item and a quantity, and that
  // enables OK.
  EXPECT_FALSE(OK->isEnabled());
  Edit.SetRow(11, 4);
  EXPECT_TRUE(OK->isEnabled());
  EXPECT_EQ(Edit.ItemID(), 11);
  EXPECT_EQ(Edit.Quantity(), 4);
}

// Takes the route through the wizard that starts from the defaults, adds one item and declines the
// question on page 3, then counts the rows that Finish stores.
TEST_F(ScheduleWindows, TheWizardWalksItsPagesAndFinishes) {
  TItemsWizardRules Rules(Module(), 7, 1);
  TFormItemsWizard Wizard(Module(), Rules);
  // Stands in for the row editor. The item and quantity go back through the references, and true
  // means the user accepted, so the wizard adds item 11 with quantity 2.
  Wizard.EditItemDialog = [](int32_t& Item, int32_t& Quantity) {
    Item = 11;
    Quantity = 2;
    return true;
  };
  Wizard.show();
  auto* Pages = Find<QStackedWidget>(Wizard, "PageControl1");
  EXPECT_EQ(Pages->currentIndex(), 0);
  EXPECT_FALSE(Find<QPushButton>(Wizard, "BitBtnNext")->isVisible());
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnStart"), Qt::LeftButton);
  EXPECT_EQ(Pages->currentIndex(), 1);
  // The client has no rows yet, so the page shows the notice for no items in place of the list of
  // current ones.
  EXPECT_FALSE(Find<QGroupBox>(Wizard, "GroupBoxCurrentItems")->isVisible());
  EXPECT_TRUE(Find<QGroupBox>(Wizard, "GroupBoxNoItems")->isVisible());
  Find<QRadioButton>(Wizard, "RadioButtonStartDefaults")->setChecked(true);
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnNext"), Qt::LeftButton);
  EXPECT_EQ(Pages->currentIndex(), 2);
  // The typical day starts from Monday's single default, item 10. Wednesday's item 12 is not part
  // of it.
  EXPECT_EQ(Find<QTableWidget>(Wizard, "GridTypicalDay")->rowCount(), 1) << "Monday's defaults";
  QTest::mouseClick(Find<QPushButton>(Wizard, "ButtonAddItemTypicalDay"), Qt::LeftButton);
  EXPECT_EQ(Find<QTableWidget>(Wizard, "GridTypicalDay")->rowCount(), 2);
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnNext"), Qt::LeftButton);
  EXPECT_EQ(Pages->currentIndex(), 3);
  EXPECT_EQ(Find<QComboBox>(Wizard, "ComboBoxMethod")->count(), 3);
  // The combo box is left at its initial choice, so the wizard skips page 4 and moves from page 3
  // straight to page 5.
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnNext"), Qt::LeftButton);
  EXPECT_EQ(Pages->currentIndex(), 5) << "No goes to the end";
  EXPECT_TRUE(Find<QPushButton>(Wizard, "BitBtnFinish")->isVisible());
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnFinish"), Qt::LeftButton);
  EXPECT_EQ(Wizard.result(), QDialog::Accepted);
  EXPECT_EQ(Rules.cWhichButton, "Finish");
  // Wednesday's defaults differ from the typical day too, so every day gets the list.
  EXPECT_EQ(int(ClientRows().size()), 14);
}

// Shows that the wizard works on lists in memory until Finish: the typical day is cleared, yet
// after Exit the stored Tuesday row is unchanged.
TEST_F(ScheduleWindows, ExitLeavesTheClientsItems) {
  Item(7, 1, "TUE", 12, 2, 1);
  TItemsWizardRules Rules(Module(), 7, 1);
  TFormItemsWizard Wizard(Module(), Rules);
  Wizard.show();
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnStart"), Qt::LeftButton);
  EXPECT_TRUE(Find<QGroupBox>(Wizard, "GroupBoxCurrentItems")->isVisible());
  EXPECT_FALSE(Find<QGroupBox>(Wizard, "GroupBoxNoItems")->isVisible());
  Find<QRadioButton>(Wizard, "RadioButtonClearToScratch")->setChecked(true);
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnNext"), Qt::LeftButton);
  // Starting from scratch empties the typical day held by the rules, not the client's rows in the
  // table.
  EXPECT_EQ(Rules.Typical.size(), 0u);
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnExit"), Qt::LeftButton);
  EXPECT_EQ(Wizard.result(), QDialog::Rejected);
  EXPECT_EQ(Rules.cWhichButton, "Exit");
  EXPECT_EQ(ClientRows(), (Rows{"TUE|12|2|1"}));
}

// This variant accepts the lists without storing them. They stay in the rules object for its owner
// to read, even when the wizard is shown a second time.
TEST_F(ScheduleWindows, TheActivationWizardWritesNothingAndKeepsItsLists) {
  TItemsWizardRules Rules(Module(), 7, 1);
  TFormItemsWizardForActivationWizard Wizard(Module(), Rules);
  Wizard.show();
  Rules.Typical = {{10, 2, 1}};
  // Jumps to the last page by setting the rules directly. ShowPage must follow, because changing
  // the field alone does not update the window.
  Rules.Page = 5;
  Wizard.ShowPage();
  // The answer has to be scripted before the click, since the warning comes up while the click is
  // being handled.
  Prompt.Expect(pkWarning, NoItemsSpecifiedText);
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnFinish"), Qt::LeftButton);
  EXPECT_TRUE(Wizard.isVisible()) << "no starting option was chosen";
  Rules.StartOption = soDefaults;
  QTest::mouseClick(Find<QPushButton>(Wizard, "BitBtnFinish"), Qt::LeftButton);
  EXPECT_EQ(Wizard.result(), QDialog::Accepted);
  EXPECT_EQ(ClientRows(), Rows{});
  Wizard.show();
  // Showing the wizard again resets the record of the last button but leaves the typical day in
  // place.
  EXPECT_EQ(Rules.cWhichButton, "None");
  EXPECT_EQ(Rules.Typical.size(), 1u);
  // The message after << is evaluated only when the expectation fails, so element 0 is not read
  // from an empty list.
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

// The number of panels follows the meal labels in Config. One label is set here, so one panel
// shows and the dialog shrinks to fit it.
TEST_F(ScheduleWindows, OneNamedMealGivesOneNarrowPanel) {
  Run("update Config set SPECIAL1_LABEL = 'Kosher'");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Diabetic', 'DB')");
  TFormSetSpecialMeals Dialog(Module());
  Dialog.show();
  EXPECT_EQ(Dialog.nVisibleListBoxes, 1);
  // The width is 331 unless the layout needs more. The minimum size hint depends on fonts and
  // style, so the larger of the two is expected.
  EXPECT_EQ(Dialog.width(), std::max(331, Dialog.minimumSizeHint().width()));
  EXPECT_LT(Dialog.width(), 486) << "narrower than two panels";
  EXPECT_EQ(Find<QGroupBox>(Dialog, "PanelMeal1")->title(), "Special Meal (Kosher)");
  EXPECT_FALSE(Find<QGroupBox>(Dialog, "PanelMeal2")->isVisible());
  EXPECT_EQ(Dialog.CheckListBoxDietRestrictions(0)->item(0)->text(), "Diabetic - DB");
  EXPECT_FALSE(Find<QGroupBox>(Dialog, "GroupBoxDiets1")->isEnabled());
  // Index 3 is the 'Selected Diets' option. Choosing it enables the diet list, and OK is then
  // refused for as long as no diet is checked.
  Dialog.ComboBoxLabelLimit(0)->setCurrentIndex(3);
  EXPECT_TRUE(Find<QGroupBox>(Dialog, "GroupBoxDiets1")->isEnabled());
  Prompt.Expect(pkWarning,
                "You chose the 'Selected Diets' option for Special Meal (Kosher)\r\nbut did not "
                "select any diets!");
  QTest::mouseClick(Find<QPushButton>(Dialog, "ButtonOK"), Qt::LeftButton);
  EXPECT_TRUE(Dialog.isVisible());
  QTest::mouseClick(Find<QPushButton>(Dialog, "ButtonCancel"), Qt::LeftButton);
  EXPECT_FALSE(Dialog.isVisible());
  EXPECT_EQ(Dialog.Results.cLabelLimit[0], "");
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

// Runs the whole path from choosing a date to stored rules and then deletes the date again, with
// callbacks in place of the two modal dialogs.
TEST_F(ScheduleWindows, AddDateOpensTheRulesOfThatDateAndStoresThem) {
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Diabetic', 'DB')");
  TFormBrowseSpecialMealDates Browse(Module());
  Browse.ChooseNewDate = [] { return std::optional<cairn::TDateTime>(EncodeDate(2026, 12, 21)); };
  std::string Caption;
  // Plays the user inside the qualifications dialog. The result of SetPublicVariables is passed
  // back as the dialog's answer, so the choices are collected before the browser stores them.
  Browse.ShowQualifications = [&](TFormSetSpecialMeals& Dialog) {
    Caption = Dialog.windowTitle().toStdString();
    Dialog.ComboBoxLabelLimit(0)->setCurrentIndex(3);
    Dialog.CheckListBoxDietRestrictions(0)->item(0)->setCheckState(Qt::Checked);
    return Dialog.SetPublicVariables();
  };
  Browse.show();
  QTest::mouseClick(Find<QPushButton>(Browse, "ButtonAddDate"), Qt::LeftButton);
  EXPECT_EQ(Caption, "Special Meal Qualifications for Monday, December 21, 2026");
  // "S" is the stored form of the selected-diets option, and 1 is the DIET_ID of the checked diet.
  EXPECT_EQ(Column("select Selection_Option, Special_Restr from Special_Meals"),
            (Rows{"S|1"}));
  auto* Grid = Find<QTableWidget>(Browse, "wwDBGridSpecialMeals");
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->item(0, 0)->text(), "Monday  December 21, 2026");
  EXPECT_EQ(Grid->item(0, 1)->checkState(), Qt::Checked);
  // The delete asks first, and the scripted paYes lets it go on, so the grid empties.
  Prompt.Expect(pkConfirmation, DeleteDateText, paYes);
  QTest::mouseClick(Find<QPushButton>(Browse, "ButtonDeleteDate"), Qt::LeftButton);
  EXPECT_EQ(Grid->rowCount(), 0);
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

// Copies one set of rules from 18 December to a list of destination dates, checking the list, the
// calendar marking and the stored result in turn.
TEST_F(ScheduleWindows, TheCopyDialogListsDatesOnceAndShowsThemBold) {
  TSpecialMealResults Results;
  Results.cLabelLimit[0] = "D";
  TFormCopySpecialMeals Copy(Module(), Results);
  Copy.SetVariables(EncodeDate(2026, 12, 18));
  Copy.show();
  auto* Calendar = Find<QCalendarWidget>(Copy, "MonthCalendar1");
  EXPECT_EQ(Calendar->selectedDate(), QDate(2026, 12, 18));
  auto* OK = Find<QPushButton>(Copy, "ButtonOK");
  EXPECT_FALSE(OK->isEnabled());
  Calendar->setSelectedDate(QDate(2026, 12, 28));
  QTest::mouseClick(Find<QPushButton>(Copy, "ButtonAddSelectedDate"), Qt::LeftButton);
  // Adding the same date again must raise this error and leave the list at one row.
  Prompt.Expect(pkError, DuplicateListDateText);
  QTest::mouseClick(Find<QPushButton>(Copy, "ButtonAddSelectedDate"), Qt::LeftButton);
  EXPECT_EQ(Find<QTableWidget>(Copy, "wwDBGridDestinationDates")->rowCount(), 1);
  EXPECT_EQ(Find<QTableWidget>(Copy, "wwDBGridDestinationDates")->item(0, 0)->text(),
            "Mon 12/28/26");
  EXPECT_EQ(Calendar->dateTextFormat(QDate(2026, 12, 28)).fontWeight(), QFont::Bold);
  EXPECT_TRUE(OK->isEnabled());
  Prompt.Expect(pkConfirmation, CopyConfirmText, paYes);
  QTest::mouseClick(OK, Qt::LeftButton);
  // One destination date gives one stored row, which carries the "D" set in Results at the start.
  EXPECT_EQ(Column("select Selection_Option from Special_Meals"), (Rows{"D"}));
  QTest::mouseClick(Find<QPushButton>(Copy, "ButtonCancel"), Qt::LeftButton);
  // The rules keep the destination dates in a table of their own, which must be gone once the
  // dialog has closed.
  EXPECT_FALSE(Copy.Rules().Table().Exists());
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

TEST_F(ScheduleWindows, TheCalendarViewListsOpenRequestsAndStoresNothing) {
  // Inserts a request a number of days from today. Fulfilled is pasted in as SQL text, so a string
  // value brings its own quotes and null goes without them.
  auto Request = [this](int Days, const char* Fulfilled) {
    Run("insert into EpisodicDeliveries (Person_ID, Deliv_Date, Fulfilled) values (7, cast('" +
        cairn::FormatDateTime("yyyy-mm-dd", cairn::Today() + Days) + "' as date), " + Fulfilled +
        ")");
  };
  Request(2, "null");
  Request(3, "'Y'");
  Request(40, "null");
  TFormClientEpisodicItems Form(Module(), 7);
  Form.show();
  QTest::mouseClick(Find<QPushButton>(Form, "ButtonRetrieve"), Qt::LeftButton);
  // Of the three requests one is listed, the open one two days ahead. The request at three days is
  // fulfilled, and the one at forty days lies beyond the period retrieved.
  ASSERT_EQ(Form.Rows().size(), 1u);
  EXPECT_EQ(Form.Rows()[0].Quantity, (std::array<int32_t, 4>{1, 1, 1, 0}));
  QTest::mouseClick(Find<QPushButton>(Form, "ButtonOK"), Qt::LeftButton);
  EXPECT_EQ(ClientRows(), Rows{});
  EXPECT_EQ(HistoryCount(), 0);
}

}  // namespace
}  // namespace bv

#include "schedules/ui/special_meals_for_preparation.h"

namespace bv {
namespace {

// Uses the special meals dialog through ShowSpecialMealsForPreparation, which runs the callback in
// place of a modal dialog and reports whether anything was written.
TEST_F(ScheduleWindows, ThePreparationsDialogHasNoCopyAndWritesTheFirstThreeMeals) {
  Run("update Config set SPECIAL1_LABEL = 'Kosher'");
  Run("insert into Diets (DIET_ID, DIET_DESC, DIET_CODE) values (1, 'Diabetic', 'DB')");
  // Starts as true so that the check below fails if the callback is not run at all.
  bool CopyShown = true;
  const bool Written = ShowSpecialMealsForPreparation(
      Module(), EncodeDate(2026, 12, 21), nullptr, [&](TFormSetSpecialMeals& Dialog) {
        // The dialog must be shown first: a child of a hidden window reports itself invisible, and
        // the copy button check would then prove nothing.
        Dialog.show();
        CopyShown = Dialog.findChild<QPushButton*>("ButtonCopy")->isVisible();
        // The selected-diets option is already chosen here, so checking a diet is enough to store
        // "S|1".
        EXPECT_EQ(Dialog.ComboBoxLabelLimit(0)->currentIndex(), 3);
        Dialog.CheckListBoxDietRestrictions(0)->item(0)->setCheckState(Qt::Checked);
        return Dialog.SetPublicVariables();
      });
  EXPECT_TRUE(Written);
  EXPECT_FALSE(CopyShown);
  EXPECT_EQ(Column("select Selection_Option, Special_Restr from Special_Meals"), (Rows{"S|1"}));
}

}  // namespace
}  // namespace bv

namespace bv {
namespace {

// Compares two ways of leaving a half-edited row: closing the form asks whether to save, while
// moving to another day saves silently.
TEST_F(ScheduleWindows, ClosingAsksAboutARowStillBeingEdited) {
  Item(7, 1, "MON", 10, 1, 1);
  // The order matters: paNo must leave the quantity at 1, and the next pass then starts from that
  // same row and saves 6.
  for (TPromptAnswer Answer : {paNo, paYes}) {
    TCustomItemsRules Rules(Module(), 7, "C-7", 1);
    TFormSetCustomDeliveries Form(Module(), Rules);
    Form.show();
    auto* Grid = Find<QTableWidget>(Form, "wwDBGridClientItems");
    // The row being edited has a spin box in its quantity column. Setting its value starts an edit
    // that is not yet in the table.
    auto* Qty = qobject_cast<QSpinBox*>(Grid->cellWidget(0, 1));
    ASSERT_NE(Qty, nullptr);
    Qty->setValue(6);
    Prompt.Expect(pkConfirmation, SaveBeforeClosingText, Answer);
    QTest::mouseClick(Find<QPushButton>(Form, "ButtonClose"), Qt::LeftButton);
    EXPECT_EQ(ClientRows(), (Rows{Answer == paYes ? "MON|10|6|1" : "MON|10|1|1"}));
  }
  // Changing the day saves the row being edited without asking.
  TCustomItemsRules Rules(Module(), 7, "C-7", 1);
  TFormSetCustomDeliveries Form(Module(), Rules);
  Form.show();
  qobject_cast<QSpinBox*>(Find<QTableWidget>(Form, "wwDBGridClientItems")->cellWidget(0, 1))
      ->setValue(8);
  // The stored quantity is 6 from the last pass, so finding 8 proves that the day change itself
  // saved the row.
  QTest::mouseClick(Find<QToolButton>(Form, "RzButtonTue"), Qt::LeftButton);
  EXPECT_EQ(ClientRows(), (Rows{"MON|10|8|1"}));
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
}

}  // namespace
}  // namespace bv
