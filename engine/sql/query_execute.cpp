// Execution of a prepared SELECT: the live result seen through its WHERE filters, or the canned
// result built row by row by the candidate-row loop; progress with abort, the execution time,
// the values expressions read, and the copy of a result to a table of its own.

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include "engine/expr/expr_evaluator.h"
#include "engine/sql/key_search.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_manager.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

// ---- errors and events ----

void TCairnQueryOwner::ExecuteError(std::string_view ErrorMessage) const {
  TCairnErrorContext Context;
  if (TCairnDatabaseManager* Database = DatabaseManager())
    Context.TableName = Database->ProperDatabaseName();
  Context.Message = std::string(ErrorMessage);
  GetEngineManager().RaiseError(CAIRN_SQLEXEC, Context);
}

void TCairnQueryManager::ExecuteError(std::string_view ErrorMessage) const {
  FStatementManager->ExecuteError(ErrorMessage);
}

// ---- value access ----

void TCairnQueryManager::ReadSourceFieldValue(TCairnExprToken& Token) {
  // Mostly one of this statement's own tables, found without a cast; an outer statement's
  // table (a correlated sub-select) is cast.
  TCairnSourceTable* Table = nullptr;
  TCairnBaseObject* const Source = Token.DataSource();
  for (const auto& Own : FSourceTables)
    if (static_cast<TCairnBaseObject*>(Own.get()) == Source) {
      Table = Own.get();
      break;
    }
  if (!Table && Source) Table = dynamic_cast<TCairnSourceTable*>(Source);
  if (!Table || !Table->Cursor() || Table->FCurRecordBuffer.empty() || Table->FNullRecord) {
    Token.SetIsNull(true);
    return;
  }
  Table->Cursor()->EvaluateFilterField(Table->FCurRecordBuffer, Token);
}

void TCairnQueryManager::ReadResultFieldValue(TCairnExprToken& Token,
                                              std::span<const uint8_t> RecordBuffer) {
  if (!FResultCursor) {
    Token.SetIsNull(true);
    return;
  }
  FResultCursor->EvaluateFilterField(RecordBuffer, Token);
}

TCairnFieldValueCallback TCairnQueryManager::SourceFieldReader() {
  return [this](TCairnBaseObject*, std::span<const uint8_t>, TCairnExprToken& Token) {
    ReadSourceFieldValue(Token);
  };
}

// ---- execution ----

bool TCairnQueryManager::ExecuteQuery(TCairnCursor*& ResultSet) {
  const auto Started = std::chrono::steady_clock::now();
  const bool WasExecuting = FExecuting;
  FExecuting = true;
  TScopeExit Done([this, WasExecuting] { FExecuting = WasExecuting; });
  AddPlanHeader();
  for (const auto& Query : FSubQueries) {
    TCairnCursor* Ignored = nullptr;
    if (!Query->ExecuteQuery(Ignored)) return false;
  }
  // The members' rows stay in their caches until merged (MergeResults writes each out then);
  // a statement that stops before writes them out here.
  TScopeExit EndMemberWrites([this] { EndMergeMemberWrites(); });
  for (const auto& Query : FMergeQueries) {
    TCairnCursor* Ignored = nullptr;
    if (!Query->ExecuteQuery(Ignored)) return false;
  }
  ResultSet = nullptr;
  bool Result = true;
  if (FQueryType == qtSelect)
    Result = ExecuteSelect(ResultSet);
  else
    Result = ExecuteStatementOfKind();
  const auto Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - Started);
  FExecutionTime = Elapsed.count() > 0 ? double(Elapsed.count()) / 1000 : 0;
  AddPlanFooter();
  return Result;
}

void TCairnQueryManager::ResetSourceFilters(bool KeepLookupFilter) {
  if (!KeepLookupFilter) {
    FKeptLookup = {};
    FKeptWhere = {};
  }
  FSubSelectFilterHandle = 0;
  FSubSelectKeysState = skUnread;
  FSubSelectKeys.clear();
  FSubSelectKeyBits.clear();
  FSubSelectHasNull = false;
  FSubSelectKeyFound.reset();
  for (const auto& Table : FSourceTables) {
    for (const auto& Join : Table->FJoins) {
      Join->FJoinFilterHandle = 0;
      Join->DropKeySearch();
    }
    if (Table->Cursor() && Table->Cursor()->FilterCount() > 0) {
      // Every execution starts its walks from the beginning: the record it stood on last time
      // needs no finding again under the dropped filters and again under the new ones.
      Table->Cursor()->ClearPosition();
      if (!KeepLookupFilter) Table->Cursor()->DropFilter(0);
    }
    Table->FEndOfTable = false;
  }
}

void TCairnQueryManager::RefreshSourceTables() {
  for (const auto& Table : FSourceTables)
    if (Table->Cursor()) Table->Cursor()->Refresh();
  AddTablesPlan();
}

void TCairnQueryManager::RefreshExtraTables() {
  for (const auto& Table : FExtraTables) {
    if (!Table->Cursor()) ExecuteError("Illegal use of LASTAUTOINC() or IDENT_CURRENT() functions");
    Table->Cursor()->Refresh();
  }
}

void TCairnQueryManager::ResetExecutionState(bool KeepLookupFilter) {
  FWhereCostSet = false;
  FTotalWhereCost = 0;
  ResetSourceFilters(KeepLookupFilter);
  FTempScanExpressionTokens.reset();
  FHasTempScanExpressions = false;
  FChangeRangeNode = nullptr;
  FChangeRangeCondition.reset();
  FChangeRangeTest.reset();
  FChangeRangeExact = false;
}

