// Record blocks: block reads from every starting point, and the refresh, add, update and delete
// blocks with their outcome per record, locally and through a scripted server.

#include <gtest/gtest.h>

#include "engine/cursor/record_values.h"
#include "engine/storage/record_block_format.h"
#include "tests/engine/cursor/bulk_test_helpers.h"
#include "tests/engine/cursor/remote_notes_fixture.h"

namespace cairn::testing {
namespace {

// A block of Slots records and bookmarks for a cursor.
struct TBlock {
  // The 0xEE fill makes an untouched slot differ from one the cursor has zeroed, so Cleared can
  // only succeed after a call has really written zeros there.
  TBlock(TCairnCursor& C, int32_t Slots)
      : RecordSize(C.RecordSize()),
        BookmarkSize(static_cast<size_t>(C.BookmarkSize())),
        Records(RecordSize * static_cast<size_t>(Slots), 0xEE),
        Bookmarks(BookmarkSize * static_cast<size_t>(Slots), 0xEE),
        Count(Slots) {}
  // Slots count from 0 and the span is a view into Records, so a call given it writes straight
  // into the block. With a record size of 20, slot 2 covers bytes 40 to 59.
  std::span<uint8_t> Record(int32_t Slot) {
    return std::span<uint8_t>(Records).subspan(RecordSize * static_cast<size_t>(Slot), RecordSize);
  }
  std::span<uint8_t> Bookmark(int32_t Slot) {
    return std::span<uint8_t>(Bookmarks).subspan(BookmarkSize * static_cast<size_t>(Slot),
                                                 BookmarkSize);
  }
  // Both halves of the slot must be zero; a zeroed record beside a bookmark still holding 0xEE
  // does not count as cleared.
  bool Cleared(int32_t Slot) {
    auto zero = [](std::span<const uint8_t> B) {
      return std::all_of(B.begin(), B.end(), [](uint8_t V) { return V == 0; });
    };
    return zero(Record(Slot)) && zero(Bookmark(Slot));
  }
  // After a refresh, add, update or delete block, the first byte of a record holds its outcome:
  // BlockRecordDone, BlockRecordFailed or BlockRecordGone.
  static uint8_t Status(std::span<const uint8_t> Record) { return Record[0]; }
  // When the status is failed or gone, the record number field carries the error code instead of a
  // number, so it is read through the same accessor.
  static int32_t Code(std::span<const uint8_t> Record) { return GetRecordNoOf(Record); }

