// The administration requests of a remote session on a scripted connection: the bytes each sends
// and how each reads its reply, the version gates, the procedure parameters, damaged replies,
// and a local session that sends nothing.

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "engine/access/remote_admin.h"
#include "engine/storage/request_codes.h"
#include "engine/support/byte_order.h"
#include "engine/support/os_layer.h"
#include "tests/engine/cursor/remote_fixture.h"

namespace cairn {
namespace {

using testing::Packed;
using testing::RemoteErrorOf;
using testing::TFakeRemoteSession;
using testing::TRemoteSessionTest;
using testing::TReplyItems;

// Checks the administration requests of a remote session byte by byte against a scripted server,
// and the values read back from its replies. A test sets the server's version or encryption where
// that matters, scripts a reply, makes the call on Admin and compares the recorded request with
// one packed by hand. Doubles travel as their 64-bit pattern in little-endian order, which this
// helper builds for the replies. Further tests feed damaged replies and ill-fitting inputs, and
// the last one runs on a session without a connection, where nothing may be sent.
std::vector<uint8_t> DoubleItem(double Value) {
  std::vector<uint8_t> bytes(8);
  PutU64LE(bytes, 0, std::bit_cast<uint64_t>(Value));
  return bytes;
}

class AdminRequests : public TRemoteSessionTest {
 protected:
  // Encryption is on by default because requests that carry a password are refused without it; the
  // test of that refusal turns it off again.
  AdminRequests() : Admin(Session()) { Server->Encrypted = true; }
  TCairnRemoteAdmin Admin;
};

TEST_F(AdminRequests, UserRequestsCarryTheConnectionLimitOnlyFromServer409) {
  const struct {
    int32_t Version;
    bool CarriesLimit;
  } cases[] = {{40800, false}, {40900, true}, {45000, true}};
  for (const auto& c : cases) {
    Server->Version = c.Version;
    Server->Sent.clear();
    TReplyItems reply;
    reply.Text("").Text("Kitchen").Byte(1);
    // The reply has to match the version: an older server sends three items, a newer one a fourth
    // with the limit.
    if (c.CarriesLimit) reply.UInt16(7);
    Server->Reply(reply);
    std::string password = "left";
    std::string description;
    bool administrator = false;
    uint16_t limit = 0;
    Admin.GetRemoteUser("Cook", password, description, administrator, limit);
    // With no limit in the reply the caller gets 100, not the 0 the variable started with.
    EXPECT_EQ(limit, c.CarriesLimit ? 7 : 100) << c.Version;
    EXPECT_EQ(description, "Kitchen");
    EXPECT_TRUE(administrator);
    EXPECT_EQ(password, "");

    Server->Reply();
    Admin.AddRemoteUser("Cook", "stew", "Kitchen", false, 3);
    ASSERT_EQ(Server->Sent.size(), 2u);
    EXPECT_EQ(Server->Sent[0].Code, REQUEST_GETUSER);
    EXPECT_EQ(Server->Sent[0].Parameters,
              Packed([](TCairnRequestBuilder& R) { R.PackString("Cook"); }));
    EXPECT_EQ(Server->Sent[1].Code, REQUEST_ADDUSER);
    EXPECT_EQ(Server->Sent[1].Parameters, Packed([&](TCairnRequestBuilder& R) {
                R.PackString("Cook");
                R.PackString("stew");
                R.PackString("Kitchen");
                R.PackBoolean(false);
                // The field is left out altogether for an older server, not sent as zero.
                if (c.CarriesLimit) R.PackUInt16(3);
              }))
        << c.Version;
  }
}

// The reply does contain a password, but the output comes back empty. The administrator flag
// starts as true, so the false must have been read from the reply, past the password item.
TEST_F(AdminRequests, APasswordSentByAServerIsNeverHandedOut) {
  Server->Reply(TReplyItems().Text("stew").Text("").Byte(0).UInt16(1));
  std::string password;
  std::string description;
  bool administrator = true;
  uint16_t limit = 0;
  Admin.GetRemoteUser("Cook", password, description, administrator, limit);
  EXPECT_EQ(password, "");
  EXPECT_FALSE(administrator);
}

TEST_F(AdminRequests, PasswordsTravelOnlyOverAnEncryptedConnection) {
  Server->Encrypted = false;
  // Both calls fail on this side, before a request goes out, which the empty Sent list below
  // confirms.
  EXPECT_EQ(RemoteErrorOf([&] { Admin.AddRemoteUser("Cook", "stew", "", false, 1); }),
            CAIRN_REMOTEENCRYPTREQ);
  EXPECT_EQ(RemoteErrorOf([&] { Admin.ModifyRemoteUserPassword("Cook", "pie"); }),
            CAIRN_REMOTEENCRYPTREQ);
  EXPECT_TRUE(Server->Sent.empty());
  // A modify without a password carries none, so it may go in clear; the empty field tells the
  // server to keep the stored one.
  Server->Reply();
  Admin.ModifyRemoteUser("Cook", "", "Chef", true, 2);
  ASSERT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_MODIFYUSER);
  EXPECT_EQ(Server->Sent[0].Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackString("Cook");
              R.PackString("");
              R.PackString("Chef");
              R.PackBoolean(true);
              R.PackUInt16(2);
            }));
}

