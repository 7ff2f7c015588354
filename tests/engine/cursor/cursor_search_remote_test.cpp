// The request layouts of index switching, ranges, Find and Locate on a remote cursor.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/cursor/cursor.h"
#include "engine/expr/expr_tree.h"
#include "engine/storage/errors.h"
#include "engine/storage/remote_session.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/fake_remote_session.h"

namespace cairn {
namespace {

using testing::Packed;
using testing::TCursorDatabase;
using testing::TFakeRemoteSession;
using testing::TReplyItems;

// Drives a client cursor against a scripted session and checks the exact requests it sends. A test
// queues the replies first, then calls the cursor, then compares the code and packed parameters
// found in Session.Sent. SetUp leaves an open cursor at record 5 of 20 with an empty Sent list, so
// Sent[0] is the test's own first request. Position and Bof/Eof come from the last cursor info
// received and go out again at the head of the next request, so the order of calls within a test
// matters.
class CursorSearchRemoteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Db.Session().FIsRemote = true;
    // Queued before the cursor exists, since a reply must be waiting when the request for it goes
    // out. The 77 comes back as the first value of the expected requests below.
    Session.Reply(TReplyItems().Int32(77));
    C = std::make_unique<TCairnCursor>(Db.Database(), false, &Session);
    C->SetTableName("Clients");
    // The cursor info sets what the tests rely on: physical record 5, 20 records, bookmark {0, 0,
    // 0, 5}, Bof true and Eof false.
    Session.Reply(TReplyItems()
                      .EmptyTableDescription()
                      .CursorInfo(1, 5, 20, {0, 0, 0, 5}, true, false)
                      .Int32(PhysicalOrderPos));
    C->OpenCursor();
    Session.Sent.clear();
  }
  void TearDown() override {
    // Closing is a request too, so it needs a reply of its own, here one without items.
    Session.Reply();
    C->CloseCursor();
    C.reset();
    // Cleared only after the cursor is gone, so that closing still runs as a remote call while Db
    // goes back to local use before it is destroyed.
    Db.Session().FIsRemote = false;
  }
  // Repeats the cursor info of SetUp, so a call answered with it leaves the cursor where it was
  // and the next expected request starts with the same bookmark and flags.
  static TReplyItems Position() {
    return TReplyItems().CursorInfo(1, 5, 20, {0, 0, 0, 5}, true, false);
  }

  TCursorDatabase Db;
  TFakeRemoteSession Session;
  // Declared last because it holds a pointer to Session and uses Db; members are destroyed in
  // reverse order, so the cursor would go first even without the reset in TearDown.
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
  // One begin field and no end fields: the request carries the counts 1 and 0, and the missing end
  // key still takes its full width as zero bytes.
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
              // The key is built in a large scratch buffer, but only its first KeySize bytes
              // belong in the request.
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
  // The leading byte is the answer that Find returns: 1 here gives true, and the 0 in the Locate
  // reply below gives false.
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
  // The position came from the reply. The Locate request below proves it is kept, since it starts
  // with bookmark {0, 0, 0, 7} and Bof false.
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
              // First the count of fields, then the numbers in the caller's order, 2 before 1. The
              // loop adds 126 zeros, so the list always fills 128 places whatever the count.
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

TEST_F(CursorSearchRemoteTest, SetIndexNameSendsThePositionAndTheName) {
  // The definitions the server would have sent: an integer ID and the primary index on it.
  std::vector<TCairnFieldDefinition> fields = {testing::MakeField(1, "ID", dtInteger)};
  testing::LayOutFields(fields);
  // Without these definitions the table manager knows no index, and SetIndexName could not resolve
  // the empty name on the client.
  C->TableManager()->DataFile().SetFieldDefinitions(fields);
  C->TableManager()->SetIndexDefinition(0, testing::MakeIndex("", fields, {1}, true));
  // The primary index's name is empty; the client takes the new order and drops its range.
  Session.Reply(Position());
  // A range without any key fields still counts as in effect, which gives the index switch
  // something to drop.
  C->SetRange(false, std::vector<uint8_t>(8, 0), 0, {}, 0);
  ASSERT_TRUE(C->RangeInEffect());
  Session.Sent.clear();
  Session.Reply(TReplyItems().CursorInfo(2, 9, 20, {0, 0, 0, 9}, false, false));
  C->SetIndexName("");
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, 180);
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.Pack(std::vector<uint8_t>{0, 0, 0, 5});
              R.PackBoolean(true);
              R.PackBoolean(false);
              R.PackString("");
            }));
  EXPECT_EQ(C->IndexPos(), PrimaryIndexPos);
  EXPECT_FALSE(C->RangeInEffect());
  EXPECT_EQ(C->PhysicalRecordNumber(), 9);
  // A name no index has is refused before anything is sent.
  EXPECT_EQ(testing::CodeOf([&] { C->SetIndexName("Nowhere"); }), CAIRN_INVALIDINDEXNAME);
  EXPECT_EQ(Session.Sent.size(), 1u);
}