  // The two sizes must stay declared ahead of the vectors: members are initialised in declaration
  // order, and the constructor computes the vector lengths from them.
  size_t RecordSize;
  size_t BookmarkSize;
  std::vector<uint8_t> Records;
  std::vector<uint8_t> Bookmarks;
  // Tests that read a whole block copy this into a local, because the read calls overwrite their
  // count argument with the number of records found.
  int32_t Count;
};

// Clients(N) supplies a cursor on rows 1 to N, where row 3 reads "3", "C3", "note 3". Expected
// values in the tests follow from that pattern.
class RecordBlockTest : public BulkTest {
 protected:
  // The IDs of the first Count slots.
  std::vector<std::string> IDs(TCairnCursor& C, TBlock& Block, int32_t Count) {
    // Count should be the number a read returned, not the slot total, since slots past it hold no
    // row to decode.
    std::vector<std::string> ids;
    for (int32_t i = 0; i < Count; ++i) ids.push_back(GetRow(C, Block.Record(i))[0]);
    return ids;
  }
  // Both ends are included: Range(3, 6) gives "3", "4", "5", "6". A From above To gives an empty
  // list.
  static std::vector<std::string> Range(int32_t From, int32_t To) {
    std::vector<std::string> ids;
    for (int32_t i = From; i <= To; ++i) ids.push_back(std::to_string(i));
    return ids;
  }
  // Stands on record N of the cursor's order.
  static void StandOn(TCairnCursor& C, int32_t N) { ASSERT_TRUE(C.SetToRecordNumber(N)); }
};

// The block starts after the current record, so from record 2 of 6 there are four left for ten
// slots. The end is reported by the result even though records were delivered.
TEST_F(RecordBlockTest, ANextBlockWithFourLeftGivesTheEndAndFourRecords) {
  auto cursor = Clients(6);
  StandOn(*cursor, 2);
  TBlock block(*cursor, 10);
  // Count goes in as the number of slots wanted and comes back as the number filled: 10 in, 4 out.
  int32_t count = block.Count;
  EXPECT_EQ(cursor->ReadNextRecordBlock(count, block.Records, block.Bookmarks), CAIRN_EOF);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(IDs(*cursor, block, 4), Range(3, 6));
  EXPECT_EQ(GetRow(*cursor, block.Record(0)), (TRow{"3", "C3", "note 3"}));
  // Slot 4 is the first one past the records read. It must be zeroed rather than left with its
  // 0xEE fill.
  EXPECT_TRUE(block.Cleared(4));
  // Each bookmark leads back to its record; the record number field is the record's own.
  ASSERT_TRUE(cursor->SetToBookmark(block.Bookmark(1)));
  std::vector<uint8_t> current(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(current), 0);
  EXPECT_EQ(GetRow(*cursor, current)[0], "4");
  // The cursor still stands where the bookmark from slot 1 put it, so its physical number must
  // match the number stored in that slot.
  EXPECT_EQ(GetRecordNoOf(block.Record(1)), cursor->PhysicalRecordNumber());
}

// Reading backwards from record 4 meets 3, 2, 1, yet the block holds them ascending from slot 0,
// with the unused slots at the end rather than in front.
TEST_F(RecordBlockTest, APriorBlockWithThreeBeforePutsThemInOrderAtTheStart) {
  auto cursor = Clients(6);
  StandOn(*cursor, 4);
  TBlock block(*cursor, 10);
  int32_t count = block.Count;
  EXPECT_EQ(cursor->ReadPriorRecordBlock(count, block.Records, block.Bookmarks), CAIRN_BOF);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(IDs(*cursor, block, 3), Range(1, 3));
  for (int32_t slot = 3; slot < 10; ++slot) EXPECT_TRUE(block.Cleared(slot)) << slot;
  // Slot 2 holds record 3, the neighbour of the starting record. This shows that bookmarks are put
  // in the same order as the records.
  ASSERT_TRUE(cursor->SetToBookmark(block.Bookmark(2)));
  EXPECT_EQ(cursor->RecordNumber(), 3);
}

TEST_F(RecordBlockTest, FirstAndLastBlocks) {
  auto cursor = Clients(6);
  TBlock first(*cursor, 3);
  int32_t count = 3;
  EXPECT_EQ(cursor->ReadFirstRecordBlock(count, first.Records, first.Bookmarks), 0);
  EXPECT_EQ(IDs(*cursor, first, count), Range(1, 3));
  // A next block goes on from there.
  EXPECT_EQ(cursor->ReadNextRecordBlock(count, first.Records, first.Bookmarks), 0);
  // Records 4 to 6 fill the three slots exactly. The result is 0 although 6 is the last record:
  // the end is reported only when a block comes up short.
  EXPECT_EQ(IDs(*cursor, first, count), Range(4, 6));

  TBlock last(*cursor, 8);
  count = 8;
  // Eight slots against six records run into the beginning of the table, so a last block that
  // comes up short reports CAIRN_BOF, not CAIRN_EOF.
  EXPECT_EQ(cursor->ReadLastRecordBlock(count, last.Records, last.Bookmarks), CAIRN_BOF);
  EXPECT_EQ(IDs(*cursor, last, count), Range(1, 6));
  count = 2;
  // The buffers still have room for eight records. They may be larger than the count needs, and
  // the count alone decides how many are read.
  EXPECT_EQ(cursor->ReadLastRecordBlock(count, last.Records, last.Bookmarks), 0);
  EXPECT_EQ(IDs(*cursor, last, count), Range(5, 6));
}

// With no rows, each direction reports the end it ran into: the first block gives CAIRN_EOF and
// the last block CAIRN_BOF, both with a count of 0.
TEST_F(RecordBlockTest, AnEmptyTableGivesNoRecords) {
  auto cursor = Clients(0);
  TBlock block(*cursor, 4);
  int32_t count = 4;
  EXPECT_EQ(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), CAIRN_EOF);
  EXPECT_EQ(count, 0);
  // The previous call set the count to 0, so it has to be set again or the next call would ask for
  // no records at all.
  count = 4;
  EXPECT_EQ(cursor->ReadLastRecordBlock(count, block.Records, block.Bookmarks), CAIRN_BOF);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(block.Cleared(0));
}

TEST_F(RecordBlockTest, AbsoluteBlocksStartAtTheReadOffsetThRecordOnEveryRoute) {
  // The flags choose how the cursor reaches its records; the same cases then run over each route
  // and must give the same answers.
  struct Route {
    const char* Name;
    bool Physical;
    bool SourceTable;
  };
  const Route routes[] = {{"index order", false, false},
                          {"physical order", true, false},
                          {"result set over its source table", true, true}};
  CreateClients();
  {
    // Rows are appended in ID order, so index order and physical order agree and one list of
    // expected IDs serves all the routes.
    auto writer = Open("Clients");
    for (int32_t i = 1; i <= 6; ++i)
      AppendRow(*writer, {std::to_string(i), "C" + std::to_string(i), "n"});
  }
  struct Case {
    int32_t ReadOffset;
    uint16_t Result;
    std::vector<std::string> IDs;
  };
  // Offsets count from 1, and 0 behaves like 1. Three slots from offset 3 give 3, 4, 5 and result
  // 0; from offset 5 only 5 and 6 remain, so the result is CAIRN_EOF. An offset past the last
  // record gives CAIRN_EOF and nothing else.
  const Case cases[] = {{0, 0, Range(1, 3)},         {1, 0, Range(1, 3)},
                        {2, 0, Range(2, 4)},         {3, 0, Range(3, 5)},
                        {5, CAIRN_EOF, Range(5, 6)}, {6, CAIRN_EOF, Range(6, 6)},
                        {7, CAIRN_EOF, {}},          {40, CAIRN_EOF, {}}};
  for (const Route& route : routes) {
    auto cursor = std::make_unique<TCairnCursor>(Db.Database());
    cursor->SetTableName("Clients");
    cursor->SetResultSet(route.SourceTable);
    cursor->SetSourceTable(route.SourceTable);
    cursor->OpenCursor();
    if (route.Physical) cursor->SetIndexPos(PhysicalOrderPos);
    // One cursor runs through all the cases of a route, so each read starts wherever the last one
    // left it. The expected IDs hold only if the offset ignores that position.
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(route.Name) + ", offset " + std::to_string(c.ReadOffset));
      // A new block for each case keeps records of an earlier case from passing as the result of
      // this one.
      TBlock block(*cursor, 3);
      int32_t count = 3;
      EXPECT_EQ(
          cursor->ReadAbsoluteRecordBlock(c.ReadOffset, count, block.Records, block.Bookmarks),
          c.Result);
      EXPECT_EQ(IDs(*cursor, block, count), c.IDs);
    }
  }
}

