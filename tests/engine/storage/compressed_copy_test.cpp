/*
 * Checks how files are copied into packed backups and back, by reading the written bytes directly
 * as well as by round trips. A packed copy is a 16-byte marker, one level byte, then chunks, each
 * a 4-byte little-endian length followed by the packed form of up to 65,536 plain bytes; level 0
 * writes the bare bytes with no prefix. The fixture creates sources and targets in one engine
 * manager, builds damaged copies by hand and closes what it opened. Registry failures come back as
 * negative return values, while damaged data and a wrong level are thrown as engine errors.
 */
#include "engine/storage/compressed_copy.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/support/engine_exception.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/file.h"

namespace cairn {
namespace {

// The same size and seed give the same bytes, so a test can rebuild its expected data instead of
// keeping it, and a shorter pattern is the beginning of a longer one with the same seed. Values
// stay within 0 to 28, which lets them compress well. They come from bits 16 and up because the
// low bits of such a generator repeat after short periods.
std::vector<uint8_t> CopyPattern(std::size_t Size, uint32_t Seed = 7) {
  std::vector<uint8_t> Bytes(Size);
  uint32_t X = Seed;
  for (auto& B : Bytes) {
    X = X * 1103515245u + 12345u;
    B = uint8_t((X >> 16) % 29);
  }
  return Bytes;
}

// Each byte is widened before its shift, since a plain uint8_t would be promoted to int and a high
// byte shifted by 24 could reach the sign bit. The caller must make sure that four bytes exist
// from At.
uint32_t LittleEndian32(const std::vector<uint8_t>& Bytes, std::size_t At) {
  return uint32_t(Bytes[At]) | uint32_t(Bytes[At + 1]) << 8 | uint32_t(Bytes[At + 2]) << 16 |
         uint32_t(Bytes[At + 3]) << 24;
}

// Unpacks one chunk with zlib itself, so the written format is checked without the engine's own
// reader. The buffer has one byte more than expected: a stream that is one byte too long then
// shows up as a wrong size in the caller's comparison.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& Bytes, std::size_t At, std::size_t Length,
                             std::size_t Expected) {
  std::vector<uint8_t> Out(Expected + 1);
  uLongf OutSize = uLongf(Out.size());
  EXPECT_EQ(uncompress(Out.data(), &OutSize, Bytes.data() + At, uLong(Length)), Z_OK);
  Out.resize(OutSize);
  return Out;
}

// Returns 0 when the call throws nothing, so a missing error fails the comparison with 15001 or
// 15002. An exception of another type is not caught here and fails the test by itself.
template <class F>
uint16_t ErrorCodeOf(F&& Call) {
  try {
    Call();
  } catch (const ECairnEngineError& E) {
    return E.ErrorCode();
  }
  return 0;
}

// Files of the engine manager's registry, in memory unless a test says otherwise.
class CompressedCopy : public ::testing::Test {
 protected:
  // The file object and the handle travel together because Seek, Read and Write on the file all
  // take the handle. Handle 0 stands for no open file; Create expects a positive one.
  struct OpenFile {
    TCairnFile* File = nullptr;
    int32_t Handle = 0;
  };

  // The order matters: handles are closed while the engine still knows their files, the engine is
  // reset next, and the directory goes last, when its disk files are no longer open.
  ~CompressedCopy() override {
    for (auto& [File, IsMemory, Handle] : Opened) Engine.CloseFile(File, IsMemory, Handle);
    Engine.Reset();
    if (!Directory.empty()) std::filesystem::remove_all(Directory);
  }

  // The handle is recorded for the destructor even when a later check fails. Writing leaves the
  // position at the end of the data, so it is moved back to the start before the test gets the
  // file.
  OpenFile Create(const std::string& Name, const std::vector<uint8_t>& Bytes,
                  bool IsMemory = true) {
    OpenFile F;
    F.Handle = Engine.CreateFile(Name, IsMemory, F.File, false, false);
    EXPECT_GT(F.Handle, 0) << Name;
    Opened.push_back({F.File, IsMemory, F.Handle});
    if (!Bytes.empty()) {
      EXPECT_EQ(F.File->Write(F.Handle, Bytes), int64_t(Bytes.size()));
    }
    F.File->Seek(F.Handle, SEEK_FROM_START, 0);
    return F;
  }

