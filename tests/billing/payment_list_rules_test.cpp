/*
 * Checks the rules behind a list of payments in two halves. The free functions that build filter
 * text, captions and messages are compared with exact strings and need no database. The fixture
 * then seeds two payments with allocation rows and runs TPaymentListRules on them, scripting the
 * answer to each question through Prompt before the call that asks it. Results are read back by
 * SQL, so the tests judge what was stored and not just what was returned.
 */
#include "billing/payment_list_rules.h"

#include <gtest/gtest.h>

#include "app/clock.h"
#include "billing/invoice_list_rules.h"
#include "engine/support/conversions.h"
#include "engine/support/platform_exceptions.h"
#include "tests/billing/billing_test.h"

namespace bv {
namespace {

TEST(PaymentFilterText, JoinsTheChosenPartsInOrder) {
  const cairn::TDateTime Day = cairn::EncodeDate(2026, 3, 9);
  const struct {
    // Fields a case leaves out keep their defaults, which add no condition: {} alone gives an
    // empty text.
    TPaymentFilter Filter;
    bool Unreconciled, WithDate, Wanted;
    const char* Text;
  } Cases[] = {
      {{}, false, true, false, ""},
      {{}, true, true, false, "(Reconciled <> true)"},
      {{.CustomerID = 7, .Posted = scNo},
       false,
       true,
       true,
       "(CustomerID = 7) AND (Posted <> true)"},
      {{.CustomerID = 7, .Posted = scNo},
       true,
       true,
       true,
       "(CustomerID = 7) AND (Posted <> true) AND (Reconciled <> true)"},
      {{.Posted = scYes, .Date = Day},
       false,
       true,
       true,
       "(Posted = true) AND (PaymentDate = '2026-03-09')"},
      // The unreconciled toggle's rebuild drops the day.
      {{.Posted = scYes, .Date = Day},
       true,
       false,
       true,
       "(Posted = true) AND (Reconciled <> true)"},
      {{.Date = Day}, false, true, true, "(PaymentDate = '2026-03-09')"},
      // The currency alone makes a filter, checked row by row rather than in the text.
      {{.CurrencyID = 2}, false, true, true, ""},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(PaymentFilterText(C.Filter, C.Unreconciled, C.WithDate), C.Text);
    // FilterWanted sees the filter but not the toggle. The second case therefore has a text,
    // "(Reconciled <> true)", and still wants no filter, while the CurrencyID case wants one with
    // an empty text; neither answer can be derived from the other.
    EXPECT_EQ(FilterWanted(C.Filter), C.Wanted) << C.Text;
  }
}

TEST(PaymentListTexts, TitlesAndRefusals) {
  EXPECT_EQ(PaymentsCaption(true, true), "AR Payments (Outstanding, Filtered)");
  EXPECT_EQ(PaymentsCaption(true, false), "AR Payments (Outstanding)");
  EXPECT_EQ(PaymentsCaption(false, true), "AR Payments (Filtered)");
  EXPECT_EQ(PaymentsCaption(false, false), "AR Payments");
  EXPECT_EQ(PeriodText(3, 2026, true), "3/2026");
  EXPECT_EQ(PeriodText(0, 0, false), "");
  EXPECT_EQ(DeleteChequeQuestionText("1001"), "Delete cheque '1001'?");
  // The two parts are split by a lone carriage return, and DeletePayment throws this same text
  // when it refuses.
  EXPECT_EQ(ChequeAlreadyPostedText("1001"),
            "Unable to delete cheque '1001'...\rIt has already been posted");
  EXPECT_EQ(FindCustomerNoNotFoundText("X9"), "Customer no. 'X9' not found");
  EXPECT_EQ(ChequeNotFoundForText("55", "Ann Lee"), "Cheque '55' not found for 'Ann Lee'");
  EXPECT_EQ(ChequeNotFoundText("55"), "Cheque '55' not found");
  EXPECT_EQ(NoChequesFoundText("Ann Lee"), "No cheques found for 'Ann Lee'");
}

// Payment 1 (unposted, three allocation rows), payment 2 (posted, one row).
class PaymentListRules : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, Posted, Reconciled) values "
        "(1, '1001', 5, false, false)");
    Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, Posted, Reconciled) values "
        "(2, '1002', 5, true, false)");
    // Seq comes from the invoice number: 10, 11 and 12 give 1, 2 and 3. Payment 2 shares invoice
    // 10 with payment 1, so a delete that went by invoice would show.
    for (int Invoice : {10, 11, 12})
      Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount) values (" +
          std::to_string(Invoice) + ", 1, " + std::to_string(Invoice - 9) + ", 10)");
    Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount) values (10, 2, 1, 5)");
  }
  std::vector<std::string> Payments() {
    return Rows("select PaymentID, Posted, Reconciled from ARPmt order by PaymentID");
  }
  std::vector<std::string> Allocations() {
    return Rows("select PaymentID, ARInvoiceID from ARInvPmt order by PaymentID, ARInvoiceID");
  }
  TFixedClockAndLocale Clock{46370.5};
};

