/*
 * Drives the payment editor from a new payment to its stored rows: choosing the customer and
 * invoices, working out discounts and write-offs, and the ordered checks of Save. A payment is one
 * header in ARPmt and a row for each invoice in ARInvPmt; both are held in the editor until Save,
 * and Cancel drops the changes. PostRow accepts one row into the payment, while Save checks and
 * stores the whole. A refusal comes back as the column or control to correct, with its text shown
 * through Prompt, so tests queue the expected prompts before the call.
 */
#include "billing/payment_editor.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "engine/support/platform_exceptions.h"
#include "tests/billing/other_workstation.h"
#include "tests/billing/payment_test.h"

namespace bv {
namespace {

using namespace cairn;

class PaymentEditor : public testing::TPaymentTest {
 protected:
  // The editor is built last because it takes the open billing module and its company table, and
  // its tests rely on the seeded customers, invoices, banks and accounts.
  void SetUp() override {
    OpenBilling();
    SeedPayments();
    Editor = std::make_unique<TPaymentEditor>(Module(), Billing->tblCompany.get());
  }
  // The editor goes before the billing module it works on. The check on Prompt covers each test in
  // the fixture, so prompts that did not go as queued fail it even where the test itself does not
  // look.
  void TearDown() override {
    Editor.reset();
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    testing::TPaymentTest::TearDown();
  }
  TField* H(const char* Name) { return Editor->Header().FieldByName(Name); }
  // A new payment of customer 1001 on its bank, dated as given.
  void NewPayment(TDateTime Date, const char* Cheque = "123") {
    Editor->NewPayment();
    // A failed ASSERT leaves only this helper, not the test that called it, so the later checks of
    // that test still run.
    ASSERT_TRUE(Editor->SetCustomerNo("1001"));
    H("PaymentDate")->SetAsDateTime(Date);
    H("ChequeNo")->SetAsString(Cheque);
  }
  // A row on the invoice, its amounts as the choice left them; the row index.
  int RowOn(int32_t Invoice) {
    // The row is left open: a caller that needs it accepted calls PostRow itself.
    const int Row = Editor->AppendRow();
    EXPECT_TRUE(Editor->SetInvoice(Row, Invoice));
    return Row;
  }
  std::unique_ptr<TPaymentEditor> Editor;
};

TEST_F(PaymentEditor, NewPaymentIsNumberedOnceAndDefaultedAndACancelKeepsTheNumberUsed) {
  Run("update ARPmtCtl set NextPaymentID = 40");
  Editor->NewPayment();
  // The number is taken from the counter when the payment is begun, not when it is saved. That is
  // why the cancelled payment below uses up 40 and the next one gets 41.
  EXPECT_EQ(Editor->PaymentID(), 40);
  EXPECT_EQ(Rows("select NextPaymentID from ARPmtCtl"), std::vector<std::string>{"41"});
  EXPECT_EQ(H("PaymentDate")->AsDateTime(), Today());
  EXPECT_FALSE(H("Posted")->AsBoolean());
  EXPECT_FALSE(H("Reconciled")->AsBoolean());
  EXPECT_EQ(H("GLPeriod")->AsInteger(), 12);
  EXPECT_EQ(H("GLYear")->AsInteger(), 2026);
  EXPECT_EQ(Editor->Caption(), "New Payment");
  H("ChequeNo")->SetAsString("5521");
  EXPECT_EQ(Editor->Caption(), "Payment Check 5521");
  Editor->Cancel();
  EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows("select NextPaymentID from ARPmtCtl"), std::vector<std::string>{"41"});

