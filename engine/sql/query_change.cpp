// Execution of INSERT, UPDATE and DELETE: the values evaluated and stored into the target's
// record buffer, the rows written through the target's cursor, and the commit policy that keeps
// one transaction from holding more changed records than the engine's data buffers.

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "engine/cursor/record_values.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_text.h"
#include "engine/sql/key_search.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/session_manager.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// The most bytes of a non-BLOB value a store copies.
constexpr size_t MaxStoredValueBytes = 513;

// The intermediate commits of one data-changing execution. Outside a transaction the statement
// runs in one of its own, restricted to the target table; that one always ends before the
// statement returns (an exception rolls it back, the rows of intermediate commits stay).
class TChangeCommits {
 public:
  TChangeCommits(TCairnQueryManager& Query, TCairnSourceTable& Target)
      : FQuery(Query), FCursor(*Target.Cursor()), FDatabase(*Target.DatabaseManager()) {
    FQuery.FRowsAffected = 0;
    FOwn = !FDatabase.InTransaction();
    if (!FOwn) return;
    if (!FQuery.FCommitIntervalSet) FQuery.FCommitInterval = DefaultInterval();
    if (FQuery.FTransactionTables)
      FQuery.FTransactionTables->Clear();
    else
      FQuery.FTransactionTables = std::make_unique<TStringList>();
    FQuery.FTransactionTables->Add(FCursor.TableName());
    const std::vector<std::string> Tables{FCursor.TableName()};
    FDatabase.StartTransaction(false, &Tables);
  }
  ~TChangeCommits() {
    if (!FOwn) return;
    try {
      UnlockTarget();
      FDatabase.RollbackTransaction();
    } catch (...) {
      // The statement's own failure is the one to report.
    }
  }
  TChangeCommits(const TChangeCommits&) = delete;
  TChangeCommits& operator=(const TChangeCommits&) = delete;

  // In its own transaction the statement holds the table lock, which stands for every record
  // lock: no lock and release per row. When another session holds a record (or the table) the
  // rows are locked one by one as before, and a locked one fails the statement as it did. A
  // statement that may commit part of its rows on the way keeps the per-row locks: those commits
  // flush while the statement runs, which a table lock would make skip the write lock.
  void LockTarget(int32_t Candidates) {
    if (!FOwn || FTableLocked) return;
    const int32_t Interval = FQuery.FCommitInterval;
    if (Interval > 0 && Candidates >= Interval) return;
    // A read lock the reads before left held goes first: under the table lock its release
    // would be skipped, and it would hold off the commit's write lock.
    if (FCursor.TableReadLocked()) FCursor.ReadUnlockTable();
    FTableLocked = FCursor.TryLockTable();
  }

  bool TableLocked() const { return FTableLocked; }

  void RowWritten() {
    ++FRows;
    // An interval of 0 has no multiple to commit at.
    const bool AtInterval = FQuery.FCommitInterval > 0 && FRows % FQuery.FCommitInterval == 0;
    if (!FOwn) {
      FQuery.FRowsAffected = FRows;
      if (FQuery.FCommitIntervalSet && AtInterval) CommitKeepingLocks();
    } else if (AtInterval) {
      CommitKeepingLocks();
      FQuery.FRowsAffected = FRows;
    }
  }

  // The end of the rows: the own transaction committed and released, or rolled back when the
  // caller aborted; the caller's transaction is left alone.
  void Finish(bool Completed) {
    if (!FOwn) return;
    FOwn = false;
    UnlockTarget();
    if (Completed) {
      FDatabase.CommitTransaction(FQuery.FCommitFlush, true);
      FQuery.FRowsAffected = FRows;
    } else {
      FDatabase.RollbackTransaction();
    }
  }

 private:
  int32_t DefaultInterval() const {
    const TCairnEngineManager& Engine = FDatabase.SessionManager().Engine();
    const uint16_t RecordSize = FCursor.PhysicalRecordSize();
    if (RecordSize == 0) return int32_t(std::min<uint32_t>(Engine.MaxDataBufferCount(), INT32_MAX));
    const uint64_t ByBytes = 2ull * Engine.MaxDataBufferSize() / RecordSize;
    return int32_t(std::min<uint64_t>({ByBytes, Engine.MaxDataBufferCount(), INT32_MAX}));
  }
  // Inside the transaction the lock is held on until the transaction's locks go at its end.
  void UnlockTarget() {
    if (!std::exchange(FTableLocked, false)) return;
    FCursor.UnlockTable();
  }
  void CommitKeepingLocks() {
    FDatabase.CommitTransaction(FQuery.FCommitFlush, false);
    // The cursor's own writes are no other user's changes.
    FCursor.SynchLastUpdateStamps();
  }

