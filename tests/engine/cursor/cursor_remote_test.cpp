/*
 * Runs a cursor against a scripted session, so that the exact requests it sends and its handling
 * of the answers can be checked without a server. A test queues replies, callbacks or connection
 * losses first, because cursor calls consume that script in order while they run, then compares
 * the recorded requests and the cursor's state. The cases cover creation and freeing, positioning,
 * opening, repeating after a lost connection, callbacks served in the middle of a request, and
 * malformed replies. The session's counters run on through a whole test, while the list of sent
 * requests is cleared wherever a test wants to index from 0.
 */
#include <gtest/gtest.h>

#include "engine/cursor/cursor.h"
#include "engine/storage/remote_session.h"
#include "tests/engine/cursor/cursor_test_helpers.h"
#include "tests/engine/cursor/fake_remote_session.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::Packed;
using testing::TCursorDatabase;
using testing::TFakeRemoteSession;
using testing::TReplyItems;

class CursorRemoteTest : public ::testing::Test {
 protected:
  // A remote cursor with server id 77.
  std::unique_ptr<TCairnCursor> Create() {
    // Queued before the constructor runs, because the constructor itself sends the create request
    // and takes its server id from this reply.
    Session.Reply(TReplyItems().Int32(77));
    auto cursor = std::make_unique<TCairnCursor>(Db.Database(), false, &Session);
    // Drops the create request so that a test's own first request is Sent[0]. Reconnects and the
    // request numbering are not reset by this.
    Session.Sent.clear();
    return cursor;
  }
  static std::vector<uint8_t> RemoteID77() {
    return Packed([](TCairnRequestBuilder& R) { R.PackInt32(77); });
  }
  // The info a positioning reply carries: record number 1, physical record 5, 20 records, then the
  // Bof and Eof flags at the end.
  static TReplyItems PositionReply(bool Bof = true) {
    return TReplyItems().CursorInfo(1, 5, 20, {0, 0, 0, 5}, Bof, false);
  }

  // Cursors are given a pointer to Session and a database of Db. As fixture members, both outlive
  // the cursors local to a test body.
  TCursorDatabase Db;
  TFakeRemoteSession Session;
};

TEST_F(CursorRemoteTest, ACallThatNeedsNoRequestSendsNothing) {
  {
    // With true as the second argument the constructor asks for no server cursor, so the id stays
    // 0. With false it sends request 140.
    TCairnCursor cursor(Db.Database(), true, &Session);
    EXPECT_TRUE(cursor.IsRemote());
    EXPECT_EQ(cursor.RemoteID(), 0);
    cursor.SetTableName("Clients.dat");
    cursor.CloseCursor();
    EXPECT_EQ(cursor.TableSize(), 0);
  }
  // Without a server cursor there is nothing to free either.
  EXPECT_TRUE(Session.Sent.empty());
  EXPECT_EQ(Session.Started, 0);
}

TEST_F(CursorRemoteTest, CreationAndDestructionCreateAndFreeTheServerCursor) {
  Session.Reply(TReplyItems().Int32(77));
  auto cursor = std::make_unique<TCairnCursor>(Db.Database(), false, &Session);
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, 140);
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([](TCairnRequestBuilder& R) { R.PackInt32(9); }));
  EXPECT_EQ(cursor->RemoteID(), 77);
  // The destructor sends a request too, so its reply has to be in the script before reset() runs.
  Session.Reply();
  cursor.reset();
  ASSERT_EQ(Session.Sent.size(), 2u);
  EXPECT_EQ(Session.Sent[1].Code, 170);
  EXPECT_EQ(Session.Sent[1].Parameters, RemoteID77());
  EXPECT_EQ(Session.Started, Session.Ended);
}

TEST_F(CursorRemoteTest, PositioningSendsTheRemoteIDAndTakesTheServersCursorInfo) {
  auto cursor = Create();
  Session.Reply(PositionReply());
  cursor->SetToBegin();
  ASSERT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Sent[0].Code, 190);
  EXPECT_EQ(Session.Sent[0].Parameters, RemoteID77());
  EXPECT_EQ(cursor->RecordNumber(), 1);
  EXPECT_EQ(cursor->PhysicalRecordNumber(), 5);
  EXPECT_EQ(cursor->RecordCount(), 20);
  EXPECT_TRUE(cursor->Bof());
  EXPECT_FALSE(cursor->Eof());

  // Unlike the reply to SetToBegin, this one has a byte ahead of the cursor info. The call returns
  // true, and the record number comes from the info behind that byte.
  Session.Reply(TReplyItems().Byte(1).CursorInfo(7, 3, 20, {0, 0, 0, 3}, false, false));
  EXPECT_TRUE(cursor->SetToRecordNumber(7));
  EXPECT_EQ(Session.Sent[1].Code, 210);
  EXPECT_EQ(Session.Sent[1].Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackInt32(7);
            }));
  EXPECT_EQ(cursor->RecordNumber(), 7);
  EXPECT_EQ(Session.Started, Session.Ended);
}