  // Without a default period the clock's month and year; the clock is 14 December 2026.
  Run("update Company set DefaultPeriodYYYY = 0, DefaultPeriodPP = null");
  // The editor was given the module's open company table, so a change made with SQL has to be
  // reread before it counts.
  RefreshCompany();
  Editor->NewPayment();
  EXPECT_EQ(H("GLPeriod")->AsInteger(), 12);
  EXPECT_EQ(H("GLYear")->AsInteger(), 2026);
  EXPECT_EQ(Editor->PaymentID(), 41);
  Editor->Cancel();
}

TEST_F(PaymentEditor, NumberingMakesOneAttemptAndFailsWhileAnotherWorkstationHoldsTheCounter) {
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARPmtCtl");
  // The helper opens the table shared. It is closed, set to exclusive and opened again, so that
  // the editor cannot get at the counter.
  Other.Holder.Close();
  Other.Holder.SetExclusive(true);
  Other.Holder.Open();
  EXPECT_THROW(Editor->NewPayment(), std::exception);
  // A failed numbering leaves no half-begun payment behind, so the same editor can start again
  // once the counter is free.
  EXPECT_FALSE(Editor->Changing());
  Other.Holder.Close();
  Editor->NewPayment();
  EXPECT_TRUE(Editor->Changing());
  Editor->Cancel();
}

TEST_F(PaymentEditor, ChoosingAnInvoicePaysItWithTheDiscountOnOrBeforeItsLastDay) {
  struct TCase {
    int32_t Invoice;
    TDateTime Paid;
    double Payment;
    std::optional<double> Discount;
  } Cases[] = {
      {1, Day(2026, 3, 11), 196.00, 4.00},          // the last day: discount
      {1, Day(2026, 3, 12), 200.00, std::nullopt},  // a day late
      {2, Day(2026, 3, 15), 147.00, 3.00},          // 150.00 at 2 %
      {2, Day(2026, 3, 2), 147.00, 3.00},           // early
  };
  for (const TCase& C : Cases) {
    // The payment date has to be set before the row is made, because SetInvoice works out the
    // amounts from it. Invoice 1 of 200.00 gives 196.00 and 4.00 on 11 March, but the full 200.00
    // a day later.
    NewPayment(C.Paid);
    const int Row = RowOn(C.Invoice);
    const TPaymentAllocation& A = Editor->Row(Row);
    EXPECT_EQ(Amount(A.PaymentAmount), Money(C.Payment)) << C.Invoice;
    EXPECT_EQ(A.DiscTakenAmount.has_value(), C.Discount.has_value());
    if (C.Discount) EXPECT_EQ(*A.DiscTakenAmount, Money(*C.Discount));
    EXPECT_FALSE(A.WriteOffAmount);
    Editor->Cancel();
  }
  // An invoice without a discount has neither an amount nor a last day.
  TPaymentAllocation Plain;
  Plain.InvoiceAmount = Money(80);
  EXPECT_FALSE(Plain.DiscountAmount());
  EXPECT_FALSE(Plain.DiscountDate());
  TPaymentAllocation Terms;
  Terms.InvoiceAmount = Money(150);
  Terms.DiscPC = 2;
  Terms.DiscDays = 10;
  Terms.InvoiceDate = Day(2026, 3, 1);
  // 2 % of 150.00 is 3.00, and ten days after 1 March is 11 March. Without terms both functions
  // return nothing, as for Plain above.
  EXPECT_EQ(Terms.DiscountAmount(), Money(3));
  EXPECT_EQ(Terms.DiscountDate(), Day(2026, 3, 11));
}

TEST_F(PaymentEditor, InvoicesNotPostedOrAlreadyOnThePaymentAreRefused) {
  NewPayment(Day(2026, 3, 20));
  const int First = RowOn(1);
  // PostRow returns the column to correct, or nothing when the row is accepted, so false means
  // success here.
  ASSERT_FALSE(Editor->PostRow());
  const int Second = Editor->AppendRow();
  Prompt.Expect(pkError, "Invoice '10003' has not been posted");
  EXPECT_FALSE(Editor->SetInvoice(Second, 3));
  Prompt.Expect(pkError, "Invoice '10001' has already had this payment applied to it.");
  EXPECT_FALSE(Editor->SetInvoice(Second, 1));
  EXPECT_EQ(Editor->Row(Second).ARInvoiceID, std::nullopt) << "no invoice chosen";
  // The row's own invoice again is no second use.
  EXPECT_TRUE(Editor->SetInvoice(First, 1));
  // The refused row never got an invoice; cancelling it removes it and leaves the accepted first
  // row alone.
  Editor->CancelRow();
  EXPECT_EQ(Editor->RowCount(), 1);
  Editor->Cancel();
}

TEST_F(PaymentEditor, RowSavesTakeDiscountsAndWriteOffsOnlyWhenTheyFullySettleTheInvoice) {
  NewPayment(Day(2026, 3, 11));
  const int Row = RowOn(1);  // 196.00 and 4.00 of 200.00
  // 190.00 paid and 4.00 discount make 194.00 of 200.00. With 6.00 still open the discount is not
  // allowed, and acDiscount tells the caller which column to go to. The row stays open for
  // correction.
  Editor->SetAmount(Row, acPayment, Money(190));
  Prompt.Expect(pkError,
                "Discount can only be taken if invoice is fully paid...\rMake changes or press "
                "Esc to undo");
  EXPECT_EQ(Editor->PostRow(), std::optional<int>(acDiscount));
  // A write-off of the rest settles it.
  Editor->SetAmount(Row, acWriteOff, Money(6));
  EXPECT_EQ(Editor->Row(Row).WriteOffGLAccountID, std::optional<int32_t>(500));
  EXPECT_EQ(Editor->Row(Row).GLAccount, "500");
  EXPECT_EQ(Editor->PostRow(), std::nullopt);
  EXPECT_EQ(Editor->Row(Row).Seq, 1);
  // A write-off that leaves something owing is refused with what remains.
  const int Short = RowOn(2);
  // The discount that the choice of invoice filled in is cleared, leaving 150.00 less 100.00, or
  // 50.00, to settle. A write-off of 20.00 is therefore refused, and the text names the 50.00 it
  // would have to be.
  Editor->SetAmount(Short, acPayment, Money(100));
  Editor->SetAmount(Short, acDiscount, std::nullopt);
  Editor->SetAmount(Short, acWriteOff, Money(20));
  Prompt.Expect(
      pkError, "Write-off must equal balance of invoice: 50.00\rMake changes or press Esc to undo");
  EXPECT_EQ(Editor->PostRow(), std::optional<int>(acWriteOff));
  Editor->CancelRow();
  EXPECT_EQ(Editor->RowCount(), 1);
  // A zero write-off takes its account away.
  ASSERT_TRUE(Editor->EditRow(Row));
  Editor->SetAmount(Row, acWriteOff, Money(0));
  EXPECT_FALSE(Editor->Row(Row).WriteOffGLAccountID);
  Editor->CancelRow();
  EXPECT_EQ(Amount(Editor->Row(Row).WriteOffAmount), Money(6));

  // An account on a partial payment asks to write off the remainder: Yes fills it in for review.
  const int Partial = RowOn(2);
  Editor->SetAmount(Partial, acPayment, Money(100));
  Editor->SetAmount(Partial, acDiscount, std::nullopt);
  // An account without a write-off amount is what triggers the question; a partial payment without
  // one is accepted silently.
  ASSERT_TRUE(Editor->SetWriteOffAccount(Partial, acGLAccount, 500));
  Prompt.Expect(pkConfirmation, "Do you want to write off the remaining 50.00?", paYes);
  // Yes only fills in the 50.00 and returns to that column. The row is accepted by the second
  // PostRow, and gets Seq 2 because the cancelled row used up none.
  EXPECT_EQ(Editor->PostRow(), std::optional<int>(acWriteOff));
  EXPECT_EQ(Amount(Editor->Row(Partial).WriteOffAmount), Money(50));
  EXPECT_EQ(Editor->PostRow(), std::nullopt);
  EXPECT_EQ(Editor->Row(Partial).Seq, 2);
  Editor->Cancel();
}

TEST_F(PaymentEditor, PartialAndOverPaymentsAreAcceptedAndNoAnswersKeepThePartialPayment) {
  NewPayment(Day(2026, 3, 20));
  const int Partial = RowOn(1);
  Editor->SetAmount(Partial, acPayment, Money(50));
  EXPECT_EQ(Editor->PostRow(), std::nullopt);
  const int Over = RowOn(2);
  // 170.00 on an invoice of 150.00 is more than it owes, and is accepted without a question.
  Editor->SetAmount(Over, acPayment, Money(170));
  EXPECT_EQ(Editor->PostRow(), std::nullopt);
  ASSERT_TRUE(Editor->EditRow(Partial));
  ASSERT_TRUE(Editor->SetWriteOffAccount(Partial, acGLAccount, 500));
  // 200.00 less 50.00 leaves the 150.00 in the question. No accepts the row at once, without a
  // write-off, and the total is 50.00 plus 170.00.
  Prompt.Expect(pkConfirmation, "Do you want to write off the remaining 150.00?", paNo);
  EXPECT_EQ(Editor->PostRow(), std::nullopt);
  EXPECT_FALSE(Editor->Row(Partial).WriteOffAmount);
  EXPECT_EQ(Editor->TotalPaymentAmount(), Money(220));
  Editor->Cancel();
}

TEST_F(PaymentEditor, TheFourShortcutsFillTheAmountsOfTheChosenInvoice) {
  NewPayment(Day(2026, 3, 20));
  const int Row = RowOn(1);
  // Shows payment, discount and write-off as one text, with "-" for an amount that is not set,
  // which is different from zero.
  const auto Amounts = [&] {
    const TPaymentAllocation& A = Editor->Row(Row);
    const auto T = [](const std::optional<TCurrency>& V) {
      return V ? MoneyText(*V) : std::string("-");
    };
    return T(A.PaymentAmount) + "|" + T(A.DiscTakenAmount) + "|" + T(A.WriteOffAmount);
  };
  EXPECT_EQ(Amounts(), "200.00|-|-");
  // This shortcut takes the discount whatever the date: 20 March is past the last day, 11 March.
  Editor->PayTakeDiscount(Row);
  EXPECT_EQ(Amounts(), "196.00|4.00|-");
  Editor->WriteOff(Row);
  EXPECT_EQ(Amounts(), "-|-|200.00");
  EXPECT_EQ(Editor->Row(Row).WriteOffGLAccountID, std::optional<int32_t>(500));
  // Each shortcut replaces all three amounts, so paying in full also removes the write-off and its
  // account.
  Editor->PayNoDiscount(Row);
  EXPECT_EQ(Amounts(), "200.00|-|-");
  EXPECT_FALSE(Editor->Row(Row).WriteOffGLAccountID);
  // Only PayDiscountIfEligible looks at the payment date. It takes the 4.00 because 10 March is
  // before the last day; changing the date alone is not relied on to alter the row.
  H("PaymentDate")->SetAsDateTime(Day(2026, 3, 10));
  Editor->PayDiscountIfEligible(Row);
  EXPECT_EQ(Amounts(), "196.00|4.00|-");
  Editor->Cancel();
}

TEST_F(PaymentEditor, WriteOffAccountsMustExistAndNotBeSuspended) {
  NewPayment(Day(2026, 3, 20));
  const int Row = RowOn(1);
  Prompt.Expect(pkError, "GL Account not found...\rPress Esc or enter a different account no");
  EXPECT_FALSE(Editor->SetWriteOffAccountNo(Row, "999"));
  Prompt.Expect(pkError, "GL Account has been suspended");
  EXPECT_FALSE(Editor->SetWriteOffAccountNo(Row, "510"));
  int Focus = -1;
  // Given by its ID, a suspended account is named in the message. Focus is sent to the account
  // number column although the entry came from the name column, and the row keeps no account.
  Prompt.Expect(pkError, "GL Account '510: Old debts' has been suspended");
  EXPECT_FALSE(Editor->SetWriteOffAccount(Row, acAccountName, 510, &Focus));
  EXPECT_EQ(Focus, acGLAccount);
  EXPECT_FALSE(Editor->Row(Row).WriteOffGLAccountID);
  EXPECT_TRUE(Editor->SetWriteOffAccountNo(Row, "500"));
  EXPECT_EQ(Editor->Row(Row).AccountName, "Bad debts");
  // An empty number clears the account and is not looked up.
  EXPECT_TRUE(Editor->SetWriteOffAccountNo(Row, ""));
  EXPECT_FALSE(Editor->Row(Row).WriteOffGLAccountID);
  Editor->Cancel();
}

TEST_F(PaymentEditor, TheOutstandingRuleOffersInvoicesOwingSomethingAndTheRowsOwn) {
  NewPayment(Day(2026, 3, 20));
  const auto Numbers = [&](int Row) {
    std::string Text;
    for (const TInvoiceChoice& C : Editor->InvoiceChoices(Row)) Text += C.InvoiceNo + " ";
    return Text;
  };
  const int Row = Editor->AppendRow();
  // Invoice 10003 is offered although it is not posted; that is refused only when it is chosen.
  // 10004 is missing until the row itself uses it, because the rule lists only invoices that still
  // owe something.
  EXPECT_EQ(Numbers(Row), "10001 10002 10003 ");
  EXPECT_TRUE(Editor->SetInvoice(Row, 4));
  EXPECT_EQ(Numbers(Row), "10001 10002 10003 10004 ");
  Editor->SetOutstanding(false);
  // Row -1 stands for no row, so 10004 is listed here because the rule is off, not because a row
  // has it.
  EXPECT_EQ(Numbers(-1), "10001 10002 10003 10004 ");
  Editor->Cancel();
}

TEST_F(PaymentEditor, SavingChecksTheBankThenThePaymentInOrderWithTheirControls) {
  struct TCase {
    const char* Name;
    std::function<void()> Set;
    TPromptKind Kind;
    std::string Text;
    TPaymentControl Control;
  } Cases[] = {
      {"no bank", [this] { H("BankID")->Clear(); }, pkWarning, "A  Bank Account must be selected.",
       pcBank},
      {"no customer",
       [this] {
         // The customer cannot change while rows exist, so the row goes first. The answer is still
         // pcCustomerNo and not pcGrid, which shows that the customer is checked before the rows.
         Editor->DeleteRow(0);
         H("CustomerID")->Clear();
       },
       pkWarning, "A Client for this payment has not been selected.", pcCustomerNo},
      {"bank gone", [this] { H("BankID")->SetAsInteger(77); }, pkError, "Bank no longer exists",
       pcBank},
      {"bank currency", [this] { H("BankID")->SetAsInteger(2); }, pkWarning,
       "Bank must be the same currency as customer", pcBank},
      {"no date", [this] { H("PaymentDate")->Clear(); }, pkWarning, "A Check Date must be entered.",
       pcDate},
      {"no fiscal year",
       [this] {
         Run("update Company set FiscalYear = 0");
         RefreshCompany();
       },
       pkWarning, "Current fiscal year is not yet defined...\rSee \"Your Company\"", pcPeriod},
      {"no year", [this] { H("GLYear")->Clear(); }, pkWarning,
       "Field 'Year of Period' must have a value", pcYear},
      {"prior year", [this] { H("GLYear")->SetAsInteger(2025); }, pkWarning,
       "GL Period is prior to current fiscal year \ras defined by \"Your Company\"", pcPeriod},
      {"no period", [this] { H("GLPeriod")->Clear(); }, pkWarning,
       "Field 'Period' must have a value", pcPeriod},
      {"allowed range",
       [this] {
         // The range ends at period 11 of 2026 and the payment is in period 12, so it falls just
         // outside.
         Run("update Company set EPeriodFromYYYY = 2026, EPeriodFromPP = 1, EPeriodToYYYY = "
             "2026, EPeriodToPP = 11");
         RefreshCompany();
       },
       pkError, "GL Period is not within allowed range \ras defined by \"Your Company\"", pcPeriod},
      {"no rows", [this] { Editor->DeleteRow(0); }, pkWarning,
       "You must enter the invoice(s) to which this payment applies.", pcGrid},
      {"short", [this] { H("ChequeAmount")->SetAsCurrency(Money(300)); }, pkWarning,
       "The total of payment(s) must equal the check amount.\n\rThe check amount is 300.00\n\r"
       "Your payment total is 200.00\n\r100.00 has yet to be allocated.",
       pcGrid},
      {"no cheque number", [this] { H("ChequeNo")->Clear(); }, pkError,
       "Field 'Cheque no.' must have a value", pcChequeNo},
  };
  // Each pass builds a payment that could be saved, breaks it with Set and expects one prompt and
  // one control. A new case must therefore leave the rest valid, or an earlier check answers
  // first.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    NewPayment(Day(2026, 12, 1));
    RowOn(2);
    Editor->SetAmount(0, acPayment, Money(200));  // an over-payment: no discount
    Editor->SetAmount(0, acDiscount, std::nullopt);
    ASSERT_EQ(Editor->PostRow(), std::nullopt);
    // The check amount matches the 200.00 on the row; otherwise the test for unallocated money
    // would answer before the one for the check number.
    H("ChequeAmount")->SetAsCurrency(Money(200));
    C.Set();
    Prompt.Expect(C.Kind, C.Text);
    EXPECT_EQ(Editor->Save(), C.Control);
    EXPECT_TRUE(Editor->Changing());
    Editor->Cancel();
    // Cancel undoes the payment but not the SQL that some cases ran on Company, so the fiscal year
    // and the allowed range are put back for the next pass.
    Run("update Company set FiscalYear = 2026, EPeriodFromYYYY = null, EPeriodFromPP = null, "
        "EPeriodToYYYY = null, EPeriodToPP = null");
    RefreshCompany();
  }
  EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows("select count(*) from ARInvPmt"), std::vector<std::string>{"0"});
}

