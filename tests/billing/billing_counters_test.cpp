/*
 * Checks how the next customer, item, invoice and payment numbers are taken from their control
 * tables. A test sets a counter by SQL, takes a number through the billing module's own table
 * object, then reads the counter back to see what was stored. The same table object serves both
 * the take and the read, so each has to leave it closed. Failed takes are checked as closely as
 * successful ones: the counter must not move.
 */
#include "billing/billing_counters.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "billing/data_module_corvestra.h"
#include "billing/design_table.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/billing/other_workstation.h"

namespace bv {
namespace {

using namespace cairn;

class BillingCounters : public testing::TSqlAppTest {
 protected:
  void SetUp() override {
    Billing = std::make_unique<TDataModuleCorvestra>(Module());
    Billing->DataModuleCreate();
  }
  // Finds the module's own table object by its exact name; an unknown name throws, so a mistyped
  // case fails at once.
  TCairnTable& Control(std::string_view Table) {
    for (TCairnDesignTable* Design : Billing->DesignTables())
      if (Design->TableName() == Table) return *Design;
    throw Exception("no table");
  }
  // There is no where clause, so it sets every row of the table, and changes nothing when the
  // table is empty. No value is written as NULL.
  void SetCounter(std::string_view Table, std::string_view Field, std::optional<int32_t> Value) {
    Run("update " + std::string(Table) + " set " + std::string(Field) + " = " +
        (Value ? std::to_string(*Value) : std::string("NULL")));
  }
  // An empty field comes back as no value, distinct from 0. The table is closed again before
  // returning so that the next take starts from a closed one.
  std::optional<int32_t> Counter(std::string_view Table, std::string_view Field) {
    TCairnTable& T = Control(Table);
    T.Open();
    TField* F = T.FieldByName(Field);
    std::optional<int32_t> Value;
    if (!F->IsNull()) Value = F->AsInteger();
    T.Close();
    return Value;
  }
  std::unique_ptr<TDataModuleCorvestra> Billing;
};

TEST_F(BillingCounters, EachCounterAtItsBoundaries) {
  constexpr int32_t Highest = std::numeric_limits<int32_t>::max();
  struct TCase {
    const char* Table;
    const char* Field;
    int32_t (*Take)(TDataSet&);
    std::optional<int32_t> Start;
    int32_t Taken;
  };
  // Customer and item numbers are kept from 1001 to 10000000 and otherwise restart at 1001.
  // Invoice numbers accept the same range but restart at 10001, so 1000 gives 10001 while 1001
  // stays. For the IDs, an empty customer counter starts at 10000, but empty invoice and payment
  // counters start at 0.
  const TCase Cases[] = {
      {"CustCtl", "NextCustomerNo", TakeNextCustomerNo, std::nullopt, 1001},
      {"CustCtl", "NextCustomerNo", TakeNextCustomerNo, 0, 1001},
      {"CustCtl", "NextCustomerNo", TakeNextCustomerNo, 1000, 1001},
      {"CustCtl", "NextCustomerNo", TakeNextCustomerNo, 1001, 1001},
      {"CustCtl", "NextCustomerNo", TakeNextCustomerNo, 10000000, 10000000},
      {"CustCtl", "NextCustomerNo", TakeNextCustomerNo, 10000001, 1001},
      {"CustCtl", "NextCustomerID", TakeNextCustomerID, std::nullopt, 10000},
      {"CustCtl", "NextCustomerID", TakeNextCustomerID, 0, 10000},
      {"CustCtl", "NextCustomerID", TakeNextCustomerID, 1, 1},
      {"CustCtl", "NextCustomerID", TakeNextCustomerID, 10250, 10250},
      {"ItemCtl", "NextItemNo", TakeNextItemNo, 13, 1001},
      {"ItemCtl", "NextItemNo", TakeNextItemNo, 10000000, 10000000},
      {"ItemCtl", "NextItemNo", TakeNextItemNo, 10000001, 1001},
      {"ItemCtl", "NextItemID", TakeNextItemID, 13, 13},
      {"ItemCtl", "NextItemID", TakeNextItemID, 0, 10000},
      {"ARInvCtl", "NextInvoiceNo", TakeNextInvoiceNo, std::nullopt, 10001},
      {"ARInvCtl", "NextInvoiceNo", TakeNextInvoiceNo, 1000, 10001},
      {"ARInvCtl", "NextInvoiceNo", TakeNextInvoiceNo, 1001, 1001},
      {"ARInvCtl", "NextInvoiceNo", TakeNextInvoiceNo, 10000000, 10000000},
      {"ARInvCtl", "NextInvoiceNo", TakeNextInvoiceNo, 10000001, 10001},
      {"ARInvCtl", "NextInvoiceID", TakeNextInvoiceID, std::nullopt, 0},
      {"ARInvCtl", "NextInvoiceID", TakeNextInvoiceID, 41, 41},
      {"ARPmtCtl", "NextPaymentID", TakeNextPaymentID, std::nullopt, 0},
      {"ARPmtCtl", "NextPaymentID", TakeNextPaymentID, 5, 5},
  };
  for (const TCase& Case : Cases) {
    const std::string What = std::string(Case.Field) + " from " +
                             (Case.Start ? std::to_string(*Case.Start) : std::string("empty"));
    SetCounter(Case.Table, Case.Field, Case.Start);
    EXPECT_EQ(TakeNumber(Control(Case.Table), Case.Take), Case.Taken) << What;
    // The stored value may pass the upper limit: taking 10000000 leaves 10000001, and only the
    // next take restarts the number.
    EXPECT_EQ(Counter(Case.Table, Case.Field), Case.Taken + 1) << What;
  }
  // A counter that cannot move on refuses, and keeps its value.
  SetCounter("ARPmtCtl", "NextPaymentID", Highest);
  // The number itself would still fit, but the stored successor would overflow 32 bits.
  EXPECT_THROW(TakeNumber(Control("ARPmtCtl"), TakeNextPaymentID), Exception);
  EXPECT_EQ(Counter("ARPmtCtl", "NextPaymentID"), Highest);
}

TEST_F(BillingCounters, OneRoundTakesSeveralNumbers) {
  SetCounter("CustCtl", "NextCustomerNo", 1500);
  SetCounter("CustCtl", "NextCustomerID", 0);
  int32_t No = 0, ID = 0;
  TakeNumbers(Control("CustCtl"), [&](TDataSet& Row) {
    No = TakeNextCustomerNo(Row);
    ID = TakeNextCustomerID(Row);
  });
  EXPECT_EQ(No, 1500);
  EXPECT_EQ(ID, 10000);
  EXPECT_EQ(Counter("CustCtl", "NextCustomerNo"), 1501);
  EXPECT_EQ(Counter("CustCtl", "NextCustomerID"), 10001);
  // A round that fails part-way takes nothing.
  EXPECT_THROW(TakeNumbers(Control("CustCtl"),
                           [&](TDataSet& Row) {
                             // This take has already advanced the counter in the row when the
                             // exception comes, so the unchanged 1501 below shows that the change
                             // was dropped.
                             TakeNextCustomerNo(Row);
                             throw Exception("stopped");
                           }),
               Exception);
  EXPECT_EQ(Counter("CustCtl", "NextCustomerNo"), 1501);
  // The failed round must also leave the table closed and no longer marked exclusive, or later
  // users would inherit that state.
  EXPECT_FALSE(Control("CustCtl").Active());
  EXPECT_FALSE(Control("CustCtl").Exclusive());
}

TEST_F(BillingCounters, AnEmptyControlTableGetsItsRow) {
  Run("delete from ARPmtCtl");
  EXPECT_EQ(TakeNumber(Control("ARPmtCtl"), TakeNextPaymentID), 0);
  EXPECT_EQ(Counter("ARPmtCtl", "NextPaymentID"), 1);
  // Getting 1 shows that the row made by the first take was kept and not made anew.
  EXPECT_EQ(TakeNumber(Control("ARPmtCtl"), TakeNextPaymentID), 1);
}

TEST_F(BillingCounters, ANumberIsNotTakenWhileAnotherWorkstationHoldsTheTable) {
  SetCounter("ARInvCtl", "NextInvoiceID", 7);
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "ARInvCtl");
  TCairnTable& Holder = Other.Holder;
  EXPECT_THROW(TakeNumber(Control("ARInvCtl"), TakeNextInvoiceID), std::exception);
  EXPECT_FALSE(Control("ARInvCtl").Active());
  Holder.Close();
  // Still 7: the refused attempt used up no number, and the same table object works once the other
  // workstation lets go.
  EXPECT_EQ(TakeNumber(Control("ARInvCtl"), TakeNextInvoiceID), 7);
}

}  // namespace
}  // namespace bv
