/*
 * Drives the list module's dialogs with mouse clicks, typed keys and picked entries, then checks
 * which controls follow and what the dialog hands back. The fixture stores the same services,
 * item, lists and clients before each test, and the dialogs fill their pickers from them through
 * Lists(). A dialog is shown and exposed before the first simulated click or key reaches it. Where
 * a warning is due, it is announced to Prompt ahead of the call that raises it, and the test then
 * checks that Prompt recorded no failures.
 */
#include "lists/ui/lists_dialogs.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include "app/ui/db_date_edit.h"
#include "app/ui/db_edit.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "lists/save_to_list_rules.h"
#include "lists/ui/form_add_list_members.h"
#include "lists/ui/form_list_fulfillment_options.h"
#include "lists/ui/form_list_member_view.h"
#include "lists/ui/form_save_to_new_list.h"
#include "tests/lists/lists_test.h"

namespace bv {
namespace {

class ListDialogs : public testing::TListsTest {
 protected:
  // The expectations lean on these rows: "Frozen" comes before "Hot Meals" in the service pickers
  // although its ID is higher, and having two lists makes the save dialog open on its page of
  // existing ones.
  void SetUp() override {
    testing::TListsTest::SetUp();
    Service(1, "Hot Meals");
    Service(1234, "Frozen");
    Item(5, "Sandwich");
    List(1, "Gala");
    List(2, "Picnic");
    Client(7, "A", "O", 1, "Lee");
    Client(8, "S", "E", 1, "Adams");
  }
  // A click on the box or button itself, not on the empty width beside its caption.
  static void Tick(QAbstractButton* Button) {
    QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(6, Button->height() / 2));
  }
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but still
  // runs on.
  static void Show(QDialog& Dialog) {
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Dialog));
  }
};