TEST_F(PaymentEditor, AnExpectedRangeWarningAsksAndAnEmptyAmountIsFilledInWithoutSaving) {
  // The expected range ends at period 6 and the payment falls in period 12. Unlike the allowed
  // range, this only warns, and OK lets the save go on.
  Run("update Company set WPeriodFromYYYY = 2026, WPeriodFromPP = 1, WPeriodToYYYY = 2026, "
      "WPeriodToPP = 6");
  RefreshCompany();
  NewPayment(Day(2026, 3, 20));
  // No PostRow is called, yet both rows are stored below: appending another row or saving takes
  // the open one along.
  Editor->SetAmount(RowOn(1), acPayment, Money(60));
  Editor->SetAmount(RowOn(2), acPayment, Money(40));
  const char* Expected = "GL Period is not within expected range \ras defined by \"Your Company\".";
  Prompt.Expect(pkWarning, Expected, paCancel);
  EXPECT_EQ(Editor->Save(), pcPeriod);
  Prompt.Expect(pkWarning, Expected, paOK);
  // The amount was left empty, so Save offers the total of the rows, 60.00 plus 40.00. No leaves
  // the field empty and returns pcAmount.
  Prompt.Expect(pkConfirmation, "Check amount is 100.00\rIs this correct?", paNo);
  EXPECT_EQ(Editor->Save(), pcAmount);
  EXPECT_TRUE(H("ChequeAmount")->IsNull());
  // The range warning is asked anew at each Save and has to be queued each time.
  Prompt.Expect(pkWarning, Expected, paOK);
  Prompt.Expect(pkConfirmation, "Check amount is 100.00\rIs this correct?", paYes);
  // Yes fills in the amount but stops there, with pcStopped and nothing stored. The next Save
  // finds the amount present and asks only about the period.
  EXPECT_EQ(Editor->Save(), pcStopped);
  EXPECT_EQ(H("ChequeAmount")->AsCurrency(), Money(100));
  EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
  EXPECT_EQ(Prompt.Captions()[0], "Warning");
  // A second OK saves.
  Prompt.Expect(pkWarning, Expected, paOK);
  EXPECT_EQ(Editor->Save(), pcNone);
  EXPECT_EQ(Rows("select PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, ChequeAmount, "
                 "Posted, Reconciled from ARPmt"),
            std::vector<std::string>{"1|123|10|1|2026|12|100|False|False"});
  EXPECT_EQ(Rows("select ARInvoiceID, PaymentID, Seq, PaymentAmount, DiscTakenAmount, "
                 "WriteOffAmount from ARInvPmt order by Seq"),
            (std::vector<std::string>{"1|1|1|60|-|-", "2|1|2|40|-|-"}));
  // Nothing but the rows changes: the invoices wait for posting.
  EXPECT_EQ(Rows("select ARInvoiceID, Owing from ARInv where ARInvoiceID in (1, 2) order by "
                 "ARInvoiceID"),
            (std::vector<std::string>{"1|200", "2|150"}));
}

