#pragma once
// The dataset: the framework's buffered view of a record source. Data-access components derive
// from TDataSet and implement its record-buffer interface (the protected pure virtuals); the
// program works through the public operations, the fields and the events.
//
// Buffers. The dataset keeps a window of BufferCount record buffers (one unless data links ask
// for more), plus one spare. RecordCount() of them hold records in cursor order; ActiveRecord is
// the current one. The derived class allocates buffers (AllocRecordBuffer), fills them
// (GetRecord), and moves its cursor (InternalFirst, InternalLast, InternalSetToRecord,
// InternalGotoBookmark). The dataset remembers which buffer the cursor sits on and moves the
// cursor only when an operation needs another one, so scrolling reads one record per step and
// allocates nothing.
//
// Event order (fixed; handlers may re-enter the dataset):
//   Open:    BeforeOpen, open, AfterOpen, AfterScroll when not empty.
//   Close:   BeforeClose, close, AfterClose. Close does not post a pending edit.
//   Scroll:  check-browse-mode, BeforeScroll, the move, AfterScroll (First, Last, MoveBy, Next,
//            Prior, bookmarks, Locate, record numbers). A move that cannot happen (Next at the
//            end) has no AfterScroll.
//   Insert, Append: check-browse-mode, BeforeInsert, BeforeScroll, the new record, OnNewRecord,
//            AfterInsert, AfterScroll.
//   Edit:    check-browse-mode, BeforeEdit, edit (with OnEditError), AfterEdit. Edit of an empty
//            dataset inserts.
//   Post:    the links write back their pending changes, BeforePost, post (with OnPostError),
//            browse state, resync, AfterPost.
//   Cancel:  BeforeCancel, cancel, AfterCancel.
//   Delete:  BeforeDelete, BeforeScroll, delete (with OnDeleteError), resync, AfterDelete,
//            AfterScroll.
//   Refresh: BeforeRefresh, check-browse-mode, refresh, resync, AfterRefresh.
// A silent abort (EAbort) raised by a before-event stops the operation and leaves the dataset as
// it was; a refused insert returns to browse. The error events answer fail (the error goes on),
// abort (a silent abort instead) or retry (the operation runs again).
//
// Refresh inside a post-error handler (the record changed under the user) keeps the record being
// edited: only InternalRefresh runs, so that the dataset re-reads what it compares against and
// the retry posts the user's values.
//
// Thread contract: a dataset, its fields and its links are used by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/access/dataset/component.h"
#include "engine/access/dataset/field.h"
#include "engine/access/dataset/field_defs.h"
#include "engine/access/dataset/variant.h"
#include "engine/support/stream.h"

namespace cairn {

class TDataSource;
class TDataLink;

enum TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening,
};

enum TDataEvent : uint8_t {
  deFieldChange,      // Info: the field
  deRecordChange,     // Info: the field, or 0 for the whole record
  deDataSetChange,    // the window of records changed
  deDataSetScroll,    // Info: records the window moved forward
  deLayoutChange,     // the fields changed
  deUpdateRecord,     // links write their pending values into the fields
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // links leave their editing
  dePropertyChange,   // a property of the dataset changed (its definitions may be stale)
  deFieldListChange,  // fields were added or removed
  deFocusControl,     // Info: the field whose control should take the focus
};

enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };
// The stored flag byte of a record buffer: 0 current, 1 before the first record, 2 after the
// last, 3 inserted.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TResyncModeItem : uint8_t { rmExact, rmCenter };
using TResyncMode = TEnumSet<TResyncModeItem, uint8_t>;

enum TLocateOption : uint8_t { loCaseInsensitive, loPartialKey };
using TLocateOptions = TEnumSet<TLocateOption, uint8_t>;

