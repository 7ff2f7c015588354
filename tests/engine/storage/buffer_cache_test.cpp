#include "engine/storage/buffer_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/support/engine_exception.h"

namespace cairn {
namespace {

constexpr uint32_t kBlockSize = 16;
constexpr int64_t kHeaderSize = 32;

// The table side of a buffered file, with the switches the cache looks at.
class TFakeTableManager : public TCairnBufferedFileOwner {
 public:
  bool InTransaction() const override { return Transaction; }
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo() override { Written = true; }
  bool StrictChangeDetection() const override { return Strict; }
  bool ForceBufferFlush() const override { return false; }
  bool CheckCursorForChanges(TCairnCursor* /*Cursor*/) override {
    ++ChangeChecks;
    return OnCheck ? OnCheck() : false;
  }
  std::string ProperTableName() const override { return "Clients"; }
  std::string ProperDatabaseName() const override { return "Agency"; }

  bool Transaction = false;
  bool Written = false;
  bool Strict = false;
  int ChangeChecks = 0;
  std::function<bool()> OnCheck;
};

// A buffered file of 16-byte blocks after a 32-byte header, in memory. It records the position
// and size of every write and can be told to fail one.
class TTestBufferedFile : public TCairnBufferedFile {
 public:
  TTestBufferedFile(TFakeTableManager* Owner, TCairnEngineManager* Manager)
      : TCairnBufferedFile(Owner, Manager) {}

  std::unique_ptr<TCairnBuffer> CreateBuffer() override {
    return std::make_unique<TCairnBuffer>(this);
  }
  [[noreturn]] void RaiseBuffersCorrupt() override { RaiseTableError(CAIRN_FILECORRUPT); }
  void AddIOBlock() override { ++BlocksUsed; }
  int32_t GetMaxBuffers() override { return MaxBuffers; }
  int32_t GetReadAheadBufferCount() override { return ReadAheadBuffers; }
  uint32_t IOBlockSize() const override { return IOBlock; }
  uint32_t BufferSize() const override { return kBlockSize; }
  int64_t HeaderSize() const override { return kHeaderSize; }
  uint32_t IOBlocksUsed() const override { return BlocksUsed; }
  int32_t LastUpdateStamp() const override { return 0; }
  int32_t MRUBuffers() const override { return 2; }
  int32_t BufferExpand() const override { return 3; }
  int32_t GetReadAheadCount(TCairnCursor*, int32_t) override { return ReadAheadCount; }
  int32_t TransactionBufferLimit() override {
    return TransactionLimit > 0 ? TransactionLimit : TCairnBufferedFile::TransactionBufferLimit();
  }
  int64_t ParkedMemoryLimit() override { return ParkedLimit; }
  void ReadHeader() override {}
  bool WriteHeader(bool) override { return false; }
  void UpdateHeaderStamp() override {}
  void CheckHeader() override {}
  bool RepairHeader(TCairnCursor*, bool) override { return true; }
  bool CheckForChanges() override { return false; }

  void Write(std::span<const uint8_t> Buffer) override {
    if (FailWrite > 0 && --FailWrite == 0) RaiseFileError(CAIRN_WRITEERR, ProperFileName());
    WrittenBlocks.push_back({BlockAt(GetPos()), static_cast<uint32_t>(Buffer.size() / kBlockSize)});
    TCairnEngineFile::Write(Buffer);
  }
  void WriteAt(int64_t Position, std::span<const uint8_t> Buffer) override {
    if (FailWrite > 0 && --FailWrite == 0) RaiseFileError(CAIRN_WRITEERR, ProperFileName());
    WrittenBlocks.push_back({BlockAt(Position), static_cast<uint32_t>(Buffer.size() / kBlockSize)});
    TCairnEngineFile::WriteAt(Position, Buffer);
  }

  static uint32_t BlockAt(int64_t Position) {
    return static_cast<uint32_t>((Position - kHeaderSize) / kBlockSize + 1);
  }

  uint32_t BlocksUsed = 0;
  int32_t MaxBuffers = 8;
  int32_t ReadAheadBuffers = 1;
  int32_t ReadAheadCount = 1;
  uint32_t IOBlock = kBlockSize;
  int32_t TransactionLimit = 0;  // 0: the cache's own
  int64_t ParkedLimit = 0;
  int FailWrite = 0;  // the n-th write from now fails
  struct TRun {
    uint32_t First;
    uint32_t Count;
    bool operator==(const TRun&) const = default;
  };
  std::vector<TRun> WrittenBlocks;
};

uint8_t CachePattern(uint32_t Block, uint32_t Offset) {
  return static_cast<uint8_t>(Block * 16 + Offset);
}

class BufferCache : public ::testing::Test {
 protected:
  // A memory file holding the header and Blocks blocks, each filled with its own pattern.
  void MakeFile(uint32_t Blocks, bool Exclusive) {
    File.reset();
    File = std::make_unique<TTestBufferedFile>(&Owner, &Manager);
    File->SetInMemory(true);
    File->SetFileName("clients.dat");
    File->SetExclusive(Exclusive);
    File->CreateFile();
    std::vector<uint8_t> Bytes(static_cast<size_t>(kHeaderSize) + Blocks * kBlockSize, 0xEE);
    for (uint32_t B = 1; B <= Blocks; ++B)
      for (uint32_t I = 0; I < kBlockSize; ++I)
        Bytes[static_cast<size_t>(kHeaderSize) + (B - 1) * kBlockSize + I] = CachePattern(B, I);
    File->Seek(SEEK_FROM_START, 0);
    File->TCairnEngineFile::Write(Bytes);
    File->BlocksUsed = Blocks;
    File->InitializeBuffers();
    File->WrittenBlocks.clear();
    Owner.Written = false;
  }

  TCairnBuffer* Get(uint32_t N, bool ReadAhead = false, int32_t Direction = READ_DIRECTION_NONE) {
    TCairnBuffer* Buffer = nullptr;
    EXPECT_TRUE(File->GetBuffer(nullptr, 0, N, ReadAhead, Direction, Buffer));
    EXPECT_NE(Buffer, nullptr);
    return Buffer;
  }

  // Fetches block N, fills it with Value and releases it dirty.
  void Dirty(uint32_t N, uint8_t Value) {
    TCairnBuffer* Buffer = Get(N);
    std::fill(Buffer->Data().begin(), Buffer->Data().end(), Value);
    Buffer->SetIsDirty(true);
    File->PutBuffer(Buffer);
  }

  // Block N as it is in the file.
  std::vector<uint8_t> OnDisk(uint32_t N) {
    std::vector<uint8_t> Bytes(kBlockSize);
    File->Seek(SEEK_FROM_START, kHeaderSize + (N - 1) * int64_t{kBlockSize});
    File->TCairnEngineFile::Read(Bytes, true);
    return Bytes;
  }