  // Seeking to the end returns the size, which sets the buffer's length. The caller's position is
  // saved first and put back last, so looking at a file does not disturb a copy that continues
  // from the same handle.
  static std::vector<uint8_t> Contents(const OpenFile& F) {
    const int64_t Position = F.File->Seek(F.Handle, SEEK_FROM_CURRENT, 0);
    std::vector<uint8_t> Bytes(std::size_t(F.File->Seek(F.Handle, SEEK_FROM_END, 0)));
    F.File->Seek(F.Handle, SEEK_FROM_START, 0);
    EXPECT_EQ(F.File->Read(F.Handle, Bytes), int64_t(Bytes.size()));
    F.File->Seek(F.Handle, SEEK_FROM_START, Position);
    return Bytes;
  }

  // The bytes of a closed in-memory file.
  std::vector<uint8_t> FileBytes(const std::string& Name, bool IsMemory = true) {
    TCairnFile* File = nullptr;
    bool Marked = false, ReadOnly = false;
    const int32_t Handle =
        Engine.OpenFile(Name, IsMemory, File, Marked, ReadOnly, false, false, false);
    EXPECT_GT(Handle, 0) << Name;
    // EXPECT_GT records the failure but does not stop the function, so this return keeps a null
    // file from being read.
    if (Handle <= 0) return {};
    auto Bytes = Contents({File, Handle});
    Engine.CloseFile(File, IsMemory, Handle);
    return Bytes;
  }

  // Writes a copy file directly, as a damaged backup would hold it.
  void PutFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    TCairnFile* File = nullptr;
    const int32_t Handle = Engine.CreateFile(Name, true, File, false, false);
    ASSERT_GT(Handle, 0);
    if (!Bytes.empty()) {
      ASSERT_EQ(File->Write(Handle, Bytes), int64_t(Bytes.size()));
    }
    Engine.CloseFile(File, true, Handle);
  }

  // The result is 17 bytes: the 16 of the marker and the level. Chunks are added behind it with
  // AppendChunk, or raw bytes when the level is 0.
  std::vector<uint8_t> Prefix(uint8_t Level = 6) {
    const TMD5Digest& Marker = CompressedCopyMarker();
    std::vector<uint8_t> Bytes(Marker.begin(), Marker.end());
    Bytes.push_back(Level);
    return Bytes;
  }

  // The length is passed apart from the chunk so that a test can write one that does not match.
  // The cast to unsigned keeps the bit pattern of a negative value: -5 becomes FB FF FF FF in the
  // file.
  static void AppendChunk(std::vector<uint8_t>& Bytes, const std::vector<uint8_t>& Chunk,
                          int32_t Length) {
    for (int I = 0; I < 4; ++I) Bytes.push_back(uint8_t(uint32_t(Length) >> (8 * I)));
    Bytes.insert(Bytes.end(), Chunk.begin(), Chunk.end());
  }

  // Gives a single chunk body without its length. It accepts more than 65,536 plain bytes, which
  // the damage test needs for its oversized chunk.
  std::vector<uint8_t> Packed(const std::vector<uint8_t>& Plain) {
    std::vector<uint8_t> Out;
    Hooks.Compress(Plain, 6, Out);
    return Out;
  }

  std::string TempDirectory() {
    if (Directory.empty()) {
      // mkdtemp replaces the six X characters in place and therefore needs a writable string. The
      // directory is made at the first call and reused by later ones in the same test.
      std::string Template =
          (std::filesystem::temp_directory_path() / "cairn-copy-XXXXXX").string();
      Directory = mkdtemp(Template.data());
    }
    return Directory + "/";
  }

  TCairnEngineManager Engine;
  TCairnCodecHooks Hooks;
  // Holds the handles the destructor still has to close. A test that closes them early must also
  // clear this list, or they would be closed twice.
  std::vector<std::tuple<TCairnFile*, bool, int32_t>> Opened;
  // Stays empty until TempDirectory is called, and the destructor removes nothing in that case.
  std::string Directory;
};