TEST_F(PaymentEditor, ACancelLeavesAStoredPaymentAndItsRowsAsTheyWere) {
  NewPayment(Day(2026, 12, 1));
  Editor->SetAmount(RowOn(1), acPayment, Money(100));
  Editor->SetAmount(RowOn(2), acPayment, Money(50));
  const int Third = Editor->AppendRow();
  Editor->SetInvoice(Third, 4);
  Editor->SetAmount(Third, acPayment, Money(25));
  H("ChequeAmount")->SetAsCurrency(Money(175));
  ASSERT_EQ(Editor->Save(), pcNone);
  // Kept as the yardstick for the cancel below; the three rows of 100.00, 50.00 and 25.00 match
  // the check amount of 175.00.
  const std::vector<std::string> Stored =
      Rows("select ARInvoiceID, Seq, PaymentAmount from ARInvPmt order by Seq");
  ASSERT_EQ(Stored.size(), 3u);

  ASSERT_TRUE(Editor->OpenPayment(1));
  EXPECT_EQ(Editor->RowCount(), 3);
  EXPECT_EQ(Editor->Caption(), "Payment Check 123");
  // Changes to an opened payment need no BeginChange call first. The deletion, the new amount and
  // the new check number are all still unsaved when Cancel comes.
  EXPECT_TRUE(Editor->DeleteRow(1));
  Editor->SetAmount(0, acPayment, Money(1));
  H("ChequeNo")->SetAsString("999");
  Editor->Cancel();
  EXPECT_EQ(Editor->RowCount(), 3);
  // The deleted row is back in its old place with its old Seq, not added again at the end.
  EXPECT_EQ(Editor->Row(1).Seq, 2);
  EXPECT_EQ(Amount(Editor->Row(0).PaymentAmount), Money(100));
  EXPECT_EQ(Rows("select ARInvoiceID, Seq, PaymentAmount from ARInvPmt order by Seq"), Stored);
  EXPECT_EQ(Rows("select ChequeNo from ARPmt"), std::vector<std::string>{"123"});
}

