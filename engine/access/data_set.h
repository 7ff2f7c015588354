#pragma once
// The dataset core: an engine cursor under the dataset framework. The framework drives the
// dataset through its record-buffer interface; each operation here does its part with the cursor
// (FHandle), which does the navigation. Tables and queries derive from TCairnDBDataSet and supply
// the cursor (CreateHandle).
//
// Record buffer, one zero-filled block of FRecBufSize bytes:
//   [record image: FRecordSize][calculated fields: CalcFieldsSize()]
//   [record information, 8 bytes at FRecInfoOfs: record number (int32), bookmark flag (1 byte)]
//   [bookmark: the cursor's bookmark size, at FBookmarkOfs]
// The offsets are computed at open and again when the index changes (the bookmark size is the
// index's).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/component_errors.h"
#include "engine/access/database.h"
#include "engine/access/database_client.h"
#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/dataset_transfer.h"
#include "engine/access/dataset/provider.h"
#include "engine/cursor/cursor.h"
#include "engine/support/string_list.h"

namespace cairn {

inline constexpr std::string_view SHandleError = "Error creating table handle";
inline constexpr std::string_view SNotIndexField = "Field '%s' is not in the current index";
inline constexpr std::string_view STooManyLocateFields = "Too many fields for locate";
inline constexpr std::string_view SNoIndexFields = "No fields defined for the current index";
inline constexpr std::string_view SIndexFieldAccess = "Cannot access index field '%s'";

// An operation a dataset class declares for its descendants to supply, called on one that does
// not.
class EAbstractError : public Exception {
 public:
  EAbstractError() : Exception("Abstract Error") {}
};

// The kinds of change cached updates apply (the answers of their handlers: TUpdateAction).
enum TUpdateType : uint8_t { utInsert, utUpdate, utDelete };

class TCairnDataSet;
class TCairnRecordWrapper;

// Gives the SQL that applies one kind of change for the dataset it serves; the dataset and its
// update object point at each other.
class TCairnDataSetUpdateObject : public TComponent {
 public:
  TCairnDataSet* DataSet() const { return FDataSet; }
  virtual void SetDataSet(TCairnDataSet* Value) { FDataSet = Value; }
  virtual std::string GetSQL(TUpdateType UpdateKind) = 0;

 private:
  TCairnDataSet* FDataSet = nullptr;
};

// Delta: the provider's dataset of changes. CurrentRecord: the failing record, its fields
// readable and writable.
using TUpdateRecordEvent =
    std::function<void(TDataSet& DeltaDS, TUpdateKind UpdateKind, TUpdateAction& Action)>;
using TCachedUpdateErrorEvent =
    std::function<void(TDataSet& Sender, TCairnRecordWrapper& CurrentRecord,
                       const std::exception& E, TUpdateType UpdateType, TUpdateAction& Action)>;

class TCairnBlobStream;

class TCairnBaseDataSet : public TDataSet {
 public:
  TCairnCursor* Handle() const { return FHandle; }

  // Transfers of the table or query behind the dataset (made by each of them).
  virtual void ImportTable(std::string_view FileToImport, char Delimiter, bool ReadHeaders,
                           const TStringList* FieldsToImport, std::string_view DateFormat,
                           std::string_view TimeFormat, char DecSeparator);
  virtual void ExportTable(std::string_view ExportToFile, char Delimiter, bool WriteHeaders,
                           const TStringList* FieldsToExport, std::string_view DateFormat,
                           std::string_view TimeFormat, char DecSeparator);
  virtual void LoadFromStream(TStream& SourceStream);
  virtual void SaveToStream(TStream& DestStream);

