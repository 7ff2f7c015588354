/*
 * Carries the engine's system calls to Linux: files with share and range locks, name listings,
 * temporary names, clocks, locale checks, an event and a semaphore. Engine paths go through
 * ResolvePath, which gives the native name the system calls need. An open file's handle is its
 * descriptor number, which is also the key of its record in gFiles; FindFile fetches the record,
 * and calls that use its position or its table of ranges hold its Section. Share modes are flock
 * locks and ranges are open-file-description locks, so both end with the open description. File
 * calls mostly report failure by their result and leave the reason in errno, which is why cleanup
 * preserves it.
 */
#include "engine/support/os_layer.h"

#include "engine/support/codepage.h"
#include "engine/support/utils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <termios.h>
#include <unicode/uloc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

namespace cairn {

namespace {

// Engine names are Windows-1252; the file system's are UTF-8.
std::string Cp1252ToUtf8(std::string_view text) {
  return AnsiToUtf8(text);
}

// False when the name holds a character Windows-1252 cannot show (or is not valid UTF-8).
bool Utf8ToCp1252(std::string_view text, std::string& out) {
  return TryUtf8ToAnsi(text, out);
}

// Works on unsigned values so that letters from 0x80 up sort after the ASCII ones in
// LessTextNoCase.
unsigned char LowerCp1252(unsigned char c) {
  return static_cast<unsigned char>(AnsiLowerChar(static_cast<char>(c)));
}

// One byte is one character in Windows-1252, so equal lengths and a bytewise walk are enough. Both
// texts must already be converted from UTF-8.
bool SameTextNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerCp1252(static_cast<unsigned char>(a[i])) !=
        LowerCp1252(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The order ListFileNames sorts by. It has to be a strict ordering for std::sort, so two names
// compare equal only when their bytes are equal.
bool LessTextNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = LowerCp1252(static_cast<unsigned char>(a[i]));
    unsigned char y = LowerCp1252(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // With the common part equal the shorter name comes first: "ab" before "AB1".
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;  // a stable order for names differing only in case
}

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// Uses lstat, so a symbolic link counts as an entry even when its target is missing.
bool PathEntryExists(const std::string& native) {
  struct stat st;
  return ::lstat(native.c_str(), &st) == 0;
}

// Turns an engine path into the file system's name: "\" becomes "/", the text becomes UTF-8, and
// parts not found as written are looked up without regard to case. Parts that match nothing are
// kept as written (a file about to be created). False, with errno set, for an empty path or a part
// that matches two entries differing only in case.
bool ResolvePath(std::string_view path, std::string& native) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  native = Cp1252ToUtf8(slashed);
  // The name as written wins over any lookup without case and costs no folder reads.
  if (PathEntryExists(native)) return true;

  bool absolute = IsSeparator(path.front());
  std::string result = absolute ? "/" : "";
  bool searching = true;  // once a part is missing, the rest cannot exist either
  size_t i = 0;
  // Rebuilds the path part by part. With only "data/orders.dat" on disk, "Data\ORDERS.dat" first
  // lists "." and finds "data", so result becomes "data/"; that folder is then listed and gives
  // "data/orders.dat".
  while (i < slashed.size()) {
    while (i < slashed.size() && slashed[i] == '/') ++i;
    size_t j = slashed.find('/', i);
    if (j == std::string::npos) j = slashed.size();
    if (j == i) break;
    std::string part = slashed.substr(i, j - i);
    std::string nativePart = Cp1252ToUtf8(part);
    std::string candidate = result + nativePart;
    if (searching && !PathEntryExists(candidate) && part != "." && part != "..") {
      std::string found;
      int matches = 0;
      // A relative path has nothing in front of its first part, and opendir needs a name for the
      // current folder.
      std::string folder = result.empty() ? "." : result;
      if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
          // A name of fewer bytes than the part has characters cannot be it: a character takes
          // one byte at least in UTF-8.
          if (std::strlen(entry->d_name) < part.size()) continue;
          std::string entryName;
          // A name without a Windows-1252 form cannot equal an engine name, so it is passed over.
          if (!Utf8ToCp1252(entry->d_name, entryName)) continue;
          if (SameTextNoCase(entryName, part)) {
            found = entry->d_name;
            ++matches;
          }
        }
        ::closedir(dir);
      }
      // Choosing one of "Data" and "DATA" for "data" would depend on the folder's listing order,
      // so the call refuses instead.
      if (matches > 1) {
        errno = EEXIST;
        return false;
      }
      if (matches == 1)
        candidate = result + found;
      else
        searching = false;
    }
    result = candidate;
    // The separator goes in only when the part was followed by one, so a file name gets no
    // trailing slash.
    if (j < slashed.size()) result += '/';
    i = j;
  }
  if (!slashed.empty() && slashed.back() == '/' && (result.empty() || result.back() != '/'))
    result += '/';
  native = result.empty() ? native : result;
  return true;
}

// Judges by the write bits of owner, group and others, not by what this process may do. A file
// that anyone may write is therefore not marked; a file system mounted read-only marks all its
// files.
bool IsMarkedReadOnly(const std::string& native, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  struct statvfs fs;
  return ::statvfs(native.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0;
}

// ---------------------------------------------------------------------------------------------
// Open handles: the position and the locked ranges of each.

struct TLockedRange {
  int64_t Offset;
  int64_t Length;
};

// Section guards Position and Locks. The other fields are set before RegisterFile publishes the
// record and do not change afterwards, so they are read without it.
struct TOSFileRecord {
  int Descriptor = -1;
  bool Writable = false;       // the engine opened it for writing
  bool WriteLockable = false;  // the descriptor is read-write, so its range locks are exclusive
  std::mutex Section;
  // Kept here because pread and pwrite take an explicit offset and leave the descriptor's own one
  // alone.
  int64_t Position = 0;
  // By offset, never overlapping: a transaction can hold a lock per record.
  std::map<int64_t, TLockedRange> Locks;
};

// Guards the map itself, not the records in it. It is released before a record's Section is taken,
// so slow input or output on one file does not hold up lookups of others.
std::mutex gFilesSection;
std::unordered_map<int, std::shared_ptr<TOSFileRecord>> gFiles;

std::mutex gReservedSection;
std::set<std::string> gReservedNames;  // temporary names reserved by this process (native form)

// The shared pointer keeps the record alive for the caller even when CloseOSFile takes it out of
// the map meanwhile. An unknown handle gives null with errno EBADF.
std::shared_ptr<TOSFileRecord> FindFile(TOSFileHandle handle) {
  std::lock_guard<std::mutex> guard(gFilesSection);
  auto it = gFiles.find(handle);
  if (it == gFiles.end()) {
    errno = EBADF;
    return nullptr;
  }
  return it->second;
}

// Takes over the descriptor: from here on CloseOSFile closes it. The record is filled in before it
// enters the map, so no other thread sees it half set.
TOSFileHandle RegisterFile(int fd, bool writable, bool writeLockable) {
  auto record = std::make_shared<TOSFileRecord>();
  record->Descriptor = fd;
  record->Writable = writable;
  record->WriteLockable = writeLockable;
  std::lock_guard<std::mutex> guard(gFilesSection);
  gFiles[fd] = std::move(record);
  return fd;
}

// For error paths: close may set errno itself, which would hide the reason the caller is about to
// report.
void CloseKeepingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

// Takes the share lock without waiting; a conflict fails with EBUSY.
bool TakeShareLock(int fd, bool exclusive) {
  // Shared locks live side by side; an exclusive one tolerates no other lock on the file, not even
  // through a second open in this same process, as flock locks belong to the open description.
  for (;;) {
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) errno = EBUSY;
    return false;
  }
}