  TCairnQueryManager& FQuery;
  TCairnCursor& FCursor;
  TCairnDatabaseManager& FDatabase;
  bool FOwn = false;
  bool FTableLocked = false;
  int32_t FRows = 0;
};

// A row found through a key search (an IN (sub-select)'s values) was read without moving the
// cursor: the change goes to the cursor's record, which is then that row.
void PositionOnSearchedRow(TCairnSourceTable& Target) {
  if (!Target.FKeySearch) return;
  const int32_t Number = Target.FKeySearch->CurrentRecord();
  if (Target.Cursor()->PhysicalRecordNumber() != Number) Target.Cursor()->SetCurrentRecord(Number);
}

// Open BLOB values of the target go once the row is written or given up.
void FreeTargetBlobs(TCairnCursor& Cursor) noexcept {
  try {
    Cursor.FreeAllBlobs(true);
  } catch (...) {
    // Nothing is left to report them to.
  }
}

}  // namespace

// ---- the rows of a range ----

bool TCairnQueryManager::TakeChangeRange(TCairnExprToken* Node, TCairnSourceTable& Table) {
  if ((FQueryType != qtUpdate && FQueryType != qtDelete) || FSourceTables.size() != 1 ||
      FChangeRangeNode || &Table != MasterSourceTable() || !Table.Cursor())
    return false;
  TCairnCursor& Cursor = *Table.Cursor();
  // A change goes to the cursor's record, which a record number positions in physical order.
  if (Cursor.IsRemote() || !Cursor.TableManager() || !Cursor.IsPhysicalNavigation()) return false;
  TCairnExprTree Copy = ExecutionCopy(Node, Table);
  // The costs order the conjuncts, cheapest first: the first range among them is walked.
  if (!Copy || Cursor.GetExpressionOptimizeLevel(Copy.get(), true) == olNone) return false;
  int32_t Position = -1;
  std::vector<TCairnCursorFilters::TCairnKeyRange> Ranges;
  bool Empty = false;
  bool Exact = false;
  if (!Cursor.Filters().ConditionKeyRanges(*Copy, Position, Ranges, Empty, &Exact, true) ||
      !TCairnFilterIndex(Cursor, uint8_t(Position)).Keys().HasIndex())
    return false;
  FChangeRangeNode = Node;
  FChangeRangeCondition = std::move(Copy);
  FChangeRangeTest = ExecutionCopy(Node, Table);
  FChangeRangeExact = Exact;
  if (GeneratePlan()) {
    const TCairnIndexDefinition* Index = Cursor.GetIndexDefinition(uint8_t(Position));
    AddPlanLine("The expression:");
    AddPlanLine();
    AddPlanLine(ExprTokensToText(Node));
    AddPlanLine();
    AddPlanLine("is OPTIMIZED and will read the " + Table.TableName() + " table (" +
                Table.AliasName() + ") by a key search of " +
                (Position == 0 || !Index ? std::string("the primary index")
                                         : "the secondary index " + Index->IndexName) +
                " over the keys it bounds, and will be applied to each row found");
    AddPlanLine();
  }
  return true;
}

std::unique_ptr<TCairnKeySearch> TCairnQueryManager::ProbeChangeRange() {
  if (!FChangeRangeCondition) return nullptr;
  TCairnCursor& Cursor = *MasterSourceTable()->Cursor();
  int32_t Position = -1;
  std::vector<TCairnCursorFilters::TCairnKeyRange> Ranges;
  bool Empty = false;
  const bool Keyed = Cursor.Filters().ConditionKeyRanges(*FChangeRangeCondition, Position, Ranges,
                                                         Empty, nullptr, true);
  auto Search = std::make_unique<TCairnKeySearch>(Cursor, uint8_t(Keyed ? Position : 0));
  // The statement writes the table between two reads.
  Search->SetPageReuse(false);
  Search->SetBatchReads(false);
  // Every record, each judged, should the ranges not be had again.
  if (!Keyed)
    Search->AddAllRecords();
  else if (!Empty)
    Search->AddKeyRanges(Ranges);
  Search->Finish();
  return Search;
}

// ---- values ----

void TCairnQueryManager::EvaluateConstantValue(TCairnExprToken& Value) {
  EvaluateExprTokens(&Value, {}, FLocaleID, SourceFieldReader(), this);
}

