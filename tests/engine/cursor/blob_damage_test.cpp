// BLOB files damaged on purpose: a header counting blocks the file does not have, a stored length
// far beyond the chain, and a compressed value inflating beyond what its stream can hold. Each is
// refused with the engine's codes, and no read costs more memory than the file really holds.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cursor/blob_chain.h"
#include "engine/storage/engine_manager.h"
#include "engine/support/byte_order.h"
#include "tests/engine/cursor/notes_table_helpers.h"
#include "tests/engine/storage/storage_test_helpers.h"
#include "tests/engine/storage/table_file_fakes.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TNotesTable;

// A sound table whose first record holds a memo of four blocks and whose second one of one block.
class BlobDamageTest : public ::testing::Test {
 protected:
  BlobDamageTest() {
    auto cursor = Notes.Open();
    for (int32_t n = 1; n <= 2; ++n) {
      auto record = Notes.NewRecord(*cursor, n, n, "title");
      Notes.SetNotes(*cursor, record, std::string(n == 1 ? 1500 : 100, 'x'));
      Notes.Store(*cursor, record);
      cursor->FreeAllBlobs(true);
    }
    cursor->CloseCursor();
  }
  std::string BlobFile() const { return Notes.Db.Directory() + "Notes.blb"; }
  std::vector<uint8_t> ReadBlobFile() const {
    std::ifstream in(BlobFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void WriteBlobFile(const std::vector<uint8_t>& Bytes) const {
    std::ofstream out(BlobFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()),
              static_cast<std::streamsize>(Bytes.size()));
  }
  uint16_t OpenCode() {
    return CodeOf([&] { Notes.Open()->CloseCursor(); });
  }

  TNotesTable Notes;
};

TEST_F(BlobDamageTest, AHeaderCountingBlocksPastTheFileIsRefusedAtOpen) {
  const std::vector<uint8_t> sound = ReadBlobFile();
  const int32_t blocks = GetI32LE(sound, TCairnBlobHeader::OffsetNextEndingBlock) - 1;
  ASSERT_EQ(static_cast<std::size_t>(blocks) * 512 + BlobHeaderSize, sound.size());
  // The header's count one past the blocks there, and far past them with a later value's
  // stored length raised to match: the two patches of the 2 GiB read.
  for (const int32_t ending : {blocks + 2, 4000000}) {
    std::vector<uint8_t> damaged = sound;
    PutI32LE(damaged, TCairnBlobHeader::OffsetNextEndingBlock, ending);
    PutI32LE(damaged, BlobHeaderSize + 4 * 512 + TCairnBlockHeader::OffsetTotalLength, 2000000000);
    WriteBlobFile(damaged);
    EXPECT_EQ(OpenCode(), CAIRN_MEMOCORRUPT) << ending;
  }
  WriteBlobFile(sound);
  EXPECT_EQ(OpenCode(), 0);
}

class BlobChainDamageTest : public ::testing::Test {
 protected:
  BlobChainDamageTest() {
    Field.FieldNum = 1;
    Field.FieldName = "Notes";
    Field.DataType = dtBlob;
    File.SetFileName(Dir.File("notes.blb"));
    File.CreateFile();
    File.WriteHeader(true);
  }
  std::unique_ptr<TCairnBlobBuffer> Value(std::span<const uint8_t> Bytes, int32_t BlockNumber = 0) {
    auto buffer = std::make_unique<TCairnBlobBuffer>(nullptr, &Table.Codec);
    buffer->SetFieldDefinition(&Field);
    buffer->SetBlockNumber(BlockNumber);
    buffer->SetSignature(7);
    buffer->SetSize(static_cast<uint32_t>(Bytes.size()));
    std::copy(Bytes.begin(), Bytes.end(), buffer->Buffer().begin());
    return buffer;
  }

  testing::TTempDirectory Dir;
  TCairnEngineManager Manager;
  testing::TFakeTable Table;  // 512-byte blocks: 494 payload bytes
  TCairnFieldDefinition Field;
  TCairnBlobFile File{&Table, &Manager};
};

TEST_F(BlobChainDamageTest, AStoredLengthFarBeyondTheChainCostsOnlyTheBlocksRead) {
  TCairnBlobChain chain(File, nullptr);
  auto written = Value(std::vector<uint8_t>(600, 'a'));
  chain.WriteBlobBlocks(*written);
  // A header that claims blocks far past the two of the chain (as a header read again after
  // another session damaged it would), so that the length passes the check against the count.
  for (int32_t i = 0; i < 100000; ++i) File.AddIOBlock();
  chain.GetBlock(written->BlockNumber(), READ_DIRECTION_NONE, 1)->SetTotalLength(40000000);
  auto reader = Value({}, written->BlockNumber());
  EXPECT_EQ(CodeOf([&] { chain.ReadBlobBlocks(*reader); }), CAIRN_ENDOFBLOB);
  EXPECT_LE(reader->Size(), 2u * 494u);
}

TEST_F(BlobChainDamageTest, InflationStopsAtWhatTheStoredStreamCanHold) {
  Field.Compression = 9;
  TCairnBlobChain chain(File, nullptr);
  // Zeros compress near deflate's limit, and still read back whole.
  const std::vector<uint8_t> zeros(3000000, 0);
  auto written = Value(zeros);
  chain.WriteBlobBlocks(*written);
  auto reader = Value({}, written->BlockNumber());
  ASSERT_EQ(chain.ReadBlobBlocks(*reader), brOK);
  EXPECT_TRUE(std::vector<uint8_t>(reader->Buffer().begin(), reader->Buffer().end()) == zeros);
  // An inflater that gives more than any deflate stream of the stored length could.
  std::size_t stored = 0;
  Table.Codec.SetOnDecompress([&](std::span<const uint8_t> In, std::vector<uint8_t>& Out) {
    stored = In.size();
    Out.assign(In.size() * (MaxDeflateRatio + 1) + MaxDeflateOverhead, 0);
  });
  auto bombed = Value({}, written->BlockNumber());
  EXPECT_EQ(CodeOf([&] { chain.ReadBlobBlocks(*bombed); }), CAIRN_UNCOMPRESS);
  EXPECT_GT(stored, 0u);
}

}  // namespace
}  // namespace cairn
