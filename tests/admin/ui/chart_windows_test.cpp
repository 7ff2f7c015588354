// The delivery statistics windows, driven as staff do: the options asked as the window opens,
// the six-entry limit of both lists, the series drawn, cancelling, and the landscape print.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedBarSeries>
#include <QTest>

#include "admin/delivery_chart.h"
#include "admin/ui/form_delivery_charts.h"
#include "app/ui/db_date_edit.h"
#include "tests/admin/admin_test.h"

namespace bv {
namespace {

// Fixture for the two chart windows. Open builds a window and answers its options dialog through a
// callback, and Sets then reads the bars that the answer produced. The seeded rows are few enough
// to work out each bar by hand.
class ChartWindows : public testing::TAdminTest {
 protected:
  void SetUp() override {
    SignIn("A");
    // Seven services and seven items, one more than the six that may be checked, so a test can go
    // past the limit in either list.
    for (int I = 1; I <= 7; ++I) {
      const std::string N = std::to_string(I);
      Run("insert into Services (Service_ID, Service_Desc, Service_Type, Sort_Order) values (" + N +
          ", 'Service " + N + "', 'D', " + N + ")");
      Run("insert into Items (Item_ID, Meal_Item) values (" + N + ", 'Item " + N + "')");
    }
    // Service 1 gets 3 meals on December 1 and 5 on December 3; service 2 gets 2 on December 1 and
    // 4 on December 2. So one has a gap in the middle and the other ends a date early.
    Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) values "
        "(1, cast('2026-12-01' as date), 1, 1, 3)");
    Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) values "
        "(2, cast('2026-12-01' as date), 2, 2, 2)");
    Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) values "
        "(3, cast('2026-12-02' as date), 1, 2, 4)");
    Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) values "
        "(4, cast('2026-12-03' as date), 1, 1, 5)");
  }
  void TearDown() override {
    // The window was built on this fixture's module, so it goes first, while the base fixture is
    // still up.
    Window.reset();
    TAdminTest::TearDown();
  }
  // Opens the window; Options answers the dialog shown as it opens.
  void Open(TChartKind Kind, std::function<void(TFormChartOptions&)> Options) {
    if (Kind == ckMeals)
      Window = std::make_unique<TFormChartCountOfMeals>(Module());
    else
      Window = std::make_unique<TFormChartCountOfItems>(Module());
    // Set before show, because the options are asked as the window opens. The callback is captured
    // by value and stays on the window, so a later ActionSetOptionsExecute gets the same answer.
    Window->OnDialogShown = [this, Options](QDialog& Dialog) {
      ++DialogsShown;
      Options(static_cast<TFormChartOptions&>(Dialog));
      // A callback that leaves the dialog open counts as a cancel. One that clicks OK has already
      // closed it, and this is skipped.
      if (Dialog.isVisible()) Dialog.reject();
    };
    Window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Window.get()));
    QApplication::processEvents();
  }
  // Row counts from 0, so row 0 is "Service 1" or "Item 1".
  static void Check(TFormChartOptions& Dialog, int Row, bool Checked = true) {
    Dialog.CheckListBox1()->item(Row)->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  }
  // The cast is unchecked: it relies on the chart's first series being the stacked bars. The sets
  // come back in slot order, the first checked entry at 0.
  QList<QBarSet*> Sets() const {
    return static_cast<QStackedBarSeries*>(Window->Chart()->series().at(0))->barSets();
  }
  std::unique_ptr<TFormDeliveryChart> Window;
  int DialogsShown = 0;
};