  // The header and the first Blocks blocks as they are in the file.
  std::vector<uint8_t> FileBytes(uint32_t Blocks) {
    std::vector<uint8_t> Bytes(static_cast<size_t>(kHeaderSize) + Blocks * kBlockSize);
    File->Seek(SEEK_FROM_START, 0);
    File->TCairnEngineFile::Read(Bytes, true);
    return Bytes;
  }

  static std::vector<uint8_t> Filled(uint8_t Value) {
    return std::vector<uint8_t>(kBlockSize, Value);
  }
  static std::vector<uint8_t> Original(uint32_t N) {
    std::vector<uint8_t> Bytes(kBlockSize);
    for (uint32_t I = 0; I < kBlockSize; ++I) Bytes[I] = CachePattern(N, I);
    return Bytes;
  }
  static std::vector<uint8_t> Contents(const TCairnBuffer* Buffer) {
    return {Buffer->Data().begin(), Buffer->Data().end()};
  }

  static uint16_t CodeOf(const std::function<void()>& Action) {
    try {
      Action();
    } catch (const ECairnEngineError& E) {
      return E.ErrorCode();
    }
    return 0;
  }

  TCairnEngineManager Manager;
  TFakeTableManager Owner;
  std::unique_ptr<TTestBufferedFile> File;
};

TEST_F(BufferCache, FetchingTheBlockAfterTheLastAppendsAZeroBlockWithoutARead) {
  MakeFile(3, false);
  TCairnBuffer* Buffer = Get(4);
  EXPECT_EQ(Buffer->Number(), 4u);
  EXPECT_EQ(Contents(Buffer), Filled(0));
  EXPECT_EQ(Buffer->UseCount(), 1);
  EXPECT_EQ(File->IOBlocksUsed(), 4u);
  EXPECT_EQ(File->Reads(), 0u);
  EXPECT_EQ(File->CacheHits(), 1u);
  EXPECT_EQ(Owner.ChangeChecks, 0);
  EXPECT_EQ(File->FileSize(), kHeaderSize + 4 * int64_t{kBlockSize});
}

TEST_F(BufferCache, BadBlockNumbersAndFullTablesRaise) {
  MakeFile(3, false);
  TCairnBuffer* Buffer = nullptr;
  EXPECT_EQ(CodeOf([&] { File->GetBuffer(nullptr, 0, 0, false, 0, Buffer); }), CAIRN_FILECORRUPT);
  EXPECT_EQ(Manager.LastErrorTableName(), "Clients");
  EXPECT_EQ(Manager.LastErrorDatabaseName(), "Agency");

  // Appending stops at the engine's maximum file size (blocks of a million bytes here, counted
  // only in the header, so that the limit is near).
  File->IOBlock = 1000000;
  const uint32_t Fit = static_cast<uint32_t>((Manager.MaximumFileSize() - kHeaderSize) / 1000000);
  File->BlocksUsed = Fit - 1;
  File->PutBuffer(Get(Fit));
  EXPECT_EQ(File->FileSize(), kHeaderSize + int64_t{Fit} * 1000000);
  EXPECT_EQ(CodeOf([&] { File->GetBuffer(nullptr, 0, Fit + 1, false, 0, Buffer); }),
            CAIRN_TABLEFULL);
  EXPECT_EQ(Manager.LastErrorTableName(), "Clients");
  EXPECT_EQ(File->IOBlocksUsed(), Fit);
  EXPECT_EQ(File->BufferCount(), 1);
}

TEST_F(BufferCache, HitsComeFromTheCacheAndMoveToTheFront) {
  MakeFile(5, false);
  File->PutBuffer(Get(1));
  File->PutBuffer(Get(2));
  File->PutBuffer(Get(3));
  EXPECT_EQ(File->Reads(), 3u);
  EXPECT_EQ(File->CacheMisses(), 3u);
  TCairnBuffer* Buffer = Get(1);  // beyond the first two recent entries: found by the search
  EXPECT_EQ(Contents(Buffer), Original(1));
  File->PutBuffer(Buffer);
  EXPECT_EQ(File->Reads(), 3u);
  EXPECT_EQ(File->CacheHits(), 1u);
  EXPECT_EQ(File->RecencyOrder(), (std::vector<uint32_t>{1, 3, 2}));
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(Buffer->UseCount(), 0);
}

struct TReadAheadCase {
  const char* Name;
  std::vector<uint32_t> Cached;  // fetched first, without read-ahead
  uint32_t N;
  int32_t Direction;
  int32_t ReadAheadCount;
  std::vector<uint32_t> Expected;  // cached afterwards
};

TEST_F(BufferCache, ReadAheadStopsAtCachedNeighboursAndTheEnds) {
  const std::vector<TReadAheadCase> Cases = {
      {"forward stops before the next cached block",
       {2, 10},
       5,
       READ_DIRECTION_FORWARD,
       8,
       {2, 5, 6, 7, 8, 9, 10}},
      {"forward stops at the last block", {}, 17, READ_DIRECTION_FORWARD, 8, {17, 18, 19, 20}},
      {"forward with nothing cached below reads on to the end",
       {},
       15,
       READ_DIRECTION_FORWARD,
       3,
       {15, 16, 17}},
      {"backward never starts before block 1", {}, 3, READ_DIRECTION_BACKWARD, 8, {1, 2, 3}},
      {"backward stops after the cached block below",
       {2, 12},
       8,
       READ_DIRECTION_BACKWARD,
       10,
       {2, 3, 4, 5, 6, 7, 8, 12}},
      {"no direction reads one block", {}, 5, READ_DIRECTION_NONE, 8, {5}},
  };
  for (const TReadAheadCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeFile(20, false);
    for (uint32_t N : Case.Cached) File->PutBuffer(Get(N));
    const uint32_t ReadsBefore = File->Reads();
    File->ReadAheadCount = Case.ReadAheadCount;
    TCairnBuffer* Buffer = Get(Case.N, true, Case.Direction);
    EXPECT_EQ(Buffer->Number(), Case.N);
    EXPECT_EQ(File->Reads(), ReadsBefore + 1);
    EXPECT_EQ(File->CachedBlocks(), Case.Expected);
    EXPECT_EQ(File->RecencyOrder().front(), Case.N);
    for (uint32_t N : Case.Expected) EXPECT_EQ(Contents(File->CachedBuffer(N)), Original(N));
    File->PutBuffer(Buffer);
  }
}

// A walk that knows its next blocks has those that miss brought in at once: one read and one
// change check for all of them, cached blocks (a dirty one included) left as they are, blocks
// outside the file skipped, and no more than half the cache taken, nearest first.
TEST_F(BufferCache, LoadBlocksBringsInTheMissingBlocksWithOneReadAndOneCheck) {
  struct TCase {
    const char* Name;
    int32_t MaxBuffers;
    std::vector<uint32_t> Cached;  // fetched first; block 4 is made dirty when there
    std::vector<uint32_t> Numbers;
    std::vector<uint32_t> Expected;  // cached afterwards
    bool Reads;                      // whether a read (and a change check) was made
  };
  const TCase Cases[] = {
      {"missing blocks in any order, repeats once", 16, {}, {9, 2, 14, 2, 5}, {2, 5, 9, 14}, true},
      {"cached blocks are left alone", 16, {4, 7}, {7, 4, 3, 8}, {3, 4, 7, 8}, true},
      {"nothing missing asks nothing", 16, {3, 6}, {6, 3}, {3, 6}, false},
      {"numbers outside the file are skipped", 16, {}, {0, 21, 6, 40}, {6}, true},
      {"at most half the cache, nearest first", 6, {}, {12, 1, 18, 3, 9}, {1, 12, 18}, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeFile(20, false);
    File->MaxBuffers = Case.MaxBuffers;
    File->InitializeBuffers();
    for (uint32_t N : Case.Cached) File->PutBuffer(Get(N));
    if (std::find(Case.Cached.begin(), Case.Cached.end(), 4u) != Case.Cached.end()) Dirty(4, 0x44);
    const uint32_t ReadsBefore = File->Reads();
    const int ChecksBefore = Owner.ChangeChecks;
    EXPECT_TRUE(File->LoadBlocks(nullptr, 0, Case.Numbers));
    EXPECT_EQ(File->Reads(), ReadsBefore + (Case.Reads ? 1u : 0u));
    EXPECT_EQ(Owner.ChangeChecks, ChecksBefore + (Case.Reads ? 1 : 0));
    EXPECT_EQ(File->CachedBlocks(), Case.Expected);
    EXPECT_EQ(File->PinnedBufferCount(), 0);
    for (uint32_t N : Case.Expected)
      EXPECT_EQ(Contents(File->CachedBuffer(N)), N == 4 ? Filled(0x44) : Original(N)) << N;
    // The walk's own fetches now hit.
    const uint32_t HitsBefore = File->CacheHits();
    for (uint32_t N : Case.Expected) File->PutBuffer(Get(N));
    EXPECT_EQ(File->Reads(), ReadsBefore + (Case.Reads ? 1u : 0u));
    EXPECT_EQ(File->CacheHits(), HitsBefore + Case.Expected.size());
  }
}

// The one change check may find that the table changed: every buffer is gone then, nothing is
// read, and the caller's own fetches start over. Under strict detection no check is made.
TEST_F(BufferCache, LoadBlocksReadsNothingWhenItsCheckFindsAChange) {
  MakeFile(10, false);
  File->PutBuffer(Get(1));
  Owner.OnCheck = [this] {
    File->FreeBuffers();
    return true;
  };
  const uint32_t ReadsBefore = File->Reads();
  const std::vector<uint32_t> Numbers = {3, 5, 7};
  EXPECT_FALSE(File->LoadBlocks(nullptr, 0, Numbers));
  EXPECT_EQ(File->Reads(), ReadsBefore);
  EXPECT_EQ(File->BufferCount(), 0);

  Owner.Strict = true;
  const int ChecksBefore = Owner.ChangeChecks;
  EXPECT_TRUE(File->LoadBlocks(nullptr, 0, Numbers));
  EXPECT_EQ(Owner.ChangeChecks, ChecksBefore);
  EXPECT_EQ(File->CachedBlocks(), Numbers);
}

// A long run of neighbouring dirty blocks (a commit of many appends) goes out in pieces of at
// most 256 KB, so that the write never stages a copy of the whole run; the bytes are the same.
TEST_F(BufferCache, LongRunsAreWrittenInPiecesOfAtMostAQuarterMegabyte) {
  struct TCase {
    uint32_t IOBlock;
    uint32_t Blocks;
    std::vector<TTestBufferedFile::TRun> Runs;
  };
  const std::vector<TCase> Cases = {
      {100000, 5, {{1, 2}, {3, 2}, {5, 1}}},
      {128 * 1024, 4, {{1, 2}, {3, 2}}},
      {300000, 2, {{1, 1}, {2, 1}}},
      {16, 6, {{1, 6}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.IOBlock);
    MakeFile(0, true);
    File->IOBlock = Case.IOBlock;
    for (uint32_t N = 1; N <= Case.Blocks; ++N) Dirty(N, static_cast<uint8_t>(0xB0 + N));
    EXPECT_TRUE(File->FlushBuffers());
    // The test file counts what it writes in 16-byte units.
    const uint32_t Units = Case.IOBlock / kBlockSize;
    std::vector<TTestBufferedFile::TRun> Expected;
    for (const auto& Run : Case.Runs)
      Expected.push_back({(Run.First - 1) * Units + 1, Run.Count * Units});
    EXPECT_EQ(File->WrittenBlocks, Expected);
    EXPECT_EQ(File->Writes(), Case.Runs.size());
    for (uint32_t N = 1; N <= Case.Blocks; ++N) {
      std::vector<uint8_t> Bytes(kBlockSize);
      File->Seek(SEEK_FROM_START, kHeaderSize + (N - 1) * int64_t{Case.IOBlock});
      File->TCairnEngineFile::Read(Bytes, true);
      EXPECT_EQ(Bytes, Filled(static_cast<uint8_t>(0xB0 + N)));
    }
  }
}

TEST_F(BufferCache, ExclusiveFilesWriteInBlockOrderAndSharedFilesInReleaseOrder) {
  struct TCase {
    bool Exclusive;
    std::vector<uint32_t> Released;
    std::vector<TTestBufferedFile::TRun> Runs;
  };
  const std::vector<TCase> Cases = {
      {true, {9, 4, 3, 5}, {{3, 3}, {9, 1}}},
      {false, {3, 4, 5, 9}, {{3, 3}, {9, 1}}},
      {false, {5, 3, 4, 9}, {{5, 1}, {3, 2}, {9, 1}}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Exclusive ? "exclusive" : "shared");
    MakeFile(10, Case.Exclusive);
    for (uint32_t N : Case.Released) Dirty(N, static_cast<uint8_t>(0xA0 + N));
    EXPECT_TRUE(File->FlushBuffers());
    EXPECT_EQ(File->WrittenBlocks, Case.Runs);
    EXPECT_EQ(File->Writes(), Case.Runs.size());
    EXPECT_EQ(File->WriteQueueCount(), 0);
    EXPECT_TRUE(Owner.Written);
    for (uint32_t N : Case.Released) {
      EXPECT_EQ(OnDisk(N), Filled(static_cast<uint8_t>(0xA0 + N)));
      EXPECT_FALSE(File->CachedBuffer(N)->IsDirty());
    }
    EXPECT_EQ(OnDisk(6), Original(6));
    EXPECT_FALSE(File->FlushBuffers());
  }
}

TEST_F(BufferCache, ReleasingABufferTwiceQueuesItOnce) {
  MakeFile(4, false);
  Dirty(2, 0x11);
  Dirty(2, 0x22);
  TCairnBuffer* Buffer = Get(2);
  File->PutBuffer(Buffer);
  File->PutBuffer(nullptr);
  EXPECT_EQ(File->WriteQueueCount(), 1);
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(File->Writes(), 1u);
  EXPECT_EQ(OnDisk(2), Filled(0x22));
}

TEST_F(BufferCache, SharedCacheGrowsByBufferExpandWhenEveryBufferIsDirty) {
  MakeFile(10, false);
  File->MaxBuffers = 4;
  File->InitializeBuffers();
  for (uint32_t N = 1; N <= 4; ++N) Dirty(N, 0x30);
  EXPECT_EQ(File->BufferCapacity(), 4);
  File->PutBuffer(Get(5));
  EXPECT_EQ(File->BufferCapacity(), 7);
  EXPECT_EQ(File->BufferCount(), 5);
  EXPECT_EQ(File->Writes(), 0u);

  // Back to the nominal size once written: the least recently used clean buffers go.
  EXPECT_TRUE(File->FlushBuffers());
  File->AdjustBuffers();
  EXPECT_EQ(File->BufferCapacity(), 4);
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{2, 3, 4, 5}));
}

TEST_F(BufferCache, SharedCacheReusesTheLeastRecentlyUsedCleanBuffer) {
  MakeFile(10, false);
  File->MaxBuffers = 4;
  File->ReadAheadBuffers = 2;
  File->InitializeBuffers();
  File->PutBuffer(Get(1));
  File->PutBuffer(Get(2));
  Dirty(3, 0x33);
  File->PutBuffer(Get(4));
  File->PutBuffer(Get(5));  // queue 1 + read-ahead headroom 2 < 4 cached: block 1 is reused
  EXPECT_EQ(File->BufferCapacity(), 4);
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{2, 3, 4, 5}));
  Dirty(6, 0x36);  // 1 + 2 < 4 again: block 2 goes
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{3, 4, 5, 6}));
  File->PutBuffer(Get(7));  // queue 2 + 2 is not below 4: grows
  EXPECT_EQ(File->BufferCapacity(), 7);
  EXPECT_EQ(File->Writes(), 0u);
}