TEST_F(CursorRemoteTest, AnAbortedWaitGives11276AndIsNotRepeated) {
  auto cursor = Create();
  Session.GiveUpWaiting();
  // A plain try block instead of CodeOf, because the remote name in the exception is checked along
  // with the code.
  try {
    cursor->SetToEnd();
    ADD_FAILURE() << "no error";
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_REMOTECOMMLOST);
    EXPECT_EQ(E.ErrorRemoteName(), "server:12005");
  }
  EXPECT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Reconnects, 0);
  EXPECT_EQ(Session.Depth, 0);
}

TEST_F(CursorRemoteTest, AbsolutePositioningIsRepeatedOnceAfterALostConnection) {
  auto cursor = Create();
  // The loss meets the first 200 and the reply answers its repeat, so one SetToEnd leaves two
  // equal requests and one reconnect.
  Session.LoseConnection();
  Session.Reply(PositionReply(false));
  cursor->SetToEnd();
  ASSERT_EQ(Session.Sent.size(), 2u);
  EXPECT_EQ(Session.Sent[0].Code, 200);
  EXPECT_EQ(Session.Sent[1].Code, 200);
  EXPECT_EQ(Session.Reconnects, 1);
  EXPECT_EQ(cursor->RecordCount(), 20);

  // A second failure inside the same request is passed on.
  Session.Sent.clear();
  // The first loss uses up the one repeat and the second hits that repeat. A third request would
  // show up in Sent.
  Session.LoseConnection();
  Session.LoseConnection();
  EXPECT_EQ(CodeOf([&] { cursor->SetToBegin(); }), CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(Session.Sent.size(), 2u);
  EXPECT_EQ(Session.Depth, 0);
}

TEST_F(CursorRemoteTest, RequestsThatAreNotHarmlessToRepeatFailWith11276AfterAReconnect) {
  // Creating server objects, opening, taking locks, moving relative to the server's position
  // and changing data must not run twice.
  for (uint16_t code : {140, 150, 230, 250, 270, 280, 290, 390, 640, 720, 730, 810}) {
    EXPECT_FALSE(IsRepeatableRequest(code)) << code;
  }
  for (uint16_t code : {190, 200, 210, 340, 451}) {
    EXPECT_TRUE(IsRepeatableRequest(code)) << code;
  }
  // The connection is restored although the request is not repeated. The constructor throws, so no
  // cursor exists whose destructor could add a 170 to Sent.
  Session.LoseConnection();
  EXPECT_EQ(CodeOf([&] { TCairnCursor cursor(Db.Database(), false, &Session); }),
            CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Reconnects, 1);

  // Create clears Sent but not Reconnects, which therefore goes from 1 to 2 with the next loss.
  auto cursor = Create();
  Session.LoseConnection();
  EXPECT_EQ(CodeOf([&] {
              cursor->RemoteRequest(720, rrByRequestCode,
                                    [](TCairnRequestBuilder& R) { R.PackInt32(77); }, {});
            }),
            CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(Session.Sent.size(), 1u);
  EXPECT_EQ(Session.Reconnects, 2);
  // An operation that knows its read takes no lock may still ask for the repeat.
  Session.Sent.clear();
  // By its code 230 would not be repeated, as the list above shows. rrRepeatable overrides that,
  // so the reply is used by the second sending.
  Session.LoseConnection();
  Session.Reply();
  cursor->RemoteRequest(230, rrRepeatable, {}, {});
  EXPECT_EQ(Session.Sent.size(), 2u);
}

TEST_F(CursorRemoteTest, OpeningAServerCursorIsNotRepeated) {
  // Put back to false at the end of the test, while the cursor and the database still exist, so
  // both are torn down with the flag off.
  Db.Session().FIsRemote = true;
  auto cursor = Create();
  cursor->SetTableName("Clients");
  Session.LoseConnection();
  Session.Reply();  // to the close after the failure
  EXPECT_EQ(CodeOf([&] { cursor->OpenCursor(); }), CAIRN_REMOTECOMMLOST);
  EXPECT_FALSE(cursor->IsOpen());
  ASSERT_EQ(Session.Sent.size(), 2u);  // the open and the close that follows the failure
  EXPECT_EQ(Session.Sent[0].Code, 150);
  // The open request carries the server id, the table name and two flags, in this order.
  EXPECT_EQ(Session.Sent[0].Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackInt32(77);
              R.PackString("Clients");
              R.PackBoolean(false);
              R.PackBoolean(false);
            }));
  EXPECT_EQ(Session.Sent[1].Code, 160);
  Session.Sent.clear();

  // Opened (in physical order: the table described has no index definitions); the table size
  // comes from the server.
  Session.Reply(TReplyItems()
                    .EmptyTableDescription()
                    .CursorInfo(1, 5, 20, {0, 0, 0, 5}, true, false)
                    .Int32(PhysicalOrderPos));
  // The same cursor object opens after the earlier failure. The reply is read in the order it was
  // queued: table description, cursor info, index position.
  cursor->OpenCursor();
  ASSERT_TRUE(cursor->IsOpen());
  EXPECT_EQ(cursor->IndexPos(), PhysicalOrderPos);
  EXPECT_EQ(cursor->RecordCount(), 20);
  // Eight bytes with the lowest first: 0x075BCD15 is 123456789. The size is asked for with a
  // request of its own, 451, not taken from the open reply.
  Session.Reply(TReplyItems().Bytes({0x15, 0xCD, 0x5B, 0x07, 0, 0, 0, 0}));
  EXPECT_EQ(cursor->TableSize(), 123456789);
  EXPECT_EQ(Session.Sent.back().Code, 451);
  Session.Reply();
  cursor->CloseCursor();
  EXPECT_EQ(Session.Sent.back().Code, 160);
  Db.Session().FIsRemote = false;
}

