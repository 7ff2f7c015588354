// The statement manager's local branch: preparing through a fresh query manager, parameters in
// and out, execution with the SQL trigger and the plan; the remote branch is in
// statement_remote.cpp.

#include "engine/sql/statement_manager.h"

#include <algorithm>

#include "engine/cursor/cursor.h"
#include "engine/expr/expr_errors.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"

namespace cairn {

TCairnStatementManager::TCairnStatementManager(TCairnDatabaseManager& Owner)
    : FDatabaseManager(Owner) {
  // The remote statement is created before registering, so if the request throws, the database's
  // list never holds a half-built statement; no destructor runs for a constructor that throws.
  if (IsRemote()) RemoteCreate();
  FDatabaseManager.AddStatementManager(this);
}

TCairnStatementManager::~TCairnStatementManager() {
  // The database stays while this statement's own query lets go of its tables; closing the
  // use taken here frees it when nothing else holds it.
  FDatabaseManager.IncUseCount();
  // Unregistering comes before Reset, so the database no longer lists this statement while its
  // query and parser are being taken apart.
  FDatabaseManager.RemoveStatementManager(this);
  Reset();
  // This may free the database that FDatabaseManager refers to, so it has to be the last step, and
  // nothing after it may use that reference.
  SessionManager().CloseDatabase(&FDatabaseManager);
}

// Statement type, table name and result flags keep their values from the last prepare. A local
// statement still cannot run after a reset, because ExecuteStatement also looks for the query
// manager.
void TCairnStatementManager::Reset() {
  if (IsRemote()) {
    RemoteFree();
    FreeRemoteParameters();
    CloseRemoteResult();
  } else {
    // The query manager goes first: its trees point into nothing the parser holds, but the
    // parser names it as its owner.
    FQueryManager.reset();
    FExpressionParser.reset();
    FExpressionVerifier.reset();
    FPlan.clear();
  }
  // Both lists hold bare pointers to nodes owned elsewhere, in trees let go above, so they are
  // emptied in the same call.
  FConstantParameters.clear();
  FParameterCopies.clear();
  FParametersCount = 0;
}

void TCairnStatementManager::SetStatementEventHandlers(
    const TCairnDatabaseEventHandlers& Handlers) {
  // All five handlers are replaced together: one left empty in Handlers silences its event, even
  // if it was set singly before.
  FOnAbortProgress = Handlers.AbortProgress;
  FOnProgress = Handlers.Progress;
  FOnSteppedProgress = Handlers.SteppedProgress;
  FOnDataLost = Handlers.DataLost;
  FOnLog = Handlers.Log;
}

// ---- properties ----

TCairnSessionManager& TCairnStatementManager::SessionManager() const {
  return FDatabaseManager.SessionManager();
}

std::string TCairnStatementManager::ProperDatabaseName() const {
  return FDatabaseManager.ProperDatabaseName();
}

uint32_t TCairnStatementManager::LocaleID() const {
  if (FStatementType != qtSelect) return 0;
  TCairnCursor* Cursor = ResultCursor();
  return Cursor ? Cursor->LocaleID() : 0;
}

int32_t TCairnStatementManager::ProgressPercent() const {
  return SessionManager().GetProgressPercent();
}

int32_t TCairnStatementManager::RemoteEngineVersion() const {
  return SessionManager().RemoteEngineVersion();
}

bool TCairnStatementManager::IsRemote() const {
  return SessionManager().IsRemote();
}

bool TCairnStatementManager::IsEncrypted() const {
  return SessionManager().IsEncrypted();
}

bool TCairnStatementManager::Connected() const {
  return SessionManager().Connected();
}

void TCairnStatementManager::SetMaxNumOfRows(int32_t Value) {
  // The value is kept for query managers made later and also handed to the present one, so a
  // change between prepare and execute reaches the prepared query.
  FMaxNumOfRows = Value;
  if (FQueryManager) FQueryManager->FMaxNumOfRows = Value;
}

TCairnCursor* TCairnStatementManager::ResultCursor() const {
  if (IsRemote()) return FRemoteResultCursor.get();
  return FQueryManager ? FQueryManager->ResultCursor() : nullptr;
}

// ---- what the query managers ask ----

void TCairnStatementManager::AddConstantParameter(TCairnExprToken* Parameter) {
  FConstantParameters.push_back(Parameter);
}

// Links a further tree node to the parameter whose value it repeats. Pairs are kept one level
// deep: if A copies P and B is then made from A, the pair stored is (P, B), not (A, B).
// SetStatementParameters can therefore fill the copies in one pass, in whatever order they were
// registered.
void TCairnStatementManager::AddParameterCopy(const TCairnExprToken* Parameter,
                                              TCairnExprToken* Copy, bool Replaces) {
  // A copy of a copy follows the same parameter.
  for (const auto& [Registered, Known] : FParameterCopies)
    if (Known == Parameter) {
      Parameter = Registered;
      break;
    }
  if (!Replaces) {
    FParameterCopies.emplace_back(Parameter, Copy);
    return;
  }
  // The copy takes over the parameter's own slot, so the numbering of the other parameters does
  // not move.
  for (TCairnExprToken*& Node : FConstantParameters)
    if (Node == Parameter) Node = Copy;
  // Pairs that followed the replaced node now follow its successor; otherwise they would go on
  // reading a node that no longer receives values.
  for (auto& [Registered, Known] : FParameterCopies)
    if (Registered == Parameter) Registered = Copy;
}

bool TCairnStatementManager::IsServer() const {
  return SessionManager().IsServer();
}

void TCairnStatementManager::DoCheckRights(TCairnDatabaseManager* Database,
                                           TDatabaseRight RightToCheck) {
  // A null database is passed over without a rights check.
  if (Database) SessionManager().DoCheckRights(*Database, uint8_t(RightToCheck));
}

void TCairnStatementManager::DoAbortProgress(uint16_t PercentDone, bool& Abort) {
  // With no handler set, Abort keeps whatever the caller put in it, so the caller must initialise
  // it.
  if (FOnAbortProgress) FOnAbortProgress(PercentDone, Abort);
}

void TCairnStatementManager::DoProgress(uint16_t PercentDone) {
  if (FOnProgress) FOnProgress(PercentDone);
}

void TCairnStatementManager::DoSteppedProgress(std::string_view Step, uint16_t PercentDone) {
  if (FOnSteppedProgress) FOnSteppedProgress(Step, PercentDone);
}

void TCairnStatementManager::DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue,
                                        bool& StopAsking) {
  // Continue and StopAsking also stay as the caller set them when there is no handler;
  // AnswersDataLoss tells the caller beforehand whether one exists.
  if (FOnDataLost) FOnDataLost(Cause, ContextInfo, Continue, StopAsking);
}