TEST_F(BufferCache, ExclusiveCacheWritesToMakeRoomOutsideATransaction) {
  MakeFile(10, true);
  File->MaxBuffers = 2;
  File->InitializeBuffers();
  Dirty(1, 0x41);
  Dirty(2, 0x42);
  File->PutBuffer(Get(3));
  EXPECT_EQ(File->Writes(), 1u);
  EXPECT_EQ(OnDisk(1), Filled(0x41));
  EXPECT_EQ(OnDisk(2), Filled(0x42));
  EXPECT_EQ(File->BufferCapacity(), 2);
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{2, 3}));
}

TEST_F(BufferCache, InsideATransactionNothingIsWrittenAndTheCacheGrows) {
  MakeFile(10, true);
  File->MaxBuffers = 2;
  File->InitializeBuffers();
  Owner.Transaction = true;
  Owner.Written = true;
  Dirty(1, 0x51);
  Dirty(2, 0x52);
  File->PutBuffer(Get(3));
  EXPECT_EQ(File->BufferCapacity(), 5);
  Dirty(11, 0x5B);        // appended inside the transaction
  File->AdjustBuffers();  // only the clean block 3 can go
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{1, 2, 11}));
  EXPECT_EQ(File->BufferCapacity(), 3);
  EXPECT_FALSE(File->FlushBuffers());
  EXPECT_EQ(File->Writes(), 0u);
  EXPECT_EQ(OnDisk(1), Original(1));
  EXPECT_EQ(OnDisk(2), Original(2));
  EXPECT_EQ(File->GetSize(), kHeaderSize + 10 * int64_t{kBlockSize});

  // Rollback: the cache is thrown away and the file is as it was.
  File->FreeBuffers();
  EXPECT_EQ(File->BufferCount(), 0);
  EXPECT_EQ(File->WriteQueueCount(), 0);
  TCairnBuffer* Reread = Get(1);
  EXPECT_EQ(Contents(Reread), Original(1));
  File->PutBuffer(Reread);

  // Commit: the same changes are written once the transaction is over.
  MakeFile(10, true);
  File->MaxBuffers = 2;
  File->InitializeBuffers();
  Owner.Transaction = true;
  Dirty(1, 0x61);
  Dirty(2, 0x62);
  File->PutBuffer(Get(3));
  Owner.Transaction = false;
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(OnDisk(1), Filled(0x61));
  EXPECT_EQ(OnDisk(2), Filled(0x62));
}