// The offset is added to the bookmarked record's place: from record 2, offset 1 starts at 3 and
// offset 3 starts at 5. The flag decides where the cursor ends up, on the last record read or back
// on the bookmark.
TEST_F(RecordBlockTest, BookmarkBlocksStartAfterTheBookmarkAndMayReturnToIt) {
  auto cursor = Clients(6);
  StandOn(*cursor, 2);
  std::vector<uint8_t> bookmark(static_cast<size_t>(cursor->BookmarkSize()));
  cursor->GetBookmark(bookmark);

  TBlock block(*cursor, 2);
  int32_t count = 2;
  EXPECT_EQ(
      cursor->ReadBookmarkRecordBlock(1, bookmark, false, count, block.Records, block.Bookmarks),
      0);
  EXPECT_EQ(IDs(*cursor, block, count), Range(3, 4));
  EXPECT_EQ(cursor->RecordNumber(), 4);
  count = 2;
  // The cursor now stands on 4, but the start is still counted from the bookmark: 2 + 3 = 5.
  // Counting from the cursor would give 7, past the end.
  EXPECT_EQ(
      cursor->ReadBookmarkRecordBlock(3, bookmark, true, count, block.Records, block.Bookmarks), 0);
  EXPECT_EQ(IDs(*cursor, block, count), Range(5, 6));
  EXPECT_EQ(cursor->RecordNumber(), 2);

  // A bookmark of a record that is gone gives nothing.
  std::vector<uint8_t> record(cursor->RecordSize());
  // The previous read returned the cursor to record 2, so this fetches the bookmarked record
  // itself, and deleting it leaves the bookmark without a target.
  ASSERT_EQ(cursor->GetCurrentRecord(record), 0);
  cursor->DeleteRecord(record);
  count = 2;
  // A lost bookmark is an ordinary outcome here, CAIRN_EOF with a count of 0, and does not throw.
  EXPECT_EQ(
      cursor->ReadBookmarkRecordBlock(1, bookmark, false, count, block.Records, block.Bookmarks),
      CAIRN_EOF);
  EXPECT_EQ(count, 0);
}