void TCairnQueryManager::HoldNamedResultTable(bool Exclusive) {
  // A table named by INTO is made alone, but once made it is a table like any other: the
  // statements after this one read and change it while this result still shows it.
  TCairnCursor& Result = *FResultCursor;
  if (FResultTableName.empty() || FSubSelectType != stNone || Result.Exclusive() == Exclusive)
    return;
  Result.CloseCursor();
  Result.SetExclusive(Exclusive);
  Result.OpenCursor();
}

namespace {

// The most rows a re-executed canned result deletes one at a time instead of emptying its table.
constexpr int32_t SmallResultRows = 16;

}  // namespace

const TCairnExprToken* TCairnQueryManager::LookupParameter() const {
  if (FSourceTables.size() != 1 || !FSubQueries.empty() || !FMergeQueries.empty() ||
      !FJoinExpressions.empty() || FScanExpressionTokens || !FWhereExpressionTokens)
    return nullptr;
  // A canned result's filter serves only its own candidate rows, whatever index it took: a
  // statement of its own, not a member or a sub-select another statement drives, and not one
  // whose rows come from counting keys.
  if (!FLiveResult &&
      (FSubSelectType != stNone || IsMergeMember() || FSimpleFunctionResult || FIdentityOnly))
    return nullptr;
  const TCairnExprToken& Where = *FWhereExpressionTokens;
  if ((Where.TokenType() != etCOMPARE && Where.TokenType() != etBINARY) ||
      Where.TokenOperator() != eoEQ)
    return nullptr;
  // The column on the left, as the filter engine reads an index condition.
  const TCairnExprToken* Field = Where.LeftExpToken();
  const TCairnExprToken* Parameter = Where.RightExpToken();
  const TCairnSourceTable& Table = *FSourceTables.front();
  TCairnCursor* Cursor = Table.Cursor();
  if (!Field || !Parameter || Field->TokenType() != etFIELD || Field->DataSource() != &Table ||
      Parameter->TokenType() != etCONST || !Parameter->IsParameter() || !Cursor ||
      Cursor->IsRemote())
    return nullptr;
  // The filter kept is the one the condition installed; without one the condition is judged row
  // by row, and nothing is kept.
  if (!FLiveResult) return Parameter;
  for (int32_t Position = 0; Position <= Cursor->IndexCount(); ++Position) {
    const TCairnIndexDefinition* Index = Cursor->GetIndexDefinition(Position);
    if (Index && Index->KeyUnique && Index->KeyFieldCount == 1 &&
        Index->KeyFields[0] == Field->FieldNumber())
      return Parameter;
  }
  return nullptr;
}

namespace {

// The constant of a filter tree that was folded from Parameter.
bool FoldedFrom(const TCairnExprToken* Node, const TCairnExprToken* Parameter) {
  if (!Node) return false;
  if (Node->TokenType() == etCONST) return Node->ParamExpToken() == Parameter;
  return FoldedFrom(Node->LeftExpToken(), Parameter) ||
         FoldedFrom(Node->RightExpToken(), Parameter);
}

}  // namespace

void TCairnQueryManager::KeepLookupFilter() {
  FKeptLookup = {};
  const TCairnExprToken* Parameter = LookupParameter();
  if (!Parameter) return;
  TCairnCursor& Cursor = *FSourceTables.front()->Cursor();
  // The filters were all dropped before this one came: it holds the first handle.
  if (Cursor.FilterCount() != 1) return;
  const TCairnFilter* Filter = Cursor.FindFilter(1);
  if (!Filter->IsActive() || !FoldedFrom(Filter->FilterTokens(), Parameter)) return;
  FKeptLookup = {Filter,
                 Filter->FilterTokens(),
                 Parameter,
                 Parameter->DataType(),
                 Parameter->SubType(),
                 Parameter->DataSize(),
                 Parameter->DataDecimals()};
  if (!KeptTableState(FKeptLookup.Table)) FKeptLookup = {};
}

bool TCairnQueryManager::LookupVerifiedAsBound() const {
  const TCairnExprToken& Parameter = *FKeptLookup.Parameter;
  return Parameter.DataType() == FKeptLookup.ParameterType &&
         Parameter.SubType() == FKeptLookup.ParameterSubType &&
         Parameter.DataSize() == FKeptLookup.ParameterSize &&
         Parameter.DataDecimals() == FKeptLookup.ParameterDecimals;
}

bool TCairnQueryManager::LookupFilterKept() const {
  if (!FKeptLookup.Filter || GeneratePlan()) return false;
  const TCairnExprToken* Parameter = LookupParameter();
  if (Parameter != FKeptLookup.Parameter || Parameter->DataType() != FKeptLookup.ParameterType)
    return false;
  TCairnCursor& Cursor = *FSourceTables.front()->Cursor();
  if (Cursor.FilterCount() != 1) return false;
  // Null when the caller dropped this filter and put one of its own on the cursor; asked without
  // an error, so that a lookup made afresh leaves no 10050 behind as the session's last error.
  const TCairnFilter* Filter = Cursor.FilterWithHandle(1);
  if (!Filter) return false;
  std::array<uint64_t, 4> State{};
  if (!KeptTableState(State) || State != FKeptLookup.Table) return false;
  // The same filter with the same tree, whose constant still comes from this parameter (a new
  // filter at the old one's address would not).
  return Filter == FKeptLookup.Filter && Filter->FilterTokens() == FKeptLookup.Tree &&
         FoldedFrom(Filter->FilterTokens(), Parameter);
}