// The two sizes lie on either side of the chunk limit: 65,536 bytes fill one chunk exactly, and
// 65,537 need a second chunk that holds a single byte.
TEST_F(CompressedCopy, ChunksCoverSixtyFourKiBEach) {
  for (std::size_t Size : {65536u, 65537u}) {
    const auto Plain = CopyPattern(Size);
    const std::string Name = "copy" + std::to_string(Size) + ".dbk";
    auto Source = Create("Clients" + std::to_string(Size) + ".dat", Plain);
    ASSERT_EQ(CopyToFile(Hooks, *Source.File, Source.Handle, true, Name, 6, nullptr, 10), 0);

    const auto Copy = FileBytes(Name);
    ASSERT_GE(Copy.size(), 21u);
    EXPECT_EQ(std::vector<uint8_t>(Copy.begin(), Copy.begin() + 16),
              std::vector<uint8_t>(CompressedCopyMarker().begin(), CompressedCopyMarker().end()));
    EXPECT_EQ(Copy[16], 6);
    // The first length starts at 17, after 16 marker bytes and the level, and its stream at 17 + 4
    // = 21.
    const uint32_t First = LittleEndian32(Copy, 17);
    EXPECT_EQ(Inflate(Copy, 21, First, 65536),
              std::vector<uint8_t>(Plain.begin(), Plain.begin() + 65536));
    if (Size == 65536) {
      // The file stops right after the full chunk: no empty chunk and no end mark follow.
      EXPECT_EQ(Copy.size(), 21 + First);
    } else {
      const std::size_t At = 21 + First;
      const uint32_t Second = LittleEndian32(Copy, At);
      EXPECT_EQ(Copy.size(), At + 4 + Second);
      EXPECT_EQ(Inflate(Copy, At + 4, Second, 1), std::vector<uint8_t>{Plain.back()});
    }

    auto Target = Create("Restored" + std::to_string(Size) + ".dat", {});
    ASSERT_EQ(CopyFromFile(Hooks, *Target.File, Target.Handle, true, Name, nullptr, 10), 0);
    EXPECT_EQ(Contents(Target), Plain);
  }
}

TEST_F(CompressedCopy, EmptySourceGivesOnlyThePrefixAndRestoresEmpty) {
  auto Source = Create("Empty.dat", {});
  ASSERT_EQ(CopyToFile(Hooks, *Source.File, Source.Handle, true, "Empty.dbk", 9, nullptr, 1), 0);
  EXPECT_EQ(FileBytes("Empty.dbk"), Prefix(9));
  // The target starts with 1,000 bytes, so an empty result proves that the restore cuts off old
  // content even when it has nothing to write.
  auto Target = Create("Full.dat", CopyPattern(1000));
  ASSERT_EQ(CopyFromFile(Hooks, *Target.File, Target.Handle, true, "Empty.dbk", nullptr, 1), 0);
  EXPECT_TRUE(Contents(Target).empty());
}

// Level 0 leaves out the marker, so the copy equals the source byte for byte. The reader gets no
// level argument and recognises a raw copy by the marker's absence.
TEST_F(CompressedCopy, LevelZeroCopiesTheBytesUnchanged) {
  const auto Plain = CopyPattern(150000);
  auto Source = Create("Raw.dat", Plain);
  ASSERT_EQ(CopyToFile(Hooks, *Source.File, Source.Handle, true, "Raw.dbk", 0, nullptr, 5), 0);
  EXPECT_EQ(FileBytes("Raw.dbk"), Plain);
  auto Target = Create("RawBack.dat", {});
  ASSERT_EQ(CopyFromFile(Hooks, *Target.File, Target.Handle, true, "Raw.dbk", nullptr, 5), 0);
  EXPECT_EQ(Contents(Target), Plain);
}

