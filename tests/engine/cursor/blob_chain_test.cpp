/*
 * Drives the BLOB chain code against a real file in a temporary directory: values are written
 * through one buffer, read back through another, and the block headers and block count are checked
 * in between. A value lives in linked blocks of 494 payload bytes, and its first block's number
 * and signature are all a later reader needs to find it. The later tests alter free-list links,
 * chain links or stored lengths by hand before the chain code runs again.
 */
#include "engine/cursor/blob_chain.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/storage/engine_manager.h"
#include "tests/engine/storage/storage_test_helpers.h"
#include "tests/engine/storage/table_file_fakes.h"

namespace cairn {
namespace {

using testing::ErrorCodeOf;

// The step of 7 repeats only after 256 bytes, which does not divide 494, so a block read in the
// wrong place shows up as a mismatch. Two seeds such as 3 and 9 differ at every position, so bytes
// left from an older value show too.
std::vector<uint8_t> Pattern(std::size_t Size, uint8_t Seed = 3) {
  std::vector<uint8_t> Bytes(Size);
  for (std::size_t I = 0; I < Size; ++I) Bytes[I] = static_cast<uint8_t>(I * 7 + Seed);
  return Bytes;
}

class BlobChainTest : public ::testing::Test {
 protected:
  BlobChainTest() {
    Field.FieldNum = 1;
    Field.FieldName = "Notes";
    Field.DataType = dtBlob;
    Recreate();
  }

  // A new, empty BLOB file.
  void Recreate() {
    // The old file object goes first, so that two of them never have the same file name open at
    // once.
    File.reset();
    File = std::make_unique<TCairnBlobFile>(&Table, &Manager);
    File->SetFileName(Dir.File("notes.blb"));
    File->CreateFile();
    File->WriteHeader(true);
  }

  // Block number 0 stands for a value without a chain; the write then assigns one, which callers
  // read from BlockNumber(). Passing an existing first block makes the write reuse that chain. The
  // size is set before the copy because the copy needs the room in the buffer.
  std::unique_ptr<TCairnBlobBuffer> Value(std::span<const uint8_t> Bytes, int32_t BlockNumber = 0,
                                          int32_t Signature = 7) {
    auto Buffer = std::make_unique<TCairnBlobBuffer>(nullptr, &Table.Codec);
    Buffer->SetFieldDefinition(&Field);
    Buffer->SetBlockNumber(BlockNumber);
    Buffer->SetSignature(Signature);
    Buffer->SetSize(static_cast<uint32_t>(Bytes.size()));
    std::copy(Bytes.begin(), Bytes.end(), Buffer->Buffer().begin());
    return Buffer;
  }

  int32_t BlocksUsed() const { return static_cast<int32_t>(File->IOBlocksUsed()); }

  // Returns a copy, so the header stays valid after the block handle is released here.
  TCairnBlockHeader HeaderOf(int32_t N) {
    TCairnBlobChain Chain(*File, nullptr);
    TCairnBlockHandle Block = Chain.GetBlock(N, READ_DIRECTION_NONE, 1);
    return Block->Header();
  }

  // The signature must match the one in the first block, or the read gives brStaleSignature
  // instead of brOK.
  std::vector<uint8_t> ReadBack(int32_t BlockNumber, int32_t Signature = 7) {
    auto Buffer = Value({}, BlockNumber, Signature);
    TCairnBlobChain Chain(*File, nullptr);
    EXPECT_EQ(Chain.ReadBlobBlocks(*Buffer), brOK);
    return {Buffer->Buffer().begin(), Buffer->Buffer().end()};
  }

