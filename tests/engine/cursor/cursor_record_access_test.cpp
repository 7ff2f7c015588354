// Reading records through the cursor: the current, next and prior record, field values,
// bookmarks, positioning on another cursor's record and the server's re-synchronisation.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/engine/cursor/cursor_test_table.h"

namespace cairn::testing {
namespace {

// Checks reading and positioning on a three-record table, mostly by comparing the IDs the cursor
// yields with a known order. Tests on this fixture start before the first record of the primary
// index, so the first GetNextRecord lands on ID 10 and the second on ID 20. Bookmark gives the
// position the cursor reports and KeyFor the key built from a bare ID. Both work in whatever index
// is current when they are called, so the order of index switches and helper calls matters.
class RecordAccessTest : public CursorTableTest {
 protected:
  void SetUp() override {
    CreateClients();
    Cursor = A.Open();
    // Appended out of ID order so that index order and physical order differ: 30, 10, 20 become
    // records 1, 2, 3, while the primary index yields 10, 20, 30.
    for (auto [id, name] : {std::pair{30, "Carla"}, {10, "Anna"}, {20, "Bert"}})
      Append(*Cursor, id, name);
    Cursor->SetToBegin();
  }
  std::vector<uint8_t> Bookmark() {
    // The size is asked for on each call because it changes with the index: a whole key in the
    // primary index, 4 bytes in physical order.
    std::vector<uint8_t> bookmark(static_cast<size_t>(Cursor->BookmarkSize()));
    Cursor->GetBookmark(bookmark);
    return bookmark;
  }
  // The bookmark a record with this ID would have in the primary index.
  std::vector<uint8_t> KeyFor(int32_t ID) {
    std::vector<uint8_t> record(Cursor->RecordSize(), 0);
    // Only the ID is filled in, which is enough for a primary key; with another index current the
    // key would be built from blank fields.
    PutInteger(*Cursor, record, FieldID, ID);
    std::vector<uint8_t> key(CursorKeyBufferSize, 0);
    Cursor->GetKeyValues(record, key);
    // The scratch buffer is larger than the key, so it is cut to the key size to compare equal to
    // a bookmark.
    key.resize(Cursor->KeySize());
    return key;
  }
  std::unique_ptr<TCairnCursor> Cursor;
};

TEST_F(RecordAccessTest, NextAndPriorWalkTheIndexAndStayAtTheEnds) {
  EXPECT_EQ(ScanForward(*Cursor), (std::vector<int32_t>{10, 20, 30}));
  std::vector<uint8_t> record(Cursor->RecordSize(), 0xEE);
  // Past the last record the answer stays 8706 and the buffer is cleared.
  for (int i = 0; i < 2; ++i) {
    // Refilled on each pass, because the first call has already zeroed the buffer and the second
    // would otherwise prove nothing.
    std::fill(record.begin(), record.end(), 0xEE);
    EXPECT_EQ(Cursor->GetNextRecord(record), CAIRN_EOF);
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t B) { return B == 0; }));
  }
  // The cursor stands behind the last record, not on it, so the first step back returns 30 rather
  // than 20.
  std::vector<int32_t> backwards;
  while (Cursor->GetPriorRecord(record) == 0) backwards.push_back(IDOf(*Cursor, record));
  EXPECT_EQ(backwards, (std::vector<int32_t>{30, 20, 10}));
  EXPECT_EQ(Cursor->GetPriorRecord(record), CAIRN_BOF);
  // Reading the current record before the first one reports that end again instead of moving onto
  // ID 10.
  EXPECT_EQ(Cursor->GetCurrentRecord(record), CAIRN_BOF);

  Cursor->SetCurrentIndexPos(1);
  Cursor->SetToBegin();
  EXPECT_EQ(Cursor->GetNextRecord({}), 0) << "an empty buffer only moves";
  EXPECT_EQ(CurrentID(*Cursor), 10);
}

using EmptyTableTest = CursorTableTest;

TEST_F(EmptyTableTest, HasNoCurrentRecord) {
  CreateClients();
  auto empty = A.Open();
  std::vector<uint8_t> record(empty->RecordSize(), 0xEE);
  // With no records at all the answer is a code of its own, neither of the two end codes that the
  // later moves return.
  EXPECT_EQ(empty->GetCurrentRecord(record, true), CAIRN_NOCURRREC);
  EXPECT_EQ(record[0], 0);
  EXPECT_FALSE(empty->RecordIsLocked()) << "no record, nothing to lock";
  EXPECT_EQ(empty->GetNextRecord(record), CAIRN_EOF);
  EXPECT_EQ(empty->GetPriorRecord(record), CAIRN_BOF);
}

