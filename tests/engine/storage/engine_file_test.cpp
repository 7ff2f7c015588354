// Engine files: errors naming the file, strings, read-only opens and region locks that behave
// alike for disk and in-memory files, within a process and between processes, and the errors a
// failing disk gives.

#include "engine/storage/engine_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "io_fault_helpers.h"
#include "storage_test_helpers.h"

namespace cairn {
namespace {

using testing::TTempDirectory;

// The engine error code that Action raises, 0 when it raises none.
uint16_t FileRaisedCode(const std::function<void()>& Action, std::string* TableName = nullptr) {
  try {
    Action();
  } catch (const ECairnEngineError& e) {
    if (TableName) *TableName = e.ErrorTableName();
    return e.ErrorCode();
  }
  return 0;
}

// Runs Child in a forked process and gives its exit code.
int InChildProcess(const std::function<int()>& Child) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = Child();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class EngineFileTest : public ::testing::TestWithParam<bool> {
 protected:
  bool IsMemory() const { return GetParam(); }

  std::unique_ptr<TCairnEngineFile> NewFile(const std::string& Name) {
    auto file = std::make_unique<TCairnEngineFile>(nullptr, &FManager);
    file->SetInMemory(IsMemory());
    file->SetFileName(IsMemory() ? "Memory/" + Name : FDirectory.File(Name));
    return file;
  }

  TTempDirectory FDirectory;
  TCairnEngineManager FManager;
};

TEST_P(EngineFileTest, ShortReadsAndWritesRaiseErrorsNamingTheFile) {
  auto file = NewFile("Clients.dat");
  std::vector<uint8_t> buffer(8);
  std::string name;
  EXPECT_EQ(FileRaisedCode([&] { file->Read(buffer); }, &name), CAIRN_READERR);  // not open
  EXPECT_EQ(name, file->FileName());
  EXPECT_EQ(FileRaisedCode([&] { file->Write(buffer); }), CAIRN_WRITEERR);

  file->CreateFile();
  file->Write(std::vector<uint8_t>(5, 7));
  file->Seek(SEEK_FROM_START, 0);
  EXPECT_EQ(FileRaisedCode([&] { file->Read(buffer); }, &name), CAIRN_READERR);
  EXPECT_EQ(name, file->FileName());
  file->Seek(SEEK_FROM_START, 0);
  EXPECT_EQ(file->Read(buffer, true), 5);

  // A memory file can be positioned before its start but not written there; a disk file
  // refuses the position itself.
  if (IsMemory()) {
    EXPECT_EQ(file->Seek(SEEK_FROM_END, -100), -95);
    EXPECT_EQ(FileRaisedCode([&] { file->Write(buffer); }, &name), CAIRN_WRITEERR);
    EXPECT_EQ(name, file->FileName());
  } else {
    EXPECT_EQ(file->Seek(SEEK_FROM_END, -100), -1);
    EXPECT_EQ(file->GetPos(), 5);
  }
}

TEST_P(EngineFileTest, OpeningAMissingFileRaisesDoesNotExist) {
  auto file = NewFile("Missing.dat");
  std::string name;
  EXPECT_EQ(FileRaisedCode([&] { file->OpenFile(); }, &name), CAIRN_OSENOENT);
  EXPECT_EQ(name, file->FileName());
  EXPECT_FALSE(file->IsOpen());
}

TEST_P(EngineFileTest, StringsAreCutTo255Characters) {
  auto file = NewFile("Strings.dat");
  file->CreateFile();
  const std::string longText(300, 'q');
  file->WriteString(longText);
  file->WriteString("");
  file->WriteString("end");
  EXPECT_EQ(file->GetSize(), 256 + 1 + 4);
  file->Seek(SEEK_FROM_START, 0);
  std::string text;
  file->ReadString(text);
  EXPECT_EQ(text, longText.substr(0, 255));
  file->ReadString(text);
  EXPECT_EQ(text, "");
  file->ReadString(text);
  EXPECT_EQ(text, "end");
  EXPECT_EQ(FileRaisedCode([&] { file->ReadString(text); }), CAIRN_READERR);
  file->ReadString(text, true);
  EXPECT_EQ(text, "");
}

TEST_P(EngineFileTest, GetSizeLeavesThePositionAlone) {
  auto file = NewFile("Size.dat");
  file->CreateFile();
  file->Write(std::vector<uint8_t>(100, 1));
  file->Seek(SEEK_FROM_START, 30);
  EXPECT_EQ(file->GetSize(), 100);
  EXPECT_EQ(file->GetPos(), 30);
}

// A write at a position lands there and leaves the position past it, as a seek and a write do;
// an empty one ends the file there. A write guard is asked with the position of each and may
// hold the bytes back, the position moving past them all the same.
class TRecordingGuard : public TCairnWriteGuard {
 public:
  bool BeforeWrite(TCairnEngineFile&, int64_t Position, std::span<const uint8_t> Bytes) override {
    Asked.emplace_back(Position, Bytes.size());
    return Hold;
  }
  bool BeforeFlush(TCairnEngineFile&) override { return false; }
  std::vector<std::pair<int64_t, size_t>> Asked;
  bool Hold = false;
};

TEST_P(EngineFileTest, WritesAtAPositionLandThereAndLeaveThePositionPastThem) {
  auto file = NewFile("At.dat");
  file->CreateFile();
  file->Write(std::vector<uint8_t>(100, 1));
  file->Seek(SEEK_FROM_START, 7);
  file->WriteAt(40, std::vector<uint8_t>(4, 2));
  EXPECT_EQ(file->GetPos(), 44);
  std::vector<uint8_t> bytes(8);
  file->ReadAt(38, bytes, false, false);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 2, 2, 2, 2, 1, 1}));

  file->WriteAt(150, std::vector<uint8_t>(1, 3));
  EXPECT_EQ(file->GetSize(), 151);
  EXPECT_EQ(file->GetPos(), 151);
  std::vector<uint8_t> gap(51);
  file->ReadAt(100, gap, false, false);
  std::vector<uint8_t> grown(50, 0);
  grown.push_back(3);
  EXPECT_EQ(gap, grown);

  TRecordingGuard guard;
  file->SetWriteGuard(&guard);
  guard.Hold = true;
  file->WriteAt(10, std::vector<uint8_t>(5, 4));
  EXPECT_EQ(file->GetPos(), 15);
  file->ReadAt(10, bytes, false, false);
  EXPECT_EQ(bytes, std::vector<uint8_t>(8, 1)) << "held by the guard";
  guard.Hold = false;
  file->WriteAt(12, std::vector<uint8_t>(2, 5));
  file->WriteAt(20, {});
  EXPECT_EQ(guard.Asked, (std::vector<std::pair<int64_t, size_t>>{{10, 5}, {12, 2}, {20, 0}}));
  file->SetWriteGuard(nullptr);
  EXPECT_EQ(file->GetSize(), 20);
  EXPECT_EQ(file->GetPos(), 20);
  file->ReadAt(10, bytes, false, false);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 1, 5, 5, 1, 1, 1, 1}));
  file->CloseFile();
}

