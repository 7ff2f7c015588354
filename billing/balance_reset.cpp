/*
 * Clears what customers owe, either for a group of accounts or for pledge items alone, and records
 * the cleared invoice amounts as write-offs. Reset checks the request and the user's rights before
 * it opens a transaction, then takes one of two paths and commits last. The group path zeroes
 * invoices and balances with two statements. The pledge path works out each invoice's write-off in
 * memory, then rebuilds customer balances from the reduced invoices, so its steps cannot change
 * places.
 */
#include "billing/balance_reset.h"

#include <cmath>
#include <map>
#include <memory>

#include "app/data_module1.h"
#include "app/transaction_scope.h"
#include "billing/ar_system_routines.h"
#include "engine/access/query.h"
#include "engine/support/currency.h"
#include "engine/support/platform_exceptions.h"
#include "lists/data_module_lists.h"

namespace bv {

using cairn::TCairnQuery;
using cairn::TCurrency;

namespace {

// The second rounding matters: 0.29 × 100 is 28.999999999999996 as a double, which truncation
// would turn into 28 cents.
TCurrency Cents(double Amount) {
  return TCurrency::FromScaled(std::llround(RoundMoney(Amount) * 100) * (TCurrency::Scale / 100));
}

}  // namespace

// EnableResetButton recognises the single-account choice by the word "Selected", so that item must
// keep the word and no other item may gain it.
const std::vector<std::string>& ResetChoiceItems() {
  static const std::vector<std::string> Items = {
      "Private Pay Client Balances", "Third-Party Funders Balances", "Pledge line-item amounts",
      "Selected Account Balance", "All Account Balances"};
  return Items;
}

bool EnableResetButton(std::string_view ChoiceText, bool CustomerChosen) {
  if (ChoiceText.find("Selected") != std::string_view::npos) return CustomerChosen;
  return !ChoiceText.empty();
}

void TBalanceReset::Reset(TResetChoice Choice, int32_t CustomerID) {
  if (Choice < rcPrivatePay || Choice > rcAll)
    throw cairn::Exception("Choose the balances to reset first.");
  if (Choice == rcSelected && CustomerID <= 0)
    throw cairn::Exception("Choose the account whose balance is reset first.");
  // A refusal raises here, before the transaction starts.
  SecurityCheck(FCore, "ResetBalances", "Reset Selected Balances", rkWrite);
  TTransactionScope Scope(FCore);
  if (Choice == rcPledges)
    WriteOffPledges();
  else
    ResetBalances(Choice, CustomerID);
  // An exception in either path skips the commit.
  Scope.Commit();
}

void TBalanceReset::ResetBalances(TResetChoice Choice, int32_t CustomerID) {
  // Both conditions stay empty for rcAll, so its statements reach all posted invoices and all
  // balances.
  std::string Invoices, Balances;
  switch (Choice) {
    case rcPrivatePay:
    case rcFunders:
      // Invoices are picked by the type stored on the invoice, balances by the type on the
      // customer's record.
      Invoices = " AND CustomerType = :Type";
      Balances = " AND CustomerID IN (SELECT CustomerID FROM Customer WHERE CustomerType = :Type)";
      break;
    case rcSelected:
      Invoices = Balances = " AND CustomerID = :ID";
      break;
    default:
      break;
  }
  // Sets only the parameters the chosen condition contains, so these tests must match the switch
  // above.
  const auto Bind = [&](TCairnQuery& Query) {
    if (Choice == rcPrivatePay || Choice == rcFunders)
      Query.ParamByName("Type").SetAsString(Choice == rcPrivatePay ? "C" : "F");
    if (Choice == rcSelected) Query.ParamByName("ID").SetAsInteger(CustomerID);
  };
  // The cleared amount becomes the write-off, so the invoice still adds up.
  const std::unique_ptr<TCairnQuery> Zero = NewModuleQuery(
      FCore, "QueryResetInvoices",
      "UPDATE ARInv SET WriteOffAmount = COALESCE(WriteOffAmount, 0) + Owing, Owing = 0.00 "
      "WHERE Owing <> 0 AND Posted = true" +
          Invoices);
  // An invoice owing 40.00 with 5.00 written off ends at 0.00 and 45.00. A null write-off counts
  // as zero, while a null Owing fails the comparison and leaves its row alone.
  Bind(*Zero);
  Zero->ExecSQL();
  const std::unique_ptr<TCairnQuery> Clear =
      NewModuleQuery(FCore, "QueryResetBalances",
                     "UPDATE CBalance SET Balance = 0.00 WHERE Balance <> 0" + Balances);
  Bind(*Clear);
  Clear->ExecSQL();
}

void TBalanceReset::WriteOffPledges() {
  // Nulls must go first: a null write-off would fail the "= 0" test below and drop its invoice
  // from the pledges.
  NewModuleQuery(FCore, "QueryNullOwing", "UPDATE ARInv SET Owing = 0.00 WHERE Owing IS NULL")
      ->ExecSQL();
  NewModuleQuery(FCore, "QueryNullWriteOff",
                 "UPDATE ARInv SET WriteOffAmount = 0.00 WHERE WriteOffAmount IS NULL")
      ->ExecSQL();

  // The pledged total of each posted invoice without a write-off, line by line in cents.
  struct TPledged {
    TCurrency Total, Owing;
  };
  std::map<int32_t, TPledged> Pledged;
  {
    // The block ends this query before the updates of the same table begin.
    const std::unique_ptr<TCairnQuery> Lines =
        NewModuleQuery(FCore, "QueryPledgeLines",
                       "SELECT D.ARInvoiceID, D.Quantity, D.UnitPrice, I.Owing FROM ARInvDet D "
                       "INNER JOIN ARInv I ON I.ARInvoiceID = D.ARInvoiceID "
                       "INNER JOIN Item T ON T.ItemID = D.ItemID "
                       "WHERE I.Posted = true AND I.WriteOffAmount = 0 AND T.ItemNo LIKE 'P%'");
    Lines->Open();
    for (; !Lines->Eof(); Lines->Next()) {
      // The join repeats the invoice's Owing on each line, so Owing is assigned while Total
      // accumulates. Rounding is per line: two lines of 0.5 × 0.57 make 0.29 + 0.29 = 0.58, not
      // 0.57.
      TPledged& Invoice = Pledged[Lines->Fields()[0]->AsInteger()];
      Invoice.Total.Value +=
          Cents(Lines->Fields()[1]->AsFloat() * Lines->Fields()[2]->AsCurrency().ToDouble()).Value;
      Invoice.Owing = Lines->Fields()[3]->AsCurrency();
    }
  }
  const std::unique_ptr<TCairnQuery> WriteOff =
      NewModuleQuery(FCore, "QueryPledgeWriteOff",
                     "UPDATE ARInv SET WriteOffAmount = :WriteOff, Owing = Owing - :Reduce "
                     "WHERE ARInvoiceID = :ID");
  for (const auto& [ID, Invoice] : Pledged) {
    // Capped at what is owed; an invoice owing nothing (or in credit) gets none.
    const TCurrency Amount = std::max(TCurrency(), std::min(Invoice.Total, Invoice.Owing));
    // Pledges of 100.00 against 60.00 owed write off 60.00; against -20.00 the amount is zero. An
    // invoice written off here no longer matches the query above, so a second reset passes over
    // it.
    if (Amount.Value == 0) continue;
    WriteOff->ParamByName("WriteOff").SetAsCurrency(Amount);
    WriteOff->ParamByName("Reduce").SetAsCurrency(Amount);
    WriteOff->ParamByName("ID").SetAsInteger(ID);
    WriteOff->ExecSQL();
  }

  // Each customer with posted invoices owes what they owe.
  std::map<int32_t, TCurrency> Owed;
  {
    // Read after the write-offs, so the sums hold the reduced amounts. This covers customers
    // without pledges too; those without posted invoices keep their balance.
    const std::unique_ptr<TCairnQuery> Sums = NewModuleQuery(
        FCore, "QueryPostedOwing",
        "SELECT CustomerID, SUM(Owing) FROM ARInv WHERE Posted = true GROUP BY CustomerID");
    Sums->Open();
    for (; !Sums->Eof(); Sums->Next())
      Owed[Sums->Fields()[0]->AsInteger()] = Sums->Fields()[1]->AsCurrency();
  }
  const std::unique_ptr<TCairnQuery> Update = NewModuleQuery(
      FCore, "QueryPledgeBalance", "UPDATE CBalance SET Balance = :Balance WHERE CustomerID = :ID");
  const std::unique_ptr<TCairnQuery> Insert =
      NewModuleQuery(FCore, "QueryPledgeNewBalance",
                     "INSERT INTO CBalance (CustomerID, Balance) VALUES (:ID, :Balance)");
  for (const auto& [ID, Balance] : Owed) {
    Update->ParamByName("Balance").SetAsCurrency(Balance);
    Update->ParamByName("ID").SetAsInteger(ID);
    Update->ExecSQL();
    // No updated row means the customer has no CBalance record yet, so one is inserted.
    if (Update->RowsAffected() > 0) continue;
    Insert->ParamByName("ID").SetAsInteger(ID);
    Insert->ParamByName("Balance").SetAsCurrency(Balance);
    Insert->ExecSQL();
  }
}

}  // namespace bv