void TCairnStatementManager::DoLog(std::string_view LogMessage) {
  if (FOnLog) FOnLog(LogMessage);
}

// ---- preparation ----

void TCairnStatementManager::CreateLocalObjects() {
  // A query manager parses once: its lists would grow if it parsed again.
  FQueryManager.reset();
  FExpressionParser.reset();
  // The parser does not exist yet at this point, so the query manager's constructor must not call
  // ExpressionParser(), which dereferences the pointer unchecked.
  FQueryManager = std::make_unique<TCairnQueryManager>(*this);
  FQueryManager->FMaxNumOfRows = FMaxNumOfRows;
  FExpressionParser = std::make_unique<TCairnExprParser>(FQueryManager.get());
  FExpressionParser->SetErrorCode(SQLParseErrorCode);
  FExpressionParser->SetErrorDBName(ProperDatabaseName());
  FExpressionParser->SetErrorTableName("");
  FExpressionParser->SetErrorContext("SQL statement");
  FExpressionParser->SetObjectContext(FQueryManager.get());
  FExpressionVerifier = std::make_unique<TCairnExprVerifier>(this);
  FExpressionVerifier->SetErrorCode(SQLParseErrorCode);
  FExpressionVerifier->SetErrorDBName(ProperDatabaseName());
  FExpressionVerifier->SetErrorTableName("");
  FExpressionVerifier->SetErrorContext("SQL statement");
}

