#pragma once
// The engine cursor: one object per open table or SQL result table of a database. It keeps the
// position (an index order or the physical record order), the range and the filters, the record
// buffers, the B-tree path and the field definitions, and carries every record and table operation
// of the engine.
//
// In a local session the cursor works on its table through a table manager. In a remote session
// the same class is the client side of a cursor living on the server: every public operation packs
// its arguments into a request, sends it through the session's remote interface
// (remote_session.h) and unpacks the reply instead of doing the work itself.
//
// The class is large, so its sources are split by concern: cursor.cpp (data model, life cycle,
// properties, storage access), cursor_navigation.cpp (descents, stepping, positioning),
// cursor_remote.cpp (the request pattern, server callbacks, reply unpacking), index_key.cpp (keys
// of the current index) and btree.cpp (B-tree maintenance). Which records are visible (filters,
// range bitmap, index conditions, the optimiser) is the filter engine's (cursor_filters.h), which
// the cursor owns and whose entry points it forwards.
//
// Thread contract: no member locks; a cursor is used by the thread its session belongs to, as are
// its filter engine and its table manager (a remote request holds the session's connection, which
// the ping thread shares). Cursors of other sessions may work on the same table at once: the
// table's read, write and record locks keep them apart.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/filter.h"
#include "engine/cursor/index_key.h"
#include "engine/cursor/record_values.h"
#include "engine/cursor/table_definition.h"
#include "engine/cursor/text_index.h"
#include "engine/expr/expr_token.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/database_events.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_page.h"
#include "engine/storage/locales.h"
#include "engine/storage/record_block_format.h"
#include "engine/support/base_object.h"
#include "engine/support/bitmaps.h"
#include "engine/support/threads.h"

namespace cairn {

class TCairnBTree;
class TCairnDatabaseManager;
class TCairnSessionManager;
class TCairnTableManager;
class TCairnTableSwap;
class TCairnRemoteSession;
class TCairnProgressRule;
class TCairnReplyReader;
class TCairnRequestBuilder;

// Sizes of the cursor's fixed buffers (keys: index_key.h).
inline constexpr std::size_t CursorKeyBufferSize = KeyBufferSize;
inline constexpr std::size_t CursorBookmarkBufferSize = KeyBufferSize + 1;
// Levels a B-tree may have; a walk deeper than this is a corrupt index.
inline constexpr int32_t MaxIndexLevels = 64;
inline constexpr int32_t MaxTableNameLength = 60;
inline constexpr int32_t MaxCursorFilters = 64;
inline constexpr int32_t MaxCursorBlobBuffers = 256;
// Bytes of the block and page headers: the payload is the size less these.
inline constexpr int32_t BlobBlockHeaderBytes = 18;
inline constexpr int32_t IndexPageHeaderBytes = 13;

// Record read directions (they steer read-ahead).
inline constexpr uint8_t DirectionNone = 0;
inline constexpr uint8_t DirectionForward = 1;
inline constexpr uint8_t DirectionBackward = 2;

// The events of long operations and the callback filter are the database's
// (database_events.h).
// The handler may change RecordBuffer (the new values) before answering retry; OldRecordBuffer is
// the stored record (after 8708 the record as it is now). OperationType: 0 insert, 1 update,
// 2 delete. Response: 0 fail, 1 abort, 2 retry, 3 skip.
// The cache-error handler's answers about a record that failed to apply.
inline constexpr uint8_t CacheResponseFail = 0;
inline constexpr uint8_t CacheResponseAbort = 1;
inline constexpr uint8_t CacheResponseRetry = 2;
inline constexpr uint8_t CacheResponseSkip = 3;

using TCairnCacheErrorEvent =
    std::function<void(int32_t RecordNumber, uint16_t RecordSize, std::span<uint8_t> RecordBuffer,
                       std::span<uint8_t> OldRecordBuffer, const std::exception& E,
                       uint8_t OperationType, bool Retrying, uint8_t& Response)>;

// Whether a request may be sent again after the connection was lost while it was outstanding.
// Only a request whose repetition cannot change the outcome is repeated: absolute positioning and
// reads that take no lock. One that moves relative to the server's position, takes a lock,
// creates a server-side object or changes data fails with 11276 instead, because whether the
// server ran it is unknown.
// rrByRequestCode asks IsRepeatableRequest (remote_session.h); an operation whose safety depends
// on its arguments (a read with or without a lock) says so itself.
enum TCairnRequestRepeat : uint8_t { rrNotRepeatable = 0, rrRepeatable = 1, rrByRequestCode = 2 };

class TCairnCursor : public TCairnBaseObject, public TCairnDatabaseCursor {
  // The read frame marks the cursor's read access as held for the reads nested in it.
  friend class TCairnReadAccess;

 public:
  // NoRemoteCall: a remote cursor made for a server cursor that already exists (a query's result
  // set) sends no creation request. RemoteSession is the session's remote side; null takes the
  // connection of the database's session when that session is remote (a local one has none).
  explicit TCairnCursor(TCairnDatabaseManager& Owner, bool NoRemoteCall = false,
                        TCairnRemoteSession* RemoteSession = nullptr);
  ~TCairnCursor() override;
  TCairnCursor(const TCairnCursor&) = delete;
  TCairnCursor& operator=(const TCairnCursor&) = delete;

  // ---- Life cycle

  // Closes the cursor and releases the server's cursor. Failures of the release are swallowed.
  void Reset() override;
  // InitializeOnly: the table manager is already set (the table was just created).
  void OpenCursor(bool NoRemoteCall = false, bool InitializeOnly = false);
  void CloseCursor(bool FreeIfTemporary = true);

  // ---- Names and session

  const std::string& TableName() const { return FTableName; }
  // Only while closed (10031 otherwise). The data-file extension is stripped and the name cut to
  // 60 characters.
  void SetTableName(std::string_view Value);
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value);
  std::string ProperTableName() const;

  // The record component the application's row triggers see for this cursor: made by the
  // data-access layer on first use, freed with the cursor.
  TCairnBaseObject* CallbackRecordObject() const { return FCallbackRecordObject.get(); }
  void SetCallbackRecordObject(std::unique_ptr<TCairnBaseObject> Value) {
    FCallbackRecordObject = std::move(Value);
  }
  std::string ProperDatabaseName() const;
  TCairnDatabaseManager& DatabaseManager() const { return FDatabaseManager; }
  TCairnSessionManager& Session() const;
  TCairnTableManager* TableManager() const { return FTableManager; }
  // Set by the table creation before an InitializeOnly open.
  void SetTableManager(TCairnTableManager* Value) { FTableManager = Value; }
  TCairnRemoteSession* RemoteSession() const { return FRemoteSession; }

  bool IsRemote() const { return FRemoteSession != nullptr; }
  bool IsEncrypted() const;
  bool Connected() const;
  // Whole units of 1/10,000: 41100 is version 4.11.
  int32_t RemoteEngineVersion() const;
  int32_t RemoteEngineBuildNumber() const;
  int32_t ProgressPercent() const;
  bool IsPhysicalNavigation() const { return IndexPos() == PhysicalOrderPos; }
  std::span<const uint8_t> CurrentRecordBuffer() const;
  int32_t RemoteID() const override { return FRemoteID; }

  // ---- Flags