void TCairnQueryManager::EvaluateRowValue(TCairnExprToken& Value) {
  EvaluateExprTokens(&Value, {}, FLocaleID, SourceFieldReader(), this);
}

void TCairnQueryManager::EvaluateSubQueryValue(TCairnExprToken& Value,
                                               std::span<const uint8_t> RecordBuffer) {
  // A live SELECT's values are its column expressions over its driver's records, which its
  // result cursor reads; a canned one's are the columns of its result table.
  TCairnQueryManager& Select = *FSubQueries.front();
  EvaluateExprTokens(
      &Value, RecordBuffer, FLocaleID,
      [&Select](TCairnBaseObject*, std::span<const uint8_t> Record, TCairnExprToken& Token) {
        Select.ReadResultFieldValue(Token, Record);
      },
      &Select);
}

void TCairnQueryManager::StoreUpdateValue(const TCairnUpdateField& Column,
                                          const TCairnUpdateValue& Item, TCairnExprToken& Value,
                                          TCairnCursor& Cursor, std::span<uint8_t> RecordBuffer,
                                          bool Update) {
  const int32_t FieldNum = Column.FFieldNum;
  const bool Blob = Column.FDataType == dtBlob;
  if (Value.IsNull()) {
    if (!Blob) {
      Cursor.PutPhysicalField(FieldNum, RecordBuffer, std::nullopt);
    } else if (Update) {
      // An UPDATE to NULL leaves the BLOB empty.
      int32_t NewSize = 0;
      Cursor.OpenBlob(FieldNum, RecordBuffer, 2, true, false, NewSize);
      Cursor.TruncateBlob(FieldNum, RecordBuffer, 0, true);
    }
    return;
  }
  if (Blob) {
    const bool Text =
        Value.DataType() == dtString || (Value.DataType() == dtBlob && Value.SubType() == subMemo);
    const int32_t Size = std::max(0, Text ? Value.DataSize() - 1 : Value.DataSize());
    int32_t NewSize = 0;
    Cursor.OpenBlob(FieldNum, RecordBuffer, 2, true, false, NewSize);
    if (Update) Cursor.TruncateBlob(FieldNum, RecordBuffer, 0, true);
    Cursor.PutBlob(
        FieldNum, RecordBuffer, 0,
        Value.ValueBuffer().first(std::min<size_t>(size_t(Size), Value.ValueBuffer().size())),
        true);
    return;
  }
  const TCairnFieldDefinition& Field = *Cursor.GetPhysicalFieldDefinition(FieldNum);
  const size_t Count = std::min(
      {size_t(std::max(0, Value.DataSize())), Value.ValueBuffer().size(), MaxStoredValueBytes});
  // Most values fit a buffer on the stack: no heap block for each value of each row.
  const size_t Needed = std::max<size_t>({Count, Field.DataSize, 8}) + 1;
  std::array<uint8_t, 1024> Small;
  std::vector<uint8_t> Large;
  if (Needed > Small.size()) Large.assign(Needed, 0);
  const std::span<uint8_t> Bytes =
      Large.empty() ? std::span<uint8_t>(Small).first(Needed) : std::span<uint8_t>(Large);
  if (Large.empty()) std::fill(Bytes.begin(), Bytes.end(), uint8_t{0});
  std::copy_n(Value.ValueBuffer().begin(), Count, Bytes.begin());
  // Stores get the checked conversion: a value the column cannot hold is refused, never cut to
  // its low bits.
  if (Value.DataType() != Field.DataType &&
      !ConvertValueForField(Value.DataType(), int32_t(Count), Value.DataDecimals(), Bytes, Field))
    ExecuteError("Internal error: type mismatch between column " + Column.FFieldName +
                 " and constant value " + Item.FExpressionLiteral +
                 (Update ? " in UPDATE statement" : " in INSERT statement"));
  Cursor.PutPhysicalField(FieldNum, RecordBuffer, std::span<const uint8_t>(Bytes));
}

void TCairnQueryManager::SetNoChangeDetection(bool On) {
  TCairnSourceTable& Target = *MasterSourceTable();
  for (const auto& Table : FSourceTables) {
    if (!Table->Cursor() || Table->DatabaseManager() != Target.DatabaseManager() ||
        CompareTextNoCase(Table->TableName(), Target.TableName()) != 0)
      continue;
    Table->Cursor()->SetNoCursorChangeDetection(On);
  }
}

// ---- execution ----