// ---- a kept WHERE filter ----

namespace {

// The nodes of a tree, each once; an explicit stack, as trees are as deep as the verifier allows.
template <class Visit>
bool VisitExprNodes(const TCairnExprToken* Tree, const Visit& Each) {
  std::vector<const TCairnExprToken*> Pending{Tree};
  size_t Visited = 0;
  while (!Pending.empty()) {
    const TCairnExprToken* Node = Pending.back();
    Pending.pop_back();
    if (!Node) continue;
    if (++Visited > 100000 || !Each(*Node)) return false;
    Pending.push_back(Node->LeftExpToken());
    if (Node->TokenType() != etUNARY) Pending.push_back(Node->RightExpToken());
    for (const TCairnExprToken* Argument : Node->ArgumentExpTokens()) Pending.push_back(Argument);
  }
  return true;
}

// Whether every constant of Filter that takes its value from an expression takes it from a node
// of Where, and every parameter of Where gives a value to one of them: the filter's constants
// then follow the parameters' values on a reset, and name no node that may be gone.
bool FilterFollowsWhere(const TCairnExprToken* Filter, const TCairnExprToken* Where) {
  std::set<const TCairnExprToken*> WhereNodes;
  if (!VisitExprNodes(Where, [&](const TCairnExprToken& Node) {
        WhereNodes.insert(&Node);
        return true;
      }))
    return false;
  std::set<const TCairnExprToken*> Sources;
  if (!VisitExprNodes(Filter, [&](const TCairnExprToken& Node) {
        if (Node.TokenType() != etCONST) return true;
        const TCairnExprToken* Source = Node.ParamExpToken();
        if (!Source) return !Node.IsParameter();
        if (!WhereNodes.count(Source)) return false;
        Sources.insert(Source);
        return true;
      }))
    return false;
  std::set<const TCairnExprToken*> Given;
  for (const TCairnExprToken* Source : Sources)
    VisitExprNodes(Source, [&](const TCairnExprToken& Node) {
      if (Node.TokenType() == etCONST && Node.IsParameter()) Given.insert(&Node);
      return true;
    });
  return VisitExprNodes(Where, [&](const TCairnExprToken& Node) {
    return Node.TokenType() != etCONST || !Node.IsParameter() || Given.count(&Node) > 0;
  });
}

std::vector<TCairnQueryManager::TKeptWhereFilter::TParameter> WhereParameters(
    const TCairnExprToken* Where) {
  std::vector<TCairnQueryManager::TKeptWhereFilter::TParameter> Parameters;
  VisitExprNodes(Where, [&](const TCairnExprToken& Node) {
    if (Node.TokenType() == etCONST && Node.IsParameter())
      Parameters.push_back({&Node, Node.DataType(), Node.SubType(), Node.DataSize(),
                            Node.DataDecimals()});
    return true;
  });
  return Parameters;
}

}  // namespace

bool TCairnQueryManager::KeptTableState(std::array<uint64_t, 4>& State) const {
  if (FSourceTables.size() != 1 || !FSourceTables.front()->Cursor()) return false;
  const TCairnCursor& Cursor = *FSourceTables.front()->Cursor();
  const TCairnTableManager* Table = Cursor.TableManager();
  if (Cursor.IsRemote() || !Table) return false;
  State = {reinterpret_cast<uintptr_t>(Table), Table->DataFile().DefinitionStamp(),
           Table->IndexFile().DefinitionStamp(), Table->IndexCount()};
  return true;
}

bool TCairnQueryManager::KeptWhereShape() const {
  if (FLiveResult || FSourceTables.size() != 1 || !FSubQueries.empty() ||
      !FMergeQueries.empty() || !FJoinExpressions.empty() || FScanExpressionTokens ||
      !FWhereExpressionTokens || FSubSelectType != stNone || IsMergeMember() || FIdentityOnly)
    return false;
  const TCairnSourceTable* Table = FSourceTables.front().get();
  if (!Table->Cursor() || Table->Cursor()->IsRemote()) return false;
  // The nodes under a LIKE, whose pattern's value decides the form its copy takes.
  std::set<const TCairnExprToken*> UnderLike;
  return VisitExprNodes(FWhereExpressionTokens.get(), [&](const TCairnExprToken& Node) {
    switch (Node.TokenType()) {
      case etFIELD:
        return Node.DataSource() == Table;
      case etCONST:
        return !Node.IsParameter() || !UnderLike.count(&Node);
      case etUNARY:
      case etBINARY:
      case etCOMPARE:
        break;
      case etEXTBINARY:
      case etFUNC:
        if (Node.TokenOperator() == eoSUBIN || Node.TokenOperator() == eoNOTSUBIN) return false;
        break;
      default:
        return false;
    }
    if (UnderLike.count(&Node) || Node.TokenOperator() == eoLIKE ||
        Node.TokenOperator() == eoNOTLIKE) {
      if (Node.LeftExpToken()) UnderLike.insert(Node.LeftExpToken());
      if (Node.RightExpToken()) UnderLike.insert(Node.RightExpToken());
      for (const TCairnExprToken* Argument : Node.ArgumentExpTokens()) UnderLike.insert(Argument);
    }
    return true;
  });
}

