// The engine manager: settings, lock layout, signature, the registry of shared files and its
// file services, temporary names, file listings and sessions.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <set>
#include <thread>

#include "engine/storage/database_manager.h"
#include "engine/storage/engine_file.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/file.h"
#include "engine/storage/session_manager.h"
#include "storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TTempDirectory;

// The file services answer with a number that is either a handle or 0 on success, or an error code
// with its sign turned on failure. One comparison therefore tells both that a call failed and why.
// The cast to a signed type comes first so that the minus works on a signed number.
constexpr int32_t kDenied = -static_cast<int32_t>(CAIRN_OSEACCES);
constexpr int32_t kMissing = -static_cast<int32_t>(CAIRN_OSENOENT);

// Writes each byte as two lowercase digits, high half first, so the byte 0x90 becomes "90". MD5
// test vectors are usually given in this form, so a digest can be compared with one as text.
std::string DigestHex(const TMD5Digest& Digest) {
  static const char* hex = "0123456789abcdef";
  std::string text;
  for (uint8_t b : Digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

// Copies the list in its own order, so that comparing the result with a vector checks the order of
// the entries as well as which ones are there.
std::vector<std::string> Items(const TStringList& List) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < List.Count(); ++i) items.push_back(List.Get(i));
  return items;
}

// The values are read before Initialize is called, so they come from construction alone.
TEST(EngineManagerSettings, DefaultsAreThoseOfAClientEngine) {
  TCairnEngineManager manager;
  EXPECT_FALSE(manager.Initialized());
  EXPECT_FALSE(manager.IsServer());
  EXPECT_EQ(manager.DataExtension(), ".dat");
  EXPECT_EQ(manager.IndexExtension(), ".idx");
  EXPECT_EQ(manager.BlobExtension(), ".blb");
  // The three extensions are joined so that one comparison checks them all; the text splits at the
  // dots into data, index and blob, in that order.
  EXPECT_EQ(manager.DataBackupExtension() + manager.IndexBackupExtension() +
                manager.BlobBackupExtension(),
            ".dbk.ibk.bbk");
  EXPECT_EQ(manager.DataUpgradeExtension() + manager.IndexUpgradeExtension() +
                manager.BlobUpgradeExtension(),
            ".dup.iup.bup");
  // Temporary tables use the same extensions as ordinary ones, so a temporary file cannot be told
  // from a lasting one by its extension.
  EXPECT_EQ(
      manager.DataTempExtension() + manager.IndexTempExtension() + manager.BlobTempExtension(),
      ".dat.idx.blb");
  EXPECT_EQ(manager.MaxDataBufferSize(), 32768u);
  EXPECT_EQ(manager.MaxDataBufferCount(), 8192u);
  EXPECT_EQ(manager.MaxIndexBufferSize(), 65536u);
  EXPECT_EQ(manager.MaxIndexBufferCount(), 8192u);
  EXPECT_EQ(manager.MaxBlobBufferSize(), 32768u);
  EXPECT_EQ(manager.MaxBlobBufferCount(), 8192u);
  EXPECT_EQ(manager.FilterIndexThreshhold(), 1);
  EXPECT_EQ(manager.LockFileName(), "cairn.lck");
  EXPECT_EQ(manager.ReadLockTimeout(), 90);
  EXPECT_EQ(manager.WriteLockTimeout(), 90);
  EXPECT_EQ(manager.TransLockTimeout(), 90);
  EXPECT_EQ(manager.MaxReadLockCount(), 100);
  EXPECT_FALSE(manager.TempTablesInDatabase());
  EXPECT_EQ(manager.Signature(), DEFAULT_ENGINE_SIGNATURE);
}

