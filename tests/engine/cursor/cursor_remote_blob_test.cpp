// BLOB values of a remote cursor: changed values travel inside the append and modify requests,
// a clone's values come with the clone's reply, and a read-ahead batch survives only the
// requests that are not recorded.

#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/remote_notes_fixture.h"

namespace cairn::testing {
namespace {

class RemoteBlobTest : public RemoteNotesTest {
 protected:
  static constexpr int32_t NotesField = 2;
  static constexpr int32_t PictureField = 3;
  static constexpr uint8_t ReadWrite = 2;

  std::vector<TCairnFieldDefinition> NotesFields() const override {
    return {MakeField(1, "ID", dtInteger), MakeField(2, "Notes", dtBlob, 0, subMemo),
            MakeField(3, "Picture", dtBlob, 0, subGraphic)};
  }
  void SetUp() override {
    RemoteNotesTest::SetUp();
    ASSERT_EQ(Cursor->BlobFieldCount(), 2);
  }

  size_t SlotOf(int32_t Field) const { return Cursor->GetFieldDefinitionByPos(Field)->Offset; }
  static int32_t Int32At(std::span<const uint8_t> Bytes, size_t At) {
    return static_cast<int32_t>(Bytes[At] | (Bytes[At + 1] << 8) | (Bytes[At + 2] << 16) |
                                (static_cast<uint32_t>(Bytes[At + 3]) << 24));
  }
  static void PutInt32At(std::vector<uint8_t>& Bytes, size_t At, int32_t Value) {
    for (size_t i = 0; i < 4; ++i)
      Bytes[At + i] = static_cast<uint8_t>(static_cast<uint32_t>(Value) >> (8 * i));
  }
  static std::vector<uint8_t> BytesOf(std::string_view Text) { return {Text.begin(), Text.end()}; }

