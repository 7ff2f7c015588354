#pragma once
// The query component: a dataset that runs SQL. Its SQL text holds one statement or several
// separated by ";"; each is prepared and run in turn by an engine statement
// (TCairnStatementManager), with ":name" references in the text held as parameters
// (TCairnParams). When the last statement that returns a result is a SELECT, its result cursor
// becomes the dataset's cursor: the source table itself (a live result) or a temporary result
// table (a canned one). The statement owns that cursor; the query only borrows it while open.
//
// Runs of several statements: empty statements (";;", blanks or comments after a ";") are
// skipped; parameter values are kept by name over the whole run; after the run Text and Params
// describe the first statement again. Opening a text whose last statement returns no result
// raises before that statement runs, so nothing runs that a retried open would run twice.
//
// A data source can act as master: its current record fills the unbound parameters of the same
// names, and the query runs again whenever the master moves.
//
// Thread contract: used by the thread that owns its session, like every dataset.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/data_set.h"
#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/field_defs.h"
#include "engine/access/dataset/provider.h"
#include "engine/access/engine.h"
#include "engine/access/engine_instance.h"
#include "engine/access/params.h"
#include "engine/sql/statement_manager.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnQuery;

inline constexpr std::string_view SNoSQLStatement = "No SQL statement available";

// The answer of the query-error event for the statement that failed.
enum TAbortAction : uint8_t { aaContinue, aaRetry, aaAbort };

using TAbortProgressNotify =
    std::function<void(TDataSet& Sender, uint16_t PercentDone, bool& Abort)>;
using TAbortErrorEvent =
    std::function<void(TDataSet& Sender, const std::exception& E, TAbortAction& Action)>;

// The query's link to its master: the master opening, closing or moving to another record runs
// the query again.
class TCairnQueryDataLink : public TDetailDataLink {
 public:
  explicit TCairnQueryDataLink(TCairnQuery& Query) : FQuery(Query) {}
  TDataSet* DetailDataSet() const override;

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* Field) override;
  void CheckBrowseMode() override;

 private:
  TCairnQuery& FQuery;
};

class TCairnQuery : public TCairnDBDataSet {
 public:
  // The database-use flags the query takes: flag 0 while its cursor is open (the core's), flag
  // 1 while it is prepared, flag 2 while a master's move runs it again.
  static constexpr int32_t CursorOpenFlag = 0;
  static constexpr int32_t PrepareFlag = 1;
  static constexpr int32_t RefreshFlag = 2;
  // The most parameter definitions one statement reports.
  static constexpr uint16_t MaxStatementParams = 1024;

  TCairnQuery();
  ~TCairnQuery() override;

  static std::string_view EngineVersion() { return CairnEngineVersion; }

  // ---- SQL text. Every change closes and unprepares the query (only a different text does)
  // and parses the first statement, with new parameters while ParamCheck is on.
  const TStringList& SQL() const { return FSQL; }
  void SetSQL(const TStringList& Value);
  // The lines of Value (split at CR, LF or CR LF) as the SQL text.
  void SetSQLText(std::string_view Value);
  // The whole text: every line followed by CR LF.
  std::string SQLText() const;
  void AddSQL(std::string_view Line);
  void ClearSQL();

  // ---- Parameters of the current statement
  TCairnParams& Params() { return FParams; }
  const TCairnParams& Params() const { return FParams; }
  // Copies values by name into the parameters there are; the collection is kept.
  void SetParams(const TCairnParams& Value) { FParams.AssignValues(Value); }
  int32_t ParamCount() const { return FParams.Count(); }
  TCairnParam& ParamByName(std::string_view Value) const { return FParams.ParamByName(Value); }
  bool ParamCheck() const { return FParamCheck; }
  void SetParamCheck(bool Value) { FParamCheck = Value; }

  // ---- Preparing
  bool Prepared() const { return FPrepared; }
  void SetPrepared(bool Value);
  // Takes the prepare flag (opening the database), then prepares the current statement.
  void Prepare();
  // Frees the statement, then lets the prepare flag go.
  void UnPrepare();
  TCairnStatementManager* StmtHandle() const { return FStmtHandle.get(); }
  // The current statement with "?" for every parameter reference.
  const std::string& Text() const { return FText; }
  TSQLStatementType SQLStatementType() const;
  // The statement's live-result flag; false without a statement.
  bool ResultIsLive() const;
  // The statement's table; '' without a statement.
  std::string TableName() const;
  // The statement's locale; 0 without a statement.
  uint32_t LocaleID() const;