// Each row pairs a call with the request code and the parameter bytes it must produce. The calls
// capture the days, months and address lists by reference, so these are declared before the table
// and must live as long as it does.
TEST_F(AdminRequests, EachRequestSendsItsCodeAndParametersInOrder) {
  const TCairnConfigDays days{true, false, false, false, false, false, true};
  TCairnConfigMonths months{};
  months[11] = true;
  TStringList authorized;
  authorized.Add("10.0.0.*");
  const TStringList blocked;
  const struct {
    const char* What;
    std::function<void()> Call;
    uint16_t Code;
    std::vector<uint8_t> Sent;
  } cases[] = {
      {"delete user", [&] { Admin.DeleteRemoteUser("Cook"); }, REQUEST_DELETEUSER,
       Packed([](TCairnRequestBuilder& R) { R.PackString("Cook"); })},
      {"password", [&] { Admin.ModifyRemoteUserPassword("Cook", "pie"); },
       REQUEST_CHANGEUSERPASSWORD, Packed([](TCairnRequestBuilder& R) {
         R.PackString("Cook");
         R.PackString("pie");
       })},
      {"add database", [&] { Admin.AddRemoteDatabase("Meals", "Menus", "/srv/meals"); },
       REQUEST_ADDDB, Packed([](TCairnRequestBuilder& R) {
         R.PackString("Meals");
         R.PackString("Menus");
         R.PackString("/srv/meals");
       })},
      {"modify database", [&] { Admin.ModifyRemoteDatabase("Meals", "", "/x"); }, REQUEST_MODIFYDB,
       Packed([](TCairnRequestBuilder& R) {
         R.PackString("Meals");
         R.PackString("");
         R.PackString("/x");
       })},
      // Rights go as the signed 32-bit mask, every bit as given.
      {"database user", [&] { Admin.AddRemoteDatabaseUser("Meals", "Cook", -2); },
       REQUEST_ADDDBUSER, Packed([](TCairnRequestBuilder& R) {
         R.PackString("Meals");
         R.PackString("Cook");
         R.PackInt32(-2);
       })},
      {"procedure user", [&] { Admin.ModifyRemoteProcedureUser("Tally", "*", 1); },
       REQUEST_MODIFYPROCUSER, Packed([](TCairnRequestBuilder& R) {
         R.PackString("Tally");
         R.PackString("*");
         R.PackInt32(1);
       })},
      {"delete procedure user", [&] { Admin.DeleteRemoteProcedureUser("Tally", "Cook"); },
       REQUEST_DELETEPROCUSER, Packed([](TCairnRequestBuilder& R) {
         R.PackString("Tally");
         R.PackString("Cook");
       })},
      {"event",
       [&] {
         // At this level the day selectors are already the engine's numbers, so 32 and 1 go out
         // unchanged as single bytes.
         Admin.AddRemoteEvent("Nightly", "Tally", 2, 45000, 46000, 0.25, 0.5, 15, days, 32, 1,
                              months);
       },
       REQUEST_ADDEVENT, Packed([&](TCairnRequestBuilder& R) {
         R.PackString("Nightly");
         R.PackString("Tally");
         R.PackByte(2);
         R.PackDouble(45000);
         R.PackDouble(46000);
         R.PackDouble(0.25);
         R.PackDouble(0.5);
         R.PackUInt16(15);
         R.Pack(std::array<uint8_t, 7>{1, 0, 0, 0, 0, 0, 1});
         R.PackByte(32);
         R.PackByte(1);
         // The months go as twelve bytes, one flag each; only the last is set, as in months[11]
         // above.
         std::array<uint8_t, 12> flags{};
         flags[11] = 1;
         R.Pack(flags);
       })},
      {"config",
       [&] { Admin.ModifyRemoteConfig(true, 50, 300, 30, 600, 10, "/tmp", authorized, blocked); },
       REQUEST_MODIFYCONFIG, Packed([](TCairnRequestBuilder& R) {
         R.PackBoolean(true);
         R.PackUInt16(50);
         R.PackUInt16(300);
         R.PackUInt16(30);
         R.PackUInt16(600);
         R.PackUInt16(10);
         R.PackString("/tmp");
         // An address list is a 32-bit count followed by that many texts. The empty blocked list
         // is therefore just a count of 0, and it cannot be left out.
         R.PackInt32(1);
         R.PackString("10.0.0.*");
         R.PackInt32(0);
       })},
      {"log record", [&] { Admin.GetRemoteLogRecord(4); }, REQUEST_GETLOGRECORD,
       Packed([](TCairnRequestBuilder& R) { R.PackInt32(4); })},
      {"stop", [&] { Admin.StopRemoteServer(); }, REQUEST_STOPSERVER, {}},
  };
  for (const auto& c : cases) {
    Server->Sent.clear();
    // The log record call reads a record from its reply and would reject an empty one, so it gets
    // a zeroed record of full size. The other calls in the table accept an empty reply.
    if (c.Code == REQUEST_GETLOGRECORD)
      Server->Reply(TReplyItems().Bytes(std::vector<uint8_t>(TCairnLogRecord::RecordSize, 0)));
    else
      Server->Reply();
    c.Call();
    ASSERT_EQ(Server->Sent.size(), 1u) << c.What;
    EXPECT_EQ(Server->Sent[0].Code, c.Code) << c.What;
    EXPECT_EQ(Server->Sent[0].Parameters, c.Sent) << c.What;
  }
  // Every request that was started has also been ended, so none of the calls leaves the connection
  // in the middle of an exchange.
  EXPECT_EQ(Server->Started, Server->Ended);
}

