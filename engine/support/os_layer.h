#pragma once
// The engine's operating-system layer: files by handle with 64-bit positions, share modes and
// byte-range locks, file-name queries, the temporary folder and temporary names, critical sections,
// events, semaphores, interlocked counters, locale identifiers, ticks, yield and sleep.
//
// The routines report failure by their result (-1, false) and leave errno for the caller, which
// turns it into an engine error. Nothing here raises.
//
// Paths are engine texts (Windows-1252). "\" is accepted as a folder separator. The file system
// sees UTF-8 names; a name that is not found as given is looked up without regard to letter case,
// folder by folder, as the engine's names are case-insensitive. A path that matches two entries
// differing only in case is refused (errno EEXIST).
//
// Share modes are whole-file flock locks on the open file description: a shared open takes
// LOCK_SH, an exclusive open or a create takes LOCK_EX, never waiting; a conflict fails with errno
// EBUSY. Replacing, deleting and renaming an existing file first take the exclusive lock, so a file
// another handle has open is never truncated, unlinked or moved.
//
// Byte-range locks are open-file-description locks, so two handles of one process conflict just as
// two processes do. Each handle also keeps the list of ranges it locked: a second lock on the same
// handle that overlaps one of them fails, and an unlock must name one of them exactly.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/support/base_object.h"

