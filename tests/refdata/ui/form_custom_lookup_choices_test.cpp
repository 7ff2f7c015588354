// The custom lookup choices window: its rows by dialogue, field and code, a new row saved once
// complete, the field list of the row's dialogue and the code's length.
#include "refdata/ui/form_custom_lookup_choices.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/data_module1.h"
#include "tests/refdata/refdata_test.h"

namespace bv {
namespace {

class CustomLookupWindow : public testing::TRefdataTest {};

// Follows one new row from its insert through its save, a later change of field and a delete,
// reading the database along the way to show when something was stored.
TEST_F(CustomLookupWindow, ARowIsSavedOnceItsFourValuesAreFilled) {
  Run("insert into Custom_Lookup_Choices (Dialogue, Field_Name, Field_Code, Field_Choice) "
      "values ('NAPIS', 'DEMO_COMBO_GENDER', 'M', 'Male')");
  TFormCustomLookupChoices Form(Module());
  Form.show();
  EXPECT_EQ(Form.windowTitle(), "Custom Lookup Choices");
  QTableWidget* Grid = Form.wwDBGrid1();
  ASSERT_EQ(Grid->rowCount(), 1);
  EXPECT_EQ(Grid->horizontalHeaderItem(2)->text(), "Stored Code");
  EXPECT_EQ(qobject_cast<QComboBox*>(Grid->cellWidget(0, 1))->currentText(), "DEMO_COMBO_GENDER");

  // The new row goes in below the stored one, so its widgets are in grid row 1 from here on.
  QTest::mouseClick(Form.findChild<QPushButton*>("NavigatorInsert"), Qt::LeftButton);
  ASSERT_EQ(Grid->rowCount(), 2);
  auto* Dialogue = qobject_cast<QComboBox*>(Grid->cellWidget(1, 0));
  Dialogue->setCurrentIndex(Dialogue->findText("ASSESSMENTS"));
  // Qt emits activated when a user picks an entry but not for setCurrentIndex, so the test emits
  // it itself.
  emit Dialogue->activated(Dialogue->currentIndex());
  // The field list is the assessments' now.
  auto* Field = qobject_cast<QComboBox*>(Grid->cellWidget(1, 1));
  EXPECT_GE(Field->findText("NUTRITION_DIAGNOSIS_CODE"), 0);
  EXPECT_LT(Field->findText("DEMO_COMBO_GENDER"), 0);
  Field->setCurrentIndex(Field->findText("NUTRITION_DIAGNOSIS_CODE"));
  emit Field->activated(Field->currentIndex());
  auto* Code = qobject_cast<QLineEdit*>(Grid->cellWidget(1, 2));
  Code->setFocus();
  // Eight characters are typed and the last one, the 4, does not get in: NB-1.234 becomes NB-1.23.
  QTest::keyClicks(Code, "NB-1.234");
  EXPECT_EQ(Code->text(), "NB-1.23") << "seven characters for the diagnosis code";
  // Typing alone does not emit editingFinished; Return or leaving the edit does, so the test emits
  // it in their place.
  emit Code->editingFinished();
  // Three values: not saved, and nothing said.
  EXPECT_EQ(Value("select count(*) from Custom_Lookup_Choices"), "1");
  auto* Choice = qobject_cast<QLineEdit*>(Grid->cellWidget(1, 3));
  Choice->setText("Swallowing difficulty");
  emit Choice->editingFinished();
  EXPECT_EQ(Value("select Dialogue, Field_Name, Field_Code, Field_Choice from "
                  "Custom_Lookup_Choices where Dialogue = 'ASSESSMENTS'"),
            "ASSESSMENTS|NUTRITION_DIAGNOSIS_CODE|NB-1.23|Swallowing difficulty");
  // An ordinary field takes five.
  Field->setCurrentIndex(Field->findText("OVERALL_HEALTH"));
  // The shorter limit cuts the code already there, NB-1.23 to NB-1., and the saved row follows
  // without the code being edited again. Code was fetched before the save, so the row has to keep
  // its widgets through it.
  emit Field->activated(Field->currentIndex());
  EXPECT_EQ(Code->text(), "NB-1.");
  EXPECT_EQ(Value("select Field_Code from Custom_Lookup_Choices where Dialogue = 'ASSESSMENTS'"),
            "NB-1.");

  Grid->setCurrentCell(0, 0);
  // The answer is queued before the click, because the question comes up while the click is being
  // handled.
  Prompt.Expect(pkConfirmation, "Delete record?", paOK);
  QTest::mouseClick(Form.findChild<QPushButton*>("NavigatorDelete"), Qt::LeftButton);
  EXPECT_EQ(Value("select count(*) from Custom_Lookup_Choices"), "1");
  EXPECT_EQ(Grid->rowCount(), 1);
}

}  // namespace
}  // namespace bv