TEST_F(RecordAccessTest, FieldValuesAndPseudoFields) {
  std::vector<uint8_t> record(Cursor->RecordSize());
  ASSERT_EQ(Cursor->GetNextRecord(record), 0);
  std::array<uint8_t, 21> name{};
  // Starts as true so that the false below must have been written by GetField.
  bool blank = true;
  Cursor->GetField(FieldName, record, name, blank);
  EXPECT_FALSE(blank);
  EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "Anna");
  // The RecordID pseudo-field reads its 4 bytes and is never blank; Anna was the second append.
  std::array<uint8_t, 4> id{};
  Cursor->GetField(-1, record, id, blank);
  EXPECT_FALSE(blank);
  EXPECT_EQ(id[0], 2);
  EXPECT_EQ(TCairnCursor::GetRecordID(record), 2);
  std::vector<uint8_t> nullName(record);
  // The byte at the field's offset marks whether it holds a value; zeroing it makes the name blank
  // although its text is still in the record.
  nullName[Cursor->GetFieldDefinitionByPos(FieldName)->Offset] = 0;
  // An empty destination asks for the blank flag alone.
  Cursor->GetField(FieldName, nullName, {}, blank);
  EXPECT_TRUE(blank);
  EXPECT_EQ(ErrorOf([&] { Cursor->GetField(9, record, {}, blank); }), CAIRN_OUTOFRANGE);
}

