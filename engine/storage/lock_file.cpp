#include "engine/storage/lock_file.h"

#include <cerrno>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/session_manager.h"
#include "engine/support/byte_order.h"
#include "engine/support/os_layer.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// How long Open tries before deciding about the lock file: the window of the original engine.
constexpr uint32_t kOpenWindow = 3;
constexpr uint32_t kMemoryOpenWindow = 130;
// Tries that only yield before the waits start sleeping a millisecond, so that a 90-second wait
// does not keep a processor busy.
constexpr uint32_t kYieldingTries = 16;
constexpr int64_t kSlotCount = 65534;

// Names compare as far as an entry can hold them, so that every process maps a name to the same
// entry whatever was cut off.
std::string_view ListedName(std::string_view Name) {
  return Name.substr(0, std::min(Name.size(), MaxLockFileNameLength));
}

}  // namespace

TCairnDatabaseLockManager::TCairnDatabaseLockManager(TCairnDatabaseManager& ADatabaseManager)
    : FDatabaseManager(ADatabaseManager),
      FLockFile(std::make_unique<TCairnEngineFile>(this, &Engine())),
      FRandom(std::random_device{}()) {}

TCairnDatabaseLockManager::~TCairnDatabaseLockManager() {
  // Other sessions of the process share the file object: locks left in its list would refuse
  // them for good.
  for (auto& manager : FTableLockManagers) manager->ReleaseAll();
  if (FDatabaseTransWriteLocked)
    UnlockRange(Engine().TransWriteLockRange(),
                Engine().TransWriteLockByte() - Engine().TransWriteLockRange());
  if (FDatabaseTransLocked)
    UnlockRange(Engine().TransLockRange(), Engine().TransLockByte() - Engine().TransLockRange());
  if (FSharedLocked) UnlockSlot(FLockSlot, LockFileAreaStart());
  if (FExclusiveLocked) UnlockRange(Engine().FileLockRange(), LockFileAreaStart());
  FTableLockManagers.clear();
  try {
    FLockFile->CloseFile();
  } catch (...) {
  }
}

const void* TCairnDatabaseLockManager::LockOwner() const {
  return &FDatabaseManager.SessionManager();
}

TCairnLockWaits& TCairnDatabaseLockManager::Waits() {
  // An in-memory directory's name may be a disk path's too.
  if (!FWaits)
    FWaits = TCairnLockWaits::ForFile((FLockFile->InMemory() ? "memory:" : "file:") +
                                      FLockFile->FileName());
  return *FWaits;
}

TCairnEngineManager& TCairnDatabaseLockManager::Engine() const {
  return FDatabaseManager.SessionManager().Engine();
}

int64_t TCairnDatabaseLockManager::LockFileAreaStart() const {
  return Engine().FileLockByte() - Engine().FileLockRange();
}

std::string TCairnDatabaseLockManager::ProperDatabaseName() const {
  return FDatabaseManager.ProperDatabaseName();
}

void TCairnDatabaseLockManager::RaiseDatabaseError(uint16_t ErrorCode) const {
  TCairnErrorContext context;
  context.DatabaseName = ProperDatabaseName();
  Engine().RaiseError(ErrorCode, context);
}

// ---- Opening

bool TCairnDatabaseLockManager::TryCreateLockFile(bool& DirectoryReadOnly) {
  DirectoryReadOnly = false;
  try {
    FLockFile->CreateFile();
  } catch (const ECairnEngineError& e) {
    const int32_t error = e.OSErrorCode();
    // No directory, or a name no directory can have: waiting would not make one.
    if (error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP) {
      TCairnErrorContext context;
      context.DatabaseName = ProperDatabaseName();
      context.TableName = FDatabaseManager.Directory();
      Engine().RaiseError(CAIRN_OSENOENT, context);
    }
    DirectoryReadOnly = error == EACCES || error == EROFS || error == EPERM;
    return false;
  }
  try {
    InitializeTableList();
    WriteTableList();
    FLockFile->CloseFile();
  } catch (const ECairnEngineError&) {
    FLockFile->CloseFile();
    FTableLockManagers.clear();
    FUpdateCount = 0;
    return false;
  }
  return true;
}

bool TCairnDatabaseLockManager::TryOpenLockFile() {
  FLockFile->SetReadOnly(false);
  FLockFile->SetExclusive(false);
  try {
    FLockFile->OpenFile();
  } catch (const ECairnEngineError&) {
    return false;
  }
  return true;
}

