#include "engine/storage/table_manager.h"

#include <algorithm>
#include <exception>
#include <tuple>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/remote_session.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_file_swap.h"
#include "engine/support/os_layer.h"
#include "engine/support/scope_exit.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

bool IsEmptyDefinition(const TCairnIndexDefinition& Definition) {
  return Definition.KeySize == 0 && Definition.IndexName.empty() && Definition.KeyFieldCount == 0;
}

}  // namespace

TCairnTableManager::TCairnTableManager(TCairnDatabaseManager& ADatabaseManager,
                                       std::string_view ATableName)
    : FDatabaseManager(ADatabaseManager),
      FTableName(ATableName),
      FDataPassword(ADatabaseManager.SessionManager().Engine().CodecHooks(),
                    ADatabaseManager.SessionManager(), std::string(ATableName)) {
  TCairnEngineManager* engine = &Engine();
  FDataFile = std::make_unique<TCairnDataFile>(this, engine);
  FIndexFile = std::make_unique<TCairnIndexFile>(this, engine);
  FBlobFile = std::make_unique<TCairnBlobFile>(this, engine);
  FLocks = std::make_unique<TCairnDataFileLocks>(*FDataFile, Session());
  FLocks->SetTableName(FTableName);
  SetOnLockWait(nullptr);
}

TCairnTableManager::~TCairnTableManager() {
  try {
    FUseCount = 0;
    if (FInTransaction) RollbackTransaction();
    CloseTable(true, true);
  } catch (...) {
    // A destructor cannot report; the files are closed regardless.
  }
  ReleaseAllLocks();
  CloseFiles();
}

void TCairnTableManager::SetOnLockWait(std::function<void(uint32_t)> Value) {
  FOnLockWait = std::move(Value);
  TCairnDataFileLockEvents events;
  events.ReadLockTable = [this] { return ReadLockTable(); };
  events.ReadUnlockTable = [this] { ReadUnlockTable(); };
  events.PerformChangeDetection = [this] { return PerformChangeDetection(); };
  events.InTransaction = [this] { return FInTransaction; };
  events.Sleep = FOnLockWait;
  FLocks->SetEvents(std::move(events));
}

TCairnSessionManager& TCairnTableManager::Session() const {
  return FDatabaseManager.SessionManager();
}

TCairnEngineManager& TCairnTableManager::Engine() const {
  return FDatabaseManager.SessionManager().Engine();
}

bool TCairnTableManager::IsRemote() const {
  return Session().FIsRemote;
}

bool TCairnTableManager::Connected() const {
  return Session().Connected();
}

bool TCairnTableManager::StrictChangeDetection() const {
  return Session().FStrictChangeDetection;
}

bool TCairnTableManager::ForceBufferFlush() const {
  return Session().FForceBufferFlush;
}

std::string TCairnTableManager::ProperTableName() const {
  return FErrorTableName.empty() ? FTableName : FErrorTableName;
}

std::string TCairnTableManager::ProperDatabaseName() const {
  return FDatabaseManager.ProperDatabaseName();
}

int32_t TCairnTableManager::TableID() const {
  return FTableManagerLocks != nullptr ? FTableManagerLocks->TableID() : 0;
}

bool TCairnTableManager::RestrictedTransaction() const {
  return FDatabaseManager.RestrictedTransaction();
}

void TCairnTableManager::RaiseTableError(uint16_t ErrorCode, std::string_view Message) const {
  TCairnErrorContext context;
  context.DatabaseName = ProperDatabaseName();
  context.TableName = ProperTableName();
  context.Message = Message;
  Engine().RaiseError(ErrorCode, context);
}

// ---- What the files ask of their table

bool TCairnTableManager::CheckCursorForChanges(TCairnCursor* Cursor) {
  if (FOnCheckCursorForChanges) return FOnCheckCursorForChanges(Cursor);
  if (FExclusive || FMarkedReadOnly) return false;
  return ReadLockTable();
}

const TCairnFieldDefinition* TCairnTableManager::FindFieldDefinition(uint16_t FieldNum) const {
  const int32_t number = static_cast<int16_t>(FieldNum);
  return FDataFile->GetFieldDefinitionByNumber(number);
}

void TCairnTableManager::LogRepairMessage(TCairnCursor* Cursor, std::string_view Message) {
  if (FOnRepairMessage) FOnRepairMessage(Cursor, Message);
}

std::vector<uint8_t> TCairnTableManager::UnpackReplyItem() {
  // Only a reply being read for the table has items for its files.
  if (FReply == nullptr) RaiseTableError(CAIRN_UNCOMPRESS);
  return FReply->UnpackBytes(FReply->Remaining());
}

double TCairnTableManager::RemoteEngineVersion() const {
  return FReplyVersion;
}

void TCairnTableManager::UnpackStaticTableInfo(TCairnReplyReader& Reply, int32_t ServerVersion) {
  FReply = &Reply;
  FReplyVersion = ServerVersion;
  TScopeExit done([this] {
    FReply = nullptr;
    FReplyVersion = 0;
  });
  FReadOnly = Reply.UnpackBoolean();
  FMarkedReadOnly = Reply.UnpackBoolean();
  if (FMarkedReadOnly) FReadOnly = true;
  FDataFile->UnpackStaticTableInfo();
  FIndexFile->UnpackStaticTableInfo();
  FBlobFile->UnpackStaticTableInfo();
}

void TCairnTableManager::VerifyDigest(const TMD5Digest& StoredDigest) {
  FDataPassword.VerifyDigest(StoredDigest);
}