TEST_F(RecordBlockTest, RefreshReportsEachRecordAsItIsNow) {
  auto cursor = Clients(3);
  TBlock block(*cursor, 3);
  int32_t count = 3;
  ASSERT_EQ(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), 0);
  {
    // Another workstation renames the second record and deletes the third.
    auto other = Open("Clients", 1);
    // The block was read before these changes, so it now holds an old image of record 2 and an
    // image of a record 3 that no longer exists.
    EditRow(*other, 2, {"2", "Renamed", "note 2"});
    DeleteRow(*other, 3);
  }
  // One missing record does not stop the call or make it throw; each slot gets its own status, and
  // slots 0 and 1 are still brought up to date.
  cursor->RefreshRecordBlock(3, block.Records, block.Bookmarks);
  EXPECT_EQ(TBlock::Status(block.Record(0)), BlockRecordDone);
  EXPECT_EQ(GetRow(*cursor, block.Record(0)), (TRow{"1", "C1", "note 1"}));
  EXPECT_EQ(TBlock::Status(block.Record(1)), BlockRecordDone);
  EXPECT_EQ(GetRow(*cursor, block.Record(1))[1], "Renamed");
  EXPECT_EQ(TBlock::Status(block.Record(2)), BlockRecordGone);
  EXPECT_EQ(TBlock::Code(block.Record(2)), CAIRN_KEYORRECDELETED);
  // The status and code lie in front of this offset and must survive; everything from here on is
  // zeroed so that no old field values remain.
  const std::span<uint8_t> gone = block.Record(2).subspan(RecordHeaderOffsets::RecordID);
  EXPECT_TRUE(std::all_of(gone.begin(), gone.end(), [](uint8_t V) { return V == 0; }));
}

TEST_F(RecordBlockTest, DeletingABlockWhoseSecondRecordIsGoneReportsEachAndCountsTheDeleted) {
  auto cursor = Clients(4);
  TBlock block(*cursor, 3);
  int32_t count = 3;
  ASSERT_EQ(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), 0);
  {
    auto other = Open("Clients", 1);
    DeleteRow(*other, 2);
  }
  // Starting from -1 shows that the call sets the count itself.
  int32_t deleted = -1;
  cursor->DeleteRecordBlock(3, deleted, block.Records, block.Bookmarks);
  // Three slots were passed but record 2 had already gone, so only 1 and 3 count as deleted here.
  EXPECT_EQ(deleted, 2);
  // A record deleted by this call and one that was gone beforehand end with the same status. The
  // code tells them apart, as slot 1 carries CAIRN_KEYORRECDELETED.
  EXPECT_EQ(TBlock::Status(block.Record(0)), BlockRecordGone);
  EXPECT_EQ(TBlock::Status(block.Record(1)), BlockRecordGone);
  EXPECT_EQ(TBlock::Code(block.Record(1)), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(TBlock::Status(block.Record(2)), BlockRecordGone);
  EXPECT_EQ(Keys(Rows(*cursor)), (std::vector<std::string>{"4"}));
}

// The block holds the record as it was read, and a delete is refused when the stored record has
// changed since. The refusal covers that slot only: record 2 is still deleted.
TEST_F(RecordBlockTest, ARecordChangedSinceItWasReadIsNotDeleted) {
  auto cursor = Clients(2);
  TBlock block(*cursor, 2);
  int32_t count = 2;
  ASSERT_EQ(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), 0);
  {
    auto other = Open("Clients", 1);
    EditRow(*other, 1, {"1", "Changed", "note 1"});
  }
  int32_t deleted = 0;
  cursor->DeleteRecordBlock(2, deleted, block.Records, block.Bookmarks);
  EXPECT_EQ(deleted, 1);
  // The code is the same as for a missing record, so the status matters: failed means the record
  // still exists, gone means it does not.
  EXPECT_EQ(TBlock::Status(block.Record(0)), BlockRecordFailed);
  EXPECT_EQ(TBlock::Code(block.Record(0)), CAIRN_KEYORRECDELETED);
  EXPECT_EQ(Keys(Rows(*cursor)), (std::vector<std::string>{"1"}));
}

