// Cursor faults found in use, each with the smallest table that shows it: deleting the index the
// cursor is on, and a cancelled BLOB edit that must not outlive the cancel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "tests/engine/cursor/maintenance_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TMaintenanceTable;

class CursorFaultsTest : public ::testing::Test {
 protected:
  CursorFaultsTest() { T.Create(); }

  // Clients with (1,"Cy") (2,"Ann") (3,"Bob"), each with a note, and a second index "ByID2" on
  // ID, so that ByName is not the last index.
  std::unique_ptr<TCairnCursor> Filled() {
    auto c = T.Open();
    TMaintenanceTable::Append(*c, 1, "Cy", "note Cy");
    TMaintenanceTable::Append(*c, 2, "Ann", "note Ann");
    TMaintenanceTable::Append(*c, 3, "Bob", "note Bob");
    TCairnIndexDefinition second;
    second.IndexName = "ByID2";
    second.KeyFields[0] = TMaintenanceTable::FieldID;
    c->AddSecondaryIndex(second, false, false, false);
    return c;
  }

  // The IDs in the cursor's current order, from the start.
  static std::vector<int32_t> IDsAsTheCursorStands(TCairnCursor& C) {
    std::vector<int32_t> ids;
    std::vector<uint8_t> record(C.RecordSize());
    C.SetToBegin();
    while (C.GetNextRecord(record) == 0)
      ids.push_back(TMaintenanceTable::IntOf(C, record, TMaintenanceTable::FieldID));
    return ids;
  }

  TMaintenanceTable T;
};

// ---- Deleting the current index

struct TDeleteCase {
  const char* Name;
  const char* CurrentIndex;  // the index the cursor is on
  const char* Deleted;       // empty: every index
  uint8_t IndexesLeft;
};

class DeleteCurrentIndexTest : public CursorFaultsTest,
                               public ::testing::WithParamInterface<TDeleteCase> {};