// Two kinds of bounds are checked: buffer sizes and counts below their minimum are raised to it,
// while the filter threshold and the read lock count keep the value they had when given one out of
// range.
TEST(EngineManagerSettings, CacheSettingsKeepTheirBounds) {
  TCairnEngineManager manager;
  manager.SetMaxDataBufferSize(100);
  manager.SetMaxIndexBufferSize(100);
  manager.SetMaxBlobBufferSize(100);
  manager.SetMaxDataBufferCount(1);
  manager.SetMaxIndexBufferCount(1);
  manager.SetMaxBlobBufferCount(1);
  // 100 is raised to 8192 here and does not fall back to the default of 32768. The minimums differ
  // by kind, so an index buffer asked for with the same 100 gets 32768.
  EXPECT_EQ(manager.MaxDataBufferSize(), 8192u);
  EXPECT_EQ(manager.MaxIndexBufferSize(), 32768u);
  EXPECT_EQ(manager.MaxBlobBufferSize(), 8192u);
  EXPECT_EQ(manager.MaxDataBufferCount(), 16u);
  EXPECT_EQ(manager.MaxIndexBufferCount(), 8u);
  EXPECT_EQ(manager.MaxBlobBufferCount(), 32u);
  // A size above the minimum is taken exactly as given: 50000 is not rounded to a power of two or
  // to a multiple of 8192.
  manager.SetMaxDataBufferSize(50000);
  EXPECT_EQ(manager.MaxDataBufferSize(), 50000u);

  // 101 is not cut to 100: the threshold stays at 1. The next call shows that 100 itself is still
  // in range.
  manager.SetFilterIndexThreshhold(101);
  EXPECT_EQ(manager.FilterIndexThreshhold(), 1);
  manager.SetFilterIndexThreshhold(100);
  EXPECT_EQ(manager.FilterIndexThreshhold(), 100);
  // Zero leaves the count at its default of 100, while 7 is accepted, so this setting has no
  // minimum as high as its default.
  manager.SetMaxReadLockCount(0);
  EXPECT_EQ(manager.MaxReadLockCount(), 100);
  manager.SetMaxReadLockCount(7);
  EXPECT_EQ(manager.MaxReadLockCount(), 7);
}

// The lock ranges are laid out downwards from the largest signed 64-bit offset, far above the
// maximum file size of 128000000000, so that locking them cannot touch bytes a table holds.
// Programs sharing the same files must agree on these numbers, or their locks would not meet.
TEST(EngineManagerSettings, InitializeLaysOutTheLockBytes) {
  TCairnEngineManager manager;
  manager.Initialize("other.lck");
  EXPECT_TRUE(manager.Initialized());
  EXPECT_EQ(manager.LockFileName(), "other.lck");
  constexpr int64_t top = 9223372036854775807LL;
  EXPECT_EQ(manager.MaximumFileSize(), 128000000000LL);
  EXPECT_EQ(manager.MaximumNumRecords(), 1000000000u);
  // File and record locks start from the same top byte; the two ranges below it differ in length,
  // 65535 against 1000000000.
  EXPECT_EQ(manager.FileLockByte(), top);
  EXPECT_EQ(manager.RecordLockByte(), top);
  EXPECT_EQ(manager.FileLockRange(), 65535);
  EXPECT_EQ(manager.TransLockRange(), 4096);
  EXPECT_EQ(manager.ReadLockRange(), 65535);
  EXPECT_EQ(manager.WriteLockRange(), 65535);
  // This equals 65535 * 4096, the write lock range multiplied by the transaction lock range.
  EXPECT_EQ(manager.TransWriteLockRange(), 268431360);
  EXPECT_EQ(manager.RecordLockRange(), 1000000000);
  // Each start is the one above it less a range: the transaction locks begin 65535 below the top,
  // which is the file lock range, and the read locks another 4096 below that, which is the
  // transaction lock range.
  EXPECT_EQ(manager.TransLockByte(), top - 65535);
  EXPECT_EQ(manager.ReadLockByte(), top - 65535 - 4096);
  // Read, write and transaction write locks begin at one shared byte, so locks of these kinds
  // taken at their start overlap in the same file.
  EXPECT_EQ(manager.WriteLockByte(), manager.ReadLockByte());
  EXPECT_EQ(manager.TransWriteLockByte(), manager.ReadLockByte());
  // The semaphore bytes start one whole record lock range below the top, so changing that range
  // moves them too.
  EXPECT_EQ(manager.SemaphoreLockByte(), top - 1000000000);
  EXPECT_EQ(manager.SemaphoreLockRange(), 1024);
  manager.Reset();
  EXPECT_FALSE(manager.Initialized());
  EXPECT_EQ(manager.LockFileName(), "other.lck");  // settings survive a reset
}

