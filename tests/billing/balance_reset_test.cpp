#include "billing/balance_reset.h"

#include <gtest/gtest.h>

#include "app/clock.h"
#include "app/transaction_scope.h"
#include "engine/support/platform_exceptions.h"
#include "tests/billing/billing_test.h"
#include "tests/billing/other_workstation.h"

namespace bv {
namespace {

TEST(ResetButton, IsEnabledByTheChoiceAndTheChosenAccount) {
  const struct {
    const char* Choice;
    bool Customer, Enabled;
  } Cases[] = {
      {"", false, false},
      {"", true, false},
      {"Private Pay Client Balances", false, true},
      {"Pledge line-item amounts", false, true},
      {"Selected Account Balance", false, false},
      {"Selected Account Balance", true, true},
      {"All Account Balances", false, true},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(EnableResetButton(C.Choice, C.Customer), C.Enabled) << C.Choice << C.Customer;
  EXPECT_EQ(ResetChoiceItems().size(), 5u);
  EXPECT_EQ(ResetChoiceItems()[rcSelected], "Selected Account Balance");
}

// Two clients (1, 2) and a funder (3) with posted invoices, an unposted client invoice, and the
// balances the postings left.
class BalanceReset : public testing::TBillingTest {
 protected:
  void SetUp() override {
    OpenBilling();
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType) values "
        "(1, '1', 'Ann', 'C')");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType) values "
        "(2, '2', 'Bob', 'C')");
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType) values "
        "(3, '3', 'County', 'F')");
    Invoice(10, 1, "C", 100, 40, 0, true);
    Invoice(11, 1, "C", 25, 0, 0, false);
    Invoice(12, 2, "C", 60, 0, 5, true);
    Invoice(20, 3, "F", 500, 100, 0, true);
    Run("insert into CBalance (CustomerID, Balance) values (1, 60)");
    Run("insert into CBalance (CustomerID, Balance) values (2, 55)");
    Run("insert into CBalance (CustomerID, Balance) values (3, 400)");
  }
  void Invoice(int ID, int Customer, const char* Type, double Amount, double Paid, double WriteOff,
               bool Posted) {
    Run("insert into ARInv (ARInvoiceID, CustomerID, CustomerType, InvoiceNo, InvoiceAmount, "
        "PaidAmount, DiscTakenAmount, WriteOffAmount, Owing, Posted) values (" +
        std::to_string(ID) + ", " + std::to_string(Customer) + ", '" + Type + "', '" +
        std::to_string(ID) + "', " + std::to_string(Amount) + ", " + std::to_string(Paid) +
        ", 0, " + std::to_string(WriteOff) + ", " + std::to_string(Amount - Paid - WriteOff) +
        ", " + (Posted ? "true" : "false") + ")");
  }
  // Invoice "ID|WriteOffAmount|Owing" rows, then balance "ID|Balance" rows.
  std::vector<std::string> Invoices() {
    return Rows("select ARInvoiceID, WriteOffAmount, Owing from ARInv order by ARInvoiceID");
  }
  std::vector<std::string> Balances() {
    return Rows("select CustomerID, Balance from CBalance order by CustomerID");
  }
  TFixedClockAndLocale Clock{46370.5};
};

