#pragma once
// One guard per change of the main database. It starts a transaction or joins the one open,
// shows "In Transaction" while its own transaction is open, commits with the forced flush, and
// rolls back when it is left without a commit (an error on the way). A joined scope left
// without a commit makes the outer commit fail, so that no part of a failed change is kept.
// Opening one asks the rights gate for a change.

namespace bv {

class TDataModule1;

class TTransactionScope {
 public:
  explicit TTransactionScope(TDataModule1& Module);
  ~TTransactionScope();
  TTransactionScope(const TTransactionScope&) = delete;
  TTransactionScope& operator=(const TTransactionScope&) = delete;

  // The scope that started the transaction commits it; a joined one leaves it to that scope.
  void Commit();
  // Rolls back now (the scope that started it); a joined scope marks the transaction failed.
  void Rollback();
  // Whether this scope started the transaction.
  bool Started() const { return FStarted; }

 private:
  void EndOwnTransaction(bool Commit);
  TDataModule1& FModule;
  bool FStarted = false;
  bool FDone = false;
};

inline constexpr const char* TransactionFailedInsideText =
    "A step of this change failed; none of it has been saved.";

}  // namespace bv