void TCairnQueryManager::KeepWhereFilter() {
  FKeptWhere = {};
  if (FKeptLookup.Filter || FHasTempScanExpressions || FTempScanExpressionTokens ||
      !KeptWhereShape())
    return;
  TCairnCursor& Cursor = *FSourceTables.front()->Cursor();
  // The filters were all dropped before the WHERE's came: the whole condition is this one.
  if (Cursor.FilterCount() != 1) return;
  const TCairnFilter* Filter = Cursor.FilterWithHandle(1);
  if (!Filter || !Filter->IsActive() || Filter->IsCallbackFilter() || !Filter->FilterTokens() ||
      !FilterFollowsWhere(Filter->FilterTokens(), FWhereExpressionTokens.get()))
    return;
  TKeptWhereFilter Kept;
  if (!KeptTableState(Kept.Table)) return;
  Kept.Filter = Filter;
  Kept.Tree = Filter->FilterTokens();
  Kept.Parameters = WhereParameters(FWhereExpressionTokens.get());
  FKeptWhere = std::move(Kept);
}

bool TCairnQueryManager::WhereFilterKept() const {
  if (!FKeptWhere.Filter || GeneratePlan() || !KeptWhereShape()) return false;
  TCairnCursor& Cursor = *FSourceTables.front()->Cursor();
  if (Cursor.FilterCount() != 1) return false;
  // Asked without an error: a filter of the caller's own in its place leaves no 10050 behind.
  const TCairnFilter* Filter = Cursor.FilterWithHandle(1);
  std::array<uint64_t, 4> State{};
  if (!Filter || Filter != FKeptWhere.Filter || Filter->FilterTokens() != FKeptWhere.Tree ||
      !KeptTableState(State) || State != FKeptWhere.Table)
    return false;
  const auto Parameters = WhereParameters(FWhereExpressionTokens.get());
  if (Parameters.size() != FKeptWhere.Parameters.size()) return false;
  for (size_t I = 0; I < Parameters.size(); ++I) {
    const auto& Now = Parameters[I];
    const auto& Then = FKeptWhere.Parameters[I];
    if (Now.Node != Then.Node || Now.Type != Then.Type || Now.SubType != Then.SubType ||
        Now.Size != Then.Size || Now.Decimals != Then.Decimals)
      return false;
  }
  // A new filter at the old one's address would not take its values from this WHERE.
  return FilterFollowsWhere(Filter->FilterTokens(), FWhereExpressionTokens.get());
}

