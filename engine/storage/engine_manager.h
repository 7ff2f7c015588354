#pragma once
// The engine's one process-wide object. Every part of the engine reaches it through
// GetEngineManager. It holds the engine-wide state: for now the error state (the last error raised,
// the pending operating-system and socket error numbers) with the raising routine, and access to
// the engine-owned format settings. Files, sessions, locales and the other settings join it here.
//
// Thread contract: safe from any thread at once are the error routines and last-error reads, the
// file services (but FindFile, which needs the registry's lock), the session list, Locales,
// SetFormatSettings and ResetCount. Initialize, Reset, the setters and setting up the hooks
// (events, functions, word lists, codecs) are for one thread while no session runs.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/support/engine_exception.h"
#include "engine/support/format_settings.h"
#include "engine/support/os_layer.h"
#include "engine/support/string_list.h"
#include "engine/support/threads.h"
#include "engine/storage/compression.h"
#include "engine/storage/custom_functions.h"
#include "engine/storage/engine_events.h"
#include "engine/storage/signature.h"
#include "engine/storage/text_indexing.h"

namespace cairn {

class TCairnFile;
class TCairnLocaleList;
class TCairnMemoryFile;
class TCairnPhysicalFile;
class TCairnServerAdmin;
class TCairnSessionManager;

class TCairnEngineManager {
 public:
  TCairnEngineManager();
  ~TCairnEngineManager();
  TCairnEngineManager(const TCairnEngineManager&) = delete;
  TCairnEngineManager& operator=(const TCairnEngineManager&) = delete;

  // ---- Errors

  // Records the error with the given context and the calling thread's pending operating-system
  // and socket numbers (which it clears), then raises ECairnEngineError. Never returns.
  [[noreturn]] void RaiseError(uint16_t ErrorCode, std::string_view ErrorRemoteName,
                               std::string_view ErrorUserName, std::string_view ErrorDatabaseName,
                               std::string_view ErrorTableName, std::string_view ErrorFieldName,
                               std::string_view ErrorIndexName, std::string_view ErrorMessage,
                               std::string_view ErrorProcedureName,
                               std::string_view ErrorScheduledEventName, int32_t ErrorLine,
                               int32_t ErrorColumn, int32_t ErrorSessionID);
  [[noreturn]] void RaiseError(uint16_t ErrorCode, const TCairnErrorContext& Context = {});

  // The code's message filled from the last-error record: at most 254 characters.
  std::string GetErrorString(uint16_t ErrorCode) const;

  // Records the calling thread's last operating-system error (errno) as its pending number and
  // returns the engine code it maps to. File objects call it right after a failed call and return
  // the code negated.
  uint16_t OSError();
  // The same for a number the caller already holds.
  uint16_t OSError(int32_t OSErrorNumber);
  // Records the pending socket error number, reported with the calling thread's next error.
  void SetSocketErrorNumber(int32_t ErrorCode);
  // The calling thread's pending numbers (0 when none).
  int32_t OSErrorNumber() const;
  int32_t SocketErrorNumber() const;

  // The code of an engine error; 11047 for any other exception.
  static uint16_t ConvertExceptionToCode(const std::exception& E);

  std::string TranslateErrorConstant(uint16_t Value) const;
  std::string TranslateRequestConstant(uint16_t Value) const;
  bool ValidVersion(uint8_t VersionByte) const;
  std::string VersionToStr(uint8_t VersionByte) const;

  // The last error raised by any thread. Each read is consistent in itself; LastError gives the
  // whole record at once.
  TCairnLastError LastError() const;
  uint16_t LastErrorNumber() const;
  int32_t LastOSErrorNumber() const;
  int32_t LastSocketErrorNumber() const;
  std::string LastErrorRemoteName() const;
  std::string LastErrorUserName() const;
  std::string LastErrorDatabaseName() const;
  std::string LastErrorTableName() const;
  std::string LastErrorFieldName() const;
  std::string LastErrorIndexName() const;
  std::string LastErrorMessage() const;
  std::string LastErrorProcedureName() const;
  std::string LastErrorEventName() const;
  int32_t LastErrorLine() const;
  int32_t LastErrorColumn() const;
  int32_t LastErrorSessionID() const;

  // ---- Format settings