  testing::TTempDirectory Dir;
  TCairnEngineManager Manager;
  testing::TFakeTable Table;  // 512-byte blocks: 494 payload bytes
  TCairnFieldDefinition Field;
  // Declared last and so destroyed first, while the table and manager it points to still exist.
  std::unique_ptr<TCairnBlobFile> File;
};

TEST_F(BlobChainTest, BlockCountsAtThePayloadBoundary) {
  struct TCase {
    std::size_t Size;
    int32_t Blocks;
  };
  // Sizes sit on both sides of each boundary: 988 is 2 * 494 and fills two blocks, 989 needs a
  // third.
  for (const TCase& Case :
       {TCase{1, 1}, TCase{494, 1}, TCase{495, 2}, TCase{988, 2}, TCase{989, 3}, TCase{1000, 3}}) {
    Recreate();
    const int32_t Before = BlocksUsed();
    auto Buffer = Value(Pattern(Case.Size));
    // Built anew in each round, because Recreate has replaced the file object.
    TCairnBlobChain Chain(*File, nullptr);
    Chain.WriteBlobBlocks(*Buffer);
    EXPECT_EQ(BlocksUsed() - Before, Case.Blocks) << Case.Size;
    EXPECT_EQ(Chain.BlockCount(static_cast<int64_t>(Case.Size)), Case.Blocks) << Case.Size;
    EXPECT_FALSE(Buffer->IsDirty());
    EXPECT_EQ(ReadBack(Buffer->BlockNumber()), Pattern(Case.Size)) << Case.Size;
    // Only the first block carries the signature and the stored length.
    const TCairnBlockHeader First = HeaderOf(Buffer->BlockNumber());
    EXPECT_EQ(First.Signature, 7);
    EXPECT_EQ(First.TotalLength, static_cast<int32_t>(Case.Size));
    if (Case.Blocks > 1) {
      const TCairnBlockHeader Second = HeaderOf(First.NextNumber);
      EXPECT_EQ(Second.Signature, 0);
      EXPECT_EQ(Second.TotalLength, 0);
      EXPECT_EQ(Second.PrevNumber, Buffer->BlockNumber());
    }
  }
}

TEST_F(BlobChainTest, AShrunkValueKeepsItsBlocksAndReusesThemWhenItGrows) {
  TCairnBlobChain Chain(*File, nullptr);
  auto Buffer = Value(Pattern(1000));
  Chain.WriteBlobBlocks(*Buffer);
  ASSERT_EQ(BlocksUsed(), 3);
  const int32_t First = Buffer->BlockNumber();
  const int32_t Second = HeaderOf(First).NextNumber;

  Buffer->SetSize(10);
  Chain.WriteBlobBlocks(*Buffer);
  EXPECT_EQ(BlocksUsed(), 3);
  EXPECT_EQ(HeaderOf(First).TotalLength, 10);
  EXPECT_EQ(HeaderOf(First).NextNumber, Second) << "the chain stays linked behind the value";
  const std::vector<uint8_t> Long = Pattern(1000);
  EXPECT_EQ(ReadBack(First), std::vector<uint8_t>(Long.begin(), Long.begin() + 10));

  // 1400 bytes fit the three blocks kept from before (3 * 494 = 1482), so nothing has to be
  // allocated.
  auto Grown = Value(Pattern(1400, 9), First);
  Chain.WriteBlobBlocks(*Grown);
  EXPECT_EQ(BlocksUsed(), 3) << "growing again takes no new block";
  EXPECT_EQ(ReadBack(First), Pattern(1400, 9));
}

TEST_F(BlobChainTest, AnEmptyValueKeepsItsChainWithLengthZeroAndTheNewSignature) {
  TCairnBlobChain Chain(*File, nullptr);
  auto Buffer = Value(Pattern(700));
  Chain.WriteBlobBlocks(*Buffer);
  Buffer->SetSize(0);
  Buffer->SetSignature(8);
  Chain.WriteEmptyBlob(*Buffer);
  EXPECT_EQ(BlocksUsed(), 2);
  EXPECT_EQ(HeaderOf(Buffer->BlockNumber()).TotalLength, 0);
  EXPECT_EQ(HeaderOf(Buffer->BlockNumber()).Signature, 8);
  // Read with 8, since the empty write replaced signature 7 in the first block.
  EXPECT_TRUE(ReadBack(Buffer->BlockNumber(), 8).empty());
}

TEST_F(BlobChainTest, NewChainsTakeTheFreeBlocksFirst) {
  TCairnBlobChain Chain(*File, nullptr);
  auto Filler = Value(Pattern(1400));
  Chain.WriteBlobBlocks(*Filler);  // blocks 1 to 3
  // Blocks 3 and 2 freed, 2 the head: 2 -> 3.
  File->SetNextFreeBlockNumber(2);
  {
    // The handles live in their own scope, so both blocks are released before the write takes them
    // from the free list.
    TCairnBlockHandle Two = Chain.GetBlock(2, READ_DIRECTION_NONE, 1);
    Two->SetNextNumber(3);
    TCairnBlockHandle Three = Chain.GetBlock(3, READ_DIRECTION_NONE, 1);
    Three->SetNextNumber(0);
  }
  auto Buffer = Value(Pattern(600));
  Chain.WriteBlobBlocks(*Buffer);
  EXPECT_EQ(Buffer->BlockNumber(), 2);
  EXPECT_EQ(HeaderOf(2).NextNumber, 3);
  // 600 bytes need two blocks, which uses up the free list 2 -> 3 and leaves its head at 0.
  EXPECT_EQ(File->Header().NextFreeBlock, 0);
  EXPECT_EQ(BlocksUsed(), 3);
  EXPECT_EQ(ReadBack(2), Pattern(600));
}

TEST_F(BlobChainTest, ACompressedFieldStoresTheStreamAndKeepsTheOpenValuePlain) {
  Field.Compression = 6;
  TCairnBlobChain Chain(*File, nullptr);
  const std::vector<uint8_t> Plain(3000, 'a');
  auto Buffer = Value(Plain);
  Chain.WriteBlobBlocks(*Buffer);
  EXPECT_EQ(std::vector<uint8_t>(Buffer->Buffer().begin(), Buffer->Buffer().end()), Plain);
  // The stored length counts compressed bytes: 3000 plain bytes would need seven blocks, while the
  // stream fits in one.
  EXPECT_LT(HeaderOf(Buffer->BlockNumber()).TotalLength, 494);
  EXPECT_EQ(ReadBack(Buffer->BlockNumber()), Plain);
}

TEST_F(BlobChainTest, AStaleSignatureAsksForARetry) {
  TCairnBlobChain Chain(*File, nullptr);
  auto Buffer = Value(Pattern(100));
  Chain.WriteBlobBlocks(*Buffer);
  // The block holds signature 7 and the reader brings 6; the mismatch comes back as a result, not
  // as an exception.
  auto Reader = Value({}, Buffer->BlockNumber(), 6);
  EXPECT_EQ(Chain.ReadBlobBlocks(*Reader), brStaleSignature);
}

TEST_F(BlobChainTest, BrokenChainsAreRefused) {
  TCairnBlobChain Chain(*File, nullptr);
  auto Buffer = Value(Pattern(1400));
  Chain.WriteBlobBlocks(*Buffer);
  const int32_t First = Buffer->BlockNumber();
  // Changes one block in place and releases it before the next read. Damage accumulates, so each
  // step below overwrites or repairs the previous one to leave a single fault at a time.
  auto Damage = [&](int32_t N, auto Change) {
    TCairnBlockHandle Block = Chain.GetBlock(N, READ_DIRECTION_NONE, 1);
    Change(*Block.get());
  };
  // A new reader for each call, so no state of a failed read carries over to the next.
  auto ReadCode = [&] {
    return ErrorCodeOf([&] {
      auto Reader = Value({}, First);
      Chain.ReadBlobBlocks(*Reader);
    });
  };
  // A next block outside the file.
  Damage(2, [](TCairnBlock& B) { B.SetNextNumber(99); });
  EXPECT_EQ(ReadCode(), CAIRN_MEMOCORRUPT);
  // A chain that comes back to its first block: reading and writing both stop.
  Damage(2, [&](TCairnBlock& B) { B.SetNextNumber(First); });
  EXPECT_EQ(ReadCode(), CAIRN_MEMOCORRUPT);
  EXPECT_EQ(ErrorCodeOf([&] { Chain.WriteBlobBlocks(*Buffer); }), CAIRN_MEMOCORRUPT);
  // A stored length no chain of the file can hold.
  Damage(2, [](TCairnBlock& B) { B.SetNextNumber(3); });
  // 1 << 30 is far above the 1482 bytes three blocks can hold. Too long a length gives
  // CAIRN_ENDOFBLOB, a negative one CAIRN_MEMOCORRUPT.
  Damage(First, [](TCairnBlock& B) { B.SetTotalLength(1 << 30); });
  EXPECT_EQ(ReadCode(), CAIRN_ENDOFBLOB);
  Damage(First, [](TCairnBlock& B) { B.SetTotalLength(-5); });
  EXPECT_EQ(ReadCode(), CAIRN_MEMOCORRUPT);
  // A chain shorter than its stored length.
  Damage(First, [](TCairnBlock& B) { B.SetTotalLength(1400); });
  // The blocks now supply 494 + 494 + 10 = 998 bytes of the 1400 promised, although the length
  // itself would fit the file.
  Damage(3, [](TCairnBlock& B) { B.SetLength(10); });
  EXPECT_EQ(ReadCode(), CAIRN_ENDOFBLOB);
}

}  // namespace
}  // namespace cairn
