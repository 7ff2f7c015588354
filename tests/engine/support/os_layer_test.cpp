/*
 * Exercises the operating system layer against real files, threads, a child process and the system
 * clock. Each file test gets its own temporary directory from the fixture, which remembers handles
 * passed through Keep or Open and closes them before the directory is removed. Failing calls are
 * checked by their result and often by errno, which has to be looked at before another call can
 * change it. The tests without the fixture cover masks, identifiers, ticks, atomic counters and
 * the synchronization objects.
 */
#include "engine/support/os_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

namespace cairn {
namespace {

namespace fs = std::filesystem;

class OSLayerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and afterwards
    // pattern holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "oslayer-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    FDir = pattern;
  }
  void TearDown() override {
    // Handles are closed first so that no test leaves files open or locked. The error code
    // overloads keep a failed cleanup from throwing.
    for (TOSFileHandle h : FHandles) CloseOSFile(h);
    std::error_code ec;
    fs::permissions(FDir, fs::perms::owner_all, ec);
    fs::remove_all(FDir, ec);
  }
  std::string Path(const std::string& name) const { return (FDir / name).string(); }
  // Bypasses the layer under test, so the name is used exactly as spelled. The temporary stream
  // closes at the end of the statement, leaving the bytes written and no descriptor open.
  void WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Registers a handle for TearDown and returns it. An invalid handle passes through unregistered,
  // so calls that are expected to fail can be wrapped too.
  TOSFileHandle Keep(TOSFileHandle h) {
    if (h != INVALID_OS_FILE_HANDLE) FHandles.push_back(h);
    return h;
  }
  TOSFileHandle Open(const std::string& name, bool readOnly = false, bool exclusive = false) {
    return Keep(OpenOSFile(Path(name), readOnly, exclusive, false, false));
  }
  // The handle is forgotten before it is closed; otherwise TearDown would close the same number
  // again, when it may already stand for another file.
  void Close(TOSFileHandle h) {
    std::erase(FHandles, h);
    EXPECT_TRUE(CloseOSFile(h));
  }

  fs::path FDir;
  std::vector<TOSFileHandle> FHandles;
};

constexpr int64_t kTop = std::numeric_limits<int64_t>::max();  // the top of the lock byte range

TEST_F(OSLayerFiles, RegionLocksConflictBetweenHandlesOfOneProcess) {
  WriteFile("t.dat", "data");
  // Classic POSIX record locks belong to the process and would let these two handles lock the same
  // bytes, so the layer has to tell handles apart.
  TOSFileHandle a = Open("t.dat"), b = Open("t.dat");
  ASSERT_NE(a, INVALID_OS_FILE_HANDLE);
  ASSERT_NE(b, INVALID_OS_FILE_HANDLE);

  EXPECT_TRUE(LockFileRegion(a, 100, 10));
  EXPECT_FALSE(LockFileRegion(b, 105, 10));  // overlaps a's range
  EXPECT_FALSE(LockFileRegion(b, 90, 11));   // touches its first byte
  EXPECT_TRUE(LockFileRegion(b, 110, 5));    // just after it
  EXPECT_TRUE(LockFileRegion(a, kTop, 1));   // the last lockable byte
  // Covers kTop - 9 to kTop and so meets a's single byte at the very end. The next range stops at
  // kTop - 1 and is granted.
  EXPECT_FALSE(LockFileRegion(b, kTop - 9, 10));
  EXPECT_TRUE(LockFileRegion(b, kTop - 1000, 1000));

  EXPECT_TRUE(UnlockFileRegion(a, 100, 10));
  EXPECT_TRUE(LockFileRegion(b, 100, 10));  // free for the other handle now
}