  // The engine-owned number and date formats (format_settings.h); the manager keeps no copy of
  // its own. Changes are made under LocaleSection.
  const TFormatSettings& FormatSettings() const;
  void SetFormatSettings(const TFormatSettings& Settings);
  // Serialises changes to, and multi-step use of, the process-wide formats. Re-entrant.
  std::recursive_mutex& LocaleSection() { return FLocaleSection; }

  // ---- Life cycle

  // Builds the lock layout and the other fixed settings and loads the custom functions; only a
  // server engine uses the server arguments, to make its server object.
  void Initialize(std::string_view LockFile = "cairn.lck", std::string_view ServerName = {},
                  std::string_view ServerDescription = {}, std::string_view ServerMainAddress = {},
                  int32_t ServerMainPort = 0, int32_t ServerMainThreadCacheSize = 0,
                  std::string_view ServerAdminAddress = {}, int32_t ServerAdminPort = 0,
                  int32_t ServerAdminThreadCacheSize = 0, bool ServerEncryptedOnly = false,
                  std::string_view ServerEncryptionPassword = {},
                  std::string_view ServerConfigFileName = {},
                  std::string_view ServerConfigPassword = {});
  // Undoes Initialize and drops every session, every open file and every in-memory file. The
  // settings keep their values.
  void Reset();
  // Counts the resets, so that holders of file objects can tell theirs are gone.
  uint32_t ResetCount() const { return FResetCount.load(); }

  // ---- Application hooks: full-text word lists and their filters, custom functions (loaded
  // by Initialize, released by Reset), triggers and the other engine events.

  TCairnTextIndexing& TextIndexing() { return FTextIndexing; }
  const TCairnTextIndexing& TextIndexing() const { return FTextIndexing; }
  TCairnCustomFunctions& CustomFunctions() { return FCustomFunctions; }
  const TCairnCustomFunctions& CustomFunctions() const { return FCustomFunctions; }
  TCairnEngineEvents& Events() { return FEvents; }
  const TCairnEngineEvents& Events() const { return FEvents; }
  // A server engine's server object and its administration and notifications.
  TCairnServerAdmin& ServerAdmin() { return *FServerAdmin; }

  // ---- Settings (written before Initialize, read without locking afterwards)

  bool Initialized() const { return FInitialized; }
  bool IsServer() const { return FIsServer; }
  void SetIsServer(bool Value) { FIsServer = Value; }

  const std::string& Signature() const { return FSignature; }
  // Stores the text and its MD5 digest.
  void SetSignature(std::string_view Value);
  const TMD5Digest& SignatureDigest() const { return FSignatureDigest; }
  // A stored or received digest is accepted when it is that of the signature in use or of the
  // built-in default signature.
  bool IsValidSignatureDigest(const TMD5Digest& Digest) const;

  int64_t MaximumFileSize() const { return FMaximumFileSize; }
  uint32_t MaximumNumRecords() const { return FMaximumNumRecords; }
  const std::string& LockFileName() const { return FLockFileName; }
  void SetLockFileName(std::string_view Value) { FLockFileName = Value; }

  int64_t FileLockByte() const { return FFileLockByte; }
  int64_t RecordLockByte() const { return FRecordLockByte; }
  int64_t FileLockRange() const { return FFileLockRange; }
  int64_t TransLockRange() const { return FTransLockRange; }
  int64_t ReadLockRange() const { return FReadLockRange; }
  int64_t WriteLockRange() const { return FWriteLockRange; }
  int64_t TransWriteLockRange() const { return FTransWriteLockRange; }
  int64_t RecordLockRange() const { return FRecordLockRange; }
  int64_t TransLockByte() const { return FTransLockByte; }
  int64_t ReadLockByte() const { return FReadLockByte; }
  int64_t WriteLockByte() const { return FWriteLockByte; }
  int64_t TransWriteLockByte() const { return FTransWriteLockByte; }
  int64_t SemaphoreLockByte() const { return FSemaphoreLockByte; }
  int64_t SemaphoreLockRange() const { return FSemaphoreLockRange; }

