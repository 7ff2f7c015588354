// The invoice generation window: its show state, date rules and kept choices, and the run from
// OK with its questions, as staff answer them.
#include "billing/ui/form_generate_invoices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "app/ini_file.h"
#include "app/ui/db_date_edit.h"
#include "billing/ui/billing_windows.h"
#include "billing/ui/form_ar_system.h"
#include "deliveries/report_criteria_rules.h"
#include "tests/billing/invoice_generation_helpers.h"

namespace bv {
namespace {

using ::testing::ElementsAre;

// These tests run the invoice generation window from its first showing to the finished run. Open
// builds it directly on the fixture's billing object, with a writer that passes each invoice to
// the recording Writer, so results can be counted without the invoice editor. The last test goes
// through the main window's menu instead and checks the stored invoices. SeedMonth, kept choices
// and customers come before the window opens, and expected prompts before the click that raises
// them.
class GenerateInvoicesWindow : public testing::TInvoiceGenerationTest {
 protected:
  TFormGenerateInvoices& Open() {
    // The window asks this function for a writer and owns what it gets. Each one forwards to the
    // same recording Writer, so invoices from several windows add up there.
    Form = new TFormGenerateInvoices(Module(), *Billing, [this] {
      return std::unique_ptr<TInvoiceWriter>(new TForwardingWriter(Writer));
    });
    // Closing deletes the window, which is why the tests accept either a null Form or a hidden one
    // afterwards.
    Form->setAttribute(Qt::WA_DeleteOnClose);
    Form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form));
    return *Form;
  }
  void TearDown() override {
    // The window works on the fixture's billing object, so it goes before the base class tears
    // that down. Deleting null is harmless if it has already closed.
    delete Form.data();
    TInvoiceGenerationTest::TearDown();
  }
  static void Type(TDBDateEdit* Edit, const QString& Text) {
    Edit->setFocus(Qt::OtherFocusReason);
    Edit->selectAll();
    QTest::keyClicks(Edit, Text);
    QTest::keyClick(Edit, Qt::Key_Tab);
  }
  // Opens the file anew on each call to see what the window last stored. A dash means that the key
  // is missing, as distinct from an empty value.
  std::string Ini(const char* Key) {
    return TIniFile(DataDirectoryFile(Module(), "Brondevalle.ini"))
        .ReadString("FormGenerateInvoices", Key, "-");
  }
  // The window's own writer goes, the test's recording stays.
  struct TForwardingWriter : TInvoiceWriter {
    // Holds a reference and not a copy, so the recorded invoices remain after the window has
    // destroyed its writer.
    explicit TForwardingWriter(testing::TRecordingInvoiceWriter& To) : FTo(To) {}
    std::optional<std::string> Write(const TGeneratedInvoice& Invoice) override {
      return FTo.Write(Invoice);
    }
    testing::TRecordingInvoiceWriter& FTo;
  };
  QPointer<TFormGenerateInvoices> Form;
};

