// Invoice posting on the real engine: what posts, the balances, the exchange rates, the locks
// and their questions, the amounts read under the locks and one transaction per invoice.
#include "billing/invoice_posting.h"

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "app/prompt_service.h"
#include "billing/invoice_print.h"
#include "billing/table_lock.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "tests/billing/invoice_fixture.h"
#include "tests/billing/other_workstation.h"

namespace bv {
namespace {

using namespace cairn;

class InvoicePosting : public testing::TInvoiceTest {
 protected:
  void SetUp() override {
    TInvoiceTest::SetUp();
    AddCustomer(10, "C10", "Alpha Home", 7);
    AddCustomer(20, "C20", "Beta House", 0);
    AddCustomer(30, "C30", "Gamma Site", 99);  // its currency row is missing
    AddInvoice(1, "10001", 10, 20.00, true);
    AddInvoice(2, "10002", 10, 5.50, true);
    AddInvoice(3, "10003", 20, -3.25, true);  // a credit
    AddInvoice(4, "10004", 20, 8.00, false);  // not printed: waits
    AddInvoice(5, "10005", 30, 1.00, true);
    AddInvoice(6, "10006", 20, 50.00, true, true);  // posted before
  }
  std::vector<std::string> Invoices() {
    return Rows("select InvoiceNo, Posted, ExchangeRate from ARInv order by InvoiceNo");
  }
  std::vector<std::string> Balances() {
    return Rows("select CustomerID, Balance from CBalance order by CustomerID");
  }
  // Whether another workstation can take the table lock now (and gives it back).
  bool OthersCanLock(const std::string& Table) {
    testing::TOtherWorkstation Probe(DataDirectory, TempDirectory, Table, "ProbingWorkstation");
    try {
      Probe.Holder.LockTable();
    } catch (const ECairnEngineError&) {
      return false;
    }
    Probe.Holder.UnlockTable();
    return true;
  }
  TScriptedPrompt Prompt;
};

TEST_F(InvoicePosting, PrintedUnpostedInvoicesPostWithTheirRatesAndBalances) {
  Run("insert into CBalance (CustomerID, Balance) values (20, 100)");
  TInvoicePosting Posting(Module());
  EXPECT_EQ(Posting.Waiting(), 4);
  EXPECT_EQ(PostingCountText(Posting.Waiting()), "4 printed invoice(s) to be posted");
  std::vector<std::string> Steps;
  EXPECT_TRUE(Posting.Post(Prompt, false, [&](int32_t Done, int32_t Total) {
    Steps.push_back(std::to_string(Done) + "/" + std::to_string(Total));
  }));
  EXPECT_EQ(Steps, (std::vector<std::string>{"1/4", "2/4", "3/4", "4/4"}));
  EXPECT_EQ(Posting.Posted(), 4);
  // Euro's rate on Alpha's, 0 without a currency and for a currency row that is missing; the
  // unprinted one waits, the one posted before is left as it was.
  EXPECT_EQ(Invoices(),
            (std::vector<std::string>{"10001|True|1.25", "10002|True|1.25", "10003|True|0",
                                      "10004|False|-", "10005|True|0", "10006|True|-"}));
  // Alpha's row made with the first amount and raised by the second; Beta's lowered by the
  // credit.
  EXPECT_EQ(Balances(), (std::vector<std::string>{"10|25.5", "20|96.75", "30|1"}));
  EXPECT_TRUE(Prompt.Failures().empty());
  EXPECT_TRUE(OthersCanLock("ARInv"));
  EXPECT_TRUE(OthersCanLock("CBalance"));

  // A second run finds nothing and locks nothing, even with the tables held elsewhere.
  TInvoicePosting Again(Module());
  EXPECT_EQ(Again.Waiting(), 0);
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARInv");
  Other.Holder.LockTable();
  EXPECT_FALSE(Again.Post(Prompt, false));
  EXPECT_TRUE(Prompt.Asked().empty());
  EXPECT_EQ(Balances(), (std::vector<std::string>{"10|25.5", "20|96.75", "30|1"}));
}

TEST_F(InvoicePosting, TheOpenInvoiceWindowBlocksPostingEntirely) {
  TInvoicePosting Posting(Module());
  try {
    Posting.Post(Prompt, true);
    ADD_FAILURE() << "posted with the invoice window open";
  } catch (const std::exception& E) {
    EXPECT_EQ(E.what(), std::string(ConflictingInvoiceWindowText));
  }
  EXPECT_TRUE(Balances().empty());
  EXPECT_EQ(Rows("select count(*) from ARInv where Posted = True"), std::vector<std::string>{"1"});
  EXPECT_TRUE(OthersCanLock("ARInv"));
}

TEST_F(InvoicePosting, EachLockAsksRetryOrCancelAndCancelLeavesNothingLockedOrPosted) {
  struct TCase {
    const char* Held;
    const char* Question;
  };
  const TCase Cases[] = {
      {"ARInv", "Unable to lock Invoices table... this table is being updated by another job."},
      {"CBalance",
       "Unable to lock Customer Balance table... this table is being updated by another job."},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Held);
    Prompt.Clear();
    TInvoicePosting Posting(Module());
    {
      testing::TOtherWorkstation Other(DataDirectory, TempDirectory, C.Held);
      Other.Holder.LockTable();
      Prompt.Expect(pkError, C.Question, paRetry);
      Prompt.Expect(pkError, C.Question, paCancel);
      try {
        Posting.Post(Prompt, false);
        ADD_FAILURE() << "posted past a held lock";
      } catch (const ECairnEngineError& E) {
        EXPECT_EQ(E.ErrorCode(), CAIRN_LOCKED);
      }
      EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
      // The invoice table taken first is given back before the error reaches the caller.
      EXPECT_TRUE(OthersCanLock(C.Held == std::string("ARInv") ? "CBalance" : "ARInv"));
    }
    EXPECT_TRUE(OthersCanLock("ARInv"));
    EXPECT_TRUE(OthersCanLock("CBalance"));
    EXPECT_TRUE(Balances().empty());
    EXPECT_EQ(Rows("select count(*) from ARInv where Posted = True"),
              std::vector<std::string>{"1"});
  }
}

TEST_F(InvoicePosting, TheAmountsAreReadAgainUnderTheLocks) {
  TInvoicePosting Posting(Module());
  ASSERT_EQ(Posting.Waiting(), 4);
  // Meanwhile, on the invoice window: an amount changes, an invoice is posted elsewhere and one
  // more is printed.
  Run("update ARInv set InvoiceAmount = 22.22 where ARInvoiceID = 1");
  Run("update ARInv set Posted = True where ARInvoiceID = 2");
  Run("update ARInv set Printed = True where ARInvoiceID = 4");
  EXPECT_TRUE(Posting.Post(Prompt, false));
  EXPECT_EQ(Posting.Posted(), 4);
  EXPECT_EQ(Balances(), (std::vector<std::string>{"10|22.22", "20|4.75", "30|1"}));
}

TEST_F(InvoicePosting, AnInvoiceAndItsBalancePostTogetherOrNotAtAll) {
  Run("insert into CBalance (CustomerID, Balance) values (20, 100)");
  TInvoicePosting Posting(Module());
  // Beta's balance cannot be written (a disk that fills, a damaged index): its invoice must stay
  // unposted; those before it stay posted with their balances.
  Posting.tblCBalance().SetBeforePost([](TDataSet& Row) {
    if (Row.FieldByName("CustomerID")->AsInteger() == 20) throw Exception("Disk full");
  });
  try {
    Posting.Post(Prompt, false);
    ADD_FAILURE() << "a failed balance reported as success";
  } catch (const std::exception& E) {
    EXPECT_STREQ(E.what(), "Disk full");
  }
  EXPECT_EQ(Posting.Posted(), 2);
  EXPECT_EQ(Rows("select InvoiceNo, Posted, ExchangeRate from ARInv where ARInvoiceID in "
                 "(1, 2, 3) order by InvoiceNo"),
            (std::vector<std::string>{"10001|True|1.25", "10002|True|1.25", "10003|False|-"}));
  EXPECT_EQ(Balances(), (std::vector<std::string>{"10|25.5", "20|100"}));
  EXPECT_TRUE(OthersCanLock("ARInv"));
  EXPECT_TRUE(OthersCanLock("CBalance"));
  // Mended, the next run posts the rest.
  Posting.tblCBalance().SetBeforePost({});
  EXPECT_EQ(Posting.CountWaiting(), 2);
  EXPECT_TRUE(Posting.Post(Prompt, false));
  EXPECT_EQ(Balances(), (std::vector<std::string>{"10|25.5", "20|96.75", "30|1"}));
}

}  // namespace
}  // namespace bv