bool TCairnQueryManager::ExecuteSelect(TCairnCursor*& ResultSet) {
  // 4. A fresh start: nothing of the last execution's filters and conditions is kept, but for
  // a lookup's filter, which takes the new value below.
  bool KeptLookup = LookupFilterKept();
  // A canned result's WHERE filter, bound as it was verified, takes the new values likewise.
  bool KeptWhere = !KeptLookup && WhereFilterKept();
  ResetExecutionState(KeptLookup || KeptWhere);
  // An index serves the order only while the table it belongs to drives; else the result's own
  // key orders the rows, as for any order without an index.
  if (FOrderByExistingIndex && FOrderByIndexTable != MasterSourceTable())
    FOrderByExistingIndex = false;
  // A kept lookup's WHERE is its one "=" between a column and the parameter: bound alike, it
  // verifies as it did (the column's binding and the types are the same), without errors.
  auto VerifyAsBound = [this] {
    VerifyWhereExpression(true, false);
    VerifyScanExpression(true, false);
    VerifyJoinExpressions(false);
  };
  if (FHasParameters && !(KeptLookup && LookupVerifiedAsBound()) && !KeptWhere) VerifyAsBound();
  if (KeptLookup && FKeptLookup.Parameter->DataType() != FKeptLookup.ParameterType) {
    // A value of another type folds into another condition: made afresh.
    KeptLookup = false;
    FKeptLookup = {};
    MasterSourceTable()->Cursor()->DropFilter(0);
  }
  // A kept lookup holds the read lock its refresh takes until it stands on its row: the lock and
  // the change check are had once, not again by the key search's and the row's first cache miss.
  // So does a kept WHERE filter until its rows are made.
  TCairnCursor* LookupCursor = KeptLookup || KeptWhere ? MasterSourceTable()->Cursor() : nullptr;
  TScopeExit LookupUnlock([LookupCursor] {
    if (!LookupCursor) return;
    try {
      LookupCursor->ReadUnlockTable();
    } catch (...) {
      // The execution's own outcome is what the caller sees; a refused release surfaces at the
      // next lock call on the table.
    }
  });
  if (!FIdentityOnly) {
    if (LookupCursor) {
      // The refresh of the only source table, the lock kept.
      LookupCursor->ReadLockTable();
      AddTablesPlan();
    } else {
      RefreshSourceTables();
    }
    RefreshExtraTables();
  }
  AddResultSetPlan();
  bool Result = true;
  if (FLiveResult) {
    // 5. The driver's own cursor is the result.
    AddWherePlanHeader(false);
    TCairnCursor* Driver = MasterSourceTable()->Cursor();
    if (KeptLookup && Driver == FResultCursor) {
      // The constant folded again from the parameter's new value, the filter's records found
      // again from the index (also when the value is the same: the table may have changed), and
      // the result set before its row, all in one read of the table.
      Driver->ResetFilterToBegin(1, {}, SourceFieldReader(), FLocaleID, true);
    } else {
      if (KeptLookup) {
        Driver->ResetFilter(1, {}, SourceFieldReader(), FLocaleID, true);
      } else {
        ApplyWhereClause(false);
        KeepLookupFilter();
      }
      FResultCursor->SetToBegin();
    }
  } else {
    // 6. Canned.
    TCairnCursor& Result_ = *FResultCursor;
    // A failed execution leaves no files of a result that went to disk.
    TScopeExit BackToMemory([this] { ReleaseSpilledResult(); });
    HoldNamedResultTable(true);
    if (Result_.FilterCount() > 0) Result_.DropFilter(0);
    Result_.SetCurrentIndexPos(PrimaryIndexPos);
    // A failure before the rows are made leaves no hold behind.
    TScopeExit DropHold([&Result_] { Result_.DropHeldWrites(); });
    if (Result_.TotalRecordCount() > 0 && !Result_.InTransaction() &&
        (Result_.TotalRecordCount() > SmallResultRows || Result_.HasAutoIncFields() ||
         !FMergeQueries.empty())) {
      // A re-execution starts from an empty table, emptied at once. Emptying costs a walk of
      // the table's whole cache, so the few rows of a small result are deleted one by one; their
      // slots serve the next execution's rows. Emptying also starts an AUTOINC column's
      // numbers again, which deleting rows does not. A merged result is always emptied: its
      // distinct merge keeps the first of equal rows in slot order, which must be the order
      // the rows came in, not the order freed slots are handed out.
      Result_.EmptyTable();
    } else if (!SingleRowMayStay()) {
      // The deletes are held with the new rows: the rows go and come in one write at the end.
      Result_.HoldWrites();
      DeleteResultRows();
    }
    if (FSubSelectType == stSubSelect) Result_.SetCurrentIndexPos(PhysicalOrderPos);
    if (KeptWhere && !WhereFilterKept()) {
      // The refresh read new definitions of the table: the plan is made afresh.
      KeptWhere = false;
      FKeptWhere = {};
      MasterSourceTable()->Cursor()->DropFilter(0);
      if (FHasParameters) VerifyAsBound();
    }
    FWhereKeyCount = KeptLookup || KeptWhere ? std::nullopt : CountWhereKeys();
    if (KeptLookup || KeptWhere) {
      // The last execution's filter takes the parameter's new value: its records are found
      // again from the index, without a fresh copy of the condition and its costs.
      MasterSourceTable()->Cursor()->ResetFilter(1, {}, SourceFieldReader(), FLocaleID, true);
    } else if (FHasWhereExpression && !FWhereKeyCount) {
      AddWherePlanHeader(true);
      ApplyWhereClause(true);
      AddWherePlanHeader(false);
      ApplyWhereClause(false);
      KeepLookupFilter();
      KeepWhereFilter();
    }
    // A result ordered by an index of the driver keeps its driver.
    const bool Joined = FSourceTables.size() > 1;
    if (Joined && !(FOrderedResult && FOrderByExistingIndex)) OptimizeJoinOrder();
    AddScanPlan();
    if (Joined) BuildJoinFilters();
    // A temporary result's rows keep the values their sources gave: an AUTOINC value that comes
    // in NULL (the unmatched side of an outer join) stays NULL rather than taking a number that
    // may repeat a real one, and the session's last AUTOINC value stays its inserts'. A table
    // named by INTO numbers them, as the appends of any table do.
    Result_.SetKeepAutoIncValues(FResultTableName.empty());
    TScopeExit NumberAgain([&Result_] { Result_.SetKeepAutoIncValues(false); });
    // A temporary result only this statement writes holds its writes in the cache until every
    // row is made and the members of a UNION or the like are merged in, so that they are
    // written once at the end rather than with every row.
    Result_.HoldWrites();
    FSpillRuns = 0;
    try {
      if (FSingleRowResult)
        Result = GenerateSingleGroupedRow();
      else if (FIdentityOnly)
        Result = GenerateIdentityRow();
      else if (FGroupedResult)
        Result = GenerateGroupedRows();
      else
        Result = GenerateRows();
      if (Result)
        MergeResults();
      else
        WriteHandedRows();
    } catch (...) {
      Result_.DropHeldWrites();
      Result_.FreeAllBlobs(true);
      throw;
    }
    DropHold.Dismiss();
    // A member of a UNION or the like keeps its rows in the cache for the first SELECT's merge:
    // written out now, they would be pushed out of the cache and read back from the file.
    if (!IsMergeMember()) Result_.EndHeldWrites();
    AddResultStoragePlan();
    HoldNamedResultTable(false);
    Result_.Refresh();
    Result_.SetCurrentIndexPos(PrimaryIndexPos);
    Result_.SetToBegin();
    BackToMemory.Dismiss();
  }
  // 7.
  FRowsAffected = FResultCursor->RecordCount();
  ResultSet = FResultCursor;
  FIsOpen = true;
  return Result;
}

void TCairnQueryManager::EndMergeMemberWrites() noexcept {
  for (const auto& Member : FMergeQueries) {
    TCairnCursor* Cursor = Member->FResultCursor;
    if (!Cursor) continue;
    try {
      Member->WriteHandedRows();
      Cursor->EndHeldWrites();
    } catch (...) {
      // The statement's own failure is the one to report; the next write writes them out.
      Cursor->DropHeldWrites();
    }
  }
}