  bool IsOpen() const { return FIsOpen; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool ResultSet() const { return FResultSet; }
  void SetResultSet(bool Value) { FResultSet = Value; }
  bool SourceTable() const { return FSourceTable; }
  void SetSourceTable(bool Value) { FSourceTable = Value; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  // CreateTable makes a temporary table whose files stay in memory, this cursor's table's alone,
  // until they outgrow the engine's result memory (a canned result; TCairnTableManager's
  // KeepInMemory). Set while closed.
  bool KeepInMemory() const { return FKeepInMemory; }
  void SetKeepInMemory(bool Value) { FKeepInMemory = Value; }
  bool SystemOpen() const { return FSystemOpen; }
  void SetSystemOpen(bool Value) { FSystemOpen = Value; }
  bool CachedUpdates() const { return FCachedUpdates; }
  void SetCachedUpdates(bool Value) { FCachedUpdates = Value; }
  bool Repairing() const { return FRepairing; }
  void SetRepairing(bool Value) { FRepairing = Value; }
  bool AlteringStructure() const { return FAlteringStructure; }
  void SetAlteringStructure(bool Value) { FAlteringStructure = Value; }
  bool SuppressRecordIDs() const { return FSuppressRecordIDs; }
  void SetSuppressRecordIDs(bool Value) { FSuppressRecordIDs = Value; }
  // Appends keep the AUTOINC values given: a blank one stays blank, and neither the table's
  // counter nor the session's last value moves (rows copied into a result table).
  bool KeepAutoIncValues() const { return FKeepAutoIncValues; }
  void SetKeepAutoIncValues(bool Value) { FKeepAutoIncValues = Value; }
  bool SuppressTriggers() const { return FSuppressTriggers; }
  void SetSuppressTriggers(bool Value) { FSuppressTriggers = Value; }
  bool SuppressFieldTrimming() const { return FSuppressFieldTrimming; }
  void SetSuppressFieldTrimming(bool Value) { FSuppressFieldTrimming = Value; }
  // How PutField writes a value into a record of this cursor: for a writer that holds the
  // field's definition already.
  TCairnFieldWriteOptions FieldWriteOptions() const { return {FLocaleID, FSuppressFieldTrimming}; }
  bool NoCursorChangeDetection() const { return FNoCursorChangeDetection; }
  void SetNoCursorChangeDetection(bool Value) { FNoCursorChangeDetection = Value; }
  // Takes the table's change stamps as this cursor's own: after an intermediate commit the
  // cursor's own writes are no other user's changes.
  void SynchLastUpdateStamps();

  // ---- Events

  // The application's own handlers. A handler a session or a statement routes here
  // (SetCursorEventHandlers) only relays: a long operation calls it only when it was asked to send
  // that kind of event (SendProgress, SendLog, SendDataLost), and a relay is no answer to a data
  // loss that nobody was asked about.
  void SetOnProgress(TCairnProgressEvent Value) {
    FOnProgress = std::move(Value);
    FEventsRelayed.Progress = false;
  }
  void SetOnSteppedProgress(TCairnSteppedProgressEvent Value) {
    FOnSteppedProgress = std::move(Value);
    FEventsRelayed.Progress = false;
  }
  void SetOnLog(TCairnLogEvent Value) {
    FOnLog = std::move(Value);
    FEventsRelayed.Log = false;
  }
  void SetOnDataLost(TCairnDataLostEvent Value) {
    FOnDataLost = std::move(Value);
    FEventsRelayed.DataLost = false;
  }
  void SetOnCacheError(TCairnCacheErrorEvent Value) { FOnCacheError = std::move(Value); }
  // The cursor's callback filter: the answer to the server's filter callbacks.
  void SetOnFilter(TCairnFilterEvent Value) { FOnFilter = std::move(Value); }
  // All of the above but the cache-error event at once (a server session routes them so).
  void SetCursorEventHandlers(const TCairnDatabaseEventHandlers& Handlers) override;
  bool HasProgressEvents() const {
    return FOnProgress || FOnSteppedProgress || FOnLog || FOnDataLost;
  }

  // ---- Table properties: the open table manager's values, a closed table's data header

  std::string Description();
  // On the engine's day count from 30 December 1899, open or closed.
  double LastUpdated();
  bool Encrypted();
  std::string Password();
  uint32_t LocaleID();
  uint16_t UserMajorVersion();
  uint16_t UserMinorVersion();
  std::string VersionNum();
  int32_t BlobBlockSize();
  int32_t IndexPageSize();
  int32_t LastAutoIncID();
  void SetLastAutoIncID(int32_t Value);
  int32_t BlobBlockBufferSize() { return BlobBlockSize() - BlobBlockHeaderBytes; }
  int32_t IndexPageBufferSize() { return IndexPageSize() - IndexPageHeaderBytes; }

  // Table manager values (open cursor only).
  int32_t LastRecordID() const;
  void SetLastRecordID(int32_t Value);
  int32_t NextRecordID();
  int32_t LastBlobSignature() const;
  void SetLastBlobSignature(int32_t Value);
  int32_t NextBlobSignature();
  int32_t NextFreeRecordNumber() const;
  void SetNextFreeRecordNumber(int32_t Value);
  uint16_t PhysicalRecordSize() const;
  uint16_t PhysicalFieldCount() const;
  uint16_t BlobFieldCount() const;
  int64_t PhysicalRecordsUsed() const;
  int64_t PhysicalPagesUsed() const;
  int64_t PhysicalBlocksUsed() const;
  int64_t DataFileSize() const;
  int64_t IndexFileSize() const;
  int64_t BlobFileSize() const;
  // 0 while closed; remotely the server's answer.
  int64_t TableSize();

  // ---- Field definitions (the cursor's logical fields)

  uint16_t FieldCount() const { return FFieldCount; }
  uint16_t RecordSize() const { return FRecordSize; }
  // By position; by field number in a local cursor altering the structure.
  TCairnFieldDefinition* GetFieldDefinition(int32_t FieldNum);
  TCairnFieldDefinition* GetPhysicalFieldDefinition(int32_t FieldNum);
  // 9985 for a position, number or name that does not exist.
  TCairnFieldDefinition* GetFieldDefinitionByPos(int32_t FieldIndex);
  TCairnFieldDefinition* GetFieldDefinitionByNumber(int32_t FieldNum);
  TCairnFieldDefinition* GetFieldDefinitionByName(std::string_view NameOfField);
  bool FieldExists(std::string_view NameOfField);
  TCairnFieldDefinition* GetPhysicalFieldDefinitionByPos(int32_t FieldIndex);
  TCairnFieldDefinition* GetPhysicalFieldDefinitionByNumber(int32_t FieldNum);
  TCairnFieldDefinition* GetPhysicalFieldDefinitionByName(std::string_view NameOfField);
  int32_t GetPhysicalFieldNumber(std::string_view NameOfField);
  // Null when the logical field has no origin field.
  TCairnFieldDefinition* GetPhysicalFieldDefinitionForFieldName(std::string_view NameOfField);
  void UpdateFieldDefinitionByPos(int32_t FieldIndex, const TCairnFieldDefinition& Buffer);
  void UpdatePhysicalFieldDefinitionByPos(int32_t FieldIndex, const TCairnFieldDefinition& Buffer);
  TCairnIndexDefinition* GetIndexDefinition(int32_t CurIndexPos);
  // Installs the cursor's own logical fields (a result set's), in position order, after the
  // field checks of a table definition (offsets kept, calculated fields allowed); a stored
  // field must lie inside the stored record. Calculated fields are placed behind the stored
  // bytes and the record size grows by them (cursor_field_mapping.cpp).
  void SetFieldMapping(std::vector<TCairnFieldDefinition> Definitions);
  // The logical fields as they are, calculated ones placed, each with its origin: table and
  // field name, field number, the database's directory.
  void SetDefaultFieldMapping();
  bool HasValidityChecks() const { return FHasValidityChecks; }
  bool HasDefaultValues() const { return FHasDefaultValues; }
  bool HasExpressionFields() const { return FHasExpressionFields; }
  bool HasAutoIncFields() const { return FHasAutoIncFields; }

  // ---- Storage access

  // A record object sized for the table; null on a closed cursor.
  std::unique_ptr<TCairnRecord> CreateRecord();
  // Copies record RecordNum into Record; false when the table changed and the fetch must be
  // repeated.
  bool GetRecord(int32_t RecordNum, bool ReadAhead, bool SetOriginal, TCairnRecord& Record,
                 uint8_t Direction);
  // The fetch repeated once when it must be; the record's bytes into Buffer.
  void ReadRecordIntoBuffer(int32_t RecordNum, std::span<uint8_t> Buffer);
  // GetRecord's fetch for a reader that wants records in use only: InUse tells whether record
  // RecordNum is one, and only then are its bytes copied into Buffer (at most its size). A record
  // the cache holds goes from the cache into Buffer in one copy; any other is fetched into
  // Scratch first. False when the table changed and the fetch must be repeated.
  bool ReadRecordInUse(int32_t RecordNum, std::span<uint8_t> Buffer, TCairnRecord& Scratch,
                       bool& InUse);
  // A page object for the current index (position 31 when TextParams), outside the cache.
  std::unique_ptr<TCairnPage> CreatePage(bool TextParams = false) const;
  // Page PageNum of the current index (position 31 when TextParams) held through the cache;
  // false when the table changed and the walk must restart. 8965 for a number that is no page of
  // the file.
  bool GetPage(int32_t PageNum, TCairnPageHandle& Page, bool TextParams = false);
  int32_t RootPageNumber() const;
  void SetRootPageNumber(int32_t Value);
  int32_t FirstTextParamPageNumber() const;
  void SetFirstTextParamPageNumber(int32_t Value);
  // The head of the free-page chain (or a new page) initialised for the current index (31 when
  // TextParams); false when the table changed.
  bool GetFreePage(TCairnPageHandle& Page, bool TextParams = false);
  // The page joins the free chain as its head.
  void FreePageToChain(TCairnPage* Page);
  void IncIndexLevel();
  void DecIndexLevel();
  void ClearIndexLevels();
  int32_t CurIndexLevel() const { return FCurIndexLevel; }
  std::array<int32_t, MaxIndexLevels>& ParentPages() { return FParentPages; }
  std::array<int32_t, MaxIndexLevels>& IndexKeyCounters() { return FIndexKeyCounters; }

  // ---- Index keys of the current index (the key layer, index_key.h)

  const TCairnIndexKey& IndexKey() const { return FIndexKey; }
  uint8_t IndexPos() const { return FIndexKey.IndexPos(); }
  const std::string& IndexName() const { return FIndexKey.IndexName(); }
  uint16_t KeySize() const { return FIndexKey.KeySize(); }
  uint8_t KeyFieldCount() const { return FIndexKey.KeyFieldCount(); }
  bool KeyUnique() const { return FIndexKey.KeyUnique(); }
  bool NoKeyStatistics() const { return FIndexKey.NoKeyStatistics(); }
  const TCairnLocaleCharMap* CharMap() const { return FCharMap; }

  void LoadKeyDefinition();
  // Switches the current index only; physical order puts the filters in effect, because
  // physical navigation always walks the visible-record bitmap.
  void SetCurrentIndexPos(uint8_t Position);
  void GetKeyValues(std::span<const uint8_t> RecordBuffer, std::span<uint8_t> KeyBuffer) const {
    FIndexKey.GetKeyValues(RecordBuffer, KeyBuffer);
  }
  int32_t CompareKeys(std::span<const uint8_t> Key1, std::span<const uint8_t> Key2,
                      uint32_t CompareLength) const {
    return FIndexKey.CompareKeys(Key1, Key2, CompareLength);
  }
  bool CompareCurrentRecordToKey(std::span<const uint8_t> KeyBuffer, uint16_t CompareLength) const;
  // The key of the entry under the cursor in its leaf page (KeySize bytes; empty without one).
  std::span<const uint8_t> GetCurrentKey() const;
  // The bytes of the record under the cursor while it is the one the last positioning settled on
  // and nothing has changed since, on a table only this cursor writes (exclusive); empty
  // otherwise. A caller that would read that record again compares these instead.
  std::span<const uint8_t> SettledRecordImage() const;
  // 4 in physical order (a record number), else the key size.
  int32_t BookmarkSize() const { return FIndexKey.BookmarkSize(); }

  // ---- Navigation (cursor_navigation.cpp)

  bool Bof() const { return FBOF; }
  bool Eof() const { return FEOF; }
  int32_t SequenceNumber() const { return FSequenceNumber; }
  int32_t CurKeyCounter() const { return FCurKeyCounter; }
  int32_t CurRecordNumber() const { return FCurRecordNumber; }
  const TCairnPage* CurrentPage() const { return FCurrentPage.get(); }
  int32_t BeginSequenceNumber() const { return FBeginSequenceNumber; }
  int32_t EndSequenceNumber() const { return FEndSequenceNumber; }

  void SetToBegin();
  void SetToEnd();
  // ResetFilter followed by SetToBegin in one read access: the lock a cache miss of the reset
  // takes serves the first record's read as well, and the change check is made once.
  void ResetFilterToBegin(int32_t FilterHandle, std::span<const uint8_t> RecordBuffer,
                          const TCairnFieldValueCallback& FieldEvaluationHandler,
                          uint32_t LocaleID, bool ForceReset);
  // The record of the current index's entry whose key compares equal to Key over the whole key
  // size, found with one descent, with that entry's key in FoundKey; 0 (FoundKey empty) when no
  // entry has it. Meant for a unique index, which holds at most one such entry. With KeepLeaf, a
  // cursor that stands nowhere keeps the leaf as its current page, so that the position its
  // caller makes next finds the entry there rather than descending again; a cursor that stands
  // somewhere stays as it is.
  int32_t FindUniqueKeyRecord(std::span<const uint8_t> Key, std::vector<uint8_t>& FoundKey,
                              bool KeepLeaf);
  bool SetToRecordNumber(int32_t Value);
  void RefreshCurrentRecord(uint8_t Direction);
  void SetCurrentRecord(int32_t RecNumber);
  void RepositionCurrentRecord();
  void VerifyCurrentRecord(uint8_t Direction);
  // 0 does nothing; any other code is raised naming the table, the database and the server.
  void CheckError(uint16_t ErrorCode, std::string_view ErrorMsg = {});

  int32_t RecordNumber() const;
  int32_t RecordCount() const;
  int32_t PhysicalRecordNumber() const;
  int32_t TotalRecordCount() const;
  void SetTotalRecordCount(int32_t Value);
  void IncTotalRecordCount();
  void DecTotalRecordCount();
  bool InTransaction() const;

  // False for an empty index; 8965 for a root that is not a root or has no keys. Page holds the
  // cached root; Restart when the table changed.
  bool GetRootPage(TCairnPageHandle& Page, bool& Restart);
  // An exact look-up of a whole key; the cursor does not move.
  bool SeekKey(std::span<const uint8_t> Key);
  bool FindKey(std::span<const uint8_t> Key, bool Near, bool Reposition);
  // On a non-unique index the RecordID suffix is not compared; the sequence number is not kept.
  bool ExactSeek(std::span<const uint8_t> Key);
  bool ExactSeekWithSequence(std::span<const uint8_t> Key, bool& Restart);
  void GoToFirst();
  void GoToLast();
  void Skip(int32_t Count);
  void GoToRecordNumber(int32_t N);
  void ClearPosition();
  // Physical order: the first visible record at or after the current one, else the last before.
  void FindNearestVisibleRecord();
  void SetPhysicalPosition(int32_t RecordNumber);
  int32_t GetReadAheadCount(int32_t MaxCount, uint8_t Direction);
  int32_t GetBlobBlockCount(int32_t Length, int32_t Offset);
  int32_t LimitReadAheadBlocks(int32_t Count) const;
  int32_t ReadAheadRecords() const { return FReadAheadRecords; }
  void SetReadAheadRecords(int32_t Value) { FReadAheadRecords = Value < 1 ? 1 : Value; }
  void SetReadAheadBlocks(int32_t Value) { FReadAheadBlocks = Value; }
  int32_t TotalReadAheads() const { return FTotalReadAheads; }
  int32_t TotalSizeReadAheads() const { return FTotalSizeReadAheads; }
  // Restarts of one walk caused by other sessions' changes before the walk gives up with a lock
  // time-out: a busy table is not a corrupt one.
  static constexpr int32_t MaxWalkRestarts = 1000;

  // The cursor's read access around one operation (also the filter engine's): change detection
  // at the start, the table read lock given back at the end.
  void TakeReadAccess();
  void ReleaseReadAccess();
  // This session holds the table read lock in the lock file.
  bool TableReadLocked() const;
  // Counts the restarts of one walk; a lock time-out past MaxWalkRestarts.
  void CheckRestarts(int32_t& Restarts) const;

  // ---- Range and filter state the navigation honours
  // The narrow interface between the cursor and its filter engine (cursor_filters.h), which
  // reaches the rest of the cursor through public members only. The range keys and the flags
  // live here and the range and filter layers set them; the visible records live in the engine
  // and navigation reads them through here.

  bool RangeInEffect() const { return FRangeInEffect; }
  bool FiltersInEffect() const { return FFiltersInEffect; }
  void SetFiltersInEffect(bool Value) { FFiltersInEffect = Value; }
  std::span<uint8_t, CursorKeyBufferSize> BeginBuffer() { return FBeginBuffer; }
  std::span<uint8_t, CursorKeyBufferSize> EndBuffer() { return FEndBuffer; }
  void SetRangeActive(bool Value) { FRangeInEffect = Value; }
  void SetBeginSequenceNumber(int32_t Value) { FBeginSequenceNumber = Value; }
  void SetEndSequenceNumber(int32_t Value) { FEndSequenceNumber = Value; }
  // Whether a key of the current index lies within the range (any key without a range).
  bool InRange(std::span<const uint8_t> Key) const;
  // The visible records as a bitmap; a walk by status byte keeps none, so it is made on demand.
  TCairnSparseBitmap& FilterBitmap() {
    if (WalksByStatus()) FFilters->MarkLiveRecords();
    return FFilters->VisibleBitmap();
  }
  TCairnSparseBitmap& RangeBitmap() { return FFilters->RangeBitmap(); }
  // The visible records; in a walk by status byte the table's live records.
  int32_t FilterRecordCount() const;
  // Physical order without an active filter or range walks the records by their status byte
  // and keeps no bitmap of the table.
  bool WalksByStatus() const;
  // Whether record RecordNum is in use, read through the cache with read-ahead in Direction.
  bool PhysicalRecordLive(int32_t RecordNum, uint8_t Direction);
  void SetFilterRecordCount(int32_t Value) { FFilters->SetVisibleCount(Value); }
  // Recomputes the range and the visible records.
  void RefreshRangeAndFilters() { FFilters->RefreshRangeAndFilters(); }
  // Brings the record's bits up to date and answers whether it is visible.
  bool IsRecordVisible(int32_t RecordNumber) { return FFilters->IsRecordVisible(RecordNumber); }
  // Navigation walks the sorted keys of the visible records instead of the tree.
  bool FilterKeysInUse() const { return FFilters->KeysInUse(IndexPos()); }
  TCairnCursorFilters& Filters() { return *FFilters; }
  const TCairnCursorFilters& Filters() const { return *FFilters; }

  // ---- Remote requests (cursor_remote.cpp)

  // Runs one exchange of the request pattern: Pack fills the parameters, Unpack reads the results
  // (either may be empty). Repeat says whether the request may be repeated after a lost
  // connection.
  void RemoteRequest(uint16_t RequestCode, TCairnRequestRepeat Repeat,
                     const std::function<void(TCairnRequestBuilder&)>& Pack,
                     const std::function<void(TCairnReplyReader&)>& Unpack);
  void UnpackCursorInfo(TCairnReplyReader& Reply);
  void UnpackResultSetCursorInfo(TCairnReplyReader& Reply);
  void UnpackResultSetInfo(TCairnReplyReader& Reply);
  void UnpackResultSetFields(TCairnReplyReader& Reply);
  // The header of the last request this cursor sent (requests that leave it are listed in
  // cursor_remote.cpp).
  const std::array<uint8_t, 27>& LastRequestHeader() const { return FLastRequestHeader; }
  std::span<const uint8_t> BookmarkBuffer() const {
    return std::span<const uint8_t>(FBookmarkBuffer).first(static_cast<size_t>(BookmarkSize()));
  }
  int32_t RemoteRecordCount() const { return FRecordCount; }
  bool ServerSynched() const { return FServerSynched; }
  void SetServerSynched(bool Value) { FServerSynched = Value; }
  // The cursor's copy of a reply (read-ahead of records, the reply that produced a result set).
  void CopyReplyLocally(std::span<const uint8_t> Message);
  std::vector<uint8_t> LocalUnpack();
  int32_t LocalSkip();
  int32_t LocalRemaining() const;
  // The cursor of the database a server's filter callback names.
  static TCairnCursor* FindCursorByRemoteID(const TCairnDatabaseManager& Database, int32_t ID);

  // Raises the engine error naming the cursor's table and database.
  [[noreturn]] void RaiseCursorError(uint16_t ErrorCode, std::string_view FieldName = {},
                                     std::string_view Message = {}) const;

  // ---- read access (begin)
  // Change detection (cursor_read_access.cpp): the cursor compares the table manager's update
  // stamps with the ones it saw at its last synchronisation and rebuilds its range, filters and
  // position when they differ. Every local read runs inside a TCairnReadAccess (read_access.h).

  // False for an exclusive or marked read-only cursor.
  bool PerformChangeDetection() const;
  // Nobody but this cursor changed its table since the cursor last looked, and a change would
  // be looked for: its filter bitmaps still describe the table.
  bool FilterBitsCurrent() const;
  void CheckForChanges();
  // The start of every local read: the table read lock under strict change detection, else the
  // cursor-level check only.
  void BeginReadAccess();
  // The table read lock; rebuilds the cursor's state when the table changed (or a callback filter
  // is active). A lock that cannot be had raises.
  void ReadLockTable();
  void ReadUnlockTable();
  // The read lock and whether taking it found a change, leaving the cursor's state alone (the
  // buffer cache's check on a miss).
  bool ReadLockTableOnly();
  // Rebuilds range, filters and position from the table as it is now. Called outside a read
  // operation it gives back the read lock its reads took.
  void ForceRefresh();
  void Refresh();
  // ---- read access (end)

  // ---- cursor locks (begin)
  // Record, table, write and semaphore locks (cursor_locks.cpp). Exclusive and marked read-only
  // cursors take none (semaphores excepted).

  // 0 locks the current record.
  // AppendedAtEnd: the record is one this cursor appends at the end of the table.
  void LockRecord(int32_t RecordToLock = 0, bool AppendedAtEnd = false);
  // NoRemoteCall: the server already released the lock (modify with unlock, cancel).
  void UnlockRecord(int32_t RecordToUnlock, bool NoRemoteCall = false);
  void LockTable();
  // The table lock if it can be had at once, without waiting or raising: false when another
  // holds a record or the table, or this cursor takes no locks or is remote.
  bool TryLockTable();
  void UnlockTable();
  void WriteLockTable();
  void WriteUnlockTable();
  // False outside 1 to 1024 or when the semaphore stays taken by someone else.
  bool LockSemaphore(int32_t SemaphoreToLock);
  bool UnlockSemaphore(int32_t SemaphoreToUnlock);
  // The current record.
  bool RecordIsLocked() const;
  bool TableIsLocked() const;
  // ---- cursor locks (end)

  // ---- record access (begin)
  // Record buffers, field reads, the current, next and prior record, bookmarks
  // (cursor_record_access.cpp). Writing field values, defaults, validity checks, AUTOINC values,
  // RecordIDs and the record hash belong to the record writing area.

  // The fixed part of a record buffer: status, number, RecordID, hash.
  static uint8_t GetRecordStatus(std::span<const uint8_t> RecordBuffer);
  static void PutRecordStatus(std::span<uint8_t> RecordBuffer, uint8_t Value);
  static int32_t GetRecordNo(std::span<const uint8_t> RecordBuffer);
  static void PutRecordNo(std::span<uint8_t> RecordBuffer, int32_t Value);
  static int32_t GetRecordID(std::span<const uint8_t> RecordBuffer);
  static void PutRecordID(std::span<uint8_t> RecordBuffer, int32_t Value);
  static std::array<uint8_t, RecordHashSize> GetRecordHash(std::span<const uint8_t> RecordBuffer);
  static void PutRecordHash(std::span<uint8_t> RecordBuffer,
                            const std::array<uint8_t, RecordHashSize>& Value);
  // Zeroes RecordSize bytes.
  void ClearRecord(std::span<uint8_t> RecordBuffer) const;
  // IsBlank := no value; with a FieldBuffer the value is copied (4 bytes for a BLOB: its first
  // block number or the negated handle of the open value). FieldNum -1 and -2 are the RecordID
  // and the record hash, never blank.
  void GetField(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                std::span<uint8_t> FieldBuffer, bool& IsBlank);
  void GetPhysicalField(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                        std::span<uint8_t> FieldBuffer, bool& IsBlank);
  // Each answers 0, 8705 (beginning), 8706 (end) or 8709 (no current record); the buffer is
  // cleared unless the answer is 0. An empty buffer only moves.
  // LockIt starts an edit: pessimistic locking locks the record, and a record changed since the
  // caller read it (the caller's buffer) raises 8708.
  uint16_t GetCurrentRecord(std::span<uint8_t> RecordBuffer, bool LockIt = false);
  // A copy of the current record for a new insert, with private copies of its BLOB values
  // (left open in RecordBuffer) and without its AUTOINC values.
  uint16_t CloneCurrentRecord(std::span<uint8_t> RecordBuffer);
  uint16_t GetNextRecord(std::span<uint8_t> RecordBuffer);
  // Reads on as GetNextRecord does, up to as many records as Records holds (RecordSize bytes
  // apiece) and Numbers numbers, under one read access where the cursor walks by status alone
  // (local, physical order, no range and no active filter); the cursor stands on the last one
  // read. How many were read: fewer than asked only at the end.
  size_t GetNextRecords(std::span<uint8_t> Records, std::span<int32_t> Numbers);
  uint16_t GetPriorRecord(std::span<uint8_t> RecordBuffer);
  // SetToBegin followed by GetNextRecord (SetToEnd by GetPriorRecord) in one read: the edge is
  // found once.
  uint16_t GetFirstRecord(std::span<uint8_t> RecordBuffer);
  uint16_t GetLastRecord(std::span<uint8_t> RecordBuffer);
  // Records a remote next or prior request asks for at once.
  int32_t RecordsToRead() const;
  void SetRecordsToRead(int32_t Value);

  // A bookmark is BookmarkSize bytes: the current key in index order, the record number in
  // physical order.
  void GetBookmark(std::span<uint8_t> BookmarkBuffer) const;
  void ClearBookmark(std::span<uint8_t> BookmarkBuffer) const;
  int32_t CompareBookmarks(std::span<const uint8_t> FirstBuffer,
                           std::span<const uint8_t> SecondBuffer) const;
  // True with NearSet; otherwise whether the cursor stands exactly on the bookmark.
  bool SetToBookmark(std::span<const uint8_t> BookmarkBuffer, bool NearSet = false,
                     bool SuppressChangeDetection = false);
  // Server side: re-synchronises with the client's position unless already synchronised.
  void VerifyBookmarkPosition(std::span<const uint8_t> BookmarkBuffer, bool WasBOF, bool WasEOF);
  // Positions on the current record of another cursor of the same table; 8710 when it is gone.
  void SetToCursor(TCairnCursor& SourceCursor);

 private:
  bool HasActiveCallbackFilter() const;
  void PackPosition(TCairnRequestBuilder& Request) const;
  bool TakesNoLocks() const;
  void RefreshAfterLock(bool ChangesDetected);
  void RecordLockTrigger(uint8_t TriggerType, int32_t RecordNumber);
  const TCairnFieldDefinition& FieldForAccess(int32_t FieldNum, bool Physical);
  void ReadFieldValue(const TCairnFieldDefinition& Definition,
                      std::span<const uint8_t> RecordBuffer, std::span<uint8_t> FieldBuffer,
                      bool& IsBlank) const;
  uint16_t PositionResult() const;
  uint16_t DeliverCurrentRecord(std::span<uint8_t> RecordBuffer, uint16_t Result);
  void UnpackRecordInto(TCairnReplyReader& Reply, std::span<uint8_t> RecordBuffer, bool Keep);
  uint16_t RemoteReadAhead(uint16_t RequestCode, std::span<uint8_t> RecordBuffer);
  uint16_t RemoteCloneCurrentRecord(std::span<uint8_t> RecordBuffer);
  // The request whose reply the read-ahead copy holds, and the header it went out with.
  uint16_t FReadAheadCode = 0;
  std::array<uint8_t, 27> FReadAheadRequestHeader{};

 public:
  // ---- record access (end)

  // ---- table creation (begin)
  // Table definitions and creation (cursor_table_creation.cpp, checks in table_definition.h).
  void CheckExclusive() const;
  void CheckNotReadOnly() const;
  // CheckNotReadOnly, and a local cursor has its table.
  void CheckWritable() const;
  // Commits the database's pending transaction before a structure or maintenance operation.
  void CheckTransaction();
  bool IndexExists(std::string_view NewName);
  void ValidateTableDefinition(const TCairnTableOptions& Options,
                               std::span<TCairnFieldDefinition> FieldDefinitions,
                               int32_t NumberOfIndexes, TCairnIndexDefinitions& IndexDefinitions,
                               bool AllowExpressionFields);
  void ValidateFieldDefinitions(bool AssignOffsets,
                                std::span<TCairnFieldDefinition> FieldDefinitions,
                                bool AllowExpressionFields);
  void ValidateIndexDefinitions(int32_t IndexPageSize, TCairnIndexDefinitions& IndexDefinitions,
                                int32_t NumberOfIndexes,
                                std::span<const TCairnFieldDefinition> FieldDefinitions);
  int32_t GetMaxPageSize(std::span<const TCairnFieldDefinition> FieldDefinitions,
                         int32_t NumberOfIndexes, TCairnIndexDefinitions& IndexDefinitions);
  // Creates the table named TableName; the definitions are completed in place. Every check runs
  // before a file is made, and a failure after that removes the new files again.
  void CreateTable(const TCairnTableOptions& Options,
                   const TCairnNewTextIndexParams& TextIndexParams, bool OverwriteExisting,
                   std::vector<TCairnFieldDefinition>& FieldDefinitions, int32_t NumberOfIndexes,
                   TCairnIndexDefinitions& IndexDefinitions, bool LeaveOpen);
  // ---- table creation (end)

  // ---- record writing (begin)
  // Field writes, new records and record writing (cursor_record_writing.cpp, values in
  // record_values.h). A null FieldBuffer stores NULL.
  void PutField(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                std::optional<std::span<const uint8_t>> FieldBuffer,
                bool WriteToExpressions = false, bool BlobEmpty = false);
  void PutPhysicalField(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                        std::optional<std::span<const uint8_t>> FieldBuffer,
                        bool BlobEmpty = false);
  void InitRecord(std::span<uint8_t> RecordBuffer);
  void CheckRecordValidity(std::span<const uint8_t> RecordBuffer);
  void SetAutoIncFields(std::span<uint8_t> RecordBuffer, bool Increment);
  // After a modify: an auto-increment value the change wrote lifts the table's counter as an
  // insert's would, so that no later insert takes a number the table already holds.
  void RaiseAutoIncCounter(std::span<const uint8_t> OldRecord, std::span<const uint8_t> NewRecord);
  // 9479 once the RecordIDs are used up: they are never handed out twice.
  void SetRecordID(std::span<uint8_t> RecordBuffer, bool Increment);
  TMD5Digest CalcRecordHash(std::span<const uint8_t> RecordBuffer);
  void AppendRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter = true,
                    bool SetRecordHash = true, bool SkipKeyChecks = false, bool SkipAutoInc = false,
                    bool CopyRecordNo = false);
  void ModifyRecord(std::span<uint8_t> RecordBuffer, bool UnlockIt = true,
                    bool RefreshFilter = true, bool SkipKeyChecks = false);
  void DeleteRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter = true);
  void CancelRecord();
  void FlushBuffers(bool ForceFlush, bool AdjustBuffers, bool ForceDataHeader,
                    bool ForceIndexHeader, bool ForceBlobHeader);
  void FlushOSBuffers();
  // While a temporary table that only this cursor writes is being filled, each write keeps the
  // earlier ones in the cache instead of writing them out first: a failure then drops the table
  // back to its last written state, which only the statement filling it sees. Ending the hold
  // writes everything out.
  void HoldWrites();
  void EndHeldWrites();
  void DropHeldWrites() noexcept {
    FHoldingWrites = false;
    FHeldStamps = 0;
  }
  bool HoldingWrites() const { return FHoldingWrites; }
  // While its writes are held, a table may leave the keys of some of its indexes out of its
  // appends and take them in afterwards in key order, which costs far less than each key put
  // where it falls: keys that come in order fill the index's pages from its right edge in one
  // pass, others are sorted first. A unique key is checked as it comes all the same: it needs
  // no check when it ends in the RecordID the append hands out, nor when it sorts behind every
  // key of the index and every key held; else the held keys go in and the index answers. Nothing
  // may read a deferred index meanwhile; an append that repositions the cursor on it takes its
  // keys in first. False when the index cannot be deferred; its keys go in as always then.
  // InsertDeferredKeys ends every deferral (every path must reach it).
  bool DeferIndexKeys(uint8_t Position);
  // Whether any cursor may hold keys back (on unless turned off): off, DeferIndexKeys refuses and
  // every key goes in where it falls as its record is stored, the path the held keys' build must
  // give the same answers as.
  static void SetIndexKeysDeferrable(bool Value);
  static bool IndexKeysDeferrable();
  void InsertDeferredKeys();
  bool DeferringIndexKeys() const { return !FDeferredIndexes.empty(); }
  // A temporary result held by this cursor alone may leave a non-unique index empty while its
  // writes are held, and past them, until something first reads it: a switch to it, a change of
  // a record, a filter or search through it, or any upkeep of the table's indexes, which all
  // build it from the records first. False when the index cannot be left; its keys go in as
  // always then.
  bool LeaveIndexUnbuilt(uint8_t Position);
  bool IndexUnbuilt(uint8_t Position) const {
    return Position < 64 && (FUnbuiltIndexes >> Position & 1) != 0;
  }
  // Builds every index left empty; what reads any index calls it first.
  void BuildUnbuiltIndexes();
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes);

 private:
  class TWriteScope;
  TCairnDefinitionErrors DefinitionErrors() const;
  std::vector<TCairnFieldDefinition> PhysicalFieldList() const;
  void CheckRecordBuffer(std::span<const uint8_t> RecordBuffer) const;
  void PutFieldTo(const TCairnFieldDefinition& Field, std::span<uint8_t> RecordBuffer,
                  std::optional<std::span<const uint8_t>> FieldBuffer, bool BlobEmpty);
  void RunRecordWrite(uint8_t ErrorType, int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                      const std::function<void()>& BeforeTrigger,
                      const std::function<void()>& Change);
  void FireRecordTrigger(uint8_t TriggerType, int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                         std::span<uint8_t> OldRecordBuffer);
  // The key layers of every index of the table, for the write paths: worked out once and kept
  // while the table, its definitions, its index count and the cursor's locale stay the same.
  const std::vector<TCairnIndexKey>& WriteKeys();
  // A zero-filled key buffer of TempKeyBufferSize bytes that the write paths reuse.
  std::span<uint8_t> WriteKeyBuffer();
  TCairnRecordHandle FetchStoredRecord(int32_t RecordNumber);
  void ReReadCurrentRecord();
  // OldImage: the record as it was (empty for an append); Deleted: the record is gone;
  // Appended: where an append's insert put the key of the current index (Page 0: not known).
  // AnswersUnchanged: no active filter reads a field the modify changed (the filters' bits stay).
  void FinishWrite(bool RefreshFilter, std::span<const uint8_t> OldImage, bool Deleted,
                   const TCairnInsertedKey& Appended = {}, bool AnswersUnchanged = false);
  // After an append in the plain case (an index order, every entry visible, not at either end):
  // the cursor stands on the entry the append's insert into the current index reported, without
  // a search; false, changing nothing, when that case does not hold.
  bool TakeAppendedPosition(const TCairnInsertedKey& Appended);
  void ClearLastRecord();
  void DoAppendRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter, bool SetRecordHash,
                      bool SkipKeyChecks, bool SkipAutoInc, bool CopyRecordNo);
  void DoModifyRecord(std::span<uint8_t> RecordBuffer, bool UnlockIt, bool RefreshFilter,
                      bool SkipKeyChecks);
  void DoDeleteRecord(std::span<uint8_t> RecordBuffer, bool RefreshFilter);
  void ReleaseTriggerBlobHandles() noexcept;
  void RemoteWrite(uint16_t RequestCode,
                   const std::function<void(TCairnRequestBuilder&)>& PackRest);
  void RemoteWriteWithBlobs(uint16_t RequestCode, std::span<const uint8_t> RecordBuffer,
                            const std::function<void(TCairnRequestBuilder&)>& PackRest);
  void CreateRemoteTable(const TCairnTableOptions& Options,
                         const TCairnNewTextIndexParams& TextIndexParams, bool OverwriteExisting,
                         std::span<const TCairnFieldDefinition> FieldDefinitions,
                         int32_t NumberOfIndexes, const TCairnIndexDefinitions& IndexDefinitions);

 public:
  // ---- record writing (end)

  // ---- table streams (begin)
  // The cursor's records as one memory block and back (cursor_streams.cpp; the layout and the
  // modes in table_stream.h). Saving replaces DestBuffer's contents. Loading matches the stream's
  // fields to the cursor's by name (9985 for one the cursor lacks, before any record) and
  // converts values of another type or size; a value the field cannot hold, and every structural
  // fault of the stream, raise 11312 and leave the records loaded before it. Mode 1 keeps the
  // stream's RecordIDs, so it loads only into the engine's own temporary and result tables and
  // refuses a RecordID that is already there. In mode 2 a failing record goes to OnCacheError;
  // SendErrors lets a server forward that question to the client's handler.
  void SaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress);
  void LoadFromStream(std::span<const uint8_t> SourceBuffer, uint8_t Mode, bool SendProgress,
                      bool SendErrors);

 private:
  enum TStreamLoadResult : uint8_t { slrLoaded, slrAborted };
  struct TStreamLoad;
  // LoadFromStream, telling whether the cache-error handler aborted it.
  TStreamLoadResult DoLoadFromStream(std::span<const uint8_t> SourceBuffer, uint8_t Mode,
                                     bool SendProgress, bool SendErrors);
  void LoadStreamHeader(TStreamLoad& Load);
  void ReadStreamValues(TStreamLoad& Load);
  void LoadStreamRecord(TStreamLoad& Load);
  // One record of a mode-2 stream applied, with the cache-error handler's answers.
  TStreamLoadResult ApplyStreamRecord(TStreamLoad& Load);
  void ApplyStreamChange(TStreamLoad& Load, uint8_t OperationType);
  // The stored record a mode-2 change refers to, made current and checked against the stream's
  // RecordID and the hash expected; 8708 when it is gone or changed.
  void CheckStreamTarget(TStreamLoad& Load);
  void RaiseStreamError(std::string_view Message) const;
  // Mode 2 works in physical record order with the range off; both come back afterwards.
  class TPhysicalOrderScope;
  void RemoteSaveToStream(std::vector<uint8_t>& DestBuffer, uint8_t Mode, bool SendProgress);
  TStreamLoadResult RemoteLoadFromStream(std::span<const uint8_t> SourceBuffer, uint8_t Mode,
                                         bool SendProgress, bool SendErrors);

 public:
  // ---- table streams (end)

  // ---- cached updates (begin)
  // A private in-memory copy of the visible records that takes the edits, applied to the table
  // later in one go (cursor_cached_updates.cpp).

  // The cache cursor, made on first use; every call fills it again from this cursor's visible
  // records (refused with 11312 while it holds changes not yet applied).
  TCairnCursor* GetCachedUpdatesCursor();
  // Fills the cache again; refused with 11312 while it holds changes not yet applied.
  void PopulateCachedUpdates();
  // On a cache cursor: writes its inserts, updates and deletes to DestCursor's table, asking
  // DestCursor's cache-error handler about each failing record. Without a transaction of the
  // caller's the apply runs in one of its own: a failure or an abort rolls every change back and
  // keeps the cache as it was (an abort raises the silent abort). Once applied, the cache is
  // filled again from DestCursor, so that nothing is applied twice. Against a remote DestCursor
  // the server forwards the failing records to DestCursor's handler.
  void ApplyCachedUpdatesToCursor(TCairnCursor& DestCursor, bool SendErrors = true);
  // True when the cache table holds changed records.
  bool HasPendingCachedUpdates();
  // Asks the cache-error handler how to go on after a failed operation: Response 0 fail (also
  // without a handler), 1 abort, 2 retry, 3 skip (the CacheResponse constants). The BLOB values
  // opened on OldRecordBuffer go afterwards, also when the handler raises.
  void CacheError(int32_t RecordNumber, std::span<uint8_t> RecordBuffer,
                  std::span<uint8_t> OldRecordBuffer, const std::exception& E,
                  uint8_t OperationType, bool Retrying, uint8_t& Response);
  // Closes the cache cursor, its in-memory database and its session (CloseCursor does this).
  void FreeCachedUpdates() noexcept;
  TCairnCursor* CachedUpdatesCursor() const { return FCacheCursor.get(); }

 private:
  void CreateCachedUpdatesCursor();
  // The cache table's contents made those of Source's visible records.
  void FillCacheFrom(TCairnCursor& Source);
  TCairnSessionManager* FCacheSessionManager = nullptr;
  TCairnDatabaseManager* FCacheDatabaseManager = nullptr;
  std::unique_ptr<TCairnCursor> FCacheCursor;

 public:
  // ---- cached updates (end)

  // ---- record blocks (begin)
  // Several records in one call (cursor_record_blocks.cpp): a records buffer of NumRecords record
  // buffers of RecordSize bytes and a bookmarks buffer of as many bookmarks of BookmarkSize bytes,
  // in the same order. The reads answer 0, 8705 (the beginning was reached) or 8706 (the end) and
  // set NumRecords to the records delivered. The refresh, add, update and delete blocks report
  // each record's outcome in its record buffer (record_block_format.h) and go on with the next.
  uint16_t ReadFirstRecordBlock(int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                                std::span<uint8_t> BookmarksBuffer);
  uint16_t ReadNextRecordBlock(int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                               std::span<uint8_t> BookmarksBuffer);
  // The records before the current one, in table order at the start of the buffers.
  uint16_t ReadPriorRecordBlock(int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                                std::span<uint8_t> BookmarksBuffer);
  uint16_t ReadLastRecordBlock(int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                               std::span<uint8_t> BookmarksBuffer);
  // The block starts with the ReadOffset-th visible record (the first for 1 or less).
  uint16_t ReadAbsoluteRecordBlock(int32_t ReadOffset, int32_t& NumRecords,
                                   std::span<uint8_t> RecordsBuffer,
                                   std::span<uint8_t> BookmarksBuffer);
  // The block starts ReadOffset records after the bookmarked one; a bookmark that is no record
  // gives no records and 8706. ResetPosition puts the cursor back on the bookmark afterwards.
  uint16_t ReadBookmarkRecordBlock(int32_t ReadOffset, std::span<const uint8_t> BookmarkBuffer,
                                   bool ResetPosition, int32_t& NumRecords,
                                   std::span<uint8_t> RecordsBuffer,
                                   std::span<uint8_t> BookmarksBuffer);
  void RefreshRecordBlock(int32_t NumRecords, std::span<uint8_t> RecordsBuffer,
                          std::span<uint8_t> BookmarksBuffer);
  // One record built from the parameter record; RecordBuffer and BookmarkBuffer receive the new
  // record (or its outcome) and its bookmark.
  void AddRecordBlock(int32_t& RecordsAdded, const TCairnBlockParamRecord& ParamRecord,
                      std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer);
  // The bookmarked record, as RecordBuffer holds it (its hash is checked), given the parameter
  // record's values.
  void UpdateRecordBlock(int32_t& RecordsUpdated, const TCairnBlockParamRecord& ParamRecord,
                         std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer);
  void DeleteRecordBlock(int32_t NumRecords, int32_t& RecordsDeleted,
                         std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer);
  // The logical fields in order, as a parameter record lists them.
  TCairnBlockParamFields BlockParamFields();

 private:
  struct TRecordBlock;
  TRecordBlock CheckRecordBlock(int32_t NumRecords, std::span<uint8_t> RecordsBuffer,
                                std::span<uint8_t> BookmarksBuffer) const;
  // The read blocks but the bookmark one: the request, or locally the positioning (none for
  // next and prior) and the fill in the block's direction, under read access.
  uint16_t ReadRecordBlock(uint16_t RequestCode,
                           const std::function<void(TCairnRequestBuilder&)>& PackStart,
                           const std::function<void()>& Position, bool Forward, int32_t& NumRecords,
                           std::span<uint8_t> RecordsBuffer, std::span<uint8_t> BookmarksBuffer);
  uint16_t FillBlockForward(TRecordBlock& Block, int32_t& NumRecords);
  uint16_t FillBlockBackward(TRecordBlock& Block, int32_t& NumRecords);
  void CopyCurrentIntoSlot(TRecordBlock& Block, int32_t Slot);
  // Before the ReadOffset-th visible record (before the first for 1 or less).
  void PositionBeforeRecordNumber(int32_t ReadOffset);
  uint16_t RemoteReadRecordBlock(uint16_t RequestCode,
                                 const std::function<void(TCairnRequestBuilder&)>& PackStart,
                                 int32_t& NumRecords, std::span<uint8_t> RecordsBuffer,
                                 std::span<uint8_t> BookmarksBuffer);
  void RemoteWriteRecordBlock(uint16_t RequestCode, int32_t& RecordsWritten,
                              const TCairnBlockParamRecord& ParamRecord,
                              std::span<uint8_t> RecordBuffer, std::span<uint8_t> BookmarkBuffer);
  // One field's value into RecordBuffer for a write (none: NULL); a BLOB is opened read-write
  // as an engine-owned value and its contents replaced, for the write that follows to save.
  void PutTransferredValue(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                           std::optional<std::span<const uint8_t>> Value);
  // The parameter record's values into RecordBuffer, field by field.
  void PutBlockParamValues(const TCairnBlockParamRecord& ParamRecord,
                           std::span<uint8_t> RecordBuffer);

 public:
  // ---- record blocks (end)

  // ---- table maintenance (begin)
  // Header access and BLOB space statistics (cursor_header_access.cpp).

  // The table's data header and its password (empty for a clear table): the table manager's on an
  // open cursor; on a closed one the data file's own header (request 440 remotely), an old format
  // converted to the current layout. 12036 for a version above the engine's or an unknown
  // signature, 10498 when an encrypted table's password is neither known nor given.
  void GetDataHeader(TCairnDataHeader& Header, std::string& Password);
  // The open table's index and BLOB headers; a closed cursor leaves Header as it was.
  void GetIndexHeader(TCairnIndexHeader& Header) const;
  void GetBlobHeader(TCairnBlobHeader& Header) const;
  // Bytes of the BLOB file that hold values or free blocks; 0 without BLOB fields. 8963 for a free
  // chain that leaves the file or comes back to itself.
  int64_t GetBlobSpaceUsed();

  // Index management (cursor_index_management.cpp). Each needs the table open exclusively and
  // writable (10253, 11013) and commits a pending transaction first.

  // Defines the index and builds its keys from every record; progress by the maintenance rule,
  // always ending at 100. A duplicate key of a unique index removes the later record only when key
  // violations are suppressed, or when the data-loss handler lets the build go on; with neither,
  // the build fails with 9729. A build that stops or fails puts all of the table's files back as
  // they were. 10026 for a key size the index cannot take.
  void AddPrimaryIndex(TCairnIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                       bool SendProgress, bool SendDataLost);
  void AddSecondaryIndex(TCairnIndexDefinition& NewIndexDefinition, bool SuppressKeyViolation,
                         bool SendProgress, bool SendDataLost);
  // 10022 for a name no index of the table has.
  void DeleteIndex(std::string_view DeleteIndexName);
  // Frees the index's pages and removes its definition; deleting a field-defined primary index
  // with AddPrimaryIfNeeded builds the automatic one on the RecordID instead.
  void DeleteIndexByPos(uint8_t CurIndexPos, bool AddPrimaryIfNeeded, bool AdjustIndexDefinitions);
  void DeleteAllIndexes();
  // Every page of the index as text; a damaged page ends the text where it was met.
  std::string DumpIndex(uint8_t IndexPosToDump);
  void GetIndexFreeSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount,
                              int64_t& InternalSpace, int32_t& ExternalCount,
                              int64_t& ExternalSpace);
  void GetIndexSpaceStats(uint8_t IndexPosToCheck, int32_t& InternalCount, int64_t& InternalSpace,
                          int32_t& ExternalCount, int64_t& ExternalSpace, int64_t& KeyCount);
  // The table's secondary indexes.
  uint8_t IndexCount() const;
  void SetIndexCount(uint8_t Value);
  bool AutoPrimaryIndex() const;
  // The primary keys again from the records, and the record count with them.
  void RebuildPrimaryKeys();
  // What opening does when the table's index file had to be made anew: the primary index from
  // the records, under the table's write lock, written out.
  void RebuildPrimaryIndex();
  // The maintenance events: each calls its handler when there is one the operation may call.
  void DoProgress(uint16_t PercentDone);
  void DoSteppedProgress(std::string_view Step, uint16_t PercentDone);
  void DoLog(std::string_view LogMessage);
  void DoDataLost(uint8_t Cause, std::string_view ContextInfo, bool& Continue, bool& StopAsking);

  // Table file operations (cursor_table_operations.cpp).

  // The closed table's files, after its header proved it a table the session may open (12036,
  // 10498); 10031 while the cursor is open, 11013 while another cursor uses the table.
  void DeleteTable();
  // Only the file-name part of NewTableName counts; an existing table of that name is not
  // replaced (11013).
  void RenameTable(std::string_view NewTableName);
  // Every record, key and BLOB of the open, exclusive table; the full-text parameters stay.
  void EmptyTable();
  void EmptyIndex();
  // The table as this cursor sees it (order, range, filters) into a table NewTableName of the
  // database NewDatabaseName, which is replaced when it exists. Hidden fields are left out and
  // calculated ones stored. With CopyIndexes the indexes whose fields are all copied come along.
  void CopyTable(std::string_view NewDatabaseName, std::string_view NewTableName, bool CopyIndexes,
                 bool SendProgress, bool CopyData = true);
  // Rewrites the closed table in the order of the index (the primary one for an empty name) and
  // returns the records written; the old files are kept under the backup extensions unless
  // SuppressBackups. 0 remotely.
  int32_t OptimizeTable(std::string_view OptimizeIndexName, bool SuppressBackups,
                        bool SendProgress);

  // Checks the closed table in one pass over its physical records and, unless VerifyOnly,
  // repairs what it finds; every finding is one line through OnLog. True when nothing was found
  // (cursor_verify_repair.cpp).
  bool RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress, bool SendLog,
                   bool ForceIndexRebuild, bool RecoverDeletedRecords = false);
  // The block chain of one BLOB value from BlockNumber (0: nothing to check); every finding is
  // logged and makes the result false. With FixBlobSignatures a block whose signature is not the
  // record's takes the record's.
  bool VerifyBlobBlocks(bool VerifyOnly, int32_t& BlockNumber, bool FixBlobSignatures,
                        int32_t RecordID, int32_t PhysicalRecordNumber, int32_t Signature);

  // Delimited text (cursor_import_export.cpp). An entry of FieldDefinitions names one column of
  // the file in order; an entry with an empty name leaves its column out of an import. Both
  // return the records read or written (0 remotely, where the file is the server's).
  //
  // Import appends a record per line (empty values NULL, BLOB columns never filled) and raises
  // 11309 with the line and column of the value at fault: a value that does not convert or does
  // not fit its field, more values than listed columns, no fields at all. Records appended before
  // an error stay. With ReadHeaders the first line names the columns: FieldDefinitions is filled
  // from it (9985 for a name the table lacks; 11309 for more names than the table has fields)
  // and emptied again at the end.
  int32_t ImportTable(std::string_view FileToImport, char Delimiter,
                      std::vector<TCairnFieldDefinition>& FieldDefinitions,
                      std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator,
                      bool ReadHeaders, bool SendProgress);
  // Export writes the records the cursor sees, in its order, replacing the file; 11310 for an
  // empty list or a value that does not convert, 9985 for a listed name the cursor lacks.
  int32_t ExportTable(std::string_view ExportToFile, char Delimiter,
                      std::span<const TCairnFieldDefinition> FieldDefinitions,
                      std::string_view DateFormat, std::string_view TimeFormat, char DecSeparator,
                      bool WriteHeaders, bool SendProgress);
  // The definitions of the named fields in order, every field for no names. An unknown name
  // gives an empty entry with SkipUnknown (an import's column list) and 9985 without (an
  // export's).
  std::vector<TCairnFieldDefinition> FieldDefinitionsForNames(std::span<const std::string> Names,
                                                              bool SkipUnknown);

  // Upgrade of a table written by an older engine (cursor_upgrade.cpp): the closed table's three
  // files converted to the current format under temporary names, swapped in together (the old
  // ones kept under the upgrade extensions), then repaired. A current table is left as it is
  // (one log line); a newer one raises 12036, as does an old file whose values do not hold
  // together. Clears OnSteppedProgress and OnLog once done.
  void UpgradeTable(bool SendProgress, bool SendLog);
  // An old default, minimum or maximum text in the engine's text form for DataType.
  static std::string ConvertOldDefaultValue(std::string_view Text, uint8_t DataType);

  // Backup and restore internals (cursor_table_backup.cpp).

  // The closed table's files to the backup names (an older backup is replaced).
  void InternalBackupTable();
  // This cursor's closed table to ActualTableName in ActualDatabaseManager's directory.
  void InternalRestoreTable(TCairnDatabaseManager& ActualDatabaseManager,
                            std::string_view ActualTableName);
  void InternalBackupIndex(TCairnDatabaseManager& TempDatabaseManager);
  void InternalRestoreIndex(TCairnDatabaseManager& TempDatabaseManager, bool RemoveOnly,
                            bool RemoveBackup);

  // Restructuring (cursor_alter.cpp).

  // Gives the closed table the new structure and options: rewriting every record when the
  // fields, the encryption, the locale or the page or block size change, rebuilding only the
  // changed indexes when just they change, else storing the definitions. Values that cannot be
  // carried over are reported through OnDataLost, whose handler may abandon the change (the table
  // stays as it was). NewLastAutoIncID -1 (or a value below the table's) keeps the current one.
  void AlterTable(const TCairnTableOptions& Options,
                  const TCairnNewTextIndexParams& TextIndexParams, bool SuppressBackups,
                  bool SendProgress, bool SendDataLost,
                  std::vector<TCairnFieldDefinition>& FieldDefinitions, int32_t NumberOfIndexes,
                  TCairnIndexDefinitions& IndexDefinitions);
  // Whether the records must be rewritten for the change of one field.
  static bool FieldDefinitionChanged(const TCairnFieldDefinition& Old,
                                     const TCairnFieldDefinition& New);
  // Whether the index must be rebuilt; Old belongs to this cursor's table. 9985 for a new key
  // field that is no field of the new definitions.
  bool IndexDefinitionChanged(const TCairnIndexDefinition& Old, const TCairnIndexDefinition& New,
                              std::span<const TCairnFieldDefinition> NewFieldDefinitions);
  // Numbers the open table's fields 1..N by position, its key fields with them.
  void RenumberFields();

  // Calculated fields (cursor_calculated_fields.cpp): the values of the logical fields computed
  // from expressions, evaluated over the record buffer with the table's locale.
  void CalculateFields(std::span<uint8_t> RecordBuffer);
  // The evaluator's field reader for them.
  void GetExprFieldValue(std::span<const uint8_t> RecordBuffer, TCairnExprToken& FieldToken);
  // A field's value from a record buffer into an expression node: strings as text, BLOBs whole
  // (a memo as text; opened through BlobFieldNum, a physical number when Physical), other types
  // as their bytes; the node is NULL when the field is.
  void ReadFieldIntoExprToken(const TCairnFieldDefinition& Field, int32_t BlobFieldNum,
                              bool Physical, bool SystemBlob, std::span<const uint8_t> RecordBuffer,
                              TCairnExprToken& FieldToken);

 private:
  // What kinds of event the running operation was asked to send, and which handlers only relay.
  struct TEventKinds {
    bool Progress = false;
    bool Log = false;
    bool DataLost = false;
  };
  // Sets what the running operation was asked to send, for its duration.
  class TEventsAskedScope {
   public:
    TEventsAskedScope(TCairnCursor& Cursor, bool Progress, bool Log, bool DataLost)
        : FCursor(Cursor), FSaved(Cursor.FEventsAsked) {
      Cursor.FEventsAsked = {Progress, Log, DataLost};
    }
    ~TEventsAskedScope() { FCursor.FEventsAsked = FSaved; }
    TEventsAskedScope(const TEventsAskedScope&) = delete;
    TEventsAskedScope& operator=(const TEventsAskedScope&) = delete;

   private:
    TCairnCursor& FCursor;
    TEventKinds FSaved;
  };
  // The handler an operation may call now, or an empty one.
  TCairnProgressEvent ProgressHandler() const;
  // True when a data loss can be put to somebody: the application's handler, or a relay that was
  // asked to send data losses.
  bool DataLossAnswered() const;
  // The open table's options and full-text parameters as a new table of the same kind takes
  // them.
  TCairnTableOptions CurrentTableOptions();
  TCairnNewTextIndexParams CurrentTextIndexParams();
  // The key layer of an index of the open table.
  TCairnIndexKey KeyLayer(uint8_t Position) const;
  void AddIndex(TCairnIndexDefinition& NewIndexDefinition, bool Primary, bool SuppressKeyViolation,
                bool SendProgress, bool SendDataLost);
  // The keys of the new index at Position from every record; false when the data-loss handler
  // stopped the build.
  bool BuildIndexKeys(uint8_t Position, bool SuppressKeyViolation);
  void RemoteAddIndex(const TCairnIndexDefinition& Definition, bool Primary, bool SendProgress,
                      bool SendDataLost);
  void RefreshAfterIndexChange(uint8_t Position);
  // Takes a stored record out of the table: its keys in Keys, its full-text words when TextKeys,
  // its BLOBs, the record count; it joins the free chain. True when BLOB blocks were written.
  bool EraseStoredRecord(TCairnRecord& Record, std::span<const TCairnIndexKey> Keys, bool TextKeys);
  void EraseRecordNumber(int32_t RecordNumber, std::span<const TCairnIndexKey> Keys, bool TextKeys);
  // Repair (cursor_verify_repair.cpp): the closed table's files copied to their backup names
  // before anything changes, with Swap armed to put the copies in place of the table's files, so
  // that a repair that dies leaves the table as it was at its next open; and copied back when
  // the repair fails, or, where copying fails, swapped in.
  void BackUpTableForRepair(TCairnTableSwap& Swap);
  void RestoreTableAfterRepair(TCairnTableSwap& Swap) noexcept;
  // Set by the upgrade, which keeps the old files itself.
  bool FRepairWithoutBackup = false;
  // Every index and the full-text index anew from the records; a record whose key a unique index
  // already holds is taken out (and logged). Returns the records taken out.
  int32_t RebuildAllIndexKeys(bool Forced, std::span<const TCairnIndexKey> Layers, bool& Valid);
  std::string DumpIndexPage(const TCairnPage& Page);
  // The database a copy goes into (a server's by name, with the create right checked).
  TCairnDatabaseManager* OpenCopyTargetDatabase(std::string_view NewDatabaseName);
  // The work database of a rebuilding operation (cursor_table_backup.cpp): the in-memory one for
  // a table in memory, the table's own directory when temporary tables live there, else the
  // session's private directory. Close it with CloseWorkDatabase.
  TCairnDatabaseManager* OpenWorkDatabase();
  void CloseWorkDatabase(TCairnDatabaseManager* WorkDatabase) noexcept;
  // This closed table's files replaced by those of the closed table RebuiltName of
  // WorkDatabase, the old ones kept under the backup names when KeepBackups (the upgrade names
  // with UpgradeNames).
  void ReplaceTable(TCairnDatabaseManager& WorkDatabase, std::string_view RebuiltName,
                    bool KeepBackups, bool UpgradeNames = false);
  // One record of this cursor copied field by field into Target's FieldMap (target position of
  // each of this cursor's fields, 0 for none): NULLs as NULL, BLOBs whole, others as they are.
  void CopyRecordFields(std::span<uint8_t> Source, TCairnCursor& Target, std::span<uint8_t> Dest,
                        std::span<const int32_t> FieldMap);
  // The two kinds of restructure; false when the change was abandoned (the table as it was).
  bool AlterByRewrite(TCairnDatabaseManager& WorkDatabase, const TCairnTableOptions& Options,
                      const TCairnNewTextIndexParams& TextParams, bool SuppressBackups,
                      TCairnProgressRule& Progress,
                      std::vector<TCairnFieldDefinition>& FieldDefinitions, int32_t NumberOfIndexes,
                      TCairnIndexDefinitions& IndexDefinitions);
  bool AlterIndexes(TCairnDatabaseManager& WorkDatabase, const TCairnNewTextIndexParams& TextParams,
                    bool TextChanged, const std::vector<bool>& Changed, bool SuppressBackups,
                    TCairnProgressRule& Progress,
                    std::span<const TCairnFieldDefinition> FieldDefinitions,
                    int32_t NumberOfIndexes, const TCairnIndexDefinitions& IndexDefinitions);
  // Parts of the create and alter requests: the table options (locale to last AUTOINC value),
  // the full-text parameters, then the field definitions, the secondary count and the index
  // definitions of slots 0..count and 31.
  static void PackTableOptions(TCairnRequestBuilder& Request, const TCairnTableOptions& Options);
  static void PackNewTextIndexParams(TCairnRequestBuilder& Request,
                                     const TCairnNewTextIndexParams& Params);
  static void PackTableDefinitions(TCairnRequestBuilder& Request,
                                   std::span<const TCairnFieldDefinition> FieldDefinitions,
                                   int32_t NumberOfIndexes,
                                   const TCairnIndexDefinitions& IndexDefinitions);
  void RemoteAlterTable(const TCairnTableOptions& Options,
                        const TCairnNewTextIndexParams& TextIndexParams, bool SuppressBackups,
                        bool SendProgress, bool SendDataLost,
                        std::span<const TCairnFieldDefinition> FieldDefinitions,
                        int32_t NumberOfIndexes, const TCairnIndexDefinitions& IndexDefinitions);
  // The import or export request: the position, the file name and delimiter, a count of field
  // definitions and each one's complete 768 bytes, the formats and flags; the reply's cursor
  // information.
  void RemoteImportExport(uint16_t RequestCode, std::string_view FileName, char Delimiter,
                          std::span<const TCairnFieldDefinition> FieldDefinitions,
                          std::string_view DateFormat, std::string_view TimeFormat,
                          char DecSeparator, bool Headers, bool SendProgress);
  TEventKinds FEventsRelayed;
  TEventKinds FEventsAsked;

 public:
  // ---- table maintenance (end)

  // ---- blob values (begin)
  // Open BLOB values (cursor_blob.cpp). FieldNum is logical unless UsePhysicalFields. While a
  // value is open, its field's slot in the record buffer it was opened on holds the negated
  // handle of its buffer. Modes: 1 read, 2 read-write, 3 private copy (never written).
  void OpenBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer, uint8_t Mode,
                bool UsePhysicalFields, bool SystemBlob, int32_t& NewSize,
                bool NoRemoteCall = false);
  void FreeBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer, bool UsePhysicalFields = false,
                bool SystemBlob = false);
  // Reads Buffer.size() bytes from Offset, fewer at the end of the value.
  void GetBlob(int32_t FieldNum, std::span<const uint8_t> RecordBuffer, uint32_t Offset,
               std::span<uint8_t> Buffer, uint32_t& ActualBytes, bool UsePhysicalFields = false);
  // Only a value opened read-write changes; any other is left alone without an error.
  void PutBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer, uint32_t Offset,
               std::span<const uint8_t> Buffer, bool UsePhysicalFields = false);
  void TruncateBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer, uint32_t NewBytes,
                    bool UsePhysicalFields = false);
  void GetBlobSize(int32_t FieldNum, std::span<const uint8_t> RecordBuffer, uint32_t& Size,
                   bool UsePhysicalFields = false);
  bool ValidBlobHandle(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                       bool UsePhysicalFields = false);
  // 10030 for a handle that is no open value of this cursor.
  TCairnBlobBuffer* FindBlobBuffer(int32_t Handle) const;
  int32_t BlobBufferCount() const;
  void FreeAllBlobs(bool ForceFree, bool NoRemoteCall = false);
  void CancelAllBlobs(std::span<uint8_t> RecordBuffer);
  void CreateBlobCopies(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields = false);
  // For the write path.
  void DeleteAllBlobs(std::span<uint8_t> RecordBuffer);
  void CopyBlobBlocks(std::span<const uint8_t> SourceRecordBuffer,
                      std::span<uint8_t> DestRecordBuffer, bool UsePhysicalFields = false);
  void UpdateBlobBlocks(std::span<uint8_t> RecordBuffer, bool ReuseBlockNumbers,
                        bool UsePhysicalFields = false);
  void UpdateBlobSignatures(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields = false);
  int32_t GetBlobSignature(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                           bool UsePhysicalFields = false);
  void PutBlobSignature(int32_t FieldNum, std::span<uint8_t> RecordBuffer, int32_t BlobSignature,
                        bool UsePhysicalFields = false);
  void ResetBlobNull(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                     bool UsePhysicalFields = false);
  // Writes every dirty value not in copy mode (under the table write lock); true when any was
  // written. A remote cursor packs them into Request (the append or modify request) instead.
  bool SaveBlobBuffers(TCairnRequestBuilder* Request = nullptr);
  void ReleaseRecordBlobHandles(std::span<uint8_t> RecordBuffer, bool UsePhysicalFields = false);
  // A whole stored value, read through a copy of the record buffer and let go again.
  std::vector<uint8_t> ReadWholeBlob(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                                     bool UsePhysicalFields = false, bool SystemBlob = false);
  // A new value of RecordBuffer (opened read-write there, engine-owned) holding Bytes; the
  // record's write stores it and lets it go.
  void WriteWholeBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                      std::span<const uint8_t> Bytes);
  // Frees every open value and writes the full-text parameters when they were changed.
  void CloseBlobsAndTextParams();
  // ---- blob values (end)

  // ---- full text (begin)
  // Full-text parameters, key upkeep and text search (cursor_text.cpp). Key upkeep leaves the
  // cursor's current index where it is: it works on a key layer of its own for position 31.
  void GetTextIndexParams();
  const TCairnLocaleStringList& TextStopWords();
  TCairnCharSet TextSpaceChars();
  TCairnCharSet TextIncludeChars();
  // Null StopWords empties the list.
  void SetTextIndexParams(const TStringList* StopWords, const TCairnCharSet& SpaceChars,
                          const TCairnCharSet& IncludeChars);
  bool TextParamsDirty() const { return FTextParamsDirty; }
  void SaveTextIndexParams();
  bool IsTextIndexField(int32_t FieldNum);
  // A full-text index with fields: without one (most tables) no indexer is made.
  bool HasTextIndexFields();
  void InsertTextIndexKeys(std::span<const uint8_t> RecordBuffer);
  bool UpdateTextIndexKeys(std::span<const uint8_t> NewRecordBuffer,
                           std::span<const uint8_t> OldRecordBuffer);
  void DeleteTextIndexKeys(std::span<const uint8_t> RecordBuffer);
  void BuildTextIndexKeys(std::span<const uint8_t> RecordBuffer);
  bool VerifyTextIndexKeys(std::span<const uint8_t> RecordBuffer);
  void BuildTextWordList(std::string_view TableName, std::string_view FieldName,
                         std::string_view Text, TCairnLocaleStringList& WordList, bool Occurrences,
                         bool PartialWords);
  bool TextSearch(int32_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                  std::string_view ValueText);
  int64_t TextOccurs(int32_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                     std::string_view ValueText);
  // The data source that this cursor's field nodes name in expressions: TEXTSEARCH and
  // TEXTOCCURS on them reach the table's full-text parameters through it.
  TCairnBaseObject* FunctionDataSource() { return FFilters->FunctionDataSource(); }
  // What indexing and searching work with, the table's parameters read first.
  TCairnTextContext TextContext();

 private:
  // Blob values.
  struct TBlobSlot;
  TBlobSlot BlobSlot(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                     bool UsePhysicalFields);
  int32_t HandleFromSlot(int32_t SlotValue) const;
  TCairnBlobBuffer* OpenedBlob(int32_t FieldNum, std::span<const uint8_t> RecordBuffer,
                               bool UsePhysicalFields);
  void ReadOpenedBlob(TCairnBlobBuffer& Buffer, std::span<uint8_t> RecordBuffer,
                      std::size_t SlotOffset);
  void WriteRemoteBlob(TCairnBlobBuffer& Buffer, TCairnRequestBuilder& Request);
  // After a remote append or modify the server holds the values the request carried.
  void RemoteBlobBuffersSaved();
  // The record as a write request carries it: each slot naming an open value of this cursor
  // names the server's handle of that value instead (the chain when the server has none), so
  // that the server finds its own copy, changed or not.
  std::vector<uint8_t> RecordForServer(std::span<const uint8_t> RecordBuffer);
  // A remote clone's value as the reply carries it (size, bytes), opened read-write as an
  // engine-owned value over the server's handle in the slot; DiscardBlob gives it up again
  // without a request.
  void OpenBlobFromReply(int32_t FieldNum, std::span<uint8_t> RecordBuffer,
                         TCairnReplyReader& Reply);
  void DiscardBlob(int32_t FieldNum, std::span<uint8_t> RecordBuffer);
  void RemoveBlobBuffer(TCairnBlobBuffer* Buffer);
  std::vector<uint16_t> BlobFieldNumbers(bool UsePhysicalFields);
  // A write takes into its record only the values that record references: a value still open on
  // another record buffer (an earlier record, a clone) must not lend the new record its chain.
  // The write records those handles before its slots are overwritten; no set means every value.
  void SetWriteBlobHandles(std::span<const uint8_t> RecordBuffer, bool UsePhysicalFields);
  void ClearWriteBlobHandles() { FWriteBlobHandles.reset(); }
  bool TakesPartInWrite(int32_t Handle) const;
  std::optional<std::vector<int32_t>> FWriteBlobHandles;
  // Full text.
  const TCairnIndexKey& TextIndexKey();
  struct TTextField;
  std::vector<TTextField> TextIndexFields(std::span<const uint8_t> RecordBuffer, bool Stored);

  TCairnHandleObjects FBlobBuffers{MaxCursorBlobBuffers};
  TCairnTextIndexParams FTextParams;
  bool FTextParamsRead = false;
  bool FTextParamsDirty = false;
  TCairnIndexKey FTextKey;
  bool FTextKeyLoaded = false;
  // ---- full text (end)

  // ---- filters (begin)
  // The filter engine's entry points (cursor_filters.h), forwarded so that callers keep the
  // cursor's names. Handle 0 stands for every filter of the cursor. A NextToken tree with
  // FreeTokens belongs to the cursor from the call on, also when the add fails.
 public:
  void AddFilter(std::string_view FilterExpr, TCairnExprToken* NextToken, bool FreeTokens,
                 TCairnFilterEvent FilterHandler, bool UseExisting, bool CalculateCosts,
                 bool CaseInsensitive, bool NoPartialMatch, int32_t& FilterHandle) {
    FFilters->AddFilter(FilterExpr, NextToken, FreeTokens, std::move(FilterHandler), UseExisting,
                        CalculateCosts, CaseInsensitive, NoPartialMatch, FilterHandle);
  }
  // 10050 for a handle that is no filter of this cursor.
  TCairnFilter* FindFilter(int32_t FilterHandle) const {
    return FFilters->FindFilter(FilterHandle);
  }
  TCairnFilter* FilterWithHandle(int32_t FilterHandle) const {
    return FFilters->FilterWithHandle(FilterHandle);
  }
  void DropFilter(int32_t FilterHandle, bool NoRemoteCall = false) {
    FFilters->DropFilter(FilterHandle, NoRemoteCall);
  }
  void ActivateFilter(int32_t FilterHandle) { FFilters->ActivateFilter(FilterHandle); }
  void DeactivateFilter(int32_t FilterHandle) { FFilters->DeactivateFilter(FilterHandle); }
  void ResetFilter(int32_t FilterHandle, std::span<const uint8_t> RecordBuffer,
                   const TCairnFieldValueCallback& FieldEvaluationHandler, uint32_t LocaleID,
                   bool ForceReset) {
    FFilters->ResetFilter(FilterHandle, RecordBuffer, FieldEvaluationHandler, LocaleID, ForceReset);
  }
  void SetFilterEventHandlers(const TCairnFilterEvent& FilterHandler) {
    FFilters->SetFilterEventHandlers(FilterHandler);
  }
  // After a record write and after a delete (the record buffers are the new and old images).
  void RefreshRangeAndFilterUpdate(int32_t RecordUpdated, std::span<const uint8_t> RecordBuffer,
                                   std::span<const uint8_t> OldRecordBuffer) {
    FFilters->RefreshRangeAndFilterUpdate(RecordUpdated, RecordBuffer, OldRecordBuffer);
  }
  void RefreshRangeAndFilterDelete(int32_t RecordDeleted, std::span<const uint8_t> RecordBuffer) {
    FFilters->RefreshRangeAndFilterDelete(RecordDeleted, RecordBuffer);
  }
  TCairnOptimizeLevel FilterOptimizeLevel() const { return FFilters->FilterOptimizeLevel(); }
  bool AnyCallbackFilterActive() const { return FFilters->AnyCallbackFilterActive(); }
  int32_t FilterCount() const { return FFilters->FilterCount(); }
  // Seconds the last activation took.
  double FilterExecutionTime() const { return FFilters->FilterExecutionTime(); }
  const std::vector<std::vector<uint8_t>>& FilterKeys() const { return FFilters->Keys(); }
  int32_t FilterKeyPos() const { return FFilters->KeyPos(); }
  // The field reader of filter expressions.
  void EvaluateFilterField(std::span<const uint8_t> RecordBuffer, TCairnExprToken& FieldToken) {
    FFilters->EvaluateFilterField(RecordBuffer, FieldToken);
  }
  TCairnFieldValueCallback FilterFieldReader() { return FFilters->FilterFieldReader(); }
  // Node bitmaps of execution trees and the optimiser.
  bool BuildTokenBitmap(TCairnExprToken& Node, const TCairnSparseBitmap* Mask = nullptr) {
    return FFilters->BuildTokenBitmap(Node, Mask);
  }
  TCairnSparseBitmap* TokenBitmap(const TCairnExprToken& Node) const {
    return FFilters->TokenBitmap(Node);
  }
  void DropTokenBitmaps(const TCairnExprToken* Tree) { FFilters->DropTokenBitmaps(Tree); }
  void DropAllTokenBitmaps() { FFilters->DropAllTokenBitmaps(); }
  static TCairnOptimizeLevel EvaluateAndOptimizeLevels(TCairnOptimizeLevel LeftLevel,
                                                       TCairnOptimizeLevel RightLevel) {
    return TCairnCursorFilters::EvaluateAndOptimizeLevels(LeftLevel, RightLevel);
  }
  static TCairnOptimizeLevel EvaluateOrOptimizeLevels(TCairnOptimizeLevel LeftLevel,
                                                      TCairnOptimizeLevel RightLevel) {
    return TCairnCursorFilters::EvaluateOrOptimizeLevels(LeftLevel, RightLevel);
  }
  TCairnOptimizeLevel GetExpressionOptimizeLevel(TCairnExprToken* NextToken, bool CalculateCosts) {
    return FFilters->GetExpressionOptimizeLevel(NextToken, CalculateCosts);
  }
  bool RewriteExpression(TCairnExprToken* NextToken, bool UseCosts) {
    return FFilters->RewriteExpression(NextToken, UseCosts);
  }
  int32_t GetTextSearchOptimizationCount(int32_t FieldNum, std::string_view FieldName,
                                         std::string_view Words) {
    return FFilters->GetTextSearchOptimizationCount(FieldNum, FieldName, Words);
  }

 private:
  // Navigation through the sorted keys of the visible records (cursor_filter_keys.cpp).
  bool SeekFilterKeyPos(int32_t Position);
  void FilterKeyGoToEdge(bool First);
  void FilterKeySkip(int32_t Count);
  bool FilterKeyFind(std::span<const uint8_t> Key, bool Near);
  bool FilterKeyFindKey(std::span<const uint8_t> Key, bool Near, bool Reposition);
  void FilterKeyGoToRecordNumber(int32_t N);
  void SyncFilterKeyPos();
  // ---- filters (end)

 public:
  // ---- ranges (begin)
  // Index switching, index choice for fields and ranges on the current index (cursor_ranges.cpp).
  // KeysProvided: the buffers hold keys of the current index, else record buffers. An empty
  // buffer leaves that end of the range open. A begin above the end is an empty range.
  void SetRange(bool KeysProvided, std::span<const uint8_t> BeginBuffer, int32_t BeginFieldCount,
                std::span<const uint8_t> EndBuffer, int32_t EndFieldCount);
  void ResetRange();
  void ClearRange();
  void SetRangeBegin(std::span<const uint8_t> Key);
  void SetRangeEnd(std::span<const uint8_t> Key);
  void ComputeRangeSequenceNumbers();
  // 10022 for a name no index of the table has; the empty name is the primary index's.
  void SetIndexName(std::string_view Name);
  void SetIndexPos(uint8_t Position);
  bool IndexAvailableForFields(int32_t NumberOfFields, std::span<const uint16_t> Fields,
                               bool IsCaseInsensitive, bool MatchDescending,
                               int32_t& AvailableIndexPos);
  bool CompareIndexDefinitions(const TCairnIndexDefinition& FirstIndexDefinition,
                               const TCairnIndexDefinition& SecondIndexDefinition,
                               bool PartialFieldsMatch, bool DescendingFieldsMatch);
  bool ChangeToIndexForFields(int32_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
  // The index ChangeToIndexForFields would switch to, or -1; the current index stays.
  int32_t IndexForField(int32_t FieldNum, bool IsCaseInsensitive, bool AnyIndex);
  bool IsIndexUnique(int32_t Position);

 private:
  // The key of a range end or search: copied (KeyProvided) or built from a record buffer.
  void BuildSearchKey(bool KeyProvided, std::span<const uint8_t> Buffer,
                      std::span<uint8_t> Key) const;
  bool IsStringFieldNumber(uint16_t FieldNum);
  // One sequence-number descent; false when the table changed and the work must start over.
  bool TryComputeRangeSequenceNumbers();
  // ---- ranges (end)

 public:
  // ---- key search (begin)
  // Key search and locate (cursor_key_search.cpp). An empty Buffer finds nothing.
  // SearchFieldCount: leading key fields to match (0 all); PartialLength: characters of a partial
  // string on the key field after those.
  bool Find(bool KeyProvided, std::span<const uint8_t> Buffer, int32_t SearchFieldCount,
            bool IsSoftSeek, uint16_t PartialLength, std::span<uint8_t> NewRecordBuffer = {});
  bool ExactFind(std::span<const uint8_t> Buffer, std::span<uint8_t> NewRecordBuffer = {});
  bool CompareFind(std::span<const uint8_t> Buffer, int32_t SearchFieldCount);
  // Fields: physical field numbers (at most 128). A failed locate leaves the cursor where it was.
  bool Locate(int32_t NumberOfFields, std::span<const uint16_t> Fields,
              std::span<const uint8_t> RecordBuffer, bool IsCaseInsensitive,
              uint16_t LastPartialLength, std::span<uint8_t> NewRecordBuffer = {});

 private:
  struct TKeySearch {
    std::vector<uint8_t> Key;
    uint32_t CompareLength = 0;
    bool Partial = false;
  };
  TKeySearch PrepareKeySearch(std::vector<uint8_t> Key, int32_t SearchFieldCount,
                              uint16_t PartialLength) const;
  // Find's search and settling of the position; the result before the confirmation.
  bool RunKeySearch(const TKeySearch& Search, bool IsSoftSeek);
  void CopyCurrentRecord(std::span<uint8_t> NewRecordBuffer) const;
  bool LocateByIndex(uint8_t LocateIndexPos, std::span<const uint8_t> RecordBuffer,
                     std::span<uint8_t> NewRecordBuffer, uint16_t PartialLength, bool IsSoftSeek,
                     int32_t SearchFieldCount);
  bool LocateByFilter(int32_t NumberOfFields, std::span<const uint16_t> Fields,
                      std::span<uint8_t> NewRecordBuffer, uint16_t LastPartialLength,
                      bool IsCaseInsensitive, std::span<const uint8_t> RecordBuffer);
  // Locate puts the cursor back where it stood when it finds nothing.
  struct TSavedPosition;
  std::unique_ptr<TSavedPosition> SavePosition();
  void RestorePosition(TSavedPosition& Saved);
  // "Field1 = value1 AND ..." with the values of RecordBuffer (NULL for blank fields).
  TCairnExprTree BuildLocateExpression(int32_t NumberOfFields, std::span<const uint16_t> Fields,
                                       uint16_t LastPartialLength, bool IsCaseInsensitive,
                                       std::span<const uint8_t> RecordBuffer,
                                       TCairnTableManager& Table);
  void PackSearchPosition(TCairnRequestBuilder& Request) const;
  bool UnpackSearchReply(TCairnReplyReader& Reply, std::span<uint8_t> NewRecordBuffer);
  // ---- key search (end)

 private:
  // Life cycle parts.
  void LoadFieldDefinitions();
  void ClearFieldDefinitions();
  uint16_t StoredRecordSize() const;
  // The offsets of the calculated fields among Fields (0 for the others) and the record size
  // they make; 9477 when they do not fit a record.
  std::vector<uint16_t> CalculatedFieldOffsets(std::span<const TCairnFieldDefinition* const> Fields,
                                               uint16_t& NewRecordSize) const;
  void PlaceCalculatedFields();
  void CreateLocalBuffers();
  void ReleaseLocalBuffers();
  void OpenLocal();
  void OpenRemote(bool NoRemoteCall);
  void CheckNotOpen() const;
  // A closed or open table's data header for the table properties.
  TCairnDataHeader TableHeader();
  // The open table's manager; a closed cursor raises.
  TCairnTableManager& OpenTableManager() const;

  // Navigation parts (cursor_navigation.cpp).
  enum TPageSearch : uint8_t { psFirst, psLast, psFirstAtLeast, psLastAtMost, psSequence };
  // A position being worked out: a private copy of a leaf, the entry in it and its sequence
  // number. It becomes the cursor's only when the operation succeeds.
  // Its page object goes back to the cursor's spare when it ends, so that a walk allocates none.
  struct TWalkPosition {
    TWalkPosition() = default;
    explicit TWalkPosition(TCairnCursor* AOwner) : Owner(AOwner) {}
    TWalkPosition(TWalkPosition&& Other) noexcept;
    TWalkPosition& operator=(TWalkPosition&&) = delete;
    ~TWalkPosition();
    TCairnCursor* Owner = nullptr;
    std::unique_ptr<TCairnPage> Page;
    int32_t KeyCounter = 0;
    int32_t SequenceNumber = 0;
    bool Found = false;  // an equal key (or the wanted sequence number) was met at the leaf
    bool Below = false;  // every key of the leaf lies on the near side of the search key
  };
  // Its page holds nothing a walk may read before loading a page into it.
  TWalkPosition NewWalkPosition();
  void CommitPosition(TWalkPosition& Position);
  void ResetCurrentPage();
  // Whether FCurrentPage is still the cached leaf it was copied from: the index's update stamp
  // and the index cache's generation are the ones of the copy, and the index is the same.
  bool CurrentPageIsFresh() const;
  void MarkCurrentPageFresh();
  // Skip's steps while they stay inside the current leaf and every entry met qualifies; false,
  // changing nothing, when the walk has to go through the cache. A single step also finds the
  // end of the walk there, and goes on to the following leaves through the index cache when
  // the bitmaps alone judge their entries.
  bool StepInCurrentPage(int32_t Count);
  // Whether entry Counter of the fresh current leaf lies within the filters' walk ranges, from
  // the run of the leaf's entries within them that the walk worked out before, or by working
  // that run out now.
  bool InWalkRun(const TCairnPage& Page, int32_t Counter);
  // A single step found no qualifying entry after the current one in the direction, as far as
  // the walk can tell without the cache: when the current entry qualifies the walk has reached
  // its end and the flag of that end is set (true); false, nothing changed, otherwise.
  bool EndInCurrentPage(bool Forward);
  // A single step ran off the fresh current leaf with nothing visible after the current entry:
  // the following leaves, pinned in the index cache, are looked through for the next entry the
  // bitmaps show (the cursor then stands there), or for the end of the chain. False, nothing
  // changed, when a leaf cannot be had or judged that way.
  bool StepPastCurrentPage(bool Forward, int32_t Stepped);
  // Hints the data cache at the records of the entries ahead of KeyCounter in the walk's
  // direction (Step +1 or -1).
  void PrefetchLeafRecords(const TCairnPage& Page, int32_t KeyCounter, int32_t Step);
  // A walk that has just moved onto a leaf reads the records of the leaf's entries from the
  // current one on in its direction that miss the data cache, in one scattered read in file
  // order: in key order they lie anywhere in the file, and one miss each would read them in a
  // random order, each with its own change check.
  void ReadLeafRecords(bool Forward);
  // A step that has just moved onto another leaf, or past the entries read for its leaf, reads
  // on as ReadLeafRecords does: the walk of the visible keys' list steps so as the tree's does.
  void ReadLeafRecordsOnStep(bool Forward);
  // A walk of the visible bitmap in physical order that misses the data cache at record From
  // reads the visible records from there on in its direction in one scattered read.
  void ReadVisibleRecords(int32_t From, bool Forward);
  bool WalkKeepsRecords(const TCairnDataFile& Data) const;
  void ResetSequenceBounds();
  bool HasVisibleRecords() const;
  bool EntryQualifies(const TCairnPage& Page, int32_t KeyCounter);
  void LoadPage(int32_t PageNum, TCairnPage& Into, bool& Restart);
  bool Descend(TPageSearch Search, std::span<const uint8_t> Key, uint32_t CompareLength,
               int32_t TargetSequence, TWalkPosition& Result);
  bool StepKey(TWalkPosition& Position, bool Forward);
  bool StepQualified(TWalkPosition& Position, bool Forward);
  bool StepToQualifying(TWalkPosition& Position, bool Forward);
  bool DoGoToEdge(bool First);
  // DoGoToEdge without a descent when the edge lies in the fresh current leaf; false, nothing
  // changed, otherwise.
  bool EdgeInCurrentPage(bool First);
  // SetToBegin's work inside its read access.
  void MoveToBegin();
  // A place a positioning settled on (a verified record under the cursor of an exclusive table)
  // and everything the walk to it read: the table's stamps and caches, the index, the filters'
  // bits and the position. While all of it is as it was, the same walk would read nothing and
  // land on the same record, whose image the cursor holds (only this cursor writes the table,
  // and every write moves its stamps): SetToBegin and GetNextRecord take the place as it is.
  // skBegin: where MoveToBegin leaves the cursor; skOn: on the last visible record after a step;
  // skEnd: past the end, standing on the only visible record (also the place of the start).
  enum TSettledKind : uint8_t { skNone, skBegin, skOn, skEnd };
  struct TSettledState {
    const TCairnTableManager* Table = nullptr;
    int32_t DataStamp = 0, IndexStamp = 0;
    uint32_t DataGeneration = 0, DataWrites = 0, IndexGeneration = 0, IndexWrites = 0;
    uint64_t PageMark = 0, BitsIdentity = 0, BitsChanges = 0;
    int32_t Sequence = 0, KeyCounter = 0, CurRecordNumber = 0, RecordNumber = 0, KeyPos = 0;
    size_t Keys = 0;
    int32_t Filters = 0;
    uint8_t IndexPos = 0;
    uint16_t Flags = 0;
    bool operator==(const TSettledState&) const = default;
  };
  // The state as it is now (cheap: compared at every positioning that may skip its walk).
  TSettledState SettledState() const;
  // Whether a walk to the current place may be skipped at all: false for a shared table, a range,
  // physical order, a leaf copy that is not fresh, held writes, cached updates, callback filters, a
  // remote cursor, or no verified record in use under the cursor.
  bool MaySettle() const;
  void MarkSettled(TSettledKind Kind);
  bool SettledHolds(TSettledKind Kind) const {
    return FSettledKind == Kind && SettledState() == FSettledState;
  }
  // The settled record is the last visible one: a step forward stays on it at the end.
  bool SettledOnLast() const;
  // A bound of the filters' key ranges on the current index where a walk from that edge can
  // start; null when they name none.
  const TCairnCursorFilters::TCairnKeyBound* FilterWalkEdge(bool First);
  void GoToEdge(bool First);
  void PhysicalSkip(int32_t Count);
  // The next (prior) visible record after (before) Position in physical order: by status byte
  // or through the visible bitmap, as NextBitSet and PriorBitSet move.
  bool StepPhysical(int32_t& Position, bool Forward);
  // GetNextRecords' step in physical order by status byte from the current record, taken from
  // the file's runs or, for a block the cache holds, from the cache: the next record in use
  // moves the position there and is delivered into
  // Record with its number (true); with DeferCurrent the current record is left for the caller
  // to load (LoadCurrentRecord) from what was delivered, which a cursor without calculated
  // fields may do once for the last of a block. False, the position unchanged, when a record on
  // the way is neither the runs' nor the cache's or no record follows: the ordinary step goes on
  // from there.
  bool StepPhysicalInRuns(TCairnScanRuns& Runs, std::span<uint8_t> Record, int32_t& Number,
                          bool DeferCurrent);
  // Record RecordNumber's bytes from the cache into Record when it is in use (InUse); false when
  // the cache does not hold it (or the cursor caches its updates).
  [[gnu::noinline]] bool CopyCachedRecord(int32_t RecordNumber, std::span<uint8_t> Record,
                                          bool& InUse);
  // The current record from the record's bytes as its read gives them.
  void LoadCurrentRecord(std::span<const uint8_t> Image, int32_t RecordNumber);
  void RemotePositioning(uint16_t RequestCode,
                         const std::function<void(TCairnRequestBuilder&)>& Extra);

  // Remote parts (cursor_remote.cpp).
  // The final reply of the request just sent, serving the callbacks before it. HandlerFailed is
  // set when an event handler raised (that failure is not the connection's).
  std::span<const uint8_t> ReceiveReply(bool& HandlerFailed);
  void ServeCallback(uint16_t CallbackType, TCairnReplyReader& Reply);
  // The server asked about a failing record of a remote load: the handler's answer goes back,
  // for a retry with the record as the handler fixed it.
  void ServeCacheErrorCallback(TCairnReplyReader& Reply);
  void SendCallbackResponse(std::span<const uint8_t> Answer);
  static bool KeepsLastRequestHeader(uint16_t RequestCode);

  TCairnDatabaseManager& FDatabaseManager;
  TCairnTableManager* FTableManager = nullptr;
  TCairnRemoteSession* FRemoteSession = nullptr;
  int32_t FRemoteID = 0;
  std::string FTableName;
  std::string FErrorTableName;
  int32_t FLastDataUpdateStamp = 0;
  int32_t FLastIndexUpdateStamp = 0;
  int32_t FLastBlobUpdateStamp = 0;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FResultSet = false;
  bool FSourceTable = false;
  bool FTemporary = false;
  bool FKeepInMemory = false;
  bool FHoldingWrites = false;
  // The header stamps the held appends owe, raised as the hold ends.
  static constexpr uint8_t HeldDataStamp = 1, HeldIndexStamp = 2, HeldBlobStamp = 4;
  uint8_t FHeldStamps = 0;
  void RaiseHeldStamps();
  bool FSystemOpen = false;
  bool FCachedUpdates = false;
  bool FRepairing = false;
  bool FAlteringStructure = false;
  bool FSuppressRecordIDs = false;
  bool FKeepAutoIncValues = false;
  bool FSuppressTriggers = false;
  bool FSuppressFieldTrimming = false;
  std::unique_ptr<TCairnRecord> FCurrentRecord;
  std::unique_ptr<TCairnRecord> FLastRecord;
  std::unique_ptr<TCairnRecord> FScratchRecord;
  std::unique_ptr<TCairnRecord> FHashRecord;
  TCairnSteppedProgressEvent FOnSteppedProgress;
  TCairnLogEvent FOnLog;
  TCairnProgressEvent FOnProgress;
  TCairnDataLostEvent FOnDataLost;
  TCairnFilterEvent FOnFilter;

  // Position.
  int32_t FSequenceNumber = 0;
  std::unique_ptr<TCairnPage> FCurrentPage;
  // Set by MarkCurrentPageFresh (see CurrentPageIsFresh); cleared whenever the copy may differ.
  bool FCurrentPageFresh = false;
  // After an append the cursor stands on its entry without copying the leaf: FCurrentPage holds
  // the leaf's number only, and the entry's key and record number are kept here. The first step
  // reads the leaf again by number, as it does for any copy that is no longer fresh.
  bool FCurrentPageDeferred = false;
  std::vector<uint8_t> FDeferredKey;
  int32_t FDeferredRecordNumber = 0;
  int32_t FCurrentPageStamp = 0;
  uint32_t FCurrentPageGeneration = 0;
  uint8_t FCurrentPageIndexPos = 0;
  // Counts MarkCurrentPageFresh: a new count is a new copy of a leaf.
  uint64_t FCurrentPageMark = 0;
  TSettledKind FSettledKind = skNone;
  TSettledState FSettledState;
  // Entries FKeyRunLow to FKeyRunHigh of the copy FKeyRunMark lie within the walk ranges of
  // version FKeyRunRanges (InWalkRun).
  uint64_t FKeyRunMark = 0;
  uint64_t FKeyRunRanges = 0;
  int32_t FKeyRunLow = 1;
  int32_t FKeyRunHigh = 0;
  // A page object of the current index that walks take and give back.
  // The record numbers ReadLeafRecords asks the data cache for, kept for the next leaf.
  std::vector<uint32_t> FLeafRecordNumbers;
  // The leaf ReadLeafRecords last read for and the entry where that read ended.
  uint32_t FLeafReadPage = 0;
  int32_t FLeafReadEnd = 0;
  // The records a walk read without the cache (a leaf's, or a run in file order), for a table
  // larger than it (WalkKeepsRecords), and an enciphered one's deciphered for its status.
  TCairnBlockImages FLeafImages;
  std::vector<uint8_t> FStatusImage;
  // The runs GetNextRecords reads a walk by status byte from, kept from one block to the next.
  std::unique_ptr<TCairnScanRuns> FPhysicalRuns;
  static constexpr size_t MaxWalkImageBytes = 256 * 1024;
  std::unique_ptr<TCairnPage> FSparePage;
  uint8_t FSparePageIndexPos = 0;
  // The root node's lower-key counts summed up to each entry, for the sequence numbers of
  // descents: kept while the root is the same clean page of the same index, and neither the
  // index's stamps nor its cache moved on (RootKeysBefore).
  struct TRootKeysBefore {
    int32_t Page = 0;
    uint8_t IndexPos = 0;
    int32_t Stamp = 0;
    uint32_t Generation = 0;
    uint32_t WriteStamp = 0;
    std::vector<uint32_t> Before;  // [n]: the keys below entries 1 to n
  };
  TRootKeysBefore FRootKeysBefore;
  // GetPageKeyCount of the root node Root, from FRootKeysBefore.
  int32_t RootKeysBefore(const TCairnPage& Root, int32_t KeyCounter);
  int32_t FCurKeyCounter = 0;
  int32_t FCurIndexLevel = 1;
  std::array<int32_t, MaxIndexLevels> FParentPages{};
  std::array<int32_t, MaxIndexLevels> FIndexKeyCounters{};
  int32_t FCurRecordNumber = 0;

  TCairnIndexKey FIndexKey;
  // WriteKeys and what they were worked out for.
  struct TWriteKeysSource {
    const TCairnTableManager* Table = nullptr;
    uint64_t DataStamp = 0;
    uint64_t IndexStamp = 0;
    uint8_t IndexCount = 0;
    uint32_t LocaleID = 0;
    const TCairnLocaleCharMap* CharMap = nullptr;
    bool operator==(const TWriteKeysSource&) const = default;
  };
  std::vector<TCairnIndexKey> FWriteKeys;
  // The write keys whose definitions name the RecordID among their fields, one bit a position.
  uint64_t FWriteKeysWithRecordID = 0;
  // A tree of each of them, kept with them.
  std::vector<std::unique_ptr<TCairnBTree>> FWriteTrees;
  TWriteKeysSource FWriteKeysSource;
  std::vector<uint8_t> FWriteKeyBuffer;
  // An append's unique keys as its checks worked them out, by index position.
  std::vector<std::vector<uint8_t>> FCheckedKeys;
  // An index whose keys the appends hold back: the keys, each followed by its record number;
  // whether each came behind every key of the index and every key held before it (the keys then
  // go in at the tree's edge as they are, else they are sorted first); and the greatest key of
  // the index and of the keys held, by which a unique key an append brings is checked: one
  // behind it is in neither, one that is not sends the held keys in and the tree answers.
  struct TDeferredIndex {
    uint8_t Position = 0;
    std::vector<uint8_t> Keys;
    bool InOrder = true;
    std::vector<uint8_t> Greatest;
  };
  std::vector<TDeferredIndex> FDeferredIndexes;
  std::size_t FDeferredBytes = 0;
  uint64_t FUnbuiltIndexes = 0;
  TDeferredIndex* DeferredIndex(std::size_t Position);
  // Puts the index's keys in as they come from now on (its held keys must be in).
  void EndDeferral(std::size_t Position);
  // Puts an index's held keys in: at the tree's edge when they go behind its keys in order,
  // sorted and then one by one when not.
  void InsertHeldKeys(TDeferredIndex& Index);
  // A temporary result's unique key that ends in the RecordID an append hands out, and so needs
  // no check before its insert. Key is one of WriteKeys.
  bool KeyHoldsNewRecordID(const TCairnIndexKey& Key);
  // The bytes a result's record hash takes, for the table definition they were worked out for.
  const TCairnRecordHashLayout& HashLayout();
  TCairnRecordHashLayout FHashLayout;
  struct THashLayoutSource {
    const TCairnTableManager* Table = nullptr;
    uint64_t DataStamp = 0;
    uint16_t RecordSize = 0;
    bool operator==(const THashLayoutSource&) const = default;
  };
  THashLayoutSource FHashLayoutSource;
  std::vector<uint8_t> FHashScratch;
  // The fields an edit's change check compares beyond the record hash (the BLOB fields, whose
  // signatures the hash leaves out), kept for the table definition they were picked from.
  std::span<const TCairnFieldDefinition> ChangeCheckFields();
  std::vector<TCairnFieldDefinition> FChangeCheckFields;
  THashLayoutSource FChangeCheckSource;
  // The old and new key of each index a modify or delete works out, reused across writes.
  std::vector<uint8_t> FOldKeyBuffer;
  std::vector<uint8_t> FNewKeyBuffer;
  // Where the last append's key of the current index went (Page 0: nowhere known).
  TCairnInsertedKey FAppendedKey;

  bool FEOF = false;
  bool FBOF = false;
  int32_t FBeginSequenceNumber = 0;
  int32_t FEndSequenceNumber = 0;
  std::array<uint8_t, CursorKeyBufferSize> FBeginBuffer{};
  std::array<uint8_t, CursorKeyBufferSize> FEndBuffer{};
  bool FRangeInEffect = false;
  bool FFiltersInEffect = false;
  // The filter engine: filters, their bitmaps, the visible records, node bitmaps, optimiser.
  std::unique_ptr<TCairnCursorFilters> FFilters;

  // Fields: slot i (1 to FFieldCount) is the cursor's own copy of logical field i.
  std::vector<std::unique_ptr<TCairnFieldDefinition>> FFieldDefinitions;
  uint32_t FLocaleID = 0;
  const TCairnLocaleCharMap* FCharMap = nullptr;
  uint16_t FFieldCount = 0;
  uint16_t FRecordSize = 0;
  bool FHasValidityChecks = false;
  bool FHasDefaultValues = false;
  bool FHasExpressionFields = false;
  bool FHasAutoIncFields = false;
  bool FCalculatingFields = false;

  // Remote state.
  std::array<uint8_t, CursorBookmarkBufferSize> FBookmarkBuffer{};
  int32_t FRecordCount = 0;
  bool FServerSynched = true;
  std::array<uint8_t, 27> FLastRequestHeader{};
  int32_t FLocalUnpackPos = 0;
  std::vector<uint8_t> FLocalReceiveBuffer;
  int32_t FLocalTotalSize = 0;

  int32_t FRecordsToRead = 1;
  int32_t FReadAheadRecords = 1;
  int32_t FReadAheadBlocks = 0;
  int32_t FTotalReadAheads = 0;
  int32_t FTotalSizeReadAheads = 0;
  std::unique_ptr<TCairnSparseBitmap> FRecordIDBitmap;
  std::unique_ptr<TCairnSparseBitmap> FBlockOffsetBitmap;
  TCairnCacheErrorEvent FOnCacheError;
  // The buffers a remote load's cache-error handler works on, the same across the retries of
  // one record as a local load's are; and whether the handler aborted the load.
  std::vector<uint8_t> FCacheErrorRecord;
  std::vector<uint8_t> FCacheErrorOldRecord;
  bool FRemoteLoadAborted = false;
  bool FNoCursorChangeDetection = false;
  bool FReadAccessTaken = false;
  // GetNextRecord and GetPriorRecord set StepJudgeAsked before their step; a step inside the
  // current leaf that judged its entry by the visible bitmaps, while they described the table,
  // leaves the entry's record number, which VerifyCurrentRecord takes (and clears) instead of
  // asking the bitmaps again: until a change is seen nothing can alter that answer. Every read
  // operation starts with none.
  static constexpr int32_t StepJudgeAsked = -1;
  int32_t FStepJudgedNumber = 0;
  std::unique_ptr<TCairnBaseObject> FCallbackRecordObject;
};

}  // namespace cairn
