// What the engine datasets answer a provider: update errors from engine errors, the cursor
// refreshed on reset, the per-record handler, and for the database-bound datasets the
// database's transactions and statements and the update object's SQL.

#include <exception>

#include "engine/access/component_errors.h"
#include "engine/access/data_set.h"
#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/engine.h"
#include "engine/access/params.h"
#include "engine/access/query.h"
#include "engine/access/session.h"
#include "engine/storage/database_manager.h"
#include "engine/support/engine_exception.h"

namespace cairn {

namespace {

// The database-use flag a provider's transaction or statement holds.
constexpr int32_t ProviderDatabaseFlag = 6;
// A parameter named with this prefix takes the field's value from before the change: "OLD_Id"
// reads field "Id".
constexpr std::string_view OldValuePrefix = "OLD_";

// The engine's form of a provider's values, in their order.
void ToEngineParams(const TParams& Source, TCairnParams& Dest) {
  // Items left in Dest go first, so that it ends with exactly the source's count and order.
  Dest.Clear();
  for (int32_t I = 0; I < Source.Count(); ++I) {
    const TParam& P = Source[I];
    TCairnParam& Item = Dest.CreateParam(P.DataType, P.Name);
    if (P.IsNull())
      Item.SetValue(Null());
    else
      Item.SetValue(P.Value);
  }
}

// Gives the flag back as it was, on every way out.
class TDatabaseFlagScope {
 public:
  // Setting the flag returns its earlier state, kept for the destructor. Inside a provider's
  // transaction that state is true, so a statement's scope puts true back and the transaction
  // keeps its hold; outside one it goes back to false.
  TDatabaseFlagScope(TCairnDBDataSet& DataSet, int32_t Flag)
      : FDataSet(DataSet), FFlag(Flag), FPrevious(DataSet.SetDatabaseFlag(Flag, true)) {}
  // The destructor may run while another exception unwinds, where a second one leaving it would
  // end the program, so a failed restore is dropped.
  ~TDatabaseFlagScope() {
    try {
      FDataSet.SetDatabaseFlag(FFlag, FPrevious);
    } catch (...) {
    }
  }
  // A copy would put the flag back a second time.
  TDatabaseFlagScope(const TDatabaseFlagScope&) = delete;
  TDatabaseFlagScope& operator=(const TDatabaseFlagScope&) = delete;

 private:
  TCairnDBDataSet& FDataSet;
  int32_t FFlag;
  bool FPrevious;
};

}  // namespace

// ---- TCairnDataSet ----

std::unique_ptr<EUpdateError> TCairnDataSet::PSGetUpdateException(const std::exception& E,
                                                                  const EUpdateError* Prev) {
  // An engine error keeps its code, with the previous error's code beside it, or 0 when there is
  // none. std::current_exception() is null outside a running handler, so the original is kept only
  // when this is called from a catch block.
  if (const auto* Engine = dynamic_cast<const ECairnEngineError*>(&E))
    return std::make_unique<EUpdateError>(Engine->Message(), "", Engine->ErrorCode(),
                                          Prev ? Prev->ErrorCode() : 0, std::current_exception());
  return TProviderSupport::PSGetUpdateException(E, Prev);
}

void TCairnDataSet::PSReset() {
  TProviderSupport::PSReset();
  // A dataset without an open cursor has nothing to refresh.
  if (FHandle) FHandle->Refresh();
}

bool TCairnDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) {
  if (!FOnUpdateRecord) return false;
  // Starting from uaFail, a handler that leaves Action alone counts as not having applied the
  // record.
  TUpdateAction Action = uaFail;
  FOnUpdateRecord(Delta, UpdateKind, Action);
  return Action == uaApplied;
}

// ---- TCairnDBDataSet ----

bool TCairnDBDataSet::PSInTransaction() {
  // The database is looked up by name, not through FDatabase, so the answer needs no flag held. A
  // name the session does not know gives false.
  TCairnSession& Session = GlobalEngine()->GetSessionByName(FSessionName);
  const TCairnDatabase* Database = Session.FindDatabase(FDatabaseName);
  return Database && Database->InTransaction();
}

void TCairnDBDataSet::PSStartTransaction() {
  // The flag comes first because FDatabase is used unchecked right after. It stays set until
  // PSEndTransaction, except when the start fails and it is lifted here.
  SetDatabaseFlag(ProviderDatabaseFlag, true);
  try {
    FDatabase->StartTransaction();
  } catch (...) {
    SetDatabaseFlag(ProviderDatabaseFlag, false);
    throw;
  }
}