  // The BLOB of the active record into Buffer (grown to fit, never shrunk); the answer is its
  // size, 0 without an active record.
  int64_t GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) override;
  // Only for BLOB fields (EInvalidCast otherwise).
  std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode) override;
  // Lets go of the engine's open BLOB of the field in the active record.
  void CloseBlob(TField* Field) override;
  // Reads the active index's case sensitivity, key fields and key size from the cursor.
  virtual void GetIndexInfo();
  uint16_t KeySize() const { return FKeySize; }
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  bool CaseInsIndex() const { return FCaseInsIndex; }

 protected:
  bool GetIsIndexField(const TField* Field) override;
  // A record digest as 32 upper-case hexadecimal digits.
  static std::string HashText(std::span<const uint8_t> Record);
  // A BCD value goes to the engine as its 34-byte decimal record, every byte written.
  void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) override;
  // One framework field definition from an engine field definition (FieldNo: its number in the
  // dataset's field list).
  virtual void AddFieldDesc(const TCairnFieldDefinition& Definition, int32_t FieldNo);
  // The type, size and required flag AddFieldDesc gives the definition of a column.
  static void FieldDescOf(const TCairnFieldDefinition& Definition, TFieldType& Type,
                          int32_t& Size, bool& Required);
  // The field numbering the cursor calls use for this dataset's fields (the record dataset may
  // bind the table's physical order).
  virtual bool UsePhysicalFields() const { return false; }

  TCairnCursor* FHandle = nullptr;
  std::array<uint16_t, 128> FIndexFieldMap{};
  int32_t FIndexFieldCount = 0;
  bool FCaseInsIndex = false;
  uint16_t FKeySize = 0;

 private:
  friend class TCairnBlobStream;
};

class TCairnDataSet : public TCairnBaseDataSet, public TProviderSupport {
 public:
  TCairnDataSet();
  ~TCairnDataSet() override;

