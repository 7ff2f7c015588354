/*
 * Holds an optional transaction beside a record's post or delete: BeginChange creates it, and
 * WithChange ends it once the operation returns or throws. With none open, EndChange does nothing.
 */
#include "refdata/code_table.h"

#include "app/data_module1.h"
#include "app/transaction_scope.h"

namespace bv {

TCodeTable::TCodeTable(TDataModule1& Module) : FModule(Module) {}

TCodeTable::~TCodeTable() = default;

void TCodeTable::BeginChange() {
  if (!FChange) FChange = std::make_unique<TTransactionScope>(FModule);
}

void TCodeTable::EndChange(bool Commit) {
  // Moved out first, so that FChange is empty even when Commit throws and the next BeginChange
  // starts a new scope.
  std::unique_ptr<TTransactionScope> Change = std::move(FChange);
  if (!Change) return;
  if (Commit)
    Change->Commit();
  else
    Change->Rollback();
}

void TCodeTable::WithChange(const std::function<void()>& Operation) {
  try {
    Operation();
  } catch (...) {
    EndChange(false);
    throw;
  }
  try {
    EndChange(true);
  } catch (...) {
    // The record went back with the rest: show what the table holds.
    Refresh();
    throw;
  }
}

void TCodeTable::Post() {
  WithChange([this] { TCairnTable::Post(); });
}

void TCodeTable::Cancel() {
  EndChange(false);
  TCairnTable::Cancel();
}

void TCodeTable::DeleteRecord() {
  WithChange([this] { Delete(); });
}

}  // namespace bv