// True when the path still names the file open on fd (it was not replaced in between).
bool StillNamesFile(const std::string& native, int fd) {
  struct stat byName, byHandle;
  if (::stat(native.c_str(), &byName) != 0 || ::fstat(fd, &byHandle) != 0) return false;
  // Inode numbers are unique only within one device, so both must agree.
  return byName.st_dev == byHandle.st_dev && byName.st_ino == byHandle.st_ino;
}

// A reservation is used up by the first call that asks for it; the answer says whether there was
// one.
bool TakeReservation(const std::string& native) {
  std::lock_guard<std::mutex> guard(gReservedSection);
  return gReservedNames.erase(native) > 0;
}

// Opens an existing file only to hold its exclusive share lock while it is deleted or renamed.
// -1 with errno EBUSY when another handle has it open; -2 when it cannot be opened at all (a
// symbolic link, a file without read permission), in which case the caller goes ahead unlocked.
int LockForRemoval(const std::string& native) {
  // O_NOFOLLOW keeps a link from locking its target, since the link itself is what gets removed.
  // O_NONBLOCK keeps the open from waiting on a pipe.
  int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // A missing file answers -1 as well, with errno ENOENT, because there is nothing to go ahead
  // with.
  if (fd < 0) return errno == ENOENT ? -1 : -2;
  if (!TakeShareLock(fd, true)) {
    CloseKeepingErrno(fd);
    return -1;
  }
  return fd;
}

// Null means the system's monotonic clock.
std::atomic<TTickSource> gTickSource{nullptr};
std::atomic<TOSFileFaultSource> gFaultSource{nullptr};
// When false, FlushOSFile reports success without a sync and no early writeback is started.
std::atomic<bool> gFlushReachesDisk{true};