void TCairnQueryManager::StartChangeExecution() {
  ResetExecutionState();
  if (FHasParameters) {
    if (FQueryType != qtDelete) VerifyUpdateValues(true, false);
    if (FQueryType != qtInsert) {
      VerifyWhereExpression(true, false);
      VerifyScanExpression(true, false);
      VerifyJoinExpressions(false);
    }
  }
  if (FQueryType != qtInsert || !FSubQueries.empty()) {
    RefreshSourceTables();
    RefreshExtraTables();
  }
}

void TCairnQueryManager::PrepareChangeCandidates() {
  const bool Joined = FSourceTables.size() > 1;
  if (FHasWhereExpression) {
    AddWherePlanHeader(true);
    ApplyWhereClause(true);
  }
  if (Joined) OptimizeJoinOrder();
  if (FHasWhereExpression) {
    AddWherePlanHeader(false);
    ApplyWhereClause(false);
  }
  AddScanPlan();
  if (Joined) BuildJoinFilters();
}

bool TCairnQueryManager::ExecuteInsertValues() {
  FRowsAffected = 0;
  TCairnCursor& Cursor = *MasterSourceTable()->Cursor();
  std::vector<uint8_t> Record(Cursor.RecordSize());
  TScopeExit Release([&] {
    if (FHasBlobFields) FreeTargetBlobs(Cursor);
  });
  Cursor.InitRecord(Record);
  for (size_t I = 0; I < FUpdateFields.size() && I < FUpdateValues.size(); ++I) {
    TCairnExprToken& Value = *FUpdateValues[I]->FExpressionTokens;
    EvaluateConstantValue(Value);
    StoreUpdateValue(*FUpdateFields[I], *FUpdateValues[I], Value, Cursor, Record, false);
  }
  Cursor.AppendRecord(Record);
  FRowsAffected = 1;
  return true;
}

bool TCairnQueryManager::ExecuteInsertSelect() {
  TCairnQueryManager& Select = *FSubQueries.front();
  TCairnSourceTable& Target = *MasterSourceTable();
  TCairnCursor& Cursor = *Target.Cursor();
  TChangeCommits Commits(*this, Target);
  std::vector<uint8_t> Row(Cursor.RecordSize());
  auto WriteRow = [&](std::span<const uint8_t> SelectRecord) {
    TScopeExit Release([&] {
      if (FHasBlobFields) FreeTargetBlobs(Cursor);
    });
    Cursor.InitRecord(Row);
    for (size_t I = 0; I < FUpdateFields.size() && I < FUpdateValues.size(); ++I) {
      TCairnExprToken& Value = *FUpdateValues[I]->FExpressionTokens;
      EvaluateSubQueryValue(Value, SelectRecord);
      StoreUpdateValue(*FUpdateFields[I], *FUpdateValues[I], Value, Cursor, Row, false);
    }
    Cursor.AppendRecord(Row);
    Commits.RowWritten();
  };

  // Progress: the share of the SELECT's rows read.
  TCairnCursor& Result = *Select.FResultCursor;
  const int32_t Total = Result.RecordCount();
  const int32_t Step = SessionManager()->GetProgressPercent();
  int32_t Read = 0;
  int32_t LastReported = 0;
  bool Abort = false;
  auto Progress = [&] {
    ++Read;
    const int32_t Percent =
        Total > 0 ? int32_t(std::min<int64_t>(int64_t(Read) * 100 / Total, 100)) : 100;
    if (Percent >= Step + LastReported) {
      FStatementManager->DoAbortProgress(uint16_t(Percent), Abort);
      LastReported = Percent;
    }
  };
  std::vector<uint8_t> Record(Result.RecordSize());
  Result.SetToBegin();
  while (!Abort && Result.GetNextRecord(Record) == 0) {
    if (TCairnCursor::GetRecordStatus(Record) != 1) WriteRow(Record);
    Progress();
  }
  if (!Abort && LastReported != 100) FStatementManager->DoAbortProgress(100, Abort);
  Commits.Finish(!Abort);
  return !Abort;
}