TEST_F(GenerateInvoicesWindow, ShowsThePreviousMonthTheItemTreeAndTheKeptChoices) {
  SeedMonth();
  // Choices are kept as text, with combo boxes stored by index: method 2 is Billing and Pledges,
  // and payers 1 is Private Pay and Third-Party Funders. They must be in the file before Open.
  TIniFile Kept(DataDirectoryFile(Module(), "Brondevalle.ini"));
  Kept.WriteString("FormGenerateInvoices", "RadioButtonExclude", "True");
  Kept.WriteString("FormGenerateInvoices", "RzComboBoxBillingMethod", "2");
  Kept.WriteString("FormGenerateInvoices", "RzComboBoxPayersToInclude", "1");
  TFormGenerateInvoices& W = Open();
  EXPECT_EQ(W.windowTitle(), "Generate Invoices");
  // The period is the whole of November, the month before the invoice date of 12/25/2026.
  EXPECT_EQ(W.StartDate()->text(), "11/1/2026");
  EXPECT_EQ(W.EndDate()->text(), "11/30/2026");
  EXPECT_EQ(W.InvoiceDate()->text(), "12/25/2026");
  EXPECT_TRUE(W.RadioButtonExclude()->isChecked());
  EXPECT_EQ(W.RzComboBoxBillingMethod()->currentText(), "Billing and Pledges");
  EXPECT_TRUE(W.RzComboBoxTimePledgeOption()->isEnabled());
  EXPECT_EQ(W.RzComboBoxPayersToInclude()->currentText(), "Private Pay and Third-Party Funders");
  EXPECT_TRUE(W.wwCheckBoxPostToHistory()->isChecked());
  QTreeWidget* Tree = W.RzCheckTreeMealItems();
  ASSERT_EQ(Tree->topLevelItemCount(), 8);
  // The code in brackets is padded to two characters, so L appears with a space after it.
  EXPECT_EQ(Tree->topLevelItem(1)->text(0), "Lunches     [L ]");
  ASSERT_EQ(Tree->topLevelItem(1)->childCount(), 1);
  EXPECT_EQ(Tree->topLevelItem(1)->child(0)->text(0), "Hot lunch     [12]");
  EXPECT_EQ(Tree->topLevelItem(3)->child(0)->text(0), "Soup     [13]");
  EXPECT_EQ(Tree->topLevelItem(7)->text(0), "Uncategorized");

  // "Meal Billing Only" leaves no pledge option.
  W.RzComboBoxBillingMethod()->setCurrentIndex(0);
  EXPECT_FALSE(W.RzComboBoxTimePledgeOption()->isEnabled());
  // A start after the end moves the end to the start's month end, and the other way round.
  Type(W.StartDate(), "12/5/2026");
  EXPECT_EQ(W.EndDate()->text(), "12/31/2026");
  Type(W.EndDate(), "10/20/2026");
  EXPECT_EQ(W.StartDate()->text(), "10/1/2026");
  // Checking an item while every item is included switches to the include list.
  W.RadioButtonIncludeAll()->setChecked(true);
  QTreeWidgetItem* Soup = Tree->topLevelItem(3)->child(0);
  // An item under a collapsed parent has no rectangle on screen, and the click below needs one.
  Tree->expandAll();
  const QRect Box = Tree->visualItemRect(Soup);
  QTest::mouseClick(Tree->viewport(), Qt::LeftButton, {}, Box.center());
  EXPECT_TRUE(W.RadioButtonInclude()->isChecked());
  // The click has already switched the radio button. The check mark is set directly, so the result
  // doesn't depend on whether the click landed on the box.
  Soup->setCheckState(0, Qt::Checked);
  EXPECT_EQ(W.Options().CheckedItems, std::vector<int32_t>{13});

  // Cancel closes the window and keeps the choices.
  QTest::mouseClick(W.ButtonCancel(), Qt::LeftButton);
  EXPECT_TRUE(Form.isNull() || !Form->isVisible());
  EXPECT_EQ(Ini("RadioButtonInclude"), "True");
  EXPECT_EQ(Ini("RadioButtonExclude"), "False");
  EXPECT_EQ(Ini("RzComboBoxBillingMethod"), "0");
  EXPECT_EQ(Ini("wwCheckBoxPostToHistory"), "True");
}

TEST_F(GenerateInvoicesWindow, OKAsksThenRunsAndClosesAndWarnsWhenTheMonthIsGeneratedAgain) {
  SeedMonth();
  // Adds the funder that the third invoice is billed to; the count of 3 below depends on it.
  Customer(9003, "TIM", "F");
  // The twelve first items, the two core items and their twins: no item synchronisation asked.
  Prompt.Expect(pkConfirmation, "Proceed with generating invoices for 11/1/2026-11/30/2026?",
                paYes);
  Prompt.Expect(pkConfirmation, "Synchronize Customers with Clients before generating invoices?",
                paNo);
  Prompt.Expect(pkInformation, "Completed generating 3 invoices.");
  TFormGenerateInvoices& W = Open();
  W.RzComboBoxPayersToInclude()->setCurrentIndex(gpPrivateAndThirdParty);
  // Counts how often the window triggers client synchronisation. The answer to that question is
  // No, so it must stay at zero.
  int Synced = 0;
  QObject::connect(W.ActionSynchronizeClients(), &QAction::triggered, [&] { ++Synced; });
  QTest::mouseClick(W.ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Writer.Invoices.size(), 3u);
  EXPECT_EQ(Synced, 0);
  EXPECT_TRUE(Form.isNull() || !Form->isVisible());

  // The same month again: the warning, and No does nothing.
  Prompt.Expect(pkWarning,
                "Invoices have been generated at least once \r\nfor 11/1/2026-11/30/2026!\r\nAre "
                "you sure that you want to generate invoices\r\nagain for those same dates?",
                paNo);
  TFormGenerateInvoices& Again = Open();
  QTest::mouseClick(Again.ButtonOK(), Qt::LeftButton);
  // Both windows forward to the same Writer, so the count staying at 3 shows that the second run
  // wrote nothing. The window stays open with OK enabled for another try.
  EXPECT_EQ(Writer.Invoices.size(), 3u);
  EXPECT_TRUE(Again.isVisible());
  EXPECT_TRUE(Again.ButtonOK()->isEnabled());
}