TEST_F(PaymentEditor, ASavedPaymentKeepsItsSeqsAndAppendsAfterTheHighest) {
  NewPayment(Day(2026, 12, 1));
  Editor->SetAmount(RowOn(1), acPayment, Money(100));
  Editor->SetAmount(RowOn(2), acPayment, Money(50));
  H("ChequeAmount")->SetAsCurrency(Money(150));
  ASSERT_EQ(Editor->Save(), pcNone);
  ASSERT_TRUE(Editor->OpenPayment(1));
  // Deleting Seq 1 leaves a gap that is not filled: the new row gets 3, one above the highest. Its
  // 100.00 replaces the 100.00 removed, so the total still equals the check amount of 150.00.
  ASSERT_TRUE(Editor->DeleteRow(0));
  const int Row = Editor->AppendRow();
  ASSERT_TRUE(Editor->SetInvoice(Row, 4));
  Editor->SetAmount(Row, acPayment, Money(100));
  ASSERT_EQ(Editor->Save(), pcNone);
  EXPECT_EQ(Rows("select ARInvoiceID, Seq, PaymentAmount from ARInvPmt order by Seq"),
            (std::vector<std::string>{"2|2|50", "4|3|100"}));
}

TEST_F(PaymentEditor, ASaveThatFailsPartWayStoresNothingAndKeepsWhatWasTyped) {
  NewPayment(Day(2026, 12, 1));
  Editor->SetAmount(RowOn(1), acPayment, Money(100));
  Editor->SetAmount(RowOn(2), acPayment, Money(50));
  H("ChequeAmount")->SetAsCurrency(Money(150));
  {
    // The rows cannot be written while another workstation holds their table.
    testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARInvPmt");
    // Only the table of the rows is locked, so the header could be written. That ARPmt is empty
    // afterwards shows that both are stored together or not at all.
    Other.Holder.LockTable();
    EXPECT_THROW(Editor->Save(), std::exception);
    Other.Holder.UnlockTable();
  }
  EXPECT_EQ(Rows("select count(*) from ARPmt"), std::vector<std::string>{"0"});
  EXPECT_EQ(Rows("select count(*) from ARInvPmt"), std::vector<std::string>{"0"});
  // The payment is still a new one being entered, with its rows, so the user can simply save
  // again. The retry succeeds under the same number, 1, and stores each row once.
  EXPECT_EQ(Editor->Header().State(), dsInsert);
  EXPECT_EQ(H("ChequeNo")->AsString(), "123");
  EXPECT_EQ(H("ChequeAmount")->AsCurrency(), Money(150));
  EXPECT_EQ(Editor->RowCount(), 2);
  EXPECT_EQ(Editor->Save(), pcNone);
  EXPECT_EQ(Rows("select PaymentID, ChequeAmount from ARPmt"), std::vector<std::string>{"1|150"});
  EXPECT_EQ(Rows("select count(*) from ARInvPmt"), std::vector<std::string>{"2"});
}

