// Files clients name, opened from a checked directory without following links.

#include "engine/server/client_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/support/codepage.h"
#include "engine/support/utils.h"

namespace cairn::server {

namespace {

void CloseClientDescriptor(int& Descriptor) {
  if (Descriptor < 0) return;
  const int Saved = errno;
  ::close(Descriptor);
  errno = Saved;
  Descriptor = -1;
}

// The entry of the directory that is Part without regard to case: its native name, empty for
// none; Ambiguous when two differ only in letter case. Part, as written, is not there.
std::string EntryIgnoringCase(int Directory, const std::string& Part, bool& Ambiguous) {
  Ambiguous = false;
  const int Listing = ::openat(Directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Listing < 0) return {};
  DIR* Folder = ::fdopendir(Listing);
  if (Folder == nullptr) {
    ::close(Listing);
    return {};
  }
  std::string Found;
  while (const dirent* Entry = ::readdir(Folder)) {
    std::string Name;
    if (!TryUtf8ToAnsi(Entry->d_name, Name) || CompareTextNoCase(Name, Part) != 0) continue;
    if (!Found.empty()) {
      Ambiguous = true;
      break;
    }
    Found = Entry->d_name;
  }
  ::closedir(Folder);
  return Ambiguous ? std::string() : Found;
}

}  // namespace

TCairnClientFile::~TCairnClientFile() {
  Close();
}

TCairnClientFile::TCairnClientFile(TCairnClientFile&& Other) noexcept {
  *this = std::move(Other);
}

TCairnClientFile& TCairnClientFile::operator=(TCairnClientFile&& Other) noexcept {
  if (this == &Other) return *this;
  Close();
  FDirectory = std::exchange(Other.FDirectory, -1);
  FFile = std::exchange(Other.FFile, -1);
  FEntry = std::move(Other.FEntry);
  FEngineName = std::move(Other.FEngineName);
  FCreated = std::exchange(Other.FCreated, false);
  FDevice = Other.FDevice;
  FInode = Other.FInode;
  return *this;
}

void TCairnClientFile::Close() {
  CloseClientDescriptor(FFile);
  CloseClientDescriptor(FDirectory);
  FEngineName.clear();
  FCreated = false;
}

int TCairnClientFile::Fail(TRefusal Why, TRefusal& Refusal) {
  const int Error = Why == crNone ? errno : -1;
  Refusal = Why;
  Close();
  return Error;
}

bool TCairnClientFile::NativeEntry(const std::string& Part, std::string& Name) const {
  // As written, else the one entry that is it without regard to case.
  Name = AnsiToUtf8(Part);
  struct stat Status;
  if (::fstatat(FDirectory, Name.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
    return true;
  bool Ambiguous = false;
  const std::string Found = EntryIgnoringCase(FDirectory, Part, Ambiguous);
  if (Ambiguous) return false;
  if (!Found.empty()) Name = Found;
  return true;
}

int TCairnClientFile::OpenFolder(const std::string& Root, const std::vector<std::string>& Folders,
                                 TRefusal& Refusal) {
  Close();
  Refusal = crNone;
  FDirectory = ::open(Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (FDirectory < 0) return Fail(crNone, Refusal);
  std::string Name;
  for (const std::string& Part : Folders) {
    if (!NativeEntry(Part, Name)) return Fail(crAmbiguous, Refusal);
    const int Next =
        ::openat(FDirectory, Name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (Next < 0) {
      if (errno == ELOOP) return Fail(crLink, Refusal);
      if (errno == ENOTDIR) {
        struct stat Status;
        const bool Link = ::fstatat(FDirectory, Name.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISLNK(Status.st_mode);
        return Fail(Link ? crLink : crNotRegular, Refusal);
      }
      return Fail(crNone, Refusal);
    }
    ::close(FDirectory);
    FDirectory = Next;
  }
  return 0;
}

int TCairnClientFile::OpenEntry(const std::string& Part, TUse Use, TRefusal& Refusal) {
  Refusal = crNone;
  if (FDirectory < 0) {
    errno = EBADF;
    return Fail(crNone, Refusal);
  }
  std::string Name;
  if (!NativeEntry(Part, Name)) return Fail(crAmbiguous, Refusal);
  FEntry = Name;
  if (Use == cuWrite) {
    FFile = ::openat(FDirectory, Name.c_str(),
                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (FFile >= 0)
      FCreated = true;
    else if (errno != EEXIST)
      return Fail(crNone, Refusal);
  }
  if (FFile < 0) {
    // Held by a handle that neither reads nor writes: a pipe does not block it, and a link is
    // opened as itself, to be told apart.
    FFile = ::openat(FDirectory, Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (FFile < 0) return Fail(crNone, Refusal);
  }
  struct stat Status;
  if (::fstat(FFile, &Status) != 0) return Fail(crNone, Refusal);
  if (S_ISLNK(Status.st_mode)) return Fail(crLink, Refusal);
  if (!S_ISREG(Status.st_mode)) return Fail(crNotRegular, Refusal);
  FDevice = Status.st_dev;
  FInode = Status.st_ino;
  FEngineName = "/proc/self/fd/" + std::to_string(FFile);
  // Where the system lacks the descriptors' names, no name is safe to give the engine.
  struct stat ByName;
  if (::stat(FEngineName.c_str(), &ByName) != 0 || ByName.st_dev != FDevice ||
      ByName.st_ino != FInode) {
    RemoveCreated();
    errno = ENOTSUP;
    return Fail(crNone, Refusal);
  }
  return 0;
}

void TCairnClientFile::RemoveCreated() {
  if (!FCreated || FDirectory < 0) return;
  struct stat Status;
  if (::fstatat(FDirectory, FEntry.c_str(), &Status, AT_SYMLINK_NOFOLLOW) == 0 &&
      Status.st_dev == FDevice && Status.st_ino == FInode)
    ::unlinkat(FDirectory, FEntry.c_str(), 0);
  FCreated = false;
}

}  // namespace cairn::server