TEST_F(AdminRequests, RepliesAreReadInTheirOrder) {
  // A name list is a count followed by the names. It replaces what the list held, so the stale
  // entry is gone and the count is exactly two.
  Server->Reply(TReplyItems().Int32(2).Text("Admin").Text("Cook"));
  TStringList names;
  names.Add("stale");
  Admin.GetRemoteUserNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Admin");
  EXPECT_EQ(names[1], "Cook");

  // The mask is handed on at this level with every bit as sent; dropping unknown rights is left to
  // the conversion in the component.
  Server->Reply(TReplyItems().Int32(-1));
  int32_t rights = 0;
  Admin.GetRemoteDatabaseUser("Meals", "Cook", rights);
  EXPECT_EQ(rights, -1);

  Server->Reply(TReplyItems()
                    .Text("Tally")
                    .Byte(3)
                    .Bytes(DoubleItem(45000))
                    .Bytes(DoubleItem(46000))
                    .Bytes(DoubleItem(0.25))
                    .Bytes(DoubleItem(0.5))
                    .UInt16(60)
                    .Bytes({0, 1, 0, 0, 0, 0, 1})
                    .Byte(36)
                    .Byte(7)
                    .Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1})
                    .Bytes(DoubleItem(45999.5)));
  std::string description;
  uint8_t runType = 0;
  double start = 0, end = 0, startTime = 0, endTime = 0, lastRun = 0;
  uint16_t interval = 0;
  TCairnConfigDays days{};
  TCairnConfigMonths months{};
  uint8_t dayOfMonth = 0, dayOfWeek = 0;
  Admin.GetRemoteEvent("Nightly", description, runType, start, end, startTime, endTime, interval,
                       days, dayOfMonth, dayOfWeek, months, lastRun);
  EXPECT_EQ(description, "Tally");
  EXPECT_EQ(runType, 3);
  EXPECT_EQ(end, 46000);
  EXPECT_EQ(endTime, 0.5);
  EXPECT_EQ(interval, 60);
  // The second and seventh flag bytes were 1, so exactly those two days are true.
  EXPECT_EQ(days, (TCairnConfigDays{false, true, false, false, false, false, true}));
  EXPECT_EQ(dayOfMonth, 36);
  EXPECT_EQ(dayOfWeek, 7);
  EXPECT_TRUE(months[0] && months[11] && !months[5]);
  EXPECT_EQ(lastRun, 45999.5);

  // The address lists are appended to: clearing them is the caller's.
  Server->Reply(TReplyItems()
                    .Byte(1)
                    .UInt16(50)
                    .UInt16(300)
                    .UInt16(30)
                    .UInt16(600)
                    .UInt16(10)
                    .Text("/tmp")
                    .Int32(1)
                    .Text("10.*")
                    .Int32(2)
                    .Text("1.2.3.4")
                    .Text("5.6.7.8"));
  bool deny = false;
  uint16_t limit = 0, timeout = 0, deadInterval = 0, deadExpires = 0, maxDead = 0;
  std::string temp;
  TStringList authorized;
  // The entry already in the list stays at index 0 and the address from the reply lands at index
  // 1, unlike the name lists, which are replaced.
  authorized.Add("kept");
  TStringList blocked;
  Admin.GetRemoteConfig(deny, limit, timeout, deadInterval, deadExpires, maxDead, temp, authorized,
                        blocked);
  EXPECT_TRUE(deny);
  EXPECT_EQ(maxDead, 10);
  EXPECT_EQ(temp, "/tmp");
  ASSERT_EQ(authorized.Count(), 2);
  EXPECT_EQ(authorized[1], "10.*");
  EXPECT_EQ(blocked.Count(), 2);

  // A log record is one 416-byte item.
  TCairnLogRecord record;
  record.Text = "Server started";
  record.ClientUser = "Admin";
  record.ClientRequest = 850;
  std::vector<uint8_t> bytes(TCairnLogRecord::RecordSize);
  record.Pack(std::span<uint8_t, TCairnLogRecord::RecordSize>(bytes.data(), bytes.size()));
  Server->Reply(TReplyItems().Bytes(bytes));
  EXPECT_EQ(Admin.GetRemoteLogRecord(0), record);

  // Eight bytes in little-endian order: the first, 0x10, is the lowest and the last, 0x01, the
  // highest.
  Server->Reply(TReplyItems().Bytes({0x10, 0, 0, 0, 0, 0, 0, 0x01}));
  EXPECT_EQ(Admin.GetRemoteUpTime(), int64_t{0x0100000000000010});
}