void TCairnDatabaseLockManager::Open() {
  const bool inMemory = FDatabaseManager.GetInMemory();
  FLockFile->SetFileName(FDatabaseManager.Directory() + Engine().LockFileName());
  FLockFile->SetInMemory(inMemory);
  FLockFile->SetHidden(true);
  const uint32_t window = inMemory ? kMemoryOpenWindow : kOpenWindow;
  const uint32_t start = TickCount();
  uint32_t tries = 0;
  while (!FLockFile->IsOpen()) {
    bool directoryReadOnly = false;
    if (!FLockFile->Exists()) {
      if (!TryCreateLockFile(directoryReadOnly) && directoryReadOnly) {
        // Nothing can be written here, so nothing needs locking.
        FReadOnly = true;
        return;
      }
    }
    if (FLockFile->Exists() && TryOpenLockFile()) break;
    const uint32_t elapsed = TickDifference(start, TickCount());
    // A marked read-only file opens at once unless something odd holds it; past the short window
    // it is used unlocked, as read-only media need.
    if (elapsed >= window && FileIsReadOnly(FLockFile->FileName()) == 1 && !inMemory) {
      FReadOnly = true;
      return;
    }
    // A writable lock file that stays busy is waited for: running unlocked beside other writers
    // would corrupt their tables.
    if (elapsed >= FLockFileTimeout) RaiseDatabaseError(CAIRN_LOCKREADLOCK);
    PauseBetweenTries(++tries);
  }
  FReadOnly = FLockFile->MarkedReadOnly();
  if (FTableLockManagers.empty()) {
    LockLockFileShared();
    try {
      ReadTableList();
    } catch (...) {
      try {
        UnlockLockFileShared();
      } catch (...) {
      }
      throw;
    }
    UnlockLockFileShared();
  }
}

// ---- The table list

void TCairnDatabaseLockManager::InitializeTableList() {
  FTableLockManagers.clear();
  TStringList names;
  Engine().GetFileNames(FDatabaseManager.GetInMemory(),
                        FDatabaseManager.Directory() + "*" + Engine().DataExtension(), false, false,
                        names);
  for (int32_t i = 0; i < names.Count() && i < MaxLockFileTables; ++i) {
    if (FindTable(names[i]) >= 0) continue;
    AppendTable(names[i]);
  }
}

void TCairnDatabaseLockManager::AppendTable(std::string_view TableName) {
  auto manager = std::make_unique<TCairnTableLockManager>(
      *this, static_cast<int32_t>(FTableLockManagers.size()) + 1, ListedName(TableName));
  if (FDatabaseTransLocked) manager->SetLockState(lsTransLocked, true);
  if (FDatabaseTransWriteLocked) manager->SetLockState(lsWriteLocked, true);
  FTableLockManagers.push_back(std::move(manager));
}

void TCairnDatabaseLockManager::AppendEntries(std::span<const uint8_t> Entries) {
  size_t position = 0;
  int32_t index = 0;
  while (position < Entries.size() && index < MaxLockFileTables) {
    const size_t length = Entries[position];
    // An entry cut short ends the list: every reader stops at the same place.
    if (position + 1 + length > Entries.size()) break;
    if (index >= TableCount()) {
      TCairnTableLockManager probe(*this, index + 1, {});
      probe.Read(Entries.subspan(position));
      AppendTable(probe.TableName());
    }
    position += 1 + length;
    ++index;
  }
}

void TCairnDatabaseLockManager::ReadTableList() {
  if (FReadOnly) return;
  FLockFile->LockFile();
  try {
    const int64_t size = FLockFile->GetSize();
    if (size >= LockFileHeaderSize) {
      std::vector<uint8_t> header(LockFileHeaderSize);
      FLockFile->Seek(SEEK_FROM_START, 0);
      FLockFile->Read(header);
      const int32_t updateCount = GetI32LE(header, 0);
      if (updateCount != FUpdateCount) {
        FUpdateCount = updateCount;
        // The list size is checked against the file before anything is read by it.
        const int64_t listSize = GetI32LE(header, 4);
        const int64_t available = size - 4;
        const int64_t entriesSize = std::min<int64_t>(listSize, available) - 4;
        if (entriesSize > 0) {
          FLockFileBuffer.assign(static_cast<size_t>(entriesSize), 0);
          FLockFile->Read(FLockFileBuffer);
          AppendEntries(FLockFileBuffer);
        }
      }
    }
  } catch (...) {
    FLockFile->UnlockFile();
    throw;
  }
  FLockFile->UnlockFile();
}