TEST_F(GenerateInvoicesWindow, SynchronisationChecksStopTheRunAndRefusalsAreListed) {
  SeedMonth();
  // With no customers left, the run must stop at its own check, after the period has been
  // confirmed but before any invoice is written.
  Run("delete from Customer");
  TFormGenerateInvoices& W = Open();
  // No period: nothing is asked or run.
  W.StartDate()->SetValue(std::nullopt);
  Prompt.Expect(pkError, "Enter the start and end dates of the period to generate invoices for.");
  QTest::mouseClick(W.ButtonOK(), Qt::LeftButton);
  W.StartDate()->SetValue(cairn::EncodeDate(2026, 11, 1));
  Prompt.Expect(pkConfirmation, "Proceed with generating invoices for 11/1/2026-11/30/2026?",
                paYes);
  Prompt.Expect(
      pkWarning,
      "The Customer table is empty.\r\nSynchronize Customers before generating invoices!");
  W.RzComboBoxPayersToInclude()->setCurrentIndex(gpPrivateAndThirdParty);
  QTest::mouseClick(W.ButtonOK(), Qt::LeftButton);
  EXPECT_TRUE(W.isVisible());
  EXPECT_TRUE(Writer.Invoices.empty());

  // One customer back: the others are refused and listed; the count is of saved invoices.
  Customer(9000, "C0005", "C");
  Prompt.Expect(pkConfirmation, "Proceed with generating invoices for 11/1/2026-11/30/2026?",
                paYes);
  Prompt.Expect(pkConfirmation, "Synchronize Customers with Clients before generating invoices?",
                paYes);
  Prompt.Expect(pkInformation, "Completed generating one invoice.");
  Prompt.Expect(pkWarning,
                "These invoices were not generated:\r\nField 'Customer' must have a value: funder "
                "OAA for Baker, Ann (U-7)\r\nField 'Customer' must have a value: funder TIM for "
                "Cole, Bob");
  // Yes must trigger the synchronise action once. The funders are still missing after it, as the
  // two refusals show.
  int Synced = 0;
  QObject::connect(W.ActionSynchronizeClients(), &QAction::triggered, [&] { ++Synced; });
  QTest::mouseClick(W.ButtonOK(), Qt::LeftButton);
  EXPECT_EQ(Synced, 1);
  EXPECT_EQ(Writer.Invoices.size(), 1u);
}

TEST_F(GenerateInvoicesWindow, OpensFromTheBillingMenuAndWritesThroughTheInvoiceEditor) {
  SeedMonth();
  Customer(9003, "TIM", "F");
  RegisterBillingWindows();
  // Here the window comes from the menu and not from Open, so Form stays null and the invoices go
  // to the database instead of the recording Writer.
  QPointer<TFormARSystem> Main = new TFormARSystem(Module());
  Main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Main));
  Main->Action("ActionGenerateInvoices")->trigger();
  auto* W = Main->findChild<TFormGenerateInvoices*>("FormGenerateInvoices");
  ASSERT_NE(W, nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(W));
  // The window's synchronisation is the main window's.
  Prompt.Expect(pkInformation, "Succesfully completed the synchronization.");
  // The action is triggered on the generation window, but the completion message comes from the
  // main window's synchronisation.
  W->ActionSynchronizeItems()->trigger();
  // The second choice of the menu reuses the window.
  Main->Action("ActionGenerateInvoices")->trigger();
  EXPECT_EQ(Main->findChildren<TFormGenerateInvoices*>().size(), 1);

  W->RzComboBoxPayersToInclude()->setCurrentIndex(gpPrivateAndThirdParty);
  Prompt.Expect(pkConfirmation, "Proceed with generating invoices for 11/1/2026-11/30/2026?",
                paYes);
  Prompt.Expect(pkConfirmation, "Synchronize Customers with Clients before generating invoices?",
                paNo);
  Prompt.Expect(pkInformation, "Completed generating 3 invoices.");
  QTest::mouseClick(W->ButtonOK(), Qt::LeftButton);
  EXPECT_FALSE(W->isVisible());
  // The invoices are numbered in a row from 10001. The two funder invoices, for 11 and 9, have
  // type F, and the private one, for 4, has type C.
  EXPECT_THAT(Rows("select InvoiceNo, CustomerType, Fund_Cd, InvoiceAmount from ARInv order by "
                   "InvoiceNo"),
              ElementsAre("10001|F|OAA|11", "10002|C|PVT|4", "10003|F|TIM|9"));
  EXPECT_EQ(Rows("select Seq from ARInvDet").size(), 3u);
  // Deletes the main window, and the generation window with it as its child, before the fixture is
  // torn down.
  delete Main.data();
}

}  // namespace
}  // namespace bv
