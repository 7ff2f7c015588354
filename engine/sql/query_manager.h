#pragma once
// One parsed SQL statement, or one sub-select or one member of a UNION, INTERSECT or EXCEPT chain,
// with everything preparation and execution need: the statement kind, the element lists, the
// clause flags and options the parsers set, the definitions built for table statements and the
// result. The statement manager owns the top query manager; nested ones hang below it in the
// sub-query and merge-query lists and point back through FParentQuery.
//
// The statement parsers are methods of this class (query_parse_*.cpp): they read the token stream
// of the statement's expression parser, hand whole expressions to its grammar, and check only
// syntax and correlation names. The parsed statement is kept in public members named as the
// statement layer knows them: the parsers write them, preparation and execution read them.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_parser.h"
#include "engine/expr/expr_tree.h"
#include "engine/expr/expr_verifier.h"
#include "engine/sql/digest_set.h"
#include "engine/sql/row_plan.h"
#include "engine/sql/source_table.h"
#include "engine/sql/spill_sort.h"
#include "engine/sql/statement_elements.h"
#include "engine/storage/data_file.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/table_manager.h"
#include "engine/support/base_object.h"
#include "engine/support/string_list.h"

namespace cairn {

class TCairnDatabaseManager;
class TCairnKeySearch;
class TCairnSessionManager;
struct TCairnAggregateValue;
struct TCairnFoldSlot;

// Statement kinds; the numbers are passed on to the data-access layer unchanged.
enum TCairnQueryType : uint8_t {
  qtSelect = 1,
  qtInsert = 2,
  qtUpdate = 3,
  qtDelete = 4,
  qtCreateTable = 5,
  qtAlterTable = 6,
  qtEmptyTable = 7,
  qtOptimizeTable = 8,
  qtExportTable = 9,
  qtImportTable = 10,
  qtVerifyTable = 11,
  qtRepairTable = 12,
  qtUpgradeTable = 13,
  qtDropTable = 14,
  qtRenameTable = 15,
  qtCreateIndex = 16,
  qtDropIndex = 17,
  qtStartTransaction = 18,
  qtRollback = 19,
  qtCommit = 20,
  qtBackup = 21,  // named and checked, but no statement produces it
  qtRestore = 22,
};

// The result names given so far in one naming pass over the select list, compared without
// regard to case, with RecordID and RecordHash always taken.
class TCairnResultNames {
 public:
  void Add(std::string_view Name);
  bool Taken(std::string_view Name) const;
  // Base, or the first of Base + "_1", "_2", ... (cut to 60 characters) not taken.
  std::string Unique(const std::string& Base);

 private:
  std::unordered_set<std::string> FTaken;  // upper-cased
  // Per base, the suffix numbers up to this one are known taken.
  std::unordered_map<std::string, int32_t> FTried;
};

// What a query manager needs of the statement that owns it. The statement manager implements it;
// every query manager of one statement shares it.
class TCairnQueryOwner {
 public:
  // The statement's parser and verifier, set up with its error code and database name.
  virtual TCairnExprParser& ExpressionParser() = 0;
  virtual TCairnExprVerifier& ExpressionVerifier() = 0;
  // The statement's database; null when the statement has none.
  virtual TCairnDatabaseManager* DatabaseManager() const = 0;
  // Appends a "?" node to the statement's parameter list (not owning), in the order of the text.
  virtual void AddConstantParameter(TCairnExprToken* Parameter) = 0;
  // A node the statement's trees hold beside a registered "?" node, which takes its value: a copy
  // of it, or its replacement when Replaces is set (the registered node is freed).
  virtual void AddParameterCopy(const TCairnExprToken* Parameter, TCairnExprToken* Copy,
                                bool Replaces = false) {}
  // The session serves a remote client on a server engine (the session's IsServer).
  virtual bool IsServer() const = 0;
  // Raises the server's rights error when the session's user lacks the right on the database
  // (the session's DoCheckRights).
  virtual void DoCheckRights(TCairnDatabaseManager* DatabaseManager,
                             TDatabaseRight RightToCheck) = 0;

  // What execution reports back. A statement without these (a test's) plans nothing and hears
  // no progress.
  // A plan is wanted for this execution.
  virtual bool GeneratePlan() const { return false; }
  // One entry of the plan, already wrapped.
  virtual void AddPlanEntry(std::string Entry) {}
  virtual void DoAbortProgress(uint16_t PercentDone, bool& Abort) {}
  virtual void DoProgress(uint16_t PercentDone) {}
  virtual void DoSteppedProgress(std::string_view Step, uint16_t PercentDone) {}
  virtual void DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue,
                          bool& StopAsking) {}
  virtual void DoLog(std::string_view LogMessage) {}
  // Somebody answers DoDataLost: without that a table operation must not take a loss as agreed.
  virtual bool AnswersDataLoss() const { return false; }
  // Engine error 11950 with the message, naming the statement's database.
  [[noreturn]] void ExecuteError(std::string_view ErrorMessage) const;

 protected:
  ~TCairnQueryOwner() = default;
};

// The plan's word for an optimisation level: "OPTIMIZED", "PARTIALLY-OPTIMIZED", "UN-OPTIMIZED".
const char* LevelWord(TCairnOptimizeLevel Level);

// The right a statement kind needs on a database; none for the transaction statements.
std::optional<TDatabaseRight> StatementKindRight(uint8_t QueryType);