  // ---- Provider support ----
  // An engine error becomes an update error carrying the engine's code and message.
  std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception& E,
                                                     const EUpdateError* Prev) override;
  bool PSIsSQLSupported() override { return true; }
  // Also refreshes the cursor.
  void PSReset() override;
  // OnUpdateRecord decides; true when it answered applied.
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) override;

  // The key buffers: the search key, the range bounds being edited, the range bounds in force on
  // the cursor, and the copy a key edit goes back to when cancelled.
  enum TKeyIndex : uint8_t {
    kiLookup,
    kiRangeStart,
    kiRangeEnd,
    kiCurRangeStart,
    kiCurRangeEnd,
    kiSave
  };

  // Writes out buffered changes of an exclusively open table outside transactions, then flushes
  // the operating system's buffers.
  void FlushBuffers();
  // The active record, re-read from the cursor without locking; false when there is none.
  bool GetCurrentRecord(uint8_t* Buffer);
  // Whether the field has a value in the buffer of the state; the value is copied when a
  // destination is given (a byte array grows to the field's data size).
  bool GetFieldData(TField* Field, void* Buffer) override;
  bool GetFieldData(TField* Field, std::vector<uint8_t>& Buffer);
  bool GetFieldData(int32_t FieldNo, void* Buffer);
  bool GetFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer);

  // ---- Editing and searching ----
  // In the set-key state these end the key edit: Post keeps it, Cancel undoes it.
  void Post() override;
  void Cancel() override;
  // Through the cursor: an index serves the search where one fits, else a temporary filter.
  bool Locate(std::string_view KeyFields, const Variant& KeyValues,
              TLocateOptions Options) override;
  Variant Lookup(std::string_view KeyFields, const Variant& KeyValues,
                 std::string_view ResultFields) override;
  // The filter text and the filter callback become engine filters on the cursor.
  void SetFiltered(bool Value) override;
  void SetFilterText(std::string_view Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Value) override;
  // Sets the filters and the key buffers aside (the cursor keeps its filters) for a cursor that
  // starts without them; RestoreFilters puts them back and applies the range again.
  virtual void SaveAndClearFilters();
  virtual void RestoreFilters();
  // No filter of any kind and no range.
  virtual void ClearAllFilters();

  // ---- Index fields and the key being edited ----
  TField* IndexFields(int32_t Index);
  void SetIndexFields(int32_t Index, TField* Value);
  int32_t KeyFieldCount();
  void SetKeyFieldCount(int32_t Value);
  int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2) override;
  bool BookmarkValid(const TBookmark& Bookmark) override;
  void SetRecNo(int32_t Value) override;
  void SetBlockReadSize(int32_t Value) override;

  int32_t RecordID();
  void SetRecordID(int32_t Value);
  // The cursor's digest of the record as 32 upper-case hexadecimal digits.
  std::string RecordHash();
  int32_t FilterRecordCount() { return GetFilterRecordCount(); }
  int32_t RemoteReadSize() const { return FRemoteReadSize; }
  // Values of 0 or less, or the current one, change nothing; an open cursor takes it at once.
  void SetRemoteReadSize(int32_t Value);
  int32_t LocalReadSize() const { return FLocalReadSize; }
  void SetLocalReadSize(int32_t Value);
  bool AutoDisplayLabels() const { return FAutoDisplayLabels; }
  void SetAutoDisplayLabels(bool Value);
  bool CopyOnAppend() const { return FCopyOnAppend; }
  void SetCopyOnAppend(bool Value) { FCopyOnAppend = Value; }
  bool StoreActive() const { return FStoreActive; }
  void SetStoreActive(bool Value) { FStoreActive = Value; }
  // How far indexes serve the active filters; olNone without a cursor.
  TCairnOptimizeLevel FilterOptimizeLevel() const;
  // Seconds the cursor took to set up the active filters.
  double FilterExecutionTime() const { return FFilterExecutionTime; }
  // The maintenance and transfer events.
  TCairnDataSetTransferEvents& Events() { return FEvents; }
  // ---- Cached updates ----
  // Edits go to a private copy of the visible records until applied or cancelled; the filters
  // and range step aside meanwhile and come back afterwards.
  void BeginCachedUpdates();
  // Writes the copy's changes to the table in one go. A failed or aborted apply writes nothing
  // and keeps caching with every change still pending, so that it can be mended and applied
  // again.
  void ApplyCachedUpdates();
  // Throws the pending changes away; the dataset shows the table again.
  void CancelCachedUpdates();
  bool CachingUpdates() const { return FCachingUpdates; }
  bool CachedUpdatesModified() const { return FCachedUpdatesModified; }
  TCairnDataSetUpdateObject* UpdateObject() const { return FUpdateObject; }
  // Links both ways; the previous update object is let go.
  void SetUpdateObject(TCairnDataSetUpdateObject* Value);
  void SetOnUpdateRecord(TUpdateRecordEvent Value) { FOnUpdateRecord = std::move(Value); }
  void SetOnCachedUpdateError(TCachedUpdateErrorEvent Value) {
    FOnCachedUpdateError = std::move(Value);
  }
  // The buffer layout.
  uint16_t RecBufSize() const { return FRecBufSize; }
  uint16_t RecInfoOfs() const { return FRecInfoOfs; }
  uint16_t BookmarkOfs() const { return FBookmarkOfs; }

 protected:
  // ---- The framework's record-buffer interface ----
  uint8_t* AllocRecordBuffer() override;
  void FreeRecordBuffer(uint8_t*& Buffer) override;
  TGetResult GetRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) override;
  int32_t GetRecordSize() override { return FRecordSize; }
  void InternalInitRecord(uint8_t* Buffer) override;
  void InitRecord(uint8_t* Buffer) override;
  void InternalOpen() override;
  // Said by a CreateHandle whose cursor a statement has just set before its first row: the open
  // that takes it does not set it there again.
  void SetHandleAtBegin(bool Value) { FHandleAtBegin = Value; }
  void InternalClose() override;
  bool IsCursorOpen() override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  // The field definitions are, one for one, those AddFieldDesc makes of the cursor's visible
  // columns.
  bool FieldDefsDescribeHandle();
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const uint8_t* Bookmark) override;
  void InternalSetToRecord(uint8_t* Buffer) override;
  void InternalDelete() override;
  void InternalAddRecord(uint8_t* Buffer, bool Append) override;
  void GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) override;
  void SetBookmarkData(uint8_t* Buffer, const uint8_t* Data) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* Buffer) override;
  void SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) override;
  void InternalCancel() override;
  void InternalEdit() override;
  void InternalPost() override;
  void InternalRefresh() override;
  void DoBeforeDelete() override;
  void DoOnNewRecord() override;
  void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  // The search Locate and Lookup share; the record found is in the temporary buffer.
  bool LocateRecord(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options,
                    bool SyncCursor) override;
  // Writes a value into the buffer of the state; in the set-key state only key fields.
  void SetFieldData(TField* Field, const void* Buffer) override;
  // The value in the buffer of the state, in place: calculated and lookup fields from the
  // calculated area, data fields from the record image where the cursor's column lies as the
  // field expects it (otherwise the cursor reads it, through GetFieldData).
  bool GetFieldView(const TField* Field, std::span<const uint8_t>& Value) override;
  // Final: the in-place field reads take the buffers from here.
  bool GetActiveRecBuf(uint8_t*& Buffer) final;
  bool GetCanModify() override { return FCanModify; }
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  bool GetIsSequenced() override;
  void ClearCalcFields(uint8_t* Buffer) override;
  int32_t GetNextRecords() override;
  int32_t GetPriorRecords() override;
  void DoBeforeClose() override;
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;

  // ---- The engine datasets' own operations ----
  // The cursor to open; none by default (tables and queries make theirs).
  virtual std::unique_ptr<TCairnCursor> CreateHandle() { return nullptr; }
  // Closes and frees the cursor unless it is a query's result set.
  virtual void DestroyHandle();
  virtual int32_t GetFilterRecordCount();
  virtual void ClearFieldDefs() { FieldDefs().Clear(); }
  virtual void InitCursorState() {}
  virtual void SetDisplayLabels();
  virtual void SetFieldOrigins();
  // The buffer offsets from the record size, the calculated-fields size and the cursor's bookmark
  // size; run at open and after the index changed.
  void ComputeBufferLayout();
  int32_t InfoRecordNumber(const uint8_t* Buffer) const;
  // Makes the index of that name the active one: any range goes, the buffers are laid out again
  // for the index's bookmark size, and its key information is read. A failure to rebuild the
  // buffers leaves the dataset closed.
  void SwitchIndex(std::string_view IndexName);

  // ---- Key buffers: a Modified byte, 3 spare bytes, the key's field count (int32), then a
  // record image into which key values are written as field values. ----
  static constexpr int32_t KeyBufferHeaderSize = 8;
  void CreateKeyBuffers();
  void ReleaseKeyBuffers() noexcept;
  // Zero-filled, then the record part made an empty record by the cursor.
  std::vector<uint8_t>& ClearKeyBuffer(std::vector<uint8_t>& Buffer);
  std::vector<uint8_t>& KeyBufferAt(int32_t Index) {
    EnsureKeyBuffers();
    return FKeyBuffers.at(Index);
  }
  // The key buffers are made on their first use while the cursor is open (empty while closed):
  // a query opened again and again never edits a key.
  void EnsureKeyBuffers() {
    if (!FKeyBuffersMade && FHandle) CreateKeyBuffers();
  }
  // Resets the cursor's range and clears the range bounds; true when there was a range.
  bool ResetCursorRange();
  // Each key buffer into its save buffer, then zeroed; and back (the range in force zeroed, so
  // that the next ApplyCursorRange applies the range again).
  void StashKeyBuffers();
  void UnstashKeyBuffers();
  // Hands the edited range bounds to the cursor unless they are the range in force; true when
  // the range was set.
  bool ApplyCursorRange();
  // The key edit on key buffer Index (cleared first with Clear), from browse mode; LeaveKeyState
  // keeps it (Commit) or puts back the buffer as it was.
  void EnterKeyState(int32_t Index, bool Clear);
  void LeaveKeyState(bool Commit);
  void CheckKeyState() const;
  // Values in index-field order into key buffer Index.
  void AssignKeyValues(int32_t Index, const std::vector<Variant>& Values);
  // The range start and end both the master fields' values.
  void SetMasterRange(const std::vector<TField*>& MasterFields);
  // Write on key buffer Index, cleared, in a temporary set-key state.
  void WriteKeyBuffer(int32_t Index, const std::function<void(std::vector<uint8_t>&)>& Write);
  static bool KeyModified(const std::vector<uint8_t>& Buffer) { return Buffer[0] != 0; }
  static int32_t KeyBufferFieldCount(const std::vector<uint8_t>& Buffer);

  // ---- Engine filters from the filter text and the filter callback ----
  void ActivateFilters();
  void DeactivateFilters();
  // Filtering for the framework's searches while Filtered is off.
  void SetInternalFiltered(bool Value);
  // New cursor filters from the text or the callback; 0 when there is nothing to filter by.
  int32_t AddExpressionFilter(std::string_view Text, TFilterOptions Options);
  int32_t AddCallbackFilter();
  // Puts NewHandle in place of Handle: the old filter is dropped from the cursor, and the new
  // one is active when the dataset is filtered (for itself or for a search).
  void ReplaceFilter(int32_t& Handle, int32_t NewHandle);
  // The judge of the callback filter: the filter callback on the candidate record.
  bool JudgeRecord(std::span<const uint8_t> RecordBuffer);

  // Caching ends with the set-aside cursor as the dataset's cursor again.
  void LeaveCachedUpdates() noexcept;
  // The set-aside cursor's question about a record that failed to apply, put to
  // OnCachedUpdateError with the record in the wrapper.
  void CachedUpdateError(int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                         std::span<uint8_t> OldRecordBuffer, const std::exception& E,
                         uint8_t OperationType, bool Retrying, uint8_t& Response);

  std::unique_ptr<TCairnCursor> FOwnedHandle;  // the cursor CreateHandle made, unless kept
  // The handle CreateHandle gives stands before its first row already (the next open only).
  bool FHandleAtBegin = false;
  bool FCanModify = false;
  std::vector<uint8_t> FOldRecordBuffer;
  // Record buffers' blocks given back by a close, each with its buffer's size in front.
  static constexpr size_t MaxSpareRecordBuffers = 8;
  std::vector<std::unique_ptr<uint8_t[]>> FSpareRecordBuffers;
  uint16_t FRecordSize = 0;
  uint16_t FBookmarkOfs = 0;
  uint16_t FRecInfoOfs = 0;
  uint16_t FRecBufSize = 0;
  bool FAutoDisplayLabels = false;
  bool FCopyOnAppend = false;
  bool FStoreActive = true;
  int32_t FRemoteReadSize = 1;
  int32_t FLocalReadSize = 1;
  bool FInternalFiltered = false;  // filters on for a search while Filtered is off
  int32_t FExprFilter = 0;         // cursor filter handles, 0 for none
  int32_t FFuncFilter = 0;
  double FFilterExecutionTime = 0;
  std::vector<uint8_t> FJudgeBuffer;  // the candidate record while the callback judges it
  struct TSavedFilters {
    bool Filtered = false;
    bool InternalFiltered = false;
    std::string Text;
    TFilterOptions Options;
    int32_t ExprFilter = 0;
    int32_t FuncFilter = 0;
    double ExecutionTime = 0;
  } FSavedFilters;
  std::array<std::vector<uint8_t>, 6> FKeyBuffers;
  std::array<std::vector<uint8_t>, 6> FSaveKeyBuffers;
  bool FKeyBuffersMade = false;  // since the open (all empty until then)
  uint8_t* FKeyBuffer = nullptr;  // the key buffer being edited in the set-key state
  TCairnDataSetTransferEvents FEvents;
  bool FCachingUpdates = false;
  bool FCachedUpdatesModified = false;
  TCairnCursor* FCachedHandle = nullptr;  // the dataset's own cursor, set aside while caching
  TCairnDataSetUpdateObject* FUpdateObject = nullptr;
  TUpdateRecordEvent FOnUpdateRecord;
  TCachedUpdateErrorEvent FOnCachedUpdateError;
  std::unique_ptr<TCairnRecordWrapper> FCachedRecord;  // made on the first failing record

 private:
  TCairnFieldDefinition* EngineField(const TField* Field) const;
  // Locate's search with the cursor; Partial: the partial-key option.
  bool CursorLocate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options);
  // A resynchronisation on the record the cursor moved to; false when it is gone (8709).
  bool ResyncOnCursor();
  std::span<uint8_t> Image(uint8_t* Buffer) const { return {Buffer, FRecordSize}; }
  // Where each data field's value lies in a record image, by field number, as the cursor
  // FValueSlotsHandle lays its columns out (fixed while it is open): the has-value byte at Offset,
  // the value's Size bytes after it. Made on the first read from a cursor; forgotten whenever the
  // dataset takes another cursor, which may come back at the same address.
  struct TValueSlot {
    uint32_t Offset = 0;
    uint16_t Size = 0;
    bool InPlace = false;  // the field reads it in place; else through the cursor
    bool Refused = false;  // a field on the column cannot read it in place
  };
  // GetActiveRecBuf's buffer, nullptr for none; the browse state's at once.
  uint8_t* StateBuffer() {
    if (State() == dsBrowse) return IsEmpty() ? nullptr : ActiveBuffer();
    uint8_t* Buffer = nullptr;
    return GetActiveRecBuf(Buffer) ? Buffer : nullptr;
  }
  void MapValueSlots();
  // GetFieldView of a calculated or lookup field (or one not bound to a column).
  bool CalcFieldView(const TField* Field, std::span<const uint8_t>& Value);
  // The slot of a data field that reads in place, else nullptr.
  const TValueSlot* InPlaceSlot(int32_t FieldNo) {
    if (!FHandle) return nullptr;
    if (FValueSlotsHandle != FHandle) MapValueSlots();
    if (static_cast<size_t>(FieldNo) >= FValueSlots.size()) return nullptr;
    const TValueSlot& Slot = FValueSlots[static_cast<size_t>(FieldNo)];
    return Slot.InPlace ? &Slot : nullptr;
  }
  void ForgetValueSlots();
  std::vector<TValueSlot> FValueSlots;
  const TCairnCursor* FValueSlotsHandle = nullptr;
  uint8_t* IdentityBuffer();
  int32_t FetchBlock(const std::function<int32_t()>& Fetch);
};