void TCairnStatementManager::PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset,
                                              int32_t SQLColumnOffset) {
  if (IsRemote()) {
    RemotePrepare(SQLText, SQLLineOffset, SQLColumnOffset);
    return;
  }
  // These nodes belong to the trees of the previous query, which CreateLocalObjects is about to
  // destroy, so the lists are emptied first.
  FConstantParameters.clear();
  FParameterCopies.clear();
  FParametersCount = 0;
  FStatementType = 0;
  FTableName.clear();
  FIsLiveResult = FInplaceResult = FSelectAllColumns = false;
  FPlan.clear();
  CreateLocalObjects();
  try {
    FExpressionParser->SetExpression(SQLText, SQLLineOffset, SQLColumnOffset);
    FExpressionParser->NextToken();
    TCairnQueryManager& Query = *FQueryManager;
    Query.ParseQuery(nullptr);
    FStatementType = Query.QueryType();
    if (FStatementType == qtSelect) {
      // INTO has cleared the wish for a live result: a named result table is always canned.
      Query.FWantLiveResult = FWantLiveResult && Query.FResultTableName.empty();
      Query.FMaxNumOfRows = FMaxNumOfRows;
    } else {
      // Statements other than SELECT do not take the caller's wishes: they ask for a live result
      // and use -1, the initial value of the row limit, so a limit meant for result sets is not
      // applied here.
      Query.FWantLiveResult = true;
      Query.FMaxNumOfRows = -1;
    }
    // The wishes above must be in place before this call. What was actually granted is read back
    // afterwards: FWantLiveResult is the request, FLiveResult the answer.
    Query.PrepareQuery();
    GiveParametersTheirRoom();
    FIsLiveResult = Query.FLiveResult;
    FInplaceResult = Query.FInPlaceResult;
    FSelectAllColumns = Query.FSelectAllColumns;
    FParametersCount = int32_t(FConstantParameters.size());
    if (FStatementType == qtInsert || FStatementType == qtUpdate || FStatementType == qtDelete) {
      if (TCairnSourceTable* Target = Query.MasterSourceTable()) FTableName = Target->TableName();
    } else if (FStatementType >= qtCreateTable && FStatementType <= qtDropIndex) {
      // The range test leading here relies on the type codes from qtCreateTable to qtDropIndex
      // being consecutive; a new code placed between them would also be treated as a statement
      // with a target table.
      if (TCairnCursor* Target = Query.ResultCursor()) FTableName = Target->TableName();
    }
  } catch (...) {
    // An unprepared statement keeps no half-opened tables.
    FConstantParameters.clear();
    FParameterCopies.clear();
    FParametersCount = 0;
    // A zero type and a missing query manager are what ExecuteStatement tests, so a statement that
    // failed to prepare is refused there.
    FStatementType = 0;
    FQueryManager.reset();
    FExpressionParser.reset();
    throw;
  }
}

// ---- parameters ----

void TCairnStatementManager::GiveParametersTheirRoom() {
  // A text parameter typed from a column holds an empty text (size 1) until it has a value; it is
  // described, and sent to a client, with the size of that column, as an INSERT's value is.
  for (TCairnExprToken* Node : FConstantParameters) {
    // Room includes one byte beyond the text. With Room 21, an empty text of size 1 grows to 21.
    // If Room - 1 exceeds the longest parameter text, the size stays as it is.
    const int32_t Room = Node->AttributesSize();
    if (Node->DataType() == dtString && Node->IsNull() && Node->DataSize() <= 1 && Room > 1 &&
        Room - 1 <= TCairnExprToken::MaxParamStringLength)
      Node->SetDataSize(Room);
  }
}

