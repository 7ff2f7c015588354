// The query's run of its statements: each statement of the SQL text is prepared, given its
// parameters and events, and executed in turn; a failing statement is continued past, retried
// or aborted as the query-error event answers.

#include <utility>

#include "engine/access/dataset/db_errors.h"
#include "engine/access/query.h"
#include "engine/support/platform_exceptions.h"
#include "engine/support/scope_exit.h"

namespace cairn {

void TCairnQuery::ExecSQL() {
  CheckInactive();
  SetDatabaseFlag(CursorOpenFlag, true);
  try {
    TCairnCursor* Cursor = ExecuteStatements(false);
    if (Cursor != nullptr && SQLStatementType() == stSelect) {
      FExistingHandle = Cursor;
      FUseExistingHandle = true;
      TScopeExit Reset([this] {
        FUseExistingHandle = false;
        FExistingHandle = nullptr;
      });
      Open();
    } else {
      SetDatabaseFlag(CursorOpenFlag, false);
    }
  } catch (...) {
    SetDatabaseFlag(CursorOpenFlag, false);
    throw;
  }
}

void TCairnQuery::SetStatementRelays(TCairnStatementManager& Statement, bool& SendProgress,
                                     bool& SendDataLost, bool& SendLog) {
  SendProgress = SendDataLost = SendLog = false;
  auto Progress = [&](const TProgressNotify& Event) {
    if (!Event) return;
    Statement.SetOnProgress(ProgressRelay(*this, Event));
    SendProgress = true;
  };
  auto DataLost = [&] {
    if (!FEvents.OnDataLost) return;
    Statement.SetOnDataLost(DataLostRelay(*this, FEvents.OnDataLost));
    SendDataLost = true;
  };
  auto Stepped = [&](const TSteppedProgressNotify& StepEvent, const TLogNotify& LogEvent) {
    if (StepEvent) {
      Statement.SetOnSteppedProgress(SteppedProgressRelay(*this, StepEvent));
      SendProgress = true;
    }
    if (LogEvent) {
      Statement.SetOnLog(LogRelay(*this, LogEvent));
      SendLog = true;
    }
  };
  switch (SQLStatementTypeOf(Statement.StatementType())) {
    case stSelect:
    case stInsert:
    case stUpdate:
    case stDelete:
      if (FOnQueryProgress) {
        Statement.SetOnAbortProgress([this](uint16_t PercentDone, bool& Abort) {
          if (FOnQueryProgress) FOnQueryProgress(*this, PercentDone, Abort);
        });
        SendProgress = true;
      }
      if (FParams.Count() > 0 && FOnGetParams) FOnGetParams(*this);
      if (DataSource() != nullptr) BindMasterParams();
      break;
    case stCreateIndex:
      Progress(FEvents.OnIndexProgress);
      DataLost();
      break;
    case stAlterTable:
      Progress(FEvents.OnAlterProgress);
      DataLost();
      break;
    case stOptimizeTable:
      Progress(FEvents.OnOptimizeProgress);
      break;
    case stExportTable:
      Progress(FEvents.OnExportProgress);
      break;
    case stImportTable:
      Progress(FEvents.OnImportProgress);
      break;
    case stVerifyTable:
      Stepped(FEvents.OnVerifyProgress, FEvents.OnVerifyLog);
      break;
    case stRepairTable:
      Stepped(FEvents.OnRepairProgress, FEvents.OnRepairLog);
      break;
    case stUpgradeTable:
      Stepped(FEvents.OnUpgradeProgress, FEvents.OnUpgradeLog);
      break;
    default:
      break;
  }
}

namespace {

void ClearStatementRelays(TCairnStatementManager& Statement) {
  Statement.SetOnAbortProgress(nullptr);
  Statement.SetOnProgress(nullptr);
  Statement.SetOnSteppedProgress(nullptr);
  Statement.SetOnDataLost(nullptr);
  Statement.SetOnLog(nullptr);
}

// The plan text's lines, CR LF or LF ended.
void SetPlanLines(TStringList& Plan, const std::string& Text) {
  Plan.Clear();
  size_t Start = 0;
  while (Start < Text.size()) {
    size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    size_t LineEnd = End;
    if (LineEnd > Start && Text[LineEnd - 1] == '\r') --LineEnd;
    Plan.Add(std::string_view(Text).substr(Start, LineEnd - Start));
    Start = End + 1;
  }
}

}  // namespace

void TCairnQuery::RollbackStatementTransaction(bool StatementTransaction) {
  if (StatementTransaction && FDatabase != nullptr && FDatabase->InTransaction())
    FDatabase->Rollback();
}

TCairnCursor* TCairnQuery::ExecuteStatements(bool ForOpen) {
  if (FSQL.Count() == 0) DatabaseError(SNoSQLStatement, this);
  if (FPrepared && MoreStatements()) SetPreparedState(false);
  TCairnCursor* Result = nullptr;
  // The statement whose result Result is, while later statements run.
  std::unique_ptr<TCairnStatementManager> ResultStatement;
  TStatementText ResultStatementText;
  bool ResultIsCurrent = false;
  bool ResultAtBegin = false;
  FRowsAffected = 0;
  FExecutionTime = 0;
  TAbortAction Action = aaContinue;
  bool MultiStatement = false;
  bool StatementTransaction = false;
  bool RefuseOpen = false;
  // Values by name over the whole run: a value set for one statement reaches the later ones of
  // that name and is back on the first statement's parameters afterwards. Each statement's
  // values are kept as its turn ends, so a run of one statement keeps none.
  TCairnParams KeptValues(this);

  auto BackToFirst = [&] {
    if (!MultiStatement) return;
    KeptValues.KeepValues(FParams);
    FSQLText = {};
    ParseNextStatement(CreatesParams());
    FParams.AssignValues(KeptValues);
  };
  try {
    while (Action != aaAbort) {
      try {
        try {
          SetPreparedState(true);
        } catch (...) {
          MultiStatement = MultiStatement || MoreStatements();
          throw;
        }
        const bool More = MoreStatements();
        MultiStatement = MultiStatement || More;
        TCairnStatementManager& Statement = *FStmtHandle;
        // Refused before it runs, so that nothing runs that opening again would run twice.
        if (ForOpen && !More && Statement.StatementType() != qtSelect) {
          RefuseOpen = true;
          break;
        }
        TScopeExit ClearRelays([&Statement] { ClearStatementRelays(Statement); });
        bool SendProgress = false;
        bool SendDataLost = false;
        bool SendLog = false;
        SetStatementRelays(Statement, SendProgress, SendDataLost, SendLog);
        switch (SQLStatementTypeOf(Statement.StatementType())) {
          case stStartTransaction:
            StatementTransaction = true;
            break;
          case stRollbackTransaction:
          case stCommitTransaction:
            StatementTransaction = false;
            break;
          default:
            break;
        }
        if (FBeforeExecute) FBeforeExecute(*this);
        FPlan.Clear();
        // The query's own buffers: each execution packs its values into the room the last left.
        std::vector<TCairnFieldDefinition>& Definitions = FPackedDefinitions;
        std::vector<uint8_t>& RecordBuffer = FPackedRecord;
        std::vector<std::vector<uint8_t>>& BlobBuffers = FPackedBlobs;
        const int32_t Count = FParams.PackParams(Definitions, RecordBuffer, BlobBuffers);
        TCairnCursor* StatementResult = nullptr;
        std::string PlanText;
        Statement.ExecuteStatement(StatementResult, static_cast<uint16_t>(Count), Definitions,
                                   RecordBuffer, BlobBuffers, FGeneratePlan, PlanText, SendProgress,
                                   SendDataLost, SendLog);
        FRowsAffected += Statement.RowsAffected();
        FExecutionTime += Statement.ExecutionTime();
        SetPlanLines(FPlan, PlanText);
        if (StatementResult != nullptr) {
          Result = StatementResult;
          ResultIsCurrent = true;
          ResultStatement.reset();
          // A SELECT leaves its result set before its first row.
          ResultAtBegin = Statement.StatementType() == qtSelect;
        }
      } catch (const std::exception& E) {
        if (!FOnQueryError) {
          RollbackStatementTransaction(StatementTransaction);
          throw;
        }
        FOnQueryError(*this, E, Action);
        if (Action == aaAbort) {
          RollbackStatementTransaction(StatementTransaction);
          Abort();
        }
        // A retry scans the same statement again.
        if (Action == aaRetry) FSQLText = FSaveSQLText;
      }
      if (FAfterExecute) FAfterExecute(*this);
      if (!MoreStatements()) break;
      KeptValues.KeepValues(FParams);
      ParseNextStatement(CreatesParams());
      FParams.AssignValues(KeptValues);
      if (ResultIsCurrent) {
        // The result outlives its statement's turn: the statement is set aside, not freed.
        ResultStatement = std::move(FStmtHandle);
        ResultStatementText = FStmtText;
        FPrepared = false;
        ResultIsCurrent = false;
      } else {
        SetPreparedState(false);
      }
    }
    if (RefuseOpen) {
      RollbackStatementTransaction(StatementTransaction);
      DatabaseError(SHandleError, this);
    }
    if (Result != nullptr && !ResultIsCurrent) {
      FStmtHandle = std::move(ResultStatement);
      FStmtText = std::move(ResultStatementText);
      FPrepared = true;
    }
    if (Result != nullptr && Result->ReadOnly()) FReadOnly = true;
    // The open that takes the result need not set it before its first row again: nothing ran
    // after the statement that set it there.
    SetHandleAtBegin(ForOpen && Result != nullptr && ResultIsCurrent && ResultAtBegin &&
                     !MultiStatement && !FAfterExecute && !Result->IsRemote());
  } catch (...) {
    try {
      BackToFirst();
    } catch (...) {
      // The run's own error is the one to report.
    }
    throw;
  }
  BackToFirst();
  return Result;
}

}  // namespace cairn