TEST_F(RecordBlockTest, AddBuildsTheRecordFromTheParameterRecord) {
  auto cursor = Clients(2);
  // This baseline is compared after a successful add and again after a refused one, so an add that
  // left a BLOB buffer open would show up either way.
  const int32_t openValues = cursor->BlobBufferCount();
  TBlock block(*cursor, 1);
  int32_t added = 0;
  // The slot passed in still holds its 0xEE fill, so the row that comes back can only have taken
  // its values from the parameter record.
  cursor->AddRecordBlock(added, ParamRecord(*cursor, {"9", "Nine", "a longer note"}),
                         block.Record(0), block.Bookmark(0));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(TBlock::Status(block.Record(0)), BlockRecordDone);
  EXPECT_EQ(GetRow(*cursor, block.Record(0)), (TRow{"9", "Nine", "a longer note"}));
  ASSERT_TRUE(cursor->SetToBookmark(block.Bookmark(0)));
  // Key 9 sorts after 1 and 2, which makes it the third record.
  EXPECT_EQ(cursor->RecordNumber(), 3);
  EXPECT_EQ(cursor->BlobBufferCount(), openValues);

  // A NULL memo and a duplicate key.
  cursor->AddRecordBlock(added, ParamRecord(*cursor, {"10", "Ten", "null"}), block.Record(0),
                         block.Bookmark(0));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(GetRow(*cursor, block.Record(0))[2], "null");
  cursor->AddRecordBlock(added, ParamRecord(*cursor, {"1", "Another", "x"}), block.Record(0),
                         block.Bookmark(0));
  // The previous add left this at 1, so the refused one must have set it back to 0.
  EXPECT_EQ(added, 0);
  EXPECT_EQ(TBlock::Status(block.Record(0)), BlockRecordFailed);
  EXPECT_EQ(TBlock::Code(block.Record(0)), CAIRN_KEYVIOL);
  EXPECT_EQ(cursor->BlobBufferCount(), openValues);
  EXPECT_EQ(Keys(Rows(*cursor)), (std::vector<std::string>{"1", "2", "9", "10"}));
}

TEST_F(RecordBlockTest, UpdateChangesTheBookmarkedRecordOrReportsWhyNot) {
  auto cursor = Clients(3);
  const int32_t openValues = cursor->BlobBufferCount();
  TBlock block(*cursor, 3);
  int32_t count = 3;
  ASSERT_EQ(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), 0);

  // A unique violation: status 2 with 9729, the record as it was and not locked.
  int32_t updated = -1;
  // The key stays 2, but the name C3 already belongs to record 3, and that is what makes the
  // update a violation.
  cursor->UpdateRecordBlock(updated, ParamRecord(*cursor, {"2", "C3", "x"}), block.Record(1),
                            block.Bookmark(1));
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(TBlock::Status(block.Record(1)), BlockRecordFailed);
  EXPECT_EQ(TBlock::Code(block.Record(1)), CAIRN_KEYVIOL);
  EXPECT_FALSE(cursor->RecordIsLocked());
  EXPECT_EQ(Rows(*cursor)[1], (TRow{"2", "C2", "note 2"}));

  // This changes the key itself from 1 to 20, which moves the record to the end of the order: 2,
  // 3, 20.
  cursor->UpdateRecordBlock(updated, ParamRecord(*cursor, {"20", "Twenty", "new note"}),
                            block.Record(0), block.Bookmark(0));
  EXPECT_EQ(updated, 1);
  EXPECT_EQ(TBlock::Status(block.Record(0)), BlockRecordDone);
  // The bookmark in the slot has to lead to the record at its new place, since callers go on using
  // the block after the update.
  ASSERT_TRUE(cursor->SetToBookmark(block.Bookmark(0)));
  std::vector<uint8_t> current(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(current), 0);
  EXPECT_EQ(GetRow(*cursor, current), (TRow{"20", "Twenty", "new note"}));
  EXPECT_EQ(Keys(Rows(*cursor)), (std::vector<std::string>{"2", "3", "20"}));

  // A record changed by another workstation since it was read.
  {
    auto other = Open("Clients", 1);
    // The second argument is a position, not a key. After the move to 20 the order is 2, 3, 20, so
    // position 2 is the record with key 3.
    EditRow(*other, 2, {"3", "Changed", "note 3"});
  }
  // Slot 2 still holds record 3 as it was read at the start, before the other workstation's edit,
  // so the update is refused rather than overwriting that edit.
  cursor->UpdateRecordBlock(updated, ParamRecord(*cursor, {"3", "Mine", "x"}), block.Record(2),
                            block.Bookmark(2));
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(TBlock::Code(block.Record(2)), CAIRN_KEYORRECDELETED);
  // A bookmark that leads nowhere.
  std::vector<uint8_t> gone(cursor->RecordSize());
  ASSERT_EQ(cursor->GetCurrentRecord(gone), 0);
  std::vector<uint8_t> goneMark(static_cast<size_t>(cursor->BookmarkSize()));
  // The bookmark must be taken while the record still exists; the delete that follows is what
  // makes it lead nowhere.
  cursor->GetBookmark(goneMark);
  cursor->DeleteRecord(gone);
  cursor->UpdateRecordBlock(updated, ParamRecord(*cursor, {"7", "Seven", "x"}), gone, goneMark);
  EXPECT_EQ(updated, 0);
  EXPECT_EQ(TBlock::Status(gone), BlockRecordGone);
  EXPECT_EQ(TBlock::Code(gone), CAIRN_KEYORRECDELETED);
  // One successful update and three refused ones have run by now, and none may leave a BLOB buffer
  // open.
  EXPECT_EQ(cursor->BlobBufferCount(), openValues);
}