// The writer leaves out the prefix at level 0, so this form has to be built by hand. The reader
// must drop the 17 prefix bytes and copy the other 70,000 without looking for chunk lengths.
TEST_F(CompressedCopy, ALevelByteOfZeroMeansTheRestIsRaw) {
  auto Bytes = Prefix(0);
  const auto Plain = CopyPattern(70000);
  Bytes.insert(Bytes.end(), Plain.begin(), Plain.end());
  PutFile("Level0.dbk", Bytes);
  auto Target = Create("Level0.dat", {});
  ASSERT_EQ(CopyFromFile(Hooks, *Target.File, Target.Handle, true, "Level0.dbk", nullptr, 5), 0);
  EXPECT_EQ(Contents(Target), Plain);
}

TEST_F(CompressedCopy, ARestoreOverALargerDiskFileTruncatesTheOldTail) {
  const std::string Dir = TempDirectory();
  const auto Plain = CopyPattern(70000);
  // Both ways of reading, raw and chunked, have to shorten the target from 300,000 to 70,000
  // bytes.
  for (uint8_t Level : {uint8_t(0), uint8_t(5)}) {
    auto Source = Create(Dir + "Small.dat", Plain, false);
    ASSERT_EQ(CopyToFile(Hooks, *Source.File, Source.Handle, false, Dir + "Small.dbk", Level,
                         nullptr, 10),
              0);
    auto Target = Create(Dir + "Large.dat", CopyPattern(300000, 3), false);
    ASSERT_EQ(
        CopyFromFile(Hooks, *Target.File, Target.Handle, false, Dir + "Small.dbk", nullptr, 10), 0);
    EXPECT_EQ(Contents(Target), Plain) << int(Level);
    // The size is taken from the file system while the target is still open, so the truncation
    // must have reached the disk and not just the engine's view of the file.
    EXPECT_EQ(std::filesystem::file_size(Dir + "Large.dat"), Plain.size());
    // The next pass creates the same names again, so the handles have to be closed here; clearing
    // the list keeps the destructor from closing them a second time.
    for (auto& [File, IsMemory, Handle] : Opened) Engine.CloseFile(File, IsMemory, Handle);
    Opened.clear();
  }
}

TEST_F(CompressedCopy, ProgressRunsFromZeroToHundredInSteps) {
  std::vector<std::pair<std::string, uint16_t>> Calls;
  auto Record = [&](const std::string& Name, uint16_t Percent) {
    Calls.emplace_back(Name, Percent);
  };
  auto Source = Create("Routes.dat", CopyPattern(10 * 65536));
  ASSERT_EQ(CopyToFile(Hooks, *Source.File, Source.Handle, true, "Routes.dbk", 0, Record, 25), 0);
  // Ten chunks of 65,536 bytes advance the copy by 10 percent each. With a step of 25, the calls
  // after 0 come at the first value at least 25 above the last one reported: 30, 60 and 90. The
  // closing 100 is reported although it is just 10 further on.
  const std::vector<std::pair<std::string, uint16_t>> Expected = {{"Routes.dat", 0},
                                                                  {"Routes.dat", 30},
                                                                  {"Routes.dat", 60},
                                                                  {"Routes.dat", 90},
                                                                  {"Routes.dat", 100}};
  EXPECT_EQ(Calls, Expected);

  Calls.clear();
  auto Target = Create("RoutesBack.dat", {});
  // The source handle is copied a second time without a rewind in between, so the copy has to
  // start from the beginning of the source by itself.
  ASSERT_EQ(CopyToFile(Hooks, *Source.File, Source.Handle, true, "Routes.cbk", 6, nullptr, 0), 0);
  ASSERT_EQ(CopyFromFile(Hooks, *Target.File, Target.Handle, true, "Routes.cbk", Record, 0), 0);
  // Requires at least one call between the first and the last. The exact values are left open, and
  // the loop below checks that they do not go backwards.
  ASSERT_GE(Calls.size(), 3u);
  EXPECT_EQ(Calls.front(), (std::pair<std::string, uint16_t>("RoutesBack.dat", 0)));
  EXPECT_EQ(Calls.back(), (std::pair<std::string, uint16_t>("RoutesBack.dat", 100)));
  for (std::size_t I = 1; I < Calls.size(); ++I) EXPECT_LE(Calls[I - 1].second, Calls[I].second);
}

