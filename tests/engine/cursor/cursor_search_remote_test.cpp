// The request layouts of index switching, ranges, Find and Locate on a remote cursor.

#include <gtest/gtest.h>

#include "engine/cursor/cursor.h"
#include "engine/cursor/remote_session.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/fake_remote_session.h"

namespace cairn {
namespace {

using testing::Packed;
using testing::TCursorDatabase;
using testing::TFakeRemoteSession;
using testing::TReplyItems;

class CursorSearchRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.Session().FIsRemote = true;
    Session.Reply(TReplyItems().Int32(77));
    C = std::make_unique<TCairnCursor>(Db.Database(), false, &Session);
    C->SetTableName("Clients");
    Session.Reply(Position().Int32(PhysicalOrderPos));
    C->OpenCursor();
    Session.Sent.clear();
  }
  void TearDown() override {
    Session.Reply();
    C->CloseCursor();
    C.reset();
    Db.Session().FIsRemote = false;
  }
  static TReplyItems Position() {
    return TReplyItems().CursorInfo(1, 5, 20, {0, 0, 0, 5}, true, false);
  }

  TCursorDatabase Db;
  TFakeRemoteSession Session;
  std::unique_ptr<TCairnCursor> C;
};

TEST_F(CursorSearchRemoteTest, RangeFindAndLocateRequestsCarryThePositionAndTheirArguments) {
  // This table manager holds no index definitions: the cursor stays in physical order, where
  // the bookmark is a record number and keys are empty.
  const std::size_t key = C->KeySize();
  ASSERT_EQ(C->BookmarkSize(), 4);

  // The record buffer is sent as the table's record size (none here: no fields are known).
  std::vector<uint8_t> record(8, 0);
  Session.Reply(Position());
  C->SetRange(false, record, 1, {}, 0);
  EXPECT_TRUE(C->RangeInEffect());
  EXPECT_EQ(Session.Sent[0].Code, 370);
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.Pack(std::vector<uint8_t>{0, 0, 0, 5});
              R.PackBoolean(true);
              R.PackBoolean(false);
              std::vector<uint8_t> begin(TempKeyBufferSize, 0);
              C->GetKeyValues(record, begin);
              R.Pack(std::span<const uint8_t>(begin).first(key));
              R.PackInt32(1);
              R.Pack(std::vector<uint8_t>(key, 0));
              R.PackInt32(0);
            }));

  Session.Reply(Position());
  C->ResetRange();
  EXPECT_FALSE(C->RangeInEffect());
  EXPECT_EQ(Session.Sent[1].Code, 380);

  // Find: the result, the cursor info and the record asked for.
  std::vector<uint8_t> found(8, 0);
  std::vector<uint8_t> sent(C->RecordSize(), 0xAB);
  Session.Reply(TReplyItems().Byte(1).CursorInfo(3, 7, 20, {0, 0, 0, 7}, false, false).Bytes(sent));
  EXPECT_TRUE(C->Find(false, record, 1, true, 3, found));
  EXPECT_EQ(Session.Sent[2].Code, 350);
  EXPECT_EQ(Session.Sent[2].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.Pack(std::vector<uint8_t>{0, 0, 0, 5});
              R.PackBoolean(true);
              R.PackBoolean(false);
              std::vector<uint8_t> k(TempKeyBufferSize, 0);
              C->GetKeyValues(record, k);
              R.Pack(std::span<const uint8_t>(k).first(key));
              R.PackInt32(1);
              R.PackBoolean(true);
              R.PackUInt16(3);
              R.PackBoolean(true);
            }));
  EXPECT_EQ(C->PhysicalRecordNumber(), 7);

  // Locate: 128 field numbers, the record, letter case, partial length and no record wanted.
  Session.Reply(TReplyItems().Byte(0).CursorInfo(3, 7, 20, {0, 0, 0, 7}, false, false));
  const std::vector<uint16_t> fields = {2, 1};
  EXPECT_FALSE(C->Locate(2, fields, record, true, 2));
  EXPECT_EQ(Session.Sent[3].Code, 360);
  EXPECT_EQ(Session.Sent[3].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.Pack(std::vector<uint8_t>{0, 0, 0, 7});
              R.PackBoolean(false);
              R.PackBoolean(false);
              R.PackUInt16(2);
              R.PackUInt16(2);
              R.PackUInt16(1);
              for (int i = 2; i < 128; ++i) R.PackUInt16(0);
              R.Pack(std::vector<uint8_t>(C->RecordSize(), 0));
              R.PackBoolean(true);
              R.PackUInt16(2);
              R.PackBoolean(false);
            }));
  // Nothing to look for sends nothing.
  EXPECT_FALSE(C->Locate(2, fields, {}, true, 2));
  EXPECT_EQ(Session.Sent.size(), 4u);
}

}  // namespace
}  // namespace cairn