// The count is checked against the buffers before use: 3 records into 2 slots, a negative count
// and a delete of 5 all throw instead of being cut down to what fits.
TEST_F(RecordBlockTest, BuffersTooSmallForTheCountAreRefused) {
  auto cursor = Clients(2);
  TBlock block(*cursor, 2);
  int32_t count = 3;
  EXPECT_THROW(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), Exception);
  count = -1;
  EXPECT_THROW(cursor->ReadFirstRecordBlock(count, block.Records, block.Bookmarks), Exception);
  int32_t deleted = 0;
  EXPECT_THROW(cursor->DeleteRecordBlock(5, deleted, block.Records, block.Bookmarks), Exception);
}

// ---- The parameter record

TEST(BlockParamRecord, TheAddressSlotIsNeverSentAndIgnoredOnReceipt) {
  // The integer's data size has to be calculated before the field is used; doing it inside a
  // lambda lets the finished definition be const.
  const TCairnFieldDefinition id = [] {
    TCairnFieldDefinition f = TestField(1, "ID", dtInteger);
    CalculateFieldDataSize(f);
    return f;
  }();
  const TCairnFieldDefinition notes = TestField(2, "Notes", dtBlob, 0, subMemo);
  // The list holds pointers, so both definitions must outlive it.
  const TCairnBlockParamFields fields = {&id, &notes};
  TCairnBlockParamRecord record;
  const std::vector<uint8_t> seven = {7, 0, 0, 0};
  const std::vector<uint8_t> text = {'a', 'b', 'c'};
  AddBlockParamValue(record, id, std::span<const uint8_t>(seven));
  AddBlockParamValue(record, notes, std::span<const uint8_t>(text));
  // The integer takes 5 bytes, a has-value flag and 4 of data, so the BLOB entry starts at byte 5.
  // The text is not counted because BLOB bytes are kept outside Entries.
  ASSERT_EQ(record.Entries.size(), 5u + BlockBlobEntrySize);
  // Whatever a caller left in the slot stays on this side of the wire.
  std::fill_n(record.Entries.begin() + 5 + BlockBlobEntryOffsets::Slot, 4, uint8_t{0xAB});

  TCairnRequestBuilder request(REQUEST_ADDRECORDBLOCK);
  PackBlockParamRecord(request, fields, record);
  // Each entry begins with its flag. The integer follows as 7, 0, 0, 0; the BLOB entry has the
  // length 3 in four bytes and then four zeros where the slot held 0xAB. The text comes last,
  // after the entries.
  const std::vector<uint8_t> expected = Packed([&](TCairnRequestBuilder& R) {
    R.Pack(std::vector<uint8_t>{1, 7, 0, 0, 0});
    R.Pack(std::vector<uint8_t>{1, 3, 0, 0, 0, 0, 0, 0, 0});
    R.Pack(text);
  });
  EXPECT_EQ(std::vector<uint8_t>(request.Parameters().begin(), request.Parameters().end()),
            expected);

  // The receiver reads the same entries back, the slot cleared.
  TReplyItems items;
  // These bytes are already packed, so they go in raw; packing them again would change what the
  // reader sees.
  items.Raw(expected);
  const std::vector<uint8_t> message = ReplyMessage(items);
  TCairnReplyReader reader(message);
  const TCairnBlockParamRecord received =
      UnpackBlockParamRecord(fields, [&](size_t Max) { return reader.UnpackBytes(Max); });
  const std::vector<TCairnBlockParamValue> values = ReadBlockParamRecord(fields, received);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(values[1].HasValue);
  EXPECT_EQ(std::vector<uint8_t>(values[1].Value.begin(), values[1].Value.end()), text);
  EXPECT_EQ(received.Entries[5 + BlockBlobEntryOffsets::Slot], 0);
}