// Four copies lie back to back in one file: raw, packed, packed but empty, and raw. Nothing marks
// where a raw copy ends, so the reader depends on the plain size given by its caller. Distinct
// seeds make a read from the wrong place visible.
TEST_F(CompressedCopy, ABackupOfSeveralCopiesReadsBackCopyByCopy) {
  const auto A = CopyPattern(100000, 1), B = CopyPattern(140000, 2), D = CopyPattern(10, 4);
  auto Backup = Create("Daily.bak", {});
  const struct {
    const std::vector<uint8_t>* Plain;
    uint8_t Level;
  } Copies[] = {{&A, 0}, {&B, 6}, {nullptr, 6}, {&D, 0}};
  std::vector<int64_t> Starts;
  int Index = 0;
  for (const auto& C : Copies) {
    auto Source = Create("Table" + std::to_string(Index++) + ".dat",
                         C.Plain ? *C.Plain : std::vector<uint8_t>{});
    // The backup's position before each copy is that copy's start, since CopyToHandle writes at
    // the current position and leaves it behind the last byte written.
    Starts.push_back(Backup.File->Seek(Backup.Handle, SEEK_FROM_CURRENT, 0));
    ASSERT_EQ(CopyToHandle(Hooks, *Source.File, Source.Handle, *Backup.File, Backup.Handle, C.Level,
                           nullptr, 10),
              0);
  }
  const int64_t End = Backup.File->Seek(Backup.Handle, SEEK_FROM_CURRENT, 0);
  EXPECT_EQ(Starts[1], 100000);  // raw copies carry no prefix

  Backup.File->Seek(Backup.Handle, SEEK_FROM_START, 0);
  ASSERT_EQ(SkipFromHandle(Hooks, *Backup.File, Backup.Handle, 100000), 0);
  EXPECT_EQ(Backup.File->Seek(Backup.Handle, SEEK_FROM_CURRENT, 0), Starts[1]);
  // Larger than both copies restored into it, so the comparisons below also show that each restore
  // rewinds and shortens the target.
  auto Target = Create("Restore.dat", CopyPattern(500000));
  std::vector<uint16_t> Percents;
  ASSERT_EQ(CopyFromHandle(
                Hooks, *Target.File, Target.Handle, *Backup.File, Backup.Handle, int64_t(B.size()),
                [&](const std::string& Name, uint16_t P) {
                  EXPECT_EQ(Name, "Restore.dat");
                  Percents.push_back(P);
                },
                10),
            0);
  EXPECT_EQ(Contents(Target), B);
  EXPECT_EQ(Percents.front(), 0);
  EXPECT_EQ(Percents.back(), 100);
  EXPECT_EQ(Backup.File->Seek(Backup.Handle, SEEK_FROM_CURRENT, 0), Starts[2]);
  // The empty compressed copy is its prefix alone: nothing of the next copy is taken for a chunk.
  ASSERT_EQ(SkipFromHandle(Hooks, *Backup.File, Backup.Handle, 0), 0);
  EXPECT_EQ(Backup.File->Seek(Backup.Handle, SEEK_FROM_CURRENT, 0), Starts[3]);
  // Ten bytes are left in the backup, fewer than the marker's 16. The reader must take them as raw
  // data instead of failing on an incomplete marker.
  ASSERT_EQ(CopyFromHandle(Hooks, *Target.File, Target.Handle, *Backup.File, Backup.Handle, 10,
                           nullptr, 10),
            0);
  EXPECT_EQ(Contents(Target), D);
  EXPECT_EQ(Backup.File->Seek(Backup.Handle, SEEK_FROM_CURRENT, 0), End);

  // Skipping the compressed copy lands exactly where the reading did.
  Backup.File->Seek(Backup.Handle, SEEK_FROM_START, Starts[1]);
  ASSERT_EQ(SkipFromHandle(Hooks, *Backup.File, Backup.Handle, int64_t(B.size())), 0);
  EXPECT_EQ(Backup.File->Seek(Backup.Handle, SEEK_FROM_CURRENT, 0), Starts[2]);
}