TEST_F(RecordAccessTest, BookmarksReturnToTheirRecord) {
  ASSERT_EQ(Cursor->GetNextRecord({}), 0);
  ASSERT_EQ(Cursor->GetNextRecord({}), 0);
  const std::vector<uint8_t> onBert = Bookmark();
  EXPECT_EQ(onBert, KeyFor(20));
  Cursor->SetToEnd();
  EXPECT_TRUE(Cursor->SetToBookmark(onBert));
  EXPECT_EQ(CurrentID(*Cursor), 20);
  // The sign tells where the first bookmark lies relative to the second: 10 sorts before 20, so
  // the result is -1.
  EXPECT_EQ(Cursor->CompareBookmarks(KeyFor(10), onBert), -1);
  EXPECT_EQ(Cursor->CompareBookmarks(onBert, onBert), 0);
  EXPECT_EQ(Cursor->CompareBookmarks(KeyFor(30), onBert), 1);

  // A bookmark whose record is gone: false, and the cursor stands on the next record.
  EXPECT_FALSE(Cursor->SetToBookmark(KeyFor(15)));
  EXPECT_EQ(CurrentID(*Cursor), 20);
  // With the last argument true, the same missing key 15 is accepted and the call answers true.
  EXPECT_TRUE(Cursor->SetToBookmark(KeyFor(15), true));

  // Physical order: the bookmark is the record number (Bert is record 3).
  Cursor->SetCurrentIndexPos(PhysicalOrderPos);
  Cursor->ForceRefresh();
  // The number is stored low byte first, so 3, 0, 0, 0 is record 3.
  EXPECT_TRUE(Cursor->SetToBookmark(std::vector<uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(CurrentID(*Cursor), 20);
  EXPECT_EQ(Bookmark(), (std::vector<uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(Cursor->CompareBookmarks(std::vector<uint8_t>{2, 0, 0, 0}, Bookmark()), -1);
  std::vector<uint8_t> cleared{9, 9, 9, 9, 9};
  // Five bytes are passed but a bookmark here takes four, so the fifth must keep its 9.
  Cursor->ClearBookmark(cleared);
  EXPECT_EQ(cleared, (std::vector<uint8_t>{0, 0, 0, 0, 9}));
}

TEST_F(RecordAccessTest, VerifyBookmarkPositionMovesOnlyAnUnsynchedServerCursor) {
  const std::vector<uint8_t> onCarla = KeyFor(30);
  ASSERT_EQ(Cursor->GetNextRecord({}), 0);
  // Synchronised: the client's position is believed as it stands.
  Cursor->VerifyBookmarkPosition(onCarla, false, false);
  EXPECT_EQ(CurrentID(*Cursor), 10);

  // A successful call marks the cursor as synchronised again, so the flag has to be cleared before
  // each call that is meant to act.
  Cursor->SetServerSynched(false);
  Cursor->VerifyBookmarkPosition(onCarla, false, false);
  EXPECT_EQ(CurrentID(*Cursor), 30);
  EXPECT_TRUE(Cursor->ServerSynched());

  // The client stood before the first record: the flags are taken over, the position kept.
  Cursor->SetServerSynched(false);
  Cursor->VerifyBookmarkPosition(onCarla, true, false);
  EXPECT_TRUE(Cursor->Bof());
  EXPECT_TRUE(Cursor->ServerSynched());
  // The bookmark passed in was that of ID 30, yet the next record is ID 10: the before-first flag
  // outweighs the bookmark.
  EXPECT_EQ(Cursor->GetNextRecord({}), 0);
  EXPECT_EQ(CurrentID(*Cursor), 10) << "from before the first record the next is the first";
}

TEST_F(RecordAccessTest, SetToCursorFindsTheSourceRecordInItsOwnIndex) {
  auto other = A.Open();
  // The two cursors stand in different indexes, so the source's own key cannot serve as the
  // target's position as it is.
  other->SetCurrentIndexPos(1);
  ASSERT_EQ(Cursor->GetNextRecord({}), 0);
  ASSERT_EQ(Cursor->GetNextRecord({}), 0);
  other->SetToCursor(*Cursor);
  EXPECT_EQ(CurrentID(*other), 20);
  other->SetCurrentIndexPos(PhysicalOrderPos);
  other->ForceRefresh();
  other->SetToCursor(*Cursor);
  EXPECT_EQ(CurrentID(*other), 20);

  // The source's record was deleted meanwhile (the source has not read since).
  auto deleter = A.Open();
  std::vector<uint8_t> record(deleter->RecordSize());
  // KeyFor builds the key through Cursor, which fits here because both cursors are on the primary
  // index.
  ASSERT_TRUE(deleter->SetToBookmark(KeyFor(20)));
  ASSERT_EQ(deleter->GetCurrentRecord(record), 0);
  deleter->DeleteRecord(record);
  other->SetCurrentIndexPos(0);
  // Cursor must not be read between the deletion and this call: a read could notice the change and
  // move it off the deleted record, and the error would not arise.
  EXPECT_EQ(ErrorOf([&] { other->SetToCursor(*Cursor); }), CAIRN_RECNOTFOUND);
}

TEST_F(RecordAccessTest, CloneGivesANewRecordWithTheCurrentValues) {
  ASSERT_EQ(Cursor->GetNextRecord({}), 0);
  ASSERT_EQ(Cursor->GetNextRecord({}), 0);
  std::vector<uint8_t> clone(Cursor->RecordSize(), 0xEE);
  ASSERT_EQ(Cursor->CloneCurrentRecord(clone), 0);
  EXPECT_EQ(IDOf(*Cursor, clone), 20);
  // A cloned record must not carry the RecordID or record number of its source, or it would pass
  // for the existing record.
  EXPECT_EQ(TCairnCursor::GetRecordID(clone), 0) << "the insert gives its own RecordID";
  EXPECT_EQ(TCairnCursor::GetRecordNo(clone), 0);
  // The clone still holds ID 20, which the source already has in the primary index, so it gets a
  // free one before the append.
  PutInteger(*Cursor, clone, FieldID, 25);
  Cursor->AppendRecord(clone);
  Cursor->SetCurrentIndexPos(1);
  std::vector<uint8_t> record(Cursor->RecordSize());
  std::vector<int32_t> byName;
  Cursor->SetToBegin();
  while (Cursor->GetNextRecord(record) == 0) byName.push_back(IDOf(*Cursor, record));
  // IDs 20 and 25 are both named Bert; the expected order puts the older record first.
  EXPECT_EQ(byName, (std::vector<int32_t>{10, 20, 25, 30}));
}

TEST_F(RecordAccessTest, CloneOnACrackFindsNoCurrentRecord) {
  struct TCase {
    const char* Where;
    std::function<void(TCairnCursor&)> Move;
  };
  // Each entry leaves the cursor between records in another way: untouched since opening, run off
  // the end, or moved back to the start after one read.
  const TCase cases[] = {{"before any read", [](TCairnCursor&) {}},
                         {"past the last record",
                          [](TCairnCursor& C) {
                            while (C.GetNextRecord({}) == 0) {
                            }
                          }},
                         {"before the first record", [](TCairnCursor& C) {
                            C.GetNextRecord({});
                            C.SetToBegin();
                          }}};
  for (const TCase& c : cases) {
    // A fresh cursor for each case keeps the position left by one from reaching the next.
    auto cursor = A.Open();
    c.Move(*cursor);
    std::vector<uint8_t> clone(cursor->RecordSize(), 0xEE);
    EXPECT_EQ(cursor->CloneCurrentRecord(clone), CAIRN_NOCURRREC) << c.Where;
    // The buffer was filled with 0xEE, so counting as many zeros as bytes proves that a failed
    // clone clears all of it.
    EXPECT_EQ(std::count(clone.begin(), clone.end(), 0), static_cast<std::ptrdiff_t>(clone.size()))
        << c.Where;
  }
}

}  // namespace
}  // namespace cairn::testing