TEST_P(DeleteCurrentIndexTest, CursorMovesToThePrimaryIndex) {
  const TDeleteCase& c = GetParam();
  auto cursor = Filled();
  cursor->SetIndexName(c.CurrentIndex);
  ASSERT_EQ(cursor->IndexName(), c.CurrentIndex);
  if (*c.Deleted != 0)
    cursor->DeleteIndex(c.Deleted);
  else
    cursor->DeleteAllIndexes();

  EXPECT_EQ(cursor->IndexCount(), c.IndexesLeft);
  EXPECT_EQ(cursor->IndexPos(), PrimaryIndexPos);
  EXPECT_EQ(IDsAsTheCursorStands(*cursor), (std::vector<int32_t>{1, 2, 3}));
  TMaintenanceTable::ExpectIndexesSound(*cursor);
  // The indexes left are still usable by name.
  if (c.IndexesLeft == 1) {
    const std::string kept = cursor->GetIndexDefinition(1)->IndexName;
    cursor->SetIndexName(kept);
    EXPECT_EQ(IDsAsTheCursorStands(*cursor),
              kept == "ByName" ? (std::vector<int32_t>{2, 3, 1}) : (std::vector<int32_t>{1, 2, 3}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeleteCurrentIndexTest,
                         ::testing::Values(TDeleteCase{"LastIndex", "ByID2", "ByID2", 1},
                                           TDeleteCase{"IndexWithLaterOnes", "ByName", "ByName", 1},
                                           TDeleteCase{"AnotherIndexBelowIt", "ByID2", "ByName", 1},
                                           TDeleteCase{"EveryIndex", "ByID2", "", 0}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(CursorFaultsTest, DeletingTheCurrentIndexAfterAReopenStillWorks) {
  {
    auto c = Filled();
    c->SetIndexName("ByName");
    c->DeleteIndex("ByName");
  }
  auto again = T.Open();
  EXPECT_EQ(again->IndexCount(), 1);
  again->SetIndexName("ByID2");
  EXPECT_EQ(IDsAsTheCursorStands(*again), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(CodeOf([&] { again->SetIndexName("ByName"); }), CAIRN_INVALIDINDEXNAME);
}

// ---- Cancelling a BLOB edit

struct TCancelCase {
  const char* Name;
  bool SystemBlob;
  const char* Written;  // the cancelled value
};

class CancelBlobEditTest : public CursorFaultsTest,
                           public ::testing::WithParamInterface<TCancelCase> {};

// A cancelled value is gone: no buffer is left, the stored value comes back, and no later write
// of this record or another one takes the cancelled value.
TEST_P(CancelBlobEditTest, CancelledValueIsFreedAndNeverWritten) {
  const TCancelCase& p = GetParam();
  auto c = Filled();
  c->SetIndexPos(PrimaryIndexPos);
  std::vector<uint8_t> record(c->RecordSize());
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(record), 0);
  ASSERT_EQ(TMaintenanceTable::IntOf(*c, record, TMaintenanceTable::FieldID), 1);

  int32_t size = 0;
  c->OpenBlob(TMaintenanceTable::FieldNotes, record, 2, false, p.SystemBlob, size);
  ASSERT_EQ(size, 7);
  const std::string written = p.Written;
  c->TruncateBlob(TMaintenanceTable::FieldNotes, record, 0);
  c->PutBlob(TMaintenanceTable::FieldNotes, record, 0,
             std::span(reinterpret_cast<const uint8_t*>(written.data()), written.size()));
  ASSERT_EQ(c->BlobBufferCount(), 1);
  c->CancelAllBlobs(record);
  EXPECT_EQ(c->BlobBufferCount(), 0);
  EXPECT_FALSE(c->ValidBlobHandle(TMaintenanceTable::FieldNotes, record));

  // Another field of the same record is changed and written, then a field of another record.
  ASSERT_EQ(c->GetCurrentRecord(record), 0);
  TMaintenanceTable::PutText(*c, record, TMaintenanceTable::FieldName, "Dee");
  c->ModifyRecord(record);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(record), 0);
  ASSERT_EQ(c->GetNextRecord(record), 0);
  TMaintenanceTable::PutText(*c, record, TMaintenanceTable::FieldName, "Eve");
  c->ModifyRecord(record);

  c->SetToBegin();
  std::vector<std::string> notes;
  while (c->GetNextRecord(record) == 0)
    notes.push_back(TMaintenanceTable::BlobTextOf(*c, record, TMaintenanceTable::FieldNotes));
  EXPECT_EQ(notes, (std::vector<std::string>{"note Cy", "note Ann", "note Bob"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelBlobEditTest,
                         ::testing::Values(TCancelCase{"ApplicationOwned", false, "cancelled"},
                                           TCancelCase{"EngineOwned", true, "cancelled"},
                                           TCancelCase{"ApplicationOwnedEmptied", false, ""}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// An unchanged value opened twice stays open for its second user.
TEST_F(CursorFaultsTest, CancelLeavesAValueOpenedTwiceToItsOtherUser) {
  auto c = Filled();
  c->SetIndexPos(PrimaryIndexPos);
  std::vector<uint8_t> record(c->RecordSize());
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(record), 0);
  int32_t size = 0;
  c->OpenBlob(TMaintenanceTable::FieldNotes, record, 1, false, false, size);
  c->OpenBlob(TMaintenanceTable::FieldNotes, record, 1, false, false, size);
  c->CancelAllBlobs(record);
  EXPECT_EQ(c->BlobBufferCount(), 1);
  EXPECT_TRUE(c->ValidBlobHandle(TMaintenanceTable::FieldNotes, record));
  EXPECT_EQ(TMaintenanceTable::BlobTextOf(*c, record, TMaintenanceTable::FieldNotes), "note Cy");
}

}  // namespace
}  // namespace cairn