  // Opens a value read-write through the server, which answers with its handle and the contents.
  void OpenThroughServer(std::vector<uint8_t>& Record, int32_t Field, int32_t ServerHandle,
                         std::string_view Contents, bool EngineOwned = false) {
    std::vector<uint8_t> back = Record;
    PutInt32At(back, SlotOf(Field) + 1, -ServerHandle);
    TReplyItems reply;
    reply.Bytes(back).Int32(static_cast<int32_t>(Contents.size()));
    if (!Contents.empty()) reply.Text(Contents);
    Session.Reply(reply);
    int32_t size = 0;
    Cursor->OpenBlob(Field, Record, ReadWrite, false, EngineOwned, size);
    ASSERT_EQ(size, static_cast<int32_t>(Contents.size()));
  }
  std::string ValueOf(std::span<const uint8_t> Record, int32_t Field) {
    uint32_t size = 0;
    Cursor->GetBlobSize(Field, Record, size);
    std::vector<uint8_t> bytes(size);
    uint32_t read = 0;
    Cursor->GetBlob(Field, Record, 0, bytes, read);
    return {bytes.begin(), bytes.begin() + read};
  }
  // The start every write request has: remote id, bookmark, BOF, EOF.
  void PackWriteStart(TCairnRequestBuilder& R) const {
    R.PackInt32(77);
    R.Pack(Cursor->BookmarkBuffer());
    R.PackBoolean(Cursor->Bof());
    R.PackBoolean(Cursor->Eof());
  }
};

TEST_F(RemoteBlobTest, AppendCarriesTheChangedValuesAndFreesTheEngineOwnedOnes) {
  std::vector<uint8_t> record(Cursor->RecordSize(), 0);
  OpenThroughServer(record, NotesField, 501, "");
  Cursor->PutBlob(NotesField, record, 0, BytesOf("hello"));
  OpenThroughServer(record, PictureField, 502, "xyz", true);  // read, not changed
  ASSERT_EQ(Cursor->BlobBufferCount(), 2);
  Session.Sent.clear();

  // The record names the server's copies of the open values, the unchanged one too.
  std::vector<uint8_t> sentRecord = record;
  PutInt32At(sentRecord, SlotOf(NotesField) + 1, -501);
  PutInt32At(sentRecord, SlotOf(PictureField) + 1, -502);
  const auto expected = Packed([&](TCairnRequestBuilder& R) {
    PackWriteStart(R);
    R.Pack(sentRecord);
    R.PackBoolean(true);
    R.PackInt32(1);  // one changed value: the server's handle, ownership, size, bytes
    R.PackInt32(501);
    R.PackBoolean(false);
    R.PackInt32(5);
    R.Pack(BytesOf("hello"));
  });
  // Refused by the server: the values are still to be sent.
  Session.Reply(TReplyItems(), CAIRN_KEYVIOL);
  EXPECT_EQ(CodeOf([&] { Cursor->AppendRecord(record); }), CAIRN_KEYVIOL);
  Session.Reply(Info(4, 4));
  Cursor->AppendRecord(record);
  ASSERT_EQ(Session.Sent.size(), 2u);
  for (const TSentRequest& sent : Session.Sent) {
    EXPECT_EQ(sent.Code, 270);
    EXPECT_EQ(sent.Parameters, expected);
  }
  // The engine's own value went without a request; the application's stays, saved.
  EXPECT_EQ(Cursor->BlobBufferCount(), 1);
  EXPECT_TRUE(Cursor->ValidBlobHandle(NotesField, record));
  EXPECT_FALSE(Cursor->ValidBlobHandle(PictureField, record));
  Session.Reply(Info(5, 5));
  Cursor->AppendRecord(record);
  const auto none = Packed([&](TCairnRequestBuilder& R) { R.PackInt32(0); });
  const std::vector<uint8_t>& last = Session.Sent.back().Parameters;
  ASSERT_GE(last.size(), none.size());
  EXPECT_TRUE(std::equal(none.begin(), none.end(), last.end() - static_cast<long>(none.size())))
      << "nothing changed since the last append";
}

TEST_F(RemoteBlobTest, ModifyCarriesChangedAndEmptiedValuesAndKeepsThemOpen) {
  std::vector<uint8_t> record(Cursor->RecordSize(), 0);
  PutInt32At(record, 1, 2);  // the values belong to record 2
  OpenThroughServer(record, NotesField, 601, "old text");
  OpenThroughServer(record, PictureField, 602, "picture", true);
  Cursor->PutBlob(NotesField, record, 4, BytesOf("memo"));
  Cursor->TruncateBlob(PictureField, record, 0);
  Session.Sent.clear();

  Session.Reply(Info(2, 2));
  // The record names the server's copies of the open values.
  std::vector<uint8_t> sentRecord = record;
  PutInt32At(sentRecord, SlotOf(NotesField) + 1, -601);
  PutInt32At(sentRecord, SlotOf(PictureField) + 1, -602);
  Cursor->ModifyRecord(record, false, true);
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, 280);
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.Pack(std::vector<uint8_t>{1, 0, 0, 0});  // the position before the reply
              R.PackBoolean(false);
              R.PackBoolean(false);
              R.Pack(sentRecord);
              R.PackBoolean(false);
              R.PackBoolean(true);
              R.PackInt32(2);  // in handle order
              R.PackInt32(601);
              R.PackBoolean(false);
              R.PackInt32(8);
              R.Pack(BytesOf("old memo"));
              R.PackInt32(602);  // an emptied value: no bytes follow its size
              R.PackBoolean(true);
              R.PackInt32(0);
            }));
  EXPECT_EQ(Cursor->BlobBufferCount(), 2) << "a modify leaves the client's values open";
  EXPECT_EQ(ValueOf(record, NotesField), "old memo");
}

TEST_F(RemoteBlobTest, CloneOpensTheCopiedValuesFromItsReply) {
  std::vector<uint8_t> copy(Cursor->RecordSize(), 0);
  copy[SlotOf(NotesField)] = 1;
  PutInt32At(copy, SlotOf(NotesField) + 1, -701);  // the server's copy of the memo
  PutInt32At(copy, SlotOf(PictureField) + 1, 9);   // blank: nothing follows for it
  Session.Reply(TReplyItems().Int32(0).Raw(Info(2, 2).Data()).Bytes(copy).Int32(4).Text("abcd"));

  std::vector<uint8_t> record(Cursor->RecordSize(), 0xEE);
  EXPECT_EQ(Cursor->CloneCurrentRecord(record), 0);
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, 240);
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.Pack(std::vector<uint8_t>{1, 0, 0, 0});
              R.PackBoolean(false);
              R.PackBoolean(false);
            }));
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 2);
  ASSERT_TRUE(Cursor->ValidBlobHandle(NotesField, record));
  EXPECT_FALSE(Cursor->ValidBlobHandle(PictureField, record));
  EXPECT_EQ(ValueOf(record, NotesField), "abcd");
  EXPECT_EQ(Cursor->BlobBufferCount(), 1);

  // A changed copy travels with the server's handle as an engine-owned value and goes with the
  // append.
  Cursor->PutBlob(NotesField, record, 4, BytesOf("!"));
  Session.Reply(Info(4, 4));
  Cursor->AppendRecord(record);
  const auto tail = Packed([&](TCairnRequestBuilder& R) {
    R.PackInt32(1);
    R.PackInt32(701);
    R.PackBoolean(true);
    R.PackInt32(5);
    R.Pack(BytesOf("abcd!"));
  });
  const std::vector<uint8_t>& sent = Session.Sent.back().Parameters;
  ASSERT_GE(sent.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), sent.end() - static_cast<long>(tail.size())));
  EXPECT_EQ(Cursor->BlobBufferCount(), 0);
  EXPECT_EQ(Session.Sent.size(), 2u);
}

