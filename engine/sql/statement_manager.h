#pragma once
// The engine's handle for one SQL statement of one database. The data-access layer creates one
// per statement it runs, prepares it with the statement's text, reads and sets its "?"
// parameters, executes it (again with new values as often as it likes) and receives the result
// cursor of a SELECT.
//
// In a local session the statement owns its expression parser, verifier, query manager and plan,
// and does the work in process. In a remote session it owns none of them: every operation is one
// request to the same statement on the server (requests 790 to 830), and a SELECT's result is
// read through a proxy database and cursor whose data stays on the server.
//
// Parameter values travel as field definitions over one record buffer: at each definition's
// offset a has-value byte, then the value. A BLOB value (and a string parameter longer than 512
// characters, which is presented as a memo) holds a 32-bit length and a 32-bit slot: the index
// + 1 of its bytes in the BLOB buffer list that goes with the record buffer (0 for none).
//
// Thread contract: one thread at a time, the thread of its session.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_verifier.h"
#include "engine/sql/query_manager.h"
#include "engine/storage/database_events.h"
#include "engine/storage/field_definition.h"
#include "engine/support/threads.h"

namespace cairn {

class TCairnCursor;
class TCairnDatabaseManager;
class TCairnRemoteSession;
class TCairnReplyReader;
class TCairnRequestBuilder;
class TCairnSessionManager;

class TCairnStatementManager : public TCairnHandleObject,
                               public TCairnQueryOwner,
                               public TCairnDatabaseStatement {
 public:
  // Remote: creates the server's statement (790). Both: registers with the database.
  explicit TCairnStatementManager(TCairnDatabaseManager& Owner);
  // Unregisters from the database, then resets.
  ~TCairnStatementManager() override;
  TCairnStatementManager(const TCairnStatementManager&) = delete;
  TCairnStatementManager& operator=(const TCairnStatementManager&) = delete;

  // ---- TCairnDatabaseStatement
  // Remote: frees the server's statement (820; failures are swallowed) and the remote result.
  // Local: frees the query manager, parser, verifier and plan. Both: the parameter list.
  void Reset() override;
  void SetStatementEventHandlers(const TCairnDatabaseEventHandlers& Handlers) override;

  // ---- Statements
  // Parses and prepares the text; the offsets are where the text starts in the caller's script
  // (errors are placed relative to them). Errors are 11949 with line and column, or the open and
  // rights errors of the tables.
  void PrepareStatement(std::string_view SQLText, int32_t SQLLineOffset = 1,
                        int32_t SQLColumnOffset = 1);
  // Runs the prepared statement, first taking the parameter values when ParamCount is not 0.
  // ResultSet: the result cursor of a SELECT, else null. PlanText: the plan when GenPlan. False
  // when the caller aborted through the abort-progress event (the rows so far stay).
  bool ExecuteStatement(TCairnCursor*& ResultSet, uint16_t ParamCount,
                        std::span<const TCairnFieldDefinition> ParamDefinitions,
                        std::span<const uint8_t> RecordBuffer,
                        std::span<const std::vector<uint8_t>> BlobBuffers, bool GenPlan,
                        std::string& PlanText, bool SendProgress = false, bool SendDataLost = false,
                        bool SendLog = false);
  // The parameters as definitions named "Param_0", "Param_1", ... (field numbers from 1) over a
  // record buffer; the count.
  uint16_t GetStatementParameters(std::vector<TCairnFieldDefinition>& ParamDefinitions,
                                  std::vector<uint8_t>& RecordBuffer,
                                  std::vector<std::vector<uint8_t>>& BlobBuffers) const;
  // Copies values into the parameter nodes; every offset, size and slot is checked against the
  // buffers first (11950 for one that does not fit). Returns 0.
  int32_t SetStatementParameters(uint16_t ParamCount,
                                 std::span<const TCairnFieldDefinition> ParamDefinitions,
                                 std::span<const uint8_t> RecordBuffer,
                                 std::span<const std::vector<uint8_t>> BlobBuffers);
  // The count, each definition, each value (a BLOB's bytes as a parameter of their own).
  static void PackParameters(TCairnRequestBuilder& Request, uint16_t ParamCount,
                             std::span<const TCairnFieldDefinition> ParamDefinitions,
                             std::span<const uint8_t> RecordBuffer,
                             std::span<const std::vector<uint8_t>> BlobBuffers);
  void SaveResultToTable(std::string_view NewDatabaseName, std::string_view NewTableName,
                         bool SendProgress = false);

  // ---- TCairnQueryOwner
  TCairnExprParser& ExpressionParser() override { return *FExpressionParser; }
  TCairnExprVerifier& ExpressionVerifier() override { return *FExpressionVerifier; }
  TCairnDatabaseManager* DatabaseManager() const override { return &FDatabaseManager; }
  void AddConstantParameter(TCairnExprToken* Parameter) override;
  void AddParameterCopy(const TCairnExprToken* Parameter, TCairnExprToken* Copy,
                        bool Replaces = false) override;
  bool IsServer() const override;
  void DoCheckRights(TCairnDatabaseManager* DatabaseManager, TDatabaseRight RightToCheck) override;
  bool GeneratePlan() const override { return FGeneratePlan; }
  void AddPlanEntry(std::string Entry) override { FPlan.push_back(std::move(Entry)); }
  void DoAbortProgress(uint16_t PercentDone, bool& Abort) override;
  void DoProgress(uint16_t PercentDone) override;
  void DoSteppedProgress(std::string_view Step, uint16_t PercentDone) override;
  void DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue,
                  bool& StopAsking) override;
  void DoLog(std::string_view LogMessage) override;
  bool AnswersDataLoss() const override { return static_cast<bool>(FOnDataLost); }
  using TCairnQueryOwner::ExecuteError;