TEST_F(BufferCache, ManyBlocksChangedInATransactionAreAllWrittenAndReadBackAtCommit) {
  MakeFile(60, true);
  File->MaxBuffers = 4;
  File->InitializeBuffers();
  Owner.Transaction = true;
  Owner.Written = true;
  // Every third old block changed, 240 blocks appended, clean reads in between.
  for (uint32_t N = 1; N <= 60; ++N) {
    if (N % 3 == 0)
      Dirty(N, static_cast<uint8_t>(N));
    else
      File->PutBuffer(Get(N));
  }
  for (uint32_t N = 61; N <= 300; ++N) Dirty(N, static_cast<uint8_t>(N));
  EXPECT_EQ(File->Writes(), 0u);
  EXPECT_EQ(File->WriteQueueCount(), 20 + 240);

  Owner.Transaction = false;
  EXPECT_TRUE(File->FlushBuffers());
  File->AdjustBuffers();
  EXPECT_EQ(File->WriteQueueCount(), 0);
  EXPECT_EQ(File->BufferCount(), 4);
  EXPECT_EQ(File->BufferCapacity(), 4);
  // Block order: the appended run goes out whole, each changed old block on its own.
  ASSERT_FALSE(File->WrittenBlocks.empty());
  EXPECT_EQ(File->WrittenBlocks.back(), (TTestBufferedFile::TRun{60, 241}));
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{297, 298, 299, 300}));
  for (uint32_t N = 1; N <= 300; ++N) {
    SCOPED_TRACE(N);
    const std::vector<uint8_t> Want =
        N % 3 == 0 || N > 60 ? Filled(static_cast<uint8_t>(N)) : Original(N);
    EXPECT_EQ(OnDisk(N), Want);
    TCairnBuffer* Buffer = Get(N);
    EXPECT_EQ(Contents(Buffer), Want);
    File->PutBuffer(Buffer);
  }
  EXPECT_EQ(File->BufferCount(), 4);
}

struct TParkingCase {
  const char* Name;
  bool Exclusive;
  int64_t ParkedLimit;  // 0: the parked blocks stay in memory
  bool Commit;          // else rolled back
};

