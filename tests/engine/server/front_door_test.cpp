// The main listener of a child server over TCP: handshake, framing, login, dispatch and the
// server's own requests.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/access/remote_login.h"
#include "engine/storage/database_rights.h"
#include "engine/storage/engine_manager.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/support/byte_order.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using testing::ListOf;
using testing::Request;
using testing::TWireClient;
using testing::TWireFixture;
using testing::TWireReply;

// Puts real clients on the main port of a child server and checks result codes, reply items,
// closed connections and the server's output. Each test starts its own server, then sets limits,
// users and rights through an administration client before the connections that depend on them. A
// handshake gives a client its session handle and a login gives that session a user; database
// handles and transactions then belong to the session. Where the ordinary client would frame or
// encipher a message correctly, the tests build the bytes themselves and send them raw.
class FrontDoor : public TWireFixture {
 protected:
  // Settings through the administration listener; the address lists as given.
  void Configure(std::unique_ptr<TWireClient>& Admin, bool DenyLogins, uint16_t MaxConnections,
                 const std::vector<std::string>& Authorized,
                 const std::vector<std::string>& Blocked) {
    // Items carry no names, so their order is the contract. The compression test reads GETCONFIG
    // back in this order: six values, the folder, then the first list.
    const TWireReply Reply = Admin->Call(REQUEST_MODIFYCONFIG, [&](TCairnRequestBuilder& R) {
      R.PackBoolean(DenyLogins);
      R.PackUInt16(MaxConnections);
      R.PackUInt16(300);
      R.PackUInt16(30);
      R.PackUInt16(43200);
      R.PackUInt16(64);
      R.PackString(Dir.Path() + "temp");
      // Each list travels as its count followed by its patterns, the authorized one first. {"*"}
      // and {} go out as 1, "*", 0.
      for (const auto* List : {&Authorized, &Blocked}) {
        R.PackInt32(static_cast<int32_t>(List->size()));
        for (const std::string& Pattern : *List) R.PackString(Pattern);
      }
    });
    // A failed ASSERT in a helper leaves the helper only; the calling test goes on with the old
    // settings and fails further down.
    ASSERT_EQ(Reply.ResultCode, 0);
  }
  void AddUser(std::unique_ptr<TWireClient>& Admin, const std::string& Name,
               const std::string& Password, bool Administrator = false) {
    ASSERT_EQ(Admin
                  ->Call(REQUEST_ADDUSER,
                         [&](TCairnRequestBuilder& R) {
                           R.PackString(Name);
                           R.PackString(Password);
                           R.PackString("");
                           R.PackBoolean(Administrator);
                           // How many connections the user may have at a time. Ten keeps this
                           // limit out of the way of tests about other limits; the Driver test
                           // packs 1 here instead.
                           R.PackUInt16(10);
                         })
                  .ResultCode,
              0);
  }
  void Grant(std::unique_ptr<TWireClient>& Admin, const std::string& Database,
             const std::string& Pattern, int32_t Rights) {
    ASSERT_EQ(Admin
                  ->Call(REQUEST_ADDDBUSER,
                         [&](TCairnRequestBuilder& R) {
                           R.PackString(Database);
                           // A pattern for user names, not necessarily one name: "Read*" covers
                           // the user Reader.
                           R.PackString(Pattern);
                           // A bit mask; callers join several rights with |, as in
                           // RightBit(drRead) | RightBit(drInsert).
                           R.PackInt32(Rights);
                         })
                  .ResultCode,
              0);
  }
};

// ---- Handshake

TEST_F(FrontDoor, TheHandshakeChecksTheVersionBeforeTheEncryption) {
  StartServer({"--encrypted-only"});
  // Version is the version number times 10,000, so 4.01 is 40100. The first row breaks both rules
  // at once, which is what shows the order of the two checks.
  struct TCase {
    int64_t Version;
    bool Encrypted;
    uint16_t Result;
  } const Cases[] = {
      {50000, false, CAIRN_REMOTEVERSION},     // 5.00 and plain: the version is checked first
      {39999, true, CAIRN_REMOTEVERSION},      // 3.x
      {45000, false, CAIRN_REMOTEENCRYPTREQ},  // encrypted-only server
      {40100, true, 0},                        // 4.01 is served
      {45000, true, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Version);
    // Each case needs a connection of its own, since a refusal ends the one it came on.
    TWireClient Client(Server.MainPort(), Case.Version);
    const TWireReply Reply = Client.Connect(Case.Encrypted);
    EXPECT_EQ(Reply.ResultCode, Case.Result);
    if (Case.Result != 0) {
      // A refusal has an empty error context and closes the connection after the reply.
      EXPECT_EQ(Reply.ErrorMessage(), "");
      EXPECT_TRUE(Client.ClosedByServer());
    } else {
      EXPECT_GT(Client.Handle(), 0);
    }
  }
  for (const char* Text :
       {"Connection rejected, incorrect client version",
        "Connection rejected, encrypted connection required", "Connection accepted"})
    EXPECT_TRUE(Server.WaitForOutput(Text)) << Text;
}