// ---- the candidate rows ----

bool TCairnQueryManager::FirstCandidateRow() {
  if (FScanExpressionTokens && !ExprReferencesFields(FScanExpressionTokens.get()) &&
      !ScanExpressionTrue())
    return false;
  if (FTempScanExpressionTokens && !ExprReferencesFields(FTempScanExpressionTokens.get()) &&
      !TempScanExpressionTrue())
    return false;
  TCairnSourceTable* Driver = MasterSourceTable();
  return Driver && Driver->FirstRecordRead();
}

bool TCairnQueryManager::NextCandidateRow() {
  return MasterSourceTable()->NextRecordRead();
}

bool TCairnQueryManager::RefreshCandidateRow() {
  // Rows found through a key search come from its list, wherever a change left the cursor.
  TCairnSourceTable* Driver = MasterSourceTable();
  if (Driver->FKeySearch) return Driver->NextRecordRead();
  return Driver->CurrentRecordRead();
}

void TCairnQueryManager::ReleaseSourceBlobs() {
  for (const auto& Table : FSourceTables) {
    TCairnCursor* Cursor = Table->Cursor();
    if (!Cursor || Table->FCurRecordBuffer.empty()) continue;
    Cursor->UpdateBlobBlocks(Table->FCurRecordBuffer, false);
    Cursor->FreeAllBlobs(true);
  }
}

bool TCairnQueryManager::RunCandidateRows(const std::function<bool()>& ProcessRow,
                                          const std::function<bool()>& Advance) {
  TCairnSourceTable* Driver = MasterSourceTable();
  TCairnCursor& Cursor = *Driver->Cursor();
  const int32_t Total = Cursor.RecordCount();
  // The driver's rows found through its index from an IN (sub-select)'s values, where that pays.
  // Else a change statement's rows found through the key ranges of its condition.
  const std::unique_ptr<TCairnKeySearch> SubSelectProbe = ProbeSubSelectValues();
  TCairnKeySearch* const Probe = SubSelectProbe ? SubSelectProbe.get() : FChangeProbe;
  Driver->FKeySearch = Probe;
  TScopeExit Unprobe([Driver] { Driver->FKeySearch = nullptr; });
  // Rows made from one table alone, which nothing writes while they are read, read its records
  // a block at a time.
  Driver->FReadsBlocks = !Advance && !Probe && FSourceTables.size() == 1 &&
                         Driver->FJoins.empty() && !FHasBlobFields &&
                         FSubSelectType != stInsertSelect;
  // So do the tables a SELECT joins to its driver, each read from its start for every row of
  // the tables before it: nothing stands on their records but the rows made from them.
  const bool TargetsReadBlocks =
      !Advance && FQueryType == qtSelect && !FHasBlobFields && FSubSelectType != stInsertSelect;
  for (const auto& Table : FSourceTables)
    if (Table.get() != Driver) Table->FReadsBlocks = TargetsReadBlocks;
  TScopeExit Unblock([this] {
    for (const auto& Table : FSourceTables) Table->FReadsBlocks = false;
  });
  const int32_t Step = SessionManager()->GetProgressPercent();
  int32_t N = 1;
  int32_t LastReported = 0;
  bool Abort = false;
  if (FirstCandidateRow()) {
    int32_t LastSeen = Driver->PhysicalRecordNumber();
    while (!Abort) {
      const int32_t Current = Driver->PhysicalRecordNumber();
      if (Current != LastSeen) {
        LastSeen = Current;
        // A table that grew under the loop reports no more than 100.
        const int32_t Percent =
            Total > 0 ? int32_t(std::min<int64_t>(int64_t(N) * 100 / Total, 100)) : 100;
        if (Percent >= Step + LastReported) {
          FStatementManager->DoAbortProgress(uint16_t(Percent), Abort);
          LastReported = Percent;
        }
        ++N;
      }
      bool Stop = false;
      if (ScanExpressionTrue() && TempScanExpressionTrue()) Stop = !ProcessRow();
      if (FHasBlobFields) ReleaseSourceBlobs();
      if (Stop || !(Advance ? Advance() : NextCandidateRow())) break;
    }
  }
  if (!Abort && LastReported != 100) FStatementManager->DoAbortProgress(100, Abort);
  return !Abort;
}

// ---- result rows ----

void TCairnQueryManager::StoreColumnValue(const TCairnResultField& Column, TCairnExprToken& Value,
                                          std::span<uint8_t> RecordBuffer) {
  TCairnCursor& Result = *FResultCursor;
  const TCairnFieldDefinition& Field = *Result.GetFieldDefinition(Column.FResultNum);
  if (Value.IsNull()) {
    Result.PutField(Column.FResultNum, RecordBuffer, std::nullopt);
    return;
  }
  if (Field.DataType == dtBlob) {
    const bool Text =
        Value.DataType() == dtString || (Value.DataType() == dtBlob && Value.SubType() == subMemo);
    const int32_t Size = std::max(0, Text ? Value.DataSize() - 1 : Value.DataSize());
    int32_t NewSize = 0;
    Result.OpenBlob(Column.FResultNum, RecordBuffer, 2, false, false, NewSize);
    Result.PutBlob(
        Column.FResultNum, RecordBuffer, 0,
        Value.ValueBuffer().first(std::min<size_t>(size_t(Size), Value.ValueBuffer().size())));
    return;
  }
  // Most values fit on the stack; this runs for every column of every row.
  std::array<uint8_t, 64> Small{};
  std::vector<uint8_t> Large;
  const size_t Size = std::max<size_t>(Field.DataSize, 1);
  if (Size > Small.size()) Large.resize(Size);
  const std::span<uint8_t> Bytes =
      Large.empty() ? std::span<uint8_t>(Small).first(Size) : std::span<uint8_t>(Large);
  const size_t Count =
      std::min({Bytes.size(), size_t(std::max(0, Value.DataSize())), Value.ValueBuffer().size()});
  std::copy_n(Value.ValueBuffer().begin(), Count, Bytes.begin());
  Result.PutField(Column.FResultNum, RecordBuffer, std::span<const uint8_t>(Bytes));
}