TEST_F(ListDialogs, TheFulfilmentDialogLoadsAListsOptionsAndEnablesOKWhenComplete) {
  // List 1 carries one known code per group: U gives the unchecked choice, C the client's own
  // service and D the service defaults. List 2 gets an empty and an unknown code for the last part
  // of the test.
  Run("update Lists set Checkbox_Setting = 'U', Service_Method = 'C', Item_Method = 'D' where "
      "Record_ID = 1");
  Run("update Lists set Checkbox_Setting = '', Service_Method = 'X' where Record_ID = 2");
  TFormListFulfillmentOptions Dialog(Lists());
  Show(Dialog);
  EXPECT_EQ(Dialog.windowTitle(), "List Fulfillment");
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled()) << "no list picked";
  ASSERT_TRUE(Dialog.SelectList(1));
  EXPECT_TRUE(Dialog.Confirmed(ccUnchecked)->isChecked());
  EXPECT_TRUE(Dialog.RadioButtonClientsService()->isChecked());
  EXPECT_TRUE(Dialog.RadioButtonServiceDefaults()->isChecked());
  EXPECT_TRUE(Dialog.ButtonOK()->isEnabled());
  // Picking an item selects "Selected Item:" and, from 0, a quantity of 1.
  Dialog.ComboBoxItem()->setCurrentIndex(0);
  EXPECT_TRUE(Dialog.RadioButtonSelectedItem()->isChecked());
  EXPECT_EQ(Dialog.SpinEditQuantity()->value(), 1);
  // Back to the defaults: the item goes and the quantity is 0.
  Tick(Dialog.RadioButtonServiceDefaults());
  EXPECT_EQ(Dialog.ComboBoxItem()->currentIndex(), -1);
  EXPECT_EQ(Dialog.SpinEditQuantity()->value(), 0);
  // "Selected Service:" needs a service.
  Tick(Dialog.RadioButtonSelectedService());
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  // This picker lists plain descriptions, so the exact text is found. An entry that is not found
  // would give index -1, which clears the picker and leaves OK disabled.
  Dialog.ComboBoxService()->setCurrentIndex(Dialog.ComboBoxService()->findText("Frozen"));
  EXPECT_TRUE(Dialog.ButtonOK()->isEnabled());
  EXPECT_EQ(Dialog.Options().ServiceID, 1234);
  Tick(Dialog.RadioButtonClientsService());
  EXPECT_EQ(Dialog.ComboBoxService()->currentIndex(), -1);
  // 1 January 1900 keeps OK disabled.
  Dialog.DateTimePickerDelivery()->setDate(QDate(1900, 1, 1));
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  // One day later is accepted, which pins the edge of the rule.
  Dialog.DateTimePickerDelivery()->setDate(QDate(1900, 1, 2));
  EXPECT_TRUE(Dialog.ButtonOK()->isEnabled());
  // The date shows with its weekday first, as the weekday decides the route; a date typed is
  // read and shown that way.
  Dialog.DateTimePickerDelivery()->setDate(QDate(2026, 3, 14));
  EXPECT_EQ(Dialog.DateTimePickerDelivery()->text(), "Saturday Mar 14, 2026");
  // Key presses and focus changes need the active window, so the test waits for it before typing.
  Dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  Dialog.DateTimePickerDelivery()->setFocus();
  Dialog.DateTimePickerDelivery()->selectAll();
  QTest::keyClicks(Dialog.DateTimePickerDelivery(), "3/16/26");
  // Leaving the field with Tab makes it read the typed text: 3/16/26 becomes 16 March 2026 and is
  // shown again in the long form.
  QTest::keyClick(Dialog.DateTimePickerDelivery(), Qt::Key_Tab);
  EXPECT_EQ(Dialog.DateTimePickerDelivery()->text(), "Monday Mar 16, 2026");
  EXPECT_EQ(Dialog.Options().DeliveryDate, cairn::EncodeDate(2026, 3, 16));
  // Another list with empty or unknown codes leaves its groups unchosen.
  Dialog.ComboBoxList()->setCurrentIndex(Dialog.ComboBoxList()->findText("Picnic"));
  for (TConfirmedChoice C : {ccChecked, ccUnchecked, ccUnknown, ccIrrelevant})
    EXPECT_FALSE(Dialog.Confirmed(C)->isChecked());
  EXPECT_FALSE(Dialog.RadioButtonClientsService()->isChecked());
  EXPECT_FALSE(Dialog.RadioButtonSelectedService()->isChecked());
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  EXPECT_EQ(Dialog.Options().ListName, "Picnic");
  // No list has ID 99, so the call warns and returns false. The warning has to be announced first,
  // because the prompt comes up inside the call.
  Prompt.Expect(pkWarning, ListNotLocatedText);
  EXPECT_FALSE(Dialog.SelectList(99));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListDialogs, TheAddDialogsMethodsClearEachOthersPickersAndGiveTheRequest) {
  TFormAddListMembers Dialog(Lists());
  Show(Dialog);
  EXPECT_TRUE(Dialog.RadioButtonStatus()->isChecked());
  EXPECT_EQ(Dialog.ComboBoxStatus()->currentText(), "Active");
  // Entries here end in the service ID in brackets; ServiceIDOfEntry takes the number back out of
  // that text further down.
  EXPECT_EQ(Dialog.ComboBoxService()->itemText(0), "Frozen   [1234]");
  EXPECT_EQ(Dialog.CheckBoxInvited()->text(), "Unchecked");
  EXPECT_EQ(Dialog.CheckBoxConfirmed()->text(), "Unknown");
  // Picking a service selects its method and empties the status.
  Dialog.ComboBoxService()->setCurrentIndex(0);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // test emits it itself to stand for a pick.
  emit Dialog.ComboBoxService()->activated(0);
  EXPECT_TRUE(Dialog.RadioButtonService()->isChecked());
  EXPECT_EQ(Dialog.ComboBoxStatus()->currentIndex(), -1);
  Tick(Dialog.DeliveryType(dtEpisodic));
  Tick(Dialog.CheckBoxInvited());
  Tick(Dialog.CheckBoxConfirmed());
  EXPECT_EQ(Dialog.CheckBoxInvited()->text(), "Checked");
  TAddMembersRequest R = Dialog.Request();
  EXPECT_EQ(R.Method, amService);
  EXPECT_EQ(ServiceIDOfEntry(R.ServiceEntry), 1234);
  EXPECT_EQ(R.DeliveryType, dtEpisodic);
  EXPECT_TRUE(R.Invited);
  ASSERT_TRUE(R.Confirmed.has_value());
  // The box starts as "Unknown", its third state, where the request has no value. The test leaves
  // open which state a click leads to and only asks that caption and request agree.
  EXPECT_EQ(Dialog.CheckBoxConfirmed()->text(), *R.Confirmed ? "Checked" : "Unchecked");
  // The client method: the groups of the bulk methods go grey.
  Tick(Dialog.RadioButtonClient());
  EXPECT_EQ(Dialog.ComboBoxService()->currentIndex(), -1);
  EXPECT_FALSE(Dialog.GroupDeliveryType()->isEnabled());
  // The entry shows the last name, then the first name the fixture gave person 7. The request must
  // turn it back into that person's ID.
  Dialog.LookupClient()->setCurrentIndex(Dialog.LookupClient()->findText("Lee, First7"));
  R = Dialog.Request();
  EXPECT_EQ(R.Method, amClient);
  EXPECT_EQ(R.PersonID, 7);
}