TEST_F(PaymentEditor, APostedPaymentRefusesEveryChangeSilently) {
  // The payment is written straight to the tables with Posted set, as the editor itself creates
  // payments that are not posted.
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
      "PaymentDate, ChequeAmount, Posted, Reconciled) values (7, '88', 10, 1, 2026, 12, "
      "'2026-12-01', 10, true, false)");
  Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount) values (1, 7, 1, 10)");
  ASSERT_TRUE(Editor->OpenPayment(7));
  EXPECT_TRUE(Editor->Posted());
  const std::string Text = std::string(PostedPaymentText);
  EXPECT_EQ(Text,
            "Posted payments cannot be changed...\r\rTo undo a payment after posting, you must "
            "\"reverse\" it (enter it again with the opposite amount).");
  Prompt.Expect(pkInformation, Text);
  // BeginChange is the one call here that explains itself to the user. The row calls below return
  // -1 or false without a prompt, and none is queued for them.
  EXPECT_THROW(Editor->BeginChange(), EAbort);
  EXPECT_FALSE(Editor->Changing());
  EXPECT_EQ(Editor->AppendRow(), -1);
  EXPECT_FALSE(Editor->EditRow(0));
  EXPECT_FALSE(Editor->DeleteRow(0));
  EXPECT_EQ(Editor->RowCount(), 1);
}

