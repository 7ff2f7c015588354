// The remote session's own requests: the session parameters sent again when a setting changes,
// settings that wait for the connection to be down, passwords that travel only encrypted, and
// server databases opened once per session and closed once.

#include <gtest/gtest.h>

#include "engine/storage/request_codes.h"
#include "engine/storage/table_manager.h"
#include "tests/engine/cursor/remote_fixture.h"

namespace cairn {
namespace {

using testing::Packed;
using testing::RemoteErrorOf;
using testing::TRemoteSessionTest;
using testing::TReplyItems;

// Drives a session against a scripted server. A test queues replies with Server->Reply, calls the
// session or a database manager, and compares what the server recorded in Server->Sent, by request
// code and packed parameter bytes. Replies have to be queued before the call that consumes them,
// and Sent is cleared where a test wants to count from zero. The session starts out remote,
// connected and not logged in, so tests switch those states themselves.
class SessionRemote : public TRemoteSessionTest {};

std::vector<uint8_t> SessionParams(bool Force, bool Strict, uint8_t Retries, uint16_t Wait,
                                   uint8_t Protocol, uint16_t Progress) {
  // The six values go out as one block in this order and with these widths. Expected bytes are
  // built with the same request builder, so a swapped or resized field shows up as a difference.
  return Packed([&](TCairnRequestBuilder& R) {
    R.PackBoolean(Force);
    R.PackBoolean(Strict);
    R.PackByte(Retries);
    R.PackUInt16(Wait);
    R.PackByte(Protocol);
    R.PackUInt16(Progress);
  });
}

TEST_F(SessionRemote, AChangedSettingIsSentAgainOnceWhileLoggedIn) {
  // Not logged in yet: the login sends them all.
  Session().SetLockWait(400);
  EXPECT_TRUE(Server->Sent.empty());

  Session().SetLoggedIn(true);
  // 400 is already the value from before the login, so being logged in is not enough: only a real
  // change causes a request.
  Session().SetLockWait(400);
  EXPECT_TRUE(Server->Sent.empty());
  // The rows build on each other and must stay in this order. A request carries all six settings,
  // so the second row still expects the wait of 250 set by the first while retries go from 15 to
  // 3.
  const struct {
    const char* What;
    std::function<void()> Change;
    std::vector<uint8_t> Sent;
  } cases[] = {
      {"lock wait", [&] { Session().SetLockWait(250); },
       SessionParams(false, false, 15, 250, 0, 20)},
      {"lock retries", [&] { Session().SetLockRetries(3); },
       SessionParams(false, false, 3, 250, 0, 20)},
      {"lock protocol", [&] { Session().SetLockProtocol(1); },
       SessionParams(false, false, 3, 250, 1, 20)},
      {"strict detection", [&] { Session().SetStrictChangeDetection(true); },
       SessionParams(false, true, 3, 250, 1, 20)},
      {"forced flush", [&] { Session().SetForceBufferFlush(true); },
       SessionParams(true, true, 3, 250, 1, 20)},
      {"progress", [&] { Session().SetProgress(10); }, SessionParams(true, true, 3, 250, 1, 10)},
  };
  for (const auto& c : cases) {
    Server->Sent.clear();
    // One reply is queued for the two calls below, matching the single request that is expected.
    Server->Reply();
    c.Change();
    c.Change();  // the same value again sends nothing
    ASSERT_EQ(Server->Sent.size(), 1u) << c.What;
    EXPECT_EQ(Server->Sent[0].Code, REQUEST_SESSIONPARAMS) << c.What;
    EXPECT_EQ(Server->Sent[0].Parameters, c.Sent) << c.What;
  }
  // Remote calls that were started must also have been ended, over all the changes together, or
  // the nesting depth would not be back at 0.
  EXPECT_EQ(Server->Started, Server->Ended);
  EXPECT_EQ(Server->Depth, 0);
}

TEST_F(SessionRemote, ConnectionSettingsWaitForTheConnectionToBeDown) {
  // While connected, the three setters leave the old values standing and raise nothing; a caller
  // learns of it only by reading the value back.
  Session().SetIsRemote(false);
  Session().SetIsEncrypted(true);
  Session().SetEncryptPassword("Kitchen door");
  EXPECT_TRUE(Session().IsRemote());
  EXPECT_FALSE(Session().IsEncrypted());
  EXPECT_EQ(Session().EncryptPassword(), DEFAULT_ENCRYPTION_PASSWORD);
  // The same calls are repeated with the connection down, so the connection state alone explains
  // the different outcome.
  Server->Connected_ = false;
  Session().SetIsEncrypted(true);
  Session().SetEncryptPassword("Kitchen door");
  Session().SetIsRemote(false);
  EXPECT_TRUE(Session().IsEncrypted());
  EXPECT_EQ(Session().EncryptPassword(), "Kitchen door");
  EXPECT_FALSE(Session().IsRemote());
}

TEST_F(SessionRemote, PasswordsTravelOnlyOverAnEncryptedConnection) {
  EXPECT_EQ(RemoteErrorOf([&] { Session().AddPassword("Kitchen"); }), CAIRN_REMOTEENCRYPTREQ);
  EXPECT_EQ(RemoteErrorOf([&] { Session().DeletePassword("Kitchen"); }), CAIRN_REMOTEENCRYPTREQ);
  // Both refusals come before anything is sent, which is why no reply was queued for them.
  EXPECT_TRUE(Server->Sent.empty());
  // Forgetting them all names none.
  Server->Reply();
  Session().DeleteAllPasswords();
  ASSERT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_DELALLPASSWORDS);
  EXPECT_TRUE(Server->Sent[0].Parameters.empty());

