/*
 * Runs TPaymentPosting against a seeded database and reads invoices, balances and Posted flags
 * back by SQL. A run locks the payments table, then the balances, and works through the unposted
 * payments: each row adds to its invoice's amounts and lowers what is owing, the customer's
 * balance falls by the same sum, and the payment is marked posted. Payments finished before a
 * failure stay posted, and the failing one is left unposted with the balance untouched by it. A
 * second table object plays the other workstation that holds a lock or a record.
 */
#include "billing/payment_posting.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/field.h"
#include "engine/access/table.h"
#include "tests/billing/other_workstation.h"
#include "tests/billing/payment_test.h"

namespace bv {
namespace {

using namespace cairn;

class PaymentPosting : public testing::TPaymentTest {
 protected:
  void SetUp() override {
    OpenBilling();
    SeedPayments();
    // The expected balances below start from this 430: settling invoice 1 (200) leaves 230, and
    // settling invoice 2 (150) as well leaves 80.
    Run("insert into CBalance (CustomerID, Balance) values (10, 430)");
  }
  void TearDown() override {
    EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
    testing::TPaymentTest::TearDown();
  }
  // An unposted payment with rows of invoice, payment, discount, write-off ("" for none).
  void Payment(int ID, int Customer,
               std::vector<std::tuple<int, const char*, const char*, const char*>> Lines) {
    // ChequeAmount stays 0 whatever the rows hold, so the balances expected below can only come
    // from the rows.
    Run("insert into ARPmt (PaymentID, ChequeNo, CustomerID, BankID, GLYear, GLPeriod, "
        "PaymentDate, ChequeAmount, Posted, Reconciled) values (" +
        std::to_string(ID) + ", 'C" + std::to_string(ID) + "', " + std::to_string(Customer) +
        ", 1, 2026, 12, '2026-12-01', 0, false, false)");
    int Seq = 0;
    for (const auto& [Invoice, Paid, Discount, WriteOff] : Lines) {
      // An empty string becomes SQL null, which posting counts as nothing: a row with only 50 paid
      // leaves invoice 1 at 50|0|0|150. A "0" is stored as a real zero.
      const auto V = [](const char* A) { return *A ? std::string(A) : std::string("null"); };
      Run("insert into ARInvPmt (ARInvoiceID, PaymentID, Seq, PaymentAmount, DiscTakenAmount, "
          "WriteOffAmount) values (" +
          std::to_string(Invoice) + ", " + std::to_string(ID) + ", " + std::to_string(++Seq) +
          ", " + V(Paid) + ", " + V(Discount) + ", " + V(WriteOff) + ")");
    }
  }
  std::vector<std::string> Owed(int ID) {
    return Rows(
        "select PaidAmount, DiscTakenAmount, WriteOffAmount, Owing from ARInv where "
        "ARInvoiceID = " +
        std::to_string(ID));
  }
  std::vector<std::string> Balance(int Customer) {
    return Rows("select Balance from CBalance where CustomerID = " + std::to_string(Customer));
  }
  // Posts with a fresh object and returns how often the progress callback ran, which is once for a
  // payment and not for each row: a payment of two rows still gives 1. Post's own result is
  // ignored here.
  int32_t PostAll() {
    TPaymentPosting Posting(Module());
    int32_t Steps = 0;
    Posting.Post([&](int32_t Done, int32_t Total) {
      EXPECT_EQ(Done, ++Steps);
      EXPECT_EQ(Total, Posting.Count());
    });
    return Steps;
  }
};

TEST_F(PaymentPosting, EachRowAddsToItsInvoiceAndTheBalanceFallsByWhatWasSettled) {
  // Each case on the invoice as it stands, or (Fresh) as first seeded: 200.00 owing, balance
  // 430.00.
  struct TCase {
    const char* Name;
    // Cases without Fresh go on from the one before, so their order matters: 50 paid leaves 150
    // owing and a balance of 380, then 150 more makes 200 paid, 0 owing and 230.
    bool Fresh;
    std::vector<std::tuple<int, const char*, const char*, const char*>> Lines;
    std::vector<std::string> Invoice1;
    std::string Balance;
  } Cases[] = {
      {"paid with a discount", true, {{1, "196", "4", ""}}, {"196|4|0|0"}, "230"},
      {"a partial payment", true, {{1, "50", "", ""}}, {"50|0|0|150"}, "380"},
      {"the rest of it", false, {{1, "150", "", ""}}, {"200|0|0|0"}, "230"},
      {"a write-off alone", true, {{1, "", "", "25"}}, {"0|0|25|175"}, "405"},
      {"a reversing payment", false, {{1, "", "", "-25"}}, {"0|0|0|200"}, "430"},
  };
  int ID = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Fresh) {
      Run("update ARInv set PaidAmount = 0, DiscTakenAmount = 0, WriteOffAmount = 0, Owing = 200 "
          "where ARInvoiceID = 1");
      Run("update CBalance set Balance = 430 where CustomerID = 10");
    }
    Payment(++ID, 10, C.Lines);
    EXPECT_EQ(PostAll(), 1);
    EXPECT_EQ(Owed(1), C.Invoice1);
    EXPECT_EQ(Balance(10), std::vector<std::string>{C.Balance});
  }
  EXPECT_EQ(Rows("select count(*) from ARPmt where Posted = false"), std::vector<std::string>{"0"});
}

