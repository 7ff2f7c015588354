// The database backup file: writing the files of some tables into one file, reading its head and
// restoring tables from it.
//
// Layout (little-endian; a short string is a length byte and at most 255 characters):
//   signature      16  the engine's signature digest
//   version         8  scaled by 10,000: 45000 (4.50); readers skip it
//   date-time       8  when the backup was made (local date-time)
//   description        short string
//   table count     4  signed 32-bit n
//   table names        n short strings: each table name without path and data extension
//   n sections, in the order of the names:
//     data file name   short string (the stored names only match sections to tables)
//     BLOB field count 4  0 means no BLOB file follows
//     data size        8  the data file's size, then the file as a copy stream
//     index file name  short string; index size 8; the index file as a copy stream
//     only with BLOB fields: BLOB file name, BLOB size 8, the BLOB file as a copy stream
// A copy stream is the engine's file copy (compressed_copy.h); its length is not stored, so a
// reader that skips a table decodes through it until the recorded size has come out.

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/storage/compressed_copy.h"
#include "engine/storage/database_manager.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/session_manager.h"
#include "engine/storage/table_file_swap.h"
#include "engine/storage/table_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/conversions.h"
#include "engine/support/date_time.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

constexpr int64_t BackupVersion = 45000;
constexpr size_t ShortStringLength = 255;

std::string ShortText(std::string_view Text) {
  return std::string(Text.substr(0, ShortStringLength));
}

std::string NameWithoutFolder(std::string_view FileName) {
  const size_t cut = FileName.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? FileName : FileName.substr(cut + 1));
}

// One of the database's lock-file locks, held for a whole backup or restore.
class TDatabaseLockHold {
 public:
  using TStep = void (TCairnDatabaseLockManager::*)();
  TDatabaseLockHold(TCairnDatabaseLockManager& Locks, TStep Lock, TStep Unlock)
      : FLocks(Locks), FUnlock(Unlock) {
    (FLocks.*Lock)();
  }
  ~TDatabaseLockHold() {
    try {
      (FLocks.*FUnlock)();
    } catch (...) {
      // The work's own outcome is the one to report.
    }
  }
  TDatabaseLockHold(const TDatabaseLockHold&) = delete;
  TDatabaseLockHold& operator=(const TDatabaseLockHold&) = delete;

 private:
  TCairnDatabaseLockManager& FLocks;
  TStep FUnlock;
};

// The fixed parts of a backup file, appended to its open file.
class TBackupWriter {
 public:
  explicit TBackupWriter(TCairnEngineFile& File) : FFile(File) {}
  void Bytes(std::span<const uint8_t> Value) { FFile.Write(Value); }
  void Int32(int32_t Value) {
    std::array<uint8_t, 4> bytes{};
    PutI32LE(bytes, 0, Value);
    Bytes(bytes);
  }
  void Int64(int64_t Value) {
    std::array<uint8_t, 8> bytes{};
    PutU64LE(bytes, 0, static_cast<uint64_t>(Value));
    Bytes(bytes);
  }
  void Double(double Value) {
    std::array<uint8_t, 8> bytes{};
    PutF64LE(bytes, 0, Value);
    Bytes(bytes);
  }
  void ShortString(std::string_view Value) { FFile.WriteString(ShortText(Value)); }

 private:
  TCairnEngineFile& FFile;
};

// The fixed parts of a backup file read in order. Whatever is short or out of range makes the
// file not a valid backup (12036 naming it).
class TBackupReader {
 public:
  TBackupReader(TCairnEngineManager& Engine, TCairnEngineFile& File, std::string_view BackupName)
      : FEngine(Engine), FFile(File), FBackupName(BackupName), FSize(File.GetSize()) {}

