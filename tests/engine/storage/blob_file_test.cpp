/*
 * Checks the BLOB file both through its own methods and as raw bytes on disk. With the 512-byte
 * block size used here, the file is a 512-byte header followed by blocks of an 18-byte block
 * header and 494 data bytes, and a longer value is a chain of blocks linked by number. The usual
 * path is to create an empty file, open it, write a chain through the block cache, and let the
 * file object go out of scope before the bytes are read, damaged and written back. A new file
 * object then opens the result.
 */
#include "engine/storage/blob_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "tests/engine/storage/corrupt_fixture_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"
#include "tests/engine/storage/table_file_fakes.h"

namespace cairn {
namespace {

using testing::ErrorCodeOf;
using testing::TCorruptFixture;

std::vector<uint8_t> Pattern(std::size_t Size) {
  std::vector<uint8_t> Bytes(Size);
  for (std::size_t I = 0; I < Size; ++I) Bytes[I] = static_cast<uint8_t>(I * 7 + 3);
  return Bytes;
}

class BlobFileTest : public ::testing::Test {
 protected:
  std::string Path() const { return Dir.File("clients.blb"); }

  // Only names the file; the caller decides whether to create it, open it or, as in the reply
  // test, do neither.
  std::unique_ptr<TCairnBlobFile> NewFile() {
    auto File = std::make_unique<TCairnBlobFile>(&Table, &Manager);
    File->SetFileName(Path());
    return File;
  }

  // Leaves a file with a header and no blocks. Calling it again replaces a header that an earlier
  // case damaged, which the loop over damaged headers relies on.
  void Create() {
    auto File = NewFile();
    File->CreateFile();
    File->WriteHeader(true);
    File->CloseFile();
  }

  // Opening checks the header, so tests that expect a refusal wrap this call.
  std::unique_ptr<TCairnBlobFile> Open() {
    auto File = NewFile();
    File->OpenFile();
    return File;
  }

  // Returns the block held in the cache; each fetch needs a matching PutBuffer. Asking for the
  // number just after the last block appends a zeroed one, which is how WriteChain makes the file
  // grow.
  static TCairnBlock* Fetch(TCairnBlobFile& File, int32_t N) {
    TCairnBuffer* Buffer = nullptr;
    EXPECT_TRUE(
        File.GetBuffer(nullptr, 0, static_cast<uint32_t>(N), false, READ_DIRECTION_NONE, Buffer));
    auto* Block = dynamic_cast<TCairnBlock*>(Buffer);
    EXPECT_NE(Block, nullptr);
    return Block;
  }

  // Stores a value as the cursor does, in blocks appended at the end; returns its first block.
  static int32_t WriteChain(TCairnBlobFile& File, std::span<const uint8_t> Value,
                            int32_t Signature) {
    const uint32_t Area = File.BufferSize();
    // On a file without free blocks this is the number after the last block. The loop then counts
    // upwards from it, so a free list would break the assumption that N + 1 can be appended.
    const int32_t First = File.GetNextFreeBlockNumber();
    std::size_t Done = 0;
    int32_t Prev = 0;
    int32_t N = First;
    // The body runs before the test, so an empty value would still get one block of length 0.
    do {
      TCairnBlock* Block = Fetch(File, N);
      const auto Count = static_cast<uint16_t>(std::min<std::size_t>(Area, Value.size() - Done));
      Block->PutBlockData(0, Count, Value.subspan(Done, Count));
      Done += Count;
      Block->SetPrevNumber(Prev);
      // The link names a block that does not exist yet; the next round appends it. The last block
      // gets 0, which ends the chain.
      Block->SetNextNumber(Done < Value.size() ? N + 1 : 0);
      // Block numbers start at 1, so Prev is 0 for the first block alone.
      if (Prev == 0) {
        Block->SetSignature(Signature);
        Block->SetTotalLength(static_cast<int32_t>(Value.size()));
      }
      File.PutBuffer(Block);
      Prev = N++;
    } while (Done < Value.size());
    // PutBuffer only queues a changed block. The flush writes the blocks, and the header follows
    // with the new block count, which the next open depends on.
    File.FlushBuffers();
    File.WriteHeader(false);
    return First;
  }

