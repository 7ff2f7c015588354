/*
 * Drives the drop-down list of tick boxes by clicks and by calls, and compares its value, its
 * shown text and its count of changes. The fixture hands the combo a scripted prompt. A test
 * announces a message box before the step that raises it, and whatever departs from that script
 * becomes a failure in TearDown. The combo lives for one test, so ticks, quote style and empty
 * text carry over from step to step within it.
 */
#include "app/ui/check_combo.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/prompt_service.h"

namespace bv {
namespace {

// Clicking and ticking by code are refused with the same words.
const char* const NoSpace = "There is not enough space to select that many items";

class CheckedCombo : public ::testing::Test {
 protected:
  CheckedCombo() {
    Combo.SetPrompt(&Prompt);
    Combo.SetOnChange([this] { ++Changes; });
  }
  void TearDown() override {
    for (const std::string& Failure : Prompt.Failures()) ADD_FAILURE() << Failure;
  }
  // Declared before Combo, which keeps a pointer to it, so that it is destroyed after the combo.
  TScriptedPrompt Prompt;
  TCheckedComboBox Combo;
  int Changes = 0;
};

TEST_F(CheckedCombo, TextKeepsTickingOrderAndSortDisplayShowsItemOrder) {
  Combo.SetItems({"A", "B", "C", "D"});
  Combo.ClickCheck(0);
  Combo.ClickCheck(2);
  Combo.ClickCheck(1);
  EXPECT_EQ(Combo.GetText(), "A,C,B");
  EXPECT_EQ(Combo.DisplayText(), "A,C,B");
  EXPECT_EQ(Changes, 3);
  // Sorting changes what is shown; the value keeps the order A, C, B in which the items were
  // ticked.
  Combo.SetSortDisplay(true);
  EXPECT_EQ(Combo.DisplayText(), "A,B,C");
  EXPECT_EQ(Combo.GetText(), "A,C,B");
  EXPECT_EQ(Combo.CheckedCount(), 3);

  // A click on a ticked item takes its tick away.
  Combo.ClickCheck(2);
  EXPECT_EQ(Combo.GetText(), "A,B");
  Combo.SetChecked(0, false);
  Combo.SetChecked(9, true);  // past the last item: nothing
  EXPECT_EQ(Combo.GetText(), "B");
  EXPECT_FALSE(Combo.GetChecked(0));
  EXPECT_FALSE(Combo.GetChecked(9));
  EXPECT_TRUE(Combo.IsChecked(1));
  Changes = 0;
  Combo.SetChecked(1, true);  // already ticked: no change
  EXPECT_EQ(Changes, 0);

  // The empty text is for display: the value stays "" when nothing is ticked.
  Combo.SetEmptyValue("(all)");
  Combo.SetUnCheckedAll();
  EXPECT_EQ(Combo.GetText(), "");
  EXPECT_EQ(Combo.DisplayText(), "(all)");
  Combo.SetCheckedAll();
  EXPECT_EQ(Combo.GetText(), "A,B,C,D");
  EXPECT_EQ(Combo.CheckedCount(), 4);
  // New items drop the old ticks but keep the empty text.
  Combo.SetItems({"X", "Y"});
  EXPECT_EQ(Combo.GetText(), "");
  EXPECT_EQ(Combo.CheckedCount(), 0);
  EXPECT_EQ(Combo.DisplayText(), "(all)");
}

TEST_F(CheckedCombo, QuotedFormsDoubleQuotesInsideTheChoices) {
  struct Case {
    TCHBQuoteStyle Style;
    QStringList Ticks;
    QString Expected;
  };
  // The quote character of the chosen style is doubled inside a choice, the other one is left
  // alone: 12" pan becomes "12"" pan" while x'y only gets its outer quotes. With nothing ticked
  // there are no quotes either.
  const std::vector<Case> Cases = {
      {qsNone, {"A", "B"}, "A,B"},
      {qsSingle, {"A", "B"}, "'A','B'"},
      {qsDouble, {"A", "B"}, "\"A\",\"B\""},
      {qsSingle, {}, ""},
      {qsSingle, {"O'Hara Route", "B"}, "'O''Hara Route','B'"},
      {qsDouble, {"12\" pan", "x'y"}, "\"12\"\" pan\",\"x'y\""},
  };
  for (const Case& C : Cases) {
    // Setting the items clears the ticks of the case before, so one combo serves them all.
    Combo.SetItems(C.Ticks);
    Combo.SetQuoteStyle(C.Style);
    for (int I = 0; I < C.Ticks.size(); ++I) Combo.SetChecked(I, true);
    EXPECT_EQ(Combo.GetText(), C.Expected) << C.Expected.toStdString();
  }
}

TEST_F(CheckedCombo, ListLongerThanTheLimitIsRefusedWithTheMessage) {
  // 250 characters ticked, then a choice of 5: 250 + 5 + 1 reaches 256.
  const QString Long(250, 'x');
  Combo.SetItems({Long, "ROUTE", "RT4"});
  Combo.ClickCheck(0);
  Prompt.Expect(pkInformation, NoSpace);
  Combo.ClickCheck(1);
  EXPECT_FALSE(Combo.IsChecked(1)) << "the refused choice is unticked again";
  EXPECT_EQ(Combo.GetText(), Long);
  EXPECT_EQ(Combo.CheckedCount(), 1);
  Combo.ClickCheck(2);  // 250 + 3 + 1 stays below
  EXPECT_EQ(Combo.GetText(), Long + ",RT4");

  Prompt.Expect(pkInformation, NoSpace);
  // The text is now 254 characters long, and 254 + 5 + 1 is 260, so ticking by code is refused
  // too.
  Combo.SetChecked(1, true);
  EXPECT_FALSE(Combo.IsChecked(1));
}

TEST_F(CheckedCombo, DropDownLinesAndPlacement) {
  // Both values end as 6, whereas 8 below is taken as given.
  for (int Value : {5, 12}) {
    Combo.SetDropDownLines(Value);
    EXPECT_EQ(Combo.DropDownLines(), 6) << Value;
  }
  Combo.SetDropDownLines(8);
  EXPECT_EQ(Combo.DropDownLines(), 8);
  EXPECT_EQ(Combo.Version(), "1.7");
  // The version cannot be changed from outside.
  Combo.SetVersion("2.0");
  EXPECT_EQ(Combo.Version(), "1.7");

  QStringList Thirty;
  for (int I = 0; I < 30; ++I) Thirty << QString("R%1").arg(I);
  // Thirty items in two columns fill 15 rows, more than the 8 lines set, and dropping down raises
  // the count to 10.
  Combo.SetItems(Thirty);
  Combo.SetColumns(2);
  Combo.show();
  int CloseUps = 0;
  Combo.SetOnCloseUp([&] { ++CloseUps; });
  Combo.DropDown();
  EXPECT_EQ(Combo.DropDownLines(), 10);
  ASSERT_TRUE(Combo.DropDownWindow()->isVisible());
  EXPECT_EQ(Combo.DropDownWindow()->width(), Combo.width());
  QTest::keyClick(Combo.CheckList(), Qt::Key_Escape);
  EXPECT_FALSE(Combo.DropDownWindow()->isVisible());
  EXPECT_EQ(CloseUps, 1);
}

TEST_F(CheckedCombo, LayoutFollowsTheFontAndEnabledReachesTheParts) {
  Combo.show();
  // The height asked for is ignored, since the font decides it; the width of 200 is kept and
  // leaves 181 for the edit.
  Combo.resize(200, 50);
  auto* Edit = Combo.findChild<QLineEdit*>("Edit");
  auto* Button = Combo.findChild<QToolButton*>("DropButton");
  ASSERT_NE(Edit, nullptr);
  ASSERT_NE(Button, nullptr);
  EXPECT_EQ(Combo.height(), Combo.fontMetrics().height() + 8);
  EXPECT_EQ(Button->height(), Combo.height() - 2);
  EXPECT_EQ(Edit->width(), 200 - 16 - 3);
  EXPECT_TRUE(Edit->isReadOnly());
  // A font change alone must lay the parts out again, without a new resize.
  QFont Bigger = Combo.font();
  Bigger.setPointSize(Bigger.pointSize() * 2);
  Combo.setFont(Bigger);
  EXPECT_EQ(Combo.height(), QFontMetrics(Bigger).height() + 8);
  EXPECT_EQ(Button->height(), Combo.height() - 2);
  Combo.setEnabled(false);
  EXPECT_FALSE(Button->isEnabled());
  EXPECT_FALSE(Edit->isEnabled());
}

}  // namespace
}  // namespace bv