TEST_F(CursorRemoteTest, CallbacksAreServedUntilTheFinalReply) {
  auto cursor = Create();
  std::vector<uint16_t> progress;
  cursor->SetOnProgress([&](uint16_t Percent) { progress.push_back(Percent); });
  std::string logged;
  cursor->SetOnLog([&](std::string_view Message) { logged = Message; });
  // A second cursor of the database answers filter callbacks for its own server id.
  TCairnCursor other(Db.Database(), true, &Session);
  // Gives the second cursor server id 1234 from a prepared message, so no request is sent and the
  // script stays untouched.
  const std::vector<uint8_t> info = testing::ReplyMessage(
      TReplyItems().Int32(1234).Text("Other").Byte(0).Byte(0).Byte(1).Byte(0));
  TCairnReplyReader infoReader(info);
  other.UnpackResultSetInfo(infoReader);
  ASSERT_EQ(other.RemoteID(), 1234);
  other.SetOnFilter([](TCairnCursor&, int32_t, std::span<const uint8_t>, int32_t RecordNum) {
    return RecordNum == 5;
  });

  // The whole script is queued ahead: six callbacks, then the final reply. SetToBegin works
  // through all of it before it returns.
  Session.Callback(2, TReplyItems().UInt16(40));
  // The last integer names the cursor whose filter is asked, here not the one that is waiting. The
  // 5 is the record number, the only one that filter accepts.
  Session.Callback(1, TReplyItems().Bytes({}).Int32(5).Int32(1234));       // known cursor: true
  Session.Callback(1, TReplyItems().Bytes({}).Int32(5).Int32(4321));       // gone: false
  Session.Callback(6, TReplyItems().Byte(3).Text("ctx").Byte(1).Byte(0));  // no handler
  Session.Callback(5, TReplyItems().Text("half way"));
  Session.Callback(2, TReplyItems().UInt16(100));
  Session.Reply(PositionReply());
  cursor->SetToBegin();

  EXPECT_EQ(progress, (std::vector<uint16_t>{40, 100}));
  EXPECT_EQ(logged, "half way");
  // One positioning request and three answers: two for the filter callbacks and one for the data
  // lost callback. Progress and log messages are not answered.
  ASSERT_EQ(Session.Sent.size(), 4u);
  EXPECT_EQ(Session.Sent[0].Code, 190);
  const auto byte = [](uint8_t B) {
    return Packed([B](TCairnRequestBuilder& R) { R.PackByte(B); });
  };
  EXPECT_EQ(Session.Sent[1].Code, 780);
  EXPECT_EQ(Session.Sent[1].Parameters, byte(1));
  EXPECT_EQ(Session.Sent[2].Parameters, byte(0));
  // Data lost without a handler: the server's own answers go back.
  EXPECT_EQ(Session.Sent[3].Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackByte(1);
              R.PackByte(0);
            }));
  // The answers are no requests of the cursor: the header of the positioning request stays.
  EXPECT_EQ(cursor->LastRequestHeader()[0], 2);  // the fake numbers requests from 1 (140 was 1)
  // The low byte of the request code. Had an answer with code 780 replaced the header, this byte
  // would be 12, since 780 is 3 * 256 + 12.
  EXPECT_EQ(cursor->LastRequestHeader()[21], 190 & 0xFF);
  EXPECT_TRUE(Session.ScriptDone());
}

