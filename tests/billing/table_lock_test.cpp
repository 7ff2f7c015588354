/*
 * Tests a guard that locks a whole table for as long as it lives and asks Retry or Cancel when
 * another workstation holds the lock. The fixture's table is the one to lock, a second workstation
 * plays the holder or probes whether the lock is free, and a scripted prompt gives the answers and
 * records the questions.
 */
#include "billing/table_lock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/prompt_service.h"
#include "billing/data_module_corvestra.h"
#include "engine/access/table.h"
#include "engine/storage/errors.h"
#include "engine/support/engine_exception.h"
#include "tests/app/sql_app_test.h"
#include "tests/billing/other_workstation.h"

namespace bv {
namespace {

using namespace cairn;

class WholeTableLock : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Billing = std::make_unique<TDataModuleCorvestra>(Module());
    Billing->DataModuleCreate();
    // The table joins the module's own session and database, so the lock counts as this
    // workstation's.
    Invoices.SetSessionName(Module().CairnDatabase1.SessionName());
    Invoices.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
    Invoices.SetTableName("ARInv");
  }
  void TearDown() override {
    // The table is closed before the module it works beside is destroyed.
    Invoices.Close();
    Billing.reset();
    TSqlAppTest::TearDown();
  }
  // Whether another workstation can take the table lock now (and gives it back).
  bool OthersCanLock(const std::string& Table = "ARInv") {
    testing::TOtherWorkstation Probe(DataDirectory, TempDirectory, Table, "ProbingWorkstation");
    try {
      Probe.Holder.LockTable();
    } catch (const ECairnEngineError&) {
      // An engine error of whatever kind counts as locked.
      return false;
    }
    Probe.Holder.UnlockTable();
    return true;
  }
  std::unique_ptr<TDataModuleCorvestra> Billing;
  TCairnTable Invoices;
  TScriptedPrompt Prompt;
};

// The prompt records a question with its kind in front, while Expect takes the bare text, hence
// substr(7) to skip "error: ".
const std::string Question =
    "error: Unable to lock Invoices table... this table is being updated by another job.";

TEST_F(WholeTableLock, AFreeTableIsOpenedLockedAndGivenBackWithoutAQuestion) {
  {
    TWholeTableLock Lock(Invoices, "Invoices", Prompt);
    EXPECT_TRUE(Invoices.Active());
    EXPECT_FALSE(OthersCanLock());
  }
  // The guard opened the table itself, so it also closes it.
  EXPECT_FALSE(Invoices.Active());
  EXPECT_TRUE(OthersCanLock());
  EXPECT_TRUE(Prompt.Asked().empty());
  // A table its caller opened stays open, unlocked.
  Invoices.Open();
  {
    TWholeTableLock Lock(Invoices, "Invoices", Prompt);
    Lock.Release();
    EXPECT_TRUE(OthersCanLock());
  }
  EXPECT_TRUE(Invoices.Active());
}

TEST_F(WholeTableLock, RetryTriesAgainUntilTheOtherWorkstationLetsGo) {
  // Held by pointer so that the workstation, and its lock with it, can be dropped in the middle of
  // a question.
  auto Other = std::make_unique<testing::TOtherWorkstation>(DataDirectory, TempDirectory, "ARInv");
  Other->Holder.LockTable();
  Prompt.Expect(pkError, Question.substr(7), paRetry);
  Prompt.Expect(pkError, Question.substr(7), paRetry);
  Prompt.Expect(pkError, Question.substr(7), paRetry);
  // The third question is answered after the other workstation has finished.
  Prompt.SetOnAsk([&](const std::string&) {
    if (Prompt.Asked().size() == 3) Other.reset();
  });
  {
    TWholeTableLock Lock(Invoices, "Invoices", Prompt);
    EXPECT_FALSE(OthersCanLock());
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_EQ(Prompt.Asked(), std::vector<std::string>(3, Question));
  EXPECT_TRUE(OthersCanLock());
}

TEST_F(WholeTableLock, CancelRaisesTheLockErrorAndLeavesTheTableAsItWas) {
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARInv");
  Other.Holder.LockTable();
  Prompt.Expect(pkError, Question.substr(7), paCancel);
  try {
    TWholeTableLock Lock(Invoices, "Invoices", Prompt);
    // Reached only if the constructor did not throw.
    ADD_FAILURE() << "locked a table held by another workstation";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_LOCKED);
  }
  EXPECT_EQ(Prompt.Failures(), std::vector<std::string>{});
  EXPECT_FALSE(Invoices.Active());
  // The other workstation's lock is untouched and, once it lets go, nothing of ours holds on.
  Other.Holder.UnlockTable();
  EXPECT_TRUE(OthersCanLock());
}

TEST_F(WholeTableLock, AnErrorOtherThanALockIsRaisedWithoutTheQuestion) {
  Invoices.SetTableName("NoSuchTable");
  EXPECT_THROW(TWholeTableLock(Invoices, "Invoices", Prompt), std::exception);
  EXPECT_TRUE(Prompt.Asked().empty());
}

TEST(ScriptedPrompt, ARetryQuestionAnsweredOffScriptTakesTheFirstButtonBeforeCancel) {
  TScriptedPrompt Prompt;
  // The question still gets an answer, and the failure count shows that it was not in the script.
  EXPECT_EQ(Prompt.Ask(pkError, "locked", pbRetryCancel), paRetry);
  EXPECT_EQ(Prompt.Failures().size(), 1U);
}

}  // namespace
}  // namespace bv