class TCairnDBDataSet : public TCairnDataSet, public TCairnDatabaseClient {
 public:
  TCairnDBDataSet() = default;
  ~TCairnDBDataSet() override;

  // ---- Provider support: transactions and statements of the database in use ----
  bool PSIsSQLBased() override { return false; }
  std::string PSGetQuoteChar() override { return "\""; }
  // Whether the database component of this dataset's names is in a transaction; "Session name
  // '%s' is not valid" for an unknown session.
  bool PSInTransaction() override;
  // Holds the database (use flag 6) from the start of the transaction to its end.
  void PSStartTransaction() override;
  // Commits with flush (no commit event) or rolls back; "Database '%s' has no active
  // transaction" when none is open. The database is let go in every case.
  void PSEndTransaction(bool Commit) override;
  // Runs ASQL on the database (its "?" marks take AParams in order); the answer is the rows
  // affected. The database is held for the statement only, unless a transaction holds it.
  int32_t PSExecuteStatement(std::string_view ASQL, const TParams* AParams) override;
  // The same through a new query component left in ResultSet (the caller's), so that a
  // selecting statement's result can be read there.
  int32_t PSExecuteStatement(std::string_view ASQL, const TParams* AParams,
                             std::unique_ptr<TDataSet>& ResultSet) override;
  // After OnUpdateRecord: the update object's statement for the kind, its ":name" references
  // filled from Delta ("OLD_Name": the old value of Name; other names the new value, else the
  // old); a statement that changes no row raises the record-changed error.
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) override;

  std::string DatabaseName() const override { return FDatabaseName; }
  // '/' becomes '\'; refused on an open dataset or while the database is in use.
  void SetDatabaseName(std::string_view Value);
  std::string SessionName() const override { return FSessionName; }
  void SetSessionName(std::string_view Value) override;
  void CloseForReset() override { Close(); }
  // The database component in use; none while no database-use flag is held.
  TCairnDatabase* Database() const { return FDatabase; }
  // The engine database of the bound component; none while no database is in use.
  TCairnDatabaseManager* DBHandle() const { return FDatabase ? FDatabase->Handle() : nullptr; }
  // The bound database's session, else the session named SessionName, else the default one.
  TCairnSession* DBSession() const;
  // The session opens the database of that name (one use more).
  TCairnDatabase* OpenDatabase();
  void CloseDatabase(TCairnDatabase* Database);
  // Answers the flag's previous state. The first flag opens the database, the last hands it back.
  virtual bool SetDatabaseFlag(int32_t Flag, bool Value);
  uint16_t DBFlags() const { return FDBFlags; }
  // While loading from a form resource names are stored as given.
  void SetLoading(bool Value) { FLoading = Value; }

 protected:
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  // A database component made before its session sits in the default session: it is rebound.
  void LateSessionCheck();

  uint16_t FDBFlags = 0;
  TCairnDatabase* FDatabase = nullptr;
  std::string FDatabaseName;
  std::string FSessionName;
  bool FLoading = false;
};

}  // namespace cairn