  [[noreturn]] void RaiseInvalid() const {
    TCairnErrorContext context;
    context.TableName = FBackupName;
    FEngine.RaiseError(CAIRN_BADSIGNATURE, context);
  }
  void Bytes(std::span<uint8_t> Value) {
    if (FFile.Read(Value, true) != static_cast<int64_t>(Value.size())) RaiseInvalid();
  }
  void CheckSignature() {
    TMD5Digest digest{};
    Bytes(digest);
    if (!FEngine.IsValidSignatureDigest(digest)) RaiseInvalid();
  }
  void Skip(size_t Count) {
    std::vector<uint8_t> bytes(Count);
    Bytes(bytes);
  }
  int32_t Int32() {
    std::array<uint8_t, 4> bytes{};
    Bytes(bytes);
    return GetI32LE(bytes, 0);
  }
  // A size of a file in the backup: never negative.
  int64_t Size() {
    std::array<uint8_t, 8> bytes{};
    Bytes(bytes);
    const int64_t value = static_cast<int64_t>(GetU64LE(bytes, 0));
    if (value < 0) RaiseInvalid();
    return value;
  }
  double Double() {
    std::array<uint8_t, 8> bytes{};
    Bytes(bytes);
    return GetF64LE(bytes, 0);
  }
  std::string ShortString() {
    uint8_t length = 0;
    Bytes(std::span<uint8_t>(&length, 1));
    std::string text(length, '\0');
    Bytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    return text;
  }
  // A stored file name: it only matches sections, but one that could name another folder marks
  // a file that is not the engine's.
  std::string StoredFileName() {
    std::string name = ShortString();
    if (name.find_first_of("/\\") != std::string::npos) RaiseInvalid();
    return name;
  }
  // The table names of the head: every one takes its length byte at least. They are read a
  // block at a time rather than two reads a name, and the file is left just behind the last.
  std::vector<std::string> Names() {
    const int32_t count = Int32();
    int64_t blockStart = FFile.GetPos();
    if (count < 0 || count > FSize - blockStart) RaiseInvalid();
    std::vector<uint8_t> block;
    std::size_t at = 0;
    auto take = [&](std::size_t Count) -> std::span<const uint8_t> {
      if (block.size() - at < Count) {
        block.erase(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(at));
        blockStart += static_cast<int64_t>(at);
        at = 0;
        const int64_t left = FSize - blockStart - static_cast<int64_t>(block.size());
        const auto more = static_cast<std::size_t>(
            std::min<int64_t>(left, static_cast<int64_t>(std::max<std::size_t>(Count, 16384))));
        const std::size_t kept = block.size();
        block.resize(kept + more);
        Bytes(std::span<uint8_t>(block).subspan(kept));
        if (block.size() < Count) RaiseInvalid();
      }
      at += Count;
      return std::span<const uint8_t>(block).subspan(at - Count, Count);
    };
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
      const std::span<const uint8_t> name = take(take(1)[0]);
      names.emplace_back(name.begin(), name.end());
    }
    FFile.Seek(SEEK_FROM_START, blockStart + static_cast<int64_t>(at));
    return names;
  }

 private:
  TCairnEngineManager& FEngine;
  TCairnEngineFile& FFile;
  std::string FBackupName;
  int64_t FSize;
};

bool SameName(std::string_view A, std::string_view B) {
  return A.size() == B.size() && CompareTextNoCase(A, B) == 0;
}

}  // namespace

// ---- Entry points: the server does a remote database's work

bool TCairnDatabaseManager::Backup(std::string_view BackupName, std::string_view BackupDescription,
                                   uint8_t Compression,
                                   const std::vector<std::string>& BackupTables, bool SendProgress,
                                   bool SendLog) {
  if (IsRemote())
    return RemoteBackup(BackupName, BackupDescription, Compression, BackupTables, SendProgress,
                        SendLog);
  return LocalBackup(BackupName, BackupDescription, Compression, BackupTables);
}

bool TCairnDatabaseManager::BackupInfo(std::string_view BackupName, std::string& BackupDescription,
                                       double& BackupDateTime,
                                       std::vector<std::string>& BackupTables) {
  BackupTables.clear();
  if (IsRemote())
    return RemoteBackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
  return LocalBackupInfo(BackupName, BackupDescription, BackupDateTime, BackupTables);
}

bool TCairnDatabaseManager::Restore(std::string_view BackupName,
                                    const std::vector<std::string>& BackupTables, bool SendProgress,
                                    bool SendLog) {
  if (IsRemote()) return RemoteRestore(BackupName, BackupTables, SendProgress, SendLog);
  return LocalRestore(BackupName, BackupTables);
}

// ---- Backup