TEST_F(AdminRequests, AnUnknownSessionLeavesEveryOutputUntouched) {
  // A leading byte of 0 says that there is no such session, and nothing follows it. The call must
  // return false without writing, so each output starts with a value that would show a change.
  Server->Reply(TReplyItems().Byte(0));
  int32_t id = 5;
  double created = 1, last = 2;
  std::string user = "u", address = "a", lastAddress = "l";
  bool encrypted = true;
  EXPECT_FALSE(
      Admin.GetRemoteSessionInfo(9, id, created, last, user, address, encrypted, lastAddress));
  EXPECT_EQ(id, 5);
  EXPECT_EQ(user, "u");
  EXPECT_EQ(lastAddress, "l");
  EXPECT_TRUE(encrypted);

  // With a leading 1 the details follow in the order of the output parameters, and the encryption
  // byte of 0 turns the flag from true to false.
  Server->Reply(TReplyItems()
                    .Byte(1)
                    .Int32(12)
                    .Bytes(DoubleItem(45000))
                    .Bytes(DoubleItem(45001))
                    .Text("Cook")
                    .Text("10.0.0.9")
                    .Byte(0)
                    .Text("10.0.0.8"));
  EXPECT_TRUE(
      Admin.GetRemoteSessionInfo(1, id, created, last, user, address, encrypted, lastAddress));
  EXPECT_EQ(id, 12);
  EXPECT_EQ(last, 45001);
  EXPECT_EQ(address, "10.0.0.9");
  EXPECT_FALSE(encrypted);
  EXPECT_EQ(lastAddress, "10.0.0.8");
}

