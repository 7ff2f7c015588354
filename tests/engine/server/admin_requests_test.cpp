// The administration listener of a child server: who gets in, and every request of its table.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "engine/storage/database_rights.h"
#include "engine/storage/errors.h"
#include "engine/storage/request_codes.h"
#include "engine/storage/server_services.h"
#include "tests/engine/server/wire_test_helpers.h"

namespace cairn::server {
namespace {

using testing::ListOf;
using testing::TReplyItems;
using testing::TWireClient;
using testing::TWireFixture;
using testing::TWireReply;

using TPack = std::function<void(TCairnRequestBuilder&)>;

// Returns a packer that writes the strings in the given order. The values are moved into the
// lambda because it runs later, inside the client's call, when the caller's vector may be gone.
TPack Texts(std::vector<std::string> Values) {
  return [Values = std::move(Values)](TCairnRequestBuilder& R) {
    for (const std::string& V : Values) R.PackString(V);
  };
}

// Like Texts, followed by the rights as one 32-bit integer, the layout shared by the requests that
// add or modify a user pattern of a database or a procedure.
TPack TextsAndRights(std::vector<std::string> Values, int32_t Rights) {
  return [Values = std::move(Values), Rights](TCairnRequestBuilder& R) {
    for (const std::string& V : Values) R.PackString(V);
    R.PackInt32(Rights);
  };
}

// The field order is the wire order for adding and modifying a user. REQUEST_GETUSER answers with
// the same fields minus the name, which is how the test below reads them back. Capturing by value
// keeps the strings alive until the packer runs.
TPack User(const std::string& Name, const std::string& Password, bool Administrator) {
  return [=](TCairnRequestBuilder& R) {
    R.PackString(Name);
    R.PackString(Password);
    R.PackString("Kitchen staff");
    R.PackBoolean(Administrator);
    R.PackUInt16(3);
  };
}

// Packs a whole event, for adding as well as modifying. Interval is the one value besides the name
// that callers vary: 0 when adding and 15 when modifying, so reading back 15 proves that the
// change was stored.
TPack Event(const std::string& Name, uint16_t Interval) {
  return [=](TCairnRequestBuilder& R) {
    R.PackString(Name);
    R.PackString("Nightly tally");
    R.PackByte(2);  // daily
    R.PackDouble(45000);
    R.PackDouble(46000);
    R.PackDouble(2.0 / 24);
    R.PackDouble(3.0 / 24);
    R.PackUInt16(Interval);
    // Seven bytes with no count in front, so the reader must unpack an array of exactly this size
    // or every later field shifts.
    const std::array<uint8_t, 7> Days{1, 1, 1, 1, 1, 0, 0};
    R.Pack(Days);
    R.PackByte(0);
    R.PackByte(6);
    // All twelve entries start at zero and just the last is set, which is the one checked after
    // reading back.
    std::array<uint8_t, 12> Months{};
    Months[11] = 1;
    R.Pack(Months);
  };
}

TPack Integer(int32_t Value) {
  return [=](TCairnRequestBuilder& R) { R.PackInt32(Value); };
}

class AdminRequests : public TWireFixture {
 protected:
  // Sends a request and keeps nothing but its result code. Without a packer the request goes out
  // with no parameters, as for REQUEST_GETUSERNAMES or REQUEST_STOPSERVER.
  uint16_t Code(TWireClient& Admin, uint16_t Request, const TPack& Pack = {}) {
    return Admin.Call(Request, Pack).ResultCode;
  }
};

TEST_F(AdminRequests, OnlyEncryptedConnectionsAndAdministratorsGetIn) {
  StartServer();
  {
    // A connection without encryption still receives a reply carrying the reason before the server
    // closes it.
    TWireClient Plain(Server.AdminPort());
    EXPECT_EQ(Plain.Connect(false).ResultCode, CAIRN_REMOTEENCRYPTREQ);
    EXPECT_TRUE(Plain.ClosedByServer());
    // The second argument is the version the client claims: 50000 is turned away, while 40100
    // below is accepted.
    TWireClient Future(Server.AdminPort(), 50000);
    EXPECT_EQ(Future.Connect(true).ResultCode, CAIRN_REMOTEVERSION);
    TWireClient Old(Server.AdminPort(), 40100);
    EXPECT_EQ(Old.Connect(true).ResultCode, 0);
  }
  auto Admin = Administrator();
  // An ordinary user is needed to tell a correct login without administrator rights from a wrong
  // password.
  ASSERT_EQ(Code(*Admin, REQUEST_ADDUSER, User("Cook", "stew", false)), 0);

  TWireClient Cook(Server.AdminPort());
  ASSERT_EQ(Cook.Connect(true).ResultCode, 0);
  // The connection is accepted but not logged in yet, so even a request this listener does serve
  // is refused as invalid.
  EXPECT_EQ(Code(Cook, REQUEST_GETUSERNAMES), CAIRN_REMOTEINVREQUEST);
  // The password is right, so the code says that the user is no administrator. The wrong password
  // on the next line gives a different code.
  EXPECT_EQ(Cook.Login("Cook", "stew").ResultCode, CAIRN_REMOTENOTADMIN);
  EXPECT_EQ(Cook.Login("Admin", "wrong").ResultCode, CAIRN_REMOTEINVLOGIN);
  // The same connection may try again.
  ASSERT_EQ(Cook.Login("Admin", testing::TestAdminPassword).ResultCode, 0);
  EXPECT_EQ(Code(Cook, REQUEST_GETUSERNAMES), 0);
  // Data requests of the main listener are not served here.
  for (const uint16_t Data : {REQUEST_OPENDATADIR, REQUEST_GETCURRECORD, REQUEST_GETTABLENAMES})
    EXPECT_EQ(Code(Cook, Data), CAIRN_REMOTEINVREQUEST) << Data;
  // Session parameters are accepted here, unlike the data requests above.
  EXPECT_EQ(Code(Cook, REQUEST_SESSIONPARAMS, [](TCairnRequestBuilder& R) { R.PackByte(1); }), 0);

  // A reconnection must be encrypted too.
  const int32_t Handle = Cook.Handle();
  const std::string UniqueID = Cook.UniqueID();
  Cook.Close();
  TWireClient PlainAgain(Server.AdminPort());
  EXPECT_EQ(PlainAgain.Reconnect(Handle, UniqueID, false).ResultCode, CAIRN_REMOTEENCRYPTREQ);
  TWireClient Again(Server.AdminPort());
  // No login follows the reconnection, yet the next request succeeds, so the session kept its
  // administrator. The refused plain attempt just before used the same handle and ID and did not
  // end the session.
  ASSERT_EQ(Again.Reconnect(Handle, UniqueID, true).ResultCode, 0);
  EXPECT_EQ(Code(Again, REQUEST_GETUSERNAMES), 0);
  // Each step is logged in the administration listener's words.
  for (const char* Text : {"Admin connection rejected, encrypted connection required",
                           "Admin connection rejected, incorrect client version",
                           "Admin connection accepted", "Invalid admin login", "Admin login",
                           "Admin re-connection rejected, encrypted connection required",
                           "Admin re-connection accepted"})
    EXPECT_TRUE(Server.WaitForOutput(Text)) << Text;
}

// Users, databases and procedures go through the same round: add, add again in another letter
// case, modify, address an unknown name, read back, delete, and delete once more to see that the
// entry is gone. The steps build on each other, so their order matters.
TEST_F(AdminRequests, UsersDatabasesAndProceduresWithTheirRightsAndErrors) {
  StartServer();
  auto Admin = Administrator();
  TWireClient& A = *Admin;

  // ---- Users
  EXPECT_EQ(Code(A, REQUEST_ADDUSER, User("", "x", false)), CAIRN_REMOTEINVUSER);
  ASSERT_EQ(Code(A, REQUEST_ADDUSER, User("Cook", "stew", false)), 0);
  EXPECT_EQ(Code(A, REQUEST_ADDUSER, User("cook", "stew", false)), CAIRN_REMOTEDUPUSER);
  // An empty password keeps the stored one.
  ASSERT_EQ(Code(A, REQUEST_MODIFYUSER, User("Cook", "", true)), 0);
  // Modifying an unknown name is an error and does not create the user, as the list of names below
  // confirms.
  EXPECT_EQ(Code(A, REQUEST_MODIFYUSER, User("Baker", "", true)), CAIRN_REMOTENOUSER);
  TReplyItems Names = A.Call(REQUEST_GETUSERNAMES).Reader();
  EXPECT_EQ(ListOf(Names), (std::vector<std::string>{"Admin", "Cook"}));
  // The name is asked for in capitals and still finds Cook.
  const TWireReply Cook = A.Call(REQUEST_GETUSER, Texts({"COOK"}));
  ASSERT_EQ(Cook.ResultCode, 0);
  TReplyItems CookItems = Cook.Reader();
  EXPECT_EQ(CookItems.UnpackString(), "");  // never the password
  EXPECT_EQ(CookItems.UnpackString(), "Kitchen staff");
  // Cook was added with false, so this true comes from the modification that carried the empty
  // password.
  EXPECT_TRUE(CookItems.UnpackBoolean());
  EXPECT_EQ(CookItems.UnpackUInt16(), 3);
  EXPECT_EQ(Code(A, REQUEST_GETUSER, Texts({"Baker"})), CAIRN_REMOTENOUSER);

  // ---- Databases
  std::filesystem::create_directories(Dir.Path() + "archive");
  // The folder exists, so the three refusals that follow are due to the names: two that are not
  // allowed and an empty one.
  const std::string Archive = Dir.Path() + "archive";
  EXPECT_EQ(Code(A, REQUEST_ADDDB, Texts({"memory", "", Archive})), CAIRN_REMOTEINVDB);
  EXPECT_EQ(Code(A, REQUEST_ADDDB, Texts({"Remote_Query", "", Archive})), CAIRN_REMOTEINVDB);
  EXPECT_EQ(Code(A, REQUEST_ADDDB, Texts({"", "", Archive})), CAIRN_REMOTEINVDB);
  ASSERT_EQ(Code(A, REQUEST_ADDDB, Texts({"Archive", "Old rows", Archive})), 0);
  EXPECT_EQ(Code(A, REQUEST_ADDDB, Texts({"ARCHIVE", "", Archive})), CAIRN_REMOTEDUPDB);
  ASSERT_EQ(Code(A, REQUEST_MODIFYDB, Texts({"Archive", "Older rows", Archive})), 0);
  EXPECT_EQ(Code(A, REQUEST_MODIFYDB, Texts({"Pantry", "", Archive})), CAIRN_REMOTENODB);
  // The reply gives the description, then a second string that is checked just for not being
  // empty.
  const TWireReply Got = A.Call(REQUEST_GETDB, Texts({"Archive"}));
  ASSERT_EQ(Got.ResultCode, 0);
  TReplyItems GotItems = Got.Reader();
  EXPECT_EQ(GotItems.UnpackString(), "Older rows");
  EXPECT_FALSE(GotItems.UnpackString().empty());
  TReplyItems Databases = A.Call(REQUEST_GETDBNAMES).Reader();
  // Meals was there from the start and Archive was added later, so the expected order is not the
  // order of adding.
  EXPECT_EQ(ListOf(Databases), (std::vector<std::string>{"Archive", "Meals"}));

  // A blank counts as no name at all. The next line uses a usable pattern with an unknown
  // database, which gives a different code.
  EXPECT_EQ(Code(A, REQUEST_ADDDBUSER, TextsAndRights({"Archive", " "}, 1)), CAIRN_REMOTEINVDBUSER);
  EXPECT_EQ(Code(A, REQUEST_ADDDBUSER, TextsAndRights({"Pantry", "C*"}, 1)), CAIRN_REMOTENODB);
  ASSERT_EQ(Code(A, REQUEST_ADDDBUSER, TextsAndRights({"Archive", "C*"}, RightBit(drRead))), 0);
  EXPECT_EQ(Code(A, REQUEST_ADDDBUSER, TextsAndRights({"Archive", "c*"}, 1)),
            CAIRN_REMOTEDUPDBUSER);
  // The pattern was added with the read right alone. Reading back this exact sum shows that
  // modifying replaced the stored number.
  const int32_t Rights = RightBit(drRead) | RightBit(drBackup);
  ASSERT_EQ(Code(A, REQUEST_MODIFYDBUSER, TextsAndRights({"Archive", "C*"}, Rights)), 0);
  // Z* is not stored. The pattern itself is the key here, so a request must give it as it was
  // added, apart from letter case.
  EXPECT_EQ(Code(A, REQUEST_MODIFYDBUSER, TextsAndRights({"Archive", "Z*"}, 1)),
            CAIRN_REMOTENODBUSER);
  const TWireReply DbUser = A.Call(REQUEST_GETDBUSER, Texts({"Archive", "C*"}));
  ASSERT_EQ(DbUser.ResultCode, 0);
  EXPECT_EQ(DbUser.Reader().UnpackInt32(), Rights);
  TReplyItems Patterns = A.Call(REQUEST_GETDBUSERNAMES, Texts({"Archive"})).Reader();
  EXPECT_EQ(ListOf(Patterns), std::vector<std::string>{"C*"});
  EXPECT_EQ(Code(A, REQUEST_GETDBUSERNAMES, Texts({"Pantry"})), CAIRN_REMOTENODB);
  // The second deletion has to fail with the code for an unknown entry, which shows that the first
  // one took effect.
  ASSERT_EQ(Code(A, REQUEST_DELETEDBUSER, Texts({"Archive", "C*"})), 0);
  EXPECT_EQ(Code(A, REQUEST_DELETEDBUSER, Texts({"Archive", "C*"})), CAIRN_REMOTENODBUSER);
  ASSERT_EQ(Code(A, REQUEST_DELETEDB, Texts({"Archive"})), 0);
  EXPECT_EQ(Code(A, REQUEST_DELETEDB, Texts({"Archive"})), CAIRN_REMOTENODB);

  // ---- Procedures
  EXPECT_EQ(Code(A, REQUEST_ADDPROC, Texts({"", ""})), 11299);
  // The results in this part are written as numbers, and the requests show their meaning: 11299
  // for an empty procedure name, 11300 for an unknown one and 11301 for a duplicate; 11302, 11303
  // and 11304 say the same of its users.
  ASSERT_EQ(Code(A, REQUEST_ADDPROC, Texts({"Tally", "Counts meals"})), 0);
  EXPECT_EQ(Code(A, REQUEST_ADDPROC, Texts({"TALLY", ""})), 11301);
  ASSERT_EQ(Code(A, REQUEST_MODIFYPROC, Texts({"Tally", "Counts every meal"})), 0);
  EXPECT_EQ(Code(A, REQUEST_MODIFYPROC, Texts({"Sum", ""})), 11300);
  TReplyItems Description = A.Call(REQUEST_GETPROC, Texts({"tally"})).Reader();
  EXPECT_EQ(Description.UnpackString(), "Counts every meal");
  EXPECT_EQ(Code(A, REQUEST_ADDPROCUSER, TextsAndRights({"Tally", ""}, 1)), 11302);
  ASSERT_EQ(Code(A, REQUEST_ADDPROCUSER, TextsAndRights({"Tally", "*"}, 1)), 0);
  EXPECT_EQ(Code(A, REQUEST_ADDPROCUSER, TextsAndRights({"Tally", "*"}, 1)), 11304);
  // Rights of 0 are stored and can be read back, so such an entry differs from an absent one. It
  // also prepares the listing below: the sole pattern now grants nothing, and the administrator
  // must see Tally all the same.
  ASSERT_EQ(Code(A, REQUEST_MODIFYPROCUSER, TextsAndRights({"Tally", "*"}, 0)), 0);
  EXPECT_EQ(Code(A, REQUEST_MODIFYPROCUSER, TextsAndRights({"Tally", "Z"}, 0)), 11303);
  EXPECT_EQ(A.Call(REQUEST_GETPROCUSER, Texts({"Tally", "*"})).Reader().UnpackInt32(), 0);
  TReplyItems ProcPatterns = A.Call(REQUEST_GETPROCUSERNAMES, Texts({"Tally"})).Reader();
  EXPECT_EQ(ListOf(ProcPatterns), std::vector<std::string>{"*"});
  // An administrator may run every procedure.
  TReplyItems Procedures = A.Call(REQUEST_GETPROCNAMES).Reader();
  EXPECT_EQ(ListOf(Procedures), std::vector<std::string>{"Tally"});
  ASSERT_EQ(Code(A, REQUEST_DELETEPROCUSER, Texts({"Tally", "*"})), 0);
  EXPECT_EQ(Code(A, REQUEST_DELETEPROCUSER, Texts({"Tally", "*"})), 11303);
  ASSERT_EQ(Code(A, REQUEST_DELETEPROC, Texts({"Tally"})), 0);
  EXPECT_EQ(Code(A, REQUEST_GETPROC, Texts({"Tally"})), 11300);

  ASSERT_EQ(Code(A, REQUEST_DELETEUSER, Texts({"Cook"})), 0);
  EXPECT_EQ(Code(A, REQUEST_DELETEUSER, Texts({"Cook"})), CAIRN_REMOTENOUSER);
  // An error reply carries the names concerned in its context.
  const TWireReply Missing = A.Call(REQUEST_GETUSER, Texts({"Baker"}));
  EXPECT_EQ(Missing.Reader().UnpackString(), "Baker");
}

TEST_F(AdminRequests, EventsSettingsTheLogAndTheServersState) {
  StartServer();
  auto Admin = Administrator();
  TWireClient& A = *Admin;

  // ---- Scheduled events
  EXPECT_EQ(Code(A, REQUEST_ADDEVENT, Event("", 0)), 11305);
  // Added with interval 0 and modified to 15 below; the duplicate differs in letter case alone.
  ASSERT_EQ(Code(A, REQUEST_ADDEVENT, Event("Tally", 0)), 0);
  EXPECT_EQ(Code(A, REQUEST_ADDEVENT, Event("tally", 0)), 11307);
  ASSERT_EQ(Code(A, REQUEST_MODIFYEVENT, Event("Tally", 15)), 0);
  EXPECT_EQ(Code(A, REQUEST_MODIFYEVENT, Event("Count", 15)), 11306);
  TReplyItems Events = A.Call(REQUEST_GETEVENTNAMES).Reader();
  EXPECT_EQ(ListOf(Events), std::vector<std::string>{"Tally"});
  const TWireReply Got = A.Call(REQUEST_GETEVENT, Texts({"Tally"}));
  ASSERT_EQ(Got.ResultCode, 0);
  // The fields come back in the order in which Event packs them, without the name and with one
  // more number at the end. Each call moves the reader on, so none may be left out or swapped.
  TReplyItems E = Got.Reader();
  EXPECT_EQ(E.UnpackString(), "Nightly tally");
  EXPECT_EQ(E.UnpackByte(), 2);
  EXPECT_EQ(E.UnpackDouble(), 45000);
  EXPECT_EQ(E.UnpackDouble(), 46000);
  // The whole numbers above are exact in a double. These fractions are compared with a tolerance
  // of a few units in the last place.
  EXPECT_DOUBLE_EQ(E.UnpackDouble(), 2.0 / 24);
  EXPECT_DOUBLE_EQ(E.UnpackDouble(), 3.0 / 24);
  EXPECT_EQ(E.UnpackUInt16(), 15);
  std::array<uint8_t, 7> Days{};
  E.Unpack(Days);
  EXPECT_EQ(Days, (std::array<uint8_t, 7>{1, 1, 1, 1, 1, 0, 0}));
  EXPECT_EQ(E.UnpackByte(), 0);
  EXPECT_EQ(E.UnpackByte(), 6);
  std::array<uint8_t, 12> Months{};
  E.Unpack(Months);
  EXPECT_EQ(Months[11], 1);
  EXPECT_EQ(E.UnpackDouble(), 0);  // never run
  ASSERT_EQ(Code(A, REQUEST_DELETEEVENT, Texts({"Tally"})), 0);
  EXPECT_EQ(Code(A, REQUEST_GETEVENT, Texts({"Tally"})), 11306);

  // ---- Settings: a time-out below 60 seconds is stored as 60.
  ASSERT_EQ(Code(A, REQUEST_MODIFYCONFIG,
                 [&](TCairnRequestBuilder& R) {
                   // The order here is the one REQUEST_GETCONFIG answers in: a flag, five 16-bit
                   // numbers, a folder and two address lists.
                   R.PackBoolean(true);
                   R.PackUInt16(7);
                   R.PackUInt16(10);
                   R.PackUInt16(45);
                   R.PackUInt16(600);
                   R.PackUInt16(3);
                   R.PackString(Dir.Path() + "scratch");
                   // A list is sent as its count followed by that many strings: 2 and two
                   // patterns, then 1 and one. ListOf reads the same form.
                   R.PackInt32(2);
                   R.PackString("127.0.0.*");
                   R.PackString("10.*");
                   R.PackInt32(1);
                   R.PackString("10.0.0.66");
                 }),
            0);
  TReplyItems Config = A.Call(REQUEST_GETCONFIG).Reader();
  EXPECT_TRUE(Config.UnpackBoolean());
  EXPECT_EQ(Config.UnpackUInt16(), 7);
  // This was sent as 10 and is raised to 60. The next field was sent as 45 and comes back as 45,
  // so the lower limit does not apply to every number here.
  EXPECT_EQ(Config.UnpackUInt16(), 60);
  EXPECT_EQ(Config.UnpackUInt16(), 45);
  EXPECT_EQ(Config.UnpackUInt16(), 600);
  EXPECT_EQ(Config.UnpackUInt16(), 3);
  EXPECT_FALSE(Config.UnpackString().empty());
  // Both lists are taken from the same reader, so the first call must finish before the second can
  // find its own count.
  EXPECT_EQ(ListOf(Config), (std::vector<std::string>{"127.0.0.*", "10.*"}));
  EXPECT_EQ(ListOf(Config), std::vector<std::string>{"10.0.0.66"});
  // A list whose count runs past the request is refused.
  EXPECT_EQ(Code(A, REQUEST_MODIFYCONFIG,
                 [&](TCairnRequestBuilder& R) {
                   R.PackBoolean(false);
                   // The request is well formed up to the first list, whose count then promises a
                   // million strings where none follow. The server has to answer with an error
                   // code and stay usable, since the same connection goes on below.
                   for (int32_t I = 0; I < 5; ++I) R.PackUInt16(60);
                   R.PackString(Dir.Path());
                   R.PackInt32(1000000);
                 }),
            CAIRN_UNCOMPRESS);

  // ---- The server's identity and listeners
  EXPECT_EQ(A.Call(REQUEST_GETSERVERNAME).Reader().UnpackString(), "DAZORO");
  EXPECT_EQ(A.Call(REQUEST_GETSERVERDESC).Reader().UnpackString(), "Cairn Database Server");
  EXPECT_EQ(A.Call(REQUEST_GETMAINPORT).Reader().UnpackInt32(), Server.MainPort());
  EXPECT_EQ(A.Call(REQUEST_GETADMINPORT).Reader().UnpackInt32(), Server.AdminPort());
  EXPECT_EQ(A.Call(REQUEST_GETMAINADDRESS).Reader().UnpackString(), "127.0.0.1");
  EXPECT_EQ(A.Call(REQUEST_GETADMINADDRESS).Reader().UnpackString(), "127.0.0.1");
  EXPECT_EQ(A.Call(REQUEST_GETMAINTHREADCACHESIZE).Reader().UnpackInt32(), 10);
  EXPECT_EQ(A.Call(REQUEST_GETADMINTHREADCACHESIZE).Reader().UnpackInt32(), 1);
  EXPECT_EQ(A.Call(REQUEST_GETMEMORYUSAGE).Reader().UnpackDouble(), 0);
  // Clock readings change from run to run, so they are checked against a lower bound.
  EXPECT_GT(A.Call(REQUEST_GETDATETIME).Reader().UnpackDouble(), 43831.0);
  EXPECT_GT(A.Call(REQUEST_GETUTCDATETIME).Reader().UnpackDouble(), 43831.0);
  // A running main listener reports zero or more; the session test below sees -1 once it is
  // stopped.
  EXPECT_GE(A.Call(REQUEST_GETUPTIME).Reader().UnpackInt64(), 0);

  // ---- The log: counts and records of the host's store.
  const int32_t Count = A.Call(REQUEST_GETLOGCOUNT).Reader().UnpackInt32();
  // Record numbers run from 1 up to and including this count, hence the bounds of the loop below.
  ASSERT_GT(Count, 3);
  std::vector<std::string> Texts;
  for (int32_t N = 1; N <= Count; ++N) {
    std::array<uint8_t, TCairnLogRecord::RecordSize> Bytes{};
    A.Call(REQUEST_GETLOGRECORD, Integer(N)).Reader().Unpack(Bytes);
    Texts.push_back(TCairnLogRecord::Unpack(Bytes).Text);
  }
  // The texts are searched for anywhere in the log, because the test does not rely on their
  // position.
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), "Admin login"), Texts.end());
  EXPECT_NE(std::find(Texts.begin(), Texts.end(), "Admin connection accepted"), Texts.end());
  std::array<uint8_t, TCairnLogRecord::RecordSize> None{};
  // A number well past the end leaves room for records written since the count was read. The reply
  // must still hold a whole record to unpack, and it equals a default one.
  A.Call(REQUEST_GETLOGRECORD, Integer(Count + 100)).Reader().Unpack(None);
  EXPECT_EQ(TCairnLogRecord::Unpack(None), TCairnLogRecord());
}

