#pragma once
// The provider side of in-memory copies: a provider reads a source dataset into a data packet
// for a client dataset, and later resolves the client's changes (the delta) back to the source,
// record by record: through the source's own update handling, else by SQL statements the source
// runs, else by editing the source dataset itself.
//
// A source dataset takes part by also deriving from TProviderSupport; the defaults there are
// what a dataset without such support answers.
//
// Thread contract: a provider, its source and the delta it resolves are used by one thread.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/access/dataset/component.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/variant.h"
#include "engine/support/platform_exceptions.h"

namespace cairn {

inline constexpr std::string_view SRecordChanged = "Record changed or deleted by another user";
inline constexpr std::string_view SNoDataSet = "Missing data provider or data packet";
inline constexpr std::string_view SParamNameNotFound = "Parameter '%s' not found";
inline constexpr std::string_view SNoProviderDataSet = "Provider has no dataset";
inline constexpr std::string_view SResolveNoTableName = "Unable to resolve records: table name not known";
inline constexpr std::string_view SNoStatements = "The dataset cannot run statements";
inline constexpr std::string_view SNoDelta = "The changes to apply are not a delta";
inline constexpr std::string_view SInsertNotAllowed = "Inserting records is not allowed";
inline constexpr std::string_view SModifyNotAllowed = "Modifying records is not allowed";
inline constexpr std::string_view SDeleteNotAllowed = "Deleting records is not allowed";

// The kind of change a delta record carries.
enum TUpdateKind : uint8_t { ukModify, ukInsert, ukDelete };
// A handler's answer about one change.
enum TUpdateAction : uint8_t { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
// Where a record of a client dataset stands against the data it was loaded with.
enum TUpdateStatus : uint8_t { usUnmodified, usModified, usInserted, usDeleted };
// Which fields the generated statements compare to find the record to change.
enum TUpdateMode : uint8_t { upWhereAll, upWhereChanged, upWhereKeyOnly };

// A change that could not be applied. ErrorCode: the source's code (an engine error's number),
// 0 when it has none; PreviousError: the code of the error before it for the same change.
class EUpdateError : public EDatabaseError {
 public:
  EUpdateError(std::string_view NativeError, std::string_view Context, int32_t ErrCode,
               int32_t PrevError, std::exception_ptr Original)
      : EDatabaseError(NativeError),
        FContext(Context),
        FErrorCode(ErrCode),
        FPreviousError(PrevError),
        FOriginalException(std::move(Original)) {}
  const std::string& Context() const { return FContext; }
  int32_t ErrorCode() const { return FErrorCode; }
  int32_t PreviousError() const { return FPreviousError; }
  std::exception_ptr OriginalException() const { return FOriginalException; }

 private:
  std::string FContext;
  int32_t FErrorCode;
  int32_t FPreviousError;
  std::exception_ptr FOriginalException;
};

// One value for a statement: a name (for ":name" references; the generated statements use
// positional "?" in list order), a type and a value (Null for none).
struct TParam {
  std::string Name;
  TFieldType DataType = ftUnknown;
  Variant Value = Null();
  bool IsNull() const { return Value.IsClear(); }
};

class TParams {
 public:
  TParam& Add(std::string_view Name, TFieldType DataType, const Variant& Value);
  // The first parameter of that name, without regard to case; none: nullptr.
  TParam* FindParam(std::string_view Name);
  const TParam* FindParam(std::string_view Name) const;
  // As FindParam; "Parameter '%s' not found" when absent.
  TParam& ParamByName(std::string_view Name);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TParam& operator[](int32_t Index) { return FItems.at(static_cast<size_t>(Index)); }
  const TParam& operator[](int32_t Index) const { return FItems.at(static_cast<size_t>(Index)); }
  void Clear() { FItems.clear(); }
  bool Empty() const { return FItems.empty(); }

 private:
  std::vector<TParam> FItems;
};

// Name and value pairs describing a source to its provider.
using TProviderAttributes = std::vector<std::pair<std::string, Variant>>;

// What a source dataset answers its provider. Every operation has the answer of a source that
// knows nothing of providers.
class TProviderSupport {
 public:
  virtual ~TProviderSupport() = default;