// A transaction far larger than its cache's limit: the changes past it leave the cache, nothing
// reaches the file, every block reads back as changed (also through read-ahead runs that pass
// parked blocks), a block changed again after it came back keeps its newest bytes, and the
// commit writes exactly what the cache would have held, or the rollback leaves the file alone.
TEST_F(BufferCache, ATransactionPastItsLimitParksItsChangesUntilTheCommit) {
  const TParkingCase Cases[] = {{"shared, in memory, commit", false, 0, true},
                                {"exclusive, in memory, commit", true, 0, true},
                                {"shared, spilled, commit", false, 16 * 1024, true},
                                {"exclusive, spilled, rollback", true, 16 * 1024, false},
                                {"shared, in memory, rollback", false, 0, false}};
  constexpr uint32_t OldBlocks = 40;
  constexpr uint32_t LastBlock = 9000;  // over two chunks of 16-byte blocks
  for (const TParkingCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeFile(OldBlocks, Case.Exclusive);
    File->MaxBuffers = 4;
    File->ReadAheadBuffers = 1;
    File->ReadAheadCount = 8;
    File->TransactionLimit = 6;
    File->ParkedLimit = Case.ParkedLimit;
    File->InitializeBuffers();
    const std::vector<uint8_t> Before = FileBytes(OldBlocks);
    Owner.Transaction = true;
    Owner.Written = true;

    std::map<uint32_t, std::vector<uint8_t>> Want;
    for (uint32_t N = 1; N <= OldBlocks; ++N) Want[N] = Original(N);
    auto Change = [&](uint32_t N, uint8_t Value) {
      Dirty(N, Value);
      Want[N] = Filled(Value);
    };
    for (uint32_t N = 2; N <= OldBlocks; N += 2) Change(N, static_cast<uint8_t>(N));
    for (uint32_t N = OldBlocks + 1; N <= LastBlock; ++N) Change(N, static_cast<uint8_t>(N * 3));
    EXPECT_LE(File->BufferCount(), File->TransactionLimit + 1);
    EXPECT_GT(File->ParkedBlocks().Count(), LastBlock - 100);
    if (Case.ParkedLimit > 0) {
      EXPECT_GT(File->ParkedBlocks().SpilledBytes(), 0);
    }
    EXPECT_EQ(File->Writes(), 0u);
    EXPECT_EQ(FileBytes(OldBlocks), Before);
    EXPECT_EQ(File->GetSize(), kHeaderSize + OldBlocks * int64_t{kBlockSize});

    // Forward walks with read-ahead over old blocks, changed and parked ones between them.
    for (uint32_t N = 1; N <= LastBlock; ++N) {
      TCairnBuffer* Buffer = Get(N, true, READ_DIRECTION_FORWARD);
      ASSERT_EQ(Contents(Buffer), Want[N]) << N;
      File->PutBuffer(Buffer);
    }
    for (uint32_t N = 5; N <= LastBlock; N += 5) Change(N, static_cast<uint8_t>(N + 1));
    EXPECT_EQ(File->Writes(), 0u);
    EXPECT_EQ(FileBytes(OldBlocks), Before);

    Owner.Transaction = false;
    if (Case.Commit) {
      EXPECT_TRUE(File->FlushBuffers());
      EXPECT_TRUE(File->ParkedBlocks().Empty());
      EXPECT_EQ(File->WriteQueueCount(), 0);
      for (uint32_t N = 1; N <= LastBlock; ++N) ASSERT_EQ(OnDisk(N), Want[N]) << N;
    } else {
      File->FreeBuffers();
      File->BlocksUsed = OldBlocks;
      EXPECT_TRUE(File->ParkedBlocks().Empty());
      EXPECT_FALSE(File->FlushBuffers());
      EXPECT_EQ(FileBytes(OldBlocks), Before);
      EXPECT_EQ(File->GetSize(), kHeaderSize + OldBlocks * int64_t{kBlockSize});
      for (uint32_t N = 1; N <= OldBlocks; ++N) {
        TCairnBuffer* Buffer = Get(N, true, READ_DIRECTION_FORWARD);
        ASSERT_EQ(Contents(Buffer), Original(N)) << N;
        File->PutBuffer(Buffer);
      }
    }
  }
}

TEST_F(BufferCache, BuffersHeldByACallerStayCachedWhenTheOthersArePutAside) {
  MakeFile(10, false);
  File->MaxBuffers = 2;
  File->TransactionLimit = 3;
  File->InitializeBuffers();
  Owner.Transaction = true;
  TCairnBuffer* Held = Get(1);
  std::fill(Held->Data().begin(), Held->Data().end(), uint8_t{0x71});
  Held->SetIsDirty(true);
  File->PutBuffer(Held);
  Held = Get(1);  // queued and held again
  for (uint32_t N = 2; N <= 10; ++N) Dirty(N, static_cast<uint8_t>(0x70 + N));
  EXPECT_FALSE(File->ParkedBlocks().Contains(1));
  EXPECT_TRUE(File->ParkedBlocks().Contains(2));
  EXPECT_EQ(File->CachedBuffer(1), Held);
  File->PutBuffer(Held);
  Owner.Transaction = false;
  EXPECT_TRUE(File->FlushBuffers());
  for (uint32_t N = 1; N <= 10; ++N)
    EXPECT_EQ(OnDisk(N), Filled(static_cast<uint8_t>(0x70 + N))) << N;
}

struct TReuseOrderCase {
  const char* Name;
  uint32_t Blocks;      // fetched in order, then the even ones fetched again
  uint32_t DirtyEvery;  // every n-th of them is released dirty
};

TEST_F(BufferCache, CleanBuffersAreReusedLeastRecentlyUsedFirstAlsoAfterAFlush) {
  // A few written buffers go back to their place one by one, many in one walk: both must give
  // the order of last use.
  const TReuseOrderCase Cases[] = {{"few written", 8, 3}, {"many written", 60, 2}};
  for (const TReuseOrderCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeFile(Case.Blocks * 2, true);
    File->MaxBuffers = static_cast<int32_t>(Case.Blocks);
    File->InitializeBuffers();
    for (uint32_t N = 1; N <= Case.Blocks; ++N) {
      if (N % Case.DirtyEvery == 0)
        Dirty(N, 0x5A);
      else
        File->PutBuffer(Get(N));
    }
    for (uint32_t N = 2; N <= Case.Blocks; N += 2) File->PutBuffer(Get(N));
    const std::vector<uint32_t> Recency = File->RecencyOrder();
    ASSERT_EQ(Recency.size(), Case.Blocks);
    EXPECT_TRUE(File->FlushBuffers());
    EXPECT_EQ(File->RecencyOrder(), Recency);
    // Each new block takes the buffer of the least recently used one.
    for (uint32_t I = 0; I < Case.Blocks; ++I) {
      const uint32_t Oldest = Recency[Recency.size() - 1 - I];
      ASSERT_NE(File->CachedBuffer(Oldest), nullptr);
      File->PutBuffer(Get(Case.Blocks + 1 + I));
      EXPECT_EQ(File->CachedBuffer(Oldest), nullptr) << "block " << Oldest;
      EXPECT_EQ(File->BufferCount(), static_cast<int32_t>(Case.Blocks));
    }
    EXPECT_EQ(File->Writes(), File->WrittenBlocks.size());
  }
}