int32_t TCairnTableManager::CursorReadAheadCount(TCairnCursor* Cursor, int32_t Direction) {
  if (!FOnCursorReadAheadCount || Cursor == nullptr) return 1;
  const int32_t recordLength = std::max<int32_t>(1, FDataFile->RecordLength());
  const int32_t most =
      std::clamp(MaxReadAheadBytes / recordLength, 1, std::max(1, FDataFile->ReadAheadBuffers()));
  return std::clamp(FOnCursorReadAheadCount(Cursor, most, Direction), 1, most);
}

// ---- Opening and closing

void TCairnTableManager::AssignTableParams(bool UseTemporaryFlag, bool IsResultSet) {
  const TCairnEngineManager& engine = Engine();
  const bool inMemory = FDatabaseManager.GetInMemory();
  struct TFileParams {
    TCairnBufferedFile* File;
    const std::string& Extension;
    const std::string& TempExtension;
  };
  const TFileParams files[] = {
      {FDataFile.get(), engine.DataExtension(), engine.DataTempExtension()},
      {FIndexFile.get(), engine.IndexExtension(), engine.IndexTempExtension()},
      {FBlobFile.get(), engine.BlobExtension(), engine.BlobTempExtension()},
  };
  for (const TFileParams& params : files) {
    params.File->SetFileName(FDatabaseManager.TableFileName(
        FTableName, FTemporary ? params.TempExtension : params.Extension));
    params.File->SetExclusive(FExclusive);
    params.File->SetReadOnly(FReadOnly);
    params.File->SetInMemory(inMemory);
    if (UseTemporaryFlag) params.File->SetTemporary(FTemporary);
    if (!params.File->IsOpen()) {
      params.File->SetPrivateMemory(FKeepInMemory);
      params.File->SetMemorySpill(FKeepInMemory ? this : nullptr);
    }
  }
  if (IsResultSet && !FIndexFile->InMemory()) FIndexFile->SetBufferAll(true);
}

void TCairnTableManager::OpenIndexFile() {
  try {
    FIndexFile->OpenFile();
    return;
  } catch (const ECairnEngineError& e) {
    if (FIndexFile->IsOpen()) FIndexFile->CloseFile();
    const uint16_t code = e.ErrorCode();
    if (code != CAIRN_OSENOENT && code != CAIRN_READERR) throw;
    // Rebuilding the index file of a shared table would take the unique keys away from every
    // workstation using it: only an exclusive open (repair's) may do that.
    if (!FExclusive || FReadOnly)
      RaiseTableError(CAIRN_INDEXCORRUPT,
                      "The index file is missing or damaged: repair the table to rebuild it");
  }
  RecreateIndexFile();
}

void TCairnTableManager::RecreateIndexFile() {
  FMissingIndex = true;
  FIndexFile->CreateFile();
  FIndexFile->SetIndexDefinition(PrimaryIndexPos, AutoPrimaryIndexDefinition());
  FIndexFile->SetIndexDefinition(FullTextIndexPos, EmptyFullTextIndexDefinition());
  FIndexFile->WriteHeader(true);
  FIndexFile->WriteIndexDefinitions(true);
  FIndexFile->CloseFile();
  FIndexFile->OpenFile();
}

void TCairnTableManager::OpenTable(bool SystemOpen, bool DoHeaderChecks) {
  if (!SystemOpen) IncUseCount();
  if (FIsOpen) return;
  if (IsRemote()) {
    FIsOpen = true;
    return;
  }
  try {
    AssignTableParams(true, false);
    RecoverJournalBeforeOpen();
    FDataFile->OpenFile();
    OpenIndexFile();
    if (BlobFieldCount() > 0) FBlobFile->OpenFile();
    const bool blobOpen = FBlobFile->IsOpen();
    FReadOnly =
        FDataFile->ReadOnly() || FIndexFile->ReadOnly() || (blobOpen && FBlobFile->ReadOnly());
    FMarkedReadOnly = FDataFile->MarkedReadOnly() || FIndexFile->MarkedReadOnly() ||
                      (blobOpen && FBlobFile->MarkedReadOnly());
    if (FMarkedReadOnly) FReadOnly = true;
    FTableManagerLocks = nullptr;
    if (!FExclusive && !FMarkedReadOnly)
      FTableManagerLocks = FDatabaseManager.LockManager().AddTable(FTableName);
    FLocks->SetTableLockManager(FTableManagerLocks);
    // The headers are read while no other session writes them.
    const bool readLocked = FTableManagerLocks != nullptr && FTableManagerLocks->ReadLock();
    TScopeExit unlock([&] {
      if (readLocked) FTableManagerLocks->ReadUnlock();
    });
    ReadHeaders();
    if (DoHeaderChecks) CheckHeaders();
    AttachJournal();
    FIsOpen = true;
  } catch (...) {
    CloseFiles();
    FTableManagerLocks = nullptr;
    FLocks->SetTableLockManager(nullptr);
    FMissingIndex = false;
    if (!SystemOpen) DecUseCount();
    throw;
  }
}

void TCairnTableManager::CloseFiles() noexcept {
  // A journal still open (a flush whose rollback failed) stays for the next opener.
  FJournal.Detach();
  for (TCairnBufferedFile* file : {static_cast<TCairnBufferedFile*>(FIndexFile.get()),
                                   static_cast<TCairnBufferedFile*>(FBlobFile.get()),
                                   static_cast<TCairnBufferedFile*>(FDataFile.get())}) {
    try {
      if (file->IsOpen()) file->CloseFile();
    } catch (...) {
      // Closing goes on with the other files.
    }
  }
}