TEST_F(OSLayerFiles, RegionLocksOfOneHandleFollowTheLockedRangeList) {
  WriteFile("t.dat", "data");
  TOSFileHandle a = Open("t.dat");
  ASSERT_TRUE(LockFileRegion(a, 1000, 100));

  // Locks do not nest or merge, even for the handle that already holds them.
  EXPECT_FALSE(LockFileRegion(a, 1000, 100));  // the same range again
  EXPECT_FALSE(LockFileRegion(a, 1099, 1));    // its last byte
  // Bytes 0 to 1000, of which only the last is taken.
  EXPECT_FALSE(LockFileRegion(a, 0, 1001));    // reaching into it
  EXPECT_TRUE(LockFileRegion(a, 1100, 1));     // adjacent is fine

  EXPECT_FALSE(UnlockFileRegion(a, 5000, 1));  // never locked
  EXPECT_EQ(errno, EINVAL);
  EXPECT_FALSE(UnlockFileRegion(a, 1000, 50));   // only part of a range
  // Bytes 1000 to 1100 are all held, but as two locks. UnlockFileRegion wants one range exactly as
  // it was locked; joining neighbours is left to UnlockFileRegions.
  EXPECT_FALSE(UnlockFileRegion(a, 1000, 101));  // more than a range
  EXPECT_TRUE(UnlockFileRegion(a, 1000, 100));
  EXPECT_FALSE(UnlockFileRegion(a, 1000, 100));  // twice
  EXPECT_TRUE(UnlockFileRegion(a, 1100, 1));
}

// A run of one-byte locks goes with one unlock; a range the handle does not hold byte for byte
// is refused whole, so nothing it does not hold is named to the system.
TEST_F(OSLayerFiles, UnlockingARunReleasesExactlyTheLocksInsideIt) {
  WriteFile("t.dat", "data");
  TOSFileHandle a = Open("t.dat"), b = Open("t.dat");
  // Six separate one-byte locks that fill the range up to the top byte.
  for (int64_t offset : {kTop - 5, kTop - 4, kTop - 3, kTop - 2, kTop - 1, kTop})
    ASSERT_TRUE(LockFileRegion(a, offset, 1));
  ASSERT_TRUE(LockFileRegion(a, 100, 10));
  ASSERT_TRUE(LockFileRegion(a, 110, 1));
  ASSERT_TRUE(LockFileRegion(a, 120, 1));

  struct TRefused {
    int64_t Offset, Length;
  };
  // Each run contains a byte that a does not hold or cuts through a lock. For example {95, 16}
  // covers 95 to 110, where 100 to 110 are held but 95 to 99 are not.
  for (TRefused run : {TRefused{kTop - 6, 7},   // one byte below the run is not held
                       TRefused{95, 16},        // starts before the first range
                       TRefused{100, 21},       // a gap at 111..119
                       TRefused{105, 6},        // cuts 100..109 in two
                       TRefused{100, 5},        // likewise, from its start
                       TRefused{5000, 1},       // nothing there
                       TRefused{kTop, 2}}) {    // past the top byte
    EXPECT_FALSE(UnlockFileRegions(a, run.Offset, run.Length)) << run.Offset;
    EXPECT_EQ(errno, EINVAL);
  }
  // Refusals changed nothing: every byte is still a's.
  EXPECT_FALSE(LockFileRegion(b, kTop - 5, 6));
  EXPECT_FALSE(LockFileRegion(b, 100, 1));
  EXPECT_FALSE(LockFileRegion(b, 120, 1));

  // Offset plus length is one more than int64_t can hold, so a run that ends on the top byte must
  // be accepted without forming that sum in the signed type.
  EXPECT_TRUE(UnlockFileRegions(a, kTop - 5, 6));
  EXPECT_TRUE(UnlockFileRegions(a, 100, 11));  // a ten-byte range and the byte after it
  EXPECT_TRUE(LockFileRegion(b, kTop - 5, 6));
  EXPECT_TRUE(LockFileRegion(b, 100, 11));
  EXPECT_FALSE(LockFileRegion(b, 120, 1));  // outside both runs
  // a's list forgot the run: it can lock those bytes again once b lets go.
  EXPECT_FALSE(UnlockFileRegion(a, kTop, 1));
  // b took the six bytes as one range, so a single exact unlock gives them back.
  ASSERT_TRUE(UnlockFileRegion(b, kTop - 5, 6));
  EXPECT_TRUE(LockFileRegion(a, kTop - 2, 1));
  EXPECT_TRUE(UnlockFileRegions(a, 120, 1));
  EXPECT_TRUE(LockFileRegion(b, 120, 1));
}