namespace cairn {

// ---------------------------------------------------------------------------------------------
// Files

// The handle of an open file; -1 is the invalid handle a failed open or create returns.
using TOSFileHandle = int32_t;
inline constexpr TOSFileHandle INVALID_OS_FILE_HANDLE = -1;

// Move methods of SeekOSFile.
enum TOSSeekOrigin : int32_t { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// 1 when the file is marked read-only (no write permission bits, or a read-only file system),
// 0 when it is writable, -1 (errno ENOENT) when it cannot be found.
int32_t FileIsReadOnly(std::string_view FileName);

// The file's last-write time as a 32-bit DOS date and time in local time; -1 when no file (or a
// directory) has that name or the time does not fit the DOS form (before 1980 or after 2107).
int32_t OSFileAge(std::string_view FileName);

// True when a file (not a directory) of that name exists.
bool OSFileExists(std::string_view FileName);

// True when a directory of that name exists.
bool OSDirectoryExists(std::string_view DirectoryName);

// Opens an existing file for reading (ReadOnly) or reading and writing. Exclusive denies every
// other open of the file; otherwise others may share it. A writable open of a file marked
// read-only fails (errno EACCES). Temporary and Hidden are accepted for the callers' sake; the
// file system has no such attributes.
TOSFileHandle OpenOSFile(std::string_view FileName, bool ReadOnly, bool Exclusive, bool Temporary,
                         bool Hidden);

// Creates a file for reading and writing with no sharing. A new name is created with O_EXCL; an
// existing file is emptied, but only once the exclusive share lock on it was obtained (fails with
// EBUSY while another handle has it open). A name reserved by ReserveOSTempFile is taken over.
// Temporary files are created private to the user (mode 0600) and never through a symbolic link.
TOSFileHandle CreateOSFile(std::string_view FileName, bool Temporary, bool Hidden);

bool CloseOSFile(TOSFileHandle Handle);

// The file system's name of an engine path (as the calls above resolve it: "\" becomes "/", the
// text becomes UTF-8, parts are looked up without regard to case, a missing last part is kept as
// written); false, with errno set, where they would fail. For a caller that makes and removes a
// file of its own under one name again and again, and so resolves it once.
bool NativeOSFileName(std::string_view FileName, std::string& Native);
// CreateOSFile of a file system name that must not exist yet (EEXIST when it does): no lookup,
// and no file replaced. A create fault of the fault source applies as to CreateOSFile.
TOSFileHandle CreateNewNativeOSFile(const std::string& Native);
// Removes the file system name Native of the file Handle holds with its exclusive share lock
// (so that no other handle has it open), then closes Handle; false, Handle closed all the same,
// when the name could not be removed.
bool DeleteHeldNativeOSFile(const std::string& Native, TOSFileHandle Handle);

// A file that several handles keep open between their turns at it (a table's journal, reused by
// every process that writes the table): opened by its file system name with no share lock, never
// through a symbolic link; with Create made where it does not exist (EEXIST where it does). A
// create fault of the fault source applies to the making.
TOSFileHandle OpenKeptNativeOSFile(const std::string& Native, bool Create);
// One handle's turn at such a file: its exclusive share lock, without waiting (EBUSY while any
// other handle has a share lock on it), and given back.
bool TakeOSFileTurn(TOSFileHandle Handle);
bool EndOSFileTurn(TOSFileHandle Handle);
// Marks the file as kept open through Handle, alongside every other handle that keeps it; with
// Sole only where no other handle keeps it (EBUSY otherwise), so that a file nobody keeps can be
// told from one that others still use. The mark goes with the handle.
bool MarkOSFileKept(TOSFileHandle Handle, bool Sole);
// Whether the file system name Native still names the file Handle has open.
bool NativeNamesOSFile(const std::string& Native, TOSFileHandle Handle);

// Deletes a file; fails with EBUSY while another handle has it open.
bool DeleteOSFile(std::string_view FileName);

// Renames a file; fails when the new name exists (EEXIST) or another handle has the file open.
bool RenameOSFile(std::string_view OldName, std::string_view NewName);

// Locks Length bytes at Offset without waiting: false at once when any of them is locked through
// another handle (errno EAGAIN) or through this handle already. Offset >= 0, Length >= 1 and
// Offset + Length - 1 <= 2^63 - 1. A handle opened read-only still locks for writing where the file
// allows it to be opened read-write; otherwise its locks are shared ones.
bool LockFileRegion(TOSFileHandle Handle, int64_t Offset, int64_t Length);

// Unlocks a range locked through this handle with exactly this offset and length; false (errno
// EINVAL) for any other range.
bool UnlockFileRegion(TOSFileHandle Handle, int64_t Offset, int64_t Length);

// Unlocks, with one system call, every range locked through this handle inside Length bytes at
// Offset. Those ranges must cover the bytes exactly, none reaching past either end; otherwise
// false (errno EINVAL) and nothing is unlocked, so no byte the handle does not hold is ever
// named to the system.
bool UnlockFileRegions(TOSFileHandle Handle, int64_t Offset, int64_t Length);

// Moves the handle's position; the new position, -1 on failure (unknown handle, or a position
// before the start of the file).
int64_t SeekOSFile(TOSFileHandle Handle, int32_t MoveMethod, int64_t Distance);

// Reads up to Buffer.size() bytes at the current position and moves past them: the number read,
// 0 at the end of the file, -1 on failure.
int64_t ReadOSFile(TOSFileHandle Handle, std::span<uint8_t> Buffer);

// Reads up to Buffer.size() bytes at Position and leaves the handle's position alone: the number
// read, 0 at the end of the file, -1 on failure.
int64_t ReadOSFileAt(TOSFileHandle Handle, int64_t Position, std::span<uint8_t> Buffer);

// A read-only view of the file's first Length bytes that follows every write to the file; null
// on failure. A byte of the view past the file's end once the file has shrunk cannot be read
// (the process would get a bus error), so the holder keeps the view within the file.
const uint8_t* MapOSFile(TOSFileHandle Handle, int64_t Length);
void UnmapOSFile(const uint8_t* View, int64_t Length);

// Writes Buffer at the current position and moves past it: the number written, -1 on failure. A
// write of no bytes ends the file at the current position, as the engine's files expect.
int64_t WriteOSFile(TOSFileHandle Handle, std::span<const uint8_t> Buffer);
// SeekOSFile to Position from the beginning, then WriteOSFile, as one call.
int64_t WriteOSFileAt(TOSFileHandle Handle, int64_t Position, std::span<const uint8_t> Buffer);
// Pieces one after another from Position on, end to end, as one write (a system call per
// thousand pieces): the number written, -1 on failure. The handle's position ends past them.
int64_t WriteOSFilePiecesAt(TOSFileHandle Handle, int64_t Position,
                            std::span<const std::span<const uint8_t>> Pieces);

// Ends the file at the current position.
bool TruncateOSFile(TOSFileHandle Handle);

// Has the system write the file's data to disk.
bool FlushOSFile(TOSFileHandle Handle);
// Has the system start writing the file's data to disk without waiting for it, so that the syncs
// of several files that follow overlap; only a hint, nothing is promised.
void StartOSFileWriteback(TOSFileHandle Handle);
// FlushOSFile of each of Handles, every file's disk writes started before the first sync waits.
// Every file is synced, whatever another's sync answers; the position in Handles of the first
// whose sync failed (errno as that sync left it), -1 when none did.
int32_t FlushOSFiles(std::span<const TOSFileHandle> Handles);

// The size of an open file, -1 on failure.
int64_t OSFileSize(TOSFileHandle Handle);

// The operations a test can make fail, to see how the engine meets a failing disk.
enum TOSFileOperation : int32_t { foWrite = 0, foFlush = 1, foRename = 2, foCreate = 3 };

// What a faulted call does instead of its work: fail with errno Error, or, for a write with
// ShortWrite set, write the first half of the bytes and report that count (a full disk met
// half-way). Error 0 without ShortWrite lets the call run.
struct TOSFileFault {
  int32_t Error = 0;
  bool ShortWrite = false;
};

// Tests may have each WriteOSFile, FlushOSFile, RenameOSFile and CreateOSFile ask a source
// first whether it fails; an empty function makes them run as always.
using TOSFileFaultSource = TOSFileFault (*)(TOSFileOperation Operation);
void SetFileFaultSource(TOSFileFaultSource Source);

// Whether FlushOSFile waits for the disk (the default). Tests of the program above the engine
// turn it off: what a flush makes durable shows only after a power cut, which no test makes,
// and each flush waits on the disk. An injected flush fault still fails the call.
void SetOSFileFlushReachesDisk(bool ReachesDisk);

// Clears Names and adds the names (without folder) of the files matching Mask, a path whose last
// part may hold "*" (any run of characters) and "?" (one character), matched without regard to
// case. Directories are left out, read-only files kept. Without WithExtension, the part from the
// last "." is removed. Names come sorted without regard to case.
void ListFileNames(std::vector<std::string>& Names, std::string_view Mask, bool WithExtension);

// True when Name matches Mask ("*" any run, "?" one character), without regard to case.
bool MatchesFileMask(std::string_view Name, std::string_view Mask);

// ---------------------------------------------------------------------------------------------
// Temporary folder and names

// The temporary folder ($TMPDIR, else "/tmp"), ending with "/".
std::string GetTempDirectory();

// Reserves a temporary file name by creating the empty file with O_EXCL (never through a symbolic
// link, mode 0600). False when the name exists already. The caller's later CreateOSFile of the
// name takes the reserved file over instead of failing; DeleteOSFile gives the reservation up.
bool ReserveOSTempFile(std::string_view FileName);

// ---------------------------------------------------------------------------------------------
// Process, thread and time

std::string GetCurrentDirectoryPath();  // ends without a separator, as the system gives it
std::string GetComputerNameText();      // the host name, at most 15 characters
uint32_t CurrentProcessID();
uint32_t CurrentThreadID();

// Milliseconds of a monotonic clock, truncated to 32 bits (wraps after about 49.7 days).
uint32_t TickCount();
// Later - Earlier, correct across one wrap of the counter.
inline uint32_t TickDifference(uint32_t Earlier, uint32_t Later) {
  return Later - Earlier;
}

// Tests may replace the tick source; an empty function restores the system clock.
using TTickSource = uint32_t (*)();
void SetTickSource(TTickSource Source);
// A test's tick source is in use: a wait until a time of that clock cannot be a wait of real time.
bool TickSourceReplaced();

// Gives up the rest of the time slice.
void YieldThread();
// Sleeps the calling thread for Milliseconds.
void SleepThread(uint32_t Milliseconds);

// The current UTC time as a date-time (days since 1899-12-30).
double CurrentUTCDateTime();

// ---------------------------------------------------------------------------------------------
// Console

// Reads a line of standard input into Line without its line end; at a terminal the prompt goes
// to standard error and the typed text is not echoed. False at the end of the input.
bool ReadStandardInputSecret(std::string_view Prompt, std::string& Line);

// ---------------------------------------------------------------------------------------------
// Errors

// The calling thread's last operating-system error (errno).
int32_t LastOSError();
// The system's text for an error number.
std::string SystemErrorMessage(int32_t Code);

// ---------------------------------------------------------------------------------------------
// Interlocked counters (single locked instructions)

// Stores NewValue when Target equals Comparand; returns the value found.
int32_t AtomicCompareExchange(std::atomic<int32_t>& Target, int32_t NewValue, int32_t Comparand);
int32_t AtomicIncrement(std::atomic<int32_t>& Target);  // the new value
int32_t AtomicDecrement(std::atomic<int32_t>& Target);  // the new value

// ---------------------------------------------------------------------------------------------
// Locale identifiers (Windows LCIDs)

uint32_t MakeLocaleID(uint16_t LanguageID, uint16_t SortID);
uint16_t MakeLanguageID(uint8_t PrimaryLanguage, uint8_t SubLanguage);
uint16_t PrimaryLanguageOf(uint16_t LanguageID);
uint16_t SubLanguageOf(uint16_t LanguageID);
// True when the locale id names a locale this computer can collate by.
bool IsInstalledLocale(uint32_t LocaleID);

// ---------------------------------------------------------------------------------------------
// Synchronisation

// Timeout that never runs out.
inline constexpr uint32_t INFINITE_TIMEOUT = 0xFFFFFFFFu;

// Results of the waits of events and semaphores.
enum TCairnWaitResult : int32_t { wrAbandoned = 0, wrSignaled = 1, wrTimeout = 2, wrFailed = 3 };

// In-process mutual exclusion, re-entrant for the owning thread.
class TCairnCriticalSection : public TCairnBaseObject {
 public:
  TCairnCriticalSection() = default;
  TCairnCriticalSection(const TCairnCriticalSection&) = delete;
  TCairnCriticalSection& operator=(const TCairnCriticalSection&) = delete;

