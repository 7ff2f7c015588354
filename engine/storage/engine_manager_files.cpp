// The engine manager's registry of the files shared by every session of the process, and the
// file services built on it.

#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/support/utils.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/memory_file.h"
#include "engine/storage/physical_file.h"

namespace cairn {

namespace {

// Keeps two sorted lists of shared file objects, one for disk files and one for files held in
// memory, and answers requests to create, open, close, rename and delete files from them. Such a
// request enters its list's write section, looks the name up by binary search, and works on the
// registered object or a fresh one. The section stays held from search to insertion, because a
// position goes stale once the list changes; FindFile and the small list helpers take no lock
// themselves. The lists own the objects, so the plain pointers handed to callers die when an
// object is dropped.
class TReadGuard {
 public:
  explicit TReadGuard(TCairnReadWriteLock& Lock) : FLock(Lock) { FLock.EnterRead(); }
  ~TReadGuard() { FLock.LeaveRead(); }
  TReadGuard(const TReadGuard&) = delete;
  TReadGuard& operator=(const TReadGuard&) = delete;

 private:
  TCairnReadWriteLock& FLock;
};

// Holds the section alone for a scope, so that early returns and exceptions also leave it. Copying
// is barred because a second guard would leave the section twice.
class TWriteGuard {
 public:
  explicit TWriteGuard(TCairnReadWriteLock& Lock) : FLock(Lock) { FLock.EnterWrite(); }
  ~TWriteGuard() { FLock.LeaveWrite(); }
  TWriteGuard(const TWriteGuard&) = delete;
  TWriteGuard& operator=(const TWriteGuard&) = delete;