TEST_F(ChartWindows, MealsChartDrawsTheCheckedServicesPerDate) {
  Open(ckMeals, [](TFormChartOptions& Dialog) {
    EXPECT_EQ(Dialog.windowTitle(), "Chart Options");
    ASSERT_EQ(Dialog.CheckListBox1()->count(), 7);
    EXPECT_EQ(Dialog.CheckListBox1()->item(0)->text(), "Service 1  [1]");
    // The range offered at first takes in the three seeded dates, so this test leaves it alone.
    EXPECT_EQ(Dialog.DateTimePickerStart()->date(), QDate(2026, 1, 1));
    EXPECT_EQ(Dialog.DateTimePickerEnd()->date(), QDate(2026, 12, 14));
    EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
    Check(Dialog, 0);
    Check(Dialog, 1);
    EXPECT_EQ(Dialog.iItemsChecked(), 2);
    ASSERT_TRUE(Dialog.ButtonOK()->isEnabled());
    QTest::mouseClick(Dialog.ButtonOK(), Qt::LeftButton);
  });
  EXPECT_EQ(DialogsShown, 1) << "the options are asked as the window opens";
  EXPECT_EQ(Window->windowTitle(), "Delivery Statistics");
  EXPECT_EQ(Window->Chart()->title(), "Number of Meals Delivered by Service");
  const QList<QBarSet*> S = Sets();
  // Two services are checked, yet there are six sets: an unused slot stays in the chart under a
  // blank label.
  ASSERT_EQ(S.size(), 6);
  EXPECT_EQ(S[0]->label(), "Service 1");
  EXPECT_EQ(S[1]->label(), "Service 2");
  EXPECT_EQ(S[2]->label(), " ");
  // The bars stand for December 1, 2 and 3. Service 1 gives 3, 0, 5: December 2 has a place
  // because service 2 delivered then.
  ASSERT_EQ(S[0]->count(), 3);
  EXPECT_EQ(S[0]->at(0), 3);
  EXPECT_EQ(S[0]->at(1), 0) << "a 0 bar where the service had none";
  EXPECT_EQ(S[0]->at(2), 5);
  // Service 2 gives 2 and 4 and stops there; its set is not filled up with a 0 for December 3.
  ASSERT_EQ(S[1]->count(), 2) << "none after the last date";
  EXPECT_EQ(S[1]->at(0), 2);
  EXPECT_EQ(S[1]->at(1), 4);
  EXPECT_EQ(Window->findChild<QLabel*>("LabelFoot")->text(), "As of 12/14/2026");
}

// Types a date over what an edit shows, as a user does, and leaves the edit.
void TypeDate(QDialog& Dialog, TDBDateEdit& Edit, const QString& Text) {
  Dialog.activateWindow();
  // A failed ASSERT here leaves this helper and not the test that called it, so the caller's own
  // checks still run.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
  Edit.setFocus();
  // With the old text selected, the first key replaces it instead of adding to it.
  Edit.selectAll();
  QTest::keyClicks(&Edit, Text);
  QTest::keyClick(&Edit, Qt::Key_Tab);
}

TEST_F(ChartWindows, DatesAreTypedAndValuesShowWithThousands) {
  // A fourth date with a value above a thousand, to stretch the axis far enough for its labels to
  // need a comma.
  Run("insert into Deliveries (Deliv_ID, Deliv_Dt, Person_ID, Svcs_Used, Number_Meals) values "
      "(5, cast('2026-12-04' as date), 3, 1, 1500)");
  Open(ckMeals, [this](TFormChartOptions& Dialog) {
    TDBDateEdit& Start = *Dialog.DateTimePickerStart();
    TDBDateEdit& End = *Dialog.DateTimePickerEnd();
    // An impossible date is refused where it was typed; nothing moves.
    Prompt.Expect(pkWarning, "'2/30/2026' is not a valid date");
    TypeDate(Dialog, Start, "2/30/2026");
    EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
    EXPECT_EQ(End.date(), QDate(2026, 12, 14));
    // A start after the end takes the end along; an end before the start takes the start back.
    TypeDate(Dialog, Start, "12/20/2026");
    // The start of 12/20 lies past the end of 12/14, so the end becomes 12/20. The end of 12/1
    // typed next lies before that start, so the start becomes 12/1.
    EXPECT_EQ(End.date(), QDate(2026, 12, 20));
    TypeDate(Dialog, End, "12/1/2026");
    EXPECT_EQ(Start.date(), QDate(2026, 12, 1));
    TypeDate(Dialog, End, "12/14/2026");
    EXPECT_EQ(Start.date(), QDate(2026, 12, 1)) << "a later end leaves the start";
    Check(Dialog, 0);
    QTest::mouseClick(Dialog.ButtonOK(), Qt::LeftButton);
  });
  // With service 1 alone checked the dates are December 1, 3 and 4, with 3, 5 and 1500 meals.
  // December 2 has no place now, since no checked service delivered on it.
  ASSERT_EQ(Sets()[0]->count(), 3);
  EXPECT_EQ(Sets()[0]->at(2), 1500);
  const QList<QAbstractAxis*> Axes = Window->Chart()->axes(Qt::Vertical);
  ASSERT_EQ(Axes.size(), 1);
  auto* Values = qobject_cast<QCategoryAxis*>(Axes[0]);
  ASSERT_NE(Values, nullptr);
  // The steps are 200 wide and stop at the first one that covers the tallest bar: 1,400 is below
  // 1500, so the axis ends at 1,600.
  EXPECT_EQ(Values->categoriesLabels(),
            (QStringList{"0", "200", "400", "600", "800", "1,000", "1,200", "1,400", "1,600"}));
  EXPECT_EQ(Values->max(), 1600);
}