  static std::vector<uint8_t> ReadChain(TCairnBlobFile& File, int32_t First) {
    std::vector<uint8_t> Value;
    for (int32_t N = First; N != 0;) {
      TCairnBlock* Block = Fetch(File, N);
      std::vector<uint8_t> Part(File.BufferSize());
      // GetBlockData returns how many bytes the block really holds, so the part is cut to that: 12
      // for the last block of a 1000-byte value.
      Part.resize(Block->GetBlockData(0, static_cast<uint16_t>(Part.size()), Part));
      Value.insert(Value.end(), Part.begin(), Part.end());
      // The link is read before the release, since a released buffer may be reused for another
      // block.
      N = Block->NextNumber();
      File.PutBuffer(Block);
    }
    return Value;
  }

  cairn::testing::TTempDirectory Dir;
  TCairnEngineManager Manager;
  cairn::testing::TFakeTable Table;
};

TEST_F(BlobFileTest, ValuesAreChainedInBlocksWithSignatureAndLengthInTheFirst) {
  Create();
  TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
  ASSERT_EQ(Bytes.Size(), 512u);
  EXPECT_EQ(Bytes.I32(0), 1);
  EXPECT_EQ(Bytes.U8(8), 6);
  // The digest takes the 16 bytes from offset 9 to 24, which puts the next field at 25.
  EXPECT_TRUE(std::equal(Manager.SignatureDigest().begin(), Manager.SignatureDigest().end(),
                         Bytes.Bytes().begin() + 9));
  EXPECT_EQ(Bytes.I32(25), 0);
  EXPECT_EQ(Bytes.I32(29), 1);
  EXPECT_EQ(Bytes.U8(33), 1);
  EXPECT_TRUE(std::all_of(Bytes.Bytes().begin() + 34, Bytes.Bytes().end(),
                          [](uint8_t B) { return B == 0; }));

  const std::vector<uint8_t> Value = Pattern(1000);
  int32_t First = 0;
  {
    auto File = Open();
    First = WriteChain(*File, Value, 77);
  }
  Bytes = TCorruptFixture::ReadFrom(Path());
  ASSERT_EQ(Bytes.Size(), 512u + 3 * 512u);
  // Blocks 1 to 3 are in use, so the next one to append is 4; in the empty file it was 1.
  EXPECT_EQ(Bytes.I32(29), 4);
  struct TExpected {
    int32_t Prev, Next;
    uint16_t Length;
    int32_t Signature, TotalLength;
  };
  // 1000 bytes split into 494 + 494 + 12. Signature and total length stand in the first block and
  // are 0 in the others.
  const TExpected Blocks[] = {{0, 2, 494, 77, 1000}, {1, 3, 494, 0, 0}, {2, 0, 12, 0, 0}};
  for (int32_t B = 0; B < 3; ++B) {
    SCOPED_TRACE(B + 1);
    // Block B + 1 starts here. Its header holds the previous number at 0, the next at 4, the
    // length at 8, the signature at 10 and the total length at 14; the data starts at 18.
    const std::size_t At = 512 + 512 * static_cast<std::size_t>(B);
    EXPECT_EQ(Bytes.I32(At + 0), Blocks[B].Prev);
    EXPECT_EQ(Bytes.I32(At + 4), Blocks[B].Next);
    EXPECT_EQ(Bytes.U16(At + 8), Blocks[B].Length);
    EXPECT_EQ(Bytes.I32(At + 10), Blocks[B].Signature);
    EXPECT_EQ(Bytes.I32(At + 14), Blocks[B].TotalLength);
    EXPECT_TRUE(std::equal(Value.begin() + 494 * B, Value.begin() + 494 * B + Blocks[B].Length,
                           Bytes.Bytes().begin() + At + 18));
  }

  auto File = Open();
  EXPECT_EQ(ReadChain(*File, First), Value);
}

TEST_F(BlobFileTest, CompressedFieldStoresOneZlibStream) {
  TCairnFieldDefinition Field;
  Field.DataType = dtBlob;
  Field.SubType = subMemo;
  Field.Compression = 6;
  std::vector<uint8_t> Text(5000);
  // A repeated 26-character sentence, so the text is certain to shrink.
  for (std::size_t I = 0; I < Text.size(); ++I) Text[I] = "Soup, bread and an apple. "[I % 26];

  TCairnBlobBuffer Value(nullptr);
  Value.SetFieldDefinition(&Field);
  Value.SetSize(static_cast<uint32_t>(Text.size()));
  std::copy(Text.begin(), Text.end(), Value.Buffer().begin());
  Value.CompressBlobBuffer();
  ASSERT_LT(Value.Size(), Text.size());
  EXPECT_EQ(Value.Buffer()[0], 0x78);  // a zlib stream header
  std::vector<uint8_t> Inflated;
  // Decompressing with the codec directly shows that the buffer holds one complete stream and
  // nothing else.
  TCairnCodecHooks().Decompress(Value.Buffer(), Inflated);
  EXPECT_EQ(Inflated, Text);

  Create();
  int32_t First = 0;
  const std::vector<uint8_t> Stored(Value.Buffer().begin(), Value.Buffer().end());
  {
    auto File = Open();
    First = WriteChain(*File, Stored, 5);
  }
  auto File = Open();
  TCairnBlock* Head = Fetch(*File, First);
  // The chain knows nothing of compression: its total length is the compressed size, not 5000.
  EXPECT_EQ(Head->TotalLength(), static_cast<int32_t>(Stored.size()));
  File->PutBuffer(Head);
  TCairnBlobBuffer Read(nullptr);
  Read.SetFieldDefinition(&Field);
  const std::vector<uint8_t> Chain = ReadChain(*File, First);
  Read.SetSize(static_cast<uint32_t>(Chain.size()));
  std::copy(Chain.begin(), Chain.end(), Read.Buffer().begin());
  Read.DecompressBuffer();
  EXPECT_TRUE(std::equal(Text.begin(), Text.end(), Read.Buffer().begin(), Read.Buffer().end()));

  // An empty value is never compressed, a field without compression never touched, and a
  // damaged stream leaves the value as it was.
  TCairnBlobBuffer Empty(nullptr);
  Empty.SetFieldDefinition(&Field);
  Empty.CompressBlobBuffer();
  EXPECT_EQ(Empty.Size(), 0u);
  TCairnFieldDefinition Plain = Field;
  Plain.Compression = 0;
  TCairnBlobBuffer Raw(nullptr);
  Raw.SetFieldDefinition(&Plain);
  Raw.SetSize(10);
  Raw.CompressBlobBuffer();
  EXPECT_EQ(Raw.Size(), 10u);
  TCairnBlobBuffer Damaged(nullptr);
  Damaged.SetFieldDefinition(&Field);
  Damaged.SetSize(40);
  // A zlib stream starts with a byte whose low four bits are 8, for deflate. In 0x5A they are 10,
  // so decompression fails at the start.
  std::fill(Damaged.Buffer().begin(), Damaged.Buffer().end(), uint8_t{0x5A});
  EXPECT_EQ(ErrorCodeOf([&] { Damaged.DecompressBuffer(); }), CAIRN_UNCOMPRESS);
  EXPECT_EQ(Damaged.Size(), 40u);
  EXPECT_EQ(Damaged.Buffer()[39], 0x5A);
}

TEST_F(BlobFileTest, BlobBufferSizeKeepsLeadingBytesAndMarksChanges) {
  TCairnBlobBuffer Value(nullptr);
  Value.SetSize(4);
  std::fill(Value.Buffer().begin(), Value.Buffer().end(), uint8_t{9});
  // Clears the mark so that the next two calls show the difference: the same size changes nothing,
  // a new size marks the buffer dirty.
  Value.SetIsDirty(false);
  Value.SetSize(4);
  EXPECT_FALSE(Value.IsDirty());
  Value.SetSize(6);
  EXPECT_TRUE(Value.IsDirty());
  EXPECT_EQ(std::vector<uint8_t>(Value.Buffer().begin(), Value.Buffer().end()),
            (std::vector<uint8_t>{9, 9, 9, 9, 0, 0}));
  // Saving remembers the size of 6; the later cut to 1 must not alter that old size.
  Value.SaveBuffer();
  Value.SetSize(1);
  EXPECT_EQ(Value.OldSize(), 6u);
  // There was no matching increment, and the count stops at 0 instead of going below.
  Value.DecUseCount();
  EXPECT_EQ(Value.UseCount(), 0);
}

TEST_F(BlobFileTest, BlockDataStaysInsideTheDataArea) {
  Create();
  auto File = Open();
  TCairnBlock* Block = Fetch(*File, 1);
  // One byte more than the area holds, so the refused write of 495 bytes cannot fail for want of
  // source data.
  const std::vector<uint8_t> Full = Pattern(495);
  EXPECT_EQ(Block->PutBlockData(0, 494, Full), 494);
  EXPECT_EQ(Block->Length(), 494);
  const std::vector<uint8_t> Before(Block->DataArea().begin(), Block->DataArea().end());

  struct TCase {
    const char* Name;
    std::function<void()> Action;
  };
  std::vector<uint8_t> Out(600);
  // Offset and count are judged together: 10 + 490 and 100 + 400 both come to 500, past 494.
  // Offsets run from 0 to 493, so truncating at 494 is refused too.
  const TCase Refused[] = {
      {"put one byte more than the area", [&] { Block->PutBlockData(0, 495, Full); }},
      {"put past the end from an offset", [&] { Block->PutBlockData(10, 490, Full); }},
      {"get one byte more than the area", [&] { Block->GetBlockData(0, 495, Out); }},
      {"get past the end from an offset", [&] { Block->GetBlockData(100, 400, Out); }},
      {"truncate at the end of the area", [&] { Block->TruncateBlockData(494); }},
  };
  // The cases share one block, so each checks that the refusal left both length and contents
  // alone.
  for (const TCase& Case : Refused) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(ErrorCodeOf(Case.Action), CAIRN_INVALIDBLOBLEN);
    EXPECT_EQ(Block->Length(), 494);
    EXPECT_TRUE(std::equal(Before.begin(), Before.end(), Block->DataArea().begin()));
  }