enum TFilterOption : uint8_t { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TEnumSet<TFilterOption, uint8_t>;

// The answer of an error event.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// A position the dataset can return to; empty for none.
using TBookmark = std::vector<uint8_t>;

class TDataSet;
using TDataSetNotifyEvent = std::function<void(TDataSet& DataSet)>;
using TDataSetErrorEvent =
    std::function<void(TDataSet& DataSet, EDatabaseError& E, TDataAction& Action)>;
using TFilterRecordEvent = std::function<void(TDataSet& DataSet, bool& Accept)>;

class TDataSet : public TComponent {
 public:
  TDataSet();
  ~TDataSet() override;

  // ---- Structure ----
  TFields& Fields() { return FFields; }
  const TFields& Fields() const { return FFields; }
  int32_t FieldCount() const { return FFields.Count(); }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TField* FieldByName(std::string_view FieldName) const { return FFields.FieldByName(FieldName); }
  TField* FindField(std::string_view FieldName) const { return FFields.FindField(FieldName); }
  TField* FieldByNumber(int32_t FieldNo) const { return FFields.FieldByNumber(FieldNo); }
  void GetFieldNames(TStringList& List) const { FFields.GetFieldNames(List); }
  // The fields named in a ";"-separated list, in list order (an unknown name raises).
  void GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const;
  // One name: that field's value; several: an array of their values.
  Variant FieldValues(std::string_view FieldNames) const;
  void SetFieldValues(std::string_view FieldNames, const Variant& Values);
  // The fields were made from the definitions at open and go away at close.
  bool DefaultFields() const { return FDefaultFields; }
  // Calculated and lookup fields: the bytes they take in a record buffer (a has-value byte and
  // the native value each, at each field's Offset), known once the fields are bound.
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
  int32_t BookmarkSize() const { return FBookmarkSize; }
  int32_t RecordSize() { return GetRecordSize(); }