TEST_F(OSLayerFiles, RegionLockArgumentsOutsideTheByteRangeFail) {
  WriteFile("t.dat", "data");
  TOSFileHandle a = Open("t.dat");
  EXPECT_FALSE(LockFileRegion(a, -1, 1));
  EXPECT_FALSE(LockFileRegion(a, 0, 0));
  // A length of 1 at this offset is valid, as other tests show; it is the second byte that does
  // not exist.
  EXPECT_FALSE(LockFileRegion(a, kTop, 2));  // would pass the top byte
  // This number is not an open handle, which is reported as EBADF rather than as a bad range.
  EXPECT_FALSE(LockFileRegion(12345, 0, 1));
  EXPECT_EQ(errno, EBADF);
}

TEST_F(OSLayerFiles, RegionLocksConflictWithAnotherProcess) {
  WriteFile("t.dat", "data");
  TOSFileHandle a = Open("t.dat");
  ASSERT_TRUE(LockFileRegion(a, 500, 10));
  std::string path = Path("t.dat");

  // A forked child inherits descriptors that share the parent's open file, so it has to open its
  // own handle to count as a rival.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's own handle: the parent's range is refused at once, the rest is free.
    TOSFileHandle c = OpenOSFile(path, false, false, false, false);
    // Carries the failing step back to the parent as the exit status: 10 for the open, 11 for an
    // overlap that was granted, 12 for a free range that was refused. Leaving through _exit keeps
    // the child from running TearDown and deleting the parent's directory.
    int code = 0;
    if (c == INVALID_OS_FILE_HANDLE)
      code = 10;
    else if (LockFileRegion(c, 505, 1))
      code = 11;
    else if (!LockFileRegion(c, 510, 10))
      code = 12;
    ::_exit(code);
  }
  int status = 0;
  // Waiting also guarantees that the child has ended and its handle is closed before its old range
  // is tried below.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The child's locks went with its handle.
  TOSFileHandle b = Open("t.dat");
  EXPECT_TRUE(LockFileRegion(b, 510, 10));
}

TEST_F(OSLayerFiles, ReadOnlyHandlesLockAndRefuseWrites) {
  WriteFile("t.dat", "abc");
  TOSFileHandle r = Open("t.dat", true), w = Open("t.dat");
  ASSERT_NE(r, INVALID_OS_FILE_HANDLE);
  // A lock taken through a read-only handle must still shut out a writer, although a POSIX write
  // lock needs a descriptor that is open for writing.
  EXPECT_TRUE(LockFileRegion(r, 0, 1));
  EXPECT_FALSE(LockFileRegion(w, 0, 1));
  const uint8_t x[1] = {'x'};
  EXPECT_EQ(WriteOSFile(r, x), -1);
  EXPECT_FALSE(TruncateOSFile(r));
  EXPECT_EQ(ReadFile("t.dat"), "abc");
}