void TCairnQueryManager::CopySourceValues(std::span<uint8_t> RecordBuffer) {
  for (const auto& Column : FResultFields) {
    // Aggregates take their starting values from PrepareAggregateValues.
    if (Column->FIsExpression || Column->FCalculationType != rcNone) continue;
    TCairnExprToken* Node = Column->FExpressionTokens.get();
    if (!Node || Node->TokenType() != etFIELD) continue;
    ReadSourceFieldValue(*Node);
    StoreColumnValue(*Column, *Node, RecordBuffer);
  }
}

void TCairnQueryManager::CalculateExpressionColumns(std::span<uint8_t> RecordBuffer) {
  for (const auto& Column : FResultFields) {
    if (!Column->FIsExpression || Column->FCalculationType != rcNone ||
        Column->FIsAggregateExpression)
      continue;
    TCairnExprToken* Tree = Column->FExpressionTokens.get();
    if (!Tree) continue;
    EvaluateExprTokens(Tree, {}, FLocaleID, SourceFieldReader(), this);
    StoreColumnValue(*Column, *Tree, RecordBuffer);
  }
}

void TCairnQueryManager::BuildResultRow(std::span<uint8_t> RecordBuffer) {
  FResultCursor->InitRecord(RecordBuffer);
  if (FRowPlan.Ready) {
    BuildPlannedRow(RecordBuffer);
    return;
  }
  CopySourceValues(RecordBuffer);
  if (FHasExpressions) CalculateExpressionColumns(RecordBuffer);
}

bool TCairnQueryManager::RowLimitReached(int32_t Count) const {
  if (FMaxNumOfRows >= 0 && Count >= FMaxNumOfRows) return true;
  return FTopRows >= 0 && FMergeQueries.empty() && !FHasHavingExpression && !FGroupedResult &&
         !FDistinctResult && (!FOrderedResult || FOrderByExistingIndex) && Count == FTopRows;
}

bool TCairnQueryManager::GenerateRows() {
  TCairnCursor& Result = *FResultCursor;
  TCairnSourceTable& Driver = *MasterSourceTable();
  std::vector<uint8_t> Row(Result.RecordSize());
  std::vector<uint8_t> Scratch(Result.RecordSize());
  const TCairnIndexDefinition* Primary = Result.GetIndexDefinition(PrimaryIndexPos);
  const bool KeepRecordIDs = Primary && Primary->KeyFieldCount == 1 &&
                             Primary->KeyFields[0] == RecordIDFieldNum && FSourceTables.size() == 1;
  const bool WasSuppressing = Result.SuppressRecordIDs();
  if (KeepRecordIDs) Result.SetSuppressRecordIDs(true);
  TScopeExit Restore([&] { Result.SetSuppressRecordIDs(WasSuppressing); });
  if (FOrderByExistingIndex) Driver.Cursor()->SetCurrentIndexPos(FOrderByIndexPos);
  // TOP over an order no index serves keeps the first rows of the result's own order.
  const bool KeepTop = FTopRows >= 0 && FMergeQueries.empty() &&
                       !(FOrderedResult && FOrderByExistingIndex) &&
                       (FOrderedResult || FDistinctResult);
  StartTopRows();
  PlanResultRows();
  TScopeExit Unplan([this] { FRowPlan.Clear(); });
  FHandedRows.clear();
  FHandingRows = !KeepTop && CanHandRowsToMerge(KeepRecordIDs);
  FHandedByRecordID = KeepRecordIDs;
  // The rows the "Distinct" index holds, looked up in memory by the bytes their digests are taken
  // over, up to the bound; the rows new to them beyond it are sorted out by digest at the end.
  // Rows with BLOB values (open handles) stay in memory.
  TCairnImageSet Seen = FDistinctResult ? ResultRowImages() : TCairnImageSet();
  const size_t DistinctLimit = FHasBlobFields ? SIZE_MAX : ImageLimit(Seen);
  std::unique_ptr<TCairnSpillSort> Late;
  std::vector<uint8_t> LateRecord;
  uint64_t Came = 0;
  int32_t Accepted = 0;
  // A row's BLOB values are the result's own buffers until the next row: held longer, a large
  // result would run out of handles.
  TScopeExit FreeBlobs([&Result, this] {
    if (FHasBlobFields) Result.FreeAllBlobs(true);
  });
  // Nothing reads the "Distinct" index while the rows are made, nor the primary one but for the
  // rows a TOP keeps: their keys go in at the end, in key order, on every path (the "Distinct"
  // index's when it is first read).
  if (FDistinctResult && !KeepTop) DeferDistinctKeys();
  if (!KeepTop) Result.DeferIndexKeys(PrimaryIndexPos);
  TScopeExit DistinctKeys([&Result] {
    if (!Result.DeferringIndexKeys()) return;
    try {
      Result.InsertDeferredKeys();
    } catch (...) {
      // The statement's own failure is the one to report.
    }
  });
  const bool Finished = RunCandidateRows([&] {
    if (FHasBlobFields) Result.FreeAllBlobs(true);
    // A row that would not enter a full TOP is counted but not built.
    const bool Passed = KeepTop && !FDistinctResult && !TopRowCanEnter(Row, Scratch);
    if (!Passed && !FDistinctResult) BuildResultRow(Row);
    bool Held = false;
    if (FDistinctResult) {
      if (!MakeDistinctRow(Row, Seen, DistinctLimit, Held)) return true;
    } else if (RowLimitReached(Accepted)) {
      return false;
    }
    if (Passed) {
      ++Accepted;
      return true;
    }
    if (KeepRecordIDs)
      TCairnCursor::PutRecordID(Row, TCairnCursor::GetRecordID(Driver.FCurRecordBuffer));
    if (Held) {
      if (!Late) {
        Late = NewSpillSort(RecordHashSize + 8 + Row.size(),
                            [](std::span<const uint8_t> A, std::span<const uint8_t> B) {
                              return std::memcmp(A.data(), B.data(), RecordHashSize + 8) < 0;
                            });
        LateRecord.assign(Late->RecordSize(), 0);
      }
      const std::array<uint8_t, RecordHashSize> Digest = TCairnCursor::GetRecordHash(Row);
      std::copy(Digest.begin(), Digest.end(), LateRecord.begin());
      PutSortNumber(std::span(LateRecord).subspan(RecordHashSize, 8), Came++);
      std::copy(Row.begin(), Row.end(), LateRecord.begin() + RecordHashSize + 8);
      Late->Add(LateRecord);
      ++Accepted;
      return true;
    }
    if (KeepTop)
      InsertTopRow(Row, Scratch);
    else if (FHandingRows)
      HandRowToMerge(Row);
    else
      Result.AppendRecord(Row, false, !FDistinctResult);
    ++Accepted;
    return true;
  });
  // Rows held back come after every row appended: they came later.
  if (Late) AppendLateDistinctRows(*Late, KeepTop, Scratch);
  Result.InsertDeferredKeys();
  // Distinct rows are cut once they are all known; a merged result takes its TOP after the
  // merge.
  if (Finished && FDistinctResult) TrimResultRows();
  return Finished;
}