TEST_F(PaymentEditor, TheCustomerIsFixedWhileRowsExistAndAChangePicksABankInItsCurrency) {
  NewPayment(Day(2026, 12, 1));
  EXPECT_EQ(H("BankID")->AsInteger(), 1);
  EXPECT_EQ(Editor->CustomerAddress(), "1 Elm St, Springfield");
  const int Row = RowOn(1);
  ASSERT_EQ(Editor->PostRow(), std::nullopt);
  Prompt.Expect(pkError, "Customer cannot be changed unless invoices are removed first");
  EXPECT_FALSE(Editor->SetCustomerNo("1002"));
  // Writing the field directly is refused as well, so the rule does not hang on SetCustomerNo
  // alone.
  EXPECT_THROW(H("CustomerID")->SetAsInteger(11), Exception);
  EXPECT_EQ(H("CustomerID")->AsInteger(), 10);
  Editor->DeleteRow(Row);
  Prompt.Expect(pkWarning, "Customer no. 4711 not found.");
  // An unknown number is refused; only a number that is found, or an empty one, changes the
  // customer.
  EXPECT_FALSE(Editor->SetCustomerNo("4711"));
  EXPECT_TRUE(Editor->SetCustomerNo("1002"));
  EXPECT_EQ(H("CustomerID")->AsInteger(), 11);
  // The bank follows the customer: choosing 1002 replaces bank 1 by bank 2, which has that
  // customer's currency. Save would refuse a bank in another one.
  EXPECT_EQ(H("BankID")->AsInteger(), 2);
  EXPECT_EQ(Editor->CustomerNo(), "1002");
  EXPECT_TRUE(Editor->SetCustomerNo(""));
  EXPECT_TRUE(H("CustomerID")->IsNull());
  Editor->Cancel();
}