TEST(BlockParamRecord, ARecordThatDoesNotFitItsFieldsIsRefused) {
  TCairnFieldDefinition id = TestField(1, "ID", dtInteger);
  CalculateFieldDataSize(id);
  const TCairnFieldDefinition notes = TestField(2, "Notes", dtBlob, 0, subMemo);
  const TCairnBlockParamFields fields = {&id, &notes};
  // Builds a new valid record on each call, so that the damage done by one case cannot carry over
  // into the next.
  auto good = [&] {
    TCairnBlockParamRecord record;
    const std::vector<uint8_t> seven = {7, 0, 0, 0}, text = {'x'};
    AddBlockParamValue(record, id, std::span<const uint8_t>(seven));
    AddBlockParamValue(record, notes, std::span<const uint8_t>(text));
    return record;
  };
  struct Case {
    const char* What;
    std::function<void(TCairnBlockParamRecord&)> Spoil;
  };
  // The BLOB entry starts at byte 5. Writing 9 to the low byte of its length contradicts the
  // single byte 'x'. Writing 0x80 to the high byte sets the sign bit, so the length 1 becomes
  // 0x80000001, which is -2147483647.
  const Case cases[] = {
      {"an entry short", [](TCairnBlockParamRecord& R) { R.Entries.pop_back(); }},
      {"an entry too many", [](TCairnBlockParamRecord& R) { R.Entries.push_back(0); }},
      {"a BLOB length that is not its bytes'",
       [](TCairnBlockParamRecord& R) { R.Entries[5 + BlockBlobEntryOffsets::Length] = 9; }},
      {"a negative BLOB length",
       [](TCairnBlockParamRecord& R) { R.Entries[5 + BlockBlobEntryOffsets::Length + 3] = 0x80; }},
      {"BLOB bytes without their field",
       [](TCairnBlockParamRecord& R) { R.BlobValues.push_back({}); }},
  };
  // The undamaged record must pass first; otherwise the refusals below could have a cause other
  // than the damage.
  EXPECT_EQ(CodeOf([&] { ReadBlockParamRecord(fields, good()); }), 0);
  for (const Case& c : cases) {
    TCairnBlockParamRecord record = good();
    c.Spoil(record);
    EXPECT_EQ(CodeOf([&] { ReadBlockParamRecord(fields, record); }), CAIRN_REMOTEINVREQUEST)
        << c.What;
  }
}

// ---- Through a server

using RemoteRecordBlockTest = RemoteNotesTest;

TEST_F(RemoteRecordBlockTest, ReadBlocksSendTheirStartAndTakeTheRecordsTheServerRead) {
  std::vector<uint8_t> records = Records(4, 0);
  std::vector<uint8_t> bookmarks(16, 0);
  // The reply holds the result, the cursor's state, the number of records read, and then just that
  // many records and bookmarks: two of the four asked for.
  Session.Reply(TReplyItems()
                    .Int32(CAIRN_EOF)
                    .CursorInfo(6, 6, 6, {6, 0, 0, 0}, false, true)
                    .Int32(2)
                    .Bytes(Records(2, 0x5A))
                    .Bytes({4, 0, 0, 0, 5, 0, 0, 0}));
  std::vector<uint8_t> mark = {2, 0, 0, 0};
  int32_t count = 4;
  EXPECT_EQ(Cursor->ReadBookmarkRecordBlock(3, mark, true, count, records, bookmarks), CAIRN_EOF);
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, REQUEST_READBOOKMARKRECORDBLOCK);
  // The request carries the remote cursor id 77, the offset, the bookmark, the return flag and the
  // count, in that order. The server reads by position, so the order is part of the protocol.
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackInt32(3);
              R.Pack(mark);
              R.PackBoolean(true);
              R.PackInt32(4);
            }));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(records[0], 0x5A);
  EXPECT_EQ(records[Cursor->RecordSize() * 2], 0);
  // Bookmarks are 4 bytes here, so byte 4 is the start of the second one.
  EXPECT_EQ(bookmarks[4], 5);
  EXPECT_TRUE(Cursor->Eof());

  // A server claiming more records than were asked for is not believed.
  Session.Reply(TReplyItems()
                    .Int32(0)
                    .CursorInfo(1, 1, 6, {1, 0, 0, 0}, false, false)
                    .Int32(5)
                    .Bytes(Records(5, 1))
                    .Bytes(std::vector<uint8_t>(20, 1)));
  // The earlier read left the count at 2. With 4 asked for and buffers for 4, a reply of 5 records
  // would run past their end, so it must be rejected before anything is copied.
  count = 4;
  EXPECT_EQ(CodeOf([&] { Cursor->ReadFirstRecordBlock(count, records, bookmarks); }),
            CAIRN_UNCOMPRESS);
}

