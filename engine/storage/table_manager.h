#pragma once
// One open physical table of one database of one session. The table manager owns the table's
// data, index and BLOB files, holds the table's entry in the lock file, keeps the record, table
// and semaphore locks this session holds, runs change detection against other sessions, flushes
// and discards the caches and creates, deletes, renames and empties the table's files. Every
// cursor of the database on the table goes through it; it is the only place where the three
// files meet.
//
// Change detection hangs on one stamp: every write to any file of the table ends with a data
// header write whose update stamp grew, so another session needs to compare that stamp only.
//
// Thread contract: no member locks, use counts included; a table manager is called only by the
// thread its session belongs to. Table managers of other sessions, in this process or another, work
// on the same files at once: the lock file and the byte-range locks on the shared file objects
// order them.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_manager.h"
#include "engine/storage/table_journal.h"
#include "engine/storage/table_password.h"
#include "engine/support/base_object.h"

namespace cairn {

class TCairnCursor;
class TCairnDatabaseManager;
class TCairnReplyReader;
class TCairnEngineManager;
class TCairnSessionManager;

// The index definitions of a table's structure: slot 0 the primary index, 1 to 30 the secondary
// ones, 31 the full-text index.
using TCairnIndexDefinitions = std::array<TCairnIndexDefinition, IndexDefinitionCount>;

// What a new table's data header gets.
struct TCairnTableOptions {
  uint32_t LocaleID = 0;
  uint16_t UserMajorVersion = 0;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  int32_t IndexPageSize = 4096;
  int32_t BlobBlockSize = 512;
  // -1 is stored as 0.
  int32_t LastAutoIncID = 0;
};

class TCairnTableManager : public TCairnBaseObject,
                           public TCairnDataFileOwner,
                           public TCairnMemorySpill {
 public:
  TCairnTableManager(TCairnDatabaseManager& ADatabaseManager, std::string_view ATableName);
  // Closes the table (failures are swallowed: nothing can report them here).
  ~TCairnTableManager() override;
  TCairnTableManager(const TCairnTableManager&) = delete;
  TCairnTableManager& operator=(const TCairnTableManager&) = delete;

  // ---- Opening and closing

  // Gives each file its name, options and memory flag.
  void AssignTableParams(bool UseTemporaryFlag, bool IsResultSet);
  // Counts a user unless SystemOpen; opens the files once. A missing or truncated index file is
  // rebuilt empty (FMissingIndex) only when the table is opened exclusively, as repair does; a
  // shared open raises 8965 instead, so that no workstation loses the table's indexes. On any
  // failure the files are closed again before the error propagates.
  void OpenTable(bool SystemOpen = false, bool DoHeaderChecks = true);
  // Counts a user less unless SystemOpen; closes when no user and no transaction remain, except
  // that a shared table stays open with its files when the database keeps tables open.
  void CloseTable(bool FreeIfTemporary = true, bool SystemOpen = false);
  void IncUseCount() { ++FUseCount; }
  void DecUseCount() {
    if (FUseCount > 0) --FUseCount;
  }
  void IncClientUseCount() { ++FClientUseCount; }
  void DecClientUseCount() {
    if (FClientUseCount > 0) --FClientUseCount;
  }
  void Reset() {}

  // ---- The table's files

  // Creates the three files (the BLOB file only with BLOB fields) and leaves the table open. On
  // failure deletes the files this call created and re-raises.
  void CreateTable(const TCairnTableOptions& Options,
                   std::span<const TCairnFieldDefinition> FieldDefinitions, int32_t NumberOfIndexes,
                   const TCairnIndexDefinitions& IndexDefinitions, bool UseTemporaryFlag = false,
                   bool IsResultSet = false);
  void DeleteTable();
  // Moves each existing file into the new database's directory under the file part of NewName,
  // with the normal extensions or, replacing existing files, the backup extensions.
  void RenameTable(TCairnDatabaseManager& NewDatabaseManager, std::string_view NewName,
                   bool BackupExtensions);
  void EmptyTable();
  void EmptyIndex();
  // The index file copied to the temporary database's directory under the table name with the
  // index backup extension.
  void InternalBackupIndex(TCairnDatabaseManager& TempDatabaseManager);
  void InternalRestoreIndex(TCairnDatabaseManager& TempDatabaseManager, bool RemoveOnly,
                            bool RemoveBackup);
  // Copies of the data file and the BLOB file under the table name CopyName (one the temporary
  // database gave out) in its directory, taken after a flush, for an operation that may have to
  // put the whole table back: together with the index backup they are the table as it was.
  void InternalBackupData(TCairnDatabaseManager& TempDatabaseManager, std::string_view CopyName);
  // Unless RemoveOnly, the copies go back over the table's files (their caches dropped, their
  // headers and definitions read again); then the copies are deleted.
  void InternalRestoreData(TCairnDatabaseManager& TempDatabaseManager, std::string_view CopyName,
                           bool RemoveOnly);

  void ReadHeaders();
  void CheckHeaders();
  bool RepairHeaders(TCairnCursor* Cursor, bool VerifyOnly, bool& DataValid, bool& IndexValid,
                     bool& BlobValid);
  void ClearHeaders();
  void ClearIndexHeader();
  // The digest is computed for an encrypted table.
  void UpdateDataHeader(const TCairnTableOptions& Options);
  TCairnDataHeader GetDataHeader() const { return FDataFile->Header(); }
  TCairnIndexHeader GetIndexHeader() const { return FIndexFile->Header(); }
  // Empty without BLOB fields.
  TCairnBlobHeader GetBlobHeader() const;

  // ---- Locks (a remote table keeps only the bookkeeping; its server locks)

  // AppendedAtEnd: see TCairnDataFileLocks::LockRecord.
  bool LockRecord(int32_t RecordNumber, bool AppendedAtEnd = false);
  void UnlockRecord(int32_t RecordNumber);
  // See TCairnDataFileLocks::KeepAppendedRecordLock.
  bool KeepAppendedRecordLock(int32_t RecordNumber);
  void UnlockAll(bool TransactionLocks);
  bool LockTable();
  bool TryLockTable(bool& Changed);
  void UnlockTable();
  bool LockSemaphore(int32_t Semaphore);
  bool UnlockSemaphore(int32_t Semaphore);
  void UnlockAllSemaphores();
  // The table read lock; true when newly taking it found a change.
  bool ReadLockTable();
  void ReadUnlockTable();
  // The table write lock, with the table's transaction byte outside a transaction; true when
  // taking the transaction byte found a change.
  bool WriteLockTable();
  void WriteUnlockTable();
  bool CheckForRecordLock(int32_t RecordNumber) const;
  bool CheckForTransactionRecordLock(int32_t RecordNumber) const;
  bool RecordIsLocked(int32_t RecordNumber) const;
  bool TableIsLocked() const;
  // Any lock of this manager, in the data file or in the lock file, that others could wait for.
  bool HoldsLocks() const;

  // ---- Change detection and caches

  // True when another session wrote the table: every cache is then gone and the headers re-read.
  bool PerformChangeDetection();
  // Writes the dirty blocks, headers and definitions of every file, the data header last and
  // whenever anything else was written. Inside a transaction only raises the stamps asked for.
  // On a shared table a failed write or sync first takes back what the flush wrote (9218).
  void FlushBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                    bool ForceBlobHeader, bool ForceOSFlush);
  void UpdateHeaderStamps(bool DataStamp, bool IndexStamp, bool BlobStamp);
  // The table's rollback journal (attached while a local table on disk is open for writing).
  TCairnTableJournal& Journal() { return FJournal; }
  // A flush would write: blocks, headers or definitions wait in the caches, or the journal
  // covers writes made before it.
  bool HasWritesToFlush() const { return FJournal.Open() || !NothingToWrite(); }
  // A commit that ends the transaction, in the two halves a commit over several local tables
  // runs every table's journal steps between (TCairnTableJournal::SetStaged): the write lock
  // taken and the flush's journal written, its writes held; then every lock of the transaction
  // given back. On a failure the transaction ends all the same (the caller takes back what was
  // written), except where the write lock could not be taken: then the table stays in it with
  // its changes cached. EndUnitCommit follows every StartUnitCommit that took the lock.
  void StartUnitCommit(bool ForceFlush);
  void EndUnitCommit();
  // Where the table's journal lies, beside its data file.
  std::string JournalFileName() const;
  // A journal that a writer which died half-way left, rolled back onto the files (or dropped when
  // torn): true when the files changed, every cache is then gone and the headers re-read.
  bool RecoverJournal();
  // KeepAsSpares: see TCairnBufferedFile::FreeBuffers.
  void FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes,
                   bool KeepAsSpares = false);
  void FlushOSBuffers();

  // ---- Transactions

  void StartTransaction();
  // On a write error the transaction's own locks are released before the error propagates; when
  // the write lock cannot be had the table stays in its transaction with its changes cached.
  void CommitTransaction(bool ForceFlush, bool ReleaseLocks);
  void RollbackTransaction();

  // ---- Forwarders to the files

  int32_t RecordCount() const { return FDataFile->RecordCount(); }
  void SetRecordCount(int32_t Value) { FDataFile->SetRecordCount(Value); }
  void IncRecordCount() { FDataFile->IncRecordCount(); }
  void DecRecordCount() { FDataFile->DecRecordCount(); }
  uint16_t FieldCount() const { return FDataFile->FieldCount(); }
  uint16_t BlobFieldCount() const { return FDataFile->BlobFieldCount(); }
  uint16_t RecordSize() const { return FDataFile->RecordLength(); }
  uint16_t RecordBufferSize() const { return FDataFile->RecordLength(); }
  uint32_t LocaleID() const { return FDataFile->LocaleID(); }
  uint16_t UserMajorVersion() const { return FDataFile->UserMajorVersion(); }
  uint16_t UserMinorVersion() const { return FDataFile->UserMinorVersion(); }
  uint8_t VersionNum() const { return FDataFile->VersionNum(); }
  const std::string& Description() const { return FDataFile->Description(); }
  double LastUpdated() const { return FDataFile->LastUpdated(); }
  TCairnFieldDefinition* GetFieldDefinitionByPos(int32_t FieldPos) {
    return FDataFile->GetFieldDefinitionByPos(FieldPos);
  }
  void UpdateFieldDefinitionByPos(int32_t FieldPos, const TCairnFieldDefinition& Definition) {
    FDataFile->UpdateFieldDefinitionByPos(FieldPos, Definition);
  }
  TCairnFieldDefinition* GetFieldDefinitionByNumber(int32_t FieldNum) {
    return FDataFile->GetFieldDefinitionByNumber(FieldNum);
  }
  TCairnFieldDefinition* GetFieldDefinitionByName(std::string_view FieldName) {
    return FDataFile->GetFieldDefinitionByName(FieldName);
  }
  int32_t GetFieldNumber(std::string_view FieldName) {
    return FDataFile->GetFieldNumber(FieldName);
  }
  int32_t GetLastRecordID() const { return FDataFile->GetLastRecordID(); }
  void SetLastRecordID(int32_t Value) { FDataFile->SetLastRecordID(Value); }
  int32_t GetNextRecordID() { return FDataFile->GetNextRecordID(); }
  int32_t GetLastAutoIncID() const { return FDataFile->GetLastAutoIncID(); }
  void SetLastAutoIncID(int32_t Value) { FDataFile->SetLastAutoIncID(Value); }
  int32_t GetLastBlobSignature() const { return FDataFile->GetLastBlobSignature(); }
  void SetLastBlobSignature(int32_t Value) { FDataFile->SetLastBlobSignature(Value); }
  int32_t GetNextBlobSignature() { return FDataFile->GetNextBlobSignature(); }
  int32_t GetNextFreeRecordNumber() const { return FDataFile->GetNextFreeRecordNumber(); }
  void SetNextFreeRecordNumber(int32_t Value) { FDataFile->SetNextFreeRecordNumber(Value); }
  bool CreateRecord(TCairnCursor* Cursor, TCairnRecord*& Record) {
    return FDataFile->CreateRecord(Cursor, Record);
  }
  void FreeRecord(TCairnRecord* Record, bool CachedUpdates = false) {
    FDataFile->FreeRecord(Record, CachedUpdates);
  }
  bool GetRecord(TCairnCursor* Cursor, uint32_t N, bool ReadAhead, int32_t Direction,
                 TCairnRecord*& Record) {
    return FDataFile->GetRecord(Cursor, N, ReadAhead, Direction, Record);
  }
  void PutRecord(TCairnRecord* Record) { FDataFile->PutRecord(Record); }

  uint8_t IndexCount() const { return FIndexFile->IndexCount(); }
  void SetIndexCount(uint8_t Value) { FIndexFile->SetIndexCount(Value); }
  bool AutoPrimaryIndex() const { return FIndexFile->AutoPrimaryIndex(); }
  uint32_t IndexPageBufferSize() const { return FIndexFile->BufferSize(); }
  TCairnIndexDefinition* GetIndexDefinition(int32_t IndexPos) {
    return FIndexFile->GetIndexDefinition(IndexPos);
  }
  void SetIndexDefinition(int32_t IndexPos, const TCairnIndexDefinition& Definition) {
    FIndexFile->SetIndexDefinition(IndexPos, Definition);
  }
  void UpdateIndexDefinition(int32_t IndexPos, const TCairnIndexDefinition& Definition) {
    FIndexFile->UpdateIndexDefinition(IndexPos, Definition);
  }
  bool IndexExists(std::string_view Name) const { return FIndexFile->IndexExists(Name); }
  void AddPrimaryIndex(const TCairnIndexDefinition& Definition) {
    FIndexFile->AddPrimaryIndex(Definition);
  }
  void AddSecondaryIndex(const TCairnIndexDefinition& Definition) {
    FIndexFile->AddSecondaryIndex(Definition);
  }
  void DeleteIndex(int32_t IndexPos, bool AdjustIndexDefinitions = true) {
    FIndexFile->DeleteIndex(IndexPos, AdjustIndexDefinitions);
  }
  int32_t GetRootPageNumber(int32_t IndexPos) const {
    return FIndexFile->GetRootPageNumber(IndexPos);
  }
  void SetRootPageNumber(int32_t IndexPos, int32_t Value) {
    FIndexFile->SetRootPageNumber(IndexPos, Value);
  }
  int32_t GetDataRootPageNumber(int32_t IndexPos) const {
    return FIndexFile->GetDataRootPageNumber(IndexPos);
  }
  void SetDataRootPageNumber(int32_t IndexPos, int32_t Value) {
    FIndexFile->SetDataRootPageNumber(IndexPos, Value);
  }
  int32_t GetNextFreePageNumber() const { return FIndexFile->GetNextFreePageNumber(); }
  void SetNextFreePageNumber(int32_t Value) { FIndexFile->SetNextFreePageNumber(Value); }
  // Block N of the index or BLOB file through its cache, with its use count raised; false when
  // the table changed under the cursor (every cache was dropped: the caller restarts).
  bool GetPage(TCairnCursor* Cursor, int32_t DefinitionPos, uint32_t N, TCairnBuffer*& Page) {
    return FIndexFile->GetBuffer(Cursor, DefinitionPos, N, false, READ_DIRECTION_NONE, Page);
  }
  void PutPage(TCairnBuffer* Page) { FIndexFile->PutBuffer(Page); }
  uint32_t BlobBlockBufferSize() const { return FBlobFile->BufferSize(); }
  int32_t GetNextFreeBlockNumber() const { return FBlobFile->GetNextFreeBlockNumber(); }
  void SetNextFreeBlockNumber(int32_t Value) { FBlobFile->SetNextFreeBlockNumber(Value); }
  bool GetBlock(TCairnCursor* Cursor, uint32_t N, bool ReadAhead, int32_t Direction,
                TCairnBuffer*& Block) {
    return FBlobFile->GetBuffer(Cursor, 0, N, ReadAhead, Direction, Block);
  }
  void PutBlock(TCairnBuffer* Block) { FBlobFile->PutBuffer(Block); }

  uint32_t DataCacheHits() const { return FDataFile->CacheHits(); }
  uint32_t DataCacheMisses() const { return FDataFile->CacheMisses(); }
  uint32_t DataReads() const { return FDataFile->Reads(); }
  uint32_t DataWrites() const { return FDataFile->Writes(); }
  uint32_t IndexCacheHits() const { return FIndexFile->CacheHits(); }
  uint32_t IndexCacheMisses() const { return FIndexFile->CacheMisses(); }
  uint32_t IndexReads() const { return FIndexFile->Reads(); }
  uint32_t IndexWrites() const { return FIndexFile->Writes(); }
  uint32_t BlobCacheHits() const { return FBlobFile->CacheHits(); }
  uint32_t BlobCacheMisses() const { return FBlobFile->CacheMisses(); }
  uint32_t BlobReads() const { return FBlobFile->Reads(); }
  uint32_t BlobWrites() const { return FBlobFile->Writes(); }
  uint32_t PhysicalRecordsUsed() const { return FDataFile->IOBlocksUsed(); }
  uint32_t PhysicalPagesUsed() const { return FIndexFile->IOBlocksUsed(); }
  uint32_t PhysicalBlocksUsed() const;
  int32_t LastDataUpdateStamp() const { return FDataFile->LastUpdateStamp(); }
  int32_t LastIndexUpdateStamp() const { return FIndexFile->LastUpdateStamp(); }
  int32_t LastBlobUpdateStamp() const;
  int64_t DataFileSize() const { return FDataFile->FileSize(); }
  int64_t IndexFileSize() const { return FIndexFile->FileSize(); }
  int64_t BlobFileSize() const;

  // ---- State

  TCairnDatabaseManager& DatabaseManager() const { return FDatabaseManager; }
  TCairnSessionManager& Session() const;
  TCairnEngineManager& Engine() const;
  const std::string& TableName() const { return FTableName; }
  void SetTableName(std::string_view Value) { FTableName = Value; }
  const std::string& ErrorTableName() const { return FErrorTableName; }
  void SetErrorTableName(std::string_view Value) { FErrorTableName = Value; }
  uint16_t UseCount() const { return FUseCount; }
  uint16_t ClientUseCount() const { return FClientUseCount; }
  bool IsOpen() const { return FIsOpen; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  // A temporary table whose files are kept in memory for this manager alone (a canned result):
  // set before CreateTable. They go to disk, all at once and once, when they outgrow the
  // engine's result memory; Spilled tells whether they did.
  bool KeepInMemory() const { return FKeepInMemory; }
  void SetKeepInMemory(bool Value) { FKeepInMemory = Value; }
  bool Spilled() const { return FSpilled; }
  // TCairnMemorySpill: the files into new temporary files of the database's directory, under a
  // name reserved there; all of them or, failing, none (the memory stays and the error goes on).
  void SpillToDisk() override;
  bool MissingIndex() const { return FMissingIndex; }
  bool IsRemote() const;
  bool Connected() const;
  // A table of a remote session takes its static information from the server's reply: the
  // read-only flag to honour, the marked-read-only flag (a marked table is read-only), then the
  // data, index and BLOB files' own, each item checked by its file. ServerVersion is that of the
  // server that sent the reply.
  void UnpackStaticTableInfo(TCairnReplyReader& Reply, int32_t ServerVersion);
  // The table's entry in the lock file; none for exclusive and marked read-only tables.
  TCairnTableLockManager* TableLockManager() const { return FTableManagerLocks; }
  // The table's ID in the lock file, 0 without an entry.
  int32_t TableID() const;

  TCairnDataFile& DataFile() { return *FDataFile; }
  TCairnIndexFile& IndexFile() { return *FIndexFile; }
  const TCairnDataFile& DataFile() const { return *FDataFile; }
  const TCairnIndexFile& IndexFile() const { return *FIndexFile; }
  TCairnBlobFile& BlobFile() { return *FBlobFile; }
  TCairnTablePassword& DataPassword() { return FDataPassword; }

  // A verification or repair message of a cursor; dropped when unassigned.
  void SetOnRepairMessage(std::function<void(TCairnCursor*, std::string_view)> Value) {
    FOnRepairMessage = std::move(Value);
  }
  // The cursor's own check on a cache miss; unassigned, the table read lock checks.
  void SetOnCheckCursorForChanges(std::function<bool(TCairnCursor*)> Value) {
    FOnCheckCursorForChanges = std::move(Value);
  }
  // How many records a cursor wants read at once on a miss in a direction, at most MaxCount (the
  // cursor layer answers it); unassigned, one.
  void SetOnCursorReadAheadCount(
      std::function<int32_t(TCairnCursor*, int32_t MaxCount, int32_t Direction)> Value) {
    FOnCursorReadAheadCount = std::move(Value);
  }
  // The pause between refused record, table and semaphore lock tries; a real sleep unassigned.
  void SetOnLockWait(std::function<void(uint32_t)> Value);

  // ---- What the files ask of their table

  bool InTransaction() const override { return FInTransaction; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo() override { FWrittenTo = true; }
  bool StrictChangeDetection() const override;
  bool ForceBufferFlush() const override;
  bool CheckCursorForChanges(TCairnCursor* Cursor) override;
  std::string ProperTableName() const override;
  std::string ProperDatabaseName() const override;
  int32_t IndexPageSize() const override { return FDataFile->IndexPageSize(); }
  int32_t BlobBlockSize() const override { return FDataFile->BlobBlockSize(); }
  const TCairnFieldDefinition* FindFieldDefinition(uint16_t FieldNum) const override;
  bool Encrypted() const override { return FDataFile->Encrypted(); }
  void Encrypt(std::span<uint8_t> Buffer) override { FDataPassword.Encrypt(Buffer); }
  void Decrypt(std::span<uint8_t> Buffer) override { FDataPassword.Decrypt(Buffer); }
  void LogRepairMessage(TCairnCursor* Cursor, std::string_view Message) override;
  std::vector<uint8_t> UnpackReplyItem() override;
  double RemoteEngineVersion() const override;
  void VerifyDigest(const TMD5Digest& StoredDigest) override;
  // The cursor's count, held to the data file's read-ahead headroom and to one read of at most
  // MaxReadAheadBytes.
  int32_t CursorReadAheadCount(TCairnCursor* Cursor, int32_t Direction) override;
  static constexpr int32_t MaxReadAheadBytes = 16384;

 private:
  // The writes of FlushBuffers, in their order.
  // No file of the table has a block, a header or definitions to write.
  bool NothingToWrite() const;
  void WriteBuffers(bool AdjustBuffers, bool ForceDataHeader, bool ForceIndexHeader,
                    bool ForceBlobHeader, bool OSFlush);
  void OpenIndexFile();
  // Before the files open: a journal a dead writer left goes back onto them, under the table's
  // write lock (an exclusive open opens them exclusively for it).
  void RecoverJournalBeforeOpen();
  void AttachJournal();
  // A journal left beside a table that is dropped, replaced or moved is no journal of it.
  void DropJournal() noexcept;
  // After a failed flush: what the caches hold is dropped, and what the table's files took since
  // the last flush goes back.
  void AbandonUnflushedWrites() noexcept;
  TCairnErrorContext JournalErrorContext() const;
  // The empty index file of a table whose index file is gone: the automatic primary index and
  // the empty full-text slot.
  void RecreateIndexFile();
  void CloseFiles() noexcept;
  // Releases every record, table and semaphore lock and the table read and write locks.
  void ReleaseAllLocks();
  bool RestrictedTransaction() const;
  [[noreturn]] void RaiseTableError(uint16_t ErrorCode, std::string_view Message = {}) const;

  TCairnDatabaseManager& FDatabaseManager;
  uint16_t FUseCount = 0;
  uint16_t FClientUseCount = 0;
  // The reply UnpackStaticTableInfo reads and its server's version, while it reads it.
  TCairnReplyReader* FReply = nullptr;
  int32_t FReplyVersion = 0;
  std::string FTableName;
  std::string FErrorTableName;
  bool FIsOpen = false;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FTemporary = false;
  bool FKeepInMemory = false;
  bool FSpilled = false;
  TCairnTableLockManager* FTableManagerLocks = nullptr;
  bool FMissingIndex = false;
  bool FInTransaction = false;
  bool FWrittenTo = false;
  TCairnTablePassword FDataPassword;
  std::unique_ptr<TCairnDataFile> FDataFile;
  std::unique_ptr<TCairnIndexFile> FIndexFile;
  std::unique_ptr<TCairnBlobFile> FBlobFile;
  TCairnTableJournal FJournal;
  // StartUnitCommit took the table's write lock (and EndUnitCommit gives it back).
  bool FUnitWriteLock = false;
  // Record, table and semaphore locks in the data file.
  std::unique_ptr<TCairnDataFileLocks> FLocks;
  std::function<void(TCairnCursor*, std::string_view)> FOnRepairMessage;
  std::function<bool(TCairnCursor*)> FOnCheckCursorForChanges;
  std::function<int32_t(TCairnCursor*, int32_t, int32_t)> FOnCursorReadAheadCount;
  std::function<void(uint32_t)> FOnLockWait;
};

}  // namespace cairn
