// The client and individual lookup dialogs driven by keys: the incremental search per entry with
// its index and letter case, the beep that drops a letter, Backspace, the Down key, the entries
// emptying one another, and the number kept whichever button closes the dialog.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableView>

#include "admin/ui/form_person_lookup.h"
#include "app/helpers.h"
#include "app/ini_file.h"
#include "app/ui/dataset_grid_model.h"
#include "engine/access/table.h"
#include "tests/admin/ui/admin_windows_test.h"

namespace bv {
namespace {

class LookupWindows : public testing::TAdminWindowTest {
 protected:
  static std::string CurrentField(TFormPersonLookup& Dialog, const char* Field) {
    return Dialog.Lookup().Table().FieldByName(Field)->AsString();
  }
  // The grid's selected row's cell of a field.
  static QString GridCell(TFormPersonLookup& Dialog, const char* Field) {
    auto* Model = static_cast<TDataSetGridModel*>(Dialog.Grid()->model());
    const QModelIndexList Rows =
        Dialog.Grid()->selectionModel()->selectedRows(Model->ColumnOf(Field));
    return Rows.isEmpty() ? QString() : Rows.front().data().toString();
  }
};

TEST_F(LookupWindows, ClientSearchFollowsEachEntryWithItsIndexAndCase) {
  SeedPeople();
  TFormClientLookup Dialog(Module());
  Dialog.show();
  Dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  QLineEdit* Last = Dialog.findChild<QLineEdit*>("editFindLastName");
  QLineEdit* First = Dialog.findChild<QLineEdit*>("editFindFirstName");
  QLineEdit* ZIP = Dialog.findChild<QLineEdit*>("EditFindZIP");
  ASSERT_TRUE(Last && First && ZIP);
  EXPECT_EQ(Dialog.windowTitle(), "Client Lookup");
  EXPECT_TRUE(Last->hasFocus());

  Type(*Last, "Sm");
  EXPECT_EQ(Last->text(), "Sm");
  EXPECT_EQ(CurrentField(Dialog, "LAST_NAME"), "Smith");
  EXPECT_EQ(GridCell(Dialog, "LAST_NAME"), "Smith");
  // "Smx" matches nobody: the letter is dropped and the row stays.
  const int32_t Before = Dialog.CurrentID();
  QTest::keyClicks(Last, "x");
  EXPECT_EQ(Last->text(), "Sm");
  EXPECT_EQ(Dialog.CurrentID(), Before);
  QTest::keyClick(Last, Qt::Key_Backspace);
  EXPECT_EQ(Last->text(), "S");
  EXPECT_EQ(Dialog.CurrentID(), Before);
  // The last name keeps its letter case in the client dialog.
  QTest::keyClick(Last, Qt::Key_Backspace);
  QTest::keyClicks(Last, "a");
  EXPECT_EQ(Last->text(), "");

  // Entering another entry empties the first; the first name ignores case, in its own index.
  Type(*First, "an");
  EXPECT_EQ(Last->text(), "");
  EXPECT_EQ(First->text(), "an");
  EXPECT_EQ(CurrentField(Dialog, "FIRST_NAME"), "Ann");
  EXPECT_EQ(Dialog.Lookup().Table().IndexName(), "FIRST_LAST");
  EXPECT_EQ(GridCell(Dialog, "FIRST_NAME"), "Ann");

  Type(*ZIP, "10004");
  EXPECT_EQ(First->text(), "");
  EXPECT_EQ(Dialog.CurrentID(), 10);
  QTest::keyClick(ZIP, Qt::Key_Down);
  EXPECT_TRUE(Dialog.Grid()->hasFocus());

  // Cancel still leaves the current number in ID.
  QTest::mouseClick(Dialog.findChild<QPushButton*>("btnCancel"), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_EQ(Dialog.ID, 10);
  EXPECT_FALSE(Dialog.Lookup().Table().Active());
  // The window's place is kept under its key.
  TIniFile Ini(Module().UserIniFileName());
  EXPECT_FALSE(Ini.ReadString("Form_Positions", "ClientLookup", "").empty());
}

TEST_F(LookupWindows, ANumberWithNoPersonLeavesTheFirstRowAndOKTakesTheRowChosen) {
  SeedPeople();
  TFormClientLookup Dialog(Module());
  Dialog.SetPerson_ID(8);
  EXPECT_EQ(Dialog.Person_ID(), 8);
  Dialog.SetPerson_ID(4711);
  // The first row in last-name order.
  EXPECT_EQ(Dialog.Person_ID(), 9);
  Dialog.show();
  Dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  EXPECT_EQ(Dialog.Person_ID(), 9);
  Dialog.Grid()->setFocus();
  QTest::keyClick(Dialog.Grid(), Qt::Key_Down);
  EXPECT_EQ(Dialog.Person_ID(), 10);
  QTest::mouseClick(Dialog.findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  EXPECT_EQ(Dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Dialog.ID, 10);
}

TEST_F(LookupWindows, IndividualSearchesIgnoreCase) {
  SeedPeople();
  TFormIndividualLookup Dialog(Module());
  Dialog.show();
  Dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  EXPECT_EQ(Dialog.windowTitle(), "Individual Lookup");
  QLineEdit* Last = Dialog.findChild<QLineEdit*>("editFindLastName");
  QLineEdit* Organization = Dialog.findChild<QLineEdit*>("EditFindOrganization");
  QLineEdit* Phone = Dialog.findChild<QLineEdit*>("EditFindPhone");
  ASSERT_TRUE(Last && Organization && Phone);
  Type(*Last, "mo");
  EXPECT_EQ(Last->text(), "mo");
  EXPECT_EQ(CurrentField(Dialog, "LAST_NAME"), "Moss");
  Type(*Organization, "county");
  EXPECT_EQ(Organization->text(), "county");
  EXPECT_EQ(CurrentField(Dialog, "FIRST_NAME"), "Cy");
  Type(*Phone, "555-0102");
  EXPECT_EQ(CurrentField(Dialog, "FIRST_NAME"), "Anne");
  QTest::keyClicks(Phone, "9");
  EXPECT_EQ(Phone->text(), "555-0102");
  QTest::keyClick(Phone, Qt::Key_Escape);
  EXPECT_EQ(Dialog.result(), QDialog::Rejected);
  EXPECT_EQ(std::to_string(Dialog.ID),
            Column("select INDIV_ID from Individuals where FIRST_NAME = 'Anne'").at(0));
}

}  // namespace
}  // namespace bv