TEST_F(RemoteRecordBlockTest, OnlyBlocksThatLandOnTheSameRecordsAreRepeatedAfterALostConnection) {
  std::vector<uint8_t> records = Records(1, 0);
  std::vector<uint8_t> bookmarks(4, 0);
  const TReplyItems reply = TReplyItems()
                                .Int32(0)
                                .CursorInfo(1, 1, 6, {1, 0, 0, 0}, false, false)
                                .Int32(1)
                                .Bytes(Records(1, 3))
                                .Bytes({1, 0, 0, 0});
  Session.LoseConnection();
  Session.Reply(reply);
  int32_t count = 1;
  // The first attempt loses the connection and the second gets the reply, hence two requests.
  // Repeating is harmless because offset 5 means the same record whether or not the server had
  // handled the first attempt.
  EXPECT_EQ(Cursor->ReadAbsoluteRecordBlock(5, count, records, bookmarks), 0);
  EXPECT_EQ(Session.Sent.size(), 2u);

  Session.Sent.clear();
  Session.LoseConnection();
  count = 1;
  // A next block depends on where the server's cursor stands. If the lost request had already
  // moved it, a repeat would skip records, so the error reaches the caller after one attempt.
  EXPECT_EQ(CodeOf([&] { Cursor->ReadNextRecordBlock(count, records, bookmarks); }),
            CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(Session.Sent.size(), 1u);
}

TEST_F(RemoteRecordBlockTest, AddSendsTheRecordTheBookmarkAndTheFieldValues) {
  std::vector<uint8_t> record = Records(1, 0);
  std::vector<uint8_t> bookmark(4, 0);
  TCairnBlockParamRecord values;
  const std::vector<uint8_t> id = {9, 0, 0, 0}, notes = {'h', 'i'};
  AddBlockParamValue(values, *Cursor->GetFieldDefinitionByPos(1), std::span<const uint8_t>(id));
  AddBlockParamValue(values, *Cursor->GetFieldDefinitionByPos(2), std::span<const uint8_t>(notes));
  // A copy is needed because the call overwrites the record with the one the server stored, and
  // the request is checked afterwards.
  const std::vector<uint8_t> sentRecord = record;
  std::vector<uint8_t> stored = Records(1, 0x11);
  Session.Reply(Info(4, 4).Int32(1).Bytes(stored).Bytes({4, 0, 0, 0}));
  int32_t added = 0;
  Cursor->AddRecordBlock(added, values, record, bookmark);
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, REQUEST_ADDRECORDBLOCK);
  // The record and bookmark go first, then the field values in packed form: ID 9, then the BLOB
  // entry with length 2 and a zeroed slot, then the bytes of "hi".
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.Pack(sentRecord);
              R.Pack(std::vector<uint8_t>{0, 0, 0, 0});
              R.Pack(std::vector<uint8_t>{1, 9, 0, 0, 0});
              R.Pack(std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0, 0});
              R.Pack(notes);
            }));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(record, stored);
  EXPECT_EQ(bookmark[0], 4);
}

TEST_F(RemoteRecordBlockTest, DeleteAndRefreshCarryTheWholeBlock) {
  std::vector<uint8_t> records = Records(2, 0x22);
  std::vector<uint8_t> bookmarks = {1, 0, 0, 0, 2, 0, 0, 0};
  const std::vector<uint8_t> sent = records;
  std::vector<uint8_t> answered = Records(2, 0x01);
  // A delete is answered with the count and the records, whose headers carry the outcomes; no
  // bookmarks come back.
  Session.Reply(Info(1, 1).Int32(2).Bytes(answered));
  int32_t deleted = 0;
  Cursor->DeleteRecordBlock(2, deleted, records, bookmarks);
  // The expected bookmarks are packed after the call, so this also shows that the delete left them
  // unchanged.
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackInt32(2);
              R.Pack(sent);
              R.Pack(bookmarks);
            }));
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(records, answered);

  // A refresh reply has no count, but it returns bookmarks as well as records, and both replace
  // what the caller passed in.
  Session.Reply(Info(1, 1).Bytes(Records(2, 0x33)).Bytes({7, 0, 0, 0, 8, 0, 0, 0}));
  Cursor->RefreshRecordBlock(2, records, bookmarks);
  // Sent was not cleared after the delete, so the refresh is the second request in the list.
  EXPECT_EQ(Session.Sent[1].Code, REQUEST_REFRESHRECORDBLOCK);
  EXPECT_EQ(records, Records(2, 0x33));
  EXPECT_EQ(bookmarks[4], 8);
}

}  // namespace
}  // namespace cairn::testing
