// The dates staff type in the billing windows that take a day or a period: the statement
// export's period (each date takes the other along), the receivables wizard's "As of:" and the
// payment filter's day. An impossible date is refused in the program's words and changes
// nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/clock.h"
#include "app/ui/db_date_edit.h"
#include "billing/ui/form_ar_payments.h"
#include "billing/ui/form_ar_payments_filter.h"
#include "billing/ui/form_ar_reports.h"
#include "billing/ui/form_ar_system.h"
#include "billing/ui/form_export_statements.h"
#include "engine/support/date_time.h"
#include "tests/billing/ui/billing_windows_test.h"

namespace bv {
namespace {

using namespace cairn;

// Every dialog the main window reports goes through one hook, so a test sets OnDialog first and
// then triggers the action that opens the dialog. The checks on it run inside that call, before
// the trigger returns to the test body.
class TypedDates : public testing::TBillingWindowTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Billing.reset();
    RegisterBillingWindows();
    Main = new TFormARSystem(Module());
    Main->OnDialogShown = [this](QDialog& Dialog) {
      // Typed into as into the window in front.
      Dialog.activateWindow();
      EXPECT_TRUE(QTest::qWaitForWindowActive(&Dialog));
      if (OnDialog) OnDialog(Dialog);
      // A dialog the test leaves open is rejected here so that the test can go on. One it has
      // already closed, as the payment filter with OK, keeps its own result.
      if (Dialog.isVisible()) Dialog.reject();
    };
    Main->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
  }
  void TearDown() override {
    // An EXPECT and not an ASSERT, so the base class still tears down when a prompt went wrong.
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    TBillingWindowTest::TearDown();
  }
  // Selecting everything first makes the typed text replace the old date. The Tab then tries to
  // leave the edit, and that is when the text is judged: a good date is taken, an impossible one
  // is refused.
  static void Type(TDBDateEdit* Edit, const QString& Text) {
    Edit->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(Edit->hasFocus());
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Tab);
    QApplication::processEvents();
  }
  // The message quotes the text exactly as it was typed, so 2/30/26 must come back with its
  // two-digit year.
  static std::string Refused(const char* Text) {
    return "'" + std::string(Text) + "' is not a valid date";
  }
  // 25 December 2026 with the US short date format.
  TFixedClockAndLocale Clock{EncodeDate(2026, 12, 25) + 0.5};
  QPointer<TFormARSystem> Main;
  // May be empty, in which case dialogs are simply rejected. The tests' lambdas capture locals by
  // reference, so they are good only while the test body runs.
  std::function<void(QDialog&)> OnDialog;
};

TEST_F(TypedDates, TheStatementExportsPeriodTakesTheOtherDateAlongAndRefusesAnImpossibleOne) {
  // The rows run in order in one dialog, each starting from the dates the row before left. A start
  // past the end takes the end along, as 12/15/2026 does with 11/30/2026, and an end before the
  // start pulls the start back. 3/5/2026 as the end and 2/1/2026 as the start keep the order, so
  // the other date stays.
  struct TCase {
    const char* Typed;
    bool IntoStart;
    const char* Refusal;  // the date typed, when refused
    TDateTime Start, End;
  };
  // Shown first: 1 November 2025 to 30 November 2026.
  const TCase Cases[] = {
      {"2/30/2026", true, "2/30/2026", EncodeDate(2025, 11, 1), EncodeDate(2026, 11, 30)},
      {"12/15/2026", true, nullptr, EncodeDate(2026, 12, 15), EncodeDate(2026, 12, 15)},
      {"1/10/2026", false, nullptr, EncodeDate(2026, 1, 10), EncodeDate(2026, 1, 10)},
      {"3/5/2026", false, nullptr, EncodeDate(2026, 1, 10), EncodeDate(2026, 3, 5)},
      {"13/1/2026", false, "13/1/2026", EncodeDate(2026, 1, 10), EncodeDate(2026, 3, 5)},
      {"2/1/2026", true, nullptr, EncodeDate(2026, 2, 1), EncodeDate(2026, 3, 5)},
  };
  // A failed ASSERT inside the lambda leaves only the lambda, so this flag tells the test body
  // that the right dialog was reached.
  bool Seen = false;
  OnDialog = [&](QDialog& Dialog) {
    auto* Export = qobject_cast<TFormExportStatements*>(&Dialog);
    ASSERT_NE(Export, nullptr);
    Seen = true;
    EXPECT_EQ(Export->DateStart()->Value(), EncodeDate(2025, 11, 1));
    EXPECT_EQ(Export->DateEnd()->Value(), EncodeDate(2026, 11, 30));
    for (const TCase& C : Cases) {
      SCOPED_TRACE(C.Typed);
      // Announced before typing, because the Tab in Type already brings up the warning.
      if (C.Refusal) Prompt.Expect(pkWarning, Refused(C.Refusal));
      TDBDateEdit* Edit = C.IntoStart ? Export->DateStart() : Export->DateEnd();
      Type(Edit, C.Typed);
      if (C.Refusal) {
        EXPECT_EQ(QApplication::focusWidget(), Edit) << "kept for correction";
        // Put back as it was, which moves nothing.
        Edit->SetValue(C.IntoStart ? C.Start : C.End);
      }
      EXPECT_EQ(Export->DateStart()->Value(), C.Start);
      EXPECT_EQ(Export->DateEnd()->Value(), C.End);
    }
  };
  Main->findChild<QAction*>("ExportStatements1")->trigger();
  EXPECT_TRUE(Seen);
}