TEST_F(RemoteBlobTest, AFailedOrShortCloneLeavesNothingOpen) {
  std::vector<uint8_t> record(Cursor->RecordSize(), 0xEE);
  Session.Reply(TReplyItems()
                    .Int32(CAIRN_NOCURRREC)
                    .Raw(Info(0, 0, true).Data())
                    .Bytes(std::vector<uint8_t>(Cursor->RecordSize(), 0)));
  EXPECT_EQ(Cursor->CloneCurrentRecord(record), CAIRN_NOCURRREC);
  EXPECT_EQ(record, std::vector<uint8_t>(Cursor->RecordSize(), 0)) << "cleared";

  // Both memos claimed, only the first one's contents sent.
  std::vector<uint8_t> copy(Cursor->RecordSize(), 0);
  for (int32_t field : {NotesField, PictureField}) {
    copy[SlotOf(field)] = 1;
    PutInt32At(copy, SlotOf(field) + 1, -700 - field);
  }
  Session.Reply(TReplyItems().Int32(0).Raw(Info(2, 2).Data()).Bytes(copy).Int32(2).Text("ab"));
  EXPECT_EQ(CodeOf([&] { Cursor->CloneCurrentRecord(record); }), CAIRN_UNCOMPRESS);
  EXPECT_EQ(Cursor->BlobBufferCount(), 0);
  EXPECT_EQ(Int32At(record, SlotOf(NotesField) + 1), -702) << "the server's handle is back";
}

TEST_F(RemoteBlobTest, FreeingAValueTellsTheServerAndGivesTheSlotItsChainBack) {
  std::vector<uint8_t> record(Cursor->RecordSize(), 0);
  record[SlotOf(NotesField)] = 1;
  PutInt32At(record, SlotOf(NotesField) + 1, 37);  // the value's first block
  PutInt32At(record, SlotOf(NotesField) + 5, 4);   // its signature
  OpenThroughServer(record, NotesField, 501, "kept");
  std::vector<uint8_t> sentRecord = record;
  PutInt32At(sentRecord, SlotOf(NotesField) + 1, -501);
  Session.Sent.clear();

  Session.Reply(TReplyItems());
  Cursor->FreeBlob(NotesField, record);
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, 650);
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackUInt16(NotesField);
              R.Pack(sentRecord);  // the server frees its own handle
              R.PackBoolean(false);
              R.PackBoolean(false);
            }));
  EXPECT_EQ(Cursor->BlobBufferCount(), 0);
  EXPECT_EQ(Int32At(record, SlotOf(NotesField) + 1), 37) << "a later write keeps the chain";
  EXPECT_EQ(Int32At(record, SlotOf(NotesField) + 5), 4);
  EXPECT_EQ(record[SlotOf(NotesField)], 1);
}

TEST_F(RemoteBlobTest, AReadAheadBatchOutlivesBlobRequestsButNotAWrite) {
  auto batch = [&](int32_t From, int32_t Count) {
    TReplyItems items;
    for (int32_t n = From; n < From + Count; ++n)
      items.Int32(0).Raw(Info(n, n).Data()).Bytes(std::vector<uint8_t>(Cursor->RecordSize(), 0));
    return items;
  };
  Cursor->SetRecordsToRead(3);
  Session.Reply(batch(1, 3));
  EXPECT_EQ(Cursor->GetNextRecord({}), 0);
  // Opening a value is not a recorded request: the batch still serves.
  std::vector<uint8_t> record(Cursor->RecordSize(), 0);
  OpenThroughServer(record, NotesField, 801, "");
  EXPECT_EQ(Cursor->GetNextRecord({}), 0);
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 2);
  ASSERT_EQ(Session.Sent.size(), 2u);
  // An append is: the rest of the batch is dropped and the next read asks again.
  Session.Reply(Info(4, 4));
  Cursor->AppendRecord(record);
  Session.Reply(batch(5, 1));
  EXPECT_EQ(Cursor->GetNextRecord({}), 0);
  ASSERT_EQ(Session.Sent.size(), 4u);
  EXPECT_EQ(Session.Sent[3].Code, 250);
  EXPECT_EQ(Cursor->PhysicalRecordNumber(), 5);
}

}  // namespace
}  // namespace cairn::testing