bool TCairnDatabaseManager::LocalBackup(std::string_view BackupName,
                                        std::string_view BackupDescription, uint8_t Compression,
                                        const std::vector<std::string>& BackupTables) {
  CheckTransaction();
  TCairnEngineManager& engine = FSessionManager.Engine();
  const std::string database = ProperDatabaseName();
  const std::string backupName(BackupName);
  DoLog("Backup of database " + database + " started at " + DateTimeToStr(Now()));
  try {
    if (Compression > 9) engine.RaiseError(CAIRN_COMPRESS);
    TDatabaseLockHold transactionLock(LockManager(), &TCairnDatabaseLockManager::TransLockDatabase,
                                      &TCairnDatabaseLockManager::TransUnlockDatabase);
    TCairnEngineFile backup(nullptr, &engine);
    backup.SetFileName(backupName);
    backup.CreateFile();
    try {
      DoLog("Backup file " + backupName + " created");
      TBackupWriter writer(backup);
      writer.Bytes(engine.SignatureDigest());
      writer.Int64(BackupVersion);
      writer.Double(Now());
      writer.ShortString(BackupDescription);
      std::vector<std::string> names;
      for (const std::string& entry : BackupTables)
        names.push_back(
            ShortText(TableNameFromFileName(TrimTableName(entry), engine.DataExtension())));
      writer.Int32(static_cast<int32_t>(names.size()));
      for (const std::string& name : names) writer.ShortString(name);

      const TCairnCopyFileEvent progress = [this](const std::string& FileName, uint16_t Percent) {
        CopyProgress(FileName, Percent);
      };
      const auto percent = static_cast<uint16_t>(ProgressPercent());
      for (const std::string& name : names) {
        DoLog("Starting backup of table " + name);
        TCairnTableManager* table = OpenTable(name);
        try {
          const uint16_t blobFields = table->BlobFieldCount();
          struct TPart {
            TCairnEngineFile& File;
            std::string_view Kind;
          };
          std::vector<TPart> parts = {{table->DataFile(), " (data) "},
                                      {table->IndexFile(), " (index) "}};
          if (blobFields > 0) parts.push_back({table->BlobFile(), " (BLOBs) "});
          for (size_t i = 0; i < parts.size(); ++i) {
            TCairnEngineFile& file = parts[i].File;
            const int64_t size = file.GetSize();
            writer.ShortString(NameWithoutFolder(file.FileName()));
            if (i == 0) writer.Int32(blobFields);
            writer.Int64(size);
            DoLog("Backing up table " + name + std::string(parts[i].Kind) + std::to_string(size) +
                  " bytes");
            const int32_t result =
                CopyToHandle(engine.CodecHooks(), *file.BaseFile(), file.Handle(),
                             *backup.BaseFile(), backup.Handle(), Compression, progress, percent);
            if (result < 0) engine.RaiseError(static_cast<uint16_t>(-result));
          }
        } catch (...) {
          try {
            CloseTable(table);
          } catch (...) {
          }
          throw;
        }
        CloseTable(table);
        DoLog("Backup of table " + name + " completed");
      }
      backup.Flush();
      backup.CloseFile();
    } catch (...) {
      backup.CloseFile();
      engine.DeleteFile(backupName, false);
      throw;
    }
  } catch (const std::exception& e) {
    DoLog("Error during backup of database " + database + " - " + e.what());
    return false;
  }
  DoLog("Backup of database " + database + " completed at " + DateTimeToStr(Now()));
  return true;
}

