#include "engine/storage/table_file_swap.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/table_journal.h"
#include "engine/support/byte_order.h"
#include "engine/support/checksum.h"
#include "engine/support/string_list.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

// Aside names tried for one file before giving up.
constexpr int32_t MaxAsideNames = 1000;
constexpr size_t CopyChunkSize = 65536;

[[noreturn]] void RaiseResult(TCairnEngineManager& Engine, int32_t Result,
                              const TCairnErrorContext& Context) {
  Engine.RaiseError(static_cast<uint16_t>(-Result), Context);
}

std::string_view SwapFolderOf(std::string_view FileName) {
  const size_t cut = FileName.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string_view() : FileName.substr(0, cut + 1);
}

bool SameFolder(std::string_view A, std::string_view B) {
  const std::string_view a = SwapFolderOf(A);
  const std::string_view b = SwapFolderOf(B);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool separators = (a[i] == '/' || a[i] == '\\') && (b[i] == '/' || b[i] == '\\');
    if (!separators && a[i] != b[i]) return false;
  }
  return true;
}

std::atomic<TCairnTableSwap::TStepHook> SwapStepHook{nullptr};

// The journals of this process's armed swaps: the table they guard is being written by the one
// that armed it (a repair, which opens the table itself), and is no swap to recover.
std::mutex ArmedSection;
std::set<std::string> ArmedJournals;

void SetArmed(const std::string& JournalName, bool Armed) {
  std::lock_guard<std::mutex> guard(ArmedSection);
  if (Armed)
    ArmedJournals.insert(JournalName);
  else
    ArmedJournals.erase(JournalName);
}

bool IsArmedHere(const std::string& JournalName) {
  std::lock_guard<std::mutex> guard(ArmedSection);
  return ArmedJournals.count(JournalName) > 0;
}

// A free name beside the file for its old self, none of the other entries' asides.
template <typename TEntries>
std::string FreeAsideName(TCairnEngineManager& Engine, bool InMemory, const std::string& FileName,
                          const TEntries& Others, const TCairnErrorContext& Context) {
  for (int32_t n = 1; n <= MaxAsideNames; ++n) {
    std::string aside = FileName + "~" + std::to_string(n);
    bool taken = Engine.FileExists(aside, InMemory, false);
    for (const auto& other : Others) taken = taken || CompareTextNoCase(other.Aside, aside) == 0;
    if (!taken) return aside;
  }
  Engine.RaiseError(CAIRN_OSEACCES, Context);
}

[[noreturn]] void RaiseErrno(TCairnEngineManager& Engine, const TCairnErrorContext& Context) {
  Engine.RaiseError(errno == EBUSY || errno == EACCES ? CAIRN_OSEACCES : CAIRN_WRITEERR, Context);
}

// An old file set aside goes to its backup name (an older backup replaced) or away.
bool FinishAside(TCairnEngineManager& Engine, bool InMemory, const std::string& Aside,
                 const std::string& Backup) {
  if (Backup.empty()) return Engine.DeleteFile(Aside, InMemory) == 0;
  const std::string previous = ExistingFileSpelling(Engine, InMemory, Backup);
  if (Engine.FileExists(previous, InMemory, false) && Engine.DeleteFile(previous, InMemory) < 0)
    return false;
  return Engine.RenameFile(Aside, InMemory, Backup) == 0;
}

// Syncs a closed file to the disk; its size.
int64_t SyncFileByName(TCairnEngineManager& Engine, const std::string& FileName,
                       const TCairnErrorContext& Context) {
  const TOSFileHandle handle = OpenOSFile(FileName, true, false, false, false);
  if (handle == INVALID_OS_FILE_HANDLE) RaiseErrno(Engine, Context);
  const int64_t size = OSFileSize(handle);
  const bool synced = size >= 0 && FlushOSFile(handle);
  CloseOSFile(handle);
  if (!synced) Engine.RaiseError(CAIRN_WRITEERR, Context);
  return size;
}