// Whatever is wrong with a reply, the caller sees the same error code. A count must be checked
// against what the reply holds before it is used: 1000 names are announced and one is there, and
// -1 is not taken as an empty list. The log record is one byte short of its 416, and the user
// reply lacks the limit that this server's version calls for.
TEST_F(AdminRequests, DamagedRepliesAreRefused) {
  const struct {
    const char* What;
    TReplyItems Reply;
    std::function<void()> Call;
  } cases[] = {
      {"a name count beyond the reply", TReplyItems().Int32(1000).Text("a"),
       [&] {
         TStringList list;
         Admin.GetRemoteDatabaseNames(list);
       }},
      {"a negative name count", TReplyItems().Int32(-1),
       [&] {
         TStringList list;
         Admin.GetRemoteEventNames(list);
       }},
      {"a short log record", TReplyItems().Bytes(std::vector<uint8_t>(415, 0)),
       [&] { Admin.GetRemoteLogRecord(0); }},
      {"a missing fourth user item", TReplyItems().Text("").Text("").Byte(0),
       [&] {
         std::string password, description;
         bool administrator = false;
         uint16_t limit = 0;
         Admin.GetRemoteUser("Cook", password, description, administrator, limit);
       }},
  };
  for (const auto& c : cases) {
    Server->Reply(c.Reply);
    EXPECT_EQ(RemoteErrorOf(c.Call), CAIRN_UNCOMPRESS) << c.What;
  }
}

// ---- Versions

class BuildFake : public TFakeRemoteSession {
 public:
  // Gives a test control over the build number, next to the version the base fake already has.
  int32_t RemoteEngineBuildNumber() const override { return Build; }
  int32_t Build = 0;
};

TEST_F(AdminRequests, TheEngineVersionTextComesFromTheConnectReply) {
  auto fake = std::make_unique<BuildFake>();
  // Taken before the move, since the session owns the fake afterwards and the local pointer is
  // empty. The test changes version and build through this reference.
  BuildFake& server = *fake;
  Session().SetConnection(std::move(fake));
  TCairnRemoteAdmin admin(Session());
  // The version splits into a major digit and two minor digits: 41100 gives 4 and 11, hence
  // "4.11". With a minor part of zero the text has no point, so 40000 reads "4000".
  const struct {
    int32_t Version;
    int32_t Build;
    const char* Text;
  } cases[] = {
      {41100, 3, "4.11 Build 3"},
      {45000, 5, "4.50 Build 5"},
      {42000, 0, "4.20 Build 0"},
      {40000, 0, "4000 Build 0"},
  };
  for (const auto& c : cases) {
    server.Version = c.Version;
    server.Build = c.Build;
    EXPECT_EQ(admin.GetRemoteEngineVersion(), c.Text);
  }
  // Both numbers are already known from the connection, so asking for the text costs no request.
  EXPECT_TRUE(server.Sent.empty());
}

TEST_F(AdminRequests, MemoryTablesAreDroppedOnlyOnServersFrom420) {
  // The last version below the limit: the call returns quietly and sends nothing, which is why no
  // reply is scripted for it.
  Server->Version = 41900;
  Admin.RemoveAllRemoteMemoryTables();
  EXPECT_TRUE(Server->Sent.empty());
  Server->Version = 42000;
  Server->Reply();
  Admin.RemoveAllRemoteMemoryTables();
  ASSERT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_DELALLMEMTABLES);
  // The request names this computer, so the expected bytes are built from the same function and
  // hold on whichever machine runs the test.
  EXPECT_EQ(Server->Sent[0].Parameters,
            Packed([](TCairnRequestBuilder& R) { R.PackString(GetComputerNameText()); }));
}

// ---- Procedures

TCairnFieldDefinition Param(std::string Name, uint8_t DataType, uint16_t DataSize,
                            uint16_t Offset) {
  TCairnFieldDefinition definition;
  definition.FieldName = std::move(Name);
  definition.DataType = DataType;
  definition.DataSize = DataSize;
  // The position in the record buffer where the parameter's value begins, counting its leading
  // byte.
  definition.Offset = Offset;
  return definition;
}

std::vector<uint8_t> DefinitionBytes(const TCairnFieldDefinition& Definition) {
  // WriteTo takes a span of fixed extent, so the buffer must have exactly this size before the
  // call.
  std::vector<uint8_t> bytes(FieldDefinitionSize);
  Definition.WriteTo(std::span<uint8_t, FieldDefinitionSize>(bytes.data(), bytes.size()),
                     fiComplete);
  return bytes;
}