uint16_t TCairnStatementManager::GetStatementParameters(
    std::vector<TCairnFieldDefinition>& ParamDefinitions, std::vector<uint8_t>& RecordBuffer,
    std::vector<std::vector<uint8_t>>& BlobBuffers) const {
  ParamDefinitions.clear();
  RecordBuffer.clear();
  BlobBuffers.clear();
  const auto& Nodes = FConstantParameters;
  // Without parameters all three outputs are left empty.
  if (Nodes.empty()) return 0;
  // A parameter typed from what it is compared with holds no value yet (size 0): the caller gets
  // the room the type needs. A text has the room of the column it was typed from; one that took
  // no text's size (1) gets the longest a text parameter may be.
  auto RoomFor = [](const TCairnExprToken& Node) {
    const int32_t Size = std::max(0, Node.GetParamDataSize());
    const uint8_t Type = Node.GetParamDataType();
    if (Type == dtBlob) return uint16_t(Size);
    if (Type == dtString)
      return uint16_t(Size > 1 ? Size : TCairnExprToken::MaxParamStringLength + 1);
    // The larger of the node's size and the type's full size is taken, so a node still at size 0
    // gets enough room for a value.
    return uint16_t(std::max<int32_t>(Size, GetMaxFieldSize(Type, Node.GetParamSubType())));
  };
  size_t Total = 0;
  // Each parameter takes one has-value byte plus its room. Rooms of 4 and 21 bytes give a total of
  // 27, with offsets 0 and 5. The loop below must advance by the same amounts, or its spans would
  // run past the buffer.
  for (const TCairnExprToken* Node : Nodes) Total += 1 + size_t(RoomFor(*Node));
  RecordBuffer.assign(Total, 0);
  size_t Offset = 0;
  for (size_t I = 0; I < Nodes.size(); ++I) {
    const TCairnExprToken& Node = *Nodes[I];
    TCairnFieldDefinition Definition;
    Definition.FieldNum = uint16_t(I + 1);
    Definition.FieldName = "Param_" + std::to_string(I);
    Definition.DataType = Node.GetParamDataType();
    Definition.SubType = Node.GetParamSubType();
    Definition.DataSize = RoomFor(Node);
    if (Definition.DataType == dtDecimal) {
      Definition.Decimals = Node.DataDecimals();
      Definition.DataDecimals = Node.DataDecimals();
    }
    Definition.Offset = uint16_t(Offset);
    std::span<uint8_t> Value = std::span(RecordBuffer).subspan(Offset + 1, Definition.DataSize);
    Node.GetParamData(Value, BlobBuffers);
    uint8_t HasValue = Node.IsNull() ? 0 : 1;
    if (HasValue && Definition.DataType == dtString) {
      // An all-blank string is no value, unless the type keeps its blanks.
      size_t Length = 0;
      while (Length < Value.size() && Value[Length] != 0) ++Length;
      // "AB" with two trailing blanks is cut to length 2; three blanks alone shrink to length 0
      // and are reported as having no value. With subFixed the three blanks remain and count as a
      // value.
      if (Definition.SubType != subFixed)
        while (Length > 0 && Value[Length - 1] == ' ') Value[--Length] = 0;
      HasValue = Length > 0 ? 1 : 0;
    }
    RecordBuffer[Offset] = HasValue;
    Offset += 1 + Definition.DataSize;
    ParamDefinitions.push_back(std::move(Definition));
  }
  return uint16_t(Nodes.size());
}

