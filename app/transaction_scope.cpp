/*
 * Nested scopes meet in the module's depth counter and failure flag. The scope that finds no open
 * transaction starts one and later ends it; the others only count themselves and, when rolled
 * back, set the flag that turns the outer commit into a rollback with an error.
 */
#include "app/transaction_scope.h"

#include "app/data_module1.h"
#include "app/diagnostic_log.h"

namespace bv {

TTransactionScope::TTransactionScope(TDataModule1& Module) : FModule(Module) {
  FModule.RequireRight(rkWrite);
  cairn::TCairnDatabase& Database = FModule.CairnDatabase1;
  if (!Database.InTransaction()) {
    Database.StartTransaction();
    FStarted = true;
    FModule.TransactionFailedInside = false;
    if (FModule.Hooks().ShowTransactionStatus) FModule.Hooks().ShowTransactionStatus(true);
  }
  ++FModule.TransactionScopeDepth;
}

TTransactionScope::~TTransactionScope() {
  if (!FDone) {
    try {
      Rollback();
    } catch (...) {
      LogException("TTransactionScope", std::current_exception());
    }
  }
}

void TTransactionScope::EndOwnTransaction(bool Commit) {
  // Set before anything can throw, so the destructor does not end the scope and lower the depth a
  // second time after a failed commit.
  FDone = true;
  --FModule.TransactionScopeDepth;
  if (!FStarted) return;
  cairn::TCairnDatabase& Database = FModule.CairnDatabase1;
  // The indicator goes back whatever the engine answers.
  struct TIndicatorReset {
    TDataModule1& Module;
    ~TIndicatorReset() {
      if (Module.Hooks().ShowTransactionStatus) Module.Hooks().ShowTransactionStatus(false);
    }
  } Reset{FModule};
  if (!Database.InTransaction()) return;
  if (Commit && !FModule.TransactionFailedInside) {
    try {
      Database.Commit(true);
    } catch (...) {
      // A failed commit may leave the transaction open; it is closed before the error goes on.
      if (Database.InTransaction()) Database.Rollback();
      throw;
    }
    return;
  }
  Database.Rollback();
  if (Commit) throw cairn::Exception(TransactionFailedInsideText);
}

void TTransactionScope::Commit() {
  if (FDone) return;
  EndOwnTransaction(true);
}

void TTransactionScope::Rollback() {
  if (FDone) return;
  if (!FStarted) FModule.TransactionFailedInside = true;
  EndOwnTransaction(false);
}

}  // namespace bv