TEST_F(CursorRemoteTest, ExemptRequestsLeaveTheLastRequestHeader) {
  auto cursor = Create();
  Session.Reply(PositionReply());
  cursor->SetToBegin();
  const auto header = cursor->LastRequestHeader();
  // These codes go through the same RemoteRequest as others, yet the header of the preceding
  // SetToBegin must survive each of them.
  for (uint16_t code : {310, 410, 440, 700, 730}) {
    Session.Reply();
    cursor->RemoteRequest(code, rrByRequestCode, {}, {});
    EXPECT_EQ(cursor->LastRequestHeader(), header) << code;
  }
  // The counterpart: an ordinary request does replace the header. Without it the loop would also
  // pass if the header were never updated.
  Session.Reply(PositionReply());
  cursor->SetToEnd();
  EXPECT_NE(cursor->LastRequestHeader(), header);
}

TEST_F(CursorRemoteTest, RepliesThatDoNotFitTheirDestinationGive15002) {
  auto cursor = Create();
  struct TCase {
    const char* Name;
    TReplyItems Items;
  };
  // Each reply breaks at a different point. The first is well formed up to a bookmark of 5000
  // bytes; the second announces 100 bytes and holds two; the third has two bytes where an integer
  // needs four; the last ends before the first item.
  const TCase cases[] = {
      {"bookmark above 4107 bytes", TReplyItems()
                                        .Int32(1)
                                        .Int32(1)
                                        .Int32(1)
                                        .Int32(0)
                                        .Int32(0)
                                        .Bytes(std::vector<uint8_t>(8))
                                        .Int32(0)
                                        .Bytes(std::vector<uint8_t>(5000))
                                        .Byte(0)
                                        .Byte(0)},
      {"a length past the reply", TReplyItems().Int32(1).Raw({100, 0, 0, 0, 1, 2})},
      {"an integer of two bytes", TReplyItems().Bytes({1, 2})},
      {"nothing at all", TReplyItems()},
  };
  for (const TCase& c : cases) {
    // One cursor serves all cases, so a reply that failed to unpack must leave it able to send the
    // next request.
    Session.Reply(c.Items);
    EXPECT_EQ(CodeOf([&] { cursor->SetToBegin(); }), CAIRN_UNCOMPRESS) << c.Name;
  }
  // A field count above the field limit is refused before anything is read.
  Session.Reply(TReplyItems().UInt16(1025));
  EXPECT_EQ(CodeOf([&] {
              cursor->RemoteRequest(800, rrByRequestCode, {}, [&](TCairnReplyReader& R) {
                cursor->UnpackResultSetFields(R);
              });
            }),
            CAIRN_UNCOMPRESS);
  // An engine error in the reply is raised as it comes.
  Session.Reply(TReplyItems(), CAIRN_INDEXCORRUPT);
  // The code given with the reply reaches the caller unchanged, not turned into CAIRN_UNCOMPRESS,
  // although this reply has no items either.
  EXPECT_EQ(CodeOf([&] { cursor->SetToBegin(); }), CAIRN_INDEXCORRUPT);
  // Six requests failed in this test, and the session's nesting must be back at zero after them.
  EXPECT_EQ(Session.Depth, 0);
}

}  // namespace
}  // namespace cairn