// Each case spoils one part of the format, and both the restore and the skip have to refuse it.
// The skip cannot just jump from length to length: in the zlib case the length is right and the
// file ends cleanly, so the damage shows only when the chunk is unpacked.
TEST_F(CompressedCopy, DamagedCopiesGive15002) {
  const auto Chunk = Packed(CopyPattern(65536));
  const auto TooBig = Packed(CopyPattern(65537));
  auto Cases = std::vector<std::pair<std::string, std::vector<uint8_t>>>{};
  {
    auto Bytes = Prefix();
    // One byte above 131,072. The body is present in full, so this case cannot be mistaken for a
    // chunk that was cut short.
    AppendChunk(Bytes, std::vector<uint8_t>(131073), 131073);
    Cases.emplace_back("chunk above the reader's buffer", Bytes);
  }
  {
    auto Bytes = Prefix();
    AppendChunk(Bytes, Chunk, -5);
    Cases.emplace_back("negative length", Bytes);
  }
  {
    auto Bytes = Prefix();
    AppendChunk(Bytes, Chunk, int32_t(Chunk.size()));
    Bytes.resize(Bytes.size() - 10);
    Cases.emplace_back("chunk cut short", Bytes);
  }
  {
    auto Bytes = Prefix();
    AppendChunk(Bytes, Chunk, int32_t(Chunk.size()));
    // Two of the four length bytes follow a complete chunk. An end of file inside a length is
    // damage, while an end right after a chunk is accepted.
    Bytes.push_back(3);
    Bytes.push_back(0);
    Cases.emplace_back("length cut short", Bytes);
  }
  {
    auto Bytes = Prefix();
    // The stream itself is valid and its length correct; it merely unpacks to 65,537 bytes, one
    // more than a chunk may hold.
    AppendChunk(Bytes, TooBig, int32_t(TooBig.size()));
    Cases.emplace_back("chunk inflating beyond 65,536 bytes", Bytes);
  }
  {
    auto Bytes = Prefix();
    // The low four bits of a zlib stream's first byte name the method and must be 8; in 0xEE they
    // are 14.
    AppendChunk(Bytes, std::vector<uint8_t>(40, 0xEE), 40);
    Cases.emplace_back("not a zlib stream", Bytes);
  }
  {
    // The 16 bytes match the marker, so the file counts as a packed copy without its level and not
    // as a raw copy of 16 bytes.
    auto Bytes = CompressedCopyMarker();
    Cases.emplace_back("marker without its level",
                       std::vector<uint8_t>(Bytes.begin(), Bytes.end()));
  }
  int Index = 0;
  for (const auto& [What, Bytes] : Cases) {
    const std::string Name = "Damaged" + std::to_string(Index++) + ".dbk";
    PutFile(Name, Bytes);
    auto Target = Create("Target" + Name, {});
    EXPECT_EQ(ErrorCodeOf([&] {
                CopyFromFile(Hooks, *Target.File, Target.Handle, true, Name, nullptr, 10);
              }),
              15002)
        << What;
    TCairnFile* File = nullptr;
    bool Marked = false, ReadOnly = false;
    const int32_t Handle = Engine.OpenFile(Name, true, File, Marked, ReadOnly, false, false, false);
    ASSERT_GT(Handle, 0);
    // The size given is far above what any case holds, so the error must come from the damage and
    // not from passing the recorded size.
    EXPECT_EQ(ErrorCodeOf([&] { SkipFromHandle(Hooks, *File, Handle, 1'000'000); }), 15002) << What;
    Engine.CloseFile(File, true, Handle);  // the failed copies closed their own handles
  }
}

