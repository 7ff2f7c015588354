#include "app/ui/date_range_pair.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "app/ui/db_date_edit.h"

namespace bv {
namespace {

using cairn::EncodeDate;
using cairn::TDateTime;

// Two date edits of a window under rules that count their calls: a start after the end moves
// the end a week past the start, an end before the start moves the start to the end's month's
// first day.
class DateRangePair : public ::testing::Test {
 protected:
  DateRangePair() {
    auto* Layout = new QVBoxLayout(&Window);
    Start = NewDateEdit(&Window, "Start", std::nullopt);
    End = NewDateEdit(&Window, "End", std::nullopt);
    Start->SetAllowEmpty(true);
    Layout->addWidget(Start);
    Layout->addWidget(End);
    Pair = new TDateRangePair(
        *Start, *End,
        [this](TDateTime S, TDateTime E) {
          ++EndRuns;
          return S > E ? S + 7 : E;
        },
        [this](TDateTime S, TDateTime E) {
          ++StartRuns;
          int32_t Y = 0, M = 0, D = 0;
          cairn::DecodeDate(E, Y, M, D);
          return E < S ? EncodeDate(Y, M, 1) : S;
        });
    Pair->SetRange(EncodeDate(2026, 3, 1), EncodeDate(2026, 3, 31));
    Window.show();
  }
  // Types the date over the edit's text and reads it as Enter does.
  static void Type(TDBDateEdit* Edit, const QString& Text) {
    Edit->setFocus();
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    if (Text.isEmpty())
      QTest::keyClick(Edit, Qt::Key_Delete);
    else
      QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Return);
  }
  QWidget Window;
  TDBDateEdit* Start = nullptr;
  TDBDateEdit* End = nullptr;
  TDateRangePair* Pair = nullptr;
  int EndRuns = 0;
  int StartRuns = 0;
};

TEST_F(DateRangePair, EachEditRunsItsOwnRuleOnceAndTheMovedDateRunsNone) {
  EXPECT_EQ(EndRuns + StartRuns, 0) << "the dates shown at first run no rule";
  EXPECT_EQ(Start->Value(), EncodeDate(2026, 3, 1));
  EXPECT_EQ(End->Value(), EncodeDate(2026, 3, 31));

  Type(Start, "4/10/2026");
  EXPECT_EQ(End->Value(), EncodeDate(2026, 4, 17));
  EXPECT_EQ(End->text(), "4/17/2026");
  EXPECT_EQ(EndRuns, 1);
  EXPECT_EQ(StartRuns, 0) << "the moved end does not move the start";

  Type(End, "2/14/2026");
  EXPECT_EQ(Start->Value(), EncodeDate(2026, 2, 1));
  EXPECT_EQ(End->Value(), EncodeDate(2026, 2, 14));
  EXPECT_EQ(StartRuns, 1);
  EXPECT_EQ(EndRuns, 1) << "the moved start does not move the end";

  // Within the period the rules keep the other date as it is.
  Type(Start, "2/5/2026");
  EXPECT_EQ(End->Value(), EncodeDate(2026, 2, 14));
  EXPECT_EQ(EndRuns, 2);
}

TEST_F(DateRangePair, NothingMovesWhileADateIsMissingOrWhenBothAreShown) {
  Type(Start, "");
  EXPECT_EQ(Start->Value(), std::nullopt);
  Type(End, "1/5/2026");
  EXPECT_EQ(Start->Value(), std::nullopt);
  EXPECT_EQ(EndRuns + StartRuns, 0);

  Pair->SetRange(EncodeDate(2026, 6, 30), EncodeDate(2026, 6, 1));
  EXPECT_EQ(Start->Value(), EncodeDate(2026, 6, 30));
  EXPECT_EQ(End->Value(), EncodeDate(2026, 6, 1));
  EXPECT_EQ(EndRuns + StartRuns, 0) << "dates shown together are taken as they are";
  // The rules run again after it.
  Type(Start, "7/1/2026");
  EXPECT_EQ(End->Value(), EncodeDate(2026, 7, 8));
}

TEST(DateRangeRules, TheLaterAndTheEarlierDate) {
  const TDateTime A = EncodeDate(2026, 1, 2), B = EncodeDate(2026, 1, 9);
  EXPECT_EQ(LaterDate(B, A), B);
  EXPECT_EQ(LaterDate(A, B), B);
  EXPECT_EQ(EarlierDate(B, A), A);
  EXPECT_EQ(EarlierDate(A, B), A);
}

}  // namespace
}  // namespace bv