void TCairnTableManager::ReleaseAllLocks() {
  try {
    FLocks->UnlockAll(false);
  } catch (...) {
  }
  try {
    FLocks->UnlockAll(true);
  } catch (...) {
  }
  try {
    FLocks->UnlockAllSemaphores();
  } catch (...) {
  }
  if (FTableManagerLocks != nullptr) {
    try {
      if (FTableManagerLocks->InLockState(lsReadLocked)) FTableManagerLocks->ReadUnlock();
    } catch (...) {
    }
    try {
      if (FTableManagerLocks->InLockState(lsWriteLocked)) FTableManagerLocks->WriteUnlock(true);
      // The database's own hold of every table's byte (a transaction, a backup) is the
      // database's to give back.
      if (!FInTransaction && FTableManagerLocks->InLockState(lsTransLocked) &&
          !FDatabaseManager.InTransaction() &&
          !FDatabaseManager.LockManager().DatabaseTransLocked())
        FTableManagerLocks->TransUnlock();
    } catch (...) {
    }
  }
}

void TCairnTableManager::CloseTable(bool FreeIfTemporary, bool SystemOpen) {
  if (!FIsOpen) return;
  if (!SystemOpen) DecUseCount();
  if (FInTransaction || FUseCount > 0) return;
  std::exception_ptr failure;
  if (!IsRemote() && FExclusive && !FReadOnly) {
    try {
      if (FTemporary && FreeIfTemporary)
        FreeBuffers(false, false, false);
      else
        FlushBuffers(true, false, false, false, false);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  ReleaseAllLocks();
  if (!failure && FDatabaseManager.KeepTablesOpen() && !SystemOpen && !FExclusive) return;
  CloseFiles();
  FMissingIndex = false;
  FWrittenTo = false;
  FIsOpen = false;
  if (failure) std::rethrow_exception(failure);
}

// ---- The table's files

void TCairnTableManager::CreateTable(const TCairnTableOptions& Options,
                                     std::span<const TCairnFieldDefinition> FieldDefinitions,
                                     int32_t NumberOfIndexes,
                                     const TCairnIndexDefinitions& IndexDefinitions,
                                     bool UseTemporaryFlag, bool IsResultSet) {
  IncUseCount();
  FIsOpen = true;
  FSpilled = false;
  if (IsRemote()) return;
  bool createdData = false, createdIndex = false, createdBlob = false;
  try {
    if (NumberOfIndexes < 0 || NumberOfIndexes > MaxSecondaryIndexes)
      RaiseTableError(CAIRN_INDEXLIMIT);
    AssignTableParams(UseTemporaryFlag, IsResultSet);
    FDataFile->CreateFile();
    DropJournal();
    createdData = true;
    TMD5Digest digest{};
    if (Options.Encrypted) {
      Session().AddPassword(Options.Password);
      digest = FDataPassword.GetDigestForPassword(Options.Password);
    }
    FDataFile->UpdateHeader(Options.LocaleID, Options.UserMajorVersion, Options.UserMinorVersion,
                            Options.Encrypted, digest, Options.Description, Options.IndexPageSize,
                            Options.BlobBlockSize,
                            Options.LastAutoIncID == -1 ? 0 : Options.LastAutoIncID);
    FDataFile->SetFieldDefinitions(FieldDefinitions);
    FDataFile->WriteHeader(true);
    FDataFile->WriteFieldDefinitions();
    FDataFile->InitializeBuffers();

    FIndexFile->CreateFile();
    createdIndex = true;
    // An empty slot 0 or 31 stands for the automatic primary index and the empty full-text
    // index, which every index file holds.
    const TCairnIndexDefinition& primary = IndexDefinitions[PrimaryIndexPos];
    FIndexFile->AddPrimaryIndex(IsEmptyDefinition(primary) ? AutoPrimaryIndexDefinition()
                                                           : primary);
    for (int32_t pos = 1; pos <= NumberOfIndexes; ++pos)
      FIndexFile->AddSecondaryIndex(IndexDefinitions[static_cast<size_t>(pos)]);
    const TCairnIndexDefinition& fullText = IndexDefinitions[FullTextIndexPos];
    FIndexFile->SetIndexDefinition(
        FullTextIndexPos, IsEmptyDefinition(fullText) ? EmptyFullTextIndexDefinition() : fullText);
    FIndexFile->WriteHeader(true);
    FIndexFile->WriteIndexDefinitions(true);
    FIndexFile->InitializeBuffers();

    if (BlobFieldCount() > 0) {
      FBlobFile->CreateFile();
      createdBlob = true;
      FBlobFile->WriteHeader(true);
      FBlobFile->InitializeBuffers();
    }
    AttachJournal();
  } catch (...) {
    CloseFiles();
    // Only what this call made goes: an existing table in use keeps its files.
    for (auto [file, created] : {std::pair<TCairnBufferedFile*, bool>{FBlobFile.get(), createdBlob},
                                 {FIndexFile.get(), createdIndex},
                                 {FDataFile.get(), createdData}}) {
      if (!created) continue;
      try {
        file->DeleteFile();
      } catch (...) {
        // The error that made creation fail is the one to report.
      }
    }
    FIsOpen = false;
    DecUseCount();
    throw;
  }
}

void TCairnTableManager::DeleteTable() {
  if (IsRemote()) return;
  AssignTableParams(true, false);
  FDataFile->DeleteFile();
  DropJournal();
  // A table whose index file was lost can still be dropped.
  if (FIndexFile->Exists()) FIndexFile->DeleteFile();
  if (FBlobFile->Exists()) FBlobFile->DeleteFile();
}

void TCairnTableManager::RenameTable(TCairnDatabaseManager& NewDatabaseManager,
                                     std::string_view NewName, bool BackupExtensions) {
  if (IsRemote()) return;
  TCairnEngineManager& engine = Engine();
  AssignTableParams(true, false);
  const std::string newTableName = TableNameFromFileName(NewName, engine.DataExtension());
  // The table moves whole (its flushes are done): no journal goes with it.
  DropJournal();
  const bool inMemory = NewDatabaseManager.GetInMemory();
  struct TRename {
    TCairnBufferedFile* File;
    const std::string& Extension;
    const std::string& BackupExtension;
  };
  const TRename renames[] = {
      {FDataFile.get(), engine.DataExtension(), engine.DataBackupExtension()},
      {FIndexFile.get(), engine.IndexExtension(), engine.IndexBackupExtension()},
      {FBlobFile.get(), engine.BlobExtension(), engine.BlobBackupExtension()},
  };
  for (const TRename& rename : renames) {
    if (!rename.File->Exists()) continue;
    const std::string target = NewDatabaseManager.TableFileName(
        newTableName, BackupExtensions ? rename.BackupExtension : rename.Extension);
    if (BackupExtensions && engine.FileExists(target, inMemory, false)) {
      const int32_t result = engine.DeleteFile(target, inMemory);
      if (result < 0) RaiseTableError(static_cast<uint16_t>(-result));
    }
    rename.File->RenameFile(target);
  }
}

void TCairnTableManager::SpillToDisk() {
  if (IsRemote() || FSpilled) return;
  struct TSpilled {
    TCairnBufferedFile* File;
    std::string NewName;
  };
  const TCairnEngineManager& engine = Engine();
  // The name is reserved by its data file, made empty on disk: no other session or process
  // takes it, and the data file's copy takes the reservation over.
  const std::string name = FDatabaseManager.GetTempTableName();
  if (name.empty()) RaiseTableError(CAIRN_WRITEERR);
  const std::string reserved = FDatabaseManager.TableFileName(name, engine.DataExtension());
  std::vector<TSpilled> files;
  for (auto [file, extension, tempExtension] :
       {std::tuple<TCairnBufferedFile*, const std::string*, const std::string*>{
            FDataFile.get(), &engine.DataExtension(), &engine.DataTempExtension()},
        {FIndexFile.get(), &engine.IndexExtension(), &engine.IndexTempExtension()},
        {FBlobFile.get(), &engine.BlobExtension(), &engine.BlobTempExtension()}})
    if (file->PrivateMemory())
      files.push_back(
          {file, FDatabaseManager.TableFileName(name, FTemporary ? *tempExtension : *extension)});
  const bool reservedByData =
      !files.empty() && files.front().File == FDataFile.get() && files.front().NewName == reserved;
  try {
    for (const TSpilled& spilled : files)
      if (spilled.File->IsOpen()) spilled.File->CopyToDisk(spilled.NewName);
  } catch (...) {
    // The reservation goes with the data file's copy when that was made over it, else by name:
    // the name is still this table's then.
    const bool reservationTaken = reservedByData && FDataFile->HasDiskCopy();
    for (const TSpilled& spilled : files) spilled.File->DropDiskCopy();
    if (!reservationTaken) Engine().DeleteFile(reserved, false);
    throw;
  }
  for (const TSpilled& spilled : files) {
    if (spilled.File->IsOpen()) {
      spilled.File->TakeDiskCopy();
      continue;
    }
    // A file not made yet (the table's creation is under way) is made on disk beside the others.
    spilled.File->SetPrivateMemory(false);
    spilled.File->SetMemorySpill(nullptr);
    spilled.File->SetInMemory(false);
    spilled.File->SetFileName(spilled.NewName);
  }
  // A data file under another extension leaves the reservation unused.
  if (!reservedByData) Engine().DeleteFile(reserved, false);
  FSpilled = true;
}

void TCairnTableManager::EmptyTable() {
  ClearHeaders();
  // A temporary table emptied is a result executed anew, about to be filled again: its records
  // and pages are made in the buffers the old ones leave. Any other table gives its memory back.
  FreeBuffers(true, false, false, FTemporary);
}

void TCairnTableManager::EmptyIndex() {
  FIndexFile->ClearHeader();
  FIndexFile->FreeBuffers();
}

void TCairnTableManager::InternalBackupIndex(TCairnDatabaseManager& TempDatabaseManager) {
  FlushBuffers(false, false, false, false, false);
  TCairnEngineFile backup(nullptr, &Engine());
  backup.SetFileName(
      TempDatabaseManager.TableFileName(FTableName, Engine().IndexBackupExtension()));
  backup.SetInMemory(TempDatabaseManager.GetInMemory());
  backup.CreateFile();
  CopyFileContents(*FIndexFile, backup);
  backup.Flush();
}

void TCairnTableManager::InternalRestoreIndex(TCairnDatabaseManager& TempDatabaseManager,
                                              bool RemoveOnly, bool RemoveBackup) {
  TCairnEngineManager& engine = Engine();
  const bool backupInMemory = TempDatabaseManager.GetInMemory();
  const std::string backupName =
      TempDatabaseManager.TableFileName(FTableName, engine.IndexBackupExtension());
  if (!RemoveOnly) {
    {
      TCairnEngineFile backup(nullptr, &engine);
      backup.SetFileName(backupName);
      backup.SetInMemory(backupInMemory);
      backup.SetReadOnly(true);
      backup.OpenFile();
      FIndexFile->FreeBuffers();
      CopyFileContents(backup, *FIndexFile);
    }
    FIndexFile->ReadHeader();
    FIndexFile->ReadIndexDefinitions();
    FlushOSBuffers();
  }
  if (RemoveBackup) {
    const int32_t result = engine.DeleteFile(backupName, backupInMemory);
    if (result < 0) RaiseTableError(static_cast<uint16_t>(-result));
  } else if (&TempDatabaseManager != &FDatabaseManager) {
    const std::string ownName =
        FDatabaseManager.TableFileName(FTableName, engine.IndexBackupExtension());
    CopyFileByName(engine, backupName, backupInMemory, ownName, FDatabaseManager.GetInMemory());
    const int32_t result = engine.DeleteFile(backupName, backupInMemory);
    if (result < 0) RaiseTableError(static_cast<uint16_t>(-result));
  }
}

void TCairnTableManager::InternalBackupData(TCairnDatabaseManager& TempDatabaseManager,
                                            std::string_view CopyName) {
  FlushBuffers(false, false, false, false, false);
  TCairnEngineManager& engine = Engine();
  const bool copyInMemory = TempDatabaseManager.GetInMemory();
  for (auto [file, extension] : {std::pair<TCairnBufferedFile*, const std::string*>{
                                     FDataFile.get(), &engine.DataExtension()},
                                 {FBlobFile.get(), &engine.BlobExtension()}}) {
    if (!file->IsOpen()) continue;
    TCairnEngineFile copy(nullptr, &engine);
    copy.SetFileName(TempDatabaseManager.TableFileName(CopyName, *extension));
    copy.SetInMemory(copyInMemory);
    copy.CreateFile();
    CopyFileContents(*file, copy);
    copy.Flush();
  }
}

void TCairnTableManager::InternalRestoreData(TCairnDatabaseManager& TempDatabaseManager,
                                             std::string_view CopyName, bool RemoveOnly) {
  TCairnEngineManager& engine = Engine();
  const bool copyInMemory = TempDatabaseManager.GetInMemory();
  std::exception_ptr failure;
  for (auto [file, extension] : {std::pair<TCairnBufferedFile*, const std::string*>{
                                     FDataFile.get(), &engine.DataExtension()},
                                 {FBlobFile.get(), &engine.BlobExtension()}}) {
    const std::string copyName = TempDatabaseManager.TableFileName(CopyName, *extension);
    if (!engine.FileExists(copyName, copyInMemory, false)) continue;
    if (!RemoveOnly && file->IsOpen() && !failure) {
      try {
        {
          TCairnEngineFile copy(nullptr, &engine);
          copy.SetFileName(copyName);
          copy.SetInMemory(copyInMemory);
          copy.SetReadOnly(true);
          copy.OpenFile();
          // Nothing cached may reach the file after the copy is back.
          file->FreeBuffers();
          CopyFileContents(copy, *file);
        }
        file->ReadHeader();
        if (file == FDataFile.get()) FDataFile->ReadFieldDefinitions();
        file->Flush();
      } catch (...) {
        // The copy stays, so that the table can still be put back by hand.
        failure = std::current_exception();
        continue;
      }
    }
    if (failure) continue;
    const int32_t result = engine.DeleteFile(copyName, copyInMemory);
    if (result < 0) RaiseTableError(static_cast<uint16_t>(-result));
  }
  if (failure) std::rethrow_exception(failure);
}

void TCairnTableManager::ReadHeaders() {
  if (FDataFile->IsOpen()) FDataFile->ReadHeader();
  if (FIndexFile->IsOpen()) FIndexFile->ReadHeader();
  if (BlobFieldCount() > 0 && FBlobFile->IsOpen()) FBlobFile->ReadHeader();
}

void TCairnTableManager::CheckHeaders() {
  FDataFile->CheckHeader();
  if (!FMissingIndex) FIndexFile->CheckHeader();
  if (BlobFieldCount() > 0) {
    FBlobFile->CheckHeader();
    FBlobFile->CheckBlocksPresent();
  }
}

bool TCairnTableManager::RepairHeaders(TCairnCursor* Cursor, bool VerifyOnly, bool& DataValid,
                                       bool& IndexValid, bool& BlobValid) {
  DataValid = FDataFile->RepairHeader(Cursor, VerifyOnly);
  IndexValid = FIndexFile->RepairHeader(Cursor, VerifyOnly);
  BlobValid = BlobFieldCount() > 0 ? FBlobFile->RepairHeader(Cursor, VerifyOnly) : true;
  return DataValid && IndexValid && BlobValid;
}

void TCairnTableManager::ClearHeaders() {
  if (FDataFile->IsOpen()) FDataFile->ClearHeader();
  if (FIndexFile->IsOpen()) FIndexFile->ClearHeader();
  if (FBlobFile->IsOpen()) FBlobFile->ClearHeader();
}

void TCairnTableManager::ClearIndexHeader() {
  FIndexFile->ClearHeader();
}

void TCairnTableManager::UpdateDataHeader(const TCairnTableOptions& Options) {
  TMD5Digest digest{};
  if (Options.Encrypted) digest = FDataPassword.GetDigestForPassword(Options.Password);
  FDataFile->UpdateHeader(Options.LocaleID, Options.UserMajorVersion, Options.UserMinorVersion,
                          Options.Encrypted, digest, Options.Description, Options.IndexPageSize,
                          Options.BlobBlockSize, Options.LastAutoIncID);
}

TCairnBlobHeader TCairnTableManager::GetBlobHeader() const {
  return BlobFieldCount() > 0 ? FBlobFile->Header() : TCairnBlobHeader{};
}

uint32_t TCairnTableManager::PhysicalBlocksUsed() const {
  return BlobFieldCount() > 0 && FBlobFile->IsOpen() ? FBlobFile->IOBlocksUsed() : 0;
}

int32_t TCairnTableManager::LastBlobUpdateStamp() const {
  return BlobFieldCount() > 0 ? FBlobFile->LastUpdateStamp() : 0;
}

int64_t TCairnTableManager::BlobFileSize() const {
  return BlobFieldCount() > 0 && FBlobFile->IsOpen() ? FBlobFile->FileSize() : 0;
}

// ---- Locks

bool TCairnTableManager::LockRecord(int32_t RecordNumber, bool AppendedAtEnd) {
  return FLocks->LockRecord(RecordNumber, AppendedAtEnd);
}

void TCairnTableManager::UnlockRecord(int32_t RecordNumber) {
  FLocks->UnlockRecord(RecordNumber);
}

bool TCairnTableManager::KeepAppendedRecordLock(int32_t RecordNumber) {
  return FLocks->KeepAppendedRecordLock(RecordNumber);
}

void TCairnTableManager::UnlockAll(bool TransactionLocks) {
  FLocks->UnlockAll(TransactionLocks);
}

bool TCairnTableManager::LockTable() {
  return FLocks->LockTable();
}

bool TCairnTableManager::TryLockTable(bool& Changed) {
  return FLocks->TryLockTable(Changed);
}

void TCairnTableManager::UnlockTable() {
  FLocks->UnlockTable();
}

bool TCairnTableManager::LockSemaphore(int32_t Semaphore) {
  return FLocks->LockSemaphore(Semaphore);
}

bool TCairnTableManager::UnlockSemaphore(int32_t Semaphore) {
  return FLocks->UnlockSemaphore(Semaphore);
}

void TCairnTableManager::UnlockAllSemaphores() {
  FLocks->UnlockAllSemaphores();
}

bool TCairnTableManager::ReadLockTable() {
  if (FTableManagerLocks == nullptr || FLocks->TableIsLocked()) return false;
  if (!FTableManagerLocks->ReadLock()) return false;
  // Our own flush that failed and could not take its writes back left them to its journal.
  if (FJournal.RollbackPending() && RecoverJournal()) {
    PerformChangeDetection();
    return true;
  }
  return PerformChangeDetection();
}

void TCairnTableManager::ReadUnlockTable() {
  if (FTableManagerLocks == nullptr || FLocks->TableIsLocked()) return;
  FTableManagerLocks->ReadUnlock();
}

bool TCairnTableManager::WriteLockTable() {
  if (FTableManagerLocks == nullptr || FLocks->TableIsLocked()) return false;
  if (!FTableManagerLocks->WriteLock(!FInTransaction)) return false;
  if (FJournal.RollbackPending() && RecoverJournal()) {
    PerformChangeDetection();
    return true;
  }
  return PerformChangeDetection();
}

void TCairnTableManager::WriteUnlockTable() {
  if (FTableManagerLocks == nullptr || FLocks->TableIsLocked()) return;
  FTableManagerLocks->WriteUnlock(!FInTransaction);
}

bool TCairnTableManager::CheckForRecordLock(int32_t RecordNumber) const {
  return FLocks->CheckForRecordLock(RecordNumber);
}

bool TCairnTableManager::CheckForTransactionRecordLock(int32_t RecordNumber) const {
  return FLocks->CheckForTransactionRecordLock(RecordNumber);
}

bool TCairnTableManager::RecordIsLocked(int32_t RecordNumber) const {
  return FLocks->RecordIsLocked(RecordNumber);
}

bool TCairnTableManager::TableIsLocked() const {
  return FLocks->TableIsLocked();
}

bool TCairnTableManager::HoldsLocks() const {
  return FLocks->HoldsLocks() || (FTableManagerLocks != nullptr && !FTableManagerLocks->Unlocked());
}

// ---- Change detection and caches

bool TCairnTableManager::PerformChangeDetection() {
  if (!FDataFile->IsOpen() || !FDataFile->CheckForChanges()) return false;
  // The stamp moves with a flush's first in-place write: a writer that died after it left its
  // journal, which goes back onto the files before anything of them is read.
  if (FJournal.Attached() && FJournal.HotOnDisk()) RecoverJournal();
  // Another session wrote: the files' sizes may have changed, and their maps follow them.
  for (TCairnBufferedFile* file : {static_cast<TCairnBufferedFile*>(FDataFile.get()),
                                   static_cast<TCairnBufferedFile*>(FIndexFile.get()),
                                   static_cast<TCairnBufferedFile*>(FBlobFile.get())})
    if (file->IsOpen()) file->RefreshMap();
  FDataFile->FreeBuffers();
  if (FIndexFile->IsOpen()) {
    FIndexFile->ReadHeader();
    FIndexFile->FreeBuffers();
  }
  if (BlobFieldCount() > 0 && FBlobFile->IsOpen()) {
    FBlobFile->ReadHeader();
    FBlobFile->FreeBuffers();
  }
  return true;
}

void TCairnTableManager::UpdateHeaderStamps(bool DataStamp, bool IndexStamp, bool BlobStamp) {
  if (DataStamp && FDataFile->IsOpen()) FDataFile->UpdateHeaderStamp();
  if (IndexStamp && FIndexFile->IsOpen()) FIndexFile->UpdateHeaderStamp();
  if (BlobStamp && BlobFieldCount() > 0 && FBlobFile->IsOpen()) FBlobFile->UpdateHeaderStamp();
}

void TCairnTableManager::FlushBuffers(bool AdjustBuffers, bool ForceDataHeader,
                                      bool ForceIndexHeader, bool ForceBlobHeader,
                                      bool ForceOSFlush) {
  if (FReadOnly) return;
  if (FInTransaction) {
    UpdateHeaderStamps(ForceDataHeader, ForceIndexHeader, ForceBlobHeader);
    return;
  }
  if (!FJournal.Attached()) {
    // A flush with nothing to write (a statement's result that wrote nothing new) ends here.
    if (!AdjustBuffers && !ForceDataHeader && !ForceIndexHeader && !ForceBlobHeader &&
        NothingToWrite())
      return;
    const bool osFlush = ForceOSFlush || ForceBufferFlush();
    WriteBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, osFlush);
    return;
  }
  const bool osFlush = ForceOSFlush || ForceBufferFlush();
  // A journal left by a writer that died (or by our own rollback that failed) goes first: ours
  // must not take its place. A flush that writes nothing needs no journal to look at.
  const bool writes = ForceDataHeader || ForceIndexHeader || ForceBlobHeader || FJournal.Open() ||
                      !NothingToWrite();
  if (FJournal.RollbackPending() || (writes && FJournal.PrepareFlush())) RecoverJournal();
  // The flush's writes are held and go to the files as a whole once the journal holds what they
  // overwrite; a write or sync that fails puts the old bytes back, so that no session (and no
  // restart after a crash) finds records whose keys or BLOB blocks never reached the files.
  FJournal.SetSynced(osFlush);
  FJournal.StartFlush();
  try {
    WriteBuffers(AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader, osFlush);
  } catch (...) {
    FJournal.CancelFlush();
    AbandonUnflushedWrites();
    throw;
  }
  try {
    FJournal.FinishFlush();
  } catch (...) {
    AbandonUnflushedWrites();
    throw;
  }
  FJournal.SetSynced(ForceBufferFlush());
}

void TCairnTableManager::AbandonUnflushedWrites() noexcept {
  // The caches count the buffers a failed flush handed over as written, though the flush's held
  // writes never reached the files (or were taken back): what they hold is no longer what the
  // files hold. Blocks an exclusive table wrote since its last flush go back too, unless a
  // commit over several tables takes them back with the others.
  // A rollback that fails leaves the journal to the next lock or opener.
  if (FJournal.Open() && FJournal.DatabaseJournal().empty()) FJournal.RollBack();
  // A kept journal file that holds nothing is let go for the table's other writers.
  FJournal.CancelFlush();
  try {
    FreeBuffers(false, true, true);
  } catch (...) {
    // The flush's own failure is the one to report; the next lock reads the files afresh.
  }
}

bool TCairnTableManager::NothingToWrite() const {
  if (FDataFile->IsOpen() && (FDataFile->HasQueuedWrites() || FDataFile->HeaderIsDirty() ||
                              FDataFile->FieldsAreDirty()))
    return false;
  if (FIndexFile->IsOpen() && (FIndexFile->HasQueuedWrites() || FIndexFile->HeaderIsDirty() ||
                               FIndexFile->IndexesAreDirty()))
    return false;
  if (BlobFieldCount() > 0 && FBlobFile->IsOpen() &&
      (FBlobFile->HasQueuedWrites() || FBlobFile->HeaderIsDirty()))
    return false;
  return true;
}

void TCairnTableManager::WriteBuffers(bool AdjustBuffers, bool ForceDataHeader,
                                      bool ForceIndexHeader, bool ForceBlobHeader, bool osFlush) {
  bool dataHeaderWritten = false;
  bool othersWritten = false;
  if (FDataFile->IsOpen()) {
    const bool records = FDataFile->FlushBuffers();
    const bool header = FDataFile->WriteHeader(ForceDataHeader || records);
    const bool definitions = FDataFile->FieldsAreDirty() && FDataFile->WriteFieldDefinitions();
    if ((records || header || definitions) && osFlush) FDataFile->Flush();
    if (AdjustBuffers) FDataFile->AdjustBuffers();
    dataHeaderWritten = header;
    // Definitions written without the header would change nothing another session looks at.
    othersWritten = definitions && !header;
  }
  if (FIndexFile->IsOpen()) {
    const bool pages = FIndexFile->FlushBuffers();
    const bool header = FIndexFile->WriteHeader(ForceIndexHeader || pages);
    const bool definitions =
        FIndexFile->IndexesAreDirty() && FIndexFile->WriteIndexDefinitions(false);
    if ((pages || header || definitions) && osFlush) FIndexFile->Flush();
    if (AdjustBuffers) FIndexFile->AdjustBuffers();
    othersWritten = othersWritten || pages || header || definitions;
  }
  if (BlobFieldCount() > 0 && FBlobFile->IsOpen()) {
    const bool blocks = FBlobFile->FlushBuffers();
    const bool header = FBlobFile->WriteHeader(ForceBlobHeader || blocks);
    if ((blocks || header) && osFlush) FBlobFile->Flush();
    if (AdjustBuffers) FBlobFile->AdjustBuffers();
    othersWritten = othersWritten || blocks || header;
  }
  // The data header's stamp is what other sessions compare, so it is written last whenever
  // anything else of the table was.
  if (FDataFile->IsOpen() && !dataHeaderWritten && othersWritten) {
    FDataFile->WriteHeader(true);
    if (osFlush) FDataFile->Flush();
  }
}

// ---- The journal

std::string TCairnTableManager::JournalFileName() const {
  return FDatabaseManager.TableFileName(FTableName, TableJournalExtension);
}

TCairnErrorContext TCairnTableManager::JournalErrorContext() const {
  TCairnErrorContext context;
  context.DatabaseName = ProperDatabaseName();
  context.TableName = ProperTableName();
  return context;
}

void TCairnTableManager::AttachJournal() {
  // Memory tables do not outlive the process, temporary ones are nobody else's, and a table
  // that is only read writes nothing.
  if (IsRemote() || FDataFile->InMemory() || FTemporary || FReadOnly) return;
  FJournal.Attach(Engine(), JournalErrorContext(), JournalFileName(),
                  {FDataFile.get(), FIndexFile.get(), FBlobFile.get()});
  FJournal.SetSynced(ForceBufferFlush());
  // An exclusive table's cache writes blocks to make room between flushes.
  FJournal.SetDirect(FExclusive);
  // The journal's file is kept between flushes, emptied; an exclusive table's by this session
  // alone.
  FJournal.SetKeepFile(true);
  FJournal.SetSoleWriter(FExclusive);
}

void TCairnTableManager::DropJournal() noexcept {
  if (IsRemote() || FDataFile->InMemory()) return;
  try {
    FJournal.Detach();
    const std::string name = JournalFileName();
    if (TCairnTableJournal::Exists(name)) DeleteOSFile(name);
  } catch (...) {
    // Nothing of the table is left for it to cover.
  }
}

void TCairnTableManager::RecoverJournalBeforeOpen() {
  if (IsRemote() || FDataFile->InMemory() || FTemporary) return;
  // A swap of the table's files that a process left half-way goes first: the rollback journal
  // belongs to whichever files the table ends up with.
  const std::string swap = FDatabaseManager.TableFileName(FTableName, TableSwapJournalExtension);
  if (TCairnTableJournal::Exists(swap)) RecoverTableSwap(Engine(), swap, JournalErrorContext());
  const std::string journal = JournalFileName();
  // A journal's file that holds no journal (kept by another writer between its flushes, or left
  // empty) needs no lock; one nobody keeps goes.
  if (!TCairnTableJournal::LooksHot(journal, true)) return;
  TCairnTableLockManager* locks =
      FExclusive ? nullptr : FDatabaseManager.LockManager().AddTable(FTableName);
  // The write area alone: a living writer holds it while its journal stands, so having it the
  // journal is a dead writer's or gone. The transaction byte is not needed, and waiting for it
  // would put an open behind every transaction queued for the table.
  bool tookWrite = false;
  if (locks != nullptr && !locks->InLockState(lsWriteLocked)) {
    locks->WriteLock(false);
    tookWrite = true;
  }
  TScopeExit unlock([&] {
    if (tookWrite) locks->WriteUnlock(false);
  });
  const std::array<std::string, JournalRoleCount> names = {
      FDataFile->FileName(), FIndexFile->FileName(), FBlobFile->FileName()};
  TCairnTableJournal::RecoverFiles(Engine(), JournalErrorContext(), journal, names, FExclusive);
}

namespace {

// Old bytes back through the table's open files; a BLOB file not open yet is opened for it.
class TTableFilesTarget final : public TCairnEngineFilesTarget {
 public:
  explicit TTableFilesTarget(std::array<TCairnBufferedFile*, JournalRoleCount> Files)
      : FFiles(Files) {}

 protected:
  TCairnEngineFile& At(int32_t Role) override {
    TCairnBufferedFile& file = *FFiles[static_cast<size_t>(Role)];
    if (!file.IsOpen()) file.OpenFile();
    return file;
  }

 private:
  std::array<TCairnBufferedFile*, JournalRoleCount> FFiles;
};

}  // namespace

bool TCairnTableManager::RecoverJournal() {
  // A journal of ours that still covers a flush is ours to finish or take back.
  if (!FJournal.Attached() || FJournal.Open()) return false;
  const std::string journal = FJournal.FileName();
  if (!TCairnTableJournal::LooksHot(journal, false)) {
    FJournal.ClearRollbackPending();
    return false;
  }
  // Read locks are shared: the rollback waits for the write lock, so that no other session
  // reads while the old bytes go back.
  const bool readLocked =
      FTableManagerLocks != nullptr && FTableManagerLocks->InLockState(lsReadLocked);
  bool tookWrite = false;
  TCairnJournalState state = jsNone;
  {
    if (readLocked) FTableManagerLocks->ReadUnlock();
    TScopeExit relock([&] {
      if (tookWrite) FTableManagerLocks->WriteUnlock(false);
      if (readLocked) FTableManagerLocks->ReadLock();
    });
    // The write area alone, as at an open: no transaction byte to queue for.
    if (FTableManagerLocks != nullptr && !FTableManagerLocks->InLockState(lsWriteLocked)) {
      FTableManagerLocks->WriteLock(false);
      tookWrite = true;
    }
    // The journal's writes go to the files directly, past the journal itself.
    FJournal.Detach();
    TScopeExit reattach([&] { AttachJournal(); });
    TTableFilesTarget target({FDataFile.get(), FIndexFile.get(), FBlobFile.get()});
    state = TCairnTableJournal::Recover(Engine(), JournalErrorContext(), journal, target);
    if (state != jsLive) FJournal.ClearRollbackPending();
  }
  if (state != jsRolledBack) return false;
  for (TCairnBufferedFile* file : {static_cast<TCairnBufferedFile*>(FDataFile.get()),
                                   static_cast<TCairnBufferedFile*>(FIndexFile.get()),
                                   static_cast<TCairnBufferedFile*>(FBlobFile.get())})
    if (file->IsOpen()) {
      file->RefreshMap();
      file->FreeBuffers();
      file->ReadHeader();
    }
  if (FIndexFile->IsOpen()) FIndexFile->ReadIndexDefinitions();
  return true;
}

void TCairnTableManager::FreeBuffers(bool AdjustBuffers, bool ReadHeaders, bool ReadIndexes,
                                     bool KeepAsSpares) {
  for (TCairnBufferedFile* file : {static_cast<TCairnBufferedFile*>(FDataFile.get()),
                                   static_cast<TCairnBufferedFile*>(FIndexFile.get()),
                                   static_cast<TCairnBufferedFile*>(FBlobFile.get())}) {
    if (!file->IsOpen()) continue;
    file->FreeBuffers(KeepAsSpares);
    if (AdjustBuffers) file->AdjustBuffers(KeepAsSpares);
    if (ReadHeaders) file->ReadHeader();
  }
  if (ReadIndexes && FIndexFile->IsOpen()) FIndexFile->ReadIndexDefinitions();
}

void TCairnTableManager::FlushOSBuffers() {
  if (FReadOnly || ForceBufferFlush()) return;
  for (TCairnBufferedFile* file : {static_cast<TCairnBufferedFile*>(FDataFile.get()),
                                   static_cast<TCairnBufferedFile*>(FIndexFile.get()),
                                   static_cast<TCairnBufferedFile*>(FBlobFile.get())})
    if (file->IsOpen()) file->Flush();
}

}  // namespace cairn