// The fault a test asked for this call, none in normal runs.
TOSFileFault InjectedFault(TOSFileOperation operation) {
  // Loaded once into a local, so that resetting the source from another thread cannot turn it null
  // between the test and the call.
  if (TOSFileFaultSource source = gFaultSource.load(std::memory_order_relaxed))
    return source(operation);
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Files

int32_t FileIsReadOnly(std::string_view FileName) {
  std::string native;
  struct stat st;
  if (!ResolvePath(FileName, native) || ::stat(native.c_str(), &st) != 0) {
    // Every failure is reported as a missing file, an ambiguous name included.
    errno = ENOENT;
    return -1;
  }
  return IsMarkedReadOnly(native, st) ? 1 : 0;
}

// The file's modification time in local time, packed in the DOS form. -1 stands for a missing
// file, something other than a regular file, or a date the form cannot hold.
int32_t OSFileAge(std::string_view FileName) {
  std::string native;
  struct stat st;
  if (!ResolvePath(FileName, native) || ::stat(native.c_str(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) return -1;
  std::tm local{};
  time_t seconds = st.st_mtim.tv_sec;
  if (::localtime_r(&seconds, &local) == nullptr) return -1;
  int year = local.tm_year + 1900;
  // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last one that fits.
  if (year < 1980 || year > 2107) return -1;
  // Seconds are stored halved. 2024-03-05 14:30:20 gives year 44, month 3, day 5, hour 14, minute
  // 30 and 10 for the seconds, together 0x586573CA.
  uint32_t dos =
      (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(local.tm_mon + 1) << 21) |
      (static_cast<uint32_t>(local.tm_mday) << 16) | (static_cast<uint32_t>(local.tm_hour) << 11) |
      (static_cast<uint32_t>(local.tm_min) << 5) | (static_cast<uint32_t>(local.tm_sec / 2));
  // Years from 2044 on set the top bit and come out negative, so callers must test for -1 and not
  // for a value below zero. No valid date is -1, as its month would be 15.
  return static_cast<int32_t>(dos);
}

bool OSFileExists(std::string_view FileName) {
  // Decided by the file system alone: a file whose date does not fit the DOS form still exists.
  std::string native;
  struct stat st;
  // Anything but a folder counts, so devices and pipes exist too. stat follows links, so a link to
  // nothing does not.
  return ResolvePath(FileName, native) && ::stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool OSDirectoryExists(std::string_view DirectoryName) {
  std::string native;
  struct stat st;
  return ResolvePath(DirectoryName, native) && ::stat(native.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// Resolves the name, checks it, opens it, takes the share lock and only then verifies that the
// name still leads to the opened file. Exclusive asks for the sole share lock; otherwise the lock
// is shared. A conflict fails at once with EBUSY.
TOSFileHandle OpenOSFile(std::string_view FileName, bool ReadOnly, bool Exclusive,
                         bool /*Temporary*/, bool /*Hidden*/) {
  std::string native;
  if (!ResolvePath(FileName, native)) return INVALID_OS_FILE_HANDLE;
  struct stat st;
  if (::stat(native.c_str(), &st) != 0) return INVALID_OS_FILE_HANDLE;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return INVALID_OS_FILE_HANDLE;
  }
  // Tested here because a privileged process could open such a file for writing in spite of its
  // mode bits.
  if (!ReadOnly && IsMarkedReadOnly(native, st)) {
    errno = EACCES;
    return INVALID_OS_FILE_HANDLE;
  }
  // Read-only handles are opened read-write where the file allows it, so that their range locks
  // can be exclusive ones; writing through them is still refused.
  int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC);
  bool readWrite = fd >= 0;
  // Falls back to a read-only descriptor just for refusals that concern writing; other errors,
  // such as a file that is gone, are reported as they are.
  if (fd < 0 && ReadOnly &&
      (errno == EACCES || errno == EROFS || errno == EPERM || errno == ETXTBSY))
    fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return INVALID_OS_FILE_HANDLE;
  if (!TakeShareLock(fd, Exclusive)) {
    CloseKeepingErrno(fd);
    return INVALID_OS_FILE_HANDLE;
  }
  // Has to follow the share lock: checked earlier, the file could still be removed between the
  // check and the lock.
  if (!StillNamesFile(native, fd)) {  // deleted or replaced while we opened it
    CloseKeepingErrno(fd);
    errno = ENOENT;
    return INVALID_OS_FILE_HANDLE;
  }
  // Writable follows the request, not the descriptor, so a read-only handle on a read-write
  // descriptor is still refused by WriteOSFile.
  return RegisterFile(fd, !ReadOnly, readWrite);
}

// Gives an empty file, open for reading and writing under an exclusive share lock. There are three
// ways to it: a name set aside by ReserveOSTempFile, a file newly made, or an existing one
// emptied.
TOSFileHandle CreateOSFile(std::string_view FileName, bool Temporary, bool /*Hidden*/) {
  if (const TOSFileFault fault = InjectedFault(foCreate); fault.Error != 0) {
    errno = fault.Error;
    return INVALID_OS_FILE_HANDLE;
  }
  std::string native;
  if (!ResolvePath(FileName, native)) return INVALID_OS_FILE_HANDLE;
  // Temporary files are open to their owner only, and a symbolic link planted under the name is
  // not followed.
  const int noFollow = Temporary ? O_NOFOLLOW : 0;
  const mode_t mode = Temporary ? 0600 : 0666;

  // The reserved file exists already, so making it with O_EXCL would fail; it is opened and
  // emptied instead. If it has vanished since, the ordinary creation below takes over.
  if (TakeReservation(native)) {
    int fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      // Lock first, truncate second: the other way round would empty a file that another handle is
      // using.
      if (!TakeShareLock(fd, true) || ::ftruncate(fd, 0) != 0) {
        CloseKeepingErrno(fd);
        return INVALID_OS_FILE_HANDLE;
      }
      return RegisterFile(fd, true, true);
    }
    if (errno != ENOENT) return INVALID_OS_FILE_HANDLE;
  }

  // A few rounds cover a file that vanishes or appears between our steps.
  for (int round = 0; round < 4; ++round) {
    // O_EXCL makes the test for an existing file and the creation one step, so success means that
    // this call made the file.
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | noFollow, mode);
    if (fd >= 0) {
      if (!TakeShareLock(fd, true)) {
        CloseKeepingErrno(fd);
        return INVALID_OS_FILE_HANDLE;
      }
      return RegisterFile(fd, true, true);
    }
    if (errno != EEXIST) return INVALID_OS_FILE_HANDLE;

    // Replacing an existing file: only once no other handle has it open.
    struct stat st;
    if (::stat(native.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return INVALID_OS_FILE_HANDLE;
      }
      if (IsMarkedReadOnly(native, st)) {
        errno = EACCES;
        return INVALID_OS_FILE_HANDLE;
      }
    }
    // Opened without O_TRUNC, as the content must survive if the share lock below shows that the
    // file is in use.
    fd = ::open(native.c_str(), O_RDWR | O_CLOEXEC | noFollow);
    if (fd < 0) {
      // The file vanished after the failed creation, so the next round can try to make it anew.
      if (errno == ENOENT) continue;
      return INVALID_OS_FILE_HANDLE;
    }
    if (!TakeShareLock(fd, true)) {
      CloseKeepingErrno(fd);
      return INVALID_OS_FILE_HANDLE;
    }
    // The name leads elsewhere by now, and truncating this descriptor would empty the wrong file.
    if (!StillNamesFile(native, fd)) {
      CloseKeepingErrno(fd);
      continue;
    }
    if (::ftruncate(fd, 0) != 0) {
      CloseKeepingErrno(fd);
      return INVALID_OS_FILE_HANDLE;
    }
    return RegisterFile(fd, true, true);
  }
  // Reached only when the name kept changing through all four rounds.
  errno = EBUSY;
  return INVALID_OS_FILE_HANDLE;
}

// A handle that is unknown or already closed gives false with EBADF.
bool CloseOSFile(TOSFileHandle Handle) {
  std::shared_ptr<TOSFileRecord> record;
  {
    std::lock_guard<std::mutex> guard(gFilesSection);
    auto it = gFiles.find(Handle);
    if (it == gFiles.end()) {
      errno = EBADF;
      return false;
    }
    // The record leaves the map before the descriptor is closed. The kernel may hand out the same
    // number again at once, and erasing afterwards could remove the record of the newly opened
    // file.
    record = std::move(it->second);
    gFiles.erase(it);
  }
  // Waits for a read, write or lock call that is still busy under this record's Section.
  std::lock_guard<std::mutex> guard(record->Section);
  record->Locks.clear();
  // Closing the last descriptor of the description drops its share and range locks.
  return ::close(record->Descriptor) == 0;
}

bool NativeOSFileName(std::string_view FileName, std::string& Native) {
  return ResolvePath(FileName, Native);
}

// Takes a native name, as NativeOSFileName gives it, with no further lookup. Unlike CreateOSFile
// it never replaces a file: an existing name fails with EEXIST.
TOSFileHandle CreateNewNativeOSFile(const std::string& Native) {
  if (const TOSFileFault fault = InjectedFault(foCreate); fault.Error != 0) {
    errno = fault.Error;
    return INVALID_OS_FILE_HANDLE;
  }
  const int fd = ::open(Native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return INVALID_OS_FILE_HANDLE;
  if (!TakeShareLock(fd, true)) {
    CloseKeepingErrno(fd);
    return INVALID_OS_FILE_HANDLE;
  }
  return RegisterFile(fd, true, true);
}

// Unlinks while the handle still holds its share lock, then closes it, so that no other handle can
// take the file in between. The handle is closed even when the unlink fails.
bool DeleteHeldNativeOSFile(const std::string& Native, TOSFileHandle Handle) {
  const bool ok = ::unlink(Native.c_str()) == 0;
  const int saved = errno;
  CloseOSFile(Handle);
  // CloseOSFile may have changed errno, so the unlink's own result is put back.
  errno = ok ? 0 : saved;
  return ok;
}

// Takes no share lock, so several processes can keep the file open together; they exclude each
// other with TakeOSFileTurn and EndOSFileTurn. With Create the file must not exist yet, without it
// the file must.
TOSFileHandle OpenKeptNativeOSFile(const std::string& Native, bool Create) {
  if (Create) {
    if (const TOSFileFault fault = InjectedFault(foCreate); fault.Error != 0) {
      errno = fault.Error;
      return INVALID_OS_FILE_HANDLE;
    }
  }
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (Create ? O_CREAT | O_EXCL : 0);
  const int fd = ::open(Native.c_str(), flags, 0666);
  if (fd < 0) return INVALID_OS_FILE_HANDLE;
  return RegisterFile(fd, true, true);
}

// Does not wait: while another handle has the turn this fails with EBUSY, and trying again is up
// to the caller. The turn lasts until EndOSFileTurn or the close of the handle.
bool TakeOSFileTurn(TOSFileHandle Handle) {
  auto record = FindFile(Handle);
  return record && TakeShareLock(record->Descriptor, true);
}

bool EndOSFileTurn(TOSFileHandle Handle) {
  auto record = FindFile(Handle);
  if (!record) return false;
  for (;;) {
    if (::flock(record->Descriptor, LOCK_UN) == 0) return true;
    if (errno != EINTR) return false;
  }
}

namespace {

// The byte whose lock marks a kept file's keepers: past any byte the file holds.
constexpr int64_t KeptMarkOffset = int64_t{1} << 62;

}  // namespace

// Several handles can hold the shared mark at once. Sole asks for the exclusive one, which is
// granted only when no other open description holds a mark. The mark does not appear in the
// record's Locks, and closing the handle drops it.
bool MarkOSFileKept(TOSFileHandle Handle, bool Sole) {
  auto record = FindFile(Handle);
  if (!record) return false;
  // Zeroed as a whole because open-file-description locks require l_pid to be 0.
  struct flock lock {};
  lock.l_type = Sole ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = KeptMarkOffset;
  lock.l_len = 1;
  int rc;
  do {
    rc = ::fcntl(record->Descriptor, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  // fcntl may report a conflict by either code; callers get the same EBUSY as for a share lock.
  if (rc != 0 && (errno == EAGAIN || errno == EACCES)) errno = EBUSY;
  return rc == 0;
}

// Tells a keeper whether the file it holds is still the one under that name or has been deleted or
// replaced.
bool NativeNamesOSFile(const std::string& Native, TOSFileHandle Handle) {
  auto record = FindFile(Handle);
  return record && StillNamesFile(Native, record->Descriptor);
}

bool DeleteOSFile(std::string_view FileName) {
  std::string native;
  if (!ResolvePath(FileName, native)) return false;
  // Drops a reservation of the name, so that a later CreateOSFile treats it like any other.
  TakeReservation(native);
  int fd = LockForRemoval(native);
  if (fd == -1) return false;
  bool ok;
  if (fd >= 0 && !StillNamesFile(native, fd)) {
    errno = EBUSY;  // replaced while we locked it; leave the new file alone
    ok = false;
  } else {
    // Also reached with fd -2, where a file that cannot be opened, or a link, is removed without a
    // lock.
    ok = ::unlink(native.c_str()) == 0;
  }
  // Closed after the unlink, so that the lock covers the removal.
  if (fd >= 0) CloseKeepingErrno(fd);
  return ok;
}

// Never replaces a file: an existing new name makes the call fail and leaves both files as they
// were.
bool RenameOSFile(std::string_view OldName, std::string_view NewName) {
  if (const TOSFileFault fault = InjectedFault(foRename); fault.Error != 0) {
    errno = fault.Error;
    return false;
  }
  std::string oldNative, newNative;
  if (!ResolvePath(OldName, oldNative) || !ResolvePath(NewName, newNative)) return false;
  int fd = LockForRemoval(oldNative);
  if (fd == -1) return false;
  bool ok =
      ::renameat2(AT_FDCWD, oldNative.c_str(), AT_FDCWD, newNative.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without the no-replace flag: a hard link fails on an existing name as well.
    ok = ::link(oldNative.c_str(), newNative.c_str()) == 0 && ::unlink(oldNative.c_str()) == 0;
  }
  if (fd >= 0) CloseKeepingErrno(fd);
  // Only after success, since a failed rename leaves the reserved file in place under its old
  // name.
  if (ok) TakeReservation(oldNative);
  return ok;
}

namespace {

// The last byte, Offset + Length - 1, must fit in 64 bits; the test subtracts so that it cannot
// overflow itself. At the highest offset a length of 1 passes (0 <= 0) and 2 fails (1 <= 0).
// Length 0 is refused because fcntl takes it as "to the end of the file".
bool ValidRegion(int64_t Offset, int64_t Length) {
  return Offset >= 0 && Length > 0 && Length - 1 <= std::numeric_limits<int64_t>::max() - Offset;
}

// One open-file-description lock call (F_WRLCK, F_RDLCK or F_UNLCK), retried when interrupted.
bool SetRegionLock(int Descriptor, short Type, int64_t Offset, int64_t Length) {
  struct flock lock {};
  lock.l_type = Type;
  lock.l_whence = SEEK_SET;
  lock.l_start = Offset;
  lock.l_len = Length;
  lock.l_pid = 0;
  int rc;
  do {
    rc = ::fcntl(Descriptor, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

}  // namespace

// Looks for overlaps in the handle's own table before asking the kernel, which sees no conflict
// between locks of one open description and would simply merge them. Conflicts with other handles
// come from the kernel. Both kinds fail with EAGAIN, without waiting.
bool LockFileRegion(TOSFileHandle Handle, int64_t Offset, int64_t Length) {
  if (!ValidRegion(Offset, Length)) {
    errno = EINVAL;
    return false;
  }
  auto record = FindFile(Handle);
  if (!record) return false;
  std::lock_guard<std::mutex> guard(record->Section);
  const int64_t last = Offset + (Length - 1);
  // A range in front of every held one (each new record of an appending transaction) needs no
  // search.
  auto at = !record->Locks.empty() && record->Locks.begin()->first > Offset
                ? record->Locks.begin()
                : record->Locks.lower_bound(Offset);
  // Only the neighbours can overlap, as the ranges are sorted and disjoint.
  if (at != record->Locks.end() && at->second.Offset <= last) {
    errno = EAGAIN;
    return false;
  }
  // The range before may reach into the new one. With bytes 100 to 109 held, a request at 105
  // finds that range here, and its last byte 109 >= 105 refuses it.
  if (at != record->Locks.begin()) {
    const TLockedRange& before = std::prev(at)->second;
    if (before.Offset + (before.Length - 1) >= Offset) {
      errno = EAGAIN;
      return false;
    }
  }
  // The kernel grants an exclusive range lock only on a descriptor open for writing, so a
  // read-only one gets a shared lock.
  if (!SetRegionLock(record->Descriptor, record->WriteLockable ? F_WRLCK : F_RDLCK, Offset,
                     Length)) {
    if (errno == EACCES) errno = EAGAIN;
    return false;
  }
  // Entered only once the kernel has granted the lock, so the table never lists a range that is
  // not held. The position found above is the right place and spares a second search.
  record->Locks.emplace_hint(at, Offset, TLockedRange{Offset, Length});
  return true;
}

// Offset and Length must be those of one earlier LockFileRegion call; a part of a range, or
// several at once, is refused with EINVAL.
bool UnlockFileRegion(TOSFileHandle Handle, int64_t Offset, int64_t Length) {
  auto record = FindFile(Handle);
  if (!record) return false;
  std::lock_guard<std::mutex> guard(record->Section);
  auto at = record->Locks.find(Offset);
  if (at == record->Locks.end() || at->second.Length != Length) {
    errno = EINVAL;
    return false;
  }
  // If the kernel refuses, the entry stays and the table still matches the locks held.
  if (!SetRegionLock(record->Descriptor, F_UNLCK, Offset, Length)) return false;
  record->Locks.erase(at);
  return true;
}

// Releases a run of neighbouring ranges with one system call. The held ranges must fill Offset to
// Offset + Length - 1 exactly, without a gap and without sticking out; otherwise nothing is
// released and errno is EINVAL.
bool UnlockFileRegions(TOSFileHandle Handle, int64_t Offset, int64_t Length) {
  if (!ValidRegion(Offset, Length)) {
    errno = EINVAL;
    return false;
  }
  auto record = FindFile(Handle);
  if (!record) return false;
  std::lock_guard<std::mutex> guard(record->Section);
  const int64_t last = Offset + (Length - 1);
  auto first = record->Locks.lower_bound(Offset);
  bool covered = first == record->Locks.end() || first->second.Offset == Offset;
  // A range that starts before Offset and reaches into it would be cut in two.
  if (covered && first != record->Locks.begin()) {
    const TLockedRange& before = std::prev(first)->second;
    covered = before.Offset + (before.Length - 1) < Offset;
  }
  auto stop = first;
  int64_t next = Offset;  // the first byte not yet covered
  bool reachedEnd = false;
  // With ranges 10 to 14 and 15 to 19 held, a call for offset 10 and length 10 takes the first,
  // moves next to 15, takes the second and ends on last = 19. Were the second missing, the loop
  // would stop with reachedEnd still false.
  while (covered && stop != record->Locks.end() && stop->second.Offset <= last) {
    const TLockedRange& range = stop->second;
    const int64_t rangeLast = range.Offset + (range.Length - 1);
    if (range.Offset != next || rangeLast > last) {
      covered = false;
      break;
    }
    ++stop;
    if (rangeLast == last) {
      reachedEnd = true;
      break;
    }
    // Cannot overflow, as rangeLast is below last here.
    next = rangeLast + 1;
  }
  if (!covered || !reachedEnd) {
    errno = EINVAL;
    return false;
  }
  if (!SetRegionLock(record->Descriptor, F_UNLCK, Offset, Length)) return false;
  record->Locks.erase(first, stop);
  return true;
}

// Moves only the position in the record; the file stays untouched, even when the new position lies
// past its end. A failed call leaves the position as it was.
int64_t SeekOSFile(TOSFileHandle Handle, int32_t MoveMethod, int64_t Distance) {
  auto record = FindFile(Handle);
  if (!record) return -1;
  std::lock_guard<std::mutex> guard(record->Section);
  int64_t base;
  switch (MoveMethod) {
    case soFromBeginning:
      base = 0;
      break;
    case soFromCurrent:
      base = record->Position;
      break;
    case soFromEnd: {
      struct stat st;
      if (::fstat(record->Descriptor, &st) != 0) return -1;
      // The size at this moment; a file that grows later does not move the position.
      base = st.st_size;
      break;
    }
    default:
      errno = EINVAL;
      return -1;
  }
  // base is not negative, so only a positive distance can overflow, and a negative one can at
  // worst lead below zero. The overflow test comes first so that the sum is computed only when it
  // fits.
  if ((Distance > 0 && base > std::numeric_limits<int64_t>::max() - Distance) ||
      base + Distance < 0) {
    errno = EINVAL;
    return -1;
  }
  record->Position = base + Distance;
  return record->Position;
}

// Keeps reading until the buffer is full or the file ends, so a count below the buffer's size
// means the end was reached. On an error the position does not move.
int64_t ReadOSFile(TOSFileHandle Handle, std::span<uint8_t> Buffer) {
  auto record = FindFile(Handle);
  if (!record) return -1;
  std::lock_guard<std::mutex> guard(record->Section);
  size_t done = 0;
  while (done < Buffer.size()) {
    ssize_t n = ::pread(record->Descriptor, Buffer.data() + done, Buffer.size() - done,
                        record->Position + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  record->Position += static_cast<int64_t>(done);
  return static_cast<int64_t>(done);
}

namespace {

// WriteOSFile's work at the record's position, under its section.
int64_t WriteAtPosition(TOSFileRecord& Record, std::span<const uint8_t> Buffer) {
  TOSFileRecord* const record = &Record;
  const TOSFileFault fault = InjectedFault(foWrite);
  // A plain fault fails before any byte is written; one with ShortWrite goes on to write half.
  if (fault.Error != 0 && !fault.ShortWrite) {
    errno = fault.Error;
    return -1;
  }
  // An empty buffer sets the file's size to the position, which cuts the file or extends it with
  // zeros.
  if (Buffer.empty()) return ::ftruncate(record->Descriptor, record->Position) == 0 ? 0 : -1;
  // For 101 bytes, 50 are written and 50 is the answer, so callers must compare the count with
  // what they asked for.
  if (fault.ShortWrite) Buffer = Buffer.first(Buffer.size() / 2);
  size_t done = 0;
  while (done < Buffer.size()) {
    ssize_t n = ::pwrite(record->Descriptor, Buffer.data() + done, Buffer.size() - done,
                         record->Position + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  record->Position += static_cast<int64_t>(done);
  return static_cast<int64_t>(done);
}

}  // namespace

int64_t WriteOSFile(TOSFileHandle Handle, std::span<const uint8_t> Buffer) {
  auto record = FindFile(Handle);
  if (!record) return -1;
  // Needed although the system checks too: a handle opened read-only may have a read-write
  // descriptor.
  if (!record->Writable) {
    errno = EBADF;
    return -1;
  }
  std::lock_guard<std::mutex> guard(record->Section);
  return WriteAtPosition(*record, Buffer);
}

// Sets the position and writes under one hold of Section, so another thread's seek cannot come
// between them. An empty Buffer truncates at Position, as in WriteOSFile.
int64_t WriteOSFileAt(TOSFileHandle Handle, int64_t Position, std::span<const uint8_t> Buffer) {
  auto record = FindFile(Handle);
  if (!record) return -1;
  if (Position < 0) {
    errno = EINVAL;
    return -1;
  }
  if (!record->Writable) {
    errno = EBADF;
    return -1;
  }
  std::lock_guard<std::mutex> guard(record->Section);
  record->Position = Position;
  return WriteAtPosition(*record, Buffer);
}

// Writes the pieces one after another as a single run of bytes from Position on. Unlike
// WriteOSFileAt, a call with no bytes leaves the file's size alone and just sets the position.
int64_t WriteOSFilePiecesAt(TOSFileHandle Handle, int64_t Position,
                            std::span<const std::span<const uint8_t>> Pieces) {
  auto record = FindFile(Handle);
  if (!record) return -1;
  if (Position < 0) {
    errno = EINVAL;
    return -1;
  }
  if (!record->Writable) {
    errno = EBADF;
    return -1;
  }
  size_t total = 0;
  for (const std::span<const uint8_t>& piece : Pieces) total += piece.size();
  std::lock_guard<std::mutex> guard(record->Section);
  const TOSFileFault fault = InjectedFault(foWrite);
  if (fault.Error != 0 && !fault.ShortWrite) {
    errno = fault.Error;
    return -1;
  }
  // A full disk met half-way: the first half of the bytes, as WriteOSFile writes them.
  const size_t wanted = fault.ShortWrite ? total / 2 : total;
  constexpr size_t MostPieces = 1024;  // IOV_MAX on the systems the engine runs on
  iovec pieces[MostPieces];
  size_t done = 0;
  size_t next = 0;      // the first piece not wholly written
  size_t nextDone = 0;  // bytes of it written
  // Each round gathers what is left into at most MostPieces entries. A call may write less than
  // asked, so next and nextDone remember where to resume.
  while (done < wanted) {
    size_t count = 0;
    size_t batch = 0;
    for (size_t i = next; i < Pieces.size() && count < MostPieces && done + batch < wanted; ++i) {
      const size_t skip = i == next ? nextDone : 0;
      size_t length = Pieces[i].size() - skip;
      // Cuts the last piece when a short write is asked for, so that the batch never exceeds
      // wanted.
      length = std::min(length, wanted - done - batch);
      if (length == 0) continue;
      // iovec has no const form; pwritev only reads from the memory.
      pieces[count].iov_base = const_cast<uint8_t*>(Pieces[i].data() + skip);
      pieces[count].iov_len = length;
      ++count;
      batch += length;
    }
    const ssize_t n = ::pwritev(record->Descriptor, pieces, static_cast<int>(count),
                                Position + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
    // Past the pieces the call wrote whole.
    for (size_t left = static_cast<size_t>(n); left > 0 && next < Pieces.size();) {
      const size_t rest = Pieces[next].size() - nextDone;
      if (left < rest) {
        nextDone += left;
        break;
      }
      // With pieces of 3, 5 and 4 bytes and 6 written, the first uses up 3, then left = 3 stops
      // inside the second with nextDone = 3. The next round starts with its last 2 bytes.
      left -= rest;
      ++next;
      nextDone = 0;
    }
    // Steps over empty pieces too, so that next names a piece with bytes still to write, if there
    // is one.
    while (next < Pieces.size() && Pieces[next].size() == nextDone) {
      ++next;
      nextDone = 0;
    }
  }
  record->Position = Position + static_cast<int64_t>(done);
  return static_cast<int64_t>(done);
}

// Makes the record's position the end of the file, so the caller seeks first. A position past the
// end extends the file.
bool TruncateOSFile(TOSFileHandle Handle) {
  auto record = FindFile(Handle);
  if (!record) return false;
  if (!record->Writable) {
    errno = EBADF;
    return false;
  }
  std::lock_guard<std::mutex> guard(record->Section);
  return ::ftruncate(record->Descriptor, record->Position) == 0;
}

bool FlushOSFile(TOSFileHandle Handle) {
  auto record = FindFile(Handle);
  if (!record) return false;
  // Comes before the test of gFlushReachesDisk, so a test can make a flush fail even with syncing
  // switched off.
  if (const TOSFileFault fault = InjectedFault(foFlush); fault.Error != 0) {
    errno = fault.Error;
    return false;
  }
  if (!gFlushReachesDisk.load(std::memory_order_relaxed)) return true;
  // fdatasync writes the data and what is needed to read it back, such as a new size, but may
  // leave out the file times.
  return ::fdatasync(record->Descriptor) == 0;
}

// The answer is the index of the first file that failed, or -1 when all succeeded or there was
// none.
int32_t FlushOSFiles(std::span<const TOSFileHandle> Handles) {
  if (Handles.empty()) return -1;
  if (Handles.size() == 1) return FlushOSFile(Handles[0]) ? -1 : 0;
  // Every file's writes under way first, so that each sync after the first mostly finds its
  // bytes written already; the syncs themselves one after another, in the caller's thread (a
  // process killed while helper threads of its were inside a sync would give its files' share
  // locks back only a moment after it is gone).
  if (gFlushReachesDisk.load(std::memory_order_relaxed))
    for (const TOSFileHandle handle : Handles)
      if (auto record = FindFile(handle))
        ::sync_file_range(record->Descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
  int32_t failed = -1;
  int failure = 0;
  for (size_t i = 0; i < Handles.size(); ++i) {
    // FlushOSFile stands first in the condition so that the remaining files are still flushed
    // after a failure.
    if (FlushOSFile(Handles[i]) || failed >= 0) continue;
    failed = static_cast<int32_t>(i);
    failure = errno;
  }
  // Later flushes may have changed errno, so the first failure's code is put back for the caller.
  if (failed >= 0) errno = failure;
  return failed;
}

// Only starts the writing and reports nothing; bytes are certain to be on disk only after
// FlushOSFile.
void StartOSFileWriteback(TOSFileHandle Handle) {
  auto record = FindFile(Handle);
  if (!record || !gFlushReachesDisk.load(std::memory_order_relaxed)) return;
  ::sync_file_range(record->Descriptor, 0, 0, SYNC_FILE_RANGE_WRITE);
}

// Neither uses nor moves the record's position and does not take its Section, so threads can read
// through one handle at the same time.
int64_t ReadOSFileAt(TOSFileHandle Handle, int64_t Position, std::span<uint8_t> Buffer) {
  auto record = FindFile(Handle);
  if (!record || Position < 0) return -1;
  size_t done = 0;
  while (done < Buffer.size()) {
    ssize_t n = ::pread(record->Descriptor, Buffer.data() + done, Buffer.size() - done,
                        Position + static_cast<int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Maps the file read-only from its first byte; the view outlives the handle and ends with
// UnmapOSFile, given the same Length. mmap accepts a length beyond the file's end, but touching a
// page wholly past it raises SIGBUS, so the caller has to bound Length.
const uint8_t* MapOSFile(TOSFileHandle Handle, int64_t Length) {
  auto record = FindFile(Handle);
  if (!record || Length <= 0 ||
      static_cast<uint64_t>(Length) > std::numeric_limits<size_t>::max())
    return nullptr;
  void* view = ::mmap(nullptr, static_cast<size_t>(Length), PROT_READ, MAP_SHARED,
                      record->Descriptor, 0);
  // mmap reports failure by MAP_FAILED, which is not null.
  return view == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(view);
}

void UnmapOSFile(const uint8_t* View, int64_t Length) {
  if (View != nullptr && Length > 0)
    ::munmap(const_cast<uint8_t*>(View), static_cast<size_t>(Length));
}

int64_t OSFileSize(TOSFileHandle Handle) {
  auto record = FindFile(Handle);
  if (!record) return -1;
  struct stat st;
  if (::fstat(record->Descriptor, &st) != 0) return -1;
  return st.st_size;
}

bool MatchesFileMask(std::string_view Name, std::string_view Mask) {
  // Iterative wildcard match: on a mismatch, let the last "*" swallow one more character.
  size_t n = 0, m = 0, starM = std::string_view::npos, starN = 0;
  // For "abxb" and "a*b" the star first swallows nothing and "b" matches at 1, but the mask ends
  // while "xb" is left. The star then takes "b" and next "x", and the last "b" matches the end of
  // the mask.
  while (n < Name.size()) {
    if (m < Mask.size() && Mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < Mask.size() &&
               (Mask[m] == '?' || LowerCp1252(static_cast<unsigned char>(Mask[m])) ==
                                      LowerCp1252(static_cast<unsigned char>(Name[n])))) {
      ++m;
      ++n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == '*') ++m;
  // With the name used up, only stars may be left in the mask, as they match nothing as well.
  return m == Mask.size();
}

// Fills Names with the sorted names of the regular files that match, without their folder.
// Wildcards work only after the last separator. Names is cleared first, so a folder that cannot be
// read gives an empty list.
void ListFileNames(std::vector<std::string>& Names, std::string_view Mask, bool WithExtension) {
  Names.clear();
  size_t cut = Mask.find_last_of("/\\");
  std::string_view folder =
      cut == std::string_view::npos ? std::string_view() : Mask.substr(0, cut + 1);
  std::string pattern(cut == std::string_view::npos ? Mask : Mask.substr(cut + 1));
  if (pattern.empty()) return;
  if (pattern == "*.*") pattern = "*";  // every name, with or without a dot
  std::string nativeFolder;
  if (folder.empty())
    nativeFolder = "./";
  else if (!ResolvePath(folder, nativeFolder))
    return;
  if (nativeFolder.back() != '/') nativeFolder += '/';
  DIR* dir = ::opendir(nativeFolder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = ::readdir(dir)) {
    std::string name;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // A name without a Windows-1252 form is left out, as no engine path could name it.
    if (!Utf8ToCp1252(entry->d_name, name) || !MatchesFileMask(name, pattern)) continue;
    struct stat st;
    std::string full = nativeFolder + entry->d_name;
    // Follows links, so a link to a regular file is listed.
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!WithExtension) {
      // Cuts at the last dot only: "a.b.dat" becomes "a.b". Files that differ just in extension
      // then give the same name twice.
      size_t dot = name.rfind('.');
      if (dot != std::string::npos) name.erase(dot);
    }
    Names.push_back(std::move(name));
  }
  ::closedir(dir);
  // readdir returns entries in no useful order.
  std::sort(Names.begin(), Names.end(), LessTextNoCase);
}

// ---------------------------------------------------------------------------------------------
// Temporary folder and names

std::string GetTempDirectory() {
  std::string folder;
  const char* env = std::getenv("TMPDIR");
  struct stat st;
  // TMPDIR counts only when it names an existing folder that has a Windows-1252 form; otherwise
  // "/tmp/" serves. Either way the answer ends in a slash, so a file name can be appended
  // directly.
  if (env != nullptr && *env != '\0' && ::stat(env, &st) == 0 && S_ISDIR(st.st_mode) &&
      Utf8ToCp1252(env, folder)) {
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  return "/tmp/";
}

// Creates the empty file at once, so that other processes find the name taken, and notes it so
// that CreateOSFile in this process may open it. False when the name exists already.
bool ReserveOSTempFile(std::string_view FileName) {
  std::string native;
  if (!ResolvePath(FileName, native)) return false;
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  std::lock_guard<std::mutex> guard(gReservedSection);
  gReservedNames.insert(native);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Process, thread and time

std::string GetCurrentDirectoryPath() {
  std::vector<char> buffer(4096);
  // Doubles the buffer while the path does not fit and gives up once it is larger than 1 MiB. Any
  // other error gives an empty text.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  std::string path;
  if (!Utf8ToCp1252(buffer.data(), path)) return std::string();
  return path;
}

// Reads one line, without showing it when the input is a terminal. Piped input gets no prompt.
// False means the input ended before any character.
bool ReadStandardInputSecret(std::string_view Prompt, std::string& Line) {
  const bool Terminal = ::isatty(STDIN_FILENO) == 1;
  termios Saved{};
  const bool EchoOff = Terminal && ::tcgetattr(STDIN_FILENO, &Saved) == 0;
  if (Terminal) std::cerr << Prompt << std::flush;
  // The old settings are kept in Saved, and echo is switched off only if they could be read, since
  // otherwise it could not be restored.
  if (EchoOff) {
    termios Quiet = Saved;
    Quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Quiet);
  }
  const bool Got = static_cast<bool>(std::getline(std::cin, Line));
  if (EchoOff) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Saved);
    // The user's Enter was not echoed either, so the line on the screen is ended here.
    std::cerr << std::endl;
  }
  // Input piped from a file with Windows line ends leaves a carriage return that is not part of
  // the secret.
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  return Got;
}

std::string GetComputerNameText() {
  char buffer[256] = {};
  // The last byte is held back and stays zero, as gethostname need not terminate a name it cuts.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
  std::string name(buffer);
  size_t dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  // "reports.example.org" has already become "reports"; what is still longer than 15 bytes is cut.
  if (name.size() > 15) name.erase(15);
  return name;
}

uint32_t CurrentProcessID() {
  return static_cast<uint32_t>(::getpid());
}

uint32_t CurrentThreadID() {
  return static_cast<uint32_t>(::gettid());
}

// Milliseconds that wrap to 0 after 2^32, about 49.7 days. Measure spans by unsigned subtraction:
// from 0xFFFFFFF0 to 0x00000010 it gives 32 across the wrap.
uint32_t TickCount() {
  if (TTickSource source = gTickSource.load()) return source();
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

// Null switches the faults off again.
void SetFileFaultSource(TOSFileFaultSource Source) {
  gFaultSource.store(Source);
}

void SetOSFileFlushReachesDisk(bool ReachesDisk) { gFlushReachesDisk.store(ReachesDisk); }

// Null goes back to the system clock.
void SetTickSource(TTickSource Source) {
  gTickSource.store(Source);
}

bool TickSourceReplaced() {
  return gTickSource.load() != nullptr;
}

void YieldThread() {
  ::sched_yield();
}

void SleepThread(uint32_t Milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

double CurrentUTCDateTime() {
  using namespace std::chrono;
  const double unixEpochDays = 25569.0;  // 1970-01-01 counted from 1899-12-30
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Whole days in front of the point, time of day behind it: noon on 1970-01-01 is 43200000 ms and
  // gives 25569.5.
  return unixEpochDays + static_cast<double>(ms) / 86400000.0;
}

// ---------------------------------------------------------------------------------------------
// Errors

int32_t LastOSError() {
  // Call it right after the failed call, as any later library call may overwrite the value.
  return errno;
}

std::string SystemErrorMessage(int32_t Code) {
  char buffer[256];
  // The GNU form; the text is the C library's own (English: the program never sets a locale).
  const char* text = ::strerror_r(Code, buffer, sizeof buffer);
  // The GNU call may return a fixed text of its own and leave buffer unused, so the pointer is
  // what counts.
  return text != nullptr ? std::string(text) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Interlocked counters

int32_t AtomicCompareExchange(std::atomic<int32_t>& Target, int32_t NewValue, int32_t Comparand) {
  // The caller sees success by the answer being equal to Comparand.
  int32_t expected = Comparand;
  Target.compare_exchange_strong(expected, NewValue);
  return expected;  // unchanged on success (== Comparand), the value found otherwise
}

int32_t AtomicIncrement(std::atomic<int32_t>& Target) {
  // fetch_add gives the value before the addition; the answer is the one after it.
  return Target.fetch_add(1) + 1;
}

int32_t AtomicDecrement(std::atomic<int32_t>& Target) {
  return Target.fetch_sub(1) - 1;
}

// ---------------------------------------------------------------------------------------------
// Locale identifiers

uint32_t MakeLocaleID(uint16_t LanguageID, uint16_t SortID) {
  // The sort order goes in the upper half: language 0x0409 with sort 1 gives 0x00010409.
  return (static_cast<uint32_t>(SortID) << 16) | LanguageID;
}

uint16_t MakeLanguageID(uint8_t PrimaryLanguage, uint8_t SubLanguage) {
  // The primary language takes the low ten bits and the sublanguage the six above: 0x09 and 0x01
  // give 0x0409.
  return static_cast<uint16_t>((static_cast<uint32_t>(SubLanguage) << 10) | PrimaryLanguage);
}

uint16_t PrimaryLanguageOf(uint16_t LanguageID) {
  return LanguageID & 0x3FF;
}

uint16_t SubLanguageOf(uint16_t LanguageID) {
  return LanguageID >> 10;
}

// A locale counts as installed when ICU has a name for its identifier; 0 is refused without
// asking.
bool IsInstalledLocale(uint32_t LocaleID) {
  if (LocaleID == 0) return false;
  char name[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = uloc_getLocaleForLCID(LocaleID, name, sizeof name, &status);
  // A name that fills the buffer without its terminator is only a warning to ICU and passes
  // U_SUCCESS, so it is excluded by name.
  return U_SUCCESS(status) && status != U_STRING_NOT_TERMINATED_WARNING && length > 0;
}

// ---------------------------------------------------------------------------------------------
// Synchronisation

void TCairnEvent::Signal() {
  {
    // Set under the mutex, so that a waiter that has just found the flag false cannot miss the
    // wake-up before it sleeps. Signals do not add up: two before a wait release one wait.
    std::lock_guard<std::mutex> guard(FMutex);
    FSignaled = true;
  }
  FCondition.notify_one();
}

// The conditions passed to wait make it ignore wake-ups without a signal. A Timeout of 0 merely
// polls the flag.
TCairnWaitResult TCairnEvent::WaitFor(uint32_t Timeout) {
  std::unique_lock<std::mutex> guard(FMutex);
  if (Timeout == INFINITE_TIMEOUT) {
    FCondition.wait(guard, [this] { return FSignaled; });
  } else if (!FCondition.wait_for(guard, std::chrono::milliseconds(Timeout),
                                  [this] { return FSignaled; })) {
    return wrTimeout;
  }
  FSignaled = false;  // auto-reset: one wait consumes the signal
  return wrSignaled;
}

// The maximum is at least 1 and the initial count is brought into 0 to maximum: (5, 3) starts at
// 3, and (0, 0) starts at 0 with a maximum of 1.
TCairnSemaphore::TCairnSemaphore(int32_t AInitialCount, int32_t AMaxCount)
    : FCount(std::clamp(AInitialCount, 0, std::max(AMaxCount, 1))),
      FMaxCount(std::max(AMaxCount, 1)) {}

bool TCairnSemaphore::Release() {
  {
    std::lock_guard<std::mutex> guard(FMutex);
    // A full semaphore refuses the release and stays as it is.
    if (FCount >= FMaxCount) return false;
    ++FCount;
  }
  FCondition.notify_one();
  return true;
}

TCairnWaitResult TCairnSemaphore::WaitFor(uint32_t Timeout) {
  std::unique_lock<std::mutex> guard(FMutex);
  if (Timeout == INFINITE_TIMEOUT) {
    FCondition.wait(guard, [this] { return FCount > 0; });
  } else if (!FCondition.wait_for(guard, std::chrono::milliseconds(Timeout),
                                  [this] { return FCount > 0; })) {
    return wrTimeout;
  }
  // Still under the mutex, so two waiters cannot take the same unit and the count stays at 0 or
  // above.
  --FCount;
  return wrSignaled;
}

}  // namespace cairn