bool TCairnDatabaseManager::LocalBackupInfo(std::string_view BackupName,
                                            std::string& BackupDescription, double& BackupDateTime,
                                            std::vector<std::string>& BackupTables) {
  TCairnEngineManager& engine = FSessionManager.Engine();
  try {
    TCairnEngineFile file(nullptr, &engine);
    file.SetFileName(BackupName);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    TBackupReader reader(engine, file, BackupName);
    reader.CheckSignature();
    reader.Skip(sizeof(BackupVersion));
    const double dateTime = reader.Double();
    std::string description = reader.ShortString();
    std::vector<std::string> names = reader.Names();
    BackupDateTime = dateTime;
    BackupDescription = std::move(description);
    BackupTables = std::move(names);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// ---- Restore

bool TCairnDatabaseManager::LocalRestore(std::string_view BackupName,
                                         const std::vector<std::string>& BackupTables) {
  CheckTransaction();
  TCairnEngineManager& engine = FSessionManager.Engine();
  const std::string database = ProperDatabaseName();
  const std::string backupName(BackupName);
  DoLog("Restore of database " + database + " started at " + DateTimeToStr(Now()));
  try {
    CheckNotReadOnly(database);
    TDatabaseLockHold transactionLock(LockManager(), &TCairnDatabaseLockManager::TransLockDatabase,
                                      &TCairnDatabaseLockManager::TransUnlockDatabase);
    TCairnEngineFile file(nullptr, &engine);
    file.SetFileName(backupName);
    file.SetExclusive(true);
    file.SetReadOnly(true);
    file.OpenFile();
    DoLog("Backup file " + backupName + " read");
    TDatabaseLockHold writeLock(LockManager(), &TCairnDatabaseLockManager::TransWriteLockDatabase,
                                &TCairnDatabaseLockManager::TransWriteUnlockDatabase);
    TBackupReader reader(engine, file, backupName);
    reader.CheckSignature();
    reader.Skip(sizeof(BackupVersion) + sizeof(double));
    reader.ShortString();  // the description
    const std::vector<std::string> stored = reader.Names();

    struct TWanted {
      std::string Name;
      bool Restored = false;
    };
    std::vector<TWanted> wanted;
    for (const std::string& entry : BackupTables) {
      std::string name = TableNameFromFileName(TrimTableName(entry), engine.DataExtension());
      if (std::none_of(wanted.begin(), wanted.end(),
                       [&](const TWanted& Table) { return SameName(Table.Name, name); }))
        wanted.push_back({std::move(name)});
    }
    // A table the backup does not hold is reported before anything is restored.
    auto missing = [&](const std::string& Name) {
      TCairnErrorContext context;
      context.DatabaseName = database;
      context.TableName = Name;
      engine.RaiseError(CAIRN_OSENOENT, context);
    };
    for (const TWanted& table : wanted)
      if (std::none_of(stored.begin(), stored.end(),
                       [&](const std::string& Name) { return SameName(Name, table.Name); }))
        missing(table.Name);

    const TCairnCodecHooks& hooks = engine.CodecHooks();
    const auto percent = static_cast<uint16_t>(ProgressPercent());
    const bool inMemory = GetInMemory();
    for (size_t section = 0; section < stored.size(); ++section) {
      const std::string dataName = reader.StoredFileName();
      const int32_t blobFields = reader.Int32();
      const int64_t dataSize = reader.Size();
      if (blobFields < 0) reader.RaiseInvalid();
      const std::string sectionTable = TableNameFromFileName(dataName, engine.DataExtension());
      auto target = std::find_if(wanted.begin(), wanted.end(), [&](const TWanted& Table) {
        return !Table.Restored && SameName(Table.Name, sectionTable);
      });
      const size_t fileCount = blobFields > 0 ? 3 : 2;
      if (target == wanted.end()) {
        int64_t size = dataSize;
        for (size_t i = 0; i < fileCount; ++i) {
          if (i > 0) {
            reader.StoredFileName();
            size = reader.Size();
          }
          const int32_t result = SkipFromHandle(hooks, *file.BaseFile(), file.Handle(), size);
          if (result < 0) engine.RaiseError(static_cast<uint16_t>(-result));
        }
        continue;
      }

      // The restored names come from the wanted table, never from the file.
      const std::string& name = target->Name;
      DoLog("Starting restore of table " + name);
      if (FindTableManager(name) != nullptr) RaiseTableInUse(name);
      TCairnErrorContext context;
      context.DatabaseName = database;
      context.TableName = name;
      const struct {
        const std::string& Extension;
        std::string_view Kind;
      } kinds[] = {{engine.DataExtension(), " (data) "},
                   {engine.IndexExtension(), " (indexes) "},
                   {engine.BlobExtension(), " (BLOBs) "}};
      std::vector<TCairnTableFileSwap> swaps;
      for (size_t i = 0; i < 3; ++i) {
        const std::string fileName = TableFileName(name, kinds[i].Extension);
        // The table has no BLOB file now: an old one goes with the swap.
        swaps.push_back({fileName, i < fileCount ? SwapFileName(fileName) : std::string(), {}});
      }
      // The journal first: a restore that dies while writing leaves new files that the table's
      // next open removes. The database's transaction lock keeps every other restore out.
      TCairnTableSwap swap(engine, inMemory, TableFileName(name, TableSwapJournalExtension),
                           context);
      swap.Begin(swaps);
      int64_t size = dataSize;
      for (size_t i = 0; i < fileCount; ++i) {
        const std::string& fileName = swaps[i].FileName;
        if (i > 0) {
          reader.StoredFileName();
          size = reader.Size();
        }
        DoLog("Restoring table " + name + std::string(kinds[i].Kind) + std::to_string(size) +
              " bytes");
        TCairnEngineFile restored(nullptr, &engine);
        restored.SetFileName(swaps[i].NewFileName);
        restored.SetInMemory(inMemory);
        restored.CreateFile();
        const int32_t result = CopyFromHandle(
            hooks, *restored.BaseFile(), restored.Handle(), *file.BaseFile(), file.Handle(), size,
            [&](const std::string&, uint16_t Percent) { CopyProgress(fileName, Percent); },
            percent);
        if (result < 0) engine.RaiseError(static_cast<uint16_t>(-result), context);
        // A stream that ends early would give a table a short file.
        if (restored.GetSize() != size) reader.RaiseInvalid();
        restored.Flush();
        restored.CloseFile();
      }
      swap.CarryOut();
      target->Restored = true;
      DoLog("Restore of table " + name + " completed");
    }
    // The head named it, but no section held it.
    for (const TWanted& table : wanted)
      if (!table.Restored) missing(table.Name);
  } catch (const std::exception& e) {
    DoLog("Error during restore of database " + database + " - " + e.what());
    return false;
  }
  DoLog("Restore of database " + database + " completed at " + DateTimeToStr(Now()));
  return true;
}

}  // namespace cairn
