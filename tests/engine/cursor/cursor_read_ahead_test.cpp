// Remote reading ahead: one next-record request brings a batch that serves the following calls
// until it is used up or another recorded request goes out.

#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/fake_remote_session.h"

namespace cairn::testing {
namespace {

class RemoteReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.Session().FIsRemote = true;
    Session.Reply(TReplyItems().Int32(77));
    Cursor = std::make_unique<TCairnCursor>(Db.Database(), false, &Session);
    Cursor->SetTableName("Clients");
    // Opened in physical order (bookmarks are record numbers) on a table whose records are
    // their header only.
    Session.Reply(TReplyItems()
                      .EmptyTableDescription()
                      .CursorInfo(1, 0, 3, {0, 0, 0, 0}, true, false)
                      .Int32(PhysicalOrderPos));
    Cursor->OpenCursor();
    Session.Sent.clear();
  }
  void TearDown() override {
    Session.Reply();
    Cursor->CloseCursor();
    Session.Reply();
    Cursor.reset();
    Db.Session().FIsRemote = false;
  }
  // The cursor info of a position on record Number.
  static TReplyItems Group(int32_t Sequence, int32_t Number, bool Bof, bool Eof) {
    const auto n = static_cast<uint8_t>(Number);
    return TReplyItems().CursorInfo(Sequence, Number, 3, {n, 0, 0, 0}, Bof, Eof);
  }
  static std::vector<uint8_t> Record() { return std::vector<uint8_t>(RecordHeaderSize, 0); }
  // A batch of records 1 to Count, each a result code, the cursor info and the record.
  static TReplyItems Batch(int32_t Count, bool EndsAtEof = false) {
    TReplyItems items;
    for (int32_t i = 1; i <= Count; ++i) {
      const bool eof = EndsAtEof && i == Count;
      items.Int32(eof ? CAIRN_EOF : 0);
      const auto n = static_cast<uint8_t>(eof ? 0 : i);
      items.CursorInfo(i, eof ? 0 : i, 3, {n, 0, 0, 0}, false, eof);
      items.Bytes(Record());
    }
    return items;
  }

  TCursorDatabase Db;
  TFakeRemoteSession Session;
  std::unique_ptr<TCairnCursor> Cursor;
};

TEST_F(RemoteReadAheadTest, OneRequestServesTheBatch) {
  Cursor->SetRecordsToRead(3);
  Session.Reply(Batch(3));
  for (int32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(Cursor->GetNextRecord({}), 0);
    EXPECT_EQ(Cursor->PhysicalRecordNumber(), i);
  }
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, 250);
  // The position as it stood, then the batch size.
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.Pack(std::vector<uint8_t>{0, 0, 0, 0});
              R.PackBoolean(true);
              R.PackBoolean(false);
              R.PackInt32(3);
            }));
  // Used up: the next call asks again, from the last record's position.
  Session.Reply(Batch(1, true));
  EXPECT_EQ(Cursor->GetNextRecord({}), CAIRN_EOF);
  ASSERT_EQ(Session.Sent.size(), 2u);
  EXPECT_TRUE(Cursor->Eof());
}

TEST_F(RemoteReadAheadTest, AnyOtherRecordedRequestDropsTheBatch) {
  Cursor->SetRecordsToRead(3);
  Session.Reply(Batch(3));
  EXPECT_EQ(Cursor->GetNextRecord({}), 0);
  // A semaphore request leaves the batch valid; a record read does not.
  Session.Reply(TReplyItems().Byte(1));
  EXPECT_TRUE(Cursor->LockSemaphore(4));
  EXPECT_EQ(Cursor->GetNextRecord({}), 0);
  EXPECT_EQ(Session.Sent.size(), 2u);
  Session.Reply(
      TReplyItems().Int32(0).CursorInfo(2, 2, 3, {2, 0, 0, 0}, false, false).Bytes(Record()));
  EXPECT_EQ(Cursor->GetCurrentRecord({}), 0);
  EXPECT_EQ(Session.Sent.back().Code, 230);
  Session.Reply(Batch(3));
  EXPECT_EQ(Cursor->GetNextRecord({}), 0);
  ASSERT_EQ(Session.Sent.size(), 4u);
  EXPECT_EQ(Session.Sent.back().Code, 250);
  // Prior records come with their own request.
  Session.Reply(Batch(1));
  EXPECT_EQ(Cursor->GetPriorRecord({}), 0);
  EXPECT_EQ(Session.Sent.back().Code, 260);
}

}  // namespace
}  // namespace cairn::testing