TEST_F(PaymentEditor, PeriodYearsAndDatesAreTypedWithTwoDigitYearsAndBadTextIsRefused) {
  Editor->NewPayment();
  TField* Year = H("GLYear");
  // The years turn at 50: "49" gives 2049 and "50" gives 1950. "26" comes last because the checks
  // below expect 2026 to be left in the field.
  for (auto [Text, Expected] : {std::pair{"49", 2049}, {"50", 1950}, {"26", 2026}}) {
    Year->SetText(Text);
    EXPECT_EQ(Year->AsInteger(), Expected) << Text;
  }
  EXPECT_EQ(Year->DisplayText(), "2026");
  EXPECT_EQ(Year->Text(), "26");
  try {
    Year->SetText("100");
    ADD_FAILURE();
  } catch (const EConvertError& E) {
    EXPECT_STREQ(E.what(), "Period invalid...\rEnter year as 2 digits");
  }
  EXPECT_EQ(Year->AsInteger(), 2026);
  TField* Date = H("PaymentDate");
  // Dates are typed as month, day and year, so this is 11 March, but shown with the month's name.
  // The impossible 30 February is refused, and the earlier date stays.
  Date->SetText("03/11/26");
  EXPECT_EQ(Date->AsDateTime(), Day(2026, 3, 11));
  EXPECT_EQ(Date->DisplayText(), "11 Mar 26");
  EXPECT_EQ(Date->Text(), "03/11/26");
  EXPECT_THROW(Date->SetText("02/30/24"), EConvertError);
  EXPECT_EQ(Date->AsDateTime(), Day(2026, 3, 11));
  // A cheque number longer than its eight characters is cut to them, never stored longer.
  H("ChequeNo")->SetAsString("123456789");
  EXPECT_EQ(H("ChequeNo")->AsString().size(), 8u);
  Editor->Cancel();
}

}  // namespace
}  // namespace bv