TEST_F(FrontDoor, TheConnectionLimitIsCheckedBeforeTheAddressAndDeadSessionsDoNotCount) {
  StartServer();
  auto Admin = Administrator();
  Configure(Admin, false, 1, {"*"}, {"127.0.0.1"});
  {
    // Blocked address, limit not reached: 11283.
    TWireClient Client(Server.MainPort());
    EXPECT_EQ(Client.Connect().ResultCode, CAIRN_REMOTEADDRESSBLOCK);
    EXPECT_TRUE(Client.ClosedByServer());
  }
  // First can log in only while its address is allowed. The block comes back after that, and
  // First's session stays and fills the limit.
  Configure(Admin, false, 1, {"127.0.0.*"}, {});
  auto First = LoggedIn("Admin", testing::TestAdminPassword);
  Configure(Admin, false, 1, {"*"}, {"127.0.0.1"});
  {
    // Limit reached and address blocked: the limit is told.
    TWireClient Client(Server.MainPort());
    EXPECT_EQ(Client.Connect().ResultCode, CAIRN_REMOTEMAXCONNECT);
  }
  // The block has to go before the loop, so that the limit is the one thing left that can refuse a
  // client.
  Configure(Admin, false, 1, {"*"}, {});
  // The first client's session dies with its connection: it no longer counts.
  First->Close();
  TWireReply Reply;
  // The server notices the closed connection in its own time, so the handshake is tried up to 100
  // times, 20 ms apart. A new client is needed for each try because a refused one is closed.
  for (int32_t Try = 0; Try < 100; ++Try) {
    TWireClient Client(Server.MainPort());
    Reply = Client.Connect();
    if (Reply.ResultCode == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(Reply.ResultCode, 0);
  EXPECT_TRUE(Server.WaitForOutput("Connection rejected, address is blocked"));
  EXPECT_TRUE(Server.WaitForOutput("Connection rejected, max connections reached"));
}

TEST_F(FrontDoor, TheConnectReplyGrowsWithTheClientsVersion) {
  StartServer();
  // The build number comes in at 4.23 and the unique ID at 4.38; the first row lies just below the
  // build number's version.
  struct TCase {
    int64_t Version;
    bool Build, UniqueID;
  } const Cases[] = {{42200, false, false}, {42300, true, false}, {43800, true, true}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Version);
    TWireClient Client(Server.MainPort(), Case.Version);
    const TWireReply Reply = Client.Connect();
    ASSERT_EQ(Reply.ResultCode, 0);
    testing::TReplyItems R = Reply.Reader();
    EXPECT_GT(R.UnpackInt32(), 0);
    // The server tells its own version here, whatever version the client gave.
    EXPECT_EQ(R.UnpackInt64(), 45000);
    if (Case.Build) {
      EXPECT_EQ(R.UnpackInt32(), 5);
    }
    EXPECT_EQ(R.UnpackString(), "CairnVCLSTD");
    if (Case.UniqueID) {
      const std::string ID = R.UnpackString();
      // Two braces, 32 digits and 4 hyphens make 38 characters.
      EXPECT_EQ(ID.size(), 38u);
      EXPECT_EQ(ID.front(), '{');
    }
    // Nothing may be left over: an older client must not be sent items that it does not know.
    EXPECT_EQ(R.Remaining(), 0u);
  }
}

TEST_F(FrontDoor, APingIsNotAnsweredAndRequestsBeforeLoginGetInvalidRequest) {
  StartServer();
  TWireClient Client(Server.MainPort());
  ASSERT_EQ(Client.Connect().ResultCode, 0);
  // Sent without waiting for a reply, as Call would wait for one that never comes. Were the ping
  // answered, the next Call would take that answer for its own.
  Client.Send(Request(REQUEST_PING));
  // The next reply is the one to the next request: the ping had none.
  const TWireReply Reply = Client.Call(REQUEST_GETSERVERNAME);
  EXPECT_EQ(Reply.ResultCode, CAIRN_REMOTEINVREQUEST);
  for (const uint16_t Code : {REQUEST_GETDBNAMES, REQUEST_OPENDATADIR, REQUEST_SESSIONPARAMS})
    EXPECT_EQ(Client.Call(Code).ResultCode, CAIRN_REMOTEINVREQUEST) << Code;
  // The error context: eight texts, and the line and column for clients from 4.09.
  for (const int64_t Version : {40800, 40900}) {
    // 4.08 and 4.09 lie on either side of the change. The check for remaining bytes shows that the
    // older client gets the eight texts and nothing after them.
    TWireClient Versioned(Server.MainPort(), Version);
    ASSERT_EQ(Versioned.Connect().ResultCode, 0);
    testing::TReplyItems Context = Versioned.Call(REQUEST_GETDBNAMES).Reader();
    for (int32_t I = 0; I < 8; ++I) Context.UnpackString();
    if (Version >= 40900) {
      EXPECT_EQ(Context.UnpackInt32(), 0);
      EXPECT_EQ(Context.UnpackInt32(), 0);
    }
    EXPECT_EQ(Context.Remaining(), 0u) << Version;
  }
  // And before any handshake, there is no session at all.
  TWireClient Bare(Server.MainPort());
  // The connection is answered with a code although no handshake was made on it, so a missing
  // session is an ordinary refusal here.
  EXPECT_EQ(Bare.Call(REQUEST_GETSERVERNAME).ResultCode, CAIRN_REMOTEINVREQUEST);
}

TEST_F(FrontDoor, TheFirstExchangeIsPlainTheRestEncryptedAndRepliesFollowTheCompressionRule) {
  StartServer();
  auto Admin = Administrator();  // encrypted: the login and GETCONFIG below are enciphered
  // A long address list makes the configuration reply larger than 1,024 bytes.
  std::vector<std::string> Patterns(60, std::string(20, '*'));
  // Sixty patterns of 20 characters are 1,200 bytes of text alone, past the 1,024 limit. A pattern
  // of asterisks matches any address, so the client Main below is still let in.
  Configure(Admin, false, 5, Patterns, {});
  Admin->SetCompression(6);
  // The server name fits the smallest class: a text is 4 bytes of length and its characters, so
  // DAZORO takes 4 + 6 = 10 bytes. Only the largest reply carries the level set above, 6.
  struct TCase {
    uint16_t Code;
    uint8_t Compression;
  } const Cases[] = {
      {REQUEST_GETSERVERNAME, 60},  // at most 16 bytes: plain
      {REQUEST_GETLOGRECORD, 61},   // up to 1,024 bytes: level 1
      {REQUEST_GETCONFIG, 6},       // larger: the level asked for
  };
  for (const TCase& Case : Cases) {
    const TWireReply Reply = Admin->Call(Case.Code, [&](TCairnRequestBuilder& R) {
      // Of the three requests only this one takes a parameter.
      if (Case.Code == REQUEST_GETLOGRECORD) R.PackInt32(1);
    });
    EXPECT_EQ(Reply.ResultCode, 0) << Case.Code;
    EXPECT_EQ(Reply.Compression, Case.Compression) << Case.Code;
  }
  testing::TReplyItems Config = Admin->Call(REQUEST_GETCONFIG).Reader();
  // The six values before the folder are the deny flag and the five numbers that Configure packed.
  // After the folder comes the authorized list.
  for (int32_t I = 0; I < 6; ++I) Config.Skip();
  Config.UnpackString();
  EXPECT_EQ(ListOf(Config), Patterns);

  // A ping ahead of the handshake leaves it the connection's first exchange, still plain.
  TWireClient Main(Server.MainPort());
  // If the server counted the ping as the first exchange, it would expect the handshake enciphered
  // and could not read it. The login and the server name after it show that both sides switched at
  // the same point.
  Main.Send(Request(REQUEST_PING));
  ASSERT_EQ(Main.Connect(true).ResultCode, 0);
  ASSERT_EQ(Main.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  EXPECT_EQ(Main.Call(REQUEST_GETSERVERNAME).Reader().UnpackString(), "DAZORO");

  // A request sent plain on an encrypted connection does not read: the connection closes.
  TCairnOutgoingMessage Plain;
  // Options left as they are give a plain frame.
  TCairnMessageOptions Options;
  const TCairnRequestBuilder Name = Request(REQUEST_GETSERVERNAME);
  Plain.Frame(Name.RequestCode(), Name.Parameters(), Options);
  // SendRaw puts the bytes on the connection as they are, past the encryption that Call applies.
  // This stands last because it costs Admin its connection.
  Admin->SendRaw(Plain.Bytes());
  EXPECT_TRUE(Admin->ClosedByServer());
}

// ---- Login

TEST_F(FrontDoor, LoginRefusesWrongPasswordsAndKeepsTheConnection) {
  StartServer();
  auto Admin = Administrator();
  AddUser(Admin, "Jones", "Soup4All");
  TWireClient Client(Server.MainPort());
  ASSERT_EQ(Client.Connect().ResultCode, 0);
  // The password differs in case only and is refused. The next line shows that an unknown user
  // gets the same code, so the reply does not tell which of the two was wrong.
  EXPECT_EQ(Client.Login("Jones", "soup4all").ResultCode, CAIRN_REMOTEINVLOGIN);
  EXPECT_EQ(Client.Login("Smith", "Soup4All").ResultCode, CAIRN_REMOTEINVLOGIN);
  // A block whose length points past its end is refused before anything is copied.
  const std::vector<uint8_t> Broken{200, 'J', 'o', 0, 0, 0, 0, 0};
  // The block is sealed with the server's real key, so it deciphers correctly and the refusal
  // comes from its content. Its first byte claims 200 characters where only 7 bytes follow.
  TCairnCryptoData Cipher = GetEngineManager().CodecHooks().CryptoInit(
      MD5DigestOfString(testing::TestEncryptionPassword));
  // Encrypt works in place, so it is given a copy.
  std::vector<uint8_t> Sealed = Broken;
  GetEngineManager().CodecHooks().Encrypt(Cipher, Sealed);
  EXPECT_EQ(Client
                .Call(REQUEST_LOGIN,
                      [&](TCairnRequestBuilder& R) {
                        R.PackInt32(static_cast<int32_t>(Sealed.size()));
                        R.Pack(Sealed);
                      })
                .ResultCode,
            CAIRN_REMOTEINVLOGIN);
  // The same client gets in after three refusals: a failed login costs neither the connection nor
  // the session.
  ASSERT_EQ(Client.Login("Jones", "Soup4All").ResultCode, 0);
  testing::TReplyItems Name = Client.Call(REQUEST_GETSERVERNAME).Reader();
  EXPECT_EQ(Name.UnpackString(), "DAZORO");
  // One user per session.
  EXPECT_EQ(Client.Login("Jones", "Soup4All").ResultCode, CAIRN_REMOTEINVREQUEST);

  // Denied logins: refused before the password is even looked at.
  Configure(Admin, true, 5, {"*"}, {});
  TWireClient Late(Server.MainPort());
  ASSERT_EQ(Late.Connect().ResultCode, 0);
  // The password is right and the handshake was accepted; the denial comes at the login.
  EXPECT_EQ(Late.Login("Jones", "Soup4All").ResultCode, CAIRN_REMOTENOLOGIN);
  EXPECT_TRUE(Server.WaitForOutput("Invalid login [user Jones]"));
  EXPECT_TRUE(Server.WaitForOutput("Login denied [user Jones]"));
  // Taken only after both refusals have been logged, so that the searches cover them. Both
  // spellings are looked for, because a wrong password must not be logged any more than the right
  // one.
  const std::string Output = Server.Output();
  EXPECT_EQ(Output.find("Soup4All"), std::string::npos);
  EXPECT_EQ(Output.find("soup4all"), std::string::npos);
}

TEST_F(FrontDoor, CodesTheMainListenerDoesNotServeGetInvalidRequest) {
  StartServer();
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  // The user is an administrator, so it is the listener that refuses these codes and not a lack of
  // rights. The casts give the braced list a single element type, without which the loop does not
  // compile.
  for (const uint16_t Code :
       {REQUEST_GETFILTEROPTIMIZELEVEL, REQUEST_CALLBACKRESPONSE, REQUEST_GETSESSIONS,
        REQUEST_GETUSERNAMES, REQUEST_ADDUSER, REQUEST_STOPSERVER, uint16_t{2}, uint16_t{9999}}) {
    const TWireReply Reply = Client->Call(Code);
    EXPECT_EQ(Reply.ResultCode, CAIRN_REMOTEINVREQUEST) << Code;
  }
  // A served request naming a cursor the client does not have is refused the same way.
  const TWireReply Cursor =
      Client->Call(REQUEST_UPGRADETABLE, [](TCairnRequestBuilder& R) { R.PackInt32(1); });
  EXPECT_EQ(Cursor.ResultCode, CAIRN_REMOTEINVREQUEST);
  // The connection serves on.
  EXPECT_EQ(Client->Call(REQUEST_GETSERVERDESC).ResultCode, 0);
}

// ---- The main listener's own requests

TEST_F(FrontDoor, DatabaseListsAndDatabaseUsersFollowTheUsersRights) {
  StartServer();
  auto Admin = Administrator();
  std::filesystem::create_directories(Dir.Path() + "archive");
  ASSERT_EQ(Admin
                ->Call(REQUEST_ADDDB,
                       [&](TCairnRequestBuilder& R) {
                         R.PackString("Archive");
                         R.PackString("");
                         R.PackString(Dir.Path() + "archive");
                       })
                .ResultCode,
            0);
  AddUser(Admin, "Reader", "pages");
  // Reader gets a right on Meals and none on Archive or on the procedure added next. The lists
  // below must leave those two out.
  Grant(Admin, "Meals", "Read*", RightBit(drRead));
  ASSERT_EQ(Admin
                ->Call(REQUEST_ADDPROC,
                       [](TCairnRequestBuilder& R) {
                         R.PackString("Tally");
                         R.PackString("");
                       })
                .ResultCode,
            0);

  auto Reader = LoggedIn("Reader", "pages");
  testing::TReplyItems Names = Reader->Call(REQUEST_GETDBNAMES).Reader();
  EXPECT_EQ(ListOf(Names), std::vector<std::string>{"Meals"});
  testing::TReplyItems Procedures = Reader->Call(REQUEST_GETPROCNAMES).Reader();
  EXPECT_TRUE(ListOf(Procedures).empty());
  testing::TReplyItems All = Admin->Call(REQUEST_GETDBNAMES).Reader();
  EXPECT_EQ(ListOf(All), (std::vector<std::string>{"Archive", "Meals"}));

  // The question is always put on Reader's connection, whichever user it asks about.
  const auto DatabaseUser = [&](const std::string& Database, const std::string& User) {
    return Reader->Call(REQUEST_GETDBUSER, [&](TCairnRequestBuilder& R) {
      R.PackString(Database);
      R.PackString(User);
    });
  };
  // Matched without regard to case, and found through the pattern "Read*" rather than an entry
  // with this exact name.
  TWireReply Own = DatabaseUser("Meals", "READER");
  ASSERT_EQ(Own.ResultCode, 0);
  EXPECT_EQ(Own.Reader().UnpackInt32(), RightBit(drRead));
  // Admin exists, but a user can ask only about itself. A database without an entry for the user
  // gives the same code, while a database that does not exist gives NODB.
  EXPECT_EQ(DatabaseUser("Meals", "Admin").ResultCode, CAIRN_REMOTENODBUSER);
  EXPECT_EQ(DatabaseUser("Archive", "Reader").ResultCode, CAIRN_REMOTENODBUSER);
  EXPECT_EQ(DatabaseUser("Kitchen", "Reader").ResultCode, CAIRN_REMOTENODB);

  // Opening: a database the user may not read does not exist for the user.
  const auto Open = [&](const std::string& Name) {
    return Reader->Call(REQUEST_OPENDATADIR, [&](TCairnRequestBuilder& R) {
      R.PackString(Name);
      R.PackBoolean(false);
    });
  };
  EXPECT_EQ(Open("Archive").ResultCode, CAIRN_REMOTENODB);
  Dir.WriteFile("meals/Clients.dat", "x");
  // The name is found in another case than "Meals". The one-byte file written before it is enough
  // for the table list, which takes the name from the file and does not need a valid table.
  const TWireReply Meals = Open("meals");
  ASSERT_EQ(Meals.ResultCode, 0);
  testing::TReplyItems Opened = Meals.Reader();
  // The handle comes first in the reply and is what later requests name the database by.
  const int32_t Handle = Opened.UnpackInt32();
  EXPECT_FALSE(Opened.UnpackBoolean());
  testing::TReplyItems Tables =
      Reader->Call(REQUEST_GETTABLENAMES, [&](TCairnRequestBuilder& R) { R.PackInt32(Handle); })
          .Reader();
  EXPECT_EQ(ListOf(Tables), std::vector<std::string>{"Clients"});
  EXPECT_EQ(
      Reader->Call(REQUEST_CLOSEDATADIR, [&](TCairnRequestBuilder& R) { R.PackInt32(Handle); })
          .ResultCode,
      0);
  // A closed database's handle names nothing.
  EXPECT_EQ(
      Reader->Call(REQUEST_GETTABLENAMES, [&](TCairnRequestBuilder& R) { R.PackInt32(Handle); })
          .ResultCode,
      CAIRN_REMOTEINVREQUEST);
}

TEST_F(FrontDoor, UsersChangeTheirOwnPasswordOnly) {
  StartServer();
  auto Admin = Administrator();
  AddUser(Admin, "Jones", "old");
  auto Jones = LoggedIn("Jones", "old");
  const auto Change = [&](const std::string& User) {
    return Jones->Call(REQUEST_CHANGEUSERPASSWORD, [&](TCairnRequestBuilder& R) {
      R.PackString(User);
      R.PackString("new");
    });
  };
  // Admin does exist; for another user's name the answer is the same as for no such user.
  EXPECT_EQ(Change("Admin").ResultCode, CAIRN_REMOTENOUSER);
  // "jones" is the session's own user in another case. The fresh login below, under the stored
  // spelling, proves that the new password is in force.
  EXPECT_EQ(Change("jones").ResultCode, 0);
  TWireClient Again(Server.MainPort());
  ASSERT_EQ(Again.Connect().ResultCode, 0);
  EXPECT_EQ(Again.Login("Jones", "new").ResultCode, 0);
}

TEST_F(FrontDoor, SessionSettingsPasswordsAndTheServersClockAreServed) {
  StartServer();
  auto Client = LoggedIn("Admin", testing::TestAdminPassword);
  const auto Settings = [&](uint8_t LockProtocol) {
    return Client->Call(REQUEST_SESSIONPARAMS, [&](TCairnRequestBuilder& R) {
      R.PackBoolean(true);
      R.PackBoolean(false);
      R.PackByte(15);
      R.PackUInt16(100);
      R.PackByte(LockProtocol);
      R.PackUInt16(20);
    });
  };
  EXPECT_EQ(Settings(1).ResultCode, 0);
  // The lock protocol is the only value that differs from the accepted call. A value out of range
  // gets the same code as items that cannot be read, and the session goes on serving the requests
  // below.
  EXPECT_EQ(Settings(7).ResultCode, CAIRN_UNCOMPRESS);
  EXPECT_EQ(Client->Call(REQUEST_ADDPASSWORD, [](TCairnRequestBuilder& R) { R.PackString("pw"); })
                .ResultCode,
            0);
  EXPECT_EQ(Client->Call(REQUEST_DELPASSWORD, [](TCairnRequestBuilder& R) { R.PackString("pw"); })
                .ResultCode,
            0);
  EXPECT_EQ(Client->Call(REQUEST_DELALLPASSWORDS).ResultCode, 0);
  testing::TReplyItems Description = Client->Call(REQUEST_GETSERVERDESC).Reader();
  EXPECT_EQ(Description.UnpackString(), "Cairn Database Server");
  const double Local = Client->Call(REQUEST_GETDATETIME).Reader().UnpackDouble();
  const double Utc = Client->Call(REQUEST_GETUTCDATETIME).Reader().UnpackDouble();
  // Dates after 2020 and both within a day of each other.
  EXPECT_GT(Local, 43831.0);
  // The values count days. Local time is at most 14 hours from UTC, and 14 / 24 is about 0.58, so
  // 1.0 leaves room for the time between the two calls.
  EXPECT_LT(std::abs(Local - Utc), 1.0);
}

// ---- Reconnection

TEST_F(FrontDoor, AReconnectProvesItsSessionAndFindsItsDatabaseAndTransactionIntact) {
  StartServer();
  auto Admin = Administrator();
  AddUser(Admin, "Jones", "pw");
  Grant(Admin, "Meals", "Jones", RightBit(drRead) | RightBit(drInsert));
  auto First = LoggedIn("Jones", "pw", "KITCHEN1234");
  const TWireReply Opened = First->Call(REQUEST_OPENDATADIR, [](TCairnRequestBuilder& R) {
    R.PackString("Meals");
    R.PackBoolean(false);
  });
  ASSERT_EQ(Opened.ResultCode, 0);
  // The handle belongs to the session, not to the connection, so Start can use it on the first
  // client and on the one that reconnects.
  const int32_t Database = Opened.Reader().UnpackInt32();
  const auto Start = [&](TWireClient& Client) {
    return Client.Call(REQUEST_STARTTRANS, [&](TCairnRequestBuilder& R) {
      R.PackInt32(Database);
      R.PackInt32(0);
    });
  };
  // Left open on purpose: the running transaction is what the reconnection must find.
  ASSERT_EQ(Start(*First).ResultCode, 0);
  // The handle names the session and the unique ID proves the right to it; a reconnection has to
  // present both.
  const int32_t Handle = First->Handle();
  const std::string UniqueID = First->UniqueID();
  First->Close();

  // Another client's process and a guessed identity are refused, leaving the session alone.
  struct TCase {
    int64_t Version;
    std::string ID;
  } const Refused[] = {{45000, "{00000000-0000-0000-0000-000000000000}"},
                       {45000, ""},
                       {43700, ""}};  // a client without unique IDs logs in again
  // These come before the true reconnection, which then shows that no refused attempt harmed the
  // session.
  for (const TCase& Case : Refused) {
    TWireClient Guess(Server.MainPort(), Case.Version);
    EXPECT_EQ(Guess.Reconnect(Handle, Case.ID, false, "KITCHEN1234").ResultCode,
              CAIRN_REMOTECONNECT);
    EXPECT_TRUE(Guess.ClosedByServer());
  }
  TWireClient Again(Server.MainPort());
  ASSERT_EQ(Again.Reconnect(Handle, UniqueID, false, "KITCHEN1234").ResultCode, 0);
  EXPECT_TRUE(Server.WaitForOutput("Re-connection rejected, session not found"));
  EXPECT_TRUE(Server.WaitForOutput("Re-connection accepted"));
  // The transaction is still running and the database still open under its handle.
  EXPECT_EQ(Start(Again).ResultCode, CAIRN_TRANSLOCK);
  EXPECT_EQ(Again
                .Call(REQUEST_COMMITTRANS,
                      [&](TCairnRequestBuilder& R) {
                        R.PackInt32(Database);
                        R.PackBoolean(true);
                        R.PackBoolean(true);
                      })
                .ResultCode,
            0);
  // Starting works again after the commit, so the earlier TRANSLOCK came from the transaction that
  // outlived its connection.
  EXPECT_EQ(Start(Again).ResultCode, 0);
  EXPECT_EQ(
      Again.Call(REQUEST_ROLLBACKTRANS, [&](TCairnRequestBuilder& R) { R.PackInt32(Database); })
          .ResultCode,
      0);
  EXPECT_TRUE(Server.WaitForOutput("Re-connection accepted [user Jones]"));
}

TEST_F(FrontDoor, AReconnectTakingOverALiveConnectionCountsItsUserOnce) {
  StartServer();
  auto Admin = Administrator();
  // One connection at a time for this user.
  ASSERT_EQ(Admin
                ->Call(REQUEST_ADDUSER,
                       [](TCairnRequestBuilder& R) {
                         // Packed by hand because AddUser gives each user ten connections, and
                         // here the last item must be 1.
                         R.PackString("Driver");
                         R.PackString("route");
                         R.PackString("");
                         R.PackBoolean(false);
                         R.PackUInt16(1);
                       })
                .ResultCode,
            0);
  auto First = LoggedIn("Driver", "route", "VAN0001");
  TWireClient Second(Server.MainPort());
  // The handshake is accepted because no user is known yet; the user's own limit is checked at the
  // login.
  ASSERT_EQ(Second.Connect(false, "VAN0002").ResultCode, 0);
  EXPECT_EQ(Second.Login("Driver", "route").ResultCode, CAIRN_REMOTEMAXCONNECT);
  // The old connection is still open: the reconnection takes the session over from it, and the
  // user's one connection moves with it.
  TWireClient Again(Server.MainPort());
  // First is still connected here, so this is a takeover and not the return of a dead session.
  ASSERT_EQ(Again.Reconnect(First->Handle(), First->UniqueID(), false, "VAN0001").ResultCode, 0);
  EXPECT_TRUE(First->ClosedByServer());
  EXPECT_EQ(Again.Call(REQUEST_GETSERVERNAME).ResultCode, 0);
  Again.Close();
  // Once the session is gone for good the user may log in again.
  for (int32_t Try = 0; Try < 100; ++Try) {
    // Had the takeover counted Driver twice, one count would stay behind after Again closes and
    // each login here would be refused. The retries allow for the time the server needs to drop
    // the session.
    TWireClient Later(Server.MainPort());
    ASSERT_EQ(Later.Connect(false, "VAN0003").ResultCode, 0);
    // Success leaves the test here, so the line after the loop is reached only when all tries
    // failed.
    if (Later.Login("Driver", "route").ResultCode == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the user's connection was never given back";
}

// ---- Bad input

TEST_F(FrontDoor, BadMessagesCloseTheConnectionAndBadParametersGiveAnError) {
  StartServer();
  TCairnOutgoingMessage Good;
  const TCairnRequestBuilder Connect = Request(REQUEST_CONNECTPARAMS, [](TCairnRequestBuilder& R) {
    R.PackInt64(45000);
    R.PackBoolean(false);
    R.PackString("WIRETEST1");
    R.PackInt32(1);
  });
  Good.Frame(Connect.RequestCode(), Connect.Parameters(), {});
  // A copy of the correct frame that the cases can change.
  const std::vector<uint8_t> Bytes(Good.Bytes().begin(), Good.Bytes().end());

  // The cases damage three fields: the signature at byte 3, the total length at byte 16 and a
  // block's position at byte 23. A total of 20 is too small because the header itself reaches past
  // byte 23, and 5000 lies far outside this short request.
  struct TCase {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Spoil;
  } const Cases[] = {
      {"wrong signature", [](std::vector<uint8_t>& B) { B[3] ^= 0x55; }},
      {"total under the header", [](std::vector<uint8_t>& B) { PutU32LE(B, 16, 20); }},
      {"total beyond any limit", [](std::vector<uint8_t>& B) { PutU32LE(B, 16, 0x7FFFFFF0); }},
      {"block outside the request", [](std::vector<uint8_t>& B) { PutU32LE(B, 23, 5000); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // Each case starts from the intact bytes, so that it carries one fault only.
    std::vector<uint8_t> Spoilt = Bytes;
    Case.Spoil(Spoilt);
    TWireClient Client(Server.MainPort());
    Client.SendRaw(Spoilt);
    EXPECT_TRUE(Client.ClosedByServer());
  }

  // An item that runs past the request is 15002; after the handshake the connection stays.
  TWireClient Client(Server.MainPort());
  ASSERT_EQ(Client.Connect().ResultCode, 0);
  std::vector<uint8_t> Params;
  Params.resize(4);
  PutU32LE(Params, 0, 1000);  // a text said to be 1,000 bytes long, with none there
  TCairnOutgoingMessage Short;
  // The frame itself is correct and only the item inside is not, so the request is answered
  // instead of ending the connection.
  Short.Frame(REQUEST_LOGIN, Params, {});
  Client.SendRaw(Short.Bytes());
  const std::optional<TWireReply> Reply = Client.Receive();
  ASSERT_TRUE(Reply.has_value());
  EXPECT_EQ(Reply->ResultCode, CAIRN_UNCOMPRESS);
  // INVREQUEST is the usual answer before a login; it shows that the connection is still served
  // and that the broken login let nobody in.
  EXPECT_EQ(Client.Call(REQUEST_GETSERVERNAME).ResultCode, CAIRN_REMOTEINVREQUEST);

  // A handshake whose items run short is answered and the connection closed.
  TWireClient Cut(Server.MainPort());
  const TWireReply CutReply =
      Cut.Call(REQUEST_CONNECTPARAMS, [](TCairnRequestBuilder& R) { R.PackInt64(45000); });
  // Only the version is there; the flag, the process text and the number after it are missing.
  // Without a finished handshake there is no session to keep the connection for.
  EXPECT_EQ(CutReply.ResultCode, CAIRN_UNCOMPRESS);
  EXPECT_TRUE(Cut.ClosedByServer());
}

TEST_F(FrontDoor, ARequestInManySmallPiecesIsAssembled) {
  StartServer();
  TCairnOutgoingMessage Message;
  const TCairnRequestBuilder Connect = Request(REQUEST_CONNECTPARAMS, [](TCairnRequestBuilder& R) {
    R.PackInt64(45000);
    R.PackBoolean(false);
    R.PackString("SLOWSENDER42");
    R.PackInt32(3);
  });
  Message.Frame(Connect.RequestCode(), Connect.Parameters(), {});
  TWireClient Client(Server.MainPort());
  // Pieces of 5 bytes split even the header over several reads, so the server must collect bytes
  // before it can know the total length.
  for (std::size_t At = 0; At < Message.Bytes().size(); At += 5) {
    Client.SendRaw(
        Message.Bytes().subspan(At, std::min<std::size_t>(5, Message.Bytes().size() - At)));
    // The pause keeps the system from joining the pieces into one.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  const std::optional<TWireReply> Reply = Client.Receive();
  ASSERT_TRUE(Reply.has_value());
  EXPECT_EQ(Reply->ResultCode, 0);
}

TEST_F(FrontDoor, AFloodBeyondTheLimitIsRefusedWhileSessionsKeepWorking) {
  StartServer();
  auto Admin = Administrator();
  // Working and the two clients below make three. Admin is on the administration listener and
  // takes no place.
  Configure(Admin, false, 3, {"*"}, {});
  auto Working = LoggedIn("Admin", testing::TestAdminPassword);
  // Holds the clients to the end of the test; a closed one would free its place and let a flood
  // client in.
  std::vector<std::unique_ptr<TWireClient>> Connected;
  // The limit counts logged-in sessions: with these two it is reached.
  for (int32_t I = 0; I < 2; ++I) {
    Connected.push_back(std::make_unique<TWireClient>(Server.MainPort()));
    ASSERT_EQ(Connected.back()->Connect().ResultCode, 0);
    ASSERT_EQ(Connected.back()->Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  }
  std::vector<std::thread> Flood;
  // Atomic because forty threads add to it. The threads use it by reference, so they are joined
  // before it is read.
  std::atomic<int32_t> Refused{0};
  for (int32_t I = 0; I < 40; ++I)
    Flood.emplace_back([&] {
      TWireClient Client(Server.MainPort());
      if (Client.Connect().ResultCode == CAIRN_REMOTEMAXCONNECT) ++Refused;
    });
  // The working session is served all the while.
  for (int32_t I = 0; I < 20; ++I) EXPECT_EQ(Working->Call(REQUEST_GETSERVERNAME).ResultCode, 0);
  for (std::thread& T : Flood) T.join();
  // The limit was reached before the first thread started, so not one of the forty may get
  // through.
  EXPECT_EQ(Refused, 40);
  for (auto& Client : Connected) EXPECT_EQ(Client->Call(REQUEST_GETSERVERNAME).ResultCode, 0);
  EXPECT_EQ(Working->Call(REQUEST_GETSERVERNAME).ResultCode, 0);
}

}  // namespace
}  // namespace cairn::server