// The size of a file by name; -1 when there is none.
int64_t SizeByName(const std::string& FileName) {
  struct stat info {};
  if (::stat(FileName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<int64_t>(info.st_size);
}

// ---- The journal's bytes
// Header: the mark, the version, the number of files, per file four names without their folder
// (the table's file, the new file beside it, the aside name, the backup name: each a length and
// the bytes), then the header's CRC-32C. The ready record: its
// mark, per file the new file's size (-1: none), then a CRC-32C continuing from the header's.

constexpr char SwapMark[8] = {'C', 'a', 'i', 'r', 'n', 'S', 'w', 'p'};
constexpr char SwapReadyMark[4] = {'R', 'e', 'd', 'y'};
constexpr uint32_t SwapVersion = 1;
constexpr uint32_t MaxSwapFiles = 16;
constexpr uint32_t MaxSwapNameLength = 4096;
constexpr size_t MaxSwapJournalBytes = MaxSwapFiles * 4 * (4 + MaxSwapNameLength) + 256;

void PutSwapU32(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int i = 0; i < 4; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}
void PutSwapU64(std::vector<uint8_t>& Out, uint64_t Value) {
  for (int i = 0; i < 8; ++i) Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

std::string_view BareName(std::string_view FileName) {
  const size_t cut = FileName.find_last_of("/\\");
  return cut == std::string_view::npos ? FileName : FileName.substr(cut + 1);
}

template <typename TEntries>
std::vector<uint8_t> SwapJournalHeaderBytes(const TEntries& Entries) {
  std::vector<uint8_t> bytes(SwapMark, SwapMark + sizeof SwapMark);
  PutSwapU32(bytes, SwapVersion);
  PutSwapU32(bytes, static_cast<uint32_t>(Entries.size()));
  for (const auto& entry : Entries)
    for (const std::string_view name : {BareName(entry.Target), BareName(entry.Beside),
                                        BareName(entry.Aside), BareName(entry.Backup)}) {
      PutSwapU32(bytes, static_cast<uint32_t>(name.size()));
      bytes.insert(bytes.end(), name.begin(), name.end());
    }
  return bytes;
}

template <typename TEntries>
std::vector<uint8_t> SwapJournalHeader(const TEntries& Entries) {
  std::vector<uint8_t> bytes = SwapJournalHeaderBytes(Entries);
  PutSwapU32(bytes, Crc32c(bytes));
  return bytes;
}

template <typename TEntries>
uint32_t SwapHeaderChecksum(const TEntries& Entries) {
  return Crc32c(SwapJournalHeaderBytes(Entries));
}

// What a swap journal holds, its names with the table's folder.
struct TParsedSwap {
  struct TFile {
    std::string Target, Beside, Aside, Backup;
    int64_t Size = -1;
  };
  std::vector<TFile> Files;
  bool Ready = false;
};

TParsedSwap ParseSwapJournal(std::span<const uint8_t> Bytes, const std::string& Folder) {
  TParsedSwap parsed;
  size_t at = 0;
  auto take = [&](size_t Count) {
    if (Bytes.size() - at < Count) return false;
    at += Count;
    return true;
  };
  auto u32 = [&](uint32_t& Value) {
    if (!take(4)) return false;
    Value = GetU32LE(Bytes, at - 4);
    return true;
  };
  uint32_t version = 0;
  uint32_t count = 0;
  if (!take(sizeof SwapMark) || std::memcmp(Bytes.data(), SwapMark, sizeof SwapMark) != 0 ||
      !u32(version) || version != SwapVersion || !u32(count) || count == 0 || count > MaxSwapFiles)
    return {};
  for (uint32_t i = 0; i < count; ++i) {
    TParsedSwap::TFile file;
    for (std::string* name : {&file.Target, &file.Beside, &file.Aside, &file.Backup}) {
      uint32_t length = 0;
      if (!u32(length) || length > MaxSwapNameLength || !take(length)) return {};
      const std::string bare(reinterpret_cast<const char*>(Bytes.data() + at - length), length);
      // Every name stays in the table's folder: no separator, no way up.
      if (bare.find_first_of("/\\") != std::string::npos || bare == "." || bare == "..")
        return {};
      if (!bare.empty()) *name = Folder + bare;
    }
    if (file.Target.empty()) return {};
    parsed.Files.push_back(std::move(file));
  }
  const size_t headerEnd = at;
  uint32_t checksum = 0;
  if (!u32(checksum) || checksum != Crc32c(Bytes.first(headerEnd))) return {};
  // A ready record not whole was torn before any table file moved.
  const size_t readyStart = at;
  if (!take(sizeof SwapReadyMark) ||
      std::memcmp(Bytes.data() + readyStart, SwapReadyMark, sizeof SwapReadyMark) != 0 ||
      !take(8 * static_cast<size_t>(count)))
    return parsed;
  const size_t readyEnd = at;
  if (!u32(checksum) ||
      checksum != Crc32c(Bytes.subspan(readyStart, readyEnd - readyStart),
                         Crc32c(Bytes.first(headerEnd))))
    return parsed;
  for (uint32_t i = 0; i < count; ++i)
    parsed.Files[i].Size =
        static_cast<int64_t>(GetU64LE(Bytes, readyStart + sizeof SwapReadyMark + 8 * i));
  parsed.Ready = true;
  return parsed;
}

// The table's rollback journal beside its swap journal.
std::string RollbackJournalOf(std::string_view SwapJournal) {
  if (SwapJournal.ends_with(TableSwapJournalExtension))
    SwapJournal.remove_suffix(TableSwapJournalExtension.size());
  return std::string(SwapJournal) + std::string(TableJournalExtension);
}

// Finishes a ready swap when every new file is whole (beside the table or already in), else puts
// the old files back and removes the new ones.
void RollSwap(TCairnEngineManager& Engine, const TParsedSwap& Swap,
              const std::string& RollbackJournal, const TCairnErrorContext& Context) {
  auto exists = [&](const std::string& Name) {
    return !Name.empty() && Engine.FileExists(Name, false, false);
  };
  auto rename = [&](const std::string& From, const std::string& To) {
    const int32_t result = Engine.RenameFile(From, false, To);
    if (result < 0) RaiseResult(Engine, result, Context);
  };
  auto remove = [&](const std::string& Name) {
    const int32_t result = Engine.DeleteFile(Name, false);
    if (result < 0) RaiseResult(Engine, result, Context);
  };
  // Where each new file is: beside, or in. While the journal stands, a rename in is the only way a
  // new file's beside name goes (a swap taken back removes its journal before its new files).
  bool forward = true;
  for (const TParsedSwap::TFile& file : Swap.Files) {
    if (file.Beside.empty()) continue;
    const bool beside = SizeByName(file.Beside) == file.Size;
    const bool in = !exists(file.Beside) && SizeByName(file.Target) == file.Size;
    if (!beside && !in) forward = false;
  }
  if (forward) {
    for (const TParsedSwap::TFile& file : Swap.Files) {
      // The old file still under the table's name: aside first.
      const bool oldAtTarget =
          !file.Aside.empty() && !exists(file.Aside) && exists(file.Target) &&
          (file.Beside.empty() || exists(file.Beside));
      if (oldAtTarget) rename(file.Target, file.Aside);
    }
    for (const TParsedSwap::TFile& file : Swap.Files)
      if (exists(file.Beside)) rename(file.Beside, file.Target);
    SyncDirectoryOf(Swap.Files.front().Target);
    for (const TParsedSwap::TFile& file : Swap.Files) {
      if (exists(file.Aside) && !FinishAside(Engine, false, file.Aside, file.Backup))
        Engine.RaiseError(CAIRN_WRITEERR, Context);
    }
    // A rollback journal left by a writer of the files replaced (a repair that died) would put
    // their bytes into the new ones.
    if (exists(RollbackJournal)) remove(RollbackJournal);
    return;
  }
  for (const TParsedSwap::TFile& file : Swap.Files) {
    // A new file already in goes; the old one comes back from aside.
    if (!file.Aside.empty() && exists(file.Aside)) {
      if (exists(file.Target)) remove(file.Target);
      rename(file.Aside, file.Target);
    } else if (file.Aside.empty() && !file.Beside.empty() && !exists(file.Beside) &&
               exists(file.Target)) {
      remove(file.Target);
    }
    if (exists(file.Beside)) remove(file.Beside);
  }
}

}  // namespace

std::string SwapFileName(std::string_view FileName) {
  return std::string(FileName) + ".swp";
}

std::string ExistingFileSpelling(TCairnEngineManager& Engine, bool InMemory,
                                 std::string_view FileName) {
  const std::string folder(SwapFolderOf(FileName));
  TStringList names;
  // In memory the registry gives whole names, on disk the directory bare ones.
  Engine.GetFileNames(InMemory, FileName, InMemory, true, names);
  for (int32_t i = 0; i < names.Count(); ++i) {
    const std::string candidate = InMemory ? names[i] : folder + names[i];
    if (candidate.size() == FileName.size() && CompareTextNoCase(candidate, FileName) == 0)
      return candidate;
  }
  return std::string(FileName);
}

// ---- The swap

TCairnTableSwap::TCairnTableSwap(TCairnEngineManager& Engine, bool InMemory,
                                 std::string_view JournalName, const TCairnErrorContext& Context)
    : FEngine(Engine), FInMemory(InMemory), FJournalName(JournalName), FContext(Context) {}

TCairnTableSwap::~TCairnTableSwap() {
  if (FBegun && (FArmed || !Undo(0, 0))) EndJournal(false);
}

void TCairnTableSwap::SetStepHook(TStepHook Hook) {
  SwapStepHook.store(Hook);
}

void TCairnTableSwap::Step() {
  if (const TStepHook hook = SwapStepHook.load(); hook != nullptr) hook(FStep);
  ++FStep;
}

void TCairnTableSwap::Begin(std::span<const TCairnTableFileSwap> Files) {
  if (!FInMemory) RecoverTableSwap(FEngine, FJournalName, FContext);
  FEntries.clear();
  for (const TCairnTableFileSwap& file : Files) {
    TEntry entry;
    entry.Target = ExistingFileSpelling(FEngine, FInMemory, file.FileName);
    if (FEngine.FileExists(entry.Target, FInMemory, false))
      entry.Aside = FreeAsideName(FEngine, FInMemory, entry.Target, FEntries, FContext);
    if (!file.NewFileName.empty()) {
      if (SameFolder(file.NewFileName, file.FileName)) {
        entry.Beside = file.NewFileName;
      } else {
        entry.Beside = SwapFileName(file.FileName);
        entry.Origin = file.NewFileName;
      }
    }
    entry.Backup = file.BackupFileName;
    FEntries.push_back(std::move(entry));
  }
  if (!FInMemory) {
    for (const TEntry& entry : FEntries)
      for (const std::string* name : {&entry.Target, &entry.Beside, &entry.Aside, &entry.Backup})
        // Every name but the origin's is the journal's neighbour; it stores them bare (a copy
        // left in the work directory by a swap that died is the work directory's).
        if (!name->empty() && !SameFolder(*name, FJournalName))
          FEngine.RaiseError(CAIRN_OSENOTSAM, FContext);
    const TOSFileHandle handle = CreateOSFile(FJournalName, false, false);
    if (handle == INVALID_OS_FILE_HANDLE) RaiseErrno(FEngine, FContext);
    FJournalHandle = handle;
    try {
      WriteJournal(SwapJournalHeader(FEntries), false);
    } catch (...) {
      EndJournal(true);
      throw;
    }
  }
  FBegun = true;
  Step();
}

void TCairnTableSwap::WriteJournal(std::span<const uint8_t> Bytes, bool Append) {
  if (SeekOSFile(FJournalHandle, Append ? soFromEnd : soFromBeginning, 0) < 0 ||
      WriteOSFile(FJournalHandle, Bytes) != static_cast<int64_t>(Bytes.size()) ||
      !FlushOSFile(FJournalHandle))
    FEngine.RaiseError(CAIRN_WRITEERR, FContext);
  if (!Append) SyncDirectoryOf(FJournalName);
}

void TCairnTableSwap::Stage(TEntry& Entry) {
  // A name left by a swap that never finished is of no use to anybody; one held open refuses.
  if (FEngine.FileExists(Entry.Beside, FInMemory, false)) {
    const int32_t result = FEngine.DeleteFile(Entry.Beside, FInMemory);
    if (result < 0) RaiseResult(FEngine, result, FContext);
  }
  const int32_t result = FEngine.RenameFile(Entry.Origin, FInMemory, Entry.Beside);
  if (result == 0) return;
  if (result != -static_cast<int32_t>(CAIRN_OSENOTSAM)) RaiseResult(FEngine, result, FContext);
  // Another file system: the bytes are copied; the origin stays until the swap succeeded.
  Entry.Copied = true;
  CopyFileByName(FEngine, Entry.Origin, FInMemory, Entry.Beside, FInMemory);
}

void TCairnTableSwap::MakeReady() {
  FStaged = true;
  for (TEntry& entry : FEntries) {
    if (entry.Origin.empty()) continue;
    Stage(entry);
    Step();
  }
  if (FInMemory) return;
  // Every new file on the disk, and its size in the journal, before any table file moves.
  std::vector<uint8_t> ready(SwapReadyMark, SwapReadyMark + sizeof SwapReadyMark);
  for (TEntry& entry : FEntries) {
    if (!entry.Beside.empty()) entry.Size = SyncFileByName(FEngine, entry.Beside, FContext);
    PutSwapU64(ready, static_cast<uint64_t>(entry.Size));
  }
  SyncDirectoryOf(FJournalName);
  PutSwapU32(ready, Crc32c(ready, SwapHeaderChecksum(FEntries)));
  WriteJournal(ready, true);
  Step();
}

void TCairnTableSwap::Arm() {
  if (!FBegun || FArmed) FEngine.RaiseError(CAIRN_OSEACCES, FContext);
  try {
    MakeReady();
  } catch (...) {
    FBegun = false;
    if (!Undo(0, 0)) EndJournal(false);
    throw;
  }
  FArmed = true;
  if (!FInMemory) SetArmed(FJournalName, true);
}

void TCairnTableSwap::Drop() noexcept {
  if (!FBegun) return;
  FBegun = false;
  EndJournal(true);
}

void TCairnTableSwap::CarryOut() {
  if (!FBegun) FEngine.RaiseError(CAIRN_OSEACCES, FContext);
  const bool armed = FArmed;
  size_t asides = 0;
  size_t movedIn = 0;
  try {
    if (!armed) MakeReady();
    for (const TEntry& entry : FEntries) {
      if (entry.Aside.empty()) {
        ++asides;
        continue;
      }
      const int32_t result = FEngine.RenameFile(entry.Target, FInMemory, entry.Aside);
      if (result < 0) RaiseResult(FEngine, result, FContext);
      ++asides;
      Step();
    }
    for (const TEntry& entry : FEntries) {
      if (!entry.Beside.empty()) {
        const int32_t result = FEngine.RenameFile(entry.Beside, FInMemory, entry.Target);
        if (result < 0) RaiseResult(FEngine, result, FContext);
        Step();
      }
      ++movedIn;
    }
  } catch (...) {
    FBegun = false;
    // An armed swap's new files are the only good copy of the table: never taken back.
    if (armed || !Undo(asides, movedIn)) EndJournal(false);
    throw;
  }
  FBegun = false;
  if (!FInMemory) SyncDirectoryOf(FJournalName);
  // The table is whole again. An old file goes to its backup name or away; one that cannot stays
  // aside, and the journal with it, for the next open to finish.
  bool finished = true;
  for (const TEntry& entry : FEntries) {
    if (!entry.Aside.empty()) {
      finished = FinishAside(FEngine, FInMemory, entry.Aside, entry.Backup) && finished;
      Step();
    }
    if (entry.Copied) FEngine.DeleteFile(entry.Origin, FInMemory);
  }
  EndJournal(finished);
  Step();
}

bool TCairnTableSwap::Undo(size_t AsideCount, size_t MovedInCount) noexcept {
  bool undone = true;
  try {
    for (size_t i = MovedInCount; i-- > 0;)
      if (!FEntries[i].Beside.empty() &&
          FEngine.RenameFile(FEntries[i].Target, FInMemory, FEntries[i].Beside) < 0)
        undone = false;
    for (size_t i = AsideCount; i-- > 0;)
      if (!FEntries[i].Aside.empty() &&
          FEngine.RenameFile(FEntries[i].Aside, FInMemory, FEntries[i].Target) < 0)
        undone = false;
  } catch (...) {
    undone = false;
  }
  // Where something could not go back, the journal and the new files stay, for the next open to
  // finish the swap; a new file missing would leave it only half a table.
  if (!undone) return false;
  EndJournal(true);
  for (TEntry& entry : FEntries) {
    try {
      if (entry.Beside.empty() || !FEngine.FileExists(entry.Beside, FInMemory, false)) continue;
      // Moved here from the work directory: back there, where its writer removes it.
      if (FStaged && !entry.Origin.empty() && !entry.Copied &&
          FEngine.RenameFile(entry.Beside, FInMemory, entry.Origin) == 0)
        continue;
      FEngine.DeleteFile(entry.Beside, FInMemory);
    } catch (...) {
      // A new file left beside is replaced by the next swap of the table.
    }
  }
  return true;
}

void TCairnTableSwap::EndJournal(bool Remove) noexcept {
  if (FJournalHandle == INVALID_OS_FILE_HANDLE) return;
  if (FArmed) {
    try {
      SetArmed(FJournalName, false);
    } catch (...) {
      // Only a failing allocation: the name stays listed, which only a repair of the table by
      // this process would look at.
    }
  }
  CloseOSFile(FJournalHandle);
  FJournalHandle = INVALID_OS_FILE_HANDLE;
  if (Remove && DeleteOSFile(FJournalName)) SyncDirectoryOf(FJournalName);
}

void SwapInTableFiles(TCairnEngineManager& Engine, bool InMemory, std::string_view JournalName,
                      std::span<const TCairnTableFileSwap> Files,
                      const TCairnErrorContext& Context) {
  TCairnTableSwap swap(Engine, InMemory, JournalName, Context);
  swap.Begin(Files);
  swap.CarryOut();
}

// ---- Recovery

bool RecoverTableSwap(TCairnEngineManager& Engine, const std::string& JournalName,
                      const TCairnErrorContext& Context) {
  struct stat info {};
  if (::stat(JournalName.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (IsArmedHere(JournalName)) return false;
  // Held exclusively while the files move: a living swap, or another opener recovering it, has
  // it open.
  const TOSFileHandle handle = OpenOSFile(JournalName, false, true, false, false);
  if (handle == INVALID_OS_FILE_HANDLE) {
    if (errno == ENOENT) return false;
    Engine.RaiseError(errno == EBUSY ? CAIRN_OSEACCES : CAIRN_READERR, Context);
  }
  std::vector<uint8_t> bytes;
  bool read = true;
  {
    std::vector<uint8_t> chunk(4096);
    for (int64_t at = 0;;) {
      const int64_t got = ReadOSFileAt(handle, at, chunk);
      if (got <= 0) {
        read = got == 0;
        break;
      }
      bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
      at += got;
      if (bytes.size() > MaxSwapJournalBytes) break;
    }
  }
  if (!read) {
    CloseOSFile(handle);
    Engine.RaiseError(CAIRN_READERR, Context);
  }
  const std::string folder(SwapFolderOf(JournalName));
  const TParsedSwap parsed = ParseSwapJournal(bytes, folder);
  try {
    if (parsed.Ready) {
      RollSwap(Engine, parsed, RollbackJournalOf(JournalName), Context);
    } else {
      // Not ready (or torn before any new file was written): the table's files never moved.
      for (const TParsedSwap::TFile& file : parsed.Files)
        if (!file.Beside.empty() && Engine.FileExists(file.Beside, false, false)) {
          const int32_t result = Engine.DeleteFile(file.Beside, false);
          if (result < 0) RaiseResult(Engine, result, Context);
        }
    }
  } catch (...) {
    CloseOSFile(handle);
    throw;
  }
  CloseOSFile(handle);
  if (!DeleteOSFile(JournalName) && errno != ENOENT) Engine.RaiseError(CAIRN_WRITEERR, Context);
  SyncDirectoryOf(JournalName);
  return true;
}

void CopyFileContents(TCairnEngineFile& Source, TCairnEngineFile& Target) {
  std::vector<uint8_t> chunk(CopyChunkSize);
  const int64_t size = Source.GetSize();
  int64_t position = 0;
  while (position < size) {
    const size_t count = static_cast<size_t>(std::min<int64_t>(size - position, CopyChunkSize));
    std::span<uint8_t> part(chunk.data(), count);
    {
      TCairnFileSectionGuard guard(Source);
      Source.Seek(SEEK_FROM_START, position);
      Source.Read(part);
    }
    {
      TCairnFileSectionGuard guard(Target);
      Target.Seek(SEEK_FROM_START, position);
      Target.Write(part);
    }
    position += static_cast<int64_t>(count);
  }
  TCairnFileSectionGuard guard(Target);
  Target.Seek(SEEK_FROM_START, size);
  Target.Write(std::span<const uint8_t>());
}

void CopyFileByName(TCairnEngineManager& Engine, std::string_view SourceName, bool SourceInMemory,
                    std::string_view TargetName, bool TargetInMemory) {
  TCairnEngineFile source(nullptr, &Engine);
  source.SetFileName(SourceName);
  source.SetInMemory(SourceInMemory);
  source.SetReadOnly(true);
  source.OpenFile();
  TCairnEngineFile target(nullptr, &Engine);
  target.SetFileName(TargetName);
  target.SetInMemory(TargetInMemory);
  target.CreateFile();
  CopyFileContents(source, target);
  target.Flush();
}

}  // namespace cairn