void TCairnDatabaseLockManager::WriteTableList() {
  if (FReadOnly) return;
  FLockFileBuffer.assign(LockFileHeaderSize, 0);
  for (const auto& manager : FTableLockManagers) manager->Write(FLockFileBuffer);
  FLockFile->LockFile();
  try {
    // Unsigned, so that the wrap after 2147483647 is defined; 0 is skipped.
    uint32_t next = static_cast<uint32_t>(FUpdateCount) + 1;
    if (next > 2147483647u) next = 1;
    FUpdateCount = static_cast<int32_t>(next);
    PutI32LE(FLockFileBuffer, 0, FUpdateCount);
    PutI32LE(FLockFileBuffer, 4, static_cast<int32_t>(FLockFileBuffer.size() - 4));
    FLockFile->Seek(SEEK_FROM_START, 0);
    FLockFile->Write(FLockFileBuffer);
    FLockFile->Flush();
  } catch (...) {
    FLockFile->UnlockFile();
    throw;
  }
  FLockFile->UnlockFile();
}

int32_t TCairnDatabaseLockManager::FindTable(std::string_view TableName) const {
  const std::string_view name = ListedName(TableName);
  for (size_t i = 0; i < FTableLockManagers.size(); ++i)
    if (CompareTextNoCase(FTableLockManagers[i]->TableName(), name) == 0)
      return static_cast<int32_t>(i);
  return -1;
}

void TCairnDatabaseLockManager::CheckTableLimit() const {
  if (TableCount() >= MaxLockFileTables) RaiseDatabaseError(CAIRN_DATABASEFULL);
}

TCairnTableLockManager* TCairnDatabaseLockManager::AddTable(std::string_view TableName) {
  LockLockFileExclusive();
  TCairnTableLockManager* result = nullptr;
  try {
    ReadTableList();
    const int32_t position = FindTable(TableName);
    if (position >= 0) {
      result = TableLockManager(position);
    } else {
      CheckTableLimit();
      AppendTable(TableName);
      WriteTableList();
      result = FTableLockManagers.back().get();
    }
  } catch (...) {
    try {
      UnlockLockFileExclusive();
    } catch (...) {
    }
    throw;
  }
  UnlockLockFileExclusive();
  return result;
}

// ---- The lock file's own locks

void TCairnDatabaseLockManager::LockLockFileShared() {
  if (!LockRandomSlotFor(FLockSlot, FLockFileTimeout, LockFileAreaStart()))
    RaiseDatabaseError(CAIRN_LOCKREADLOCK);
  FSharedLocked = !FReadOnly;
}

void TCairnDatabaseLockManager::UnlockLockFileShared() {
  if (!UnlockSlot(FLockSlot, LockFileAreaStart())) RaiseDatabaseError(CAIRN_LOCKREADUNLOCK);
  FSharedLocked = false;
}

void TCairnDatabaseLockManager::LockLockFileExclusive() {
  if (!LockRangeFor(FLockFileTimeout, Engine().FileLockRange(), LockFileAreaStart()))
    RaiseDatabaseError(CAIRN_LOCKWRITELOCK);
  FExclusiveLocked = !FReadOnly;
}

void TCairnDatabaseLockManager::UnlockLockFileExclusive() {
  if (!UnlockRange(Engine().FileLockRange(), LockFileAreaStart()))
    RaiseDatabaseError(CAIRN_LOCKWRITEUNLOCK);
  FExclusiveLocked = false;
}

// ---- Database-wide transaction locks

void TCairnDatabaseLockManager::TransLockDatabase() {
  const int64_t length = Engine().TransLockRange();
  if (!LockRange(Engine().TransLockTimeout(), length, Engine().TransLockByte() - length, true))
    RaiseDatabaseError(CAIRN_TRANSLOCK);
  FDatabaseTransLocked = !FReadOnly;
  for (auto& manager : FTableLockManagers) manager->SetLockState(lsTransLocked, true);
}

void TCairnDatabaseLockManager::TransUnlockDatabase() {
  const int64_t length = Engine().TransLockRange();
  if (!UnlockRange(length, Engine().TransLockByte() - length))
    RaiseDatabaseError(CAIRN_TRANSUNLOCK);
  FDatabaseTransLocked = false;
  for (auto& manager : FTableLockManagers) manager->SetLockState(lsTransLocked, false);
}

void TCairnDatabaseLockManager::TransWriteLockDatabase() {
  const int64_t length = Engine().TransWriteLockRange();
  if (!LockRange(Engine().WriteLockTimeout(), length, Engine().TransWriteLockByte() - length, true))
    RaiseDatabaseError(CAIRN_TRANSLOCK);
  FDatabaseTransWriteLocked = !FReadOnly;
  for (auto& manager : FTableLockManagers) manager->SetLockState(lsWriteLocked, true);
}

void TCairnDatabaseLockManager::TransWriteUnlockDatabase() {
  const int64_t length = Engine().TransWriteLockRange();
  if (!UnlockRange(length, Engine().TransWriteLockByte() - length))
    RaiseDatabaseError(CAIRN_TRANSUNLOCK);
  FDatabaseTransWriteLocked = false;
  for (auto& manager : FTableLockManagers) manager->SetLockState(lsWriteLocked, false);
}