void TCairnDBDataSet::PSEndTransaction(bool Commit) {
  try {
    // Without a database there is nothing to end, and only the flag is cleared.
    if (FDatabase) {
      if (!FDatabase->InTransaction())
        DatabaseErrorFmt(SDatabaseNoTransaction, {FDatabase->DatabaseName()});
      if (Commit)
        FDatabase->Handle()->CommitTransaction(true, true);
      else
        FDatabase->Rollback();
    }
  } catch (...) {
    // Lifted on failure too, else the flag would outlast a failed commit or rollback.
    SetDatabaseFlag(ProviderDatabaseFlag, false);
    throw;
  }
  SetDatabaseFlag(ProviderDatabaseFlag, false);
}

int32_t TCairnDBDataSet::PSExecuteStatement(std::string_view ASQL, const TParams* AParams) {
  TDatabaseFlagScope Hold(*this, ProviderDatabaseFlag);
  // A null list and an empty one both run the text without parameters.
  if (!AParams || AParams->Empty()) return FDatabase->Execute(ASQL);
  TCairnParams Params(nullptr);
  ToEngineParams(*AParams, Params);
  return FDatabase->Execute(ASQL, &Params);
}

int32_t TCairnDBDataSet::PSExecuteStatement(std::string_view ASQL, const TParams* AParams,
                                            std::unique_ptr<TDataSet>& ResultSet) {
  TDatabaseFlagScope Hold(*this, ProviderDatabaseFlag);
  auto Query = std::make_unique<TCairnQuery>();
  // Q stays valid after the move, which hands over the pointer and leaves the query where it is.
  // The caller owns the query before the statement runs, so also when Execute throws.
  TCairnQuery& Q = *Query;
  ResultSet = std::move(Query);
  if (!AParams || AParams->Empty()) return FDatabase->Execute(ASQL, nullptr, &Q);
  TCairnParams Params(nullptr);
  ToEngineParams(*AParams, Params);
  return FDatabase->Execute(ASQL, &Params, &Q);
}

bool TCairnDBDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) {
  if (TCairnDataSet::PSUpdateRecord(UpdateKind, Delta)) return true;
  if (!FUpdateObject) return false;
  // Indexed by UpdateKind, so the entries must follow the order of that enum's values.
  static constexpr TUpdateType Types[] = {utUpdate, utInsert, utDelete};
  const std::string SQL = FUpdateObject->GetSQL(Types[UpdateKind]);
  if (SQL.empty()) return false;
  // The references of the statement, one item per occurrence, in the order of its "?" marks.
  TCairnParams References(nullptr);
  int32_t Pos = 1;
  int32_t Line = 1;
  int32_t Column = 1;
  int32_t LastLine = 0;
  int32_t LastColumn = 0;
  std::string Statement;
  // SQL that refers to A and then OLD_Id gives items 0 and 1. The text run below is Statement,
  // whose marks these items match, not SQL.
  References.ScanStatement(SQL, Pos, Line, Column, LastLine, LastColumn, true, Statement);
  TParams Params;
  for (int32_t I = 0; I < References.Count(); ++I) {
    const std::string Name = References.Items(I)->Name();
    TParam& P = Params.Add(Name, References.Items(I)->DataType(), Null());
    // A name that is just "OLD_" has 4 characters, not more than 4, so it is looked up as a
    // field's full name.
    const bool Old =
        Name.size() > OldValuePrefix.size() &&
        SameName(std::string_view(Name).substr(0, OldValuePrefix.size()), OldValuePrefix);
    if (Old) {
      if (TField* F = Delta.FindField(std::string_view(Name).substr(OldValuePrefix.size()))) {
        P.Value = F->OldValue();
        if (P.DataType == ftUnknown) P.DataType = F->DataType();
      }
    } else if (TField* F = Delta.FindField(Name)) {
      const Variant New = F->NewValue();
      // An empty new value means none was set, so the old value is sent again. Null is a value of
      // its own and is kept.
      P.Value = New.IsEmpty() ? F->OldValue() : New;
      if (P.DataType == ftUnknown) P.DataType = F->DataType();
    }
    if (P.Value.IsEmpty()) P.Value = Null();
  }
  // The record the statement was to change is gone or no longer as loaded.
  if (PSExecuteStatement(Statement, &Params) == 0) DatabaseError(SRecordChanged);
  return true;
}

}  // namespace cairn