  Server->Encrypted = true;
  Server->Sent.clear();
  // Two replies for the two calls that follow, one each.
  Server->Reply();
  Server->Reply();
  Session().AddPassword("Kitchen");
  Session().DeletePassword("Pantry");
  ASSERT_EQ(Server->Sent.size(), 2u);
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_ADDPASSWORD);
  EXPECT_EQ(Server->Sent[0].Parameters, Packed([](auto& R) { R.PackString("Kitchen"); }));
  EXPECT_EQ(Server->Sent[1].Code, REQUEST_DELPASSWORD);
  EXPECT_EQ(Server->Sent[1].Parameters, Packed([](auto& R) { R.PackString("Pantry"); }));
  // The server keeps them; the session keeps none.
  EXPECT_EQ(Session().PasswordList().Count(), 0);
  // An error code in the server's reply reaches the caller unchanged as the engine error.
  Server->Reply({}, CAIRN_INVALIDPASSWORD);
  EXPECT_EQ(RemoteErrorOf([&] { Session().AddPassword("x"); }), CAIRN_INVALIDPASSWORD);
}

TEST_F(SessionRemote, AServerDatabaseIsOpenedOnceAndClosedOnce) {
  // The number 31 in the reply becomes RemoteID, and the close request at the end names the
  // database by it.
  Server->Reply(TReplyItems().Int32(31).Byte(0));
  // The directory argument is neither sent nor kept, while the final true travels as the boolean
  // after the name.
  TCairnDatabaseManager* database = Session().OpenDatabase("Agency", "ignored", true);
  ASSERT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_OPENDATADIR);
  EXPECT_EQ(Server->Sent[0].Parameters, Packed([](auto& R) {
              R.PackString("Agency");
              R.PackBoolean(true);
            }));
  EXPECT_EQ(database->RemoteID(), 31);
  EXPECT_EQ(database->Directory(), "");
  EXPECT_FALSE(database->ReadOnly());
  EXPECT_TRUE(database->KeepTablesOpen());

  // A database the session holds is not opened on the server again.
  EXPECT_EQ(Session().OpenDatabase(" agency ", ""), database);
  EXPECT_EQ(database->UseCount(), 2);
  EXPECT_EQ(Server->Sent.size(), 1u);
  // The first close takes the count from 2 to 1 and needs no server; the second one reaches 0 and
  // sends the request.
  Session().CloseDatabase(database);
  EXPECT_EQ(Server->Sent.size(), 1u);
  Server->Reply();
  Session().CloseDatabase(database);
  ASSERT_EQ(Server->Sent.size(), 2u);
  EXPECT_EQ(Server->Sent[1].Code, REQUEST_CLOSEDATADIR);
  EXPECT_EQ(Server->Sent[1].Parameters, Packed([](auto& R) { R.PackInt32(31); }));
  EXPECT_FALSE(Session().HasOpenDirectories());
}