  EXPECT_EQ(Block->GetBlockData(0, 100, Out), 100);
  EXPECT_TRUE(std::equal(Full.begin(), Full.begin() + 100, Out.begin()));
  Block->PutBlockData(0, 20, Full);
  // Writing 20 bytes at offset 0 shortened the block from 494 to 20, and a read returns no more
  // than that although 494 were asked for.
  EXPECT_EQ(Block->GetBlockData(0, 494, Out), 20);
  Block->TruncateBlockData(0);
  EXPECT_EQ(Block->Length(), 0);
  EXPECT_TRUE(std::all_of(Block->DataArea().begin(), Block->DataArea().end(),
                          [](uint8_t B) { return B == 0; }));
  File->PutBuffer(Block);
}

TEST_F(BlobFileTest, BlockLengthBeyondTheDataAreaIsCorruption) {
  Create();
  {
    auto File = Open();
    WriteChain(*File, Pattern(300), 1);
  }
  TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
  // 60000 fits the 16-bit field but is far beyond the 494 bytes of data. Fetching the block still
  // works; the length is checked when the data is asked for.
  Bytes.PutU16(512 + TCairnBlockHeader::OffsetLength, 60000);
  Bytes.WriteTo(Path());
  auto File = Open();
  TCairnBlock* Block = Fetch(*File, 1);
  std::vector<uint8_t> Out(494);
  EXPECT_EQ(ErrorCodeOf([&] { Block->GetBlockData(0, 494, Out); }), CAIRN_MEMOCORRUPT);
  EXPECT_EQ(Block->Data().size(), 494u);  // what the cache sees stays inside the block
  File->PutBuffer(Block);
}

TEST_F(BlobFileTest, OpenRefusesOtherVersionsForeignSignaturesAndUnsafeBlockSizes) {
  struct TCase {
    const char* Name;
    std::function<void(TCorruptFixture&)> Damage;
    int32_t BlockSize;
    uint16_t Code;
  };
  // An older version has a code of its own, while a newer one is reported like a foreign
  // signature. A block size of 18 leaves no room for data, and 70000 exceeds the 65535 that a
  // 16-bit length can hold. Code 0 means that no error was raised.
  const std::vector<TCase> Cases = {
      {"sound", [](TCorruptFixture&) {}, 512, 0},
      {"older version", [](TCorruptFixture& F) { F.PutU8(8, 5); }, 512, CAIRN_OLDVERSION},
      {"newer version", [](TCorruptFixture& F) { F.PutU8(8, 9); }, 512, CAIRN_BADSIGNATURE},
      {"foreign signature",
       [](TCorruptFixture& F) {
         const TMD5Digest Other = MD5DigestOfString("Another engine");
         F.PutBytes(9, Other);
       },
       512, CAIRN_BADSIGNATURE},
      {"block no larger than its header", [](TCorruptFixture&) {}, 18, CAIRN_HEADERCORRUPT},
      {"block beyond 16-bit lengths", [](TCorruptFixture&) {}, 70000, CAIRN_HEADERCORRUPT},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Table.BlockSize = 512;
    Create();
    TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
    Case.Damage(Bytes);
    Bytes.WriteTo(Path());
    // The block size comes from the table, not the file, so it is changed only after a sound file
    // has been made with 512.
    Table.BlockSize = Case.BlockSize;
    EXPECT_EQ(ErrorCodeOf([&] { Open(); }), Case.Code);
  }
  Table.BlockSize = 512;
  Create();
  // A file made under the manager's initial signature still opens after the manager is given
  // another one.
  Manager.SetSignature("Site A");
  EXPECT_EQ(ErrorCodeOf([&] { Open(); }), 0);
}

TEST_F(BlobFileTest, CheckHeaderChecksOnlyTheFreeBlockPointer) {
  Create();
  {
    auto File = Open();
    WriteChain(*File, Pattern(600), 1);  // two blocks
  }
  auto File = Open();
  EXPECT_EQ(ErrorCodeOf([&] { File->CheckHeader(); }), 0);
  // 600 bytes fill two blocks (494 + 106), so 2 is the last number the free pointer may hold and 3
  // is refused.
  File->SetNextFreeBlockNumber(2);
  EXPECT_EQ(ErrorCodeOf([&] { File->CheckHeader(); }), 0);
  File->SetNextFreeBlockNumber(3);
  EXPECT_EQ(ErrorCodeOf([&] { File->CheckHeader(); }), CAIRN_HEADERCORRUPT);
  // A block count that disagrees with the file size is the repair's concern, not the check's.
  File->SetNextFreeBlockNumber(0);
  // Raises the count in memory without making the file longer.
  File->AddIOBlock();
  EXPECT_EQ(ErrorCodeOf([&] { File->CheckHeader(); }), 0);
  // 0 means no block and counts as valid; negative numbers do not.
  EXPECT_TRUE(File->IsValidBlockNumber(0));
  EXPECT_FALSE(File->IsValidBlockNumber(-1));
}

TEST_F(BlobFileTest, RepairCutsTheHalfBlockAndFixesTheCounts) {
  Create();
  {
    auto File = Open();
    WriteChain(*File, Pattern(3 * 494), 1);
    File->SetNextFreeBlockNumber(9);
    File->WriteHeader(false);
  }
  TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
  // Keeps the header, two whole blocks and half of the third, while the header still counts three
  // blocks and points to free block 9.
  Bytes.Truncate(512 + 2 * 512 + 256);
  Bytes.WriteTo(Path());

  // Verifying comes first and must leave the file as it is, so that the repair pass meets the same
  // three errors.
  for (const bool VerifyOnly : {true, false}) {
    SCOPED_TRACE(VerifyOnly ? "verify" : "repair");
    Table.Log.clear();
    auto File = Open();
    const TCairnBlobHeader Before = File->Header();
    // False means that errors were found, even when they were also fixed.
    EXPECT_FALSE(File->RepairHeader(nullptr, VerifyOnly));
    const std::string Suffix = VerifyOnly ? "" : ", error fixed";
    const std::vector<std::string> Expected = {
        "BLOB blocks not aligned on even block size boundaries" + Suffix,
        "Physical BLOB block count not correct" + Suffix,
        "Invalid free BLOB block pointer in header" + Suffix,
    };
    EXPECT_EQ(Table.Log, Expected);
    if (VerifyOnly) {
      EXPECT_EQ(File->Header(), Before);
      EXPECT_EQ(File->GetSize(), 512 + 2 * 512 + 256);
    } else {
      EXPECT_EQ(File->GetSize(), 512 + 2 * 512);
      // Two whole blocks remain, so the next to append is 3.
      EXPECT_EQ(File->Header().NextEndingBlock, 3);
      EXPECT_EQ(File->Header().NextFreeBlock, 0);
      EXPECT_TRUE(File->Header().IsDirty);
      Table.Log.clear();
      // A second pass over the repaired header finds nothing and logs nothing.
      EXPECT_TRUE(File->RepairHeader(nullptr, true));
      EXPECT_TRUE(Table.Log.empty());
    }
  }
}

TEST_F(BlobFileTest, EncryptedFileEnciphersHeaderAndEveryBlock) {
  // Set before the file is created, so that the header is enciphered as well.
  Table.SetPassword("Meals on wheels");
  Create();
  const std::vector<uint8_t> Value = Pattern(700);
  int32_t First = 0;
  {
    auto File = Open();
    First = WriteChain(*File, Value, 12);
  }
  const TCorruptFixture Bytes = TCorruptFixture::ReadFrom(Path());
  ASSERT_EQ(Bytes.Size(), 512u + 2 * 512u);
  for (std::size_t At : {std::size_t{0}, std::size_t{512}, std::size_t{1024}}) {
    SCOPED_TRACE(At);
    // The header and each block are enciphered as separate 512-byte units, so each can be
    // deciphered on its own.
    std::vector<uint8_t> Unit(Bytes.Bytes().begin() + At, Bytes.Bytes().begin() + At + 512);
    const std::vector<uint8_t> Cipher = Unit;
    Table.Decrypt(Unit);
    EXPECT_NE(Unit, Cipher);
    if (At == 0) {
      EXPECT_EQ(Unit[8], 6);
    }
    if (At == 512) {
      EXPECT_EQ(Unit[TCairnBlockHeader::OffsetSignature], 12);
      EXPECT_TRUE(std::equal(Value.begin(), Value.begin() + 494, Unit.begin() + 18));
    }
  }
  auto File = Open();
  EXPECT_EQ(File->Header().NextEndingBlock, 3);
  EXPECT_EQ(ReadChain(*File, First), Value);
}

TEST_F(BlobFileTest, UnpacksStaticTableInfoFromAReplyItem) {
  TCairnBlobHeader Header;
  Header.VersionNum = 6;
  Header.NextEndingBlock = 8;
  Header.NextFreeBlock = 3;
  std::vector<uint8_t> Item(BlobHeaderSize);
  Header.WriteTo(std::span<uint8_t, BlobHeaderSize>(Item));
  Table.Reply.push_back(Item);
  // No file is created or opened; the header comes from the reply alone.
  auto File = NewFile();
  File->UnpackStaticTableInfo();
  EXPECT_EQ(File->Header(), Header);
  // The free pointer, 3, is preferred to the end of the file, 8.
  EXPECT_EQ(File->GetNextFreeBlockNumber(), 3);
  // An item one byte longer than the header is refused, not cut to fit.
  Table.Reply = {std::vector<uint8_t>(BlobHeaderSize + 1)};
  EXPECT_EQ(ErrorCodeOf([&] { File->UnpackStaticTableInfo(); }), CAIRN_UNCOMPRESS);
}

}  // namespace
}  // namespace cairn