  // ---- Properties
  TCairnSessionManager& SessionManager() const;
  std::string ProperDatabaseName() const;
  // 0 unless a SELECT was prepared; then the result cursor's locale.
  uint32_t LocaleID() const;
  int32_t ProgressPercent() const;
  int32_t RemoteEngineVersion() const;
  bool IsRemote() const;
  bool IsEncrypted() const;
  bool Connected() const;
  int32_t RemoteID() const { return FRemoteID; }
  int32_t MaxNumOfRows() const { return FMaxNumOfRows; }
  void SetMaxNumOfRows(int32_t Value);
  bool WantLiveResult() const { return FWantLiveResult; }
  void SetWantLiveResult(bool Value) { FWantLiveResult = Value; }
  // Remote: the proxy cursor; local: the query manager's result cursor, or null.
  TCairnCursor* ResultCursor() const;
  uint8_t StatementType() const { return FStatementType; }
  double ExecutionTime() const { return FExecutionTime; }
  bool IsLiveResult() const { return FIsLiveResult; }
  bool InplaceResult() const { return FInplaceResult; }
  bool SelectAllColumns() const { return FSelectAllColumns; }
  const std::string& TableName() const { return FTableName; }
  int32_t RowsAffected() const { return FRowsAffected; }
  int32_t ParametersCount() const { return FParametersCount; }
  const std::vector<std::string>& Plan() const { return FPlan; }
  // The statement's query manager (local only; null before the first prepare).
  TCairnQueryManager* QueryManager() const { return FQueryManager.get(); }
  // The parameter nodes in the order of the "?" marks.
  const std::vector<TCairnExprToken*>& ConstantParameters() const { return FConstantParameters; }

  void SetOnAbortProgress(TCairnAbortProgressEvent Value) { FOnAbortProgress = std::move(Value); }
  void SetOnProgress(TCairnProgressEvent Value) { FOnProgress = std::move(Value); }
  void SetOnSteppedProgress(TCairnSteppedProgressEvent Value) {
    FOnSteppedProgress = std::move(Value);
  }
  void SetOnDataLost(TCairnDataLostEvent Value) { FOnDataLost = std::move(Value); }
  void SetOnLog(TCairnLogEvent Value) { FOnLog = std::move(Value); }

 private:
  void CreateLocalObjects();
  // After preparation: a text parameter takes the size of the column it was typed from.
  void GiveParametersTheirRoom();
  void FreeRemoteParameters();
  // The remote branches (statement_remote.cpp).
  TCairnRemoteSession& Connection() const;
  void RemoteCreate();
  void RemoteFree() noexcept;
  void RemotePrepare(std::string_view SQLText, int32_t SQLLineOffset, int32_t SQLColumnOffset);
  bool RemoteExecute(TCairnCursor*& ResultSet, uint16_t ParamCount,
                     std::span<const TCairnFieldDefinition> ParamDefinitions,
                     std::span<const uint8_t> RecordBuffer,
                     std::span<const std::vector<uint8_t>> BlobBuffers, bool GenPlan,
                     std::string& PlanText, bool SendProgress, bool SendDataLost, bool SendLog);
  void RemoteSaveResult(std::string_view NewDatabaseName, std::string_view NewTableName,
                        bool SendProgress);
  void CloseRemoteResult() noexcept;
  void OpenRemoteResult(TCairnReplyReader& Reply);
  // One request of the remote pattern: a reply whose request may have reached the server is
  // never answered by sending it again (11276).
  void RemoteRequest(uint16_t RequestCode, const std::function<void(TCairnRequestBuilder&)>& Pack,
                     const std::function<void(TCairnReplyReader&)>& Unpack);
  std::span<const uint8_t> ReceiveReply(bool& HandlerFailed);
  void ServeCallback(uint16_t CallbackType, TCairnReplyReader& Reply);

  TCairnDatabaseManager& FDatabaseManager;
  int32_t FRemoteID = 0;
  std::unique_ptr<TCairnQueryManager> FQueryManager;
  std::unique_ptr<TCairnExprParser> FExpressionParser;
  std::unique_ptr<TCairnExprVerifier> FExpressionVerifier;
  int32_t FParametersCount = 0;
  std::vector<TCairnExprToken*> FConstantParameters;
  // Further nodes of the trees that take a parameter's value: (parameter, copy), not owning.
  std::vector<std::pair<const TCairnExprToken*, TCairnExprToken*>> FParameterCopies;
  // The parameter nodes a server sent (remote only).
  std::vector<TCairnExprTree> FRemoteParameters;
  TCairnAbortProgressEvent FOnAbortProgress;
  TCairnProgressEvent FOnProgress;
  TCairnSteppedProgressEvent FOnSteppedProgress;
  TCairnDataLostEvent FOnDataLost;
  TCairnLogEvent FOnLog;
  uint8_t FStatementType = 0;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  int32_t FMaxNumOfRows = -1;
  bool FIsLiveResult = false;
  bool FInplaceResult = false;
  bool FSelectAllColumns = false;
  std::string FTableName;
  int32_t FRowsAffected = 0;
  std::string FRemoteResultDatabaseManagerName;
  TCairnDatabaseManager* FRemoteResultDatabaseManager = nullptr;
  std::unique_ptr<TCairnCursor> FRemoteResultCursor;
  bool FGeneratePlan = false;
  std::vector<std::string> FPlan;
};

}  // namespace cairn