class TCairnQueryManager : public TCairnBaseObject,
                           public TCairnExprParserOwner,
                           public TCairnSubSelectSource {
 public:
  explicit TCairnQueryManager(TCairnQueryOwner& Owner);
  ~TCairnQueryManager() override;
  TCairnQueryManager(const TCairnQueryManager&) = delete;
  TCairnQueryManager& operator=(const TCairnQueryManager&) = delete;

  // ---- properties ----
  TCairnQueryOwner& StatementManager() const { return *FStatementManager; }
  TCairnDatabaseManager* DatabaseManager() const { return FStatementManager->DatabaseManager(); }
  TCairnSessionManager* SessionManager() const;
  TCairnQueryManager* ParentQuery() const { return FParentQuery; }
  uint8_t QueryType() const { return FQueryType; }
  // The first source table, or null.
  TCairnSourceTable* MasterSourceTable() const;
  bool IsLiveResult() const { return FLiveResult; }
  // A live lookup's filter stays on its driver for the next execution's value.
  bool KeepsLookupFilter() const { return FKeptLookup.Filter != nullptr; }
  const std::string& StatementText() const { return FStatementText; }
  bool IsServerSession() const { return FStatementManager->IsServer(); }
  // The database a table written without a path lives in: the statement database's name on a
  // server, "Memory" for the in-memory database, else its directory.
  std::string StatementDatabaseName() const;

  // ---- life cycle ----
  TCairnQueryManager* AddSubQuery(std::unique_ptr<TCairnQueryManager> NewSubQuery);
  TCairnQueryManager* AddMergeQuery(std::unique_ptr<TCairnQueryManager> NewMergeQuery);
  // Unless the result is in place (then the cursor is a source table's own), closes and frees the
  // result cursor; closes the result database through its session. Both references are cleared
  // even when closing fails.
  void CloseResult();
  // Takes over the result's database (one use) and cursor; an in-place result's cursor stays the
  // source table's.
  void SetResult(TCairnDatabaseManager* DatabaseManager, TCairnCursor* Cursor, bool InPlace);
  void FreeFieldDefinitions();
  void FreeIndexDefinitions();
  void ClearJoins();

  // On a server session asks the session for the right the statement kind needs on the
  // database; nothing on a local session and for the transaction statements.
  void CheckRights(TCairnDatabaseManager* DatabaseManager);
  // "SELECT" ... "RESTORE"; "UNKNOWN" for any other code.
  static std::string GetStatementKindName(uint8_t QueryType);

  // ---- parsing ----
  // Parses one statement from the parser's current token (the statement manager has loaded the
  // text and read the first token). CallingQuery is the query a sub-select or merge member belongs
  // to, null for the statement itself. Nothing is done while the query is open. Errors are
  // engine error 11949 with the parser's message, line and column.
  void ParseQuery(TCairnQueryManager* CallingQuery);

  // ---- preparation (query_prepare.cpp) ----
  // Prepares the sub-queries, then the merge members, then this query by its kind: tables
  // opened, names and expressions resolved and type-checked, the result decided (live or canned)
  // and, for a canned SELECT, its table created; table statements get their target and the
  // definitions they build. Errors are 11949 at the offending element, or the open and rights
  // errors of the tables.
  void PrepareQuery();

  // ---- execution (query_execute.cpp) ----
  // Runs the prepared statement; ResultSet is the result cursor of a SELECT (the query's own
  // object), null otherwise. False when the caller aborted through the progress event.
  bool ExecuteQuery(TCairnCursor*& ResultSet);
  // Copies the result, data and indexes, to a new table.
  void SaveResultToTable(std::string_view NewDatabaseName, std::string_view NewTableName,
                         bool SendProgress);
  [[noreturn]] void ExecuteError(std::string_view ErrorMessage) const;
  TCairnCursor* ResultCursor() const { return FResultCursor; }
  bool GeneratePlan() const { return FStatementManager->GeneratePlan(); }
  // Appends one plan entry: a text over 80 characters is broken after the last blank, comma,
  // hyphen or line break before the limit (never inside quotes), its pieces joined by CR LF.
  void AddPlanLine(std::string_view Text = {});
  // The pieces AddPlanLine joins.
  static std::vector<std::string> WrapPlanText(std::string_view Text);

  // ---- INSERT, UPDATE and DELETE (query_change.cpp) ----
  // Each writes through the target's cursor; outside a transaction in one of its own, restricted
  // to the target and committed every FCommitInterval rows. False when the caller aborted
  // through the progress event.
  bool ExecuteInsertValues();
  bool ExecuteInsertSelect();
  bool ExecuteUpdate();
  bool ExecuteDelete();
  // The value without a record (INSERT ... VALUES), on the current source records (UPDATE), or
  // on a row of the SELECT's result (INSERT ... SELECT), with the query's locale.
  void EvaluateConstantValue(TCairnExprToken& Value);
  void EvaluateRowValue(TCairnExprToken& Value);
  void EvaluateSubQueryValue(TCairnExprToken& Value, std::span<const uint8_t> RecordBuffer);
  // Every cursor of the statement on the target's table stops detecting other users' changes
  // (on) or detects them again.
  void SetNoChangeDetection(bool On);

  // ---- definition, maintenance and transaction statements (query_definition.cpp) ----
  void ExecuteCreateTable();
  void ExecuteCreateIndex();
  void ExecuteAlterTable();
  void ExecuteEmptyTable();
  void ExecuteOptimizeTable();
  void ExecuteExportTable();
  void ExecuteImportTable();
  // The COLUMNS of EXPORT and IMPORT; none for every field.
  std::vector<std::string> ColumnNames() const;
  void ExecuteVerifyTable();
  void ExecuteRepairTable();
  void ExecuteUpgradeTable();
  void ExecuteDropTable();
  void ExecuteRenameTable();
  void ExecuteDropIndex();
  void ExecuteStartTransaction();
  void ExecuteRollback();
  void ExecuteCommit();

  // ---- select-list resolution and lookups (query_columns.cpp) ----
  void ValidateSelectColumns();
  // The result name: the requested one (its last 60 characters), else one derived from the
  // calculation and the source column; made unique against RecordID, RecordHash and the names
  // of the columns before this one (Earlier) by "_" and a counter.
  std::string MakeResultColumnName(const std::string* SourceName, std::string_view RequestedName,
                                   TCairnResultNames& Earlier,
                                   TCairnResultCalculation Calculation) const;
  static std::string AddNameSuffix(std::string_view Base, std::string_view Number);
  TCairnSourceTable* FindSourceTableForField(std::string_view AliasName, std::string_view FieldName,
                                             int32_t& FieldNum, bool AllowAll) const;
  TCairnSourceTable* FindSourceTableByAlias(std::string_view AliasName) const;
  TCairnResultField* FindResultColumn(bool IncludeAggregates, std::string_view Name,
                                      uint16_t& ResultNum, std::string_view AliasName) const;
  TCairnResultField* FindResultColumnByExpression(const TCairnExprToken* Expression) const;
  // Column resolvers for the verifier: false when the column cannot be bound.
  bool ResolveValueField(TCairnExprToken& Token);
  bool ResolveQueryField(TCairnExprToken& Token);
  bool ResolveHavingField(TCairnExprToken& Token);
  bool ResolveResultField(TCairnExprToken& Token);

  // ---- WHERE optimisation and plan text (query_where.cpp) ----
  // The query's part of the WHERE condition in one pass: true installs what the indexes serve,
  // false the rest.
  void ApplyWhereClause(bool OptimizedOnly);
  // The table names a condition references, joined by ";"; true when it mixes tables.
  bool GetReferencedAliases(TCairnExprToken* Node, std::string& Aliases);
  // False when the two sets differ.
  static bool CombineAliases(std::string_view First, std::string_view Second,
                             std::string& Combined);
  void AddScanExpression(TCairnExprToken* Node);
  void AddTempScanExpression(TCairnExprToken* Node);
  void AddWhereCondition(TCairnExprToken* Node);
  bool ScanExpressionTrue();
  bool TempScanExpressionTrue();
  void VerifyWhereExpression(bool AllowUnknownTypes, bool SetupParameters);
  void VerifyScanExpression(bool AllowUnknownTypes, bool SetupParameters);

  // ---- value access for expressions ----
  // The node's column from the current record of the source table it is bound to; NULL when
  // it is bound to none.
  void ReadSourceFieldValue(TCairnExprToken& Token);
  // The node's column of the result table from the record buffer.
  void ReadResultFieldValue(TCairnExprToken& Token, std::span<const uint8_t> RecordBuffer);
  TCairnFieldValueCallback SourceFieldReader();
  // Narrows a join's target to the records its condition can match for the current records of
  // the other tables (a filter on the target's cursor where the condition allows one).
  void InitializeJoinFilter(TCairnJoin& Join);
  // How the join's side Source is read from another table's record without evaluating it, where
  // its shape allows (TCairnJoin::TStoredSource); Key is the searched column.
  TCairnJoin::TStoredSource StoredKeySource(const TCairnJoin& Join, const TCairnExprToken& Source,
                                            const TCairnFieldDefinition& Key) const;
  // The records between a range join's two bounds for the current records of the other tables.
  void InitializeJoinRange(TCairnJoin& Join, TCairnKeySearch& Search);

  // ---- set operations (query_sets.cpp) ----
  // Folds the merge members' results into this query's result table, left to right; TOP applies
  // to the merged rows. 11950 "Internal error: type mismatch ..." for a value that does not
  // convert to the first query's column; the rows merged so far stay.
  void MergeResults();
  // The temporary "Merge" index on the record hash (unique but for the ALL kinds); records whose
  // hash an earlier record has are removed while it is built. The result cursor then uses it.
  void AddMergeIndex(TCairnMergeType MergeType);
  void DeleteMergeIndex();

  // ---- IN sub-selects (query_subselect.cpp) ----
  // Called on the sub-select's query for each evaluation of its IN or NOT IN node: the first
  // call of an execution installs an equality filter on the result cursor, later calls only fold
  // its constant again from the outer value.
  void BuildSubSelectFilter(TCairnExprToken& InExpToken) override;
  int64_t GetSubSelectRecordCount() override;
  // The filter condition: the sub-select's column equal to the outer value, converted to the
  // column's type; the constant folds again from FSubSelectValue.
  TCairnExprTree BuildSubSelectFilterTokens(TCairnExprToken& InExpToken);
  // While a SELECT executes, nothing changes the sub-select's rows: an integer, date or time
  // column's values are read once into a set that answers each outer value of the same kind.
  // False (the filter answers) for any other column, outer value, NULL, statement or plan.
  bool AnswerSubSelectFromKeys(TCairnExprToken& InExpToken);
  // The set of the sub-select's values, read at its first use in the execution; null when its
  // column and the outer type are not of one whole-number kind, or the set is not used.
  // The values come sorted, each once.
  const std::vector<int64_t>* SubSelectKeys(uint8_t OuterType);
  // A canned SELECT whose scan condition needs an IN (sub-select) on an indexed column of the
  // driver, and whose sub-select has few values for the driver's rows: the key search of those
  // values in that index, which the candidate rows then walk; null otherwise.
  std::unique_ptr<TCairnKeySearch> ProbeSubSelectValues();
  // A single-table UPDATE or DELETE whose WHERE condition is key ranges of one index of its
  // target: the condition is kept to be tested on each row (not made a filter with bitmaps of
  // the table's records) and its copy with the optimiser's levels noted here; true when taken.
  bool TakeChangeRange(TCairnExprToken* Node, TCairnSourceTable& Table);
  // The key search of that condition's ranges, the records in record order; null without one.
  std::unique_ptr<TCairnKeySearch> ProbeChangeRange();

  // ---- the expression parser's owner ----
  // The statement's parser may be made with any query manager of the statement as its owner
  // (the top one, which lives as long as the parse): these calls act on the queries they are
  // given, not on this one.
  void AddConstantParameter(TCairnExprToken* Parameter) override;
  void AddParameterCopy(const TCairnExprToken* Parameter, TCairnExprToken* Copy) override;
  TCairnBaseObject* CreateSubSelect(TCairnBaseObject* ObjectContext) override;
  void ParseSubSelect(TCairnBaseObject* SubQuery, TCairnBaseObject* CallingQuery) override;
  std::string SubSelectStatementText(TCairnBaseObject* SubQuery) override;

  // ---- the parsed statement ----
  TCairnQueryOwner* FStatementManager;
  TCairnQueryManager* FParentQuery = nullptr;
  std::vector<std::unique_ptr<TCairnQueryManager>> FSubQueries;  // sub-selects, INSERT ... SELECT
  std::vector<std::unique_ptr<TCairnQueryManager>>
      FMergeQueries;  // members after UNION and the like
  bool FIsOpen = false;
  uint8_t FQueryType = 0;
  bool FNoCaseIndex = false;  // NOCASE written in front of INDEX
  bool FUniqueIndex = false;  // UNIQUE written in front of INDEX
  bool FUsingParentheses = false;
  double FExecutionTime = 0;
  bool FWantLiveResult = false;
  int32_t FRowsAffected = 0;
  int32_t FMaxNumOfRows = -1;
  bool FDistinctResult = false;
  bool FHasAggregateCalcs = false;
  bool FHasAvgs = false;
  bool FHasStdDevs = false;
  bool FHasRunSums = false;
  bool FHasExpressions = false;
  bool FHasBlobExpressions = false;
  bool FHasScanExpressions = false;
  bool FHasTempScanExpressions = false;
  bool FJoinedResult = false;
  bool FNoJoinOptimizations = false;
  bool FJoinOptimizeCosts = false;
  bool FNoWhereJoins = false;
  // A WHERE comparison moved a table under another: the cartesian links are laid again.
  bool FRelinkCartesianJoins = false;
  bool FHasWhereExpression = false;
  bool FHasHavingExpression = false;
  bool FOrderedResult = false;
  bool FAutoOrderedResult = false;
  bool FOrderByExistingIndex = false;
  uint8_t FOrderByIndexPos = 0;
  // The table whose index FOrderByIndexPos is: the driver it was chosen for.
  TCairnSourceTable* FOrderByIndexTable = nullptr;
  bool FOrderByContainsExpressions = false;
  std::vector<std::unique_ptr<TCairnOrderByField>> FOrderByFields;
  bool FOrderByCaseInsensitive = false;
  bool FGroupedResult = false;
  std::vector<std::unique_ptr<TCairnGroupByField>> FGroupByFields;
  bool FSingleRowResult = false;
  // The one row of such a result as it is built, and the stored one read back to compare with
  // it: kept, so that an execution allocates neither.
  std::vector<uint8_t> FSingleGroupRow;
  std::vector<uint8_t> FStoredSingleRow;
  // The slot the stored row was last found in, and the record its bytes are fetched into when
  // the cache does not hold them (of no file: it outlives any table the result reopens).
  int32_t FStoredSingleRowNumber = 0;
  TCairnRecord FStoredSingleScratch{nullptr};
  bool FSimpleFunctionResult = false;
  uint8_t FSimpleFunctionIndexPos = 0;
  bool FHavingResult = false;
  bool FLiveResult = false;
  bool FInPlaceResult = false;
  TCairnSubSelectType FSubSelectType = stNone;
  TCairnMergeType FMergeType = mtNone;
  std::string FResultTableName;     // INTO, and the target of every table statement
  std::string FNewResultTableName;  // RENAME TABLE
  bool FResultExclusive = false;    // EXCLUSIVE on EXPORT and IMPORT
  std::string FResultIndexName;     // OPTIMIZE ... ON, DROP INDEX
  std::string FResultFile;          // EXPORT, IMPORT
  char FDelimiter = 0;
  bool FHeaders = false;
  std::unique_ptr<TStringList> FFields;  // COLUMNS; made on first use
  std::string FDateFormat = "yyyy-mm-dd";
  std::string FTimeFormat = "hh:mm:ss.zzz ampm";
  char FDecSeparator = '.';
  bool FForceIndexRebuild = false;
  TCairnDatabaseManager* FResultDatabaseManager = nullptr;
  TCairnCursor* FResultCursor = nullptr;  // owned unless the result is in place
  bool FHasBlobFields = false;
  std::vector<std::unique_ptr<TCairnSourceTable>> FSourceTables;  // in the order written
  std::vector<std::unique_ptr<TCairnSourceTable>> FExtraTables;
  std::vector<TCairnSourceTable*> FLastSmallestTable;
  std::vector<std::unique_ptr<TCairnJoinExpression>> FJoinExpressions;
  std::vector<std::unique_ptr<TCairnResultField>> FResultFields;
  std::vector<TCairnResultField*> FHiddenResultFields;
  std::vector<std::unique_ptr<TCairnUpdateField>> FUpdateFields;
  std::vector<std::unique_ptr<TCairnUpdateValue>>
      FUpdateValues;  // the n-th belongs to the n-th field
  std::vector<std::unique_ptr<TCairnCreateField>> FCreateFields;
  std::vector<std::unique_ptr<TCairnCreateIndex>> FCreateIndexes;
  std::unique_ptr<TCairnCreateIndex> FCreateTextIndex;
  // This execution's COUNT(*) counted from index keys (CountWhereKeys).
  std::optional<int32_t> FWhereKeyCount;
  bool FWhereCostSet = false;
  int64_t FTotalWhereCost = 0;
  TCairnExprTree FWhereExpressionTokens;
  TCairnExprTree FHavingExpressionTokens;
  TCairnExprTree FScanExpressionTokens;
  TCairnExprTree FTempScanExpressionTokens;
  int32_t FSubSelectFilterHandle = 0;
  // The outer value an IN node compared last; the sub-select filter's constant folds from it.
  TCairnExprTree FSubSelectValue;
  // The sub-select's values as a set (AnswerSubSelectFromKeys): not yet read, read, or not to be
  // used in this execution; and whether the last outer value was found in it.
  enum TSubSelectKeysState : uint8_t { skUnread, skRead, skUnused };
  TSubSelectKeysState FSubSelectKeysState = skUnread;
  std::vector<int64_t> FSubSelectKeys;  // sorted, each once
  // Values that lie close together are also bits from the least of them on, which answer an
  // outer value at once and put the values in order without a sort; empty otherwise.
  std::vector<uint64_t> FSubSelectKeyBits;
  int64_t FSubSelectKeyLeast = 0;
  bool SubSelectKeyHeld(int64_t Value) const;
  // SubSelectKeys's values of a live result's column read from the keys of an index whose first
  // field it is, into FSubSelectKeys (and FSubSelectHasNull); false, nothing read, where they
  // cannot be.
  bool ReadSubSelectKeysFromIndex(const TCairnResultField& Column, TCairnCursor& Result);
  bool FSubSelectHasNull = false;  // the values read held a NULL
  std::optional<bool> FSubSelectKeyFound;
  // A scan condition that is one IN (sub-select) on a stored whole-number column of the driver
  // and nothing else: that sub-select and the column, so that each candidate row is judged from
  // the sub-select's set of values as the evaluation would judge it, without evaluating the
  // condition. Set by ProbeSubSelectValues for the rows of its run; null otherwise.
  TCairnQueryManager* FScanSubQuery = nullptr;
  // TakeChangeRange's condition (the WHERE node it took, and its copy whose ranges the keys are
  // read from) and, while the rows are changed, the key search the candidate rows walk.
  const TCairnExprToken* FChangeRangeNode = nullptr;
  TCairnExprTree FChangeRangeCondition;
  // The condition's copy each row found is tested by, unless the keys decide it exactly and no
  // other session can change a row between the keys' walk and its change (see
  // ChangeCandidateRows); then the rows found are the rows it holds for.
  TCairnExprTree FChangeRangeTest;
  bool FChangeRangeExact = false;
  TCairnKeySearch* FChangeProbe = nullptr;
  const TCairnFieldDefinition* FScanSubField = nullptr;
  // The judgement of the candidate row so; none when the condition must be evaluated (a NULL
  // value, a sub-select whose set is not used).
  std::optional<bool> ScanSubSelectHeld();
  // The filter a lookup (a WHERE of one "=" between a column and a parameter, LookupParameter)
  // left on its driver: the next execution puts its value into that filter instead of dropping
  // it and making it again from a fresh copy of the condition. Kept only while the driver holds
  // that one filter and nothing else.
  struct TKeptLookupFilter {
    const TCairnFilter* Filter = nullptr;
    const TCairnExprToken* Tree = nullptr;
    const TCairnExprToken* Parameter = nullptr;  // the WHERE's own parameter node
    uint8_t ParameterType = 0;
    // The rest of the parameter's attributes as the WHERE was verified with them: a value bound
    // with the same ones verifies the same, and the verification is not done again.
    uint8_t ParameterSubType = 0;
    int32_t ParameterSize = 0;
    int32_t ParameterDecimals = 0;
    // The table's definitions it was made for (KeptTableState): the index it reads is named by
    // its position.
    std::array<uint64_t, 4> Table{};
  };
  TKeptLookupFilter FKeptLookup;
  // The filter a canned result's WHERE (any condition of its single source table that became
  // that table's one filter, with nothing left for the rows, KeptWhereShape) left on its driver:
  // its plan depends only on the statement and the table's indexes, so the next execution puts
  // the parameters' new values into it (and finds its records again) instead of copying the
  // condition and weighing its costs anew. Kept while the driver holds that one filter, the
  // parameters are bound with the attributes the WHERE was verified with, and the table's field
  // and index definitions are as they were (KeptTableState).
  struct TKeptWhereFilter {
    const TCairnFilter* Filter = nullptr;
    const TCairnExprToken* Tree = nullptr;
    struct TParameter {
      const TCairnExprToken* Node = nullptr;
      uint8_t Type = 0;
      uint8_t SubType = 0;
      int32_t Size = 0;
      int32_t Decimals = 0;
    };
    std::vector<TParameter> Parameters;
    std::array<uint64_t, 4> Table{};
  };
  TKeptWhereFilter FKeptWhere;
  // The driver's table and the stamps of its field and index definitions with its index count
  // (which move on any change of a definition and whenever the table is opened again); false
  // without a local open table.
  bool KeptTableState(std::array<uint64_t, 4>& State) const;
  // Set on the top query while it executes.
  bool FExecuting = false;
  bool FEncrypted = false;
  bool FEncryptedSet = false;
  std::string FEncryptionPassword;
  uint32_t FLocaleID = 0;
  bool FLocaleIDSet = false;
  int32_t FIndexPageSize = 4096;
  bool FIndexPageSizeSet = false;
  int32_t FBlobBlockSize = 512;
  bool FBlobBlockSizeSet = false;
  std::string FDescription;
  bool FDescriptionSet = false;
  uint16_t FUserMajorVersion = 1;
  bool FUserMajorVersionSet = false;
  uint16_t FUserMinorVersion = 0;
  bool FUserMinorVersionSet = false;
  int32_t FLastAutoInc = -1;
  bool FNoBackups = false;
  int32_t FCommitInterval = 0;
  bool FCommitIntervalSet = false;
  bool FCommitFlush = false;
  int32_t FTopRows = -1;
  // The key of the last of the TOP rows kept so far, while FTopLastKeyValid.
  std::vector<uint8_t> FTopLastKey;
  std::vector<uint8_t> FTopNewKey;
  bool FTopLastKeyValid = false;
  // A TOP ordered first by a plain whole-number, date or time column of a source table,
  // ascending: a row whose value there lies beyond the last kept row's is turned away on the
  // source record's bytes, before any of its columns is built.
  struct TTopQuickOrder {
    TCairnSourceTable* Table = nullptr;
    const TCairnFieldDefinition* Source = nullptr;
    const TCairnFieldDefinition* Result = nullptr;
    // The order has this one column: an equal value stays out too.
    bool Single = false;
  };
  std::optional<TTopQuickOrder> FTopQuick;
  // The last kept row's value on that column, while FTopLastValueValid (Known: not blank).
  int64_t FTopLastValue = 0;
  bool FTopLastValueKnown = false;
  bool FTopLastValueValid = false;
  // Bytes that grouping, DISTINCT and UNION may hold in memory for their groups, the digests
  // of the rows seen and the rows sorted; beyond them grouping and DISTINCT sort runs out to
  // files in the private folder, and UNION goes on through an index on the result.
  size_t FHashMemoryBudget = DefaultHashMemoryBudget;
  static constexpr size_t DefaultHashMemoryBudget = size_t(8) << 20;
  // Result rows built by plan (PlanResultRows); off, every column goes through its node, as
  // the tests compare. The statement's outermost query decides for the queries inside it.
  bool FPlannedRows = true;
  bool RowsPlanned() const { return FParentQuery ? FParentQuery->RowsPlanned() : FPlannedRows; }
  TCairnRowPlan FRowPlan;
  // Sort runs the last execution wrote to files.
  size_t FSpillRuns = 0;
  // Live members whose rows the last merge read from their filters' bitmap in record order.
  size_t FMembersReadByBitmap = 0;
  // A merged column's value on its way, kept from row to row.
  std::vector<uint8_t> FMergeValue;
  // A plain member of a UNION or the like hands its rows to the first SELECT's merge in
  // memory, in the order its result table would give them, instead of reading them back from
  // that table; they are written to it once merged, and past half the merge's memory bound at
  // once.
  std::vector<uint8_t> FHandedRows;
  bool FHandingRows = false;
  // The first SELECT of a UNION keeps its own rows that way too, and the rows its members add,
  // within the same half of the bound: the merge finds the repeats among their digests and the
  // result is written once, its own rows first and then the added ones, as they came.
  std::vector<uint8_t> FMergedRows;
  // The rows carry their source's record IDs, which are the result's order.
  bool FHandedByRecordID = false;
  int32_t FRangeStart = -1;  // no clause sets the range
  int32_t FRangeEnd = -1;
  bool FOnlyIfExists = false;
  bool FOnlyIfNotExists = false;
  TStringList FStopWords;
  bool FStopWordsSet = false;
  std::bitset<256> FSpaceChars;
  bool FSpaceCharsSet = false;
  std::bitset<256> FIncludeChars;
  bool FIncludeCharsSet = false;
  bool FSelectAllColumns = false;
  std::unique_ptr<TStringList> FTransactionTables;  // START TRANSACTION WITH; made on first use
  // The new or altered table's fields, field n in position n (position 0 unused).
  uint16_t FFieldCount = 0;
  std::array<std::unique_ptr<TCairnFieldDefinition>, MaxTableFieldCount + 1> FFieldDefinitions;
  // Position 0 the primary index, then the secondary ones; the full-text index in its own slot.
  uint8_t FIndexCount = 0;
  std::array<std::unique_ptr<TCairnIndexDefinition>, IndexDefinitionCount> FIndexDefinitions;
  std::string FStatementText;  // from the first keyword to the last token, ";" included
  // The statement has "?" parameters: its conditions are verified again at each execution.
  bool FHasParameters = false;
  bool FIdentityOnly = false;  // SELECT @@IDENTITY
  bool FStructureAltered = false;
  bool FContainsNonCalcFields = false;
  bool FContainsCalcFields = false;

 private:
  // How deep this query sits below the statement's own (sub-selects and merge members).
  int32_t FNestingDepth = 0;
  // Where ENCRYPTED WITH passwords stand in the parser's text (start and length), kept by the
  // statement's own query manager so that no statement text shows them.
  std::vector<std::pair<size_t, size_t>> FSecretRanges;

  TCairnExprParser& Parser() const { return FStatementManager->ExpressionParser(); }
  TCairnExprVerifier& Verifier() const { return FStatementManager->ExpressionVerifier(); }
  bool IsMergeMember() const { return FMergeType != mtNone; }
  // Leaves the keys of the result's "Distinct" index to go in after its rows, or when it is first
  // read.
  void DeferDistinctKeys();
  // Writes out the rows the members of a UNION or the like still hold in their caches.
  void EndMergeMemberWrites() noexcept;
  TCairnQueryManager& TopQuery();
  void SetErrorContext(std::string_view Context);
  std::string MaskedStatementText();

  // ---- preparation steps (query_prepare.cpp) ----
  void PrepareSelect();
  void PrepareInsert();
  void PrepareUpdate();
  void PrepareDelete();
  void PrepareCreateTable();
  void PrepareCreateIndex();
  void PrepareAlterTable();
  // The definitions freed and the target table's cursor set for exclusive system use (not
  // temporary, not a result set), not yet open.
  TCairnCursor& PrepareSystemTarget();
  // The target table of a table statement or the result table of a SELECT: its database and
  // an unopened cursor named after it.
  void PrepareResultDatabase();
  void OpenQueryTables();
  void OpenExtraTables();
  bool CanBeLiveResult() const;
  bool SourceTableInQuery(const TCairnQueryManager& Other) const;
  void SetLiveFieldMapping();
  void CreateResultTable();
  // A temporary result that went to disk made anew in memory, empty: its files go (after a
  // failed execution, which leaves nothing on disk). Nothing for any other result.
  void ReleaseSpilledResult() noexcept;
  void CheckOrderByColumns();
  void FindOrderByIndex();
  void IsSimpleFunctionResult();
  // The checks every statement with tables makes on its conditions, joins included.
  // SetupParameters types the "?" parameters (at preparation); at execution they keep their values.
  void VerifyJoinExpressions(bool SetupParameters);
  void ResolveUpdateColumns();
  void VerifyUpdateValues(bool AllowUnknownTypes = true, bool SetupParameters = true);
  // Sets the verifier's column resolver and the extra-table hook, then verifies.
  void Verify(TCairnExprToken* Expression, bool (TCairnQueryManager::*Resolver)(TCairnExprToken&),
              bool TransformBooleans, bool AllowUnknownTypes, bool SetupParameters);
  // Boolean only.
  void CheckBooleanCondition(TCairnExprToken* Expression);
  TCairnFieldDefinition& NewFieldDefinition(uint16_t Position);
  void SetIndexDefinitionFrom(TCairnIndexDefinition& Definition, const TCairnCreateIndex& Index,
                              bool FromTable);
  uint16_t ResolveIndexField(const TCairnCreateIndexField& Field, bool FromTable);
  void BuildTextIndexDefinition();
  // The table options a statement gives its new table.
  TCairnTableOptions ResultTableOptions() const;

  // ---- the join tree (query_joins.cpp) ----
  // Builds the joins of a statement over several tables: the FROM chain, the ON conditions,
  // RIGHT OUTER joins turned round, WHERE comparisons made joins, redundant links removed.
  void PrepareJoins();
  void ChainSourceTables();
  void AttachJoinExpressions();
  TCairnSourceTable* FindJoinSourceTable(TCairnExprToken* Node, TCairnSourceTable* Target);
  bool JoinReferencesValid(const TCairnExprToken* Node, uint16_t JoinOrder);
  void ConvertRightOuterJoins();
  void MakeDriverTable(TCairnJoinType JoinType, TCairnSourceTable* Table, size_t Depth = 0);
  void MoveSourceTable(TCairnSourceTable* Table, size_t Position);
  void MoveWhereJoins();
  void RelinkCartesianJoins();
  // The part of Node that stays in WHERE (null when all of it went to a join or the scan
  // condition); Node's operands are taken over.
  TCairnExprToken* MoveWhereCondition(TCairnExprToken* Node);
  bool MoveWhereComparison(TCairnExprToken* Node);
  bool ContainsJoinCondition(TCairnExprToken* Node);
  bool MixesTables(TCairnExprToken* Node);
  void SortSourceTables();
  void NumberSourceTables();
  void RemoveRedundantJoins();
  TCairnSourceTable* FindJoiningTable(TCairnJoinType JoinType,
                                      const TCairnSourceTable* Table) const;
  bool IsInnerJoinTarget(const TCairnSourceTable* Table) const;
  bool IsTypedJoinTarget(const TCairnSourceTable* Table, const TCairnJoin* Except) const;
  bool IsInsideJoinTarget(TCairnJoinType JoinType, const TCairnSourceTable* Table) const;
  TCairnSourceTable* FindJoinRoot(TCairnSourceTable* Table) const;
  bool IsJoinedThrough(const TCairnSourceTable* From, const TCairnSourceTable* To) const;
  // Execution: the driver chosen and each join's filter installed on its target.
  void OptimizeJoinOrder();
  void BuildJoinFilters();
  // A key search for the join when an equality of its filter is resolved by an index on the
  // target's column, or else searches the column's values in memory where they can be had; the
  // filter then stays inactive.
  void SetupJoinKeySearch(TCairnJoin& Join);
  // How the join's search of the equality Part (on the target's column Field) reads and decides:
  // its reads, the value's type and source, and whether a record found holds the condition.
  void SetupKeySearchReads(TCairnJoin& Join, const std::vector<TCairnExprToken*>& Parts,
                           TCairnExprToken* Part, TCairnExprToken* Field);
  // A key search between the bounds of a lower and an upper comparison of one target column
  // whose index reads whole numbers, days or times, where no equality has a search.
  void SetupJoinRangeSearch(TCairnJoin& Join, const std::vector<TCairnExprToken*>& Parts);
  TCairnExprTree BuildTargetFilterTokens(TCairnJoin& Join);
  bool JoinOrderValid();
  // The levels the targets' cursors reach for every join filter, AND-combined from full.
  TCairnOptimizeLevel GetJoinOptimizeLevel();
  // A driver candidate smaller than the driver; false when there is none or ordering is off.
  bool CanReorderJoins(TCairnSourceTable*& Candidate);
  std::string GenerateJoinPlanText();

  // ---- set operation and sub-select checks of preparation ----
  void ValidateMergeColumns();
  // Binds a column node naming an IN sub-select: to its result column when canned, to the
  // underlying table field when live. False when the sub-select has no column.
  bool BindSubSelectColumn(TCairnExprToken& Token);
  // The merge steps (query_sets.cpp).
  // Seen, when given, holds the images of the result's rows: a UNION member then finds its
  // repeats in it rather than through the "Merge" index, until the bound is reached.
  void MergeQueryRows(TCairnQueryManager& Member, uint16_t MarkFieldNum,
                      TCairnImageSet* Seen = nullptr);
  // The images of the result's rows for a UNION member; false when they repeat or would pass
  // the memory bound, and the index is to find the repeats.
  bool CollectResultImages(TCairnImageSet& Seen);
  // Whether this member's rows can go to the merge in memory (GenerateRows); the rows of one
  // that did, in its result's order, then released.
  bool CanHandRowsToMerge(bool KeepRecordIDs) const;
  void HandRowToMerge(std::span<const uint8_t> Row);
  // A row a UNION member adds to the result: held while the first SELECT's rows are.
  void AddMergedRow(std::span<uint8_t> Row, bool Renumbered);
  // The images of the rows held for the result; false when they repeat or would pass the bound.
  bool CollectHeldImages(TCairnImageSet& Seen) const;
  // The rows handed over appended to the result table, as they came (then the merged ones).
  void WriteHandedRows();
  std::vector<std::span<uint8_t>> HandedRowsInOrder();
  // Result rows by the bytes their record hash is taken over, or by the hash itself where that
  // takes less memory: rows alike there are alike to DISTINCT and the set operations. How many
  // such images the memory bound holds.
  TCairnImageSet ResultRowImages() const;
  size_t ImageLimit(const TCairnImageSet& Images) const;
  // A sorter of records within the memory bound, spilling to the private folder.
  std::unique_ptr<TCairnSpillSort> NewSpillSort(size_t RecordSize, TCairnSpillSort::TLess Less);
  void ReadMergeColumn(TCairnCursor& Source, std::span<uint8_t> SourceRecord, uint16_t FieldNum,
                       std::span<uint8_t> Row);
  void RemoveUnmarkedRows(uint16_t MarkFieldNum, bool ClearMarks);
  void KeepTopRows();
  void AddSubSelectPlanLines(TCairnExprToken& InExpToken);

  // ---- column resolution steps (query_columns.cpp) ----
  // Each column inserted is named against Earlier, and its name added to it.
  void AddAllSourceColumns(TCairnSourceTable& Table, size_t& Position, int32_t Line, int32_t Column,
                           TCairnResultNames& Earlier);
  void BindField(TCairnExprToken& Token, TCairnSourceTable& Table, int32_t FieldNum);
  // The node reads the result column: its name, number and result type.
  static void BindResultColumn(TCairnExprToken& Token, const TCairnResultField& Column,
                               uint16_t ResultNum);

  // ---- execution steps (query_execute.cpp) ----
  // Opens the INTO table exclusively while its rows are made and shared afterwards.
  void HoldNamedResultTable(bool Exclusive);
  bool ExecuteSelect(TCairnCursor*& ResultSet);
  // Runs the statement of any other kind than SELECT.
  bool ExecuteStatementOfKind();
  // Nothing of the last execution's filters and conditions is kept.
  void ResetExecutionState(bool KeepLookupFilter = false);
  void ResetSourceFilters(bool KeepLookupFilter = false);
  // The WHERE's parameter when the WHERE is one "=" between a column of the single source table
  // and a parameter, with no other condition on the rows: for a live result the column is the
  // only key field of a unique index; for a canned one any column whose condition installs a
  // filter.
  const TCairnExprToken* LookupParameter() const;
  // Whether the driver still holds just the filter the last execution kept (FKeptLookup) for
  // the same parameter of the same type.
  bool LookupFilterKept() const;
  // Whether the kept lookup's parameter is bound with just the attributes its WHERE was last
  // verified with.
  bool LookupVerifiedAsBound() const;
  // Notes the filter this execution installed for a lookup, or forgets any.
  void KeepLookupFilter();
  // Whether the WHERE is of a shape whose filter can be kept between executions (see
  // TKeptWhereFilter): a canned result of one local table (a simple function's among them, kept
  // only where its keys could not be counted), the condition its own statement's,
  // reading only that table's columns, constants and parameters, no parameter in a LIKE (whose
  // pattern's value decides the condition's form).
  bool KeptWhereShape() const;
  // Notes the filter this execution installed for such a WHERE, or forgets any.
  void KeepWhereFilter();
  // Whether the driver still holds just the filter FKeptWhere notes, over the same definitions,
  // with every parameter bound as it was verified.
  bool WhereFilterKept() const;
  void RefreshSourceTables();
  void RefreshExtraTables();
  bool GenerateRows();
  bool GenerateIdentityRow();
  bool GenerateSingleGroupedRow();
  bool BuildSingleGroupedRow();
  // Every column is COUNT(*) (or COUNT of no argument): the row is the count of accepted rows.
  bool CountsAllRowsOnly() const;
  // A single-row result without BLOB or AUTOINC values keeps its stored row when a re-execution
  // gives the same values; it is then emptied only when its row changes.
  bool SingleRowMayStay();
  bool StoredRowEquals(std::span<const uint8_t> Row);
  // The one stored row read from the slot it was last found in, without a positioning; false
  // when that cannot tell, and the row is read through the cursor instead.
  bool ReadKeptSingleRow(std::span<uint8_t> Stored);
  void DeleteResultRows();
  // The candidate-row loop; ProcessRow answers false to stop early. Advance, when given, moves
  // to the next row instead of NextCandidateRow.
  bool RunCandidateRows(const std::function<bool()>& ProcessRow,
                        const std::function<bool()>& Advance = {});
  bool FirstCandidateRow();
  bool NextCandidateRow();
  // The row at the driver's current record (the one after a deleted record).
  bool RefreshCandidateRow();
  void BuildResultRow(std::span<uint8_t> RecordBuffer);
  // The plan BuildResultRow follows for this execution's rows (query_columns.cpp); made by
  // the row generators, dropped when they end.
  void PlanResultRows();
  void BuildPlannedRow(std::span<uint8_t> RecordBuffer);
  // The statement's own table a column node reads, when its cursor is a local one; else null.
  TCairnSourceTable* OwnSourceTable(const TCairnExprToken& Node) const;
  // Compiles a whole-number value of one own table's columns (TCairnCompiledValue); the table,
  // or null with Value empty when the tree walk must work it out.
  TCairnSourceTable* CompileSourceValue(const TCairnExprToken& Tree,
                                        TCairnCompiledValue& Value) const;
  void CopySourceValues(std::span<uint8_t> RecordBuffer);
  void CalculateExpressionColumns(std::span<uint8_t> RecordBuffer);
  void StoreColumnValue(const TCairnResultField& Column, TCairnExprToken& Value,
                        std::span<uint8_t> RecordBuffer);
  bool RowLimitReached(int32_t Count) const;
  void ReleaseSourceBlobs();

  // ---- grouping, aggregates, DISTINCT and TOP (query_grouping.cpp) ----
  // Preparation: one hidden column per aggregate inside a larger select expression, then each
  // such aggregate read from its column; HAVING bound to the result columns.
  void ExtractAggregates();
  void ReplaceAggregateReferences();
  void MakeResultReference(TCairnExprToken& Node, const TCairnResultField& Column);
  void PrepareHavingExpression();
  void VerifyHavingExpression(bool AggregatesResolved);
  void ResolveHavingAggregates();
  // Execution.
  bool GenerateGroupedRows();
  // Sets the row's record hash; false when an earlier row had the same one. Once Seen holds
  // Limit digests a row it does not know is new for now and Late is set: the caller sorts it
  // out with the others beyond the bound.
  bool DistinctRowIsNew(std::span<uint8_t> Row, TCairnImageSet& Seen, size_t Limit, bool& Late);
  // Makes the current source row's result row into Row and judges it as DistinctRowIsNew does;
  // a repeat whose columns are all written whole by the plan is found before Row is made.
  bool MakeDistinctRow(std::span<uint8_t> Row, TCairnImageSet& Seen, size_t Limit, bool& Late);
  // The rows held back beyond the bound, each first of its digest, into the result in the
  // order they came.
  void AppendLateDistinctRows(TCairnSpillSort& Late, bool KeepTop, std::span<uint8_t> Scratch);
  // Partial groups sorted out to runs, folded per key and appended in the order they began.
  void AppendSpilledGroups(TCairnSpillSort& Runs, uint32_t KeyLength, size_t RowSize);
  void BuildGroupRow(std::span<uint8_t> Row);
  void PrepareAggregateValues(std::span<uint8_t> Row);
  // The values each fold slot takes from the current source row, as PrepareAggregateValues would
  // leave them in Row; Row holds only those it must carry.
  void FreshSlotValues(std::span<const TCairnFoldSlot> Slots, std::span<uint8_t> Row,
                       std::vector<TCairnAggregateValue>& Fresh);
  void PrepareAggregateValue(const TCairnResultField& Column, TCairnExprToken& Value,
                             std::span<uint8_t> Row);
  void WriteAggregateValue(const TCairnResultField& Column, uint16_t FieldNum,
                           const TCairnAggregateValue& Value, std::span<uint8_t> Row);
  void AccumulateGroupRow(std::span<uint8_t> NewRow, std::span<uint8_t> GroupRow);
  void AccumulateValue(const TCairnResultField& Column, TCairnResultCalculation Calculation,
                       uint8_t DataType, TCairnAggregateValue& Group,
                       const TCairnAggregateValue& New);
  void AppendListValue(const TCairnResultField& Column, std::span<uint8_t> NewRow,
                       std::span<uint8_t> GroupRow);
  void CalculateAvgsAndStdDevs(std::span<uint8_t> Row);
  void StartRunningSums(std::span<const uint8_t> Row, std::vector<TCairnAggregateValue>& Totals);
  void AddRunningSums(std::span<uint8_t> Row, std::vector<TCairnAggregateValue>& Totals);
  void CalculateAggregateExpressions(std::span<uint8_t> Row);
  TCairnFieldValueCallback ResultFieldReader();
  bool RowMatchesHaving(std::span<const uint8_t> Row);
  bool HavingExpressionTrue(std::span<const uint8_t> Row);
  void CanonicalizeRow(std::span<uint8_t> Row);
  // Keeps the TOP rows of the result's order while it is built; StartTopRows before the first.
  void StartTopRows();
  void InsertTopRow(std::span<uint8_t> Row, std::span<uint8_t> Scratch);
  // Whether a row with Row's key enters a full TOP (the result's primary index current).
  bool TopRowEnters(std::span<const uint8_t> Row, std::span<uint8_t> Scratch);
  // Builds only the columns of the order's key into Row and answers whether that row would
  // enter the TOP: the rest of a row that would not is never built.
  bool TopRowCanEnter(std::span<uint8_t> Row, std::span<uint8_t> Scratch);
  // True when the driver's current record surely stays out of the full TOP (FTopQuick).
  bool TopRowOutByValue() const;
  // Cuts a finished result to TOP and to the caller's row limit.
  void TrimResultRows();

  // ---- data-changing steps (query_change.cpp) ----
  // What INSERT, UPDATE and DELETE check and refresh before they run.
  void StartChangeExecution();
  // The WHERE passes, join order, scan plan and join filters of UPDATE and DELETE.
  void PrepareChangeCandidates();
  // UPDATE and DELETE: the candidate rows of the target under the commit policy, with no change
  // detection on the target while they run. ChangeRow answers whether it wrote a row.
  bool ChangeCandidateRows(const std::function<bool()>& ChangeRow,
                           const std::function<bool()>& Advance = {});
  // Stores one value into its column of the record buffer; Update tells the statement.
  void StoreUpdateValue(const TCairnUpdateField& Column, const TCairnUpdateValue& Item,
                        TCairnExprToken& Value, TCairnCursor& Cursor,
                        std::span<uint8_t> RecordBuffer, bool Update);

  // ---- definition steps (query_definition.cpp) ----
  // The target cursor of a maintenance statement, closed, neither temporary nor a result set;
  // null when TableIfExists, IF EXISTS was given and the table does not exist.
  TCairnCursor* MaintenanceTarget(bool Exclusive = true, bool TableIfExists = true);
  // The full-text options of the statement when any is part of it, else none.
  TCairnNewTextIndexParams TextIndexParams() const;
  std::vector<TCairnFieldDefinition> PreparedFieldDefinitions() const;
  TCairnIndexDefinitions PreparedIndexDefinitions() const;

  // ---- plan sections (query_where.cpp) ----
  void AddPlanHeader();
  void AddPlanFooter();
  void AddTablesPlan();
  void AddResultSetPlan();
  // After a canned result's rows: whether its table outgrew the result memory and went to disk.
  void AddResultStoragePlan();
  void AddOrderPlanLine();
  void AddWherePlanHeader(bool OptimizedOnly);
  // The TEXTSEARCH and NOT notes a condition's plan lines begin with.
  void AddConditionNotes(const TCairnExprToken* Condition);
  // "Join Execution" and the lines of each join filter as it is installed.
  void AddJoinExecutionPlan();
  void AddJoinFilterPlanLines(const TCairnJoin& Join);
  void AddScanPlan();
  void DistributeWhereConditions(bool OptimizedOnly, TCairnExprToken* Node);
  // COUNT(*) of one table whose whole WHERE condition one index's keys answer: the count from
  // the keys, with no filter built; none otherwise (and when a plan is wanted, whose lines the
  // filters write).
  std::optional<int32_t> CountWhereKeys();
  void OptimizeWhereClause(bool OptimizedOnly, TCairnExprToken* Node, TCairnSourceTable& Table);
  // The execution copy of a condition for a table's cursor, bound to this query.
  TCairnExprTree ExecutionCopy(TCairnExprToken* Node, TCairnSourceTable& Table);
  void AddFilterPlanLines(TCairnExprToken* Node, TCairnSourceTable& Table, int32_t Handle);

  // ---- tokens ----
  // The current token is one of the keywords, which are separated by blanks.
  bool AtAnyOf(std::string_view Keywords) const;
  // Reads the current token when it is the keyword.
  bool SkipSymbol(std::string_view Keyword);
  // The expected-word error for the keyword unless the current token is it; then reads on.
  void ErrorIfNotSkipSymbol(std::string_view Keyword);
  // ASC, ASCENDING, DESC or DESCENDING when written; true for the descending ones.
  bool ParseDirection();
  // The name token's text, then reads on; the expected-word error for What otherwise.
  std::string ParseName(std::string_view What);
  // An integer token between Minimum and Maximum, then reads on; the expected-word error for
  // "Integer" otherwise.
  int64_t ParseInteger(int64_t Minimum, int64_t Maximum);
  // A constant string expression, evaluated at once; NULL gives the empty text, which is refused
  // with the expected-word error for NonEmpty unless that is empty.
  std::string ParseConstantString(std::string_view NonEmpty = {});
  // Parses a nested query in place of this one's text and gives back this query's statement
  // mark and error context afterwards, also when it fails. The object context is switched for
  // merge members and INSERT ... SELECT (the expression parser switches it for sub-selects).
  void ParseNested(TCairnQueryManager& Nested, bool SwitchObjectContext);
  TCairnQueryManager& NewNestedQuery(bool Merge);

  // ---- statement dispatch, names and SELECT (query_parse_select.cpp) ----
  void ParseEndOfStatement();
  std::string ParseTableName();
  TCairnSourceTable& NewSourceTable();
  // AS name, or a name that is not one of the stop words; empty when none is written. With
  // MustEqual, a name that differs (without regard to case) raises the expected-word error for
  // "UPDATE table correlation name" at it.
  std::optional<std::string> ParseCorrelationName(std::string_view StopWords,
                                                  const std::string* MustEqual = nullptr);
  // A table of a FROM list or a JOIN: name, correlation name, EXCLUSIVE, duplicate check.
  TCairnSourceTable& ParseSourceTable(std::string_view StopWords);
  void ParseFromItems(std::string_view StopWords);
  void CheckDuplicateCorrelationName(const TCairnSourceTable& Table);
  void ParseSelect();
  void ParseSelectItem(TCairnResultField& Item);
  void SetupAggregateColumn(TCairnResultField& Item);
  void ParseIntoClause();
  int32_t SkipOpenParentheses();
  void ParseJoins(int32_t OpenParentheses);
  TCairnExprTree ParseJoinCondition();
  void ParseWhereClause();
  void ParseGroupByClause();
  void ParseGroupByItem(TCairnGroupByField& Item);
  void ParseHavingClause();
  void ParseOrderByClause();
  void ParseOrderByItem(TCairnOrderByField& Item);
  // A GROUP BY or ORDER BY item: a column (its correlation and column name) or an integer
  // constant (the select-list position).
  uint16_t ParseColumnOrPosition(TCairnExprTree& Node, std::string& AliasName,
                                 std::string& FieldName);
  void AddAutomaticOrderBy();
  void ParseSelectOptions();
  void ParseTopClause();
  void ParseLocaleClause();
  void ParseEncryptedClause();
  void ParseNoJoinOptimize();
  void ParseJoinOptimizeCosts();
  void ParseNoWhereJoins();
  void ParseMergeQueries();

  // ---- INSERT, UPDATE, DELETE (query_parse_change.cpp) ----
  void ParseInsert();
  void ParseUpdate();
  void ParseDelete();
  void ParseUpdateColumn(TCairnUpdateField& Item);
  void ParseUpdateValue(TCairnParseOptions ParseOptions);
  void ParseCommitClause();
  void ParseInsertOptions();
  void ParseUpdateOptions();
  void ParseDeleteOptions();
  void AddAllColumnsUpdateField();
  void ParseUpdateFromItems();

  // ---- definition and maintenance statements (query_parse_definition.cpp) ----
  void ParseCreateTable();
  void ParseCreateIndex();
  void ParseAlterTable();
  // EMPTY, VERIFY, UPGRADE and DROP TABLE: [IF EXISTS] and the table, nothing more.
  void ParseTableStatement();
  void ParseOptimizeTable();
  void ParseExportTable();
  void ParseImportTable();
  void ParseRepairTable();
  void ParseRenameTable();
  void ParseDropIndex();
  void ParseStartTransaction();
  void ParseRollback();
  void ParseCommit();
  bool ParseIfExists();
  bool ParseIfNotExists();
  // [IF EXISTS] and the target table of a maintenance statement.
  void ParseMaintenanceTarget();
  void ParseColumnNameAndType(TCairnCreateField& Item, bool TypeRequired, bool NewName);
  void ParseColumnDefinition(TCairnCreateField& Item);
  std::string ParseColumnValueExpression(std::string_view What);
  void ParseIndexModifiers(TCairnCreateIndex& Index);
  void ParseIndexFieldList(TCairnCreateIndex& Index, bool AllowEmpty);
  void ParseIndexField(TCairnCreateIndex& Index);
  void ParseIndexCompression(TCairnCreateIndex& Index);
  void ParseNoKeyStats(TCairnCreateIndex& Index);
  // [CONSTRAINT name] [UNIQUE] [NOCASE] PRIMARY KEY (fields) [COMPRESS ...] [NOKEYSTATS].
  TCairnCreateIndex& ParseIndexConstraint();
  TCairnCreateIndex& NewCreateIndex();
  bool AtIndexConstraint() const;
  void ParseCreateTableOptions();
  void ParseAlterTableOptions();
  void ParseTextIndexClause();
  void ParseDescriptionClause();
  void ParseIndexPageSizeClause();
  void ParseBlobBlockSizeClause();
  void ParseUserVersionClause();
  void ParseLastAutoIncClause();
  void ParseNoBackupClause();
  void ParseExportOptions();
  void ParseDelimiterClause();
  void ParseHeadersClause();
  void ParseColumnsClause();
  void ParseFormatClauses();
  std::string ParseFileName();
};

}  // namespace cairn