TEST_F(TypedDates, TheReceivablesAsOfDateRefusesAnImpossibleDateAndMovesOldYearsIntoTheCentury) {
  Main->Action("ActionPrintStatements")->trigger();
  auto* Wizard = Main->findChild<TfrmARReports*>("frmARReports");
  ASSERT_NE(Wizard, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Wizard));
  // One Next leads to the page with the date edit.
  QTest::mouseClick(Wizard->btnNext(), Qt::LeftButton);
  TDBDateEdit* AsOf = Wizard->EditAsOf();
  ASSERT_TRUE(AsOf->isVisible());
  struct TCase {
    const char* Typed;
    bool Refused;
    TDateTime AsOfDate;
  };
  // A year typed in full is still moved: 1930 becomes 2030 and 2075 becomes 1975, with month and
  // day kept. A refused row expects the date before it, which for the first row is the fixed
  // clock's today.
  const TCase Cases[] = {
      {"2/30/26", true, EncodeDate(2026, 12, 25)},
      {"3/4/2026", false, EncodeDate(2026, 3, 4)},
      {"1/2/1930", false, EncodeDate(2030, 1, 2)},
      {"7/8/2075", false, EncodeDate(1975, 7, 8)},
      {"12/0/2026", true, EncodeDate(1975, 7, 8)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Typed);
    if (C.Refused) Prompt.Expect(pkWarning, Refused(C.Typed));
    Type(AsOf, C.Typed);
    if (C.Refused) AsOf->SetValue(C.AsOfDate);
    EXPECT_EQ(Wizard->GetAsOfDate1(), C.AsOfDate);
    EXPECT_EQ(AsOf->Value(), C.AsOfDate);
  }
  // An impossible date still in the edit when Preview is pressed: refused once, nothing runs.
  AsOf->setFocus(Qt::OtherFocusReason);
  AsOf->selectAll();
  QTest::keyClicks(AsOf, "4/31/2026");
  // One warning is announced although the click both takes the focus from the edit and presses the
  // button.
  Prompt.Expect(pkWarning, Refused("4/31/2026"));
  QTest::mouseClick(Wizard->btnNext(), Qt::LeftButton);
  EXPECT_TRUE(AsOf->isVisible()) << "still on the options";
  EXPECT_EQ(Wizard->GetAsOfDate1(), EncodeDate(1975, 7, 8));
}

TEST_F(TypedDates, ThePaymentFilterRefusesAnImpossibleDayAndStaysOpen) {
  Main->Action("ActionEditPayments")->trigger();
  auto* List = Main->findChild<TfrmARPayments*>("frmARPayments");
  ASSERT_NE(List, nullptr);
  bool StayedOpen = false;
  OnDialog = [&](QDialog& Dialog) {
    auto* Filter = qobject_cast<TfrmARPaymentsFilter*>(&Dialog);
    ASSERT_NE(Filter, nullptr);
    EXPECT_FALSE(Filter->EditDate()->isEnabled()) << "no day at first";
    QTest::mouseClick(Filter->CheckDate(), Qt::LeftButton);
    ASSERT_TRUE(Filter->EditDate()->isEnabled());
    // The clock stands at noon, yet the edit must hold the bare day without the half.
    EXPECT_EQ(Filter->EditDate()->Value(), EncodeDate(2026, 12, 25)) << "today";
    // Typed without leaving the edit, then OK.
    Filter->EditDate()->setFocus(Qt::OtherFocusReason);
    Filter->EditDate()->selectAll();
    QTest::keyClicks(Filter->EditDate(), "2/29/2026");
    // 2026 is not a leap year, so 29 February does not exist.
    Prompt.Expect(pkWarning, Refused("2/29/2026"));
    QTest::mouseClick(Filter->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
    // Read between the two OK clicks, since the second one, with a good date, closes the dialog.
    StayedOpen = Filter->isVisible();
    Type(Filter->EditDate(), "2/28/2026");
    QTest::mouseClick(Filter->findChild<QPushButton*>("btnOK"), Qt::LeftButton);
  };
  QTest::mouseClick(List->findChild<QToolButton*>("btnFilter"), Qt::LeftButton);
  EXPECT_TRUE(StayedOpen);
  EXPECT_EQ(List->FilterDialog().Date(), EncodeDate(2026, 2, 28));
  EXPECT_EQ(List->windowTitle().toStdString(), "AR Payments (Filtered)");
}

}  // namespace
}  // namespace bv