// After a positional write the guard held, every call that goes by the file's position finds it
// past that write: a sequential write or read, a seek from the current position, the size (which
// puts the position back), the shared file handed out, and another held write before any of them.
TEST_P(EngineFileTest, CallsByThePositionFindItPastAHeldWrite) {
  auto file = NewFile("Held.dat");
  file->CreateFile();
  std::vector<uint8_t> start(100);
  for (size_t i = 0; i < start.size(); ++i) start[i] = static_cast<uint8_t>(i);
  file->Write(start);
  TRecordingGuard guard;
  file->SetWriteGuard(&guard);
  const auto held = [&](int64_t Position, size_t Count) {
    guard.Hold = true;
    file->WriteAt(Position, std::vector<uint8_t>(Count, 0xEE));
    guard.Hold = false;
  };

  held(10, 5);
  file->Write(std::vector<uint8_t>(2, 0xAA));
  std::vector<uint8_t> two(2);
  file->ReadAt(15, two, false, false);
  EXPECT_EQ(two, (std::vector<uint8_t>{0xAA, 0xAA})) << "a write goes on past the held one";

  held(30, 3);
  std::vector<uint8_t> four(4);
  file->Read(four);
  EXPECT_EQ(four, (std::vector<uint8_t>{33, 34, 35, 36})) << "a read goes on past the held one";

  held(40, 2);
  EXPECT_EQ(file->Seek(SEEK_FROM_CURRENT, 3), 45);
  held(50, 1);
  EXPECT_EQ(file->Seek(SEEK_FROM_START, 5), 5) << "a seek from the start is its own";
  EXPECT_EQ(file->GetPos(), 5);

  held(60, 1);
  EXPECT_EQ(file->GetSize(), 100);
  EXPECT_EQ(file->GetPos(), 61);

  held(70, 4);
  held(80, 2);
  EXPECT_EQ(file->BaseFile()->Seek(file->Handle(), SEEK_FROM_CURRENT, 0), 82);

  // A write the file makes itself leaves the position past it, whatever a held one said before.
  held(90, 1);
  file->WriteAt(20, std::vector<uint8_t>(1, 0xBB));
  EXPECT_EQ(file->GetPos(), 21);
  file->SetWriteGuard(nullptr);
  file->CloseFile();
}