int32_t TCairnStatementManager::SetStatementParameters(
    uint16_t ParamCount, std::span<const TCairnFieldDefinition> ParamDefinitions,
    std::span<const uint8_t> RecordBuffer, std::span<const std::vector<uint8_t>> BlobBuffers) {
  // The smallest of the three counts wins: surplus definitions are ignored, and parameters without
  // a definition keep the value they had.
  const size_t Count =
      std::min({size_t(ParamCount), FConstantParameters.size(), ParamDefinitions.size()});
  auto Refuse = [this](const TCairnFieldDefinition& Definition) {
    // The code after each Refuse relies on ExecuteError throwing. Parameters are handled one by
    // one, so a refusal at the third leaves the first two already changed and the copies not yet
    // updated.
    ExecuteError("Invalid value for parameter " + Definition.FieldName);
  };
  for (size_t I = 0; I < Count; ++I) {
    const TCairnFieldDefinition& Definition = ParamDefinitions[I];
    TCairnExprToken& Node = *FConstantParameters[I];
    const size_t Offset = Definition.Offset;
    if (Offset >= RecordBuffer.size()) Refuse(Definition);
    const bool IsNull = RecordBuffer[Offset] == 0;
    if (Definition.DataType == dtBlob) {
      // The nine bytes are the has-value byte, a 4-byte length and a 4-byte slot; at offset 10 the
      // buffer must hold at least 19 bytes.
      if (Offset + 9 > RecordBuffer.size()) Refuse(Definition);
      const uint32_t Length = GetU32LE(RecordBuffer, Offset + 1);
      const uint32_t Slot = GetU32LE(RecordBuffer, Offset + 5);
      std::span<const uint8_t> Bytes;
      if (!IsNull && Length > 0) {
        // Slots count from 1, so slot 1 reads BlobBuffers[0]. Slot 0 is refused only when a length
        // is claimed; a null or empty BLOB never gets here and keeps an empty span.
        if (Slot == 0 || Slot > BlobBuffers.size() || Length > BlobBuffers[Slot - 1].size())
          Refuse(Definition);
        Bytes = std::span<const uint8_t>(BlobBuffers[Slot - 1]).first(Length);
      }
      Node.SetDataType(Definition.DataType);
      Node.SetSubType(Definition.SubType);
      Node.SetDataDecimals(0);
      if (Definition.SubType == subMemo) {
        // A memo is stored with a closing zero: 5 bytes give size 6 and a zero at index 5, and an
        // empty memo has size 1. The size is set before the bytes are written, so the node has its
        // room first.
        Node.SetDataSize(int32_t(Bytes.size()) + 1);
        std::copy(Bytes.begin(), Bytes.end(), Node.Value());
        Node.Value()[Bytes.size()] = 0;
      } else {
        Node.SetDataSize(int32_t(Bytes.size()));
        std::copy(Bytes.begin(), Bytes.end(), Node.Value());
      }
      Node.SetIsNull(IsNull);
      continue;
    }
    const size_t Size = Definition.DataSize;
    const uint16_t MaxSize = GetMaxFieldSize(Definition.DataType, Definition.SubType);
    // A MaxSize of 0 means the type sets no limit of its own; the value must still lie wholly
    // inside the record buffer.
    if (Offset + 1 + Size > RecordBuffer.size() || (MaxSize != 0 && Size > MaxSize))
      Refuse(Definition);
    Node.SetDataType(Definition.DataType);
    Node.SetSubType(Definition.SubType);
    Node.SetDataSize(int32_t(Size));
    // DataDecimals takes precedence; Decimals is used when it is 0.
    Node.SetDataDecimals(Definition.DataDecimals ? Definition.DataDecimals : Definition.Decimals);
    Node.SetIsNull(IsNull);
    std::copy_n(RecordBuffer.begin() + std::ptrdiff_t(Offset + 1), Size, Node.Value());
  }
  // Copies are refreshed after all parameters are set, and all of them each time, taking type and
  // size as well as the bytes, because a new value may change the parameter's type.
  for (const auto& [Parameter, Copy] : FParameterCopies) {
    Copy->SetDataType(Parameter->DataType());
    Copy->SetSubType(Parameter->SubType());
    Copy->SetDataSize(Parameter->DataSize());
    Copy->SetDataDecimals(Parameter->DataDecimals());
    Copy->SetIsNull(Parameter->IsNull());
    const auto From = Parameter->ValueBuffer();
    const auto To = Copy->ValueBuffer();
    // The count is bounded by both buffers as well as by the data size, so neither side is overrun
    // if they differ.
    std::copy_n(From.begin(), std::min({From.size(), To.size(), size_t(Parameter->DataSize())}),
                To.begin());
  }
  return 0;
}

