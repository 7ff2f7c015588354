// The invoice generation window on a real (virtual) X display, with a month's items in its tree
// and the progress box as a run shows it. The pictures stay in the build tree.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>

#include "billing/ui/form_ar_message_box.h"
#include "billing/ui/form_generate_invoices.h"
#include "tests/billing/invoice_generation_helpers.h"
#include "tests/support/screenshot.h"

namespace bv {
namespace {

class GenerateInvoicesScreenshot : public testing::TInvoiceGenerationTest {};

TEST_F(GenerateInvoicesScreenshot, TheWindowAndItsProgressBox) {
  SeedMonth();
  CoreItem(20, "B ", "Continental breakfast", 3);
  CoreItem(21, "MF", "Thickened liquids", 2);
  CoreItem(22, "", "Holiday basket", 9);
  TFormGenerateInvoices Window(Module(), *Billing, [] { return nullptr; });
  Window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
  Window.RzCheckTreeMealItems()->expandAll();
  Window.RzCheckTreeMealItems()->topLevelItem(1)->child(0)->setCheckState(0, Qt::Checked);
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Window.grab().toImage(), "billing_generate_invoices.png");

  TFormARMessageBox Box(&Window);
  Box.LabelRecordCount()->hide();
  Box.Label1()->setText("Generating client invoices...");
  Box.RzProgressBarSaveStatus()->setValue(40);
  Box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Box));
  QTest::qWait(50);
  testing::ExpectScreenshotSaved(Box.grab().toImage(), "billing_generate_invoices_progress.png");
}

}  // namespace
}  // namespace bv