bool TCairnQueryManager::ChangeCandidateRows(const std::function<bool()>& ChangeRow,
                                             const std::function<bool()>& Advance) {
  PrepareChangeCandidates();
  // A range's rows are those its keys find, read before the first change: each changes once,
  // wherever its change moves its key.
  const std::unique_ptr<TCairnKeySearch> Range = ProbeChangeRange();
  FChangeProbe = Range.get();
  TScopeExit Unprobe([this] { FChangeProbe = nullptr; });
  TCairnCursor& Cursor = *MasterSourceTable()->Cursor();
  TChangeCommits Commits(*this, *MasterSourceTable());
  Commits.LockTarget(Range ? int32_t(std::min<size_t>(Range->Count(), INT32_MAX))
                           : Cursor.RecordCount());
  // The keys narrow the rows and the condition decides each (an exclusive bound, a prefix, a
  // row another session, or a trigger's handler, changed since the walk), unless the keys decide
  // it and the table is this statement's alone.
  const TCairnEngineEvents& Events = SessionManager()->Engine().Events();
  const bool Alone = (Commits.TableLocked() || Cursor.Exclusive()) && !Events.OnTrigger() &&
                     !Events.OnRecordLockTrigger() && !Events.OnError();
  if (FChangeRangeTest && !(FChangeRangeExact && Alone))
    AddTempScanExpression(FChangeRangeTest.release());
  SetNoChangeDetection(true);
  TScopeExit Detect([this] { SetNoChangeDetection(false); });
  const bool Completed = RunCandidateRows(
      [&] {
        if (ChangeRow()) Commits.RowWritten();
        return true;
      },
      Advance);
  Commits.Finish(Completed);
  return Completed;
}

bool TCairnQueryManager::ExecuteUpdate() {
  TCairnSourceTable& Target = *MasterSourceTable();
  TCairnCursor& Cursor = *Target.Cursor();
  const bool Joined = FSourceTables.size() > 1;
  // The records this statement changed: a record that moved on in the driver's order (its
  // filter's bits brought up to date show it again further on) is not changed twice.
  std::vector<bool> Updated;
  // A record changed out of the cursor's range or filters leaves the cursor on the record that
  // followed it, which is then the next candidate.
  bool LeftTheView = false;
  return ChangeCandidateRows(
      [&] {
        PositionOnSearchedRow(Target);
        const int32_t Number = Cursor.PhysicalRecordNumber();
        if (!Joined && Number > 0 && size_t(Number) < Updated.size() && Updated[size_t(Number)])
          return false;
        std::span<uint8_t> Record = Target.FCurRecordBuffer;
        Cursor.GetCurrentRecord(Record, true);
        try {
          // Each value sees the record as the values before it left it.
          for (size_t I = 0; I < FUpdateFields.size() && I < FUpdateValues.size(); ++I) {
            TCairnExprToken& Value = *FUpdateValues[I]->FExpressionTokens;
            EvaluateRowValue(Value);
            StoreUpdateValue(*FUpdateFields[I], *FUpdateValues[I], Value, Cursor, Record, true);
          }
          Cursor.ModifyRecord(Record);
        } catch (...) {
          try {
            Cursor.CancelRecord();
          } catch (...) {
            // The change's own failure is the one to report.
          }
          throw;
        }
        LeftTheView = Cursor.PhysicalRecordNumber() != Number;
        // The written record is read again where something reads this row on: the driver's
        // next joined rows, or its BLOB values given up after the row. Otherwise the next row
        // is read over it.
        if (!LeftTheView && (Joined || FHasBlobFields)) Cursor.GetCurrentRecord(Record);
        if (!Joined && Number > 0) {
          // Room for every record at once: the records change in any order.
          if (Updated.size() <= size_t(Number))
            Updated.resize(size_t(std::max<int64_t>(Number, Cursor.PhysicalRecordsUsed())) + 1);
          Updated[size_t(Number)] = true;
        }
        return true;
      },
      [&] {
        return std::exchange(LeftTheView, false) ? RefreshCandidateRow() : NextCandidateRow();
      });
}

bool TCairnQueryManager::ExecuteDelete() {
  TCairnSourceTable& Target = *MasterSourceTable();
  // A delete leaves the cursor on the record that followed, which is the next candidate; a row
  // not deleted moves on as usual.
  bool Deleted = false;
  return ChangeCandidateRows(
      [&] {
        PositionOnSearchedRow(Target);
        // The row after one found through a key search comes from the search's list: without a
        // filter or range on the cursor nothing needs it to look for the record that followed
        // (a walk back over the records deleted before).
        TCairnCursor& Cursor = *Target.Cursor();
        const bool Reposition =
            !Target.FKeySearch || Cursor.Filters().AnyFilterActive() || Cursor.RangeInEffect();
        Cursor.DeleteRecord(Target.FCurRecordBuffer, Reposition);
        Deleted = true;
        return true;
      },
      [&] { return std::exchange(Deleted, false) ? RefreshCandidateRow() : NextCandidateRow(); });
}

}  // namespace cairn