  const std::string& DataExtension() const { return FDataExtension; }
  void SetDataExtension(std::string_view Value) { FDataExtension = Value; }
  const std::string& IndexExtension() const { return FIndexExtension; }
  void SetIndexExtension(std::string_view Value) { FIndexExtension = Value; }
  const std::string& BlobExtension() const { return FBlobExtension; }
  void SetBlobExtension(std::string_view Value) { FBlobExtension = Value; }
  const std::string& DataBackupExtension() const { return FDataBackupExtension; }
  void SetDataBackupExtension(std::string_view Value) { FDataBackupExtension = Value; }
  const std::string& IndexBackupExtension() const { return FIndexBackupExtension; }
  void SetIndexBackupExtension(std::string_view Value) { FIndexBackupExtension = Value; }
  const std::string& BlobBackupExtension() const { return FBlobBackupExtension; }
  void SetBlobBackupExtension(std::string_view Value) { FBlobBackupExtension = Value; }
  const std::string& DataUpgradeExtension() const { return FDataUpgradeExtension; }
  void SetDataUpgradeExtension(std::string_view Value) { FDataUpgradeExtension = Value; }
  const std::string& IndexUpgradeExtension() const { return FIndexUpgradeExtension; }
  void SetIndexUpgradeExtension(std::string_view Value) { FIndexUpgradeExtension = Value; }
  const std::string& BlobUpgradeExtension() const { return FBlobUpgradeExtension; }
  void SetBlobUpgradeExtension(std::string_view Value) { FBlobUpgradeExtension = Value; }
  const std::string& DataTempExtension() const { return FDataTempExtension; }
  void SetDataTempExtension(std::string_view Value) { FDataTempExtension = Value; }
  const std::string& IndexTempExtension() const { return FIndexTempExtension; }
  void SetIndexTempExtension(std::string_view Value) { FIndexTempExtension = Value; }
  const std::string& BlobTempExtension() const { return FBlobTempExtension; }
  void SetBlobTempExtension(std::string_view Value) { FBlobTempExtension = Value; }

  bool TempTablesInDatabase() const { return FTempTablesInDatabase; }
  void SetTempTablesInDatabase(bool Value) { FTempTablesInDatabase = Value; }

  // The cache settings are kept within their bounds: sizes below 8,192 bytes (data, BLOB) and
  // 32,768 bytes (index) and counts below 16 (data), 8 (index) and 32 (BLOB) become those
  // minimums.
  uint32_t MaxDataBufferSize() const { return FMaxDataBufferSize; }
  void SetMaxDataBufferSize(uint32_t Value);
  uint32_t MaxDataBufferCount() const { return FMaxDataBufferCount; }
  void SetMaxDataBufferCount(uint32_t Value);
  uint32_t MaxIndexBufferSize() const { return FMaxIndexBufferSize; }
  void SetMaxIndexBufferSize(uint32_t Value);
  uint32_t MaxIndexBufferCount() const { return FMaxIndexBufferCount; }
  void SetMaxIndexBufferCount(uint32_t Value);
  uint32_t MaxBlobBufferSize() const { return FMaxBlobBufferSize; }
  void SetMaxBlobBufferSize(uint32_t Value);
  uint32_t MaxBlobBufferCount() const { return FMaxBlobBufferCount; }
  void SetMaxBlobBufferCount(uint32_t Value);
  // Clear tables on disk are read through a memory map of their files (no system call per
  // cache miss); off, every miss is one positional read.
  bool MappedReads() const { return FMappedReads; }
  void SetMappedReads(bool Value) { FMappedReads = Value; }
  // The bytes that the files kept in memory for their owners alone (the tables of canned
  // results) may take together, all sessions of the process counted; a file that would take
  // more goes to disk. Reserve takes Bytes of what is left (always with Force) and says whether
  // it did; Release gives them back.
  int64_t ResultMemoryLimit() const { return FResultMemoryLimit.load(std::memory_order_relaxed); }
  void SetResultMemoryLimit(int64_t Value) {
    FResultMemoryLimit.store(std::max<int64_t>(Value, 0), std::memory_order_relaxed);
  }
  int64_t ResultMemoryInUse() const { return FResultMemoryInUse.load(std::memory_order_relaxed); }
  bool ReserveResultMemory(int64_t Bytes, bool Force = false);
  void ReleaseResultMemory(int64_t Bytes) {
    FResultMemoryInUse.fetch_sub(Bytes, std::memory_order_relaxed);
  }
  // A threshold above 100 is ignored.
  uint8_t FilterIndexThreshhold() const { return FFilterIndexThreshhold; }
  void SetFilterIndexThreshhold(uint8_t Value);
  // Seconds.
  uint16_t ReadLockTimeout() const { return FReadLockTimeout; }
  void SetReadLockTimeout(uint16_t Value) { FReadLockTimeout = Value; }
  uint16_t WriteLockTimeout() const { return FWriteLockTimeout; }
  void SetWriteLockTimeout(uint16_t Value) { FWriteLockTimeout = Value; }
  uint16_t TransLockTimeout() const { return FTransLockTimeout; }
  void SetTransLockTimeout(uint16_t Value) { FTransLockTimeout = Value; }
  // 0 is ignored.
  uint16_t MaxReadLockCount() const { return FMaxReadLockCount; }
  void SetMaxReadLockCount(uint16_t Value);