TEST_F(PaymentPosting, SeveralRowsAndCustomersAndAMissingBalanceRowMadeNegative) {
  Invoice(20, "20001", "2026-03-01", "90.00", "90.00", 0, 0, true, 11);
  // 196 + 4 settles invoice 1 and 100 + 50 settles invoice 2, so the balance goes from 430 to 80.
  // The row for invoice 99 does not stop payment 1 from being posted.
  Payment(1, 10, {{1, "196", "4", ""}, {2, "100", "", "50"}, {99, "5", "", ""}});
  Payment(2, 11, {{20, "40", "", ""}});
  Payment(3, 12, {{1, "1", "", ""}});  // no such customer: not selected, stays unposted
  TPaymentPosting Posting(Module());
  EXPECT_EQ(Posting.Count(), 2);
  EXPECT_EQ(PaymentsToPostText(Posting.Count()), "2 payment(s) to be posted");
  EXPECT_TRUE(Posting.Post());
  EXPECT_EQ(Owed(1), std::vector<std::string>{"196|4|0|0"});
  EXPECT_EQ(Owed(2), std::vector<std::string>{"100|0|50|0"});
  // The row of a missing invoice changes nothing and adds nothing.
  EXPECT_EQ(Balance(10), std::vector<std::string>{"80"});
  // With no balance row to lower, posting makes one that starts from 0: 0 - 40 = -40.
  EXPECT_EQ(Balance(11), std::vector<std::string>{"-40"});
  EXPECT_EQ(Rows("select PaymentID, Posted from ARPmt order by PaymentID"),
            (std::vector<std::string>{"1|True", "2|True", "3|False"}));
  // A second run posts nothing.
  TPaymentPosting Again(Module());
  EXPECT_EQ(Again.Count(), 0);
  EXPECT_FALSE(Again.Post());
  EXPECT_EQ(Balance(10), std::vector<std::string>{"80"});
}

TEST_F(PaymentPosting, NothingToPostTouchesNoLock) {
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARPmt");
  // The lock stays held across the count and the run, so Post can return false here only by not
  // asking for it; with a payment waiting, the same lock brings up the error prompt.
  Other.Holder.LockTable();
  TPaymentPosting Posting(Module());
  EXPECT_EQ(Posting.Count(), 0);
  EXPECT_FALSE(Posting.Post());
  Other.Holder.UnlockTable();
}

TEST_F(PaymentPosting, LocksHeldElsewhereAskRetryOrCancelAndCancelTouchesNothing) {
  Payment(1, 10, {{1, "200", "", ""}});
  const char* PaymentsText =
      "Unable to lock Payments table... this table is being updated by another job.";
  const char* BalancesText =
      "Unable to lock Customer Balance table... this table is being updated by another job.";
  {
    testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARPmt");
    Other.Holder.LockTable();
    TPaymentPosting Posting(Module());
    // Retry tries the lock again and, finding it still held, asks again; Cancel then ends Post
    // with an exception.
    Prompt.Expect(pkError, PaymentsText, paRetry);
    Prompt.Expect(pkError, PaymentsText, paCancel);
    EXPECT_THROW(Posting.Post(), std::exception);
    EXPECT_FALSE(Posting.Locked());
  }
  {
    testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "CBalance");
    Other.Holder.LockTable();
    TPaymentPosting Posting(Module());
    Prompt.Expect(pkError, BalancesText, paCancel);
    EXPECT_THROW(Posting.Post(), std::exception);
    // The payments' lock went before the error: another workstation takes it.
    testing::TOtherWorkstation Third(DataDirectory, TempDirectory, "ARPmt", "ThirdWorkstation");
    EXPECT_NO_THROW(Third.Holder.LockTable());
    Third.Holder.UnlockTable();
  }
  EXPECT_EQ(Rows("select Posted from ARPmt"), std::vector<std::string>{"False"});
  EXPECT_EQ(Owed(1), std::vector<std::string>{"0|0|0|200"});
  // Retry once the other workstation lets go posts.
  TPaymentPosting Posting(Module());
  EXPECT_TRUE(Posting.Post());
  EXPECT_TRUE(Posting.Locked());
  EXPECT_EQ(Balance(10), std::vector<std::string>{"230"});
}

TEST_F(PaymentPosting, AFailurePartWayLeavesNoHalfAppliedPaymentAndKeepsThoseBefore) {
  Payment(1, 10, {{2, "150", "", ""}});
  Payment(2, 10, {{2, "0", "", ""}, {1, "200", "", ""}});
  // Another workstation holds invoice 1 in edit: the second payment fails at it.
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARInv");
  Other.Holder.SetIndexFieldNames("ARInvoiceID");
  // This has to be an ASSERT, as Edit below would hold the wrong record if the key were not found.
  ASSERT_TRUE(Other.Holder.FindKey({Variant(1)}));
  Other.Holder.Edit();
  TPaymentPosting Posting(Module());
  EXPECT_THROW(Posting.Post(), std::exception);
  Other.Holder.Cancel();
  EXPECT_EQ(Rows("select PaymentID, Posted from ARPmt order by PaymentID"),
            (std::vector<std::string>{"1|True", "2|False"}));
  EXPECT_EQ(Owed(2), std::vector<std::string>{"150|0|0|0"});
  EXPECT_EQ(Owed(1), std::vector<std::string>{"0|0|0|200"});
  // 430 - 150 = 280: payment 1 counts, and none of payment 2's 200 has reached the balance.
  EXPECT_EQ(Balance(10), std::vector<std::string>{"280"});
  // The locks went with the run: the next one posts the rest.
  EXPECT_EQ(PostAll(), 1);
  EXPECT_EQ(Owed(1), std::vector<std::string>{"200|0|0|0"});
  EXPECT_EQ(Balance(10), std::vector<std::string>{"80"});
}

}  // namespace
}  // namespace bv