void TCairnQueryManager::DeferDistinctKeys() {
  TCairnCursor& Result = *FResultCursor;
  for (int32_t Position = 1; Position <= Result.IndexCount(); ++Position) {
    const TCairnIndexDefinition* Index = Result.GetIndexDefinition(Position);
    if (Index && Index->IndexName == "Distinct") {
      // The duplicates are found without it: the statement's own result, read by its caller
      // alone, builds it only when first read; one a merge or an enclosing query reads takes
      // its keys at the end.
      const bool Own = FNestingDepth == 0 && FMergeQueries.empty() && !IsMergeMember();
      if (!(Own && Result.LeaveIndexUnbuilt(uint8_t(Position))))
        Result.DeferIndexKeys(uint8_t(Position));
      return;
    }
  }
}

bool TCairnQueryManager::GenerateIdentityRow() {
  TCairnCursor& Result = *FResultCursor;
  std::vector<uint8_t> Row(Result.RecordSize());
  Result.InitRecord(Row);
  const int32_t Value = SessionManager()->FSessionLastAutoInc;
  std::array<uint8_t, 4> Bytes{};
  for (size_t I = 0; I < 4; ++I) Bytes[I] = uint8_t(uint32_t(Value) >> (8 * I));
  Result.PutField(1, Row, std::span<const uint8_t>(Bytes));
  Result.AppendRecord(Row, false);
  return true;
}

// ---- the result as a table of its own ----

namespace {

// The cursor's table copy (data and indexes) belongs to the table-maintenance layer; a cursor
// without one refuses the save instead of copying part of the result.
template <typename TCursor>
void CopyResultTable(const TCairnQueryManager& Query, TCursor& Source,
                     std::string_view NewDatabaseName, std::string_view NewTableName,
                     bool SendProgress) {
  if constexpr (requires { Source.CopyTable(NewDatabaseName, NewTableName, true, SendProgress); })
    Source.CopyTable(NewDatabaseName, NewTableName, true, SendProgress);
  else
    Query.ExecuteError("Saving a result to a table is not available");
}

}  // namespace

void TCairnQueryManager::SaveResultToTable(std::string_view NewDatabaseName,
                                           std::string_view NewTableName, bool SendProgress) {
  // A live result is the driver table itself, seen through its filters.
  TCairnCursor* Source =
      FLiveResult && !FSourceTables.empty() ? MasterSourceTable()->Cursor() : FResultCursor;
  if (Source == nullptr) ExecuteError("There is no result to save");
  Source->SetOnProgress(
      [this](uint16_t PercentDone) { FStatementManager->DoProgress(PercentDone); });
  TScopeExit Quiet([Source] { Source->SetOnProgress({}); });
  CopyResultTable(*this, *Source, NewDatabaseName, NewTableName, SendProgress);
}

}  // namespace cairn
