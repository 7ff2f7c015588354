// The requirement-list windows: the first service's list on opening, another service's on
// choosing it, adding through the item's drop-down, and the arrows of the documents window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "app/data_module1.h"
#include "refdata/ui/form_edit_cond_doc_base.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

// These tests drive the windows that list what a service requires, documents in one and conditions
// in the other. SetUp adds two services, with entries in the document lists of both and none in
// the condition lists. A test opens a window, acts through its buttons and the editors inside the
// grid cells, and compares the whole grid as text, or the table itself, after each step. Expected
// prompts are queued before the click that raises them.
class RequirementListWindows : public testing::TRefdataTest {
 protected:
  void SetUp() override {
    TRefdataTest::SetUp();
    Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (1, 'Home Meals')");
    Run("insert into Services (SERVICE_ID, SERVICE_DESC) values (12, 'Counseling')");
    Run("insert into Docs (Doc_Name, Requirement_Level) values ('Proof of age', 'R')");
    Run("insert into Docs (Doc_Name, Requirement_Level) values ('Utility bill', 'O')");
    Run("insert into Conditions (Condition, Requirement_Level) values ('Homebound', 'R')");
    // The entry with sort order 2 is inserted before the one with sort order 1, so the grid shows
    // the right order only if it sorts by that column. Doc_ID 1 and 2 rely on the two Docs rows
    // being numbered in the order they were added.
    Run("insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values "
        "(1, 2, 'O', 2)");
    Run("insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values "
        "(1, 1, 'R', 1)");
    Run("insert into ServiceDocs (Service_ID, Doc_ID, Requirement_Level, Sort_Order) values "
        "(12, 1, 'W', 1)");
  }
  // The values live in editors placed in the cells, so the text is read from the combo box or spin
  // box found there. A cell with neither gives an empty string.
  static QString Cell(QTableWidget* Grid, int Row, int Column) {
    QWidget* Editor = Grid->cellWidget(Row, Column);
    if (auto* Combo = qobject_cast<QComboBox*>(Editor)) return Combo->currentText();
    if (auto* Spin = qobject_cast<QSpinBox*>(Editor)) return QString::number(Spin->value());
    return {};
  }
  // Joins the three columns with "|", for example "Proof of age|Required|1", so that one
  // comparison covers order, level and sort number together.
  static QStringList Rows(QTableWidget* Grid) {
    QStringList Result;
    for (int R = 0; R < Grid->rowCount(); ++R)
      Result << Cell(Grid, R, 0) + "|" + Cell(Grid, R, 1) + "|" + Cell(Grid, R, 2);
    return Result;
  }
};

TEST_F(RequirementListWindows, TheDocumentsWindowEditsTheChosenServicesList) {
  TFormEditServiceDocs Form(Module());
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Edit Client Documents");
  QTableWidget* Grid = Form.wwDBGrid1();
  EXPECT_EQ(Grid->horizontalHeaderItem(0)->text(), "Document");
  EXPECT_EQ(Grid->horizontalHeaderItem(1)->text(), "Requirement\nLevel");
  EXPECT_EQ(Form.ComboBoxService()->itemText(1), "12 - Counseling");
  EXPECT_EQ(Rows(Grid), (QStringList{"Proof of age|Required|1", "Utility bill|One of Several|2"}));
  Form.ComboBoxService()->setCurrentIndex(1);
  // In Qt, setCurrentIndex does not emit activated, the signal of a user's choice, so the test
  // emits it itself. The item drop-down below needs the same.
  emit Form.ComboBoxService()->activated(1);
  EXPECT_EQ(Rows(Grid), QStringList{"Proof of age|Wild Card|1"});
  // Added after the last, saved once its document is picked, with the document's level.
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
  ASSERT_EQ(Grid->rowCount(), 2);
  // The list of service 12 ends at sort order 1, so the new entry is offered 2.
  EXPECT_EQ(Cell(Grid, 1, 2), "2");
  auto* Item = qobject_cast<QComboBox*>(Grid->cellWidget(1, 0));
  Item->setCurrentIndex(Item->findText("Utility bill"));
  emit Item->activated(Item->currentIndex());
  // The level was not chosen in the window: "One of Several" comes from the "O" that the Utility
  // bill has in Docs.
  EXPECT_EQ(Rows(Grid), (QStringList{"Proof of age|Wild Card|1", "Utility bill|One of Several|2"}));
  EXPECT_EQ(Value("select Doc_ID, Requirement_Level, Sort_Order from ServiceDocs where "
                  "Service_ID = 12 and Doc_ID = 2"),
            "2|O|2");
  // Up moves the current entry before its neighbour.
  Form.SelectRow(1);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonUp"), Qt::LeftButton);
  // The two entries exchange their sort numbers, 2 becoming 1 and 1 becoming 2, and the moved
  // entry stays current in its new row.
  EXPECT_EQ(Rows(Grid), (QStringList{"Utility bill|One of Several|1", "Proof of age|Wild Card|2"}));
  EXPECT_EQ(Form.CurrentRow(), 0);
  // A sort order typed in the grid is saved.
  qobject_cast<QSpinBox*>(Grid->cellWidget(0, 2))->setValue(5);
  EXPECT_EQ(Rows(Grid), (QStringList{"Proof of age|Wild Card|2", "Utility bill|One of Several|5"}));
  Prompt.Expect(pkWarning, DeleteSelectedItemText, paYes);
  Form.SelectRow(0);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonDelete"), Qt::LeftButton);
  // Deleting the first entry does not renumber the rest: the remaining one keeps 5.
  EXPECT_EQ(Rows(Grid), QStringList{"Utility bill|One of Several|5"});
}

TEST_F(RequirementListWindows, TheConditionsWindowOrdersByTheColumnOnly) {
  TFormEditServiceConditions Form(Module());
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Edit Conditions for Certification");
  EXPECT_EQ(Form.wwDBGrid1()->horizontalHeaderItem(0)->text(), "Condition");
  EXPECT_FALSE(Form.findChild<QPushButton*>("ButtonUp")->isVisible());
  EXPECT_FALSE(Form.findChild<QPushButton*>("ButtonDown")->isVisible());
  EXPECT_EQ(Form.wwDBGrid1()->rowCount(), 0);
  EXPECT_FALSE(Form.findChild<QPushButton*>("ButtonDelete")->isEnabled());
  // No condition is picked after Add, so the entry stays pending and closing has something to ask
  // about.
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonAdd"), Qt::LeftButton);
  // Closing with the new entry unsaved asks.
  Prompt.Expect(pkConfirmation, SaveTheChangesText, paNo);
  QTest::mouseClick(Form.findChild<QPushButton*>("ButtonClose"), Qt::LeftButton);
  EXPECT_FALSE(Form.isVisible());
  // Answering No closes the window and leaves no row behind.
  EXPECT_EQ(Value("select count(*) from ServiceConditions"), "0");
}

}  // namespace
}  // namespace bv