  // Transactions around a resolve.
  virtual void PSStartTransaction() {}
  virtual void PSEndTransaction(bool /*Commit*/) {}
  virtual bool PSInTransaction() { return false; }
  // Runs a statement; the answer is the rows it affected (-1 unknown). The second form leaves a
  // selecting statement's result in ResultSet, which the caller owns.
  virtual int32_t PSExecuteStatement(std::string_view ASQL, const TParams* AParams);
  virtual int32_t PSExecuteStatement(std::string_view ASQL, const TParams* AParams,
                                     std::unique_ptr<TDataSet>& ResultSet);
  // Runs the source's own command (a query's statement).
  virtual void PSExecute();
  virtual TProviderAttributes PSGetAttributes() { return {}; }
  virtual std::string PSGetCommandText() { return {}; }
  virtual void PSSetCommandText(std::string_view /*CommandText*/) {}
  virtual const TParams* PSGetParams() { return nullptr; }
  virtual void PSSetParams(const TParams& /*AParams*/) {}
  // The order the source shows, owned by the caller; none when unknown.
  virtual std::unique_ptr<TIndexDef> PSGetDefaultOrder() { return nullptr; }
  // The ";"-separated fields that identify a record; empty when unknown.
  virtual std::string PSGetKeyFields() { return {}; }
  virtual std::string PSGetTableName() { return {}; }
  virtual std::string PSGetQuoteChar() { return {}; }
  virtual bool PSIsSQLBased() { return false; }
  virtual bool PSIsSQLSupported() { return false; }
  // The source is about to be read again from the start.
  virtual void PSReset() {}
  // The failure of a change as an update error; Prev: the error before it for the same change.
  virtual std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception& E,
                                                             const EUpdateError* Prev);
  // The source applies the change itself; true when it did.
  virtual bool PSUpdateRecord(TUpdateKind /*UpdateKind*/, TDataSet& /*Delta*/) { return false; }
};

// The source's support, or that of a source without any.
TProviderSupport& ProviderSupportOf(TDataSet& DataSet);

// The table a SELECT text reads: the first name after its FROM (quoted names unquoted; "\"
// path parts and a database prefix kept as written); empty when the text is no single-table
// SELECT (a join, a sub-query, or no FROM).
std::string GetTableNameFromSQL(std::string_view SQL);
// The fields of a SELECT text's ORDER BY as "A;B", and those ordered DESC in Descending; empty
// when it has none. Positions ("ORDER BY 2") name the select list's field at that place when
// FieldNames are given, else they are left out.
std::string GetOrderFieldsFromSQL(std::string_view SQL, std::string* Descending = nullptr,
                                  const std::vector<std::string>& FieldNames = {});

// The records of a source in transport form: the field layout and, per record, one value per
// field (Null for none; BLOB values as strings).
struct TDataPacket {
  struct TColumn {
    std::string Name;
    TFieldType DataType = ftUnknown;
    int32_t Size = 0;
    bool Required = false;
    bool ReadOnly = false;
    bool InKey = false;
  };
  std::vector<TColumn> Columns;
  std::vector<std::vector<Variant>> Rows;
  // The source's order, to show the records in (empty: as read).
  std::string IndexFieldNames;
  bool ReadOnly = false;
};

// A delta: a dataset of changes, one record each, that tells the kind of its current record.
// Its fields' OldValue is the value loaded, NewValue the value given (unassigned when the
// change left the field alone).
class TDeltaSupport {
 public:
  virtual ~TDeltaSupport() = default;
  virtual TUpdateKind UpdateKind() = 0;
};

// A change a resolve could not apply: the delta record's position and kind, and its error.
struct TUpdateErrorInfo {
  int32_t RecNo = 0;
  TUpdateKind UpdateKind = ukModify;
  std::shared_ptr<EUpdateError> Error;
};

struct TApplyResult {
  int32_t ErrorCount = 0;
  std::vector<TUpdateErrorInfo> Errors;
  // Delta records looked at (from the first); those without an error were applied unless the
  // resolve was rolled back.
  int32_t Processed = 0;
  bool RolledBack = false;
};

class TDataSetProvider : public TComponent {
 public:
  // Sender, the source, the delta on the change, its kind; Applied: set when the handler
  // applied the change itself (or wants it taken as applied).
  using TBeforeUpdateRecordEvent =
      std::function<void(TDataSetProvider& Sender, TDataSet& Source, TDataSet& Delta,
                         TUpdateKind UpdateKind, bool& Applied)>;

  TDataSet* DataSet() const { return FDataSet; }
  void SetDataSet(TDataSet* Value) { FDataSet = Value; }
  TUpdateMode UpdateMode() const { return FUpdateMode; }
  void SetUpdateMode(TUpdateMode Value) { FUpdateMode = Value; }
  // Changes are written by editing the source dataset instead of by statements.
  bool ResolveToDataSet() const { return FResolveToDataSet; }
  void SetResolveToDataSet(bool Value) { FResolveToDataSet = Value; }
  // Inserts, edits and deletes the resolve refuses (the change fails).
  bool DisableInserts() const { return FDisableInserts; }
  void SetDisableInserts(bool Value) { FDisableInserts = Value; }
  bool DisableEdits() const { return FDisableEdits; }
  void SetDisableEdits(bool Value) { FDisableEdits = Value; }
  bool DisableDeletes() const { return FDisableDeletes; }
  void SetDisableDeletes(bool Value) { FDisableDeletes = Value; }
  void SetBeforeUpdateRecord(TBeforeUpdateRecordEvent Value) {
    FBeforeUpdateRecord = std::move(Value);
  }

  // The source's records from the first (opened for this and closed again when it was closed).
  // Params, when given, reach the source first; CommandText, when not empty, too.
  TDataPacket GetRecords(const TParams* Params = nullptr, std::string_view CommandText = {});
  // Applies every change of Delta (a TDeltaSupport) in its order inside one transaction of the
  // source (unless one is open already). More than MaxErrors failures (-1: any number) stop
  // the resolve and roll every change back; otherwise the changes that applied are committed.
  TApplyResult ApplyUpdates(TDataSet& Delta, int32_t MaxErrors);

 private:
  // One change of the delta's current record; raises its failure.
  void ResolveRecord(TDataSet& Source, TDataSet& Delta, TUpdateKind Kind);
  void ResolveBySQL(TProviderSupport& Support, TDataSet& Delta, TUpdateKind Kind);
  void ResolveToSource(TDataSet& Source, TDataSet& Delta, TUpdateKind Kind);
  TDataSet& CheckDataSet() const;

  TDataSet* FDataSet = nullptr;
  TUpdateMode FUpdateMode = upWhereAll;
  bool FResolveToDataSet = false;
  bool FDisableInserts = false;
  bool FDisableEdits = false;
  bool FDisableDeletes = false;
  TBeforeUpdateRecordEvent FBeforeUpdateRecord;
};

}  // namespace cairn