TEST_F(ChartWindows, BothListsRefuseASeventhEntry) {
  for (TChartKind Kind : {ckMeals, ckItems}) {
    // Once as the seventh is checked, once as reversing checks all seven.
    Prompt.Expect(pkWarning, TooManyEntriesText);
    Prompt.Expect(pkWarning, TooManyEntriesText);
    Open(Kind, [](TFormChartOptions& Dialog) {
      for (int I = 0; I < 7; ++I) Check(Dialog, I);
      // The limit does not undo the seventh check: the entry stays checked and the count is 7, but
      // OK is disabled until one is taken out.
      EXPECT_EQ(Dialog.iItemsChecked(), 7);
      EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
      Check(Dialog, 6, false);
      EXPECT_TRUE(Dialog.ButtonOK()->isEnabled());
      // The popup's commands count as well.
      Dialog.CheckAll(false);
      EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
      // Nothing is checked at this point, so reversing takes the count from 0 to 7 and brings one
      // warning, not one for each entry.
      Dialog.ReverseCheckmarks();
      EXPECT_EQ(Dialog.iItemsChecked(), 7);
      EXPECT_FALSE(Dialog.ButtonOK()->isEnabled());
    });
    EXPECT_TRUE(Prompt.Failures().empty()) << Kind << ::testing::PrintToString(Prompt.Failures());
    Prompt.Expect(pkWarning, TooManyEntriesText);
    Prompt.Expect(pkWarning, TooManyEntriesText);
    // The window still holds the callback from Open, so the command runs the same steps again and
    // needs its own two warnings.
    Window->ActionSetOptionsExecute();
  }
}

TEST_F(ChartWindows, CancelledOptionsLeaveAnEmptyChartUntilSetAgain) {
  // The empty callback leaves the dialog open, and Open then rejects it.
  Open(ckItems, [](TFormChartOptions&) {});
  EXPECT_EQ(Window->Chart()->title(), "Delivered Items");
  for (QBarSet* Set : Sets()) EXPECT_EQ(Set->count(), 0);
  Window->OnDialogShown = [](QDialog& Dialog) {
    auto& Options = static_cast<TFormChartOptions&>(Dialog);
    // The new start lies after every seeded delivery, and past the end, which moves along with it.
    Options.DateTimePickerStart()->setDate(QDate(2027, 1, 1));
    Check(Options, 2);
    QTest::mouseClick(Options.ButtonOK(), Qt::LeftButton);
  };
  Window->ActionSetOptionsExecute();
  // Row 2 is the third item. As the one checked entry it takes the first slot, and it is named
  // even without bars.
  EXPECT_EQ(Sets()[0]->label(), "Item 3");
  EXPECT_EQ(Sets()[0]->count(), 0) << "a range without deliveries";
}

TEST_F(ChartWindows, PrintsTheChartInLandscape) {
  Open(ckMeals, [](TFormChartOptions& Dialog) {
    Check(Dialog, 1);
    QTest::mouseClick(Dialog.ButtonOK(), Qt::LeftButton);
  });
  const QString File = QString::fromStdString(TempDirectory + "/chart.pdf");
  // Takes the place of the print dialog: it sees the printer already turned to landscape, sends
  // the output to a file and returns true to go ahead.
  Window->OnPrintDialog = [&File](QPrinter& Printer) {
    EXPECT_EQ(Printer.pageLayout().orientation(), QPageLayout::Landscape);
    Printer.setOutputFormat(QPrinter::PdfFormat);
    Printer.setOutputFileName(File);
    return true;
  };
  Window->ActionPrintExecute();
  QProcess Info;
  // Needs the pdfinfo program on the machine. If it cannot be started, the wait below returns
  // false and the test fails.
  Info.start("pdfinfo", {File});
  ASSERT_TRUE(Info.waitForFinished(10000));
  const QString Text = QString::fromLatin1(Info.readAllStandardOutput());
  // Takes width and height from a line such as "Page size: 792 x 612 pts"; in landscape the first
  // number is the larger.
  const QRegularExpressionMatch Size =
      QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+)").match(Text);
  ASSERT_TRUE(Size.hasMatch()) << Text.toStdString();
  EXPECT_GT(Size.captured(1).toDouble(), Size.captured(2).toDouble()) << "landscape";
}

}  // namespace
}  // namespace bv