// The source has 1,000 bytes and the caller records 999. A raw copy would simply stop at the
// count, but an unpacked chunk that goes past it is an error.
TEST_F(CompressedCopy, ACopyYieldingMoreThanItsRecordedSizeIsDamaged) {
  auto Source = Create("Sized.dat", CopyPattern(1000));
  auto Backup = Create("Sized.bak", {});
  ASSERT_EQ(
      CopyToHandle(Hooks, *Source.File, Source.Handle, *Backup.File, Backup.Handle, 6, nullptr, 10),
      0);
  Backup.File->Seek(Backup.Handle, SEEK_FROM_START, 0);
  auto Target = Create("SizedBack.dat", {});
  EXPECT_EQ(ErrorCodeOf([&] {
              CopyFromHandle(Hooks, *Target.File, Target.Handle, *Backup.File, Backup.Handle, 999,
                             nullptr, 10);
            }),
            15002);
}

TEST_F(CompressedCopy, ACleanEndAtAChunkBoundaryEndsTheCopy) {
  auto Source = Create("Short.dat", CopyPattern(65536));
  auto Backup = Create("Short.bak", {});
  ASSERT_EQ(
      CopyToHandle(Hooks, *Source.File, Source.Handle, *Backup.File, Backup.Handle, 6, nullptr, 10),
      0);
  Backup.File->Seek(Backup.Handle, SEEK_FROM_START, 0);
  auto Target = Create("ShortBack.dat", {});
  // The backup recorded more than the file holds: the reading ends at the end of the file.
  ASSERT_EQ(CopyFromHandle(Hooks, *Target.File, Target.Handle, *Backup.File, Backup.Handle, 200000,
                           nullptr, 10),
            0);
  EXPECT_EQ(Contents(Target), CopyPattern(65536));
}

TEST_F(CompressedCopy, MissingOrBusyFilesGiveTheRegistrysCode) {
  auto Source = Create("Busy.dat", CopyPattern(10));
  auto Target = Create("Other.dat", {});
  EXPECT_EQ(CopyFromFile(Hooks, *Target.File, Target.Handle, true, "Missing.dbk", nullptr, 10),
            -11010);
  // Other.dat is still open through Target, so it cannot become the copy's destination; the check
  // below shows that it was left empty.
  EXPECT_EQ(CopyToFile(Hooks, *Source.File, Source.Handle, true, "Other.dat", 6, nullptr, 10),
            -11013);
  EXPECT_EQ(Contents(Target).size(), 0u);
  EXPECT_EQ(ErrorCodeOf([&] {
              CopyToFile(Hooks, *Source.File, Source.Handle, true, "Bad.dbk", 10, nullptr, 10);
            }),
            15001);
  // The level is checked before the destination is created, so a refused call leaves no file
  // behind.
  EXPECT_FALSE(Engine.FileExists("Bad.dbk", true, false));
}

// Reversing the bytes keeps their number, so every offset in the copy can be worked out in
// advance.
TEST_F(CompressedCopy, CopiesGoThroughTheAssignedCompressionEvents) {
  Hooks.SetOnCompress([](std::span<const uint8_t> In, uint8_t, std::vector<uint8_t>& Out) {
    Out.assign(In.rbegin(), In.rend());
  });
  Hooks.SetOnDecompress([](std::span<const uint8_t> In, std::vector<uint8_t>& Out) {
    Out.assign(In.rbegin(), In.rend());
  });
  const auto Plain = CopyPattern(70000);
  auto Source = Create("Events.dat", Plain);
  ASSERT_EQ(CopyToFile(Hooks, *Source.File, Source.Handle, true, "Events.dbk", 3, nullptr, 10), 0);
  const auto Copy = FileBytes("Events.dbk");
  // 17 prefix bytes, a length and 65,536 bytes, then a length and the remaining 4,464: 70,025 in
  // all.
  ASSERT_EQ(Copy.size(), 17 + 4 + 65536 + 4 + (70000 - 65536));
  EXPECT_EQ(LittleEndian32(Copy, 17), 65536u);
  // The event gets one chunk at a time, so the first stored byte is the last of the first chunk,
  // not the last of the file.
  EXPECT_EQ(Copy[21], Plain[65535]);
  auto Target = Create("EventsBack.dat", {});
  ASSERT_EQ(CopyFromFile(Hooks, *Target.File, Target.Handle, true, "Events.dbk", nullptr, 10), 0);
  EXPECT_EQ(Contents(Target), Plain);
}

}  // namespace
}  // namespace cairn