TEST_F(OSLayerFiles, ReadWriteSeekAndTruncate) {
  TOSFileHandle h = Keep(CreateOSFile(Path("f.dat"), false, false));
  ASSERT_NE(h, INVALID_OS_FILE_HANDLE);
  const std::string text = "0123456789";
  EXPECT_EQ(WriteOSFile(h, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
            10);
  // Moving by zero from the current position is the way to ask where the handle stands.
  EXPECT_EQ(SeekOSFile(h, soFromCurrent, 0), 10);

  uint8_t buf[8] = {};
  EXPECT_EQ(ReadOSFile(h, buf), 0);  // at the end: 0, not a failure
  // Three bytes before the end of ten is position 7, which leaves "789" to read into a buffer of
  // eight.
  EXPECT_EQ(SeekOSFile(h, soFromEnd, -3), 7);
  EXPECT_EQ(ReadOSFile(h, buf), 3);  // only what is left
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "789");
  EXPECT_EQ(SeekOSFile(h, soFromBeginning, -1), -1);  // before the start
  EXPECT_EQ(SeekOSFile(h, soFromCurrent, 0), 10);     // position unchanged

  EXPECT_EQ(SeekOSFile(h, soFromBeginning, 4), 4);
  EXPECT_EQ(WriteOSFile(h, std::span<const uint8_t>()), 0);  // a zero-byte write ends the file here
  EXPECT_EQ(OSFileSize(h), 4);
  // Truncation cuts at the current position, so this seek decides that "01" remains.
  EXPECT_EQ(SeekOSFile(h, soFromBeginning, 2), 2);
  EXPECT_TRUE(TruncateOSFile(h));
  EXPECT_TRUE(FlushOSFile(h));
  EXPECT_EQ(OSFileSize(h), 2);
  Close(h);
  EXPECT_EQ(ReadFile("f.dat"), "01");
  // The handle was closed two lines up, so a second close has to report failure.
  EXPECT_FALSE(CloseOSFile(h));
}