// A scattered read gives each piece the bytes a read at its position gives, whether the pieces
// lie close together (one joined read on disk), far apart, longer than a joined read, across or
// past the end, and through the memory map or not; the map follows the file when it grows.
TEST_P(EngineFileTest, ScatteredReadsGiveEachPieceTheBytesAtItsPosition) {
  auto file = NewFile("Pieces.dat");
  file->CreateFile();
  const auto byteAt = [](int64_t Position) {
    return static_cast<uint8_t>(Position * 7 + Position / 251);
  };
  std::vector<uint8_t> bytes(100000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = byteAt(static_cast<int64_t>(i));
  file->Write(bytes);

  struct TCase {
    const char* Name;
    std::vector<std::pair<int64_t, size_t>> Pieces;  // position and length
  };
  const TCase cases[] = {
      {"neighbours", {{0, 80}, {80, 80}, {400, 80}, {16000, 80}, {16300, 80}}},
      {"far apart", {{10, 80}, {40000, 80}, {99000, 80}}},
      {"longer than a joined read", {{100, 20000}, {20100, 80}, {20180, 40}}},
      {"across and past the end", {{99900, 40}, {99950, 80}, {100000, 80}, {200000, 16}}},
  };
  const auto check = [&](const std::vector<std::pair<int64_t, size_t>>& Layout, bool Mapped,
                         int64_t Size) {
    std::vector<std::vector<uint8_t>> targets;
    std::vector<TCairnReadPiece> pieces;
    for (const auto& [position, length] : Layout) targets.emplace_back(length, 0xEE);
    for (size_t i = 0; i < Layout.size(); ++i) pieces.push_back({Layout[i].first, targets[i], -1});
    file->ReadPiecesAt(pieces, Mapped);
    for (size_t i = 0; i < Layout.size(); ++i) {
      const int64_t position = Layout[i].first;
      const int64_t expected = std::clamp<int64_t>(Size - position, 0, Layout[i].second);
      SCOPED_TRACE("piece at " + std::to_string(position));
      ASSERT_EQ(pieces[i].Got, expected);
      for (int64_t at = 0; at < expected; ++at)
        ASSERT_EQ(targets[i][static_cast<size_t>(at)], byteAt(position + at)) << at;
    }
  };
  for (const bool mapped : {false, true})
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (mapped ? ", mapped" : ", positional"));
      check(c.Pieces, mapped, 100000);
    }

  // Grown after the map was made: the new bytes are read, not the old end.
  std::vector<uint8_t> more(5000);
  for (size_t i = 0; i < more.size(); ++i) more[i] = byteAt(100000 + static_cast<int64_t>(i));
  file->Seek(SEEK_FROM_END, 0);
  file->Write(more);
  check({{99990, 20}, {101000, 80}, {104990, 20}}, true, 105000);
}