  // ---- Running
  // Runs every statement; when the last result is a SELECT's, the dataset opens on it.
  void ExecSQL();
  int32_t RowsAffected() const { return FRowsAffected; }
  double ExecutionTime() const { return FExecutionTime; }
  bool GeneratePlan() const { return FGeneratePlan; }
  void SetGeneratePlan(bool Value) { FGeneratePlan = Value; }
  const TStringList& Plan() const { return FPlan; }
  bool RequestLive() const { return FRequestLive; }
  // Taken by the next preparation.
  void SetRequestLive(bool Value) { FRequestLive = Value; }
  int32_t MaxRowCount() const { return FMaxRowCount; }
  // Stored, and handed to a prepared statement at once.
  void SetMaxRowCount(int32_t Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // Writes the open result into a new table of that database.
  void SaveToTable(std::string_view NewDatabaseName, std::string_view NewTableName);

  // ---- Master
  // "Circular data links are not allowed" for a source that follows this query.
  void SetDataSource(TDataSource* Value);
  // The master fields whose names are parameters, and the fields of this query of those names.
  void GetDetailLinkFields(std::vector<TField*>& MasterFields, std::vector<TField*>& DetailFields);

  // ---- Provider support: the query's own answers.
  // The parameters as the provider's list (a copy, valid until the next call).
  const TParams* PSGetParams() override;
  // A non-empty list gives its values by name to the parameters; the dataset closes.
  void PSSetParams(const TParams& AParams) override;
  void PSExecute() override { ExecSQL(); }
  // A non-empty text becomes the SQL text.
  void PSSetCommandText(std::string_view CommandText) override;
  // The table the SQL text reads.
  std::string PSGetTableName() override;
  // The inherited answer, else an order of the SQL text's ORDER BY fields.
  std::unique_ptr<TIndexDef> PSGetDefaultOrder() override;

  // ---- Transfers on the open result
  void ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                   const TStringList* FieldsToImport, std::string_view DateFormat,
                   std::string_view TimeFormat, char DecSeparator) override;
  void ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                   const TStringList* FieldsToExport, std::string_view DateFormat,
                   std::string_view TimeFormat, char DecSeparator) override;
  void LoadFromStream(TStream& SourceStream) override;
  void SaveToStream(TStream& DestStream) override;

  // ---- Closing for a reset of the database: closes, then unprepares.
  void CloseForReset() override;
  bool SetDatabaseFlag(int32_t Flag, bool Value) override;

  // ---- Events
  void SetOnSQLChanged(TDataSetNotifyEvent Value) { FOnSQLChanged = std::move(Value); }
  void SetOnQueryProgress(TAbortProgressNotify Value) { FOnQueryProgress = std::move(Value); }
  void SetOnSaveProgress(TProgressNotify Value) { FOnSaveProgress = std::move(Value); }
  void SetOnGetParams(TDataSetNotifyEvent Value) { FOnGetParams = std::move(Value); }
  void SetBeforeExecute(TDataSetNotifyEvent Value) { FBeforeExecute = std::move(Value); }
  void SetAfterExecute(TDataSetNotifyEvent Value) { FAfterExecute = std::move(Value); }
  void SetOnQueryError(TAbortErrorEvent Value) { FOnQueryError = std::move(Value); }

 protected:
  TDataSource* GetDataSource() const override { return FDataLink.DataSource(); }
  bool GetCanModify() override { return TCairnDBDataSet::GetCanModify() && !FReadOnly; }
  std::unique_ptr<TCairnCursor> CreateHandle() override;
  // The cursor is the statement's: it is only let go.
  void DestroyHandle() override;

 private:
  friend class TCairnQueryDataLink;

  // The five text positions of the scan, and their copies from before the current statement.
  struct TTextPositions {
    int32_t Pos = 1;
    int32_t Line = 1;
    int32_t Column = 1;
    int32_t LastLine = 1;
    int32_t LastColumn = 1;
  };

  void SQLChanged();
  // Scans the next statement that is not empty from FSQLTextPos on.
  void ParseNextStatement(bool CreateParams);
  bool CreatesParams() const { return FParamCheck; }
  // Whether a statement that is not empty follows the current one; the scan state is kept.
  bool MoreStatements();
  void SetPreparedState(bool Value);
  void PrepareStatementText(const std::string& SQLText);
  // Runs the statements; the result cursor of the last statement that returned one, or none.
  // ForOpen: a last statement that returns no result is refused before it runs.
  TCairnCursor* ExecuteStatements(bool ForOpen);
  // Points the statement's callbacks at the events for its kind; answers the send flags.
  void SetStatementRelays(TCairnStatementManager& Statement, bool& SendProgress, bool& SendDataLost,
                          bool& SendLog);
  void RefreshParams();
  void BindMasterParams();
  // Rolls the database back when a START TRANSACTION of this run left a transaction open.
  void RollbackStatementTransaction(bool StatementTransaction);
  // Runs a file transfer on the open result with the progress relayed to Event; afterwards the
  // dataset shows the cursor's records again.
  void TransferWithProgress(const TProgressNotify& Event,
                            const std::function<void(bool SendProgress)>& Transfer);

  std::unique_ptr<TCairnStatementManager> FStmtHandle;
  // The text FStmtHandle was prepared with, and where it starts in the whole text.
  struct TStatementText {
    std::string Text;
    int32_t Line = 1;
    int32_t Column = 1;
  } FStmtText;
  TStringList FPlan;
  TStringList FSQL;
  bool FGeneratePlan = false;
  bool FPrepared = false;
  TCairnParams FParams;
  // The parameters as the statement takes them, packed again for every execution.
  std::vector<TCairnFieldDefinition> FPackedDefinitions;
  std::vector<uint8_t> FPackedRecord;
  std::vector<std::vector<uint8_t>> FPackedBlobs;
  TParams FPSParams;
  std::string FText;
  TTextPositions FSQLText;
  TTextPositions FSaveSQLText;
  std::string FWholeText;  // the SQL text as one string, lines ended by CR LF
  TCairnQueryDataLink FDataLink;
  bool FRequestLive = false;
  int32_t FMaxRowCount = -1;
  int32_t FRowsAffected = 0;
  double FExecutionTime = 0;
  bool FParamCheck = true;
  bool FReadOnly = false;
  bool FUseExistingHandle = false;
  TCairnCursor* FExistingHandle = nullptr;
  TDataSetNotifyEvent FOnSQLChanged;
  TAbortProgressNotify FOnQueryProgress;
  TProgressNotify FOnSaveProgress;
  TDataSetNotifyEvent FOnGetParams;
  TDataSetNotifyEvent FBeforeExecute;
  TDataSetNotifyEvent FAfterExecute;
  TAbortErrorEvent FOnQueryError;
};

}  // namespace cairn