  // ---- Sessions

  // A new local session owned by the engine.
  void StartSession(TCairnSessionManager*& Value);
  // Removes and frees the session.
  void CloseSession(TCairnSessionManager* Value);
  int32_t SessionCount();

  // ---- File services
  // IsMemory selects the in-memory files or the disk files. Results are a logical handle (1 or
  // more) or 0 for success, or a negated engine error code: -11010 for a missing file, -11013
  // for a file in use, or the code of the operating-system failure. Names are compared trimmed
  // and without regard to case; "\" and "/" separate folders alike.

  int32_t CreateFile(std::string_view Value, bool IsMemory, TCairnFile*& NewFile, bool IsTemporary,
                     bool IsHidden);
  // IsReadOnly goes in as the request and comes back as the file's actual mode.
  int32_t OpenFile(std::string_view Value, bool IsMemory, TCairnFile*& NewFile,
                   bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive, bool IsTemporary,
                   bool IsHidden);
  int32_t CloseFile(TCairnFile* ExistingFile, bool IsMemory, int32_t FileHandle);
  int32_t RenameFile(std::string_view Value, bool IsMemory, std::string_view NewName);
  int32_t DeleteFile(std::string_view Value, bool IsMemory);
  bool FileExists(std::string_view Value, bool IsMemory, bool IsHidden);
  // The position of the name in the selected registry, or where it would go. The caller holds
  // the registry's lock.
  bool FindFile(std::string_view Value, bool IsMemory, int32_t& IndexPos);
  // In-memory: the registered files matching DirMask, with their path when IncludePath. On disk:
  // the bare names of the files matching DirMask, whatever IncludePath says.
  void GetFileNames(bool IsMemory, std::string_view DirMask, bool IncludePath,
                    bool IncludeExtensions, TStringList& List);
  // A new name in TempDirectory: five digits of the thread id, a counter and Extension. The name
  // is reserved before it is returned (on disk by creating the file exclusively, in memory by
  // registering an empty file), so that no other thread or process gets it too; the caller's
  // CreateFile of the name takes the reservation over, DeleteFile gives it up. Empty when all
  // 65,536 names are taken.
  std::string GetTempFileName(std::string_view TempDirectory, std::string_view Extension,
                              bool IsMemory, bool IsHidden);
  // The number of registered files.
  int32_t RegisteredFileCount(bool IsMemory);

  // ---- Ciphers, compression and locales

  // The crypto and compression events and the steps that use them; set the events before the
  // engine is in use.
  TCairnCodecHooks& CodecHooks() { return FCodecHooks; }
  const TCairnCodecHooks& CodecHooks() const { return FCodecHooks; }
  // The locales the engine knows, built from the system's on first use.
  TCairnLocaleList& Locales();

 private:
  using TPhysicalFileList = std::vector<std::unique_ptr<TCairnPhysicalFile>>;
  using TMemoryFileList = std::vector<std::unique_ptr<TCairnMemoryFile>>;

  TCairnFile* RegisteredFile(bool IsMemory, int32_t Index);
  void InsertFile(bool IsMemory, int32_t Index, std::unique_ptr<TCairnFile> File);
  std::unique_ptr<TCairnFile> ExtractFile(bool IsMemory, int32_t Index);
  std::unique_ptr<TCairnFile> NewFileObject(bool IsMemory, std::string_view Name);
  TCairnReadWriteLock& FileListSection(bool IsMemory);
  void ClearFileLists();

