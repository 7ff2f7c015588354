// The single-record dataset over an engine record buffer, and the record wrapper triggers and
// cached-update errors receive.

#include "engine/access/record_data_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/support/string_list.h"
#include "tests/engine/access/data_set_edit_fixture.h"

namespace cairn::testing {
namespace {

// Opens a cursor on the Menu table and reads two real records into raw buffers, so a wrapper can
// be bound to a current and an old record as an update would supply them. The fixture owns the
// cursor and both buffers, and the wrapper receives plain pointers to them, so all three must
// outlive a binding. The tests write through the wrapper and then read the buffers back through
// the cursor, which shows what really reached the record.
class RecordDataSet : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    CreateMenu(MenuRows);
    Cursor = std::make_unique<TCairnCursor>(*Database.Handle());
    Cursor->SetTableName("Menu");
    Cursor->OpenCursor();
    Current.assign(Cursor->RecordSize(), 0);
    Old.assign(Cursor->RecordSize(), 0);
    // The read order fixes the expected values: the first record, SOUP, plays the old one and the
    // second, SMITH PIE, the current one. The cursor stays on the second, so a further read gives
    // the third.
    ASSERT_EQ(Cursor->GetNextRecord(Old), 0);
    ASSERT_EQ(Cursor->GetNextRecord(Current), 0);
  }
  void TearDown() override {
    // The wrapper was bound to the cursor by raw pointer, so it is destroyed while the cursor is
    // still open.
    Wrapper.reset();
    Cursor->CloseCursor();
    MenuTest::TearDown();
  }
  // Reads field 2 from the record through the cursor, bypassing the wrapper, so it shows the
  // buffer itself and not the dataset's view of it. The array is zeroed first because the text is
  // taken up to its first zero byte.
  std::string NameIn(const std::vector<uint8_t>& Record) {
    std::vector<uint8_t> name(21, 0);
    bool blank = true;
    Cursor->GetField(2, Record, name, blank);
    return blank ? "(null)" : std::string(reinterpret_cast<const char*>(name.data()));
  }

  std::unique_ptr<TCairnCursor> Cursor;
  std::vector<uint8_t> Current, Old;
  std::unique_ptr<TCairnRecordWrapper> Wrapper = std::make_unique<TCairnRecordWrapper>();
};

TEST_P(RecordDataSet, ShowsExactlyOneRecord) {
  Wrapper->BindRecord(Cursor.get(), 2, false, Current.data(), Old.data());
  TCairnRecordDataSet& ds = Wrapper->RecordDataSet();
  EXPECT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(Wrapper->RecNo(), 2);
  EXPECT_EQ(Wrapper->FieldCount(), 4);
  EXPECT_EQ(Wrapper->RecordSize(), Cursor->RecordSize());
  EXPECT_EQ(Wrapper->RecordID(), TCairnCursor::GetRecordID(Current));
  EXPECT_EQ(Wrapper->RecordHash().size(), 32u);
  EXPECT_EQ(Wrapper->GetFieldValue("Name").AsString(), "SMITH PIE");
  TStringList names;
  Wrapper->GetFieldNames(names);
  EXPECT_EQ(names.Count(), 4);
  EXPECT_EQ(Wrapper->FindField("Nope"), nullptr);
  struct TMove {
    const char* What;
    std::function<void()> Move;
    bool Bof, Eof;
  };
  // The moves run in this order on one dataset, each starting where the last one ended. With a
  // single record, Next reaches Eof and Prior returns to Bof, yet the record stays readable at
  // both ends.
  const std::vector<TMove> moves = {{"First", [&] { ds.First(); }, true, false},
                                    {"Next", [&] { ds.Next(); }, false, true},
                                    {"Last", [&] { ds.Last(); }, false, true},
                                    {"Prior", [&] { ds.Prior(); }, true, false},
                                    {"Next again", [&] { ds.Next(); }, false, true}};
  for (const TMove& m : moves) {
    SCOPED_TRACE(m.What);
    m.Move();
    EXPECT_EQ(Wrapper->FieldByName("Name")->AsString(), "SMITH PIE");
    EXPECT_EQ(ds.Bof(), m.Bof);
    EXPECT_EQ(ds.Eof(), m.Eof);
    EXPECT_EQ(ds.RecordCount(), 1);
  }
}

TEST_P(RecordDataSet, OldValuesComeFromTheOldBufferOrAreMissing) {
  Wrapper->BindRecord(Cursor.get(), 2, false, Current.data(), Old.data());
  EXPECT_EQ(Wrapper->FieldByName("Name")->OldValue().AsString(), "SOUP");
  // Without an old buffer there is nothing to read from: no value, and no read of nothing.
  Wrapper->BindRecord(Cursor.get(), 2, false, Current.data(), nullptr);
  EXPECT_TRUE(Wrapper->FieldByName("Name")->OldValue().IsNull());
  EXPECT_EQ(Wrapper->FieldByName("Name")->AsString(), "SMITH PIE");
}