// A read in place hands over the bytes where the map holds them, follows the file when it grows,
// and declines (handing nothing) past the end and for a file in memory, which has no map.
TEST_P(EngineFileTest, ReadsInPlaceGiveTheMappedBytesOrDecline) {
  auto file = NewFile("InPlace.dat");
  file->CreateFile();
  std::vector<uint8_t> bytes(9000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 256);
  file->Write(bytes);
  const auto inPlace = [&](int64_t Position, int64_t Length) {
    std::vector<uint8_t> seen;
    const bool done = file->ReadInPlaceAt(Position, Length, [&](std::span<const uint8_t> Bytes) {
      seen.assign(Bytes.begin(), Bytes.end());
    });
    EXPECT_EQ(done, !seen.empty());
    return seen;
  };
  const auto slice = [&](int64_t Position, int64_t Length) {
    return std::vector<uint8_t>(bytes.begin() + Position, bytes.begin() + Position + Length);
  };
  if (IsMemory()) {
    EXPECT_TRUE(inPlace(0, 80).empty());
    return;
  }
  EXPECT_EQ(inPlace(0, 80), slice(0, 80));
  EXPECT_EQ(inPlace(4096, 4096), slice(4096, 4096));
  EXPECT_EQ(inPlace(8920, 80), slice(8920, 80));
  EXPECT_TRUE(inPlace(8990, 80).empty());  // past the end
  EXPECT_TRUE(inPlace(-1, 10).empty());
  // Grown after the map was made: the new bytes are there.
  std::vector<uint8_t> more(1000, 0x5A);
  file->Seek(SEEK_FROM_END, 0);
  file->Write(more);
  bytes.insert(bytes.end(), more.begin(), more.end());
  EXPECT_EQ(inPlace(8990, 80), slice(8990, 80));
  // What the reader raises goes through, and the file section is free again afterwards.
  EXPECT_THROW(file->ReadInPlaceAt(
                   0, 8, [](std::span<const uint8_t>) { throw std::runtime_error("bad"); }),
               std::runtime_error);
  std::thread other([&] { EXPECT_EQ(inPlace(0, 8), slice(0, 8)); });
  other.join();
}

TEST_P(EngineFileTest, RegionLocksConflictBetweenHandlesOfOneProcess) {
  auto creator = NewFile("Locks.dat");
  creator->CreateFile();
  creator->Write(std::vector<uint8_t>(16, 0));
  creator->CloseFile();
  auto one = NewFile("Locks.dat");
  auto two = NewFile("Locks.dat");
  one->OpenFile();
  two->OpenFile();
  ASSERT_EQ(one->BaseFile(), two->BaseFile());

  EXPECT_TRUE(one->LockRegion(true, 10, 100));
  EXPECT_FALSE(two->LockRegion(true, 10, 105));  // overlaps
  EXPECT_FALSE(one->LockRegion(true, 10, 100));  // the same handle twice
  EXPECT_TRUE(two->LockRegion(true, 10, 110));   // adjacent
  // The ranges at the top of the offset space, where the engine keeps its lock bytes.
  EXPECT_TRUE(one->LockRegion(true, 1, LLONG_MAX));
  EXPECT_FALSE(two->LockRegion(true, 65535, LLONG_MAX - 65534));
  EXPECT_FALSE(two->LockRegion(false, 10, 101));  // no lock starts there
  EXPECT_TRUE(one->LockRegion(false, 10, 100));
  EXPECT_TRUE(two->LockRegion(true, 10, 100));
  one->CloseFile();
  EXPECT_FALSE(one->LockRegion(true, 1, 0));  // closed: no shared file
}