TEST_F(BalanceReset, PlainResetsBookAWriteOffOnPostedInvoicesOfTheChoiceOnly) {
  using TRows = std::vector<std::string>;
  const struct {
    TResetChoice Choice;
    int32_t Customer;
    TRows Invoices, Balances;
  } Cases[] = {
      {rcPrivatePay, 0, {"10|60|0", "11|0|25", "12|60|0", "20|0|400"}, {"1|0", "2|0", "3|400"}},
      {rcFunders, 0, {"10|0|60", "11|0|25", "12|5|55", "20|400|0"}, {"1|60", "2|55", "3|0"}},
      {rcSelected, 2, {"10|0|60", "11|0|25", "12|60|0", "20|0|400"}, {"1|60", "2|0", "3|400"}},
      {rcAll, 0, {"10|60|0", "11|0|25", "12|60|0", "20|400|0"}, {"1|0", "2|0", "3|0"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(ResetChoiceItems()[C.Choice]);
    // Each case in a transaction of its own, undone after it (the reset joins it).
    TTransactionScope Case(Module());
    TBalanceReset(Module()).Reset(C.Choice, C.Customer);
    EXPECT_EQ(Invoices(), C.Invoices);
    EXPECT_EQ(Balances(), C.Balances);
    // Every invoice still adds up, so a payment posting that recomputes Owing keeps it.
    EXPECT_EQ(Rows("select count(*) from ARInv where InvoiceAmount - PaidAmount - DiscTakenAmount "
                   "- WriteOffAmount <> Owing"),
              TRows{"0"});
    Case.Rollback();
  }
}

TEST_F(BalanceReset, RefusesAnIncompleteChoice) {
  EXPECT_THROW(TBalanceReset(Module()).Reset(rcNone), cairn::Exception);
  EXPECT_THROW(TBalanceReset(Module()).Reset(rcSelected, 0), cairn::Exception);
  EXPECT_EQ(Balances(), (std::vector<std::string>{"1|60", "2|55", "3|400"}));
}

TEST_F(BalanceReset, AFailedStatementRollsBackTheWholeReset) {
  Module().CairnSession1.SetLockRetryCount(0);
  Module().CairnSession1.SetLockWaitTime(1);
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "CBalance");
  Other.Holder.Last();
  Other.Holder.Edit();  // locks the funder's balance
  const auto Before = Invoices();
  EXPECT_THROW(TBalanceReset(Module()).Reset(rcAll), std::exception);
  Other.Holder.Cancel();
  EXPECT_EQ(Invoices(), Before) << "the invoices cleared before the failure are back";
  EXPECT_EQ(Balances(), (std::vector<std::string>{"1|60", "2|55", "3|400"}));
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
}

class PledgeWriteOff : public BalanceReset {
 protected:
  void SetUp() override {
    BalanceReset::SetUp();
    Run("insert into Item (ItemID, ItemNo) values (101, 'PL')");
    Run("insert into Item (ItemID, ItemNo) values (102, 'L')");
    // Invoice 10 owes 60: pledge lines of 3 x 8.335 (25.005, rounded to 25.01) and 2.5 x 10;
    // a meal line, not pledged.
    Line(10, 1, 3, 8.335, 101);
    Line(10, 2, 2.5, 10, 101);
    Line(10, 3, 4, 5, 102);
    // Invoice 12 owes 55 and already has a write-off; 11 is unposted; 20 owes 400, pledges 450.
    Line(12, 1, 1, 30, 101);
    Line(11, 1, 1, 25, 101);
    Line(20, 1, 45, 10, 101);
    // A posted invoice of a customer without a balance row yet.
    Run("insert into Customer (CustomerID, CustomerNo, CustomerName, CustomerType) values "
        "(4, '4', 'Dee', 'C')");
    Invoice(30, 4, "C", 12, 0, 0, true);
    Run("update ARInv set WriteOffAmount = null where ARInvoiceID = 30");
    Line(30, 1, 1, 2, 101);
  }
  void Line(int Invoice, int Seq, double Quantity, double Price, int Item) {
    Run("insert into ARInvDet (ARInvoiceID, Seq, Quantity, UnitPrice, ItemID) values (" +
        std::to_string(Invoice) + ", " + std::to_string(Seq) + ", " + std::to_string(Quantity) +
        ", " + std::to_string(Price) + ", " + std::to_string(Item) + ")");
  }
};

TEST_F(PledgeWriteOff, WritesOffRoundedPledgeLinesCappedAtOwingAndRecomputesBalances) {
  TBalanceReset(Module()).Reset(rcPledges);
  // 10: 25.01 (3 x 8.335 rounded) + 25.00 = 50.01 of 60 owing; 12 keeps its write-off; 11 is
  // unposted; 20: capped at its 400 owing; 30: the null write-off counts as none.
  const std::vector<std::string> After = {"10|50.01|9.99", "11|0|25", "12|5|55", "20|400|0",
                                          "30|2|10"};
  EXPECT_EQ(Invoices(), After);
  // Balances: the sums of posted Owing (the unposted 25 not counted); Dee's row is made.
  const std::vector<std::string> Balanced = {"1|9.99", "2|55", "3|0", "4|10"};
  EXPECT_EQ(Balances(), Balanced);
  TBalanceReset(Module()).Reset(rcPledges);
  EXPECT_EQ(Invoices(), After) << "a second run changes nothing";
  EXPECT_EQ(Balances(), Balanced);
}

}  // namespace
}  // namespace bv