TEST_F(ListDialogs, TheSaveDialogsOKNeedsANameAndItsMarksFollowTheBoxes) {
  TFormSaveToNewList Dialog(Lists());
  Show(Dialog);
  EXPECT_EQ(Dialog.PageControl()->currentIndex(), 1) << "two lists: the existing ones";
  EXPECT_EQ(Dialog.ComboBoxLists()->currentText(), "Gala");
  EXPECT_TRUE(Dialog.ButtonOK()->isEnabled());
  // An untouched box gives no mark at all, which is different from a mark with an empty or
  // negative value.
  EXPECT_EQ(Dialog.InvitedMark(), std::nullopt);
  Tick(Dialog.CheckBoxInvited());
  // Ticking the box also selects the radio button beside it, and the mark is then "Y".
  EXPECT_TRUE(Dialog.RadioInvitedPopulated()->isChecked());
  EXPECT_EQ(Dialog.InvitedMark(), "Y");
  Tick(Dialog.CheckBoxConfirmed());
  EXPECT_TRUE(Dialog.RadioConfirmedPopulated()->isChecked());
  EXPECT_EQ(Dialog.CheckBoxConfirmed()->text(), "Checked");
  EXPECT_EQ(Dialog.ConfirmedMark(), "Y");
  Dialog.PageControl()->setCurrentIndex(0);
  // Turning to the page for a new list puts the query into insert state, so the name typed next
  // belongs to a new record. With the name still empty, OK is off.
  EXPECT_EQ(Dialog.Rules().QueryLists().State(), cairn::dsInsert);
  EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
  QTest::keyClicks(Dialog.EditListName(), "Harvest");
  // A click on a disabled button does nothing, so the test stops here if the name did not enable
  // OK.
  ASSERT_TRUE(Dialog.ButtonOK()->isEnabled());
  QTest::mouseClick(Dialog.ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Dialog.cNewOrExistingList(), "N");
  EXPECT_EQ(Dialog.cSelectedListName(), "Harvest");
  // The new list must already be stored when the dialog closes, as its ID is looked up by name.
  EXPECT_EQ(Dialog.TargetListID(), Lists().ListIDFromName("Harvest"));
  EXPECT_TRUE(Prompt.Failures().empty());
}

TEST_F(ListDialogs, TheSmallDialogs) {
  TFormHideDeliveryDays Days;
  Show(Days);
  EXPECT_FALSE(Days.ButtonOK()->isEnabled());
  Days.CheckListDays()->item(0)->setCheckState(Qt::Checked);  // Monday
  Days.CheckListDays()->item(6)->setCheckState(Qt::Checked);  // Sunday
  EXPECT_TRUE(Days.ButtonOK()->isEnabled());
  // The box lists Monday first and the result starts with Sunday, so row 6 lands at index 0 and
  // row 0 at index 1; in general row r goes to (r + 1) % 7.
  EXPECT_EQ(Days.CheckedDaysSundayFirst(),
            (std::vector<bool>{true, true, false, false, false, false, false}));
  Days.CheckListDays()->item(0)->setCheckState(Qt::Unchecked);
  Days.CheckListDays()->item(6)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(Days.ButtonOK()->isEnabled());

  TFormSetQuantity Quantity;
  Show(Quantity);
  EXPECT_EQ(Quantity.Quantity(), 1);
  // Selecting the text first makes the typed digits replace the 1 and not join it.
  Quantity.SpinQuantity()->selectAll();
  QTest::keyClicks(Quantity.SpinQuantity(), "1500");
  // Only the upper limit is checked; how many of the typed digits the box keeps is left open.
  EXPECT_LE(Quantity.Quantity(), 999);
  EXPECT_EQ(Quantity.SpinQuantity()->minimum(), 0);

  cairn::TCairnQuery& Record = Module().Query("QueryGeneric");
  Record.SetSQLText("select * from Clients where PERSON_ID = 8");
  Record.Open();
  cairn::TDataSource Source;
  Source.SetDataSet(&Record);
  {
    // The view shows the row its data source stands on, so the query is opened first. The inner
    // block destroys the view before the query is closed.
    TFormListMemberView View(Source);
    Show(View);
    EXPECT_EQ(View.windowTitle(), "Edit View");
    // The fields are found by object name; a renamed field would give a null pointer here.
    EXPECT_EQ(View.findChild<QLineEdit*>("DBEditLAST_NAME")->text(), "Adams");
    EXPECT_TRUE(View.findChild<QLineEdit*>("DBEditLAST_NAME")->isReadOnly());
  }
  Record.Close();
}

}  // namespace
}  // namespace bv