// ---- execution ----

bool TCairnStatementManager::ExecuteStatement(
    TCairnCursor*& ResultSet, uint16_t ParamCount,
    std::span<const TCairnFieldDefinition> ParamDefinitions, std::span<const uint8_t> RecordBuffer,
    std::span<const std::vector<uint8_t>> BlobBuffers, bool GenPlan, std::string& PlanText,
    bool SendProgress, bool SendDataLost, bool SendLog) {
  // The outputs are cleared before anything can throw, so a failed call leaves no stale cursor or
  // plan with the caller.
  ResultSet = nullptr;
  PlanText.clear();
  if (IsRemote())
    return RemoteExecute(ResultSet, ParamCount, ParamDefinitions, RecordBuffer, BlobBuffers,
                         GenPlan, PlanText, SendProgress, SendDataLost, SendLog);
  if (!FQueryManager || FStatementType == 0) ExecuteError("The statement has not been prepared");
  // The query reads this flag through GeneratePlan() and returns its lines through AddPlanEntry,
  // so the flag must be set and the old lines dropped before it runs.
  FGeneratePlan = GenPlan;
  FPlan.clear();
  // A ParamCount of 0 runs the statement with the values already in the nodes, such as those of
  // the previous execution.
  if (ParamCount != 0)
    SetStatementParameters(ParamCount, ParamDefinitions, RecordBuffer, BlobBuffers);
  bool Result = false;
  try {
    Result = FQueryManager->ExecuteQuery(ResultSet);
  } catch (const ECairnEngineError&) {
    // Handlers are tried in order, so the engine's errors and aborts must be caught ahead of the
    // general one to leave with their own type and code.
    throw;
  } catch (const EAbort&) {
    throw;
  } catch (const Exception& E) {
    // A value the evaluation cannot make (a floating overflow, a decimal beyond the currency
    // range) ends the statement as the engine's own execution error, which callers and a
    // server's client know how to report.
    ExecuteError(E.Message());
  }
  // Reached only when the query returns: after an exception the earlier figures remain and the
  // trigger is not called. A run the caller aborted returns false and still reports its time and
  // rows.
  FExecutionTime = FQueryManager->FExecutionTime;
  FRowsAffected = FQueryManager->FRowsAffected;
  // The text the trigger sees has its passwords masked, as every shown copy has.
  GetEngineManager().Events().SQLTrigger(&SessionManager(), &FDatabaseManager, FStatementType,
                                         FQueryManager->StatementText(), FExecutionTime,
                                         FRowsAffected);
  if (GenPlan)
    for (const std::string& Line : FPlan) PlanText += Line + "\r\n";
  return Result;
}

void TCairnStatementManager::SaveResultToTable(std::string_view NewDatabaseName,
                                               std::string_view NewTableName, bool SendProgress) {
  if (IsRemote()) {
    RemoteSaveResult(NewDatabaseName, NewTableName, SendProgress);
    return;
  }
  // Without a prepared query this does nothing and raises no error. SendProgress serves only the
  // remote request; the local call passes false.
  if (FQueryManager) FQueryManager->SaveResultToTable(NewDatabaseName, NewTableName, false);
}

}  // namespace cairn