  std::recursive_mutex FLocaleSection;
  // Guards FLastError. Re-entrant: GetErrorString runs inside RaiseError.
  mutable std::recursive_mutex FErrorSection;
  TCairnLastError FLastError;

  bool FInitialized = false;
  std::atomic<uint32_t> FResetCount{0};
  TCairnTextIndexing FTextIndexing;
  TCairnCustomFunctions FCustomFunctions;
  TCairnEngineEvents FEvents;
  // Held apart so that users of the manager do not compile the server administration.
  std::unique_ptr<TCairnServerAdmin> FServerAdmin;
  bool FIsServer = false;
  int64_t FMaximumFileSize = 128000000000LL;
  uint32_t FMaximumNumRecords = 1000000000u;
  std::string FLockFileName = "cairn.lck";
  int64_t FFileLockByte = 0;
  int64_t FRecordLockByte = 0;
  int64_t FFileLockRange = 0;
  int64_t FTransLockRange = 0;
  int64_t FReadLockRange = 0;
  int64_t FWriteLockRange = 0;
  int64_t FTransWriteLockRange = 0;
  int64_t FRecordLockRange = 0;
  int64_t FTransLockByte = 0;
  int64_t FReadLockByte = 0;
  int64_t FWriteLockByte = 0;
  int64_t FTransWriteLockByte = 0;
  int64_t FSemaphoreLockByte = 0;
  int64_t FSemaphoreLockRange = 0;
  TCairnReadWriteLock FPhysicalFileListSection;
  TPhysicalFileList FPhysicalFileList;
  TCairnReadWriteLock FMemoryFileListSection;
  TMemoryFileList FMemoryFileList;
  std::string FSignature{DEFAULT_ENGINE_SIGNATURE};
  TMD5Digest FSignatureDigest = DefaultSignatureDigest();
  std::string FDataExtension = ".dat";
  std::string FIndexExtension = ".idx";
  std::string FBlobExtension = ".blb";
  std::string FDataBackupExtension = ".dbk";
  std::string FIndexBackupExtension = ".ibk";
  std::string FBlobBackupExtension = ".bbk";
  std::string FDataUpgradeExtension = ".dup";
  std::string FIndexUpgradeExtension = ".iup";
  std::string FBlobUpgradeExtension = ".bup";
  std::string FDataTempExtension = ".dat";
  std::string FIndexTempExtension = ".idx";
  std::string FBlobTempExtension = ".blb";
  bool FTempTablesInDatabase = false;
  uint32_t FMaxDataBufferSize = 32768;
  uint32_t FMaxDataBufferCount = 8192;
  uint32_t FMaxIndexBufferSize = 65536;
  uint32_t FMaxIndexBufferCount = 8192;
  uint32_t FMaxBlobBufferSize = 32768;
  uint32_t FMaxBlobBufferCount = 8192;
  bool FMappedReads = true;
  static constexpr int64_t DefaultResultMemoryLimit = int64_t{128} << 20;
  std::atomic<int64_t> FResultMemoryLimit{DefaultResultMemoryLimit};
  std::atomic<int64_t> FResultMemoryInUse{0};
  uint8_t FFilterIndexThreshhold = 1;
  uint16_t FReadLockTimeout = 90;
  uint16_t FWriteLockTimeout = 90;
  uint16_t FTransLockTimeout = 90;
  uint16_t FMaxReadLockCount = 100;
  TCairnCodecHooks FCodecHooks;
  std::once_flag FLocalesBuilt;
  std::unique_ptr<TCairnLocaleList> FLocales;
  // Declared last so that sessions go before the files they may still hold.
  TCairnCriticalSection FSessionManagerSection;
  std::vector<std::unique_ptr<TCairnSessionManager>> FSessionManagerList;
};

// The process-wide engine manager: the one installed by the engine instance, or else a built-in
// one made on first use. Never null.
TCairnEngineManager& GetEngineManager();
// Installs the manager the engine instance owns (nullptr returns to the built-in one). The caller
// keeps it alive while it is installed.
void SetEngineManager(TCairnEngineManager* Manager);

}  // namespace cairn