TEST(EngineManagerSettings, SignatureDigestIsTheMD5OfTheText) {
  TCairnEngineManager manager;
  EXPECT_EQ(manager.SignatureDigest(), MD5DigestOfString(DEFAULT_ENGINE_SIGNATURE));
  manager.SetSignature("abc");
  // This and the digest of the empty string below are well-known MD5 test vectors, so they check
  // the digest code itself and not just that two calls agree.
  EXPECT_EQ(DigestHex(manager.SignatureDigest()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(DigestHex(MD5DigestOfString("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_TRUE(manager.IsValidSignatureDigest(MD5DigestOfString("abc")));
  // Changing the signature does not shut out the default one: after SetSignature("abc") the
  // digests of both are accepted, while a text differing in one letter is refused.
  EXPECT_TRUE(manager.IsValidSignatureDigest(DefaultSignatureDigest()));
  EXPECT_FALSE(manager.IsValidSignatureDigest(MD5DigestOfString("abd")));
}

// The registry's rules hold for disk files and in-memory files alike.
class FileRegistry : public ::testing::TestWithParam<bool> {
 protected:
  // Both kinds start from the same state: Clients.dat exists and nobody has it open. The disk file
  // is written past the manager and so is not registered, whereas the memory file can exist only
  // in the registry and has to be created there and closed again.
  void SetUp() override {
    FManager.Initialize();
    FName = FDirectory.File("Clients.dat");
    if (!IsMemory())
      FDirectory.WriteFile("Clients.dat", "rows");
    else {
      TCairnFile* file = nullptr;
      // The first holder gets handle 1, which the close below hands back. The file is created as
      // not temporary, as a temporary one would vanish with that close and leave the tests nothing
      // to open.
      ASSERT_EQ(FManager.CreateFile(FName, true, file, false, false), 1);
      ASSERT_EQ(FManager.CloseFile(file, true, 1), 0);
    }
  }
  bool IsMemory() const { return GetParam(); }
  // Gives a handle above zero or a negative error code, and puts the shared object in File. An
  // empty Name stands for Clients.dat, so an empty name itself cannot be tested through this
  // helper. The two read-only answers are dropped.
  int32_t Open(TCairnFile*& File, bool Exclusive, std::string_view Name = {}) {
    bool marked = false, readOnly = false;
    return FManager.OpenFile(Name.empty() ? FName : Name, IsMemory(), File, marked, readOnly,
                             Exclusive, false, false);
  }

  TTempDirectory FDirectory;
  // Declared after the directory and so destroyed before it, which means the manager goes while
  // the directory object still exists.
  TCairnEngineManager FManager;
  std::string FName;
};

// An exclusive open needs the file to itself in both directions: it fails while a shared open is
// held, and once it is held it keeps out shared and exclusive opens alike.
TEST_P(FileRegistry, ExclusiveOpensConflictWithEveryOtherOpen) {
  TCairnFile *first = nullptr, *second = nullptr;
  const int32_t shared = Open(first, false);
  ASSERT_GT(shared, 0);
  EXPECT_EQ(Open(second, true), kDenied);
  EXPECT_EQ(second, nullptr);
  const int32_t again = Open(second, false);
  EXPECT_GT(again, 0);
  EXPECT_EQ(second, first);  // one shared object per name
  EXPECT_EQ(first->UseCount(), 2);
  // Both opens gave the same object, so the handle is what tells the holders apart. Each close
  // passes the one its own open returned, and both must be given back before the exclusive open
  // below can succeed.
  EXPECT_EQ(FManager.CloseFile(first, IsMemory(), shared), 0);
  EXPECT_EQ(FManager.CloseFile(first, IsMemory(), again), 0);

  const int32_t exclusive = Open(first, true);
  ASSERT_GT(exclusive, 0);
  EXPECT_EQ(Open(second, false), kDenied);
  EXPECT_EQ(Open(second, true), kDenied);
  EXPECT_EQ(FManager.CloseFile(first, IsMemory(), exclusive), 0);
}

TEST_P(FileRegistry, NamesMeetTrimmedAndWithoutRegardToCase) {
  TCairnFile *first = nullptr, *second = nullptr;
  const int32_t a = Open(first, false);
  std::string other = FDirectory.File("CLIENTS.DAT");
  // The spaces around the name and its capitals are tested together: either one left in place
  // would make a second registry entry or miss the file on disk.
  const int32_t b = Open(second, false, "  " + other + " ");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(first, second);
  int32_t position = -1;
  // Path() already ends in a separator, so the name is appended directly. Position 0 is expected
  // because Clients.dat is the one file registered in its registry.
  EXPECT_TRUE(FManager.FindFile(FDirectory.Path() + "clients.DAT", IsMemory(), position));
  EXPECT_EQ(position, 0);
  FManager.CloseFile(first, IsMemory(), a);
  FManager.CloseFile(first, IsMemory(), b);
}

TEST_P(FileRegistry, RenameOntoARegisteredNameIsDeniedEvenWithoutASource) {
  TCairnFile* file = nullptr;
  const int32_t handle = Open(file, false);
  ASSERT_GT(handle, 0);
  // A missing source with a free target gives kMissing, so kDenied here shows that the target name
  // is checked before the source is looked for.
  EXPECT_EQ(FManager.RenameFile(FDirectory.File("Missing.dat"), IsMemory(), FName), kDenied);
  EXPECT_EQ(FManager.RenameFile(FName, IsMemory(), FDirectory.File("New.dat")), kDenied);  // open
  EXPECT_EQ(FManager.DeleteFile(FName, IsMemory()), kDenied);
  // With its last handle closed the file can be renamed and then deleted; the same two calls were
  // denied while it was open.
  FManager.CloseFile(file, IsMemory(), handle);
  EXPECT_EQ(FManager.RenameFile(FName, IsMemory(), FDirectory.File("New.dat")), 0);
  EXPECT_FALSE(FManager.FileExists(FName, IsMemory(), false));
  EXPECT_TRUE(FManager.FileExists(FDirectory.File("new.DAT"), IsMemory(), false));
  EXPECT_EQ(FManager.DeleteFile(FDirectory.File("New.dat"), IsMemory()), 0);
  EXPECT_FALSE(FManager.FileExists(FDirectory.File("New.dat"), IsMemory(), false));
}

TEST_P(FileRegistry, MissingFilesAreReportedAsMissing) {
  const std::string missing = FDirectory.File("Nowhere.dat");
  TCairnFile* file = nullptr;
  EXPECT_EQ(Open(file, false, missing), kMissing);
  EXPECT_EQ(FManager.DeleteFile(missing, IsMemory()), kMissing);
  EXPECT_EQ(FManager.RenameFile(missing, IsMemory(), FDirectory.File("X.dat")), kMissing);
  // This object was never registered, so closing it must be answered with an error code and must
  // not be carried out on the strength of a valid pointer.
  TCairnFile stranger(&FManager);
  EXPECT_EQ(FManager.CloseFile(&stranger, IsMemory(), 1), kMissing);
  // Counts disk files in both runs, since the memory run keeps Clients.dat in the other registry.
  // Zero shows that the failed open left no entry behind.
  EXPECT_EQ(FManager.RegisteredFileCount(false), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileRegistry, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

// A plain TEST does not use the fixture of the same name, so no SetUp runs: this test and the two
// after it make their own managers and never call Initialize, which the file services do not need.
TEST(FileRegistry, DiskFilesLeaveTheRegistryWithTheirLastHandle) {
  TTempDirectory directory;
  TCairnEngineManager manager;
  TCairnFile* file = nullptr;
  const std::string name = directory.File("Work.dat");
  ASSERT_EQ(manager.CreateFile(name, false, file, true, false), 1);
  EXPECT_EQ(manager.RegisteredFileCount(false), 1);
  // The create was not asked for exclusive use in so many words, yet its file is held exclusively.
  EXPECT_TRUE(file->Exclusive());
  ASSERT_EQ(manager.CloseFile(file, false, 1), 0);
  EXPECT_EQ(manager.RegisteredFileCount(false), 0);
  EXPECT_FALSE(manager.FileExists(name, false, false));  // temporary: deleted
}

TEST(FileRegistry, MemoryFilesKeepTheirBytesUntilDeletedOrReset) {
  TCairnEngineManager manager;
  TCairnEngineFile kept(nullptr, &manager), temporary(nullptr, &manager);
  kept.SetInMemory(true);
  kept.SetFileName("Memory/Kept.dat");
  temporary.SetInMemory(true);
  temporary.SetFileName("Memory/Temp.dat");
  temporary.SetTemporary(true);
  const std::vector<uint8_t> bytes = {1, 2, 3};
  // Both files go through the same create, write and close, so the temporary flag alone decides
  // which of them is still there afterwards.
  for (TCairnEngineFile* f : {&kept, &temporary}) {
    f->CreateFile();
    f->Write(bytes);
    f->CloseFile();
  }
  EXPECT_TRUE(kept.Exists());
  EXPECT_FALSE(temporary.Exists());
  // Reopening starts at the beginning again: the write had left the position at 3, where a read of
  // three bytes would have found nothing.
  kept.OpenFile();
  std::vector<uint8_t> back(3);
  kept.Read(back);
  EXPECT_EQ(back, bytes);
  kept.CloseFile();

  manager.Reset();
  EXPECT_FALSE(kept.Exists());
  EXPECT_EQ(manager.RegisteredFileCount(true), 0);
}

TEST(FileRegistry, ResetLeavesStaleEngineFilesHarmless) {
  TCairnEngineManager manager;
  TCairnEngineFile file(nullptr, &manager);
  file.SetInMemory(true);
  file.SetFileName("Memory/A.dat");
  file.CreateFile();
  // The file is still open here, so its engine file object is left holding on to a shared object
  // that Reset has dropped.
  manager.Reset();
  // The shared object is gone: nothing may reach it, and a new file object made in its place
  // is not taken for it.
  TCairnEngineFile other(nullptr, &manager);
  other.SetInMemory(true);
  other.SetFileName("Memory/A.dat");
  other.CreateFile();
  EXPECT_EQ(file.BaseFile(), nullptr);
  EXPECT_FALSE(file.IsOpen());
  std::vector<uint8_t> byte(1);
  try {
    file.Read(byte);
    // Records the failure without leaving the test, so the close of the stale file below is still
    // tried.
    ADD_FAILURE() << "read through a dropped file";
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), CAIRN_READERR);
  }
  file.CloseFile();
  // Closing the stale file must not give back a use belonging to the new file, although both carry
  // the same name. A count of 0 here would mean that it had.
  EXPECT_EQ(other.BaseFile()->UseCount(), 1);
}

TEST(TempFileNames, FollowThreadDigitsAndCounterAndAreReserved) {
  TTempDirectory directory;
  TCairnEngineManager manager;
  // At most five leading digits of the thread ID are used: an ID of 1234567 gives "12345", so the
  // first name is 123450.dat. A shorter ID is used whole.
  const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  const std::string first = manager.GetTempFileName(directory.Path(), ".dat", false, false);
  EXPECT_EQ(first, directory.Path() + prefix + "0.dat");
  EXPECT_TRUE(manager.FileExists(first, false, false));  // reserved on disk
  // The first name is taken because its file now exists, so the counter moves on to 1. Without the
  // reservation both calls would give the same name.
  const std::string second = manager.GetTempFileName(directory.Path(), ".dat", false, false);
  EXPECT_EQ(second, directory.Path() + prefix + "1.dat");

  // The caller's create takes the reserved file over.
  TCairnEngineFile file(nullptr, &manager);
  file.SetFileName(first);
  file.SetTemporary(true);
  file.CreateFile();
  file.WriteString("x");
  file.CloseFile();
  EXPECT_FALSE(manager.FileExists(first, false, false));

  // A directory given without its separator gets one.
  std::string bare = directory.Path();
  bare.pop_back();
  // The whole name counts, extension included: 0.idx is free although 1.dat is still reserved, so
  // the numbers do not run on from one extension to the next.
  EXPECT_EQ(manager.GetTempFileName(bare, ".idx", false, false),
            directory.Path() + prefix + "0.idx");
  // A directory that does not exist gives an empty name and no exception, so a caller has to test
  // for it.
  EXPECT_EQ(manager.GetTempFileName(directory.File("absent"), ".dat", false, false), "");
}

TEST(TempFileNames, MemoryNamesAreReservedInTheRegistry) {
  TCairnEngineManager manager;
  const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  const std::string first = manager.GetTempFileName("Temp", ".dat", true, false);
  EXPECT_EQ(first, "Temp/" + prefix + "0.dat");
  EXPECT_TRUE(manager.FileExists(first, true, false));
  EXPECT_EQ(manager.GetTempFileName("Temp", ".dat", true, false), "Temp/" + prefix + "1.dat");
  TCairnFile* file = nullptr;
  // Creating over a reserved name succeeds as if it were new and gives the first handle. As the
  // create makes it temporary, the close below also ends the reservation.
  EXPECT_EQ(manager.CreateFile(first, true, file, true, false), 1);
  EXPECT_EQ(manager.CloseFile(file, true, 1), 0);
  EXPECT_FALSE(manager.FileExists(first, true, false));
}

// Thread IDs can share their first five digits, so the prefix alone does not keep threads apart;
// looking for a free name and reserving it must happen as one step.
TEST(TempFileNames, ConcurrentThreadsNeverGetTheSameName) {
  TTempDirectory directory;
  TCairnEngineManager manager;
  constexpr int kThreads = 8, kEach = 25;
  // Sized before the threads start and never resized after, so each thread can append to its own
  // entry without a lock.
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        names[t].push_back(manager.GetTempFileName(directory.Path(), ".dat", false, false));
        names[t].push_back(manager.GetTempFileName("Temp", ".dat", true, false));
      }
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : names)
    for (const auto& name : list) {
      EXPECT_FALSE(name.empty());
      all.insert(name);
    }
  // 8 threads * 25 rounds * 2 kinds make 400 names, and any duplicate would shrink the set. Disk
  // names begin with the directory and memory names with Temp/, so the two kinds cannot be
  // mistaken for duplicates of each other.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach * 2));
}

TEST(TempFileNames, ResultTablesGetUnusedNamesInTheirDatabase) {
  TTempDirectory directory;
  TCairnEngineManager manager;
  TCairnSessionManager* session = nullptr;
  manager.StartSession(session);
  TCairnDatabaseManager* database = session->OpenDatabase("", directory.Path());
  const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  // Table names come without directory or extension. The second call moves on to 1 although no
  // table was created in between, so asking for a name already reserves it.
  EXPECT_EQ(database->GetTempTableName(), prefix + "0");
  EXPECT_EQ(database->GetTempTableName(), prefix + "1");
  TCairnDatabaseManager* memory = session->OpenDatabase("Memory", "Temp");
  EXPECT_TRUE(memory->GetInMemory());
  // Counting begins at 0 again because memory names are kept apart from those on disk.
  EXPECT_EQ(memory->GetTempTableName(), prefix + "0");
  EXPECT_TRUE(manager.FileExists("Temp/" + prefix + "0.dat", true, false));
}

TEST(FileNames, DiskListingsMatchMasksWithoutRegardToCaseAndGiveBareNames) {
  TTempDirectory directory;
  for (const char* name : {"Clients.DAT", "SERVICES.dat", "IDNOS.dat", "Clients.IDX"})
    directory.WriteFile(name, "");
  TCairnEngineManager manager;
  TStringList list;
  // The path is asked for but a disk listing still gives bare names. The entries come sorted, not
  // in the order the files were written, and Clients.IDX fails the mask.
  manager.GetFileNames(false, directory.File("*.dat"), true, true, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Clients.DAT", "IDNOS.dat", "SERVICES.dat"}));
  // The same list is passed again and ends with three entries, not six, so a listing replaces what
  // the list held. Here the extensions are left off.
  manager.GetFileNames(false, directory.File("*.DAT"), false, false, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Clients", "IDNOS", "SERVICES"}));
}

TEST(FileNames, MemoryListingsGiveThePathOnlyWhenAsked) {
  TCairnEngineManager manager;
  for (const char* name : {"Temp/Clients.DAT", "Temp/Clients.idx", "Other/Services.dat"}) {
    TCairnFile* file = nullptr;
    ASSERT_EQ(manager.CreateFile(name, true, file, false, false), 1);
    manager.CloseFile(file, true, 1);
  }
  TStringList list;
  // The backslash in the mask matches the slash in the stored names, and the extension matches
  // whatever its case.
  manager.GetFileNames(true, "Temp\\*.dat", true, true, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Temp/Clients.DAT"}));
  // A mask without a directory matches files in all of them. Other/Services.dat sorts before
  // Temp/Clients.DAT by full name, which is why Services comes first although the names are given
  // bare.
  manager.GetFileNames(true, "*.dat", false, false, list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"Services", "Clients"}));
}

TEST(CaseInsensitiveNames, ReachOneFileWhateverTheSpelling) {
  TTempDirectory directory;
  TCairnEngineManager manager;
  {
    // The block ends this object before other spellings are tried; there is no explicit CloseFile,
    // so its destruction has to release the file.
    TCairnEngineFile created(nullptr, &manager);
    created.SetFileName(directory.File("Clients.DAT"));
    created.CreateFile();
    created.WriteString("rows");
  }
  for (const char* spelling : {"Clients.DAT", "clients.dat", "CLIENTS.DAT"}) {
    TCairnEngineFile file(nullptr, &manager);
    file.SetFileName(directory.File(spelling));
    EXPECT_TRUE(file.Exists()) << spelling;
    file.OpenFile();
    std::string text;
    file.ReadString(text);
    EXPECT_EQ(text, "rows") << spelling;
  }
  // The file kept the spelling it was created with.
  TStringList list;
  manager.GetFileNames(false, directory.File("*"), false, true, list);
  EXPECT_EQ(Items(list), std::vector<std::string>{"Clients.DAT"});
}

TEST(CaseInsensitiveNames, TwoFilesDifferingOnlyInCaseAreAnErrorNamingBoth) {
  TTempDirectory directory;
  // Needs a file system that tells case apart; elsewhere the second write would replace the first
  // file and nothing would be ambiguous.
  directory.WriteFile("Clients.DAT", "a");
  directory.WriteFile("clients.dat", "b");
  TCairnEngineManager manager;
  TCairnEngineFile file(nullptr, &manager);
  // This spelling matches neither file exactly, so there is no ground for preferring one of them.
  file.SetFileName(directory.File("CLIENTS.dat"));
  try {
    file.OpenFile();
    FAIL() << "opened an ambiguous name";
  } catch (const ECairnEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), CAIRN_OSEACCES);
    EXPECT_NE(e.ErrorTableName().find(directory.File("Clients.DAT")), std::string::npos);
    EXPECT_NE(e.ErrorTableName().find(directory.File("clients.dat")), std::string::npos);
  }
  // The file services refuse the name too, and register nothing for it.
  TCairnFile* shared = nullptr;
  bool marked = false, readOnly = false;
  const std::string name = directory.File("CLIENTS.dat");
  // Each call would otherwise do something different to the disk, so all four run under the same
  // check. The rename has its ambiguous name as the source, while its target is free.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { manager.OpenFile(name, false, shared, marked, readOnly, false, false, false); },
           [&] { manager.CreateFile(name, false, shared, false, false); },
           [&] { manager.DeleteFile(name, false); },
           [&] { manager.RenameFile(name, false, directory.File("Other.dat")); }}) {
    try {
      call();
      ADD_FAILURE() << "a file service took an ambiguous name";
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), CAIRN_OSEACCES);
    }
  }
  // Refusal has to come before any change: no entry is registered, and the create and the delete
  // have left both files with their bytes.
  EXPECT_EQ(manager.RegisteredFileCount(false), 0);
  EXPECT_EQ(directory.ReadFile("Clients.DAT"), "a");
  EXPECT_EQ(directory.ReadFile("clients.dat"), "b");
}

