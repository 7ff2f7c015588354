#include "billing/billing_counters.h"

#include <limits>
#include <string>
#include <string_view>

#include "engine/access/database.h"
#include "engine/access/session.h"
#include "engine/access/table.h"
#include "engine/storage/database_manager.h"
#include "engine/support/scope_exit.h"

namespace bv {

using namespace cairn;

namespace {

// Reads the counter (none reads as 0), lets Rule choose the number taken, and moves the field
// on by one.
template <class TRule>
int32_t TakeCounter(TDataSet& Row, std::string_view Field, TRule Rule) {
  if (Row.State() != dsEdit && Row.State() != dsInsert) Row.Edit();
  TField* Counter = Row.FieldByName(Field);
  const int32_t Taken = Rule(Counter->IsNull() ? 0 : Counter->AsInteger());
  // The next value would not fit the field: numbering cannot go on without reusing numbers.
  if (Taken == std::numeric_limits<int32_t>::max())
    throw Exception("The counter " + std::string(Field) + " of " + Row.Name() +
                    " has reached its highest value.");
  Counter->SetAsInteger(Taken + 1);
  return Taken;
}

// The numbers people see stay between 1001 (or Restart) and 10000000.
auto NumberRule(int32_t Restart) {
  return [Restart](int32_t Value) { return Value <= 1000 || Value > 10000000 ? Restart : Value; };
}
int32_t IDRule(int32_t Value) {
  return Value == 0 ? 10000 : Value;
}
int32_t AsItStands(int32_t Value) {
  return Value;
}

}  // namespace

int32_t TakeNextCustomerNo(TDataSet& CustCtl) {
  return TakeCounter(CustCtl, "NextCustomerNo", NumberRule(1001));
}

int32_t TakeNextCustomerID(TDataSet& CustCtl) {
  return TakeCounter(CustCtl, "NextCustomerID", IDRule);
}

int32_t TakeNextItemNo(TDataSet& ItemCtl) {
  return TakeCounter(ItemCtl, "NextItemNo", NumberRule(1001));
}

int32_t TakeNextItemID(TDataSet& ItemCtl) {
  return TakeCounter(ItemCtl, "NextItemID", IDRule);
}

int32_t TakeNextInvoiceNo(TDataSet& ARInvCtl) {
  return TakeCounter(ARInvCtl, "NextInvoiceNo", NumberRule(10001));
}

int32_t TakeNextInvoiceID(TDataSet& ARInvCtl) {
  return TakeCounter(ARInvCtl, "NextInvoiceID", AsItStands);
}

int32_t TakeNextPaymentID(TDataSet& ARPmtCtl) {
  return TakeCounter(ARPmtCtl, "NextPaymentID", AsItStands);
}

void TakeNumbers(TCairnTable& ControlTable, const std::function<void(TDataSet&)>& Take) {
  const bool WasExclusive = ControlTable.Exclusive();
  if (ControlTable.Active()) ControlTable.Close();
  // Inside a transaction of the whole database its lock already keeps every other workstation
  // from writing the control table until the commit, and the engine refuses an exclusive open of
  // a table that has joined the transaction: a run that takes numbers for many rows in one
  // transaction opens it shared.
  TCairnSession* Session = ControlTable.DBSession();
  TCairnDatabase* Database = Session ? Session->FindDatabase(ControlTable.DatabaseName()) : nullptr;
  const bool WholeDatabaseTransaction = Database && Database->InTransaction() &&
                                        Database->Handle() &&
                                        !Database->Handle()->RestrictedTransaction();
  ControlTable.SetExclusive(!WholeDatabaseTransaction);
  TScopeExit Done([&] {
    if (ControlTable.State() == dsEdit || ControlTable.State() == dsInsert) ControlTable.Cancel();
    if (ControlTable.Active()) {
      ControlTable.FlushBuffers();
      ControlTable.Close();
    }
    ControlTable.SetExclusive(WasExclusive);
  });
  ControlTable.Open();
  ControlTable.First();
  ControlTable.Edit();
  Take(ControlTable);
  ControlTable.Post();
}

int32_t TakeNumber(TCairnTable& ControlTable, int32_t (*Take)(TDataSet&)) {
  int32_t Taken = 0;
  TakeNumbers(ControlTable, [&](TDataSet& Row) { Taken = Take(Row); });
  return Taken;
}

}  // namespace bv