TEST_F(BufferCache, BufferAllKeepsEveryBlockOfAnExclusiveFile) {
  MakeFile(10, true);
  File->MaxBuffers = 2;
  File->InitializeBuffers();
  File->SetBufferAll(true);
  Dirty(1, 0x71);
  Dirty(2, 0x72);
  File->PutBuffer(Get(3));
  File->PutBuffer(Get(4));
  EXPECT_EQ(File->Writes(), 0u);
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(BufferCache, AFailedFlushKeepsTheUnwrittenBuffersQueued) {
  for (bool Exclusive : {false, true}) {
    SCOPED_TRACE(Exclusive ? "exclusive" : "shared");
    MakeFile(10, Exclusive);
    for (uint32_t N : {3, 4, 5, 9}) Dirty(N, 0x80);
    File->FailWrite = 2;  // the run of block 9
    EXPECT_EQ(CodeOf([&] { File->FlushBuffers(); }), CAIRN_WRITEERR);
    EXPECT_EQ(File->WriteQueueCount(), 1);
    EXPECT_FALSE(File->CachedBuffer(3)->IsDirty());
    EXPECT_TRUE(File->CachedBuffer(9)->IsDirty());
    EXPECT_TRUE(File->CachedBuffer(9)->WriteFlag());
    EXPECT_EQ(OnDisk(9), Original(9));

    // A dirty, unwritten buffer is never reused; the next flush writes it.
    Dirty(9, 0x90);
    EXPECT_EQ(File->WriteQueueCount(), 1);
    EXPECT_TRUE(File->FlushBuffers());
    EXPECT_EQ(OnDisk(9), Filled(0x90));
    EXPECT_EQ(File->WriteQueueCount(), 0);
  }
}

TEST_F(BufferCache, AFlushThatFailsAtOnceLosesNothing) {
  MakeFile(10, false);
  for (uint32_t N : {7, 8}) Dirty(N, 0x81);
  File->FailWrite = 1;
  EXPECT_EQ(CodeOf([&] { File->FlushBuffers(); }), CAIRN_WRITEERR);
  EXPECT_EQ(File->WriteQueueCount(), 2);
  EXPECT_TRUE(File->CachedBuffer(7)->IsDirty());
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(OnDisk(7), Filled(0x81));
  EXPECT_EQ(OnDisk(8), Filled(0x81));
}

TEST_F(BufferCache, AQueuedBufferInUseIsCorruptionInASharedFlush) {
  MakeFile(4, false);
  Dirty(2, 0x12);
  TCairnBuffer* Held = Get(2);
  EXPECT_EQ(CodeOf([&] { File->FlushBuffers(); }), CAIRN_FILECORRUPT);
  EXPECT_EQ(File->WriteQueueCount(), 1);
  File->PutBuffer(Held);
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(OnDisk(2), Filled(0x12));
}

TEST_F(BufferCache, ExclusiveFlushLeavesHeldBuffersQueuedForLater) {
  MakeFile(4, true);
  Dirty(1, 0x21);
  Dirty(2, 0x22);
  TCairnBuffer* Held = Get(2);
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(OnDisk(1), Filled(0x21));
  EXPECT_EQ(OnDisk(2), Original(2));
  EXPECT_EQ(File->WriteQueueCount(), 1);
  File->PutBuffer(Held);
  EXPECT_TRUE(File->FlushBuffers());
  EXPECT_EQ(OnDisk(2), Filled(0x22));
}

TEST_F(BufferCache, AChangeFoundOnAMissDropsEveryBufferAndTheCallerRestarts) {
  MakeFile(6, false);
  File->PutBuffer(Get(1));
  Dirty(2, 0x44);
  TCairnBuffer* Held = Get(3);
  Owner.OnCheck = [this] {
    File->FreeBuffers();
    return true;
  };
  TCairnBuffer Dummy(nullptr);
  TCairnBuffer* Buffer = &Dummy;
  EXPECT_FALSE(File->GetBuffer(nullptr, 0, 5, false, 0, Buffer));
  EXPECT_EQ(Buffer, nullptr);
  EXPECT_EQ(File->BufferCount(), 0);
  EXPECT_EQ(File->WriteQueueCount(), 0);
  EXPECT_EQ(File->Reads(), 3u);
  // The held buffer stays usable until released, and is not written.
  EXPECT_EQ(Contents(Held), Original(3));
  File->PutBuffer(Held);
  EXPECT_FALSE(File->FlushBuffers());
  EXPECT_EQ(OnDisk(2), Original(2));

  // Hits and appends ask nothing; strict change detection never asks on a miss.
  Owner.OnCheck = nullptr;
  const int Checks = Owner.ChangeChecks;
  File->PutBuffer(Get(5));
  File->PutBuffer(Get(5));
  File->PutBuffer(Get(7));
  EXPECT_EQ(Owner.ChangeChecks, Checks + 1);
  Owner.Strict = true;
  File->PutBuffer(Get(1));
  EXPECT_EQ(Owner.ChangeChecks, Checks + 1);
}

// A flush made during a read (to free a buffer for it) writes a block that the read already
// brought in from disk: the older bytes of the read must not overwrite it.
TEST_F(BufferCache, AFlushDuringAReadKeepsTheBlockItWrote) {
  MakeFile(10, true);
  File->MaxBuffers = 4;
  File->InitializeBuffers();
  Dirty(8, 0x08);
  Dirty(9, 0x09);
  Dirty(10, 0x0A);
  Dirty(6, 0x06);  // inside the coming read 4..7, most recently used
  File->ReadAheadCount = 4;
  // No cached block lies below 4, so the read runs 4..7 over the cached block 6. Taking a buffer
  // for 7 flushes every dirty block, 6 included, while the read is in progress.
  TCairnBuffer* Buffer = Get(4, true, READ_DIRECTION_FORWARD);
  EXPECT_EQ(File->Writes(), 2u);
  EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{4, 5, 6, 7}));
  EXPECT_EQ(OnDisk(6), Filled(0x06));
  ASSERT_NE(File->CachedBuffer(6), nullptr);
  EXPECT_EQ(Contents(File->CachedBuffer(6)), Filled(0x06));
  EXPECT_FALSE(File->CachedBuffer(6)->ReadFlag());
  EXPECT_EQ(Contents(Buffer), Original(4));
  EXPECT_EQ(Contents(File->CachedBuffer(5)), Original(5));
  EXPECT_EQ(Contents(File->CachedBuffer(7)), Original(7));
  File->PutBuffer(Buffer);
}