  // ---- State ----
  bool Active() const { return FActive; }
  virtual void SetActive(bool Value);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }
  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  bool IsEmpty() const { return FRecordCount == 0 && FState != dsInsert; }
  bool CanModify() { return GetCanModify(); }
  int32_t RecordCount() { return GetRecordCount(); }
  int32_t RecNo() { return GetRecNo(); }
  // Moves to the record with that number (1-based) where the dataset numbers its records.
  virtual void SetRecNo(int32_t Value) {}
  bool IsSequenced() { return GetIsSequenced(); }
  // The field class the dataset makes for a type (DefaultFieldClass unless it has its own).
  virtual TFieldClass GetFieldClass(TFieldType FieldType) const {
    return DefaultFieldClass(FieldType);
  }
  // Brings index definitions up to date with the dataset's indexes (datasets with indexes).
  virtual void UpdateIndexDefs() {}
  // The data source of the dataset's master (none for a dataset without a master).
  TDataSource* DataSource() const { return GetDataSource(); }
  // True when the dataset is, directly or through its masters, the dataset of DataSource.
  bool IsLinkedTo(const TDataSource* DataSource) const;
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }
  int32_t BufferCount() const { return FBufferCount; }
  int32_t ActiveRecord() const { return FActiveRecord; }
  int32_t BlockReadSize() const { return FBlockReadSize; }
  virtual void SetBlockReadSize(int32_t Value);

  // ---- Navigation ----
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  int32_t MoveBy(int32_t Distance);
  // The filter search (OnFilterRecord, whether or not the dataset is filtered).
  bool FindFirst() { return FindRecord(true, true); }
  bool FindLast() { return FindRecord(true, false); }
  bool FindNext() { return FindRecord(false, true); }
  bool FindPrior() { return FindRecord(false, false); }
  bool Found() const { return FFound; }
  // KeyValues: one value for one field, an array of one value per field for several.
  virtual bool Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options);
  // The ResultFields' values of the record found, without moving; Null when none is found.
  virtual Variant Lookup(std::string_view KeyFields, const Variant& KeyValues,
                         std::string_view ResultFields);

  // ---- Bookmarks ----
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& Bookmark);
  TBookmark Bookmark() { return GetBookmark(); }
  void SetBookmark(const TBookmark& Value) { GotoBookmark(Value); }
  bool BookmarkAvailable();
  virtual bool BookmarkValid(const TBookmark& Bookmark);
  // Both absent: 0; only the first absent: 1; only the second: -1; else -1, 0 or 1 by position.
  virtual int32_t CompareBookmarks(const TBookmark& Bookmark1, const TBookmark& Bookmark2);

  // ---- Editing ----
  void Edit();
  void Insert();
  void Append();
  virtual void Post();
  virtual void Cancel();
  void Delete();
  void Refresh();
  void CheckBrowseMode();
  void UpdateRecord();
  void ClearFields();
  // A record with the values in field order (an unassigned value leaves the field as it is, Null
  // clears it), posted at once.
  void InsertRecord(const std::vector<Variant>& Values) { AddRecord(Values, false); }
  void AppendRecord(const std::vector<Variant>& Values) { AddRecord(Values, true); }
  void CursorPosChanged() { FCurrentRecord = -1; }
  void UpdateCursorPos();
  void Resync(TResyncMode Mode);

  // ---- Data links ----
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount != 0; }

  // ---- Filters ----
  const std::string& Filter() const { return FFilterText; }
  void SetFilter(std::string_view Value) { SetFilterText(Value); }
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  virtual void SetFilterText(std::string_view Value) { FFilterText.assign(Value); }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value) { FOnFilterRecord = std::move(Value); }

  // ---- BLOBs ----
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* Field, TBlobStreamMode Mode);
  // The BLOB's bytes into Buffer (grown to fit); the answer is its size, 0 for none.
  virtual int64_t GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer);
  // Lets go of what holds a written BLOB of the active record once it is posted or cancelled.
  virtual void CloseBlob(TField* Field) {}

  // ---- Events ----
  void SetBeforeOpen(TDataSetNotifyEvent Value) { FBeforeOpen = std::move(Value); }
  void SetAfterOpen(TDataSetNotifyEvent Value) { FAfterOpen = std::move(Value); }
  void SetBeforeClose(TDataSetNotifyEvent Value) { FBeforeClose = std::move(Value); }
  void SetAfterClose(TDataSetNotifyEvent Value) { FAfterClose = std::move(Value); }
  void SetBeforeInsert(TDataSetNotifyEvent Value) { FBeforeInsert = std::move(Value); }
  void SetAfterInsert(TDataSetNotifyEvent Value) { FAfterInsert = std::move(Value); }
  void SetBeforeEdit(TDataSetNotifyEvent Value) { FBeforeEdit = std::move(Value); }
  void SetAfterEdit(TDataSetNotifyEvent Value) { FAfterEdit = std::move(Value); }
  void SetBeforePost(TDataSetNotifyEvent Value) { FBeforePost = std::move(Value); }
  void SetAfterPost(TDataSetNotifyEvent Value) { FAfterPost = std::move(Value); }
  void SetBeforeCancel(TDataSetNotifyEvent Value) { FBeforeCancel = std::move(Value); }
  void SetAfterCancel(TDataSetNotifyEvent Value) { FAfterCancel = std::move(Value); }
  void SetBeforeDelete(TDataSetNotifyEvent Value) { FBeforeDelete = std::move(Value); }
  void SetAfterDelete(TDataSetNotifyEvent Value) { FAfterDelete = std::move(Value); }
  void SetBeforeScroll(TDataSetNotifyEvent Value) { FBeforeScroll = std::move(Value); }
  void SetAfterScroll(TDataSetNotifyEvent Value) { FAfterScroll = std::move(Value); }
  void SetBeforeRefresh(TDataSetNotifyEvent Value) { FBeforeRefresh = std::move(Value); }
  void SetAfterRefresh(TDataSetNotifyEvent Value) { FAfterRefresh = std::move(Value); }
  void SetOnCalcFields(TDataSetNotifyEvent Value) { FOnCalcFields = std::move(Value); }
  void SetOnNewRecord(TDataSetNotifyEvent Value) { FOnNewRecord = std::move(Value); }
  const TDataSetErrorEvent& OnEditError() const { return FOnEditError; }
  void SetOnEditError(TDataSetErrorEvent Value) { FOnEditError = std::move(Value); }
  void SetOnPostError(TDataSetErrorEvent Value) { FOnPostError = std::move(Value); }
  void SetOnDeleteError(TDataSetErrorEvent Value) { FOnDeleteError = std::move(Value); }

 protected:
  // ---- The record-buffer interface ----
  virtual uint8_t* AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(uint8_t*& Buffer) = 0;
  // Reads the current, next or prior record into Buffer and leaves the cursor on it. grBOF and
  // grEOF when there is none; grError for a failure, which raises instead when DoCheck is set.
  // A record read computes its calculated fields (GetCalcFields).
  virtual TGetResult GetRecord(uint8_t* Buffer, TGetMode GetMode, bool DoCheck) = 0;
  virtual int32_t GetRecordSize() { return 0; }
  virtual void InternalInitRecord(uint8_t* Buffer) = 0;
  // A new record: InternalInitRecord, the calculated fields cleared, flag bfInserted.
  virtual void InitRecord(uint8_t* Buffer);
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() = 0;
  virtual void InternalInitFieldDefs() = 0;
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalGotoBookmark(const uint8_t* Bookmark) = 0;
  virtual void InternalSetToRecord(uint8_t* Buffer) = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  // The base checks the required fields; derived classes write after calling it.
  virtual void InternalPost();
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  virtual void InternalAddRecord(uint8_t* Buffer, bool Append) = 0;
  // Hands the exception being handled to the application's handler.
  virtual void InternalHandleException();
  virtual void GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) = 0;
  virtual void SetBookmarkData(uint8_t* Buffer, const uint8_t* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const uint8_t* Buffer) = 0;
  virtual void SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) = 0;

  // Field values in their native layout (field_types.h). GetFieldData answers whether the field
  // has a value and copies it when Buffer is given; SetFieldData with no Buffer clears it. Both
  // read and write the buffer GetActiveRecBuf gives for the state.
  virtual bool GetFieldData(TField* Field, void* Buffer) = 0;
  virtual void SetFieldData(TField* Field, const void* Buffer) = 0;
  // The value GetFieldData would copy, shown where it lies instead: true when the dataset can
  // show it so, with Value its DataSize bytes, or without data (nullptr) when the field has no
  // value. False sends the caller to GetFieldData (the base always answers false).
  virtual bool GetFieldView(const TField* Field, std::span<const uint8_t>& Value) { return false; }
  // For a dataset whose browse state reads the active buffer (GetActiveRecBuf): the field reads
  // its value there by itself, the has-value byte at Offset and Size bytes of value after it;
  // an Offset of -1 sends it to GetFieldView again. The dataset takes it back (-1) before the
  // buffers' layout can change.
  static void SetFieldInPlace(TField& Field, int32_t Offset, int32_t Size) {
    Field.FInPlaceOffset = Offset;
    Field.FInPlaceSize = Size;
  }
  // Between a field's value form and its native layout, for the types where they differ: date
  // (TDateTime / day number), time (TDateTime / milliseconds), date-time (TDateTime /
  // milliseconds as a double) and BCD (TCurrency / DECIMAL record with the field's Size as
  // places, precision 32).
  virtual void DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative);
  // The buffer fields address in the current state: the calculation buffer in dsCalcFields, the
  // filter buffer in dsFilter, the active buffer in the edit states, and in browse and block
  // read unless empty; none in the other states (a derived class supplies the old-value and key
  // buffers).
  virtual bool GetActiveRecBuf(uint8_t*& Buffer);
  virtual Variant GetAggregateValue(TField* Field) { return Null(); }
  virtual bool GetCanModify() { return true; }
  virtual int32_t GetRecordCount() { return -1; }
  virtual int32_t GetRecNo() { return -1; }
  virtual bool GetIsSequenced() { return false; }
  virtual bool GetIsIndexField(const TField* Field) { return false; }
  virtual TDataSource* GetDataSource() const { return nullptr; }
  virtual bool FindRecord(bool Restart, bool GoForward);
  // Finds the first record (in cursor order) whose KeyFields hold KeyValues, leaving it in the
  // temporary buffer; with SyncCursor the cursor stays on it. The base reads every record.
  virtual bool LocateRecord(std::string_view KeyFields, const Variant& KeyValues,
                            TLocateOptions Options, bool SyncCursor);
  // The key values one per field of Fields (a single value for one field): an array of the
  // wrong length, or a single value for several fields, raises.
  Variant LocateKeyValues(const std::vector<TField*>& Fields, std::string_view KeyFields,
                          const Variant& KeyValues) const;
  // The ResultFields' values of the record a search left in the temporary buffer.
  Variant FoundRecordValues(std::string_view ResultFields);
  virtual Variant GetStateFieldValue(TDataSetState State, TField* Field);
  virtual void SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value);
  virtual void DataEvent(TDataEvent Event, intptr_t Info);
  // A definition collection changed (outside its own update brackets).
  virtual void DefChanged(TDefCollection& Defs) {}
  virtual void OpenCursor(bool InfoQuery);
  virtual void CloseCursor();

  // ---- Calculated fields ----
  virtual void ClearCalcFields(uint8_t* Buffer) {}
  // Lookup values and OnCalcFields for Buffer (the calculation buffer while it runs).
  virtual void CalculateFields(uint8_t* Buffer);
  // CalculateFields in the calculated-fields state, when there are calculated fields.
  virtual void GetCalcFields(uint8_t* Buffer);
  // OnCalcFields in the internal-calculation state, when there are internal-calculation fields.
  void RefreshInternalCalcFields(uint8_t* Buffer);
  // CalculateFields for Buffer in the temporary State (the calculation buffer meanwhile).
  void CalculateFieldsIn(TDataSetState State, uint8_t* Buffer);
  virtual void DoOnCalcFields();

  // ---- The window of buffers ----
  virtual int32_t GetNextRecords();
  virtual int32_t GetPriorRecords();
  bool GetNextRecord();
  bool GetPriorRecord();
  void SetBufListSize(int32_t Value);
  void SetBufferCount(int32_t Value);
  // Asks the links for the buffer count they need and applies it.
  void UpdateBufferCount();
  void ClearBuffers();
  void ActivateBuffers();
  void SetCurrentRecord(int32_t Index);
  uint8_t* ActiveBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FActiveRecord]; }
  uint8_t* CalcBuffer() const { return FCalcBuffer; }
  uint8_t* TempBuffer() const { return FBuffers.empty() ? nullptr : FBuffers[FRecordCount]; }
  uint8_t* FilterBuffer() const { return FFilterBuffer; }
  // The buffer fields address in the filter state (a search's values, a candidate record).
  void SetFilterBuffer(uint8_t* Value) { FFilterBuffer = Value; }
  uint8_t* Buffer(int32_t Index) const { return FBuffers[Index]; }
  int32_t WindowRecordCount() const { return FRecordCount; }
  int32_t CurrentRecord() const { return FCurrentRecord; }
  void SetBookmarkSize(int32_t Value) { FBookmarkSize = Value; }

  // ---- State helpers ----
  void SetState(TDataSetState Value);
  // Enters a temporary state (calculation, filter, old value ...) without notifications and
  // answers the state to return to; RestoreState returns, the modified flag as it was.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value);
  void SetModified(bool Value) { FModified = Value; }
  void SetFound(bool Value) { FFound = Value; }
  void CheckActive() const;
  void CheckInactive() const;
  void CheckCanModify();
  // The checks every SetFieldData makes first: a writable state, and for data fields not the
  // calculated-fields state and not read-only (outside the set-key and filter states).
  void CheckFieldWrite(const TField* Field) const;
  // The record judge of filters: OnFilterRecord on Buffer in the filter state. A handler that
  // raises goes to the application's handler and the record is not accepted.
  bool RecordFilterAccepts(uint8_t* Buffer);
  // Runs Operation, asking ErrorEvent about each database error until it succeeds or the
  // answer is fail (the error goes on) or abort (a silent abort).
  void CheckOperation(const std::function<void()>& Operation, const TDataSetErrorEvent& ErrorEvent);

  // ---- Fields ----
  void CreateFields();
  void DestroyFields();
  void BindFields(bool Binding);
  void SetDefaultFields(bool Value) { FDefaultFields = Value; }
  void InitFieldDefs();
  void UpdateFieldDefs();
  void FreeFieldBuffers();
  void CheckRequiredFields();
  void CalcLookupValue(TField* Field);
  bool HasInternalCalcFields() const { return FInternalCalcFields; }

  // ---- Events ----
  virtual void DoBeforeOpen() { Fire(FBeforeOpen); }
  virtual void DoAfterOpen() { Fire(FAfterOpen); }
  virtual void DoBeforeClose() { Fire(FBeforeClose); }
  virtual void DoAfterClose() { Fire(FAfterClose); }
  virtual void DoBeforeInsert() { Fire(FBeforeInsert); }
  virtual void DoAfterInsert() { Fire(FAfterInsert); }
  virtual void DoBeforeEdit() { Fire(FBeforeEdit); }
  virtual void DoAfterEdit() { Fire(FAfterEdit); }
  virtual void DoBeforePost() { Fire(FBeforePost); }
  virtual void DoAfterPost() { Fire(FAfterPost); }
  virtual void DoBeforeCancel() { Fire(FBeforeCancel); }
  virtual void DoAfterCancel() { Fire(FAfterCancel); }
  virtual void DoBeforeDelete() { Fire(FBeforeDelete); }
  virtual void DoAfterDelete() { Fire(FAfterDelete); }
  virtual void DoBeforeScroll() { Fire(FBeforeScroll); }
  virtual void DoAfterScroll() { Fire(FAfterScroll); }
  virtual void DoBeforeRefresh() { Fire(FBeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(FAfterRefresh); }
  virtual void DoOnNewRecord() { Fire(FOnNewRecord); }

  // A derived class whose dataset can be destroyed while open calls this first in its
  // destructor: it closes without events (the base destructor can no longer reach the derived
  // buffers and cursor); errors go to the application's handler.
  void CloseOnDestroy() noexcept;

 private:
  friend class TField;
  friend class TFieldDef;
  friend class TFields;
  friend class TFieldDefs;
  friend class TIndexDefs;
  friend class TDefCollection;
  friend class TDataSource;
  friend class TDataLink;

  void Fire(const TDataSetNotifyEvent& Event) {
    if (Event) Event(*this);
  }
  // Inline for one step (a window of one record scrolling): the two buffers change places, and
  // the cursor stays with its buffer.
  void MoveBuffer(int32_t CurIndex, int32_t NewIndex) {
    if (CurIndex + 1 != NewIndex && NewIndex + 1 != CurIndex) {
      MoveBufferFar(CurIndex, NewIndex);
      return;
    }
    std::swap(FBuffers[static_cast<size_t>(CurIndex)], FBuffers[static_cast<size_t>(NewIndex)]);
    if (FCurrentRecord == CurIndex)
      FCurrentRecord = NewIndex;
    else if (FCurrentRecord == NewIndex)
      FCurrentRecord = CurIndex;
  }
  void MoveBufferFar(int32_t CurIndex, int32_t NewIndex);
  void MoveToEnd(bool Last);
  TGetResult ReadRecord(uint8_t* Buffer, TGetMode Mode, bool DoCheck);
  void BeginInsertAppend();
  void EndInsertAppend(const TBookmark& Origin);
  void AddRecord(const std::vector<Variant>& Values, bool Append);
  void SetFields(const std::vector<Variant>& Values);
  void NotifyDataSources(TDataEvent Event, intptr_t Info);
  void UpdateCalcFields(TField* Field);
  void AddDataSource(TDataSource* DataSource);
  void RemoveDataSource(TDataSource* DataSource);
  bool RecordMatches(const std::vector<TField*>& Fields, const Variant& KeyValues,
                     TLocateOptions Options);
  void SetActiveRecord(int32_t Value) { FActiveRecord = Value; }

  TFields FFields;
  TFieldDefs FFieldDefs;
  TListenerList<TDataSource> FDataSources;
  std::vector<uint8_t*> FBuffers;  // FBufferCount + 1 once open
  int32_t FBufferCount = 0;
  int32_t FRecordCount = 0;
  int32_t FActiveRecord = 0;
  int32_t FCurrentRecord = -1;
  uint8_t* FCalcBuffer = nullptr;
  uint8_t* FFilterBuffer = nullptr;
  int32_t FCalcFieldsSize = 0;
  int32_t FBookmarkSize = 0;
  bool FInternalCalcFields = false;
  bool FActive = false;
  bool FBOF = true;
  bool FEOF = true;
  bool FModified = false;
  bool FFound = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FFiltered = false;
  TDataSetState FState = dsInactive;
  std::vector<bool> FTempModified;  // the modified flags saved by SetTempState
  int32_t FDisableCount = 0;
  TDataSetState FDisableState = dsInactive;
  TDataEvent FEnableEvent = deDataSetChange;
  int32_t FErrorEventDepth = 0;  // inside an error event of CheckOperation
  int32_t FBlockReadSize = 0;
  std::string FFilterText;
  TFilterOptions FFilterOptions;
  TFilterRecordEvent FOnFilterRecord;
  TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose, FBeforeInsert,
      FAfterInsert, FBeforeEdit, FAfterEdit, FBeforePost, FAfterPost, FBeforeCancel, FAfterCancel,
      FBeforeDelete, FAfterDelete, FBeforeScroll, FAfterScroll, FBeforeRefresh, FAfterRefresh,
      FOnCalcFields, FOnNewRecord;
  TDataSetErrorEvent FOnEditError, FOnPostError, FOnDeleteError;
};

// A field that reads in place (set only by its dataset, so FDataSet is there) reads the active
// buffer of the browse state itself; while OnValidate runs it shows the value being validated.
inline bool TField::NativeView(std::span<const uint8_t>& Value) const {
  if (FInPlaceOffset >= 0 && !FValidating && FDataSet->FState == dsBrowse) {
    const uint8_t* Record = FDataSet->IsEmpty() ? nullptr : FDataSet->ActiveBuffer();
    if (Record && Record[FInPlaceOffset] != 0)
      Value = {Record + FInPlaceOffset + 1, static_cast<size_t>(FInPlaceSize)};
    else
      Value = {};
    return true;
  }
  return NativeViewByDataSet(Value);
}

inline void TField::DataConvert(const void* Source, void* Dest, bool ToNative) const {
  FDataSet->DataConvert(const_cast<TField*>(this), Source, Dest, ToNative);
}

inline std::span<const uint8_t> TField::NativeValue(std::span<uint8_t> Scratch) const {
  std::span<const uint8_t> View;
  if (NativeView(View)) return View;
  if (!GetData(Scratch.data())) return {};
  return Scratch;
}

}  // namespace cairn