TEST_F(AdminRequests, AProcedureCallSendsCountDefinitionValueAndBlob) {
  TCairnProcedureParams in;
  in.Definitions.push_back(Param("Photo", dtBlob, 8, 0));
  // Nine bytes for a BLOB of DataSize 8: a leading 1, the size 10 in four little-endian bytes, and
  // four bytes that mean nothing to the receiver. The buffer goes out as it stands, those four
  // included.
  in.RecordBuffer = {1, 10, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
  in.BlobBuffers.push_back({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  Server->Reply(TReplyItems().Raw(Packed([](TCairnRequestBuilder& R) { R.PackUInt16(0); })));
  const TCairnProcedureParams out = Admin.CallRemoteProcedure("Tally", in);
  EXPECT_TRUE(out.Definitions.empty());
  EXPECT_TRUE(out.RecordBuffer.empty());
  ASSERT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_PROCEDURE);
  EXPECT_EQ(Server->Sent[0].Parameters, Packed([&](TCairnRequestBuilder& R) {
              R.PackString("Tally");
              R.PackUInt16(1);
              R.Pack(DefinitionBytes(in.Definitions[0]));
              R.Pack(in.RecordBuffer);
              R.Pack(in.BlobBuffers[0]);
            }));
  // Exactly five items: name, count, one definition, a 9-byte value, a 10-byte BLOB.
  const std::vector<uint8_t>& sent = Server->Sent[0].Parameters;
  EXPECT_EQ(sent.size(), (4 + 5) + (4 + 2) + (4 + 768) + (4 + 9) + (4 + 10));
}

TEST_F(AdminRequests, OutputsGetNewOffsetsAndTheirOwnBlobBuffers) {
  // As a server packs them: offsets of its own and a BLOB whose DataSize it left at 12.
  TCairnFieldDefinition count = Param("Count", dtInteger, 4, 100);
  // A value takes its DataSize plus one leading byte. The new offsets are therefore 0 for the
  // count, 0 + 1 + 4 = 5 for the notes and 5 + 1 + 8 = 14 for the flag, and the record ends at 14
  // + 1 + 2 = 17 bytes. The 12 given here must be corrected to 8, or the flag would land at 18.
  TCairnFieldDefinition notes = Param("Notes", dtBlob, 12, 200);
  TCairnFieldDefinition flag = Param("Done", dtBoolean, 2, 300);
  const std::vector<uint8_t> blob{'h', 'i', '!'};
  Server->Reply(TReplyItems().Raw(Packed([&](TCairnRequestBuilder& R) {
    R.PackUInt16(3);
    R.Pack(DefinitionBytes(count));
    R.Pack(DefinitionBytes(notes));
    R.Pack(DefinitionBytes(flag));
    R.Pack(std::vector<uint8_t>{1, 7, 0, 0, 0});
    R.Pack(std::vector<uint8_t>{1, 3, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF});
    // The BLOB's bytes come directly after its own value and before the value of the next
    // parameter, so a reader that looked for them at the end would take the flag for the BLOB.
    R.Pack(blob);
    R.Pack(std::vector<uint8_t>{1, 1, 0});
  })));
  const TCairnProcedureParams out = Admin.CallRemoteProcedure("Tally", {});
  ASSERT_EQ(out.Definitions.size(), 3u);
  EXPECT_EQ(out.Definitions[0].Offset, 0);
  EXPECT_EQ(out.Definitions[1].Offset, 5);
  EXPECT_EQ(out.Definitions[1].DataSize, 8);
  EXPECT_EQ(out.Definitions[2].Offset, 14);
  EXPECT_EQ(out.Definitions[2].FieldName, "Done");
  // The sender's pointer half is dropped.
  EXPECT_EQ(out.RecordBuffer,
            (std::vector<uint8_t>{1, 7, 0, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0}));
  ASSERT_EQ(out.BlobBuffers.size(), 1u);
  EXPECT_EQ(out.BlobBuffers[0], blob);
}

TEST_F(AdminRequests, DamagedProcedureOutputsAreRefused) {
  const TCairnFieldDefinition notes = Param("Notes", dtBlob, 8, 0);
  const TCairnFieldDefinition count = Param("Count", dtInteger, 4, 0);
  // The sizes that disagree: two definitions announced and one sent; 3 value bytes where an
  // integer needs 1 + 4; a BLOB said to have 5 bytes that brings 2; and a size of 0xFFFFFFFF,
  // which is -1 as a signed number.
  const struct {
    const char* What;
    std::vector<uint8_t> Reply;
  } cases[] = {
      {"more definitions than sent", Packed([&](TCairnRequestBuilder& R) {
         R.PackUInt16(2);
         R.Pack(DefinitionBytes(count));
       })},
      {"a value of the wrong size", Packed([&](TCairnRequestBuilder& R) {
         R.PackUInt16(1);
         R.Pack(DefinitionBytes(count));
         R.Pack(std::vector<uint8_t>{1, 7, 0});
       })},
      {"a BLOB shorter than its size", Packed([&](TCairnRequestBuilder& R) {
         R.PackUInt16(1);
         R.Pack(DefinitionBytes(notes));
         R.Pack(std::vector<uint8_t>{1, 5, 0, 0, 0, 0, 0, 0, 0});
         R.Pack(std::vector<uint8_t>{1, 2});
       })},
      {"a negative BLOB size", Packed([&](TCairnRequestBuilder& R) {
         R.PackUInt16(1);
         R.Pack(DefinitionBytes(notes));
         R.Pack(std::vector<uint8_t>{1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0});
       })},
  };
  for (const auto& c : cases) {
    Server->Reply(TReplyItems().Raw(c.Reply));
    EXPECT_EQ(RemoteErrorOf([&] { Admin.CallRemoteProcedure("Tally", {}); }), CAIRN_UNCOMPRESS)
        << c.What;
  }
}

// The first input has an integer at offset 2, which needs 1 + 4 bytes and so would end at 7 in a
// record of 5. The second announces a BLOB of 10 bytes but supplies 3. These are the caller's
// mistakes, so they raise EDatabaseError and not a remote error code, and no request is sent.
TEST_F(AdminRequests, InputsThatDoNotFitTheirRecordAreRefusedBeforeSending) {
  TCairnProcedureParams outside;
  outside.Definitions.push_back(Param("Count", dtInteger, 4, 2));
  outside.RecordBuffer.assign(5, 0);
  TCairnProcedureParams blobless;
  blobless.Definitions.push_back(Param("Photo", dtBlob, 8, 0));
  blobless.RecordBuffer = {1, 10, 0, 0, 0, 0, 0, 0, 0};
  blobless.BlobBuffers.push_back({1, 2, 3});
  for (const TCairnProcedureParams* params : {&outside, &blobless})
    EXPECT_THROW(Admin.CallRemoteProcedure("Tally", *params), EDatabaseError);
  EXPECT_TRUE(Server->Sent.empty());
}

// ---- A local session

TEST(AdminRequestsLocal, ALocalSessionSendsNothingAndEmptiesItsOutputs) {
  TCairnEngineManager engine;
  engine.Initialize();
  TCairnSessionManager* session = nullptr;
  // StartSession sets the pointer, so the reference below may be formed only after this call.
  engine.StartSession(session);
  // Without a connection any request would fail with 11280.
  TCairnRemoteAdmin admin(*session);
  TStringList list;
  list.Add("stale");
  admin.GetRemoteUserNames(list);
  EXPECT_EQ(list.Count(), 0);
  std::string password = "p", description = "d";
  bool administrator = true;
  uint16_t limit = 9;
  admin.GetRemoteUser("Cook", password, description, administrator, limit);
  // The texts are emptied, while the administrator flag and the limit keep what the caller put in:
  // a caller must not read those two as an answer from a local session.
  EXPECT_EQ(description, "");
  EXPECT_TRUE(administrator);
  EXPECT_EQ(limit, 9);
  EXPECT_EQ(admin.GetRemoteLogCount(), 0);
  EXPECT_EQ(admin.GetRemoteServerName(), "");
  EXPECT_EQ(admin.GetRemoteEngineVersion(), "");
  EXPECT_EQ(admin.GetRemoteLogRecord(3), TCairnLogRecord{});
  EXPECT_TRUE(admin.CallRemoteProcedure("Tally", {}).Definitions.empty());
  // These two return nothing to check. They pass by not throwing, since a request would fail for
  // lack of a connection.
  admin.AddRemoteUser("Cook", "stew", "", false, 1);
  admin.RemoveAllRemoteMemoryTables();
}

}  // namespace
}  // namespace cairn