TEST(TableNames, NamesThatLeaveTheDatabaseDirectoryAreRefused) {
  TTempDirectory directory;
  TCairnEngineManager manager;
  TCairnSessionManager* session = nullptr;
  manager.StartSession(session);
  TCairnDatabaseManager* database = session->OpenDatabase("Main", directory.Path());
  EXPECT_EQ(database->TableFileName("Clients", ".dat"), directory.File("Clients.dat"));
  // Besides separators and drive letters, two dots in a row are refused anywhere, so "x..y" fails
  // although it would stay inside the directory. The empty name is refused as well.
  for (const char* bad : {"../Clients", "a/b", "a\\b", "C:Clients", "..", "x..y", ""}) {
    try {
      database->TableFileName(bad, ".dat");
      ADD_FAILURE() << bad;
    } catch (const ECairnEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), CAIRN_OSEACCES) << bad;
      // The error carries the name as the caller gave it, not a path built from it.
      EXPECT_EQ(e.ErrorTableName(), bad);
    }
  }
}

TEST(Sessions, AreOwnedByTheEngineUntilClosedOrReset) {
  TCairnEngineManager manager;
  TCairnSessionManager *a = nullptr, *b = nullptr;
  manager.StartSession(a);
  manager.StartSession(b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->FLockRetries, 15);
  EXPECT_EQ(a->FLockWait, 100);
  EXPECT_EQ(a->Progress(), 20);
  // The percentage is the step between progress reports, 100 divided by their number: 100 / 20 =
  // 5. Below, 3 reports give 33 with the fraction dropped, and 0 gives 100 without being used as a
  // divisor.
  EXPECT_EQ(a->GetProgressPercent(), 5);
  a->SetProgress(0);
  EXPECT_EQ(a->GetProgressPercent(), 100);
  a->SetProgress(3);
  EXPECT_EQ(a->GetProgressPercent(), 33);
  EXPECT_EQ(manager.SessionCount(), 2);
  manager.CloseSession(a);
  EXPECT_EQ(manager.SessionCount(), 1);
  manager.CloseSession(a);  // no longer listed: nothing happens
  // Session b was never closed by the test, so it is Reset that has to end it; the pointer must
  // not be used afterwards.
  manager.Reset();
  EXPECT_EQ(manager.SessionCount(), 0);
}

}  // namespace
}  // namespace cairn
