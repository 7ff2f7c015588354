// The shared file objects: the in-process lock list and the memory file's bytes.

#include "engine/storage/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <vector>

#include "engine/storage/memory_file.h"

namespace cairn {
namespace {

// Counts up from First in uint8_t arithmetic, so 255 is followed by 0 and a long result repeats
// every 256 bytes. With the default start, the byte at position p of a short result is p + 1,
// which the expected values below rely on.
std::vector<uint8_t> Bytes(size_t Count, uint8_t First = 1) {
  std::vector<uint8_t> result(Count);
  std::iota(result.begin(), result.end(), First);
  return result;
}

// Ranges are stored here as offset then length, while Lock takes the length first. The first range
// of a case has to be grantable on its own, since the test asserts that before it tries the
// second.
struct TLockCase {
  const char* Name;
  int64_t FirstOffset, FirstLength;
  int64_t SecondOffset, SecondLength;
  bool SecondGranted;
};

// Failure output names the case and its two ranges.
void PrintTo(const TLockCase& Case, std::ostream* Out) {
  *Out << Case.Name << ": length " << Case.FirstLength << " at " << Case.FirstOffset
       << ", then length " << Case.SecondLength << " at " << Case.SecondOffset;
}

class FileLockList : public ::testing::TestWithParam<TLockCase> {};

TEST_P(FileLockList, SecondLockIsGrantedOnlyWithoutOverlap) {
  const TLockCase& c = GetParam();
  TCairnFile file(nullptr);
  ASSERT_TRUE(file.Lock(c.FirstLength, c.FirstOffset));
  EXPECT_EQ(file.Lock(c.SecondLength, c.SecondOffset), c.SecondGranted);
  // A refused lock must leave the list as it was, so the count stays at 1.
  EXPECT_EQ(file.LockCount(), c.SecondGranted ? 2 : 1);
}

// The highest offset a lock can cover. A range that ends on this byte has an offset + length one
// above the int64_t maximum, so an overlap check written with plain sums would overflow here.
constexpr int64_t kTop = std::numeric_limits<int64_t>::max();

INSTANTIATE_TEST_SUITE_P(Ranges, FileLockList,
                         ::testing::Values(TLockCase{"OverlapAfter", 100, 10, 105, 10, false},
                                           TLockCase{"OverlapBefore", 105, 10, 100, 10, false},
                                           TLockCase{"Adjacent", 100, 10, 110, 10, true},
                                           TLockCase{"AdjacentBefore", 110, 10, 100, 10, true},
                                           TLockCase{"SameRange", 100, 10, 100, 10, false},
                                           TLockCase{"SameStartShorter", 100, 10, 100, 1, false},
                                           TLockCase{"Inside", 100, 10, 103, 2, false},
                                           TLockCase{"Covering", 103, 2, 100, 10, false},
                                           TLockCase{"TopByte", kTop, 1, kTop - 1, 1, true},
                                           TLockCase{"TopRangeOverlap", kTop - 65534, 65535, kTop,
                                                     1, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FileLockList, UnlockMatchesTheStartOffsetOnly) {
  TCairnFile file(nullptr);
  ASSERT_TRUE(file.Lock(10, 100));
  EXPECT_FALSE(file.Unlock(10, 101));  // no lock starts there
  // The failed unlock must not have touched the lock at 100.
  EXPECT_FALSE(file.Lock(10, 100));
  EXPECT_TRUE(file.Unlock(3, 100));  // the length is not compared
  EXPECT_FALSE(file.Unlock(10, 100));
  EXPECT_TRUE(file.Lock(10, 100));
}

TEST(FileLockList, UnlockRangeRemovesARunOnlyWhenItsLocksCoverItExactly) {
  TCairnFile file(nullptr);
  // Four separate one-byte locks on kTop - 3 to kTop, taken in ascending order. Together with the
  // two locks below they make six entries.
  for (int64_t below = 3; below >= 0; --below) ASSERT_TRUE(file.Lock(1, kTop - below));
  ASSERT_TRUE(file.Lock(10, 100));
  ASSERT_TRUE(file.Lock(1, 112));
  ASSERT_EQ(file.LockCount(), 6);

  EXPECT_FALSE(file.UnlockRange(5, kTop - 4));   // the byte below the run is free
  EXPECT_FALSE(file.UnlockRange(13, 100));       // a gap at 110..111
  EXPECT_FALSE(file.UnlockRange(5, 100));        // would cut 100..109 in two
  EXPECT_FALSE(file.UnlockRange(10, 103));       // starts inside it
  EXPECT_FALSE(file.UnlockRange(0, 100));
  EXPECT_FALSE(file.UnlockRange(2, kTop));       // past the top byte
  EXPECT_EQ(file.LockCount(), 6);

  // The run starts and ends exactly on lock borders with no gap between, so the four entries go in
  // one call and the count falls from 6 to 2.
  EXPECT_TRUE(file.UnlockRange(4, kTop - 3));
  EXPECT_EQ(file.LockCount(), 2);
  EXPECT_TRUE(file.Lock(4, kTop - 3));  // the bytes are free in the list again
  EXPECT_TRUE(file.UnlockRange(10, 100));
  // Byte 112 was outside both removed ranges and is still locked. The two entries left are this
  // one and the single lock of four bytes at the top.
  EXPECT_FALSE(file.Lock(1, 112));
  EXPECT_EQ(file.LockCount(), 2);
}

TEST(FileLockList, RefusesEmptyAndOverflowingRanges) {
  TCairnFile file(nullptr);
  EXPECT_FALSE(file.Lock(0, 10));
  EXPECT_FALSE(file.Lock(-1, 10));
  EXPECT_FALSE(file.Lock(10, -5));
  // The second byte would lie past the largest offset, whereas a length of 1 at the same place is
  // a valid lock.
  EXPECT_FALSE(file.Lock(2, kTop));
  EXPECT_EQ(file.LockCount(), 0);
}

// 7919 and 9000 have no common factor, so (i * 7919) % 9000 gives each number from 0 to 8999 once,
// in scattered order. Doubling leaves the even bytes 0 to 17998 locked and the odd ones free.
TEST(FileLockList, KeepsManyRangesSorted) {
  TCairnFile file(nullptr);
  // More than the first allocation of the list, inserted out of order.
  for (int64_t i = 0; i < 9000; ++i) ASSERT_TRUE(file.Lock(1, (i * 7919) % 9000 * 2));
  EXPECT_EQ(file.LockCount(), 9000);
  // Each try starts on a free odd byte and runs into the locked even byte after it, so a search
  // that looks only at the start offset would wrongly grant it.
  for (int64_t i = 0; i < 8999; ++i) EXPECT_FALSE(file.Lock(2, i * 2 + 1)) << i;
  // The odd byte alone fits between its two locked neighbours.
  EXPECT_TRUE(file.Lock(1, 1));
}

// Closing a handle does not give its number back: after 1 and 2, with 1 closed, the next is 3. A
// stale handle therefore can't come to mean somebody else's position.
TEST(FileHandles, AreNumberedForTheLifeOfTheObject) {
  TCairnFile file(nullptr);
  EXPECT_EQ(file.Open(), 1);
  EXPECT_EQ(file.Open(), 2);
  file.Close(1);
  file.Close(99);  // unknown: ignored
  EXPECT_EQ(file.UseCount(), 1);
  EXPECT_EQ(file.Open(), 3);
  // Seek answers 0 instead of the requested 5, so the position of a closed handle is not kept.
  EXPECT_EQ(file.Seek(1, SEEK_FROM_START, 5), 0);  // closed handle
}

class MemoryFileTest : public ::testing::Test {
 protected:
  TCairnMemoryFile FFile{nullptr};
  int32_t FHandle = 0;
  void SetUp() override { FHandle = FFile.CreateNew(); }

  // Moves the shared handle, so a test that looks at the position afterwards sees where this read
  // ended. The result is cut to the count Read returned, and the 0xEE filling makes a byte that
  // was counted but not delivered show up in the comparison.
  std::vector<uint8_t> ReadAt(int64_t Position, size_t Count) {
    std::vector<uint8_t> buffer(Count, 0xEE);
    FFile.Seek(FHandle, SEEK_FROM_START, Position);
    buffer.resize(static_cast<size_t>(FFile.Read(FHandle, buffer)));
    return buffer;
  }
};

TEST_F(MemoryFileTest, ReadsBackAcrossChunkBoundaries) {
  const std::vector<uint8_t> data = Bytes(200000);
  FFile.Seek(FHandle, SEEK_FROM_START, 1000);
  ASSERT_EQ(FFile.Write(FHandle, data), 200000);
  EXPECT_EQ(FFile.FileSize(), 201000);
  // Storage grows by whole chunks, so it is usually larger than the 201000 bytes of the file.
  EXPECT_EQ(FFile.FileBufferSize() % TCairnMemoryFile::BUFFER_CHUNK_SIZE, 0);
  EXPECT_EQ(ReadAt(1000, 200000), data);
  EXPECT_EQ(ReadAt(0, 1000), std::vector<uint8_t>(1000, 0));  // never written
}

TEST_F(MemoryFileTest, ReadAtEndGivesNothingAndAcrossEndGivesTheRest) {
  FFile.Write(FHandle, Bytes(100));
  EXPECT_TRUE(ReadAt(100, 10).empty());
  EXPECT_TRUE(ReadAt(150, 10).empty());
  // Position 95 holds 96, and only five of the ten bytes asked for exist.
  EXPECT_EQ(ReadAt(95, 10), std::vector<uint8_t>({96, 97, 98, 99, 100}));
  // The short read moved the handle by the 5 bytes it delivered, from 95 to 100, not by the 10
  // requested.
  EXPECT_EQ(FFile.Seek(FHandle, SEEK_FROM_CURRENT, 0), 100);  // left at the end
}

// A write of no bytes cuts the file at the current position: 100 - 40 = 60.
TEST_F(MemoryFileTest, SeekFromEndThenEmptyWriteTruncates) {
  FFile.Write(FHandle, Bytes(100));
  EXPECT_EQ(FFile.Seek(FHandle, SEEK_FROM_END, -40), 60);
  EXPECT_EQ(FFile.Write(FHandle, {}), 0);
  EXPECT_EQ(FFile.FileSize(), 60);
  EXPECT_EQ(ReadAt(55, 10), std::vector<uint8_t>({56, 57, 58, 59, 60}));
}

TEST_F(MemoryFileTest, TruncationToZeroFreesEveryChunk) {
  FFile.Write(FHandle, Bytes(70000));
  EXPECT_EQ(FFile.FileBufferSize(), 2 * TCairnMemoryFile::BUFFER_CHUNK_SIZE);
  FFile.Seek(FHandle, SEEK_FROM_START, 0);
  FFile.Write(FHandle, {});
  EXPECT_EQ(FFile.FileSize(), 0);
  EXPECT_EQ(FFile.FileBufferSize(), 0);
}

// Positions 10 to 49 once held 11 to 50. After the cut to 10 bytes and a single write at 50, the
// old values must not come back, although they may still lie in the same chunk.
TEST_F(MemoryFileTest, BytesCutOffByTruncationReadAsZerosWhenTheFileGrowsAgain) {
  FFile.Write(FHandle, Bytes(100));
  FFile.Seek(FHandle, SEEK_FROM_START, 10);
  FFile.Write(FHandle, {});
  FFile.Seek(FHandle, SEEK_FROM_START, 50);
  const std::vector<uint8_t> tail = {0xAA};
  FFile.Write(FHandle, tail);
  std::vector<uint8_t> expected(51, 0);
  std::iota(expected.begin(), expected.begin() + 10, 1);
  expected[50] = 0xAA;
  EXPECT_EQ(ReadAt(0, 100), expected);
}

TEST_F(MemoryFileTest, WritesBeforeTheStartAreRefused) {
  FFile.Write(FHandle, Bytes(10));
  // Seek reports and keeps the negative position, 10 - 20 = -10, and it is the write that refuses.
  // That holds for the empty write too, which would otherwise truncate.
  EXPECT_EQ(FFile.Seek(FHandle, SEEK_FROM_END, -20), -10);
  EXPECT_EQ(FFile.Write(FHandle, Bytes(5)), 0);
  EXPECT_EQ(FFile.Write(FHandle, {}), 0);
  EXPECT_EQ(FFile.FileSize(), 10);
  EXPECT_EQ(ReadAt(0, 10), Bytes(10));
}

TEST_F(MemoryFileTest, HandlesKeepTheirOwnPositions) {
  FFile.Write(FHandle, Bytes(10));
  const int32_t other = FFile.Open();
  std::vector<uint8_t> one(1);
  // A newly opened handle starts at 0, even though the first one already stands at 10.
  ASSERT_EQ(FFile.Read(other, one), 1);
  EXPECT_EQ(one[0], 1);
  EXPECT_EQ(FFile.Seek(FHandle, SEEK_FROM_CURRENT, 0), 10);
}

// Chunks are taken without being zeroed: whatever the file never wrote reads as zeros all the
// same, across chunk boundaries, after writes past the end and after truncations, as a plain
// byte array the same writes went to says.
TEST(MemoryFileChunks, UnwrittenBytesReadAsZerosWhateverTheChunkSize) {
  // With 64-byte chunks a write of up to 200 bytes often spans several of them; the larger sizes
  // put many writes inside one chunk.
  for (const int64_t ChunkSize :
       {int64_t{64}, int64_t{16384}, TCairnMemoryFile::BUFFER_CHUNK_SIZE}) {
    SCOPED_TRACE(ChunkSize);
    TCairnMemoryFile file(nullptr, ChunkSize);
    const int32_t handle = file.CreateNew();
    std::vector<uint8_t> model;
    // The fixed seed repeats the same sequence on each run, so a failing step can be reproduced.
    std::mt19937 random(20261225);
    for (int32_t step = 0; step < 400; ++step) {
      const int64_t size = static_cast<int64_t>(model.size());
      // Up to three chunks past the end, so that some writes skip whole chunks and leave them
      // unwritten.
      const int64_t at = std::uniform_int_distribution<int64_t>(0, size + 3 * ChunkSize)(random);
      if (step % 7 == 6) {
        // A cut somewhere before the end.
        const int64_t cut = size == 0 ? 0 : at % (size + 1);
        file.Seek(handle, SEEK_FROM_START, cut);
        ASSERT_EQ(file.Write(handle, {}), 0);
        // The cut is at % (size + 1), a value from 0 to size, so the model can only shrink or stay
        // as it is.
        model.resize(static_cast<size_t>(cut));
      } else {
        std::vector<uint8_t> bytes(std::uniform_int_distribution<size_t>(1, 200)(random));
        // Written values run from 1 to 255 and are never 0, so a zero in the model always marks a
        // byte the file has to supply itself.
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(1 + random() % 255);
        file.Seek(handle, SEEK_FROM_START, at);
        ASSERT_EQ(file.Write(handle, bytes), static_cast<int64_t>(bytes.size()));
        if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), model.begin() + at);
      }
      ASSERT_EQ(file.FileSize(), static_cast<int64_t>(model.size()));
      std::vector<uint8_t> read(model.size(), 0xEE);
      file.Seek(handle, SEEK_FROM_START, 0);
      ASSERT_EQ(file.Read(handle, read), static_cast<int64_t>(model.size()));
      ASSERT_EQ(read, model) << "after step " << step;
      // The positional reads see the same bytes: a range that may cross the end, pieces of a
      // scattered read, and the bytes handed over where they lie when one chunk holds them.
      const int64_t from = std::uniform_int_distribution<int64_t>(0, file.FileSize() + 10)(random);
      std::vector<uint8_t> range(std::uniform_int_distribution<size_t>(1, 300)(random));
      const int64_t got = file.ReadAt(handle, from, range, true);
      // With 100 bytes in the file and a 10-byte range, position 95 gives 5, and position 105
      // gives -5, which is clamped to 0.
      const int64_t want = std::clamp<int64_t>(file.FileSize() - from, 0, int64_t(range.size()));
      ASSERT_EQ(got, want);
      ASSERT_TRUE(std::equal(range.begin(), range.begin() + got, model.begin() + from));
      std::vector<std::vector<uint8_t>> targets(3, std::vector<uint8_t>(50));
      std::vector<TCairnReadPiece> pieces;
      for (auto& target : targets)
        pieces.push_back(
            {std::uniform_int_distribution<int64_t>(0, file.FileSize())(random), target});
      file.ReadPiecesAt(handle, pieces, true);
      for (const TCairnReadPiece& piece : pieces) {
        // Each piece is cut at the end of the file on its own, whatever the others got.
        ASSERT_EQ(piece.Got, std::clamp<int64_t>(file.FileSize() - piece.Position, 0, int64_t(50)));
        ASSERT_TRUE(std::equal(piece.Target.begin(), piece.Target.begin() + piece.Got,
                               model.begin() + piece.Position));
      }
      std::vector<uint8_t> seen;
      // The bytes are copied inside the callback, so the test doesn't depend on how long the view
      // stays valid.
      const bool inPlace = file.ReadInPlaceAt(
          handle, from, 20,
          [&](std::span<const uint8_t> Bytes) { seen.assign(Bytes.begin(), Bytes.end()); });
      if (inPlace) {
        ASSERT_EQ(seen.size(), 20u);
        ASSERT_TRUE(std::equal(seen.begin(), seen.end(), model.begin() + from));
      } else {
        // Only bytes past the end, across chunks or in a chunk never written (all zeros) are
        // left to a copy.
        const int64_t chunkStart = from / ChunkSize * ChunkSize;
        const int64_t chunkEnd = std::min<int64_t>(chunkStart + ChunkSize, file.FileSize());
        // The tests run in this order so that the chunk is looked at only when all 20 bytes lie in
        // the file, which keeps the iterators inside the model. With 64-byte chunks, position 50
        // ends at 69, and 50 / 64 = 0 differs from 69 / 64 = 1.
        ASSERT_TRUE(from + 20 > file.FileSize() || from / ChunkSize != (from + 19) / ChunkSize ||
                    std::all_of(model.begin() + chunkStart, model.begin() + chunkEnd,
                                [](uint8_t B) { return B == 0; }));
      }
    }
  }
}

TEST_F(MemoryFileTest, CreateNewEmptiesTheFile) {
  FFile.Write(FHandle, Bytes(10));
  const int32_t again = FFile.CreateNew();
  EXPECT_EQ(FFile.FileSize(), 0);
  EXPECT_EQ(FFile.FileBufferSize(), 0);
  // Seeking to the end gives the file size as a position, so the new handle sees the file as empty
  // too.
  EXPECT_EQ(FFile.Seek(again, SEEK_FROM_END, 0), 0);
}

}  // namespace
}  // namespace cairn