TEST_F(PaymentListRules, DeletesAnUnpostedPaymentWithItsRowsAfterTheQuestion) {
  TPaymentListRules Rules(Module());
  Prompt.Expect(pkConfirmation, "Delete cheque '1001'?", paCancel);
  // Cancel leaves DeletePayment by EAbort, not by a false result, so a caller has to expect the
  // exception.
  EXPECT_THROW(Rules.DeletePayment(1, "1001"), cairn::EAbort);
  EXPECT_EQ(Allocations().size(), 4u) << "Cancel deletes nothing";
  Prompt.Expect(pkConfirmation, "Delete cheque '1001'?", paOK);
  EXPECT_TRUE(Rules.DeletePayment(1, "1001"));
  EXPECT_EQ(Payments(), (std::vector<std::string>{"2|True|False"}));
  EXPECT_EQ(Allocations(), (std::vector<std::string>{"2|10"}));
  // The message is streamed only when the check fails, so Failures()[0] is not read from an empty
  // list.
  EXPECT_TRUE(Prompt.Failures().empty()) << Prompt.Failures()[0];
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST_F(PaymentListRules, APaymentPostedMeanwhileKeepsItsRows) {
  TPaymentListRules Rules(Module());
  // The list showed it unposted; another workstation posted it since.
  Run("update ARPmt set Posted = true where PaymentID = 1");
  // OK gets the call past the question, so the refusal has to come from the stored Posted value;
  // the arguments carry only the ID and the cheque number.
  Prompt.Expect(pkConfirmation, "Delete cheque '1001'?", paOK);
  try {
    Rules.DeletePayment(1, "1001");
    ADD_FAILURE() << "a posted payment was deleted";
  } catch (const cairn::Exception& E) {
    EXPECT_STREQ(E.what(), "Unable to delete cheque '1001'...\rIt has already been posted");
  }
  EXPECT_EQ(Allocations().size(), 4u);
  EXPECT_EQ(Payments().size(), 2u);
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

TEST_F(PaymentListRules, ReconciledTogglesOnPostedAndUnpostedAndUnpostedAreCounted) {
  TPaymentListRules Rules(Module());
  // The result is the new state: payment 2 goes from false to true, payment 1 to true and back to
  // false. A posted payment can be toggled as well as an unposted one.
  EXPECT_TRUE(Rules.ToggleReconciled(2));
  EXPECT_TRUE(Rules.ToggleReconciled(1));
  EXPECT_FALSE(Rules.ToggleReconciled(1));
  EXPECT_EQ(Payments(), (std::vector<std::string>{"1|False|False", "2|True|True"}));
  EXPECT_EQ(Rules.UnpostedCount(), 1);
  Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID) values (3, '1003', 5)");
  EXPECT_EQ(Rules.UnpostedCount(), 2) << "a payment without a Posted value is unposted";
}

}  // namespace
}  // namespace bv