TEST_F(AdminRequests, ClientSessionsAreListedEndedAndTheMainListenerStopped) {
  StartServer();
  auto Admin = Administrator();
  TWireClient& A = *Admin;
  auto Client = LoggedIn("Admin", testing::TestAdminPassword, "KITCHEN77");
  // Connected but not logged in. It still counts as a client session, which makes two together
  // with Client.
  TWireClient Bare(Server.MainPort());
  ASSERT_EQ(Bare.Connect().ResultCode, 0);

  // Administration sessions are not client sessions.
  EXPECT_EQ(A.Call(REQUEST_GETSESSIONS).Reader().UnpackInt32(), 2);
  EXPECT_EQ(A.Call(REQUEST_GETCONNECTEDSESSIONS).Reader().UnpackInt32(), 2);
  // Sessions are numbered from 1, and Client connected first, so its handle is expected below.
  const TWireReply Info = A.Call(REQUEST_GETSESSIONINFO, Integer(1));
  TReplyItems I = Info.Reader();
  // The leading flag says whether the number named a session. When it is false nothing follows, as
  // the loop below checks with 0 and 3, the numbers just outside the two sessions.
  ASSERT_TRUE(I.UnpackBoolean());
  EXPECT_EQ(I.UnpackInt32(), Client->Handle());
  // The two numbers depend on the moment of the run, so they are tested just for being set.
  EXPECT_GT(I.UnpackDouble(), 0);
  EXPECT_GT(I.UnpackDouble(), 0);
  EXPECT_EQ(I.UnpackString(), "Admin");
  EXPECT_EQ(I.UnpackString(), "127.0.0.1");
  EXPECT_FALSE(I.UnpackBoolean());
  EXPECT_EQ(I.UnpackString(), "127.0.0.1");
  for (const int32_t Number : {0, 3}) {
    TReplyItems Beyond = A.Call(REQUEST_GETSESSIONINFO, Integer(Number)).Reader();
    EXPECT_FALSE(Beyond.UnpackBoolean());
    EXPECT_EQ(Beyond.Remaining(), 0u);
  }

  // Disconnecting leaves a dead session; removing frees it. An administration session's handle
  // is not a client session's.
  EXPECT_FALSE(A.Call(REQUEST_DISCONNECTSESSION, Integer(A.Handle())).Reader().UnpackBoolean());
  EXPECT_TRUE(
      A.Call(REQUEST_DISCONNECTSESSION, Integer(Client->Handle())).Reader().UnpackBoolean());
  EXPECT_TRUE(Client->ClosedByServer());
  // The total stays at 2 while the connected count falls to 1; the difference is the dead session.
  EXPECT_EQ(A.Call(REQUEST_GETSESSIONS).Reader().UnpackInt32(), 2);
  EXPECT_EQ(A.Call(REQUEST_GETCONNECTEDSESSIONS).Reader().UnpackInt32(), 1);
  EXPECT_TRUE(A.Call(REQUEST_REMOVESESSION, Integer(Client->Handle())).Reader().UnpackBoolean());
  // The session is gone after the first removal, so the same handle now finds nothing. The one
  // session left is Bare.
  EXPECT_FALSE(A.Call(REQUEST_REMOVESESSION, Integer(Client->Handle())).Reader().UnpackBoolean());
  EXPECT_EQ(A.Call(REQUEST_GETSESSIONS).Reader().UnpackInt32(), 1);

  // Stopping the main listener ends its connections and its uptime; starting opens it again.
  ASSERT_EQ(Code(A, REQUEST_STOPSERVER), 0);
  // Bare was untouched by the steps above, so its closing is the work of the stop request.
  EXPECT_TRUE(Bare.ClosedByServer());
  // The administration connection outlives the stop and can still ask; -1 stands for a main
  // listener that is not running.
  EXPECT_EQ(A.Call(REQUEST_GETUPTIME).Reader().UnpackInt64(), -1);
  // The client connects in its constructor, so a closed port shows as an exception there.
  EXPECT_THROW(TWireClient(Server.MainPort()), std::exception);
  ASSERT_EQ(Code(A, REQUEST_STARTSERVER), 0);
  EXPECT_GE(A.Call(REQUEST_GETUPTIME).Reader().UnpackInt64(), 0);
  // The port is asked for again instead of taken from Server.MainPort(), so the check also holds
  // if the listener comes back on another one.
  const int32_t Port = A.Call(REQUEST_GETMAINPORT).Reader().UnpackInt32();
  TWireClient Back(Port);
  EXPECT_EQ(Back.Connect().ResultCode, 0);
  // Logging out ends the administration connection without a reply.
  A.Send(testing::Request(REQUEST_LOGOUT));
  // With no reply to wait for, the closed connection is the sign that the logout was handled.
  EXPECT_TRUE(A.ClosedByServer());
}

}  // namespace
}  // namespace cairn::server
