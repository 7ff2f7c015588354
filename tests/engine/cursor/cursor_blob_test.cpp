/*
 * Exercises how a cursor opens, reads, writes, stores and frees memo values held in a record's
 * Notes field. Opening a value swaps the block number in the record's slot for a negative handle
 * to a buffer, and freeing it puts the block number back. The record image is therefore part of
 * the state, and the same image has to be passed from open to free. Storing goes through the
 * helper table: set the notes, store the record, free the value, then read the record again. Block
 * counts and buffer counts show what is left on disk and in memory.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/notes_table_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TNotesTable;

constexpr int32_t Notes = TNotesTable::NotesField;

// Gives a view without copying, so Text must outlive the result; the callers pass literals.
std::span<const uint8_t> Bytes(std::string_view Text) {
  return {reinterpret_cast<const uint8_t*>(Text.data()), Text.size()};
}

class CursorBlobTest : public ::testing::Test {
 protected:
  CursorBlobTest() : Cursor(Table.Open()) {}

  // Record 1 stored with a memo of Text.
  std::vector<uint8_t> StoreRecord(std::string_view Text, int32_t Number = 1) {
    // Number serves as both the record number and the ID, so a test that stores several records
    // must pass a new one each time.
    std::vector<uint8_t> Record = Table.NewRecord(*Cursor, Number, Number);
    Table.SetNotes(*Cursor, Record, Text);
    Table.Store(*Cursor, Record);
    // SetNotes leaves the value open in a buffer. Without this free the buffer would stay behind
    // and the BlobBufferCount checks would be off.
    Cursor->FreeBlob(Notes, Record);
    // Reads the record afresh so that the caller gets the image as stored, whose slot holds the
    // first block and no handle.
    return Table.ReadRecord(*Cursor, Number);
  }

  // Declared before Cursor because the constructor opens the cursor from it; members are destroyed
  // in reverse, so the cursor goes first.
  TNotesTable Table;
  std::unique_ptr<TCairnCursor> Cursor;
};

TEST_F(CursorBlobTest, AStoredValueReadsBackAndTakesBlocksByThePayload) {
  // 512-byte blocks carry 494 bytes each.
  struct TCase {
    size_t Size;
    int64_t Blocks;
  };
  int32_t Number = 0;
  int64_t Used = 0;
  // 494 bytes just fill one block and 495 spill into a second. 1000 exceed the 988 bytes that two
  // blocks carry, so they take three.
  for (const TCase& Case : {TCase{494, 1}, TCase{495, 2}, TCase{1000, 3}}) {
    const std::string Text(Case.Size, static_cast<char>('a' + Number));
    const std::vector<uint8_t> Stored = StoreRecord(Text, ++Number);
    // PhysicalBlocksUsed is a running total, so each case compares its growth: 1, then 3 - 1 = 2,
    // then 6 - 3 = 3.
    EXPECT_EQ(Cursor->PhysicalBlocksUsed() - Used, Case.Blocks) << Case.Size;
    Used = Cursor->PhysicalBlocksUsed();
    EXPECT_GT(Table.SlotValue(Stored), 0) << "the stored slot holds the first block";
    EXPECT_EQ(Table.Notes(*Cursor, Stored), Text);
  }
  EXPECT_EQ(Cursor->BlobBufferCount(), 0);
}

TEST_F(CursorBlobTest, AShrunkValueKeepsItsBlocksAndReusesThemLater) {
  std::vector<uint8_t> Record = StoreRecord(std::string(1000, 'x'));
  ASSERT_EQ(Cursor->PhysicalBlocksUsed(), 3);
  const int32_t Chain = Table.SlotValue(Record);

  Table.SetNotes(*Cursor, Record, "short");
  Table.Store(*Cursor, Record);
  Cursor->FreeBlob(Notes, Record);
  Record = Table.ReadRecord(*Cursor, 1);
  // The same first block shows that the short value was written into the old chain, not into a new
  // one.
  EXPECT_EQ(Table.SlotValue(Record), Chain);
  EXPECT_EQ(Cursor->PhysicalBlocksUsed(), 3);
  EXPECT_EQ(Table.Notes(*Cursor, Record), "short");

  // 1400 bytes need three blocks (2 x 494 = 988, 3 x 494 = 1482), just what the chain kept when it
  // shrank.
  Table.SetNotes(*Cursor, Record, std::string(1400, 'y'));
  Table.Store(*Cursor, Record);
  Cursor->FreeBlob(Notes, Record);
  Record = Table.ReadRecord(*Cursor, 1);
  EXPECT_EQ(Cursor->PhysicalBlocksUsed(), 3) << "growing again uses the kept blocks";
  EXPECT_EQ(Table.Notes(*Cursor, Record), std::string(1400, 'y'));
}

TEST_F(CursorBlobTest, AValueOpenedTwiceSharesOneHandleUntilTheSecondFree) {
  std::vector<uint8_t> Record = StoreRecord("shared");
  const int32_t Chain = Table.SlotValue(Record);
  int32_t Size = 0;
  Cursor->OpenBlob(Notes, Record, 1, false, false, Size);
  const int32_t Handle = Table.SlotValue(Record);
  // The sign tells the two uses of the slot apart: a stored first block is positive, an open
  // handle negative.
  EXPECT_LT(Handle, 0);
  // The slot already holds a handle here, so the open finds the existing buffer and adds a use to
  // it instead of making another.
  Cursor->OpenBlob(Notes, Record, 1, false, false, Size);
  EXPECT_EQ(Table.SlotValue(Record), Handle);
  EXPECT_EQ(Size, 6);
  EXPECT_EQ(Cursor->BlobBufferCount(), 1);

  Cursor->FreeBlob(Notes, Record);
  EXPECT_TRUE(Cursor->ValidBlobHandle(Notes, Record));
  Cursor->FreeBlob(Notes, Record);
  EXPECT_FALSE(Cursor->ValidBlobHandle(Notes, Record));
  EXPECT_EQ(Table.SlotValue(Record), Chain) << "the slot gets its block number back";
  EXPECT_EQ(Cursor->BlobBufferCount(), 0);
  // Both opens have been matched by a free, so the slot holds a block number again and a third
  // free is an error.
  EXPECT_EQ(CodeOf([&] { Cursor->FreeBlob(Notes, Record); }), CAIRN_INVALIDBLOBHANDLE);
}

TEST_F(CursorBlobTest, WritesToAValueNotOpenedForWritingDoNothing) {
  std::vector<uint8_t> Record = StoreRecord("keep");
  int32_t Size = 0;
  // Mode 1 opens for reading. PutBlob and TruncateBlob then return without raising, and the size
  // stays at the 4 bytes of "keep".
  Cursor->OpenBlob(Notes, Record, 1, false, false, Size);
  Cursor->PutBlob(Notes, Record, 0, Bytes("changed"));
  Cursor->TruncateBlob(Notes, Record, 1);
  uint32_t Length = 0;
  Cursor->GetBlobSize(Notes, Record, Length);
  EXPECT_EQ(Length, 4u);
  EXPECT_FALSE(Cursor->SaveBlobBuffers()) << "nothing dirty, nothing written";
  Cursor->FreeBlob(Notes, Record);
  EXPECT_EQ(Table.Notes(*Cursor, Record), "keep");
}

TEST_F(CursorBlobTest, GetBlobReadsWithinTheValue) {
  std::vector<uint8_t> Record = StoreRecord("0123456789");
  int32_t Size = 0;
  Cursor->OpenBlob(Notes, Record, 1, false, false, Size);
  struct TCase {
    uint32_t Offset;
    size_t Want;
    uint32_t Got;
  };
  // The value has 10 bytes: from offset 8 only two of the four wanted are left. An offset at the
  // end or past it gives 0 bytes and no error.
  for (const TCase& Case : {TCase{0, 4, 4}, TCase{8, 4, 2}, TCase{10, 4, 0}, TCase{99, 1, 0}}) {
    std::vector<uint8_t> Out(Case.Want);
    // Starts at a number that no case expects, so a call that left it unset would fail the check.
    uint32_t Got = 99;
    Cursor->GetBlob(Notes, Record, Case.Offset, Out, Got);
    EXPECT_EQ(Got, Case.Got) << Case.Offset;
  }
  Cursor->FreeBlob(Notes, Record);
}

TEST_F(CursorBlobTest, PutBlobGrowsWithZerosAndSetsTheValueFlag) {
  std::vector<uint8_t> Record = Table.NewRecord(*Cursor, 1, 1);
  // The field's first byte tells whether it has a value; the slot comes after it.
  const size_t Flag = Table.Field(Notes).Offset;
  int32_t Size = 0;
  Cursor->OpenBlob(Notes, Record, 2, false, false, Size);
  EXPECT_EQ(Record[Flag], 0);
  // Writing two bytes at offset 3 of an empty value makes it 5 long, with the gap at 0 to 2 filled
  // with zeros.
  Cursor->PutBlob(Notes, Record, 3, Bytes("ab"));
  EXPECT_EQ(Record[Flag], 1);
  std::vector<uint8_t> Out(5);
  uint32_t Got = 0;
  Cursor->GetBlob(Notes, Record, 0, Out, Got);
  EXPECT_EQ(Out, (std::vector<uint8_t>{0, 0, 0, 'a', 'b'}));
  // Cutting the value to no bytes makes the field blank again, so the flag must follow at once,
  // before any store.
  Cursor->TruncateBlob(Notes, Record, 0);
  EXPECT_EQ(Record[Flag], 0);
  Cursor->FreeAllBlobs(true, true);
}

TEST_F(CursorBlobTest, AnEmptiedValueKeepsItsChain) {
  // 600 bytes take two blocks, and both are still counted after the value is emptied.
  std::vector<uint8_t> Record = StoreRecord(std::string(600, 'e'));
  const int32_t Chain = Table.SlotValue(Record);
  Table.SetNotes(*Cursor, Record, "");
  Table.Store(*Cursor, Record);
  Cursor->FreeBlob(Notes, Record);
  Record = Table.ReadRecord(*Cursor, 1);
  EXPECT_EQ(Table.SlotValue(Record), Chain);
  EXPECT_EQ(Table.Notes(*Cursor, Record), "");
  EXPECT_EQ(Cursor->PhysicalBlocksUsed(), 2);
}

TEST_F(CursorBlobTest, AnOpenOnAnOlderRecordImageTakesTheChainAsStoredNow) {
  std::vector<uint8_t> Old = StoreRecord("first");
  // Another write of the record gives its chain a new signature.
  std::vector<uint8_t> Current = Old;
  Table.SetNotes(*Cursor, Current, "second");
  Table.Store(*Cursor, Current);
  Cursor->FreeBlob(Notes, Current);
  EXPECT_EQ(Table.Notes(*Cursor, Old), "second");

  // Once the record is gone, the older image's value is too.
  std::vector<uint8_t> Deleted = Table.ReadRecord(*Cursor, 1);
  // The status byte is the first of the record. Writing the image back with it changed removes the
  // record underneath the older image.
  Deleted[0] = RecordStatusDeleted;
  Table.WriteRecord(*Cursor, Deleted);
  std::vector<uint8_t> Stale = Old;
  // Makes the older image disagree with the stored chain, so the open has to look the record up
  // again and finds it deleted.
  Table.PutInt(Stale, Table.Field(Notes).Offset + 5u, 12345);
  int32_t Size = 0;
  EXPECT_EQ(CodeOf([&] { Cursor->OpenBlob(Notes, Stale, 1, false, false, Size); }),
            CAIRN_KEYORRECDELETED);
  EXPECT_EQ(Cursor->BlobBufferCount(), 0) << "a failed open leaves no buffer behind";
}

TEST_F(CursorBlobTest, SlotsThatHoldNoOpenValueAreRefused) {
  std::vector<uint8_t> Record = Table.NewRecord(*Cursor, 1, 1);
  uint32_t Size = 0;
  EXPECT_EQ(CodeOf([&] { Cursor->GetBlobSize(Notes, Record, Size); }), CAIRN_INVALIDBLOBHANDLE);
  // A handle whose buffer is gone.
  int32_t NewSize = 0;
  Cursor->OpenBlob(Notes, Record, 2, false, false, NewSize);
  // The buffers go but Record keeps its old handle, which the next open must refuse rather than
  // take for a block number.
  Cursor->FreeAllBlobs(true, true);
  EXPECT_EQ(CodeOf([&] { Cursor->OpenBlob(Notes, Record, 1, false, false, NewSize); }),
            CAIRN_INVALIDBLOBOFFSET);
  // A field that is no BLOB.
  EXPECT_EQ(CodeOf([&] { Cursor->OpenBlob(1, Record, 1, false, false, NewSize); }), CAIRN_NOTABLOB);
}

TEST_F(CursorBlobTest, EngineOwnedValuesGoAfterAWriteUnlessTheApplicationTookThemOver) {
  std::vector<uint8_t> Record = StoreRecord("owned");
  std::vector<uint8_t> Engine = Record;
  int32_t Size = 0;
  // The fifth argument marks the value as owned by the engine, so FreeAllBlobs may release it
  // after a write.
  Cursor->OpenBlob(Notes, Engine, 1, false, true, Size);
  std::vector<uint8_t> Taken = Table.NewRecord(*Cursor, 2, 2);
  Cursor->OpenBlob(Notes, Taken, 2, false, true, Size);
  Cursor->OpenBlob(Notes, Taken, 2, false, false, Size);  // the application takes it over
  // With false first, only engine-owned values are released: the one in Engine goes, while the one
  // in Taken stays because its second open cleared the mark.
  Cursor->FreeAllBlobs(false, true);
  EXPECT_FALSE(Cursor->ValidBlobHandle(Notes, Engine));
  EXPECT_TRUE(Cursor->ValidBlobHandle(Notes, Taken));
}

TEST_F(CursorBlobTest, DirtyValuesOfTwoRecordsAreNotSavedTogether) {
  std::vector<uint8_t> One = Table.NewRecord(*Cursor, 1, 1);
  std::vector<uint8_t> Two = Table.NewRecord(*Cursor, 2, 2);
  // Each SetNotes leaves a dirty buffer tied to its own record. One save covers a single record,
  // so two dirty ones are refused.
  Table.SetNotes(*Cursor, One, "one");
  Table.SetNotes(*Cursor, Two, "two");
  EXPECT_EQ(CodeOf([&] { Cursor->SaveBlobBuffers(); }), CAIRN_MEMOCORRUPT);
}

}  // namespace
}  // namespace cairn