TEST_F(SessionRemote, AServerOlderThan417GetsNoKeepOpenFlag) {
  // Version 4.16 is written as 41600. The flag is passed as true below, yet the request must hold
  // the name alone.
  Server->Version = 41600;
  Server->Reply(TReplyItems().Int32(4).Byte(0));
  Session().OpenDatabase("Agency", "", true);
  EXPECT_EQ(Server->Sent[0].Parameters, Packed([](auto& R) { R.PackString("Agency"); }));
}

TEST_F(SessionRemote, TheDatabaseGoesEvenWhenTheServerRefusesTheClose) {
  TCairnDatabaseManager& database = OpenServerDatabase();
  Server->Reply({}, CAIRN_REMOTEINVDB);
  // The refusal must not escape from CloseDatabase. The reference is not used after this call,
  // because the session no longer holds the database.
  Session().CloseDatabase(&database);
  EXPECT_EQ(Server->Sent.size(), 1u);
  EXPECT_FALSE(Session().HasOpenDirectories());
}

TEST_F(SessionRemote, WithoutRemoteCallsNothingGoesToTheServer) {
  // The last argument keeps the open off the wire, and the closes below pass their own flag for
  // the same purpose. Sharing by name and use counting work as usual.
  TCairnDatabaseManager* database = Session().OpenDatabase("Agency", "", false, true);
  EXPECT_EQ(Session().OpenDatabase("AGENCY", "", false, true), database);
  EXPECT_EQ(database->UseCount(), 2);
  Session().CloseDatabase(database, true);
  Session().CloseDatabase(database, true);
  EXPECT_TRUE(Server->Sent.empty());
  EXPECT_FALSE(Session().HasOpenDirectories());
}

TEST_F(SessionRemote, AReadOnlyServerDatabaseRefusesChangesBeforeAsking) {
  // The argument true yields a read-only database. The checks are made on the client, so Sent
  // stays empty for all three operations.
  TCairnDatabaseManager& database = OpenServerDatabase(true);
  EXPECT_TRUE(database.ReadOnly());
  EXPECT_EQ(RemoteErrorOf([&] { database.CreateTable("Routes", TCairnTableOptions{}, {}, 0, {}); }),
            CAIRN_OSEACCES);
  EXPECT_EQ(RemoteErrorOf([&] { database.StartTransaction(); }), CAIRN_OSEACCES);
  EXPECT_EQ(RemoteErrorOf([&] { database.DeleteTable("Routes"); }), CAIRN_OSEACCES);
  EXPECT_TRUE(Server->Sent.empty());
}

TEST_F(SessionRemote, AnOpenWhoseReplyWasLostIsNotSentAgain) {
  // The request leaves but its answer is lost. The session reconnects once and still does not
  // repeat the open, since it cannot know whether the server already carried it out.
  Server->LoseConnection();
  EXPECT_EQ(RemoteErrorOf([&] { Session().OpenDatabase("Agency", ""); }), CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Reconnects, 1);
  EXPECT_FALSE(Session().HasOpenDirectories());
  // The depth returns to 0 on the error path too.
  EXPECT_EQ(Server->Depth, 0);
}

TEST_F(SessionRemote, WithoutAConnectionARemoteRequestCannotBeMade) {
  Session().SetConnection(nullptr);
  std::string message;
  try {
    Session().OpenDatabase("Agency", "");
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), CAIRN_REMOTECONNECT);
    message = E.what();
  }
  // If nothing was raised, message is still empty and this search fails, so the test also catches
  // a missing error.
  EXPECT_NE(message.find("'10.0.0.7'"), std::string::npos) << message;
}

}  // namespace
}  // namespace cairn