TEST_F(CursorSearchRemoteTest, FilterRequestsCarryTheBytesEachServerVersionReads) {
  // The values lie on both sides of each change in layout: token types are downgraded up to 40500,
  // the activation time appears from 40600, and the trailing zero byte of the add request is gone
  // from 41100.
  for (int32_t version : {40500, 40600, 41000, 41100, 45000}) {
    SCOPED_TRACE(version);
    Session.Version = version;
    Session.Sent.clear();
    TCairnExprToken* root = testing::NotTrueTree();
    // The downgrade changes tokens in place, so it works on a copy and leaves the tree handed to
    // AddFilter as it was.
    TCairnExprTree expected(CopyExprTokens(root));
    if (version <= 40500) DowngradeExprTokenTypes(expected.get());
    std::vector<uint8_t> tree;
    const int32_t size = PackExprTokens(expected.get(), tree);

    // 600 is the server's id for the filter and the byte its optimize level. The client's own
    // handle is separate: calls take the handle, requests carry 600.
    Session.Reply(TReplyItems().Int32(600).Byte(olFull));
    int32_t handle = 0;
    C->AddFilter({}, root, true, {}, true, false, false, false, handle);
    ASSERT_EQ(Session.Sent.size(), 1u);
    EXPECT_EQ(Session.Sent[0].Code, 720);
    EXPECT_EQ(Session.Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
                R.PackInt32(77);
                R.PackInt32(size);
                R.Pack(tree);
                R.PackBoolean(true);  // FreeTokens
                R.PackBoolean(true);  // UseExisting
                if (version < 41100) R.PackByte(0);
              }));
    EXPECT_EQ(C->FindFilter(handle)->OptimizeLevel(), olFull);

    // Activation, deactivation and dropping: position, flags and the filter's server id (0 for
    // every filter); the activation time comes before the cursor info from 4.06 on.
    const auto position = [&](int32_t FilterID) {
      return Packed([&](TCairnRequestBuilder& R) {
        R.PackInt32(77);
        R.Pack(C->BookmarkBuffer());
        R.PackBoolean(C->Bof());
        R.PackBoolean(C->Eof());
        R.PackInt32(FilterID);
      });
    };
    TReplyItems activated;
    if (version >= 40600) {
      const double seconds = 1.5;
      std::vector<uint8_t> raw(8);
      std::memcpy(raw.data(), &seconds, 8);
      activated.Bytes(raw);
    }
    activated.CursorInfo(4, 11, 7, {0, 0, 0, 11}, false, false);
    Session.Reply(activated);
    // Packed before the call because the lambda reads the cursor's live position, which the reply
    // then moves. The same holds for the two requests below.
    const auto before = position(600);
    C->ActivateFilter(handle);
    EXPECT_EQ(Session.Sent[1].Code, 750);
    EXPECT_EQ(Session.Sent[1].Parameters, before);
    EXPECT_EQ(C->RecordCount(), 7) << "the cursor info read at its place";
    EXPECT_EQ(C->PhysicalRecordNumber(), 11);
    EXPECT_DOUBLE_EQ(C->FilterExecutionTime(), version >= 40600 ? 1.5 : 0.0);

    Session.Reply(TReplyItems().CursorInfo(4, 11, 20, {0, 0, 0, 11}, false, false));
    const auto all = position(0);
    C->DeactivateFilter(0);
    EXPECT_EQ(Session.Sent[2].Code, 760);
    EXPECT_EQ(Session.Sent[2].Parameters, all);
    EXPECT_EQ(C->RecordCount(), 20);

    Session.Reply(TReplyItems().CursorInfo(4, 11, 20, {0, 0, 0, 11}, false, false));
    const auto one = position(600);
    C->DropFilter(handle);
    EXPECT_EQ(Session.Sent[3].Code, 740);
    EXPECT_EQ(Session.Sent[3].Parameters, one);
    EXPECT_EQ(C->FilterCount(), 0);
    // No reply may be left over, or the next version in the loop would read it as its own.
    EXPECT_TRUE(Session.ScriptDone());
  }
}

TEST_F(CursorSearchRemoteTest, AThrowingFilterCallbackAnswersFalseBeforeItsErrorGoesOn) {
  // A filter made from a callback gets only an id in reply, with no optimize level after it.
  Session.Reply(TReplyItems().Int32(501));
  int32_t handle = 0;
  int32_t calls = 0;
  C->AddFilter(
      {}, nullptr, false,
      [&](TCairnCursor& Cursor, int32_t, std::span<const uint8_t>, int32_t RecordNum) {
        ++calls;
        if (RecordNum == 3) Cursor.RaiseCursorError(CAIRN_READERR);
        return true;
      },
      true, false, false, false, handle);
  // The server asks about records 2 and 3 while it activates the filter.
  const std::vector<uint8_t> record(C->RecordSize(), 0);
  Session.Callback(1, TReplyItems().Bytes(record).Int32(2).Int32(77));
  // Each question holds the record, its number and the cursor's 77. No closing reply is queued,
  // because the error raised for record 3 ends the activation.
  Session.Callback(1, TReplyItems().Bytes(record).Int32(3).Int32(77));
  Session.Sent.clear();
  EXPECT_EQ(testing::CodeOf([&] { C->ActivateFilter(handle); }), CAIRN_READERR);
  EXPECT_EQ(calls, 2);
  // One activation request and two answers: 1 for record 2, where the callback returned true, and
  // 0 for record 3, where it threw.
  ASSERT_EQ(Session.Sent.size(), 3u);
  EXPECT_EQ(Session.Sent[0].Code, 750);
  const auto byte = [](uint8_t B) {
    return Packed([B](TCairnRequestBuilder& R) { R.PackByte(B); });
  };
  EXPECT_EQ(Session.Sent[1].Code, 780);
  EXPECT_EQ(Session.Sent[1].Parameters, byte(1));
  EXPECT_EQ(Session.Sent[2].Code, 780) << "the server hears back before the error is raised";
  EXPECT_EQ(Session.Sent[2].Parameters, byte(0));
  EXPECT_EQ(Session.Depth, 0) << "the request is over";
  EXPECT_TRUE(Session.ScriptDone());
}

}  // namespace
}  // namespace cairn