TEST_P(EngineFileTest, SeekThenTransferIsSafeBetweenThreadsInsideTheFileSection) {
  // All handles of a disk file share one file pointer: without the section another thread's
  // seek would land between a seek and its read.
  constexpr int kBlocks = 64, kBlockSize = 256;
  auto writer = NewFile("Threads.dat");
  writer->CreateFile();
  for (int b = 0; b < kBlocks; ++b) writer->Write(std::vector<uint8_t>(kBlockSize, uint8_t(b)));
  writer->CloseFile();
  std::vector<std::unique_ptr<TCairnEngineFile>> files;
  for (int t = 0; t < 4; ++t) {
    files.push_back(NewFile("Threads.dat"));
    files.back()->OpenFile();
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      std::vector<uint8_t> block(kBlockSize);
      for (int i = 0; i < 500; ++i) {
        const int b = (i * 7 + t * 13) % kBlocks;
        files[t]->LockFile();
        files[t]->Seek(SEEK_FROM_START, int64_t(b) * kBlockSize);
        files[t]->Read(block);
        files[t]->UnlockFile();
        if (block != std::vector<uint8_t>(kBlockSize, uint8_t(b))) ++mismatches;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EngineFileTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

TEST(EngineFileLocks, DiskRegionLocksConflictBetweenProcesses) {
  TTempDirectory directory;
  TCairnEngineManager manager;
  const std::string name = directory.File("Shared.dat");
  TCairnEngineFile file(nullptr, &manager);
  file.SetFileName(name);
  file.CreateFile();
  file.CloseFile();
  file.OpenFile();
  ASSERT_TRUE(file.LockRegion(true, 10, 100));
  ASSERT_TRUE(file.LockRegion(true, 1, LLONG_MAX));

  const int result = InChildProcess([&] {
    TCairnEngineManager childManager;
    TCairnEngineFile other(nullptr, &childManager);
    other.SetFileName(name);
    other.OpenFile();
    if (other.LockRegion(true, 10, 105)) return 1;
    if (other.LockRegion(true, 1, LLONG_MAX)) return 2;
    if (!other.LockRegion(true, 10, 110)) return 3;
    return 0;
  });
  EXPECT_EQ(result, 0);

  // Released in the parent, the range is free for another process.
  ASSERT_TRUE(file.LockRegion(false, 10, 100));
  EXPECT_EQ(InChildProcess([&] {
              TCairnEngineManager childManager;
              TCairnEngineFile other(nullptr, &childManager);
              other.SetFileName(name);
              other.OpenFile();
              return other.LockRegion(true, 10, 105) ? 0 : 1;
            }),
            0);
}

TEST(EngineFileOpen, AFileWithoutWritePermissionIsMarkedReadOnly) {
  TTempDirectory directory;
  directory.WriteFile("Locked.dat", "abc");
  ASSERT_EQ(::chmod(directory.File("Locked.dat").c_str(), 0444), 0);
  TCairnEngineManager manager;
  TCairnEngineFile file(nullptr, &manager);
  file.SetFileName(directory.File("Locked.dat"));
  file.OpenFile();
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.MarkedReadOnly());
  EXPECT_EQ(FileRaisedCode([&] { file.Write(std::vector<uint8_t>{1}); }), CAIRN_WRITEERR);
  EXPECT_EQ(directory.ReadFile("Locked.dat"), "abc");

  // A second handle shares the read-only system handle, whatever it asks for.
  TCairnEngineFile second(nullptr, &manager);
  second.SetFileName(directory.File("Locked.dat"));
  second.OpenFile();
  EXPECT_TRUE(second.ReadOnly());
}

TEST(EngineFileOpen, AFileRefusingWritesForAnotherReasonIsReadOnlyButNotMarked) {
  // A running program cannot be opened for writing (ETXTBSY), though it has write permission.
  char path[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/exe", path, sizeof(path) - 1), 0);
  struct stat st;
  ASSERT_EQ(::stat(path, &st), 0);
  if ((st.st_mode & S_IWUSR) == 0) GTEST_SKIP() << "test program is not writable";
  TCairnEngineManager manager;
  TCairnEngineFile file(nullptr, &manager);
  file.SetFileName(path);
  file.OpenFile();
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_FALSE(file.MarkedReadOnly());
  std::vector<uint8_t> magic(4);
  file.Read(magic);
  EXPECT_EQ(magic, (std::vector<uint8_t>{0x7F, 'E', 'L', 'F'}));
}

TEST(EngineFileOpen, AFileThisProcessMayNotWriteIsMarkedReadOnly) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to switch to another user";
  TTempDirectory directory;
  ASSERT_EQ(::chmod(directory.Path().c_str(), 0755), 0);
  directory.WriteFile("Owned.dat", "abc");
  ASSERT_EQ(::chmod(directory.File("Owned.dat").c_str(), 0644), 0);
  const std::string name = directory.File("Owned.dat");
  EXPECT_EQ(InChildProcess([&] {
              if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
              TCairnEngineManager childManager;
              TCairnEngineFile file(nullptr, &childManager);
              file.SetFileName(name);
              file.OpenFile();
              return file.ReadOnly() && file.MarkedReadOnly() ? 0 : 1;
            }),
            0);
}

TEST(EngineFileOpen, CreatingOverAFileInUseIsDeniedAndKeepsItsBytes) {
  TTempDirectory directory;
  directory.WriteFile("Busy.dat", "keep");
  TCairnEngineManager manager;
  TCairnEngineFile reader(nullptr, &manager);
  reader.SetFileName(directory.File("Busy.dat"));
  reader.OpenFile();
  TCairnEngineFile creator(nullptr, &manager);
  creator.SetFileName(directory.File("busy.dat"));
  EXPECT_EQ(FileRaisedCode([&] { creator.CreateFile(); }), CAIRN_OSEACCES);
  // Also when the other holder is another process.
  reader.CloseFile();
  reader.OpenFile();
  const std::string name = directory.File("Busy.dat");
  EXPECT_EQ(InChildProcess([&] {
              TCairnEngineManager childManager;
              TCairnEngineFile other(nullptr, &childManager);
              other.SetFileName(name);
              return FileRaisedCode([&] { other.CreateFile(); }) == CAIRN_OSEACCES ? 0 : 1;
            }),
            0);
  EXPECT_EQ(directory.ReadFile("Busy.dat"), "keep");
}

TEST(EngineFileOpen, RenamedAndDeletedFilesFollowTheEngineFile) {
  TTempDirectory directory;
  TCairnEngineManager manager;
  TCairnEngineFile file(nullptr, &manager);
  file.SetFileName(directory.File("Old.dat"));
  file.CreateFile();
  file.WriteString("x");
  std::string name;
  EXPECT_EQ(FileRaisedCode([&] { file.RenameFile(directory.File("New.dat")); }, &name),
            CAIRN_OSEACCES);  // still open
  EXPECT_EQ(name, directory.File("Old.dat"));
  file.CloseFile();
  file.RenameFile(directory.File("New.dat"));
  EXPECT_EQ(file.FileName(), directory.File("New.dat"));
  EXPECT_EQ(directory.ReadFile("New.dat"), std::string("\x01x"));
  file.DeleteFile();
  EXPECT_FALSE(file.Exists());
  EXPECT_EQ(FileRaisedCode([&] { file.DeleteFile(); }), CAIRN_OSENOENT);
}

// Every failure of the disk reaches the caller as an engine error: a write that stops short or
// finds no space and a sync the system refuses are write errors, a refused rename or create gives
// the code of its system error. Nothing is reported as done that was not.
TEST(EngineFileFaults, EachFailingOperationRaisesItsCode) {
  using testing::TIOFaultPlan;
  struct TCase {
    const char* Name;
    TOSFileOperation Kind;
    TOSFileFault Fault;
    uint16_t Code;
  };
  const TCase cases[] = {
      {"no space", foWrite, {ENOSPC, false}, CAIRN_WRITEERR},
      {"short write", foWrite, {0, true}, CAIRN_WRITEERR},
      {"failed sync", foFlush, {EIO, false}, CAIRN_WRITEERR},
      {"refused rename", foRename, {EACCES, false}, CAIRN_OSEACCES},
      {"rename across devices", foRename, {EXDEV, false}, CAIRN_OSENOTSAM},
      {"no handle left for the create", foCreate, {EMFILE, false}, CAIRN_OSEMFILE},
  };
  for (const TCase& c : cases) {
    TTempDirectory directory;
    TCairnEngineManager manager;
    TCairnEngineFile file(nullptr, &manager);
    file.SetFileName(directory.File("Clients.dat"));
    file.CreateFile();
    file.Write(std::vector<uint8_t>(16, 1));
    file.CloseFile();
    std::string name;
    uint16_t code = 0;
    {
      TIOFaultPlan plan({c.Kind}, 1, c.Fault);
      switch (c.Kind) {
        case foWrite:
          file.OpenFile();
          file.Seek(SEEK_FROM_START, 0);
          code = FileRaisedCode([&] { file.Write(std::vector<uint8_t>(8, 2)); }, &name);
          break;
        case foFlush:
          file.OpenFile();
          code = FileRaisedCode([&] { file.Flush(); }, &name);
          break;
        case foRename:
          code = FileRaisedCode([&] { file.RenameFile(directory.File("Moved.dat")); }, &name);
          break;
        case foCreate:
          code = FileRaisedCode([&] { file.CreateFile(); }, &name);
          break;
      }
      EXPECT_EQ(plan.Failures(), 1) << c.Name;
    }
    EXPECT_EQ(code, c.Code) << c.Name;
    EXPECT_EQ(name, directory.File("Clients.dat")) << c.Name;
    EXPECT_EQ(file.FileName(), directory.File("Clients.dat")) << c.Name;
    file.CloseFile();
    // The disk works again: the file is still there under its name, and takes writes.
    EXPECT_TRUE(std::filesystem::exists(directory.File("Clients.dat"))) << c.Name;
    file.OpenFile();
    file.Seek(SEEK_FROM_START, 0);
    file.Write(std::vector<uint8_t>(4, 3));
    file.Flush();
    file.CloseFile();
  }
}

}  // namespace
}  // namespace cairn