  void Enter() { FHandle.lock(); }
  void Leave() { FHandle.unlock(); }
  bool TryEnter() { return FHandle.try_lock(); }

  // So that std::lock_guard and std::unique_lock work on it.
  void lock() { Enter(); }
  void unlock() { Leave(); }

 private:
  std::recursive_mutex FHandle;
};

// An auto-reset event, initially not signalled: Signal releases one waiting thread, or lets the
// next wait return at once.
class TCairnEvent : public TCairnBaseObject {
 public:
  TCairnEvent() = default;
  TCairnEvent(const TCairnEvent&) = delete;
  TCairnEvent& operator=(const TCairnEvent&) = delete;

  void Signal();
  // Timeout in ms, INFINITE_TIMEOUT (or -1) for no limit.
  TCairnWaitResult WaitFor(uint32_t Timeout);

 private:
  std::mutex FMutex;
  std::condition_variable FCondition;
  bool FSignaled = false;
};

// A counting semaphore with a maximum count.
class TCairnSemaphore : public TCairnBaseObject {
 public:
  TCairnSemaphore(int32_t AInitialCount, int32_t AMaxCount);
  TCairnSemaphore(const TCairnSemaphore&) = delete;
  TCairnSemaphore& operator=(const TCairnSemaphore&) = delete;

  // Raises the count by one; false when it is at its maximum already.
  bool Release();
  // Timeout in ms, INFINITE_TIMEOUT for no limit.
  TCairnWaitResult WaitFor(uint32_t Timeout);

 private:
  std::mutex FMutex;
  std::condition_variable FCondition;
  int32_t FCount;
  int32_t FMaxCount;
};

}  // namespace cairn