 private:
  TCairnReadWriteLock& FLock;
};

// The form in which registered names are compared: without surrounding blanks, and with one
// folder separator, so that "C:\\a\\b.dat" style and "/a/b.dat" style spellings of a name meet.
std::string RegistryName(std::string_view Name) {
  size_t first = Name.find_first_not_of(' ');
  // A name made only of blanks stops here; substr with a start of npos would throw.
  if (first == std::string_view::npos) return std::string();
  size_t last = Name.find_last_not_of(' ');
  // Both ends are inclusive, hence the + 1: for "  a.dat " first is 2 and last is 6, giving 5
  // characters. Letter case is kept, since FindFile compares without regard to it.
  std::string result(Name.substr(first, last - first + 1));
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::string BareFileName(std::string_view Name) {
  // Accepts either separator, as registered names keep their original spelling: "/a/b.dat" gives
  // "b.dat", and a name without a folder comes back whole.
  size_t cut = Name.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? Name : Name.substr(cut + 1));
}

}  // namespace

TCairnReadWriteLock& TCairnEngineManager::FileListSection(bool IsMemory) {
  return IsMemory ? FMemoryFileListSection : FPhysicalFileListSection;
}

// The caller must hold the list's section and pass an index inside the list; neither is checked
// here.
TCairnFile* TCairnEngineManager::RegisteredFile(bool IsMemory, int32_t Index) {
  return IsMemory ? static_cast<TCairnFile*>(FMemoryFileList[static_cast<size_t>(Index)].get())
                  : static_cast<TCairnFile*>(FPhysicalFileList[static_cast<size_t>(Index)].get());
}

// Takes ownership of File, whose real type must match IsMemory because the downcast is unchecked.
// Index must come from a FindFile miss under the same write section, or the list loses the order
// that the binary search depends on.
void TCairnEngineManager::InsertFile(bool IsMemory, int32_t Index,
                                     std::unique_ptr<TCairnFile> File) {
  if (IsMemory)
    FMemoryFileList.insert(
        FMemoryFileList.begin() + Index,
        std::unique_ptr<TCairnMemoryFile>(static_cast<TCairnMemoryFile*>(File.release())));
  else
    FPhysicalFileList.insert(
        FPhysicalFileList.begin() + Index,
        std::unique_ptr<TCairnPhysicalFile>(static_cast<TCairnPhysicalFile*>(File.release())));
}

// Hands ownership to the caller; a caller that ignores the result thereby frees the file object.
// Later entries move down one place, so positions found earlier no longer hold.
std::unique_ptr<TCairnFile> TCairnEngineManager::ExtractFile(bool IsMemory, int32_t Index) {
  std::unique_ptr<TCairnFile> result;
  if (IsMemory) {
    result = std::move(FMemoryFileList[static_cast<size_t>(Index)]);
    FMemoryFileList.erase(FMemoryFileList.begin() + Index);
  } else {
    result = std::move(FPhysicalFileList[static_cast<size_t>(Index)]);
    FPhysicalFileList.erase(FPhysicalFileList.begin() + Index);
  }
  return result;
}

// The object is not registered yet. CreateFile and OpenFile insert it only after the file
// operation succeeds, so a failure leaves no entry behind.
std::unique_ptr<TCairnFile> TCairnEngineManager::NewFileObject(bool IsMemory,
                                                               std::string_view Name) {
  std::unique_ptr<TCairnFile> file;
  if (IsMemory)
    file = std::make_unique<TCairnMemoryFile>(this);
  else
    file = std::make_unique<TCairnPhysicalFile>(this);
  file->SetFileName(Name);
  return file;
}

void TCairnEngineManager::ClearFileLists() {
  {
    // The inner block leaves this section before the memory section is entered, so the two are not
    // held together. Objects are freed even while in use, which is why CloseFile looks its
    // argument up before touching it.
    TWriteGuard guard(FPhysicalFileListSection);
    FPhysicalFileList.clear();
  }
  TWriteGuard guard(FMemoryFileListSection);
  FMemoryFileList.clear();
}

int32_t TCairnEngineManager::RegisteredFileCount(bool IsMemory) {
  TReadGuard guard(FileListSection(IsMemory));
  return static_cast<int32_t>(IsMemory ? FMemoryFileList.size() : FPhysicalFileList.size());
}

// Binary search over names in RegistryName form, ignoring case. On a hit IndexPos is the entry; on
// a miss it is where the name belongs, which may be one past the end. With a, c, e registered,
// looking for d tries c, then e, and ends at position 2. The caller must hold the list's section.
bool TCairnEngineManager::FindFile(std::string_view Value, bool IsMemory, int32_t& IndexPos) {
  const size_t count = IsMemory ? FMemoryFileList.size() : FPhysicalFileList.size();
  const std::string key = RegistryName(Value);
  size_t low = 0, high = count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int32_t order = CompareTextNoCase(
        RegistryName(RegisteredFile(IsMemory, static_cast<int32_t>(middle))->FileName()), key);
    if (order == 0) {
      IndexPos = static_cast<int32_t>(middle);
      return true;
    }
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  IndexPos = static_cast<int32_t>(low);
  return false;
}

int32_t TCairnEngineManager::CreateFile(std::string_view Value, bool IsMemory, TCairnFile*& NewFile,
                                        bool IsTemporary, bool IsHidden) {
  TWriteGuard guard(FileListSection(IsMemory));
  NewFile = nullptr;
  int32_t position = 0;
  if (FindFile(Value, IsMemory, position)) {
    TCairnFile* file = RegisteredFile(IsMemory, position);
    // A registered file may be recreated only while nobody uses it. Memory files can stay
    // registered with no users, as can names reserved by GetTempFileName, and these are taken over
    // here.
    if (file->UseCount() != 0) return -static_cast<int32_t>(CAIRN_OSEACCES);
    file->SetExclusive(true);
    file->SetTemporary(IsTemporary);
    file->SetHidden(IsHidden);
    const int32_t result = file->CreateNew();
    if (result >= 0) NewFile = file;
    return result;
  }
  std::unique_ptr<TCairnFile> file = NewFileObject(IsMemory, Value);
  file->SetExclusive(true);
  file->SetTemporary(IsTemporary);
  file->SetHidden(IsHidden);
  const int32_t result = file->CreateNew();  // an exception frees the new object
  if (result < 0) return result;
  // The pointer is read before the move below empties the unique_ptr. The position is still right
  // because the write section has been held since the search.
  NewFile = file.get();
  InsertFile(IsMemory, position, std::move(file));
  return result;
}

int32_t TCairnEngineManager::OpenFile(std::string_view Value, bool IsMemory, TCairnFile*& NewFile,
                                      bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive,
                                      bool IsTemporary, bool IsHidden) {
  TWriteGuard guard(FileListSection(IsMemory));
  NewFile = nullptr;
  int32_t position = 0;
  if (FindFile(Value, IsMemory, position)) {
    TCairnFile* file = RegisteredFile(IsMemory, position);
    // With no users left, the new opener decides the modes afresh. Otherwise the file can only be
    // shared: the request fails if either the present use or the new one is exclusive, and the
    // existing exclusive, temporary and hidden settings stay.
    if (file->UseCount() == 0) {
      file->SetExclusive(IsExclusive);
      file->SetTemporary(IsTemporary);
      file->SetHidden(IsHidden);
    } else if (file->Exclusive() || IsExclusive) {
      return -static_cast<int32_t>(CAIRN_OSEACCES);
    }
    file->SetReadOnly(IsReadOnly);
    const int32_t result = file->Open();
    if (result >= 0) {
      NewFile = file;
      IsMarkedReadOnly = file->MarkedReadOnly();
      // IsReadOnly works both ways: it carries the request in and the state the file really got
      // out. It is left alone when the open fails.
      IsReadOnly = file->ReadOnly();
    }
    return result;
  }
  // A memory file exists only as a registry entry, so a miss is final. A disk file may exist
  // without being registered and is tried below.
  if (IsMemory) return -static_cast<int32_t>(CAIRN_OSENOENT);
  std::unique_ptr<TCairnFile> file = NewFileObject(false, Value);
  file->SetExclusive(IsExclusive);
  file->SetTemporary(IsTemporary);
  file->SetHidden(IsHidden);
  file->SetReadOnly(IsReadOnly);
  const int32_t result = file->Open();  // an exception frees the new object
  if (result < 0) return result;
  NewFile = file.get();
  IsMarkedReadOnly = file->MarkedReadOnly();
  IsReadOnly = file->ReadOnly();
  InsertFile(false, position, std::move(file));
  return result;
}

int32_t TCairnEngineManager::CloseFile(TCairnFile* ExistingFile, bool IsMemory,
                                       int32_t FileHandle) {
  TWriteGuard guard(FileListSection(IsMemory));
  // Found by identity: after a reset a caller may still hold a file object that is gone, and
  // such an object must not be touched.
  const size_t count = IsMemory ? FMemoryFileList.size() : FPhysicalFileList.size();
  int32_t position = -1;
  for (size_t i = 0; i < count; ++i)
    if (RegisteredFile(IsMemory, static_cast<int32_t>(i)) == ExistingFile) {
      position = static_cast<int32_t>(i);
      break;
    }
  // The position test must come first: if the pointer was not found, UseCount is not called on an
  // object that may be gone.
  if (position < 0 || ExistingFile->UseCount() == 0) return -static_cast<int32_t>(CAIRN_OSENOENT);
  ExistingFile->Close(FileHandle);
  if (ExistingFile->UseCount() == 0) {
    // The last close treats the kinds differently. A memory file stays registered unless
    // temporary, since dropping the object would lose the file; a disk file's object is always
    // dropped. Delete comes before ExtractFile because extraction frees ExistingFile.
    if (IsMemory) {
      if (ExistingFile->Temporary()) {
        ExistingFile->Delete();
        ExtractFile(true, position);
      }
    } else {
      if (ExistingFile->Temporary()) ExistingFile->Delete();
      ExtractFile(false, position);
    }
  }
  return 0;
}

int32_t TCairnEngineManager::RenameFile(std::string_view Value, bool IsMemory,
                                        std::string_view NewName) {
  TWriteGuard guard(FileListSection(IsMemory));
  int32_t position = 0;
  // Any registered entry under the new name blocks the rename, even an unused one. As the
  // comparison ignores case, changing only the case of a registered name is refused too.
  if (FindFile(NewName, IsMemory, position)) return -static_cast<int32_t>(CAIRN_OSEACCES);
  if (FindFile(Value, IsMemory, position)) {
    TCairnFile* file = RegisteredFile(IsMemory, position);
    if (file->UseCount() != 0) return -static_cast<int32_t>(CAIRN_OSEACCES);
    const int32_t result = file->Rename(NewName);
    if (result == 0) {
      // The entry is taken out before the new position is sought, since removal shifts the others.
      // Renaming a to d in a, b, c leaves b, c, and d then goes to position 2; searching first
      // would have given 3, past the end of the shortened list.
      std::unique_ptr<TCairnFile> moved = ExtractFile(IsMemory, position);
      int32_t newPosition = 0;
      FindFile(NewName, IsMemory, newPosition);
      InsertFile(IsMemory, newPosition, std::move(moved));
    }
    return result;
  }
  if (IsMemory) return -static_cast<int32_t>(CAIRN_OSENOENT);
  // An unregistered disk file is renamed through a short-lived object that never enters the list.
  TCairnPhysicalFile transient(this);
  transient.SetFileName(Value);
  return transient.Rename(NewName);
}

int32_t TCairnEngineManager::DeleteFile(std::string_view Value, bool IsMemory) {
  TWriteGuard guard(FileListSection(IsMemory));
  int32_t position = 0;
  if (FindFile(Value, IsMemory, position)) {
    TCairnFile* file = RegisteredFile(IsMemory, position);
    if (file->UseCount() != 0) return -static_cast<int32_t>(CAIRN_OSEACCES);
    const int32_t result = file->Delete();
    // The entry goes whatever Delete returned, and file is dangling from here on, so the result is
    // saved first.
    ExtractFile(IsMemory, position);
    return result;
  }
  if (IsMemory) return -static_cast<int32_t>(CAIRN_OSENOENT);
  TCairnPhysicalFile transient(this);
  transient.SetFileName(Value);
  return transient.Delete();
}

bool TCairnEngineManager::FileExists(std::string_view Value, bool IsMemory, bool /*IsHidden*/) {
  // Disk files are looked up in the file system, not the registry, so no section is needed.
  if (!IsMemory) return OSFileExists(RegistryName(Value));
  TReadGuard guard(FMemoryFileListSection);
  int32_t position = 0;
  return FindFile(Value, true, position);
}

void TCairnEngineManager::GetFileNames(bool IsMemory, std::string_view DirMask, bool IncludePath,
                                       bool IncludeExtensions, TStringList& List) {
  List.Clear();
  if (IsMemory) {
    TReadGuard guard(FMemoryFileListSection);
    const std::string mask = RegistryName(DirMask);
    for (const auto& file : FMemoryFileList) {
      const std::string& full = file->FileName();
      // The mask is tested against the full name, folder and extension included, before either is
      // cut off for the output.
      if (!MatchesFileMask(RegistryName(full), mask)) continue;
      std::string name = IncludePath ? full : BareFileName(full);
      if (!IncludeExtensions) name = RemoveFileExtension(name, "");
      List.Add(name);
    }
    return;
  }
  std::vector<std::string> names;
  ListFileNames(names, RegistryName(DirMask), IncludeExtensions);
  for (const std::string& name : names) List.Add(name);
}

std::string TCairnEngineManager::GetTempFileName(std::string_view TempDirectory,
                                                 std::string_view Extension, bool IsMemory,
                                                 bool IsHidden) {
  // At most five digits of the thread number are kept, so threads can share a prefix; the checks
  // in the loop keep the names apart. Thread 12345678 with folder "C:\tmp" and extension ".tmp"
  // first tries "C:/tmp/123450.tmp".
  const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  std::string directory = RegistryName(TempDirectory);
  if (!directory.empty() && directory.back() != '/') directory += '/';
  for (uint32_t n = 0; n <= 0xFFFF; ++n) {
    std::string candidate = directory + prefix + std::to_string(n) + std::string(Extension);
    if (IsMemory) {
      // Reserved by registering the empty file: FileExists sees it at once, and the caller's
      // CreateFile of the name finds it unused and takes it over.
      TWriteGuard guard(FMemoryFileListSection);
      // Search and insertion share one write section, so two threads cannot reserve the same name.
      // A taken name releases the section and moves on to the next number.
      int32_t position = 0;
      if (FindFile(candidate, true, position)) continue;
      std::unique_ptr<TCairnFile> file = NewFileObject(true, candidate);
      file->SetHidden(IsHidden);
      InsertFile(true, position, std::move(file));
      return candidate;
    }
    // Creating the file exclusively settles a race with another thread or process: only one
    // of them gets the name.
    if (OSFileExists(candidate)) continue;
    if (ReserveOSTempFile(candidate)) return candidate;
    if (errno != EEXIST) break;  // a missing or unwritable directory: no name will do
  }
  // Reached when all 65536 numbers are taken or the reservation failed for a reason other than an
  // existing file; callers must check for the empty name.
  return std::string();
}

}  // namespace cairn