TEST_F(OSLayerFiles, ShareModes) {
  WriteFile("s.dat", "x");
  TOSFileHandle shared1 = Open("s.dat"), shared2 = Open("s.dat", true);
  ASSERT_NE(shared1, INVALID_OS_FILE_HANDLE);
  ASSERT_NE(shared2, INVALID_OS_FILE_HANDLE);
  // An exclusive open fails while any other handle is open, even a shared one, and reports EBUSY.
  // Once both are closed the same call succeeds.
  EXPECT_EQ(Open("s.dat", false, true), INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(errno, EBUSY);
  Close(shared1);
  Close(shared2);

  TOSFileHandle exclusive = Open("s.dat", false, true);
  ASSERT_NE(exclusive, INVALID_OS_FILE_HANDLE);
  // Exclusive means no other handle at all, not even one that only reads.
  EXPECT_EQ(Open("s.dat", true), INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(errno, EBUSY);
  Close(exclusive);

  // A file marked read-only: a writable open is refused, an exclusive read-only one is not.
  ::chmod(Path("s.dat").c_str(), 0444);
  EXPECT_EQ(FileIsReadOnly(Path("s.dat")), 1);
  EXPECT_EQ(Open("s.dat"), INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(errno, EACCES);
  // Exclusive access does not require write access, and it still keeps the next reader out.
  TOSFileHandle ro = Open("s.dat", true, true);
  EXPECT_NE(ro, INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(Open("s.dat", true), INVALID_OS_FILE_HANDLE);
}

TEST_F(OSLayerFiles, CreateNeverEmptiesAFileThatIsOpen) {
  WriteFile("c.dat", "keep me");
  TOSFileHandle reader = Open("c.dat", true);
  ASSERT_NE(reader, INVALID_OS_FILE_HANDLE);
  // The check for other handles must come before the file is emptied. Opening with truncation
  // first would destroy "keep me" and only then find the reader.
  EXPECT_EQ(CreateOSFile(Path("c.dat"), false, false), INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(errno, EBUSY);
  EXPECT_EQ(ReadFile("c.dat"), "keep me");
  Close(reader);

  TOSFileHandle created = Keep(CreateOSFile(Path("c.dat"), false, false));
  ASSERT_NE(created, INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(OSFileSize(created), 0);                       // replaced once nobody had it open
  EXPECT_EQ(Open("c.dat", true), INVALID_OS_FILE_HANDLE);  // a created file is not shared
}

TEST_F(OSLayerFiles, DeleteAndRename) {
  WriteFile("a.dat", "A");
  WriteFile("b.dat", "B");
  // A plain POSIX rename would silently replace b.dat; here an existing target makes the call fail
  // with EEXIST.
  EXPECT_FALSE(RenameOSFile(Path("a.dat"), Path("b.dat")));  // never replaces
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile("b.dat"), "B");

  // Even a read-only handle blocks both renaming and deleting. POSIX alone would allow either.
  TOSFileHandle h = Open("a.dat", true);
  EXPECT_FALSE(RenameOSFile(Path("a.dat"), Path("c.dat")));
  EXPECT_FALSE(DeleteOSFile(Path("a.dat")));
  EXPECT_EQ(errno, EBUSY);
  Close(h);

  EXPECT_TRUE(RenameOSFile(Path("a.dat"), Path("c.dat")));
  EXPECT_EQ(ReadFile("c.dat"), "A");
  EXPECT_FALSE(OSFileExists(Path("a.dat")));
  EXPECT_TRUE(DeleteOSFile(Path("c.dat")));
  EXPECT_FALSE(OSFileExists(Path("c.dat")));
  EXPECT_FALSE(DeleteOSFile(Path("c.dat")));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(OSLayerFiles, FileQueries) {
  // Cleared so that the ENOENT below can only come from the calls that follow.
  errno = 0;
  // Three answers are possible: 1 for read-only, 0 for writable and -1 when the file cannot be
  // found.
  EXPECT_EQ(FileIsReadOnly(Path("missing.dat")), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(OSFileAge(Path("missing.dat")), -1);
  EXPECT_EQ(OpenOSFile(Path("missing.dat"), false, false, false, false), INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(errno, ENOENT);

  fs::create_directory(FDir / "sub");
  // A directory does not count as a file, so it neither exists as one nor has an age.
  EXPECT_FALSE(OSFileExists(Path("sub")));
  EXPECT_TRUE(OSDirectoryExists(Path("sub")));
  EXPECT_EQ(OSFileAge(Path("sub")), -1);

  WriteFile("w.dat", "x");
  EXPECT_EQ(FileIsReadOnly(Path("w.dat")), 0);
  EXPECT_TRUE(OSFileExists(Path("w.dat")));
  int32_t age = OSFileAge(Path("w.dat"));
  ASSERT_NE(age, -1);
  // The age packs a DOS date: years since 1980 from bit 25 up and the month in the four bits from
  // 21, so 2024 is stored as 44. From 2044 on the top bit is set and the int32_t turns negative,
  // hence the unsigned copy before shifting.
  uint32_t dos = static_cast<uint32_t>(age);
  EXPECT_GE((dos >> 25) + 1980, 2024u);
  EXPECT_LE(((dos >> 21) & 0xF), 12u);

  // Before 1980 there is no DOS date, but the file still exists.
  struct timespec times[2] = {{0, 0}, {86400, 0}};
  // The second entry is the modification time, 86400 seconds after the epoch or 2 January 1970. A
  // result of -1 therefore does not prove that a file is missing; OSFileExists answers that.
  ASSERT_EQ(::utimensat(AT_FDCWD, Path("w.dat").c_str(), times, 0), 0);
  EXPECT_EQ(OSFileAge(Path("w.dat")), -1);
  EXPECT_TRUE(OSFileExists(Path("w.dat")));
}

TEST_F(OSLayerFiles, NamesIgnoreCaseAndTakeBackslashes) {
  fs::create_directory(FDir / "Data");
  WriteFile("Data/Config.DAT", "cfg");
  // The directory part is matched without regard to case as well, not just the file name.
  TOSFileHandle h =
      Keep(OpenOSFile(FDir.string() + "\\data\\CONFIG.dat", true, false, false, false));
  ASSERT_NE(h, INVALID_OS_FILE_HANDLE);
  uint8_t buf[3];
  EXPECT_EQ(ReadOSFile(h, buf), 3);
  EXPECT_TRUE(OSFileExists(Path("DATA/config.dat")));

  // Creating under another case replaces the existing file instead of adding a second one.
  Close(h);
  // The handle above had to be closed first, since creating over an open file is refused. The file
  // keeps its old spelling, Config.DAT, as the listing shows.
  TOSFileHandle c = Keep(CreateOSFile(Path("data/config.dat"), false, false));
  ASSERT_NE(c, INVALID_OS_FILE_HANDLE);
  std::vector<std::string> names;
  ListFileNames(names, Path("Data/*"), true);
  EXPECT_EQ(names, std::vector<std::string>{"Config.DAT"});

  // Two entries that differ only in case make the name ambiguous.
  WriteFile("Data/x.dat", "1");
  WriteFile("Data/X.DAT", "2");
  // The requested spelling equals neither entry, so there is no exact match to prefer and the open
  // fails.
  EXPECT_EQ(OpenOSFile(Path("data/x.Dat"), true, false, false, false), INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(errno, EEXIST);
}

TEST_F(OSLayerFiles, EngineTextNamesAreStoredAsUtf8) {
  const std::string name = "Caf\xE9.dat";  // Windows-1252 e acute
  TOSFileHandle h = Keep(CreateOSFile(Path(name), false, false));
  ASSERT_NE(h, INVALID_OS_FILE_HANDLE);
  // Looks at the disk through std::filesystem, so it sees the stored UTF-8 name and not one
  // converted back by the layer.
  EXPECT_TRUE(fs::exists(FDir / u8"Café.dat"));
  std::vector<std::string> names;
  // Matching has to fold case beyond ASCII, since 0xC9 and 0xE9 are the two cases of one letter.
  // The name comes back in Windows-1252, here without its extension.
  ListFileNames(names, Path("CAF\xC9*"), false);  // upper-case E acute in the mask
  EXPECT_EQ(names, std::vector<std::string>{"Caf\xE9"});
}

TEST_F(OSLayerFiles, ListFileNamesKeepsReadOnlyFilesAndSkipsFolders) {
  WriteFile("b.dat", "");
  WriteFile("A.DAT", "");
  WriteFile("c.idx", "");
  WriteFile("noext", "");
  ::chmod(Path("b.dat").c_str(), 0444);
  // Matches the mask *.dat by name, but is a folder and must stay out of the list.
  fs::create_directory(FDir / "d.dat");
  // Shows that the call replaces earlier contents instead of adding to them.
  std::vector<std::string> names = {"stale"};
  ListFileNames(names, Path("*.dat"), true);
  EXPECT_EQ(names, (std::vector<std::string>{"A.DAT", "b.dat"}));
  // The mask *.* also takes "noext", which has no dot, as Windows does. With false as the last
  // argument the extensions are cut off, so c.idx becomes "c".
  ListFileNames(names, Path("*.*"), false);
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c", "noext"}));
  ListFileNames(names, Path("nothing-*"), true);
  EXPECT_TRUE(names.empty());
}

// A "?" needs exactly one character, so tble.dat fails t?ble.*, while "*" may stand for nothing.
// In a.b.c against *.c the star has to run past the first dot, so a matcher that settles for the
// first ".", then compares the rest, would fail. The whole name must be used up: abcd does not
// match abc.
TEST(OSLayer, MatchesFileMask) {
  struct Case {
    const char* name;
    const char* mask;
    bool match;
  } cases[] = {
      {"table.dat", "*.dat", true},
      {"TABLE.DAT", "*.dat", true},
      {"table.idx", "*.dat", false},
      {"table.dat", "t?ble.*", true},
      {"tble.dat", "t?ble.*", false},
      {"abc", "*", true},
      {"", "*", true},
      {"abc", "a*b*c", true},
      {"abxc", "a*b*c*d", false},
      {"a.b.c", "*.c", true},
      {"abc", "abcd", false},
      {"abcd", "abc", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesFileMask(c.name, c.mask), c.match) << c.name << " / " << c.mask;
}

TEST_F(OSLayerFiles, ReservedTemporaryNamesAreTakenOverByCreate) {
  // Adjacent literals are joined, so the name is 123450.dat.
  std::string name = Path(
      "12345"
      "0.dat");
  ASSERT_TRUE(ReserveOSTempFile(name));
  EXPECT_TRUE(OSFileExists(name));
  EXPECT_FALSE(ReserveOSTempFile(name));  // already taken
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  // Only the owner may read or write the file, whatever permissions the directory has.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The reserved file already exists, yet a temporary create takes it over instead of failing.
  TOSFileHandle h = Keep(CreateOSFile(name, true, false));
  EXPECT_NE(h, INVALID_OS_FILE_HANDLE);

  // A temporary file is never created through a symbolic link planted under its name.
  std::string target = Path("victim");
  WriteFile("victim", "precious");
  fs::create_symlink(target, Path("link.tmp"));
  EXPECT_EQ(CreateOSFile(Path("link.tmp"), true, false), INVALID_OS_FILE_HANDLE);
  EXPECT_EQ(ReadFile("victim"), "precious");
}

TEST(OSLayer, TempDirectoryEndsWithSeparator) {
  std::string dir = GetTempDirectory();
  ASSERT_FALSE(dir.empty());
  // Callers can append a file name directly.
  EXPECT_EQ(dir.back(), '/');
  EXPECT_TRUE(OSDirectoryExists(dir));
}

TEST(OSLayer, ProcessAndTime) {
  EXPECT_EQ(CurrentProcessID(), static_cast<uint32_t>(::getpid()));
  uint32_t mainThread = CurrentThreadID(), otherThread = 0;
  // The temporary thread is joined within the statement, so otherThread is set before the
  // comparison reads it.
  std::thread([&] { otherThread = CurrentThreadID(); }).join();
  EXPECT_NE(mainThread, otherThread);
  std::string host = GetComputerNameText();
  EXPECT_LE(host.size(), 15u);
  // The host name must come without its domain part.
  EXPECT_EQ(host.find('.'), std::string::npos);
  EXPECT_FALSE(GetCurrentDirectoryPath().empty());

  // Unsigned subtraction wraps modulo 2^32: 0x10 minus 0xFFFFFFF0 gives 0x20, the 32 ticks that
  // really passed.
  EXPECT_EQ(TickDifference(0xFFFFFFF0u, 0x10u), 0x20u);  // across the wrap
  EXPECT_EQ(TickDifference(100, 350), 250u);
  SetTickSource([]() -> uint32_t { return 42; });
  EXPECT_EQ(TickCount(), 42u);
  // Null brings the real clock back. Without this the source would go on answering 42, and the
  // sleep below would seem to take no time.
  SetTickSource(nullptr);
  uint32_t t0 = TickCount();
  SleepThread(2);
  // Asks for one tick although two were slept, which leaves room for rounding in the clock.
  EXPECT_GE(TickDifference(t0, TickCount()), 1u);

  // The value is a count of days from 30 December 1899 with the time as its fraction. The upper
  // bound falls early in 2119, so a value in seconds would be caught.
  double now = CurrentUTCDateTime();
  EXPECT_GT(now, 45292.0);  // after 2024-01-01
  EXPECT_LT(now, 80000.0);
}

TEST(OSLayer, SystemErrorMessageAndLastError) {
  EXPECT_EQ(SystemErrorMessage(ENOENT), "No such file or directory");
  // Sets errno directly, in place of a failing system call.
  errno = EACCES;
  EXPECT_EQ(LastOSError(), EACCES);
}

TEST(OSLayer, AtomicCounters) {
  std::atomic<int32_t> v{5};
  // The arguments are the target, the new value and the expected old value. The result is the
  // value found, so a swap has happened only when it equals the third argument.
  EXPECT_EQ(AtomicCompareExchange(v, 9, 4), 5);  // no match: unchanged
  EXPECT_EQ(v.load(), 5);
  EXPECT_EQ(AtomicCompareExchange(v, 9, 5), 5);
  EXPECT_EQ(v.load(), 9);
  // Increment and decrement return the new value, unlike the exchange above.
  EXPECT_EQ(AtomicIncrement(v), 10);
  EXPECT_EQ(AtomicDecrement(v), 9);
}

TEST(OSLayer, LocaleIdentifiers) {
  // The sublanguage sits above the ten bits of the primary language: 0x01 shifted left by 10, plus
  // 0x09, is 0x0409.
  EXPECT_EQ(MakeLanguageID(0x09, 0x01), 0x0409);  // English (United States)
  EXPECT_EQ(MakeLanguageID(0x07, 0x01), 0x0407);
  // The sort order goes into the bits from 16 up, so 1 adds 0x10000.
  EXPECT_EQ(MakeLocaleID(0x0407, 1), 0x10407u);  // German phone book
  EXPECT_EQ(PrimaryLanguageOf(0x0809), 0x09);
  EXPECT_EQ(SubLanguageOf(0x0809), 0x02);
  // 1033 is 0x0409 in decimal.
  EXPECT_TRUE(IsInstalledLocale(1033));
  EXPECT_TRUE(IsInstalledLocale(0x0407));
  EXPECT_FALSE(IsInstalledLocale(0));
  EXPECT_FALSE(IsInstalledLocale(0x7FFF));
}

TEST(OSLayerSync, EventIsAutoReset) {
  TCairnEvent event;
  EXPECT_EQ(event.WaitFor(0), wrTimeout);
  event.Signal();
  EXPECT_EQ(event.WaitFor(0), wrSignaled);
  EXPECT_EQ(event.WaitFor(0), wrTimeout);  // the wait consumed the signal

  std::thread signaller([&] { event.Signal(); });
  // It does not matter which thread gets there first: an early signal is kept until a wait takes
  // it.
  EXPECT_EQ(event.WaitFor(INFINITE_TIMEOUT), wrSignaled);
  signaller.join();
}

TEST(OSLayerSync, SemaphoreCountsToItsMaximum) {
  // Starts with a count of 1 and a maximum of 2, so the first wait succeeds and the second finds
  // nothing left.
  TCairnSemaphore sem(1, 2);
  EXPECT_EQ(sem.WaitFor(0), wrSignaled);
  EXPECT_EQ(sem.WaitFor(0), wrTimeout);
  EXPECT_TRUE(sem.Release());
  EXPECT_TRUE(sem.Release());
  EXPECT_FALSE(sem.Release());  // at its maximum
  // The refused release left the count at 2: two waits succeed and the third times out.
  EXPECT_EQ(sem.WaitFor(0), wrSignaled);
  EXPECT_EQ(sem.WaitFor(0), wrSignaled);
  EXPECT_EQ(sem.WaitFor(1), wrTimeout);

  std::thread releaser([&] { sem.Release(); });
  EXPECT_EQ(sem.WaitFor(INFINITE_TIMEOUT), wrSignaled);
  releaser.join();
}

TEST(OSLayerSync, CriticalSectionIsReentrantAndExcludesOthers) {
  TCairnCriticalSection section;
  section.Enter();
  section.Enter();  // the owner enters again
  // Starts as true so that the check below fails unless the other thread really was turned away.
  bool otherGotIn = true;
  // The attempt needs another thread, since the owner itself would simply be let in again.
  std::thread([&] { otherGotIn = section.TryEnter(); }).join();
  EXPECT_FALSE(otherGotIn);
  // Each Enter needs its own Leave; after only one, the section would still be held.
  section.Leave();
  section.Leave();
  std::thread([&] {
    otherGotIn = section.TryEnter();
    // The section has to be left by the thread that entered it, before that thread ends.
    if (otherGotIn) section.Leave();
  }).join();
  EXPECT_TRUE(otherGotIn);
}

}  // namespace
}  // namespace cairn