// ---- Timed waits

void TCairnDatabaseLockManager::PauseBetweenTries(uint32_t Tries) const {
  if (Tries < kYieldingTries)
    YieldThread();
  else
    SleepThread(1);
}

bool TCairnDatabaseLockManager::LockRandomSlot(uint16_t& Slot, uint16_t Timeout,
                                               int64_t AreaStart) {
  return LockRandomSlotFor(Slot, static_cast<uint32_t>(Timeout) * 1000u, AreaStart);
}

bool TCairnDatabaseLockManager::LockRange(uint16_t Timeout, int64_t Length, int64_t Start,
                                          bool GiveUpSlots) {
  return LockRangeFor(static_cast<uint32_t>(Timeout) * 1000u, Length, Start, GiveUpSlots);
}

bool TCairnDatabaseLockManager::LockRandomSlotFor(uint16_t& Slot, uint32_t TimeoutMilliseconds,
                                                  int64_t AreaStart) {
  if (FReadOnly) return true;
  if (TimeoutMilliseconds == 0) return false;
  std::uniform_int_distribution<int64_t> draw(0, kSlotCount);
  bool waiting = false;  // inside WaitForRelease, which holds the waiters' section
  const auto tryOnce = [&] {
    // Two holders that drew the same byte: the later simply draws another.
    int64_t slot = draw(FRandom);
    if (slot == 0) slot = 1;
    // A writer queued for the area goes first: readers coming and going all the time would
    // otherwise never leave it free.
    if (!FLockFile->LockRegionInTurn(1, AreaStart + slot - 1, waiting)) return false;
    Slot = static_cast<uint16_t>(slot);
    return true;
  };
  const auto byte = [&] { return AreaStart + Slot - 1; };
  // The first try comes at elapsed time 0, within any timeout; a few more at once find a slot
  // another reader drew; then the wait is for a release (a writer's area going), not a spin.
  for (uint32_t tries = 1; tries < kYieldingTries; ++tries) {
    if (tryOnce()) {
      Waits().Held(LockOwner(), byte(), byte());
      return true;
    }
    YieldThread();
  }
  if (!Waits().BeginWait(LockOwner(), AreaStart, AreaStart + kSlotCount - 1, true)) return false;
  waiting = true;
  if (!FLockFile->WaitForRelease(tryOnce, TimeoutMilliseconds, AreaStart,
                                 AreaStart + kSlotCount - 1)) {
    Waits().EndWait(LockOwner());
    return false;
  }
  Waits().EndWait(LockOwner(), byte(), byte());
  return true;
}

bool TCairnDatabaseLockManager::LockRangeFor(uint32_t TimeoutMilliseconds, int64_t Length,
                                             int64_t Start, bool GiveUpSlots) {
  if (FReadOnly) return true;
  if (TimeoutMilliseconds == 0 || Length <= 0) return false;
  const int64_t last = Start + (Length - 1);
  if (FLockFile->LockRegionInTurn(Length, Start)) {
    Waits().Held(LockOwner(), Start, last);
    return true;
  }
  if (GiveUpSlots) GiveUpReadSlots();
  if (!Waits().BeginWait(LockOwner(), Start, last, false)) return false;
  // Waiters block in turn rather than spin: under many writers a spinning waiter costs the holder
  // its processor and the waiters any order.
  if (!FLockFile->LockRegionWaiting(Length, Start, TimeoutMilliseconds)) {
    Waits().EndWait(LockOwner());
    return false;
  }
  Waits().EndWait(LockOwner(), Start, last);
  return true;
}

bool TCairnDatabaseLockManager::UnlockSlot(uint16_t Slot, int64_t AreaStart) {
  if (FReadOnly) return true;
  if (Slot == 0) return false;
  const int64_t byte = AreaStart + Slot - 1;
  if (!FLockFile->LockRegion(false, 1, byte)) return false;
  Waits().Released(LockOwner(), byte, byte);
  return true;
}

bool TCairnDatabaseLockManager::UnlockRange(int64_t Length, int64_t Start) {
  if (FReadOnly) return true;
  if (!FLockFile->LockRegion(false, Length, Start)) return false;
  Waits().Released(LockOwner(), Start, Start + (Length - 1));
  return true;
}

void TCairnDatabaseLockManager::GiveUpReadSlots() noexcept {
  for (auto& manager : FTableLockManagers) {
    if (!manager->InLockState(lsReadLocked)) continue;
    try {
      manager->ReadUnlock();
    } catch (...) {
      // The slot stays taken and marked: its holder's next release tries again.
    }
  }
}

}  // namespace cairn