TEST_P(RecordDataSet, WritesLandInTheEngineBufferOnlyWhileEditing) {
  Wrapper->BindRecord(Cursor.get(), 2, false, Current.data(), Old.data());
  // Browse: the write changes nothing and raises nothing.
  Wrapper->SetFieldValue("Name", Variant("TEA"));
  EXPECT_EQ(NameIn(Current), "SMITH PIE");
  EXPECT_FALSE(Wrapper->InRecordEdit());

  Wrapper->BeginRecordEdit();
  EXPECT_TRUE(Wrapper->InRecordEdit());
  Wrapper->SetFieldValue("Name", Variant("TEA"));
  // The value is in the engine's buffer as soon as it is set, before the edit ends.
  EXPECT_EQ(NameIn(Current), "TEA");
  EXPECT_TRUE(Wrapper->Modified());
  EXPECT_EQ(NameIn(Old), "SOUP");  // the old values stay as they were
  Wrapper->EndRecordEdit();
  EXPECT_FALSE(Wrapper->InRecordEdit());
  EXPECT_EQ(NameIn(Current), "TEA");

  // Bound again while editing: the earlier edit ends first, then the new buffers show.
  std::vector<uint8_t> next(Cursor->RecordSize(), 0);
  // The third record, since SetUp has already read two.
  ASSERT_EQ(Cursor->GetNextRecord(next), 0);
  Wrapper->BeginRecordEdit();
  // This change makes the open edit a modified one, so binding again has a real edit to end and
  // not an empty one.
  Wrapper->FieldByName("Kind")->SetAsInteger(8);
  Wrapper->BindRecord(Cursor.get(), 3, false, next.data(), nullptr);
  EXPECT_FALSE(Wrapper->InRecordEdit());
  EXPECT_EQ(Wrapper->FieldByName("Name")->AsString(), "Smithson tart");
  EXPECT_EQ(Wrapper->RecNo(), 3);
  // An edit without changes is cancelled.
  Wrapper->BeginRecordEdit();
  Wrapper->EndRecordEdit();
  EXPECT_EQ(Wrapper->RecordDataSet().State(), dsBrowse);
}

TEST_P(RecordDataSet, BlobsThroughTheRecord) {
  // Old is bound as the current record here because its notes have a known text: "Hot, with bread"
  // is 15 bytes, the size expected from both the blob read and the stream.
  Wrapper->BindRecord(Cursor.get(), 1, false, Old.data(), nullptr);
  TField* notes = Wrapper->FieldByName("Notes");
  std::vector<uint8_t> bytes;
  EXPECT_EQ(Wrapper->GetBlobFieldData(notes->FieldNo(), bytes), 15);
  // Outside its edit the record dataset opens a write stream for reading.
  {
    // The inner scope frees the stream before the field is read and the edit begins.
    std::unique_ptr<TStream> stream = Wrapper->CreateBlobStream(notes, bmWrite);
    EXPECT_EQ(stream->Size(), 15);
  }
  EXPECT_EQ(notes->AsString(), "Hot, with bread");
  Wrapper->BeginRecordEdit();
  notes->SetAsString("Cold");
  EXPECT_EQ(notes->AsString(), "Cold");
  Wrapper->EndRecordEdit();
  // The changed notes were put in the buffer but no record was posted, so the blobs held for it
  // are dropped before TearDown closes the cursor.
  Cursor->CancelAllBlobs(Old);
}

TEST_P(RecordDataSet, PhysicalNumbering) {
  // The true asks for physical field numbers, where the other tests pass false. Fields are still
  // found by name.
  Wrapper->BindRecord(Cursor.get(), 2, true, Current.data(), nullptr);
  EXPECT_EQ(Wrapper->FieldCount(), 4);
  EXPECT_EQ(Wrapper->FieldByName("Kind")->AsInteger(), 2);
  Wrapper->BeginRecordEdit();
  Wrapper->FieldByName("Kind")->SetAsInteger(5);
  Wrapper->EndRecordEdit();
  std::vector<uint8_t> kind(2);
  bool blank = true;
  // Kind is physical field 3. Reading its two bytes straight from the buffer proves that the write
  // under physical numbering landed in the right field.
  Cursor->GetPhysicalField(3, Current, kind, blank);
  EXPECT_EQ(GetU16LE(kind, 0), 5);
}

INSTANTIATE_FOR_SESSION_KINDS(RecordDataSet);

}  // namespace
}  // namespace cairn::testing