// The same when the written block is the least recently used one: it must not be handed out for
// another block of the read and then brought back from the read's older bytes.
TEST_F(BufferCache, ABlockWrittenDuringAReadIsNotReusedByThatRead) {
  MakeFile(10, true);
  File->MaxBuffers = 4;
  File->InitializeBuffers();
  Dirty(6, 0x06);  // least recently used
  Dirty(8, 0x08);
  Dirty(9, 0x09);
  Dirty(10, 0x0A);
  File->ReadAheadCount = 4;
  TCairnBuffer* Buffer = Get(4, true, READ_DIRECTION_FORWARD);
  EXPECT_EQ(OnDisk(6), Filled(0x06));
  for (uint32_t N = 1; N <= 10; ++N)
    if (const TCairnBuffer* Cached = File->CachedBuffer(N); Cached != nullptr) {
      EXPECT_EQ(Contents(Cached), OnDisk(N)) << "block " << N;
    }
  File->PutBuffer(Buffer);
}

TEST_F(BufferCache, ShortReadsAreAcceptedOnlyAfterWritesOfAnExclusiveOrTransactionTable) {
  struct TCase {
    bool Exclusive;
    bool Written;
    bool Transaction;
    bool Accepted;
  };
  const std::vector<TCase> Cases = {
      {false, false, false, false}, {true, false, false, false}, {false, true, false, false},
      {true, true, false, true},    {false, true, true, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(::testing::Message() << Case.Exclusive << Case.Written << Case.Transaction);
    MakeFile(3, Case.Exclusive);
    File->BlocksUsed = 6;  // blocks 4 to 6 exist only in the header's count
    Owner.Written = Case.Written;
    Owner.Transaction = Case.Transaction;
    File->ReadAheadCount = 4;
    TCairnBuffer* Buffer = nullptr;
    const uint16_t Code =
        CodeOf([&] { File->GetBuffer(nullptr, 0, 2, true, READ_DIRECTION_FORWARD, Buffer); });
    if (Case.Accepted) {
      EXPECT_EQ(Code, 0);
      ASSERT_NE(Buffer, nullptr);
      EXPECT_EQ(Contents(Buffer), Original(2));
      EXPECT_EQ(File->CachedBlocks(), (std::vector<uint32_t>{2, 3}));
      EXPECT_EQ(File->TotalReads(), 2 * int64_t{kBlockSize});
      File->PutBuffer(Buffer);
    } else {
      EXPECT_EQ(Code, CAIRN_READERR);
      EXPECT_EQ(File->BufferCount(), 0);
    }
    Owner.Transaction = false;
  }
}

struct TFreeCase {
  const char* Name;
  int32_t MaxBuffers;  // the budget the block map is sized for
  uint32_t Blocks;     // blocks the file holds, every one fetched
};

TEST_F(BufferCache, FreeBuffersDiscardsEveryBufferWithoutWritingHoweverFullTheCache) {
  const TFreeCase Cases[] = {
      {"a few buffers in a large budget", 4096, 6},
      {"a budget filled", 8, 7},
      {"a transaction grown past its budget", 4, 40},
  };
  for (const TFreeCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    MakeFile(Case.Blocks, true);
    File->MaxBuffers = Case.MaxBuffers;
    File->InitializeBuffers();
    // Past its budget only a transaction's cache grows instead of writing.
    Owner.Transaction = Case.Blocks >= static_cast<uint32_t>(Case.MaxBuffers);
    for (uint32_t N = 1; N <= Case.Blocks + 1; ++N) Dirty(N, static_cast<uint8_t>(0x40 + N));
    TCairnBufferHandle<TCairnBuffer> Held =
        File->PinBuffer<TCairnBuffer>(nullptr, 0, 2, false, READ_DIRECTION_NONE);
    ASSERT_EQ(File->BufferCount(), static_cast<int32_t>(Case.Blocks + 1));
    const uint32_t Generation = File->Generation();

    File->FreeBuffers();
    Owner.Transaction = false;
    EXPECT_EQ(File->Generation(), Generation + 1);
    EXPECT_EQ(File->Writes(), 0u);
    EXPECT_EQ(File->BufferCount(), 0);
    EXPECT_EQ(File->WriteQueueCount(), 0);
    EXPECT_TRUE(File->RecencyOrder().empty());
    EXPECT_TRUE(File->CachedBlocks().empty());
    for (uint32_t N = 1; N <= Case.Blocks + 1; ++N) EXPECT_EQ(File->CachedBuffer(N), nullptr) << N;
    // The held buffer lives on, its bytes intact, until it is let go.
    EXPECT_EQ(File->PinnedBufferCount(), 1);
    EXPECT_EQ(Contents(Held.get()), Filled(0x42));
    Held.Release();
    EXPECT_EQ(File->PinnedBufferCount(), 0);
    EXPECT_FALSE(File->FlushBuffers());
    EXPECT_EQ(OnDisk(1), Original(1));
    // The cache works on: blocks come back from the file and are filed again.
    for (uint32_t N = 1; N <= Case.Blocks; ++N) {
      TCairnBuffer* Buffer = Get(N);
      EXPECT_EQ(Contents(Buffer), Original(N)) << N;
      File->PutBuffer(Buffer);
    }
    EXPECT_EQ(File->CachedBuffer(1)->Number(), 1u);
    File->CloseFile();
    EXPECT_FALSE(File->IsOpen());
  }
}

// A buffer of another kind than the file caches.
class TOtherBuffer : public TCairnBuffer {
 public:
  using TCairnBuffer::TCairnBuffer;
};

TEST_F(BufferCache, AHandleHoldsItsBufferUntilItLetsGoOnEveryPath) {
  MakeFile(5, false);
  auto Pin = [&](uint32_t N) {
    return File->PinBuffer<TCairnBuffer>(nullptr, 0, N, false, READ_DIRECTION_NONE);
  };
  {
    TCairnBufferHandle<TCairnBuffer> Held = Pin(1);
    ASSERT_TRUE(Held);
    EXPECT_EQ(Held.Number(), 1);
    EXPECT_EQ(Held->UseCount(), 1);
    // Moving hands the one use count on; the handle moved from holds nothing.
    TCairnBufferHandle<TCairnBuffer> Moved = std::move(Held);
    EXPECT_FALSE(Held);
    EXPECT_EQ(Moved->UseCount(), 1);
    Moved = Pin(2);  // the handle gives back what it held before it takes the next
    EXPECT_EQ(File->CachedBuffer(1)->UseCount(), 0);
    EXPECT_EQ(File->PinnedBufferCount(), 1);
  }
  EXPECT_EQ(File->PinnedBufferCount(), 0);

  // An error unwinding past the holder lets go, and a dirty buffer is queued for writing.
  EXPECT_EQ(CodeOf([&] {
              TCairnBufferHandle<TCairnBuffer> Held = Pin(3);
              Held->SetIsDirty(true);
              File->RaiseBuffersCorrupt();
            }),
            CAIRN_FILECORRUPT);
  EXPECT_EQ(File->PinnedBufferCount(), 0);
  EXPECT_EQ(File->WriteQueueCount(), 1);

  // A buffer freed while held lives on, counted, until its handle lets go.
  TCairnBufferHandle<TCairnBuffer> Held = Pin(4);
  File->FreeBuffers();
  EXPECT_EQ(File->BufferCount(), 0);
  EXPECT_EQ(File->PinnedBufferCount(), 1);
  EXPECT_EQ(Contents(Held.get()), Original(4));
  Held.Release();
  EXPECT_EQ(File->PinnedBufferCount(), 0);

  // Asked for the wrong kind, the file reports corrupt buffers and holds nothing.
  EXPECT_EQ(
      CodeOf([&] { File->PinBuffer<TOtherBuffer>(nullptr, 0, 5, false, READ_DIRECTION_NONE); }),
      CAIRN_FILECORRUPT);
  EXPECT_EQ(File->PinnedBufferCount(), 0);
  EXPECT_EQ(File->CachedBuffer(5)->UseCount(), 0);
}

TEST_F(BufferCache, ClearHeaderCutsTheFileAfterTheHeader) {
  MakeFile(5, false);
  File->ClearHeader();
  EXPECT_EQ(File->GetSize(), kHeaderSize);
  EXPECT_TRUE(Owner.Written);
}

TEST(BlockMap, AgreesWithAnOrderedMapThroughInsertsAndErases) {
  // Block numbers that crowd into few home slots and wrap around the table's end, so that erasing
  // has to move entries of long runs back.
  std::vector<std::unique_ptr<TCairnBuffer>> Owned;
  for (int I = 0; I < 64; ++I) Owned.push_back(std::make_unique<TCairnBuffer>(nullptr));
  TCairnBlockMap Map;
  std::map<uint32_t, TCairnBuffer*> Reference;
  uint32_t State = 12345;
  auto Next = [&State] { return State = State * 1103515245u + 12345u; };
  for (int Step = 0; Step < 20000; ++Step) {
    const uint32_t N = Next() % 97 + 1 + (Step % 5 == 0 ? 1000000 : 0);
    TCairnBuffer* Buffer = Owned[Next() % Owned.size()].get();
    if (Next() % 3 != 0) {
      const bool Fresh = Reference.emplace(N, Buffer).second;
      ASSERT_EQ(Map.Insert(N, Buffer), Fresh);
    } else {
      ASSERT_EQ(Map.Erase(N), Reference.erase(N) == 1);
    }
    ASSERT_EQ(Map.Size(), Reference.size());
    if (Step % 97 == 0) {
      for (uint32_t M = 1; M <= 98; ++M) {
        auto It = Reference.find(M);
        ASSERT_EQ(Map.Find(M), It == Reference.end() ? nullptr : It->second) << M;
      }
      std::map<uint32_t, TCairnBuffer*> Seen;
      Map.ForEach([&Seen](uint32_t Number, TCairnBuffer* B) { Seen.emplace(Number, B); });
      ASSERT_EQ(Seen, Reference);
    }
  }
  EXPECT_EQ(Map.Find(0), nullptr);
  EXPECT_FALSE(Map.Insert(0, Owned[0].get()));
  Map.Compact(0);
  for (const auto& [Number, Buffer] : Reference) EXPECT_EQ(Map.Find(Number), Buffer);
  Map.Clear();
  EXPECT_TRUE(Map.Empty());
  EXPECT_EQ(Map.Find(Reference.empty() ? 1 : Reference.begin()->first), nullptr);
}

TEST(BufferBytes, KeepTheirContentsWhenTheyOutgrowTheRoomTheyCameWith) {
  std::array<uint8_t, 8> Room{};
  Room.fill(0xEE);
  TCairnBufferBytes Bytes(Room.data(), Room.size());
  Bytes.resize(4, 7);
  EXPECT_EQ(Bytes.data(), Room.data());
  const std::array<uint8_t, 6> Source = {1, 2, 3, 4, 5, 6};
  Bytes.assign(Source.data(), Source.data() + Source.size());
  Bytes.resize(20);  // past the room: a block of its own, the bytes so far kept, growth zeroed
  EXPECT_NE(Bytes.data(), Room.data());
  ASSERT_EQ(Bytes.size(), 20u);
  EXPECT_TRUE(std::equal(Source.begin(), Source.end(), Bytes.begin()));
  EXPECT_TRUE(std::all_of(Bytes.begin() + 6, Bytes.end(), [](uint8_t B) { return B == 0; }));
  Bytes.resize(2);
  Bytes.resize(5, 9);
  EXPECT_EQ((std::vector<uint8_t>(Bytes.begin(), Bytes.end())),
            (std::vector<uint8_t>{1, 2, 9, 9, 9}));
  std::array<uint8_t, 2> Other = {3, 3};
  Bytes.assign(Other.data(), Other.data() + Other.size());
  EXPECT_EQ(Bytes.size(), 2u);
  EXPECT_EQ(Bytes[1], 3);
}

TEST(Buffer, CopiesComparesAndResizes) {
  TCairnBuffer A(nullptr);
  A.SetSize(4);
  const std::vector<uint8_t> Bytes = {1, 2, 3, 4, 5};
  A.CopyBuffer(Bytes);
  EXPECT_TRUE(A.IsDirty());
  EXPECT_TRUE(A.IsEqualToBuffer(Bytes));
  A.SetNumber(7);
  TCairnBuffer B(nullptr);
  B.SetSize(6);
  B.Copy(A);
  EXPECT_EQ(B.Number(), 7u);
  EXPECT_TRUE(B.IsDirty());
  EXPECT_EQ(std::vector<uint8_t>(B.Data().begin(), B.Data().end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
  EXPECT_FALSE(A.IsEqualTo(B));
  B.SetSize(4);
  EXPECT_TRUE(A.IsEqualTo(B));
  B.SetSize(5);
  EXPECT_EQ(B.Data()[4], 0);  // growth is zero-filled

  // A held or dirty buffer is not refreshed by a read; a clean one is.
  const std::vector<uint8_t> Disk = {9, 9, 9, 9};
  A.Read(Disk);
  EXPECT_TRUE(A.IsEqualToBuffer(Bytes));
  A.SetIsDirty(false);
  A.IncUseCount();
  A.Read(Disk);
  EXPECT_TRUE(A.IsEqualToBuffer(Bytes));
  A.DecUseCount();
  A.DecUseCount();
  EXPECT_EQ(A.UseCount(), 0);
  A.Read(Disk);
  EXPECT_TRUE(A.IsEqualToBuffer(Disk));
  std::vector<uint8_t> Out(4);
  A.CopyToBuffer(Out);
  EXPECT_EQ(Out, Disk);
  A.Initialize(0);
  EXPECT_TRUE(A.IsEqualToBuffer(std::vector<uint8_t>(4, 0)));
}

}  // namespace
}  // namespace cairn
