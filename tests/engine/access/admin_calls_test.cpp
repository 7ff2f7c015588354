// The components' administration calls: their preconditions, the rights and day conversions
// they make, the procedure call over the session's parameters, and a client engine that has no
// server to administer.

#include <gtest/gtest.h>

#include "components_fixture.h"
#include "engine/access/component_errors.h"
#include "engine/storage/request_codes.h"
#include "engine/support/byte_order.h"

namespace cairn {
namespace {

using testing::ComponentErrorOf;
using testing::EngineErrorOf;
using testing::MakeRemote;
using testing::Packed;
using testing::TComponentsTest;
using testing::TFakeRemoteSession;
using testing::TReplyItems;
using testing::TScriptedConnector;

// Exercises the administration calls as an application makes them, on a session component and on
// the engine component. Days and rights are converted between the component's enums and sets and
// the engine's bytes and masks, first on their own and then inside requests to a scripted server.
// For a remote session a test opens the connection, scripts the reply, makes the call and then
// inspects the bytes sent or the values returned. Inactive, local and client-engine cases check
// that a refusal leaves the caller's data alone, while an empty answer overwrites it.
TEST(AdminConversions, DaySelectorsCountFromOneOnTheEngineSide) {
  const struct {
    TEventDayOfWeek Day;
    uint8_t Engine;
  } weekdays[] = {{wdSunday, 1}, {wdWednesday, 4}, {wdSaturday, 7}};
  for (const auto& c : weekdays) {
    EXPECT_EQ(EngineDayOfWeek(c.Day), c.Engine);
    EXPECT_EQ(EventDayOfWeekOf(c.Engine), c.Day);
  }
  const struct {
    TEventDayOfMonth Day;
    uint8_t Engine;
  } monthDays[] = {{md1st, 1}, {md31st, 31}, {mdFirstDayOfWeek, 32}, {mdLastDayOfWeek, 36}};
  for (const auto& c : monthDays) {
    EXPECT_EQ(EngineDayOfMonth(c.Day), c.Engine);
    EXPECT_EQ(EventDayOfMonthOf(c.Engine), c.Day);
  }
  // Out of range: the first selector.
  EXPECT_EQ(EventDayOfWeekOf(0), wdSunday);
  EXPECT_EQ(EventDayOfWeekOf(8), wdSunday);
  EXPECT_EQ(EventDayOfMonthOf(37), md1st);
}

TEST(AdminConversions, RightsSetsAreBitMasks) {
  TDatabaseRights rights;
  rights.set(drRead).set(drRestore);
  // Each right is the bit at its enum position: read is bit 0 and restore bit 10, so 0x001 + 0x400
  // = 0x401.
  EXPECT_EQ(RightsToMask(rights), 0x401);
  // Bits beyond the known rights are dropped, the sign bit too.
  EXPECT_EQ(MaskToRights<TDatabaseRights>(-1), TDatabaseRights().set());
  // 0x7FE has bits 1 to 10 set but not bit 0, the bit that execute uses, so no procedure right is
  // left.
  EXPECT_EQ(MaskToRights<TProcedureRights>(0x7FE), TProcedureRights());
  EXPECT_EQ(RightsToMask(MaskToRights<TProcedureRights>(1)), 1);
}

class AdminCalls : public TComponentsTest {
 protected:
  // A remote session on the scripted connection.
  void OpenRemote() {
    // Encryption is switched on so that calls carrying passwords are not refused, and the requests
    // made while opening are dropped, so that Sent starts empty and a test can count its own from
    // index 0.
    MakeRemote(Session, "amy", "secret");
    Session.Open();
    ASSERT_TRUE(Session.Active());
    Connector.Server->Encrypted = true;
    Connector.Server->Sent.clear();
  }

  // Declared before the session, so it is destroyed after it.
  TScriptedConnector Connector;
  TCairnSession Session;
};

// The state is checked before the output is cleared: the list keeps its entry when the call is
// refused.
TEST_F(AdminCalls, AnInactiveSessionRefusesBeforeTouchingTheList) {
  TStringList list;
  list.Add("kept");
  EXPECT_EQ(ComponentErrorOf([&] { Session.GetRemoteUserNames(list); }), SSessionInactive);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(ComponentErrorOf([&] { Session.GetRemoteLogCount(); }), SSessionInactive);
  EXPECT_EQ(ComponentErrorOf([&] { Session.CallRemoteProcedure("Tally"); }), SSessionInactive);
}

// A local session has no server to ask, yet the calls succeed. Old contents must not pass for an
// answer, so the lists and the temporary path are emptied, and counts and texts come back as zero
// or empty.
TEST_F(AdminCalls, ALocalSessionAnswersEmpty) {
  Session.SetSessionName("Local");
  Session.Open();
  TStringList list;
  list.Add("stale");
  Session.GetRemoteDatabaseNames(list);
  EXPECT_EQ(list.Count(), 0);
  TStringList authorized, blocked;
  authorized.Add("stale");
  blocked.Add("stale");
  bool deny = true;
  uint16_t a = 1, b = 2, c = 3, d = 4, e = 5;
  std::string temp = "t";
  Session.GetRemoteConfig(deny, a, b, c, d, e, temp, authorized, blocked);
  EXPECT_EQ(authorized.Count() + blocked.Count(), 0);
  EXPECT_EQ(temp, "");
  EXPECT_EQ(Session.GetRemoteSessionCount(), 0);
  EXPECT_EQ(Session.GetRemoteEngineVersion(), "");
}

TEST_F(AdminCalls, DaysAndRightsAreConvertedOnTheWay) {
  OpenRemote();
  TFakeRemoteSession& server = *Connector.Server;
  const TCairnConfigDays days{};
  const TCairnConfigMonths months{};
  server.Reply();
  Session.AddRemoteEvent("Nightly", "", 2, 0, 0, 0, 0, 1, days, mdLastDayOfWeek, wdSunday, months);
  server.Reply();
  Session.AddRemoteDatabaseUser("Meals", "Cook", TDatabaseRights().set(drRead).set(drBackup));
  ASSERT_EQ(server.Sent.size(), 2u);
  EXPECT_EQ(server.Sent[0].Code, REQUEST_ADDEVENT);
  // The day of month and the day of week are the two single bytes after the days.
  const std::vector<uint8_t>& event = server.Sent[0].Parameters;
  // Counted from the end, where the sizes are fixed: the months item takes 4 + 12 bytes and each
  // day item 4 + 1, the 4 being the length in front of every item. Going back 26 bytes reaches the
  // day-of-month item, and adding 4 skips its length. The day of week lies 5 bytes further on.
  const std::size_t dayOfMonthAt = event.size() - (4 + 12) - (4 + 1) - (4 + 1) + 4;
  EXPECT_EQ(event[dayOfMonthAt], 36);
  EXPECT_EQ(event[dayOfMonthAt + 5], 1);
  EXPECT_EQ(server.Sent[1].Parameters, Packed([](TCairnRequestBuilder& R) {
              R.PackString("Meals");
              R.PackString("Cook");
              // Read is bit 0 and backup bit 9, so the mask is 0x001 + 0x200.
              R.PackInt32(0x201);
            }));

  server.Reply(TReplyItems()
                   .Text("")
                   .Byte(0)
                   .Bytes(std::vector<uint8_t>(8, 0))
                   .Bytes(std::vector<uint8_t>(8, 0))
                   .Bytes(std::vector<uint8_t>(8, 0))
                   .Bytes(std::vector<uint8_t>(8, 0))
                   .UInt16(0)
                   .Bytes(std::vector<uint8_t>(7, 0))
                   .Byte(32)
                   .Byte(7)
                   .Bytes(std::vector<uint8_t>(12, 0))
                   .Bytes(std::vector<uint8_t>(8, 0)));
  std::string description;
  // Starts at 9 so that the 0 expected below has to come from the reply. The two day selectors
  // likewise start at values the reply does not give.
  uint8_t runType = 9;
  double start, end, startTime, endTime, lastRun;
  uint16_t interval;
  TCairnConfigDays gotDays;
  TCairnConfigMonths gotMonths;
  TEventDayOfMonth dayOfMonth = md1st;
  TEventDayOfWeek dayOfWeek = wdSunday;
  Session.GetRemoteEvent("Nightly", description, runType, start, end, startTime, endTime, interval,
                         gotDays, dayOfMonth, dayOfWeek, gotMonths, lastRun);
  EXPECT_EQ(dayOfWeek, wdSaturday);
  EXPECT_EQ(dayOfMonth, mdFirstDayOfWeek);
  EXPECT_EQ(runType, 0);

  // Eleven bits, one for each database right, so the whole set must come back full.
  server.Reply(TReplyItems().Int32(0x7FF));
  TDatabaseRights rights;
  Session.GetRemoteDatabaseUser("Meals", "Cook", rights);
  EXPECT_TRUE(rights.all());
  server.Reply(TReplyItems().Int32(1));
  TProcedureRights procedureRights;
  Session.GetRemoteProcedureUser("Tally", "Cook", procedureRights);
  EXPECT_TRUE(procedureRights.test(prExecute));
}

TEST_F(AdminCalls, AProcedureCallReplacesTheParametersAndAFailureKeepsThem) {
  OpenRemote();
  TFakeRemoteSession& server = *Connector.Server;
  TCairnFieldDefinition count;
  count.FieldName = "Total";
  count.DataType = dtInteger;
  count.DataSize = 4;
  // A reference to the session's own parameters: the call changes what it shows, and no second
  // fetch is needed.
  TCairnParams& params = Session.RemoteParams();
  params.CreateParam(ftInteger, "Count").SetAsInteger(5);

  server.Reply(TReplyItems(), CAIRN_REMOTENODB);
  EXPECT_EQ(EngineErrorOf([&] { Session.CallRemoteProcedure("Tally"); }), CAIRN_REMOTENODB);
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.ParamByName("Count").AsInteger(), 5);

  std::vector<uint8_t> definition(FieldDefinitionSize);
  count.WriteTo(std::span<uint8_t, FieldDefinitionSize>(definition.data(), definition.size()),
                fiComplete);
  // The reply holds a count of one, the definition and the value. The value is a leading 1
  // followed by 42 in four little-endian bytes.
  server.Reply(TReplyItems().Raw(Packed([&](TCairnRequestBuilder& R) {
    R.PackUInt16(1);
    R.Pack(definition);
    R.Pack(std::vector<uint8_t>{1, 42, 0, 0, 0});
  })));
  Session.CallRemoteProcedure("Tally");
  // The outputs replace the inputs.
  ASSERT_EQ(params.Count(), 1);
  EXPECT_EQ(params.FindParam("Count"), nullptr);
  EXPECT_EQ(params.ParamByName("Total").AsInteger(), 42);
  EXPECT_EQ(server.Sent.back().Code, REQUEST_PROCEDURE);
}

TEST_F(AdminCalls, AProcedureCallSendsItsBlobInputAndRefusesMoreThan1023Parameters) {
  OpenRemote();
  TFakeRemoteSession& server = *Connector.Server;
  TCairnParams& params = Session.RemoteParams();
  params.CreateParam(ftBlob, "Photo").SetAsBlob("0123456789");
  server.Reply(TReplyItems().Raw(Packed([](TCairnRequestBuilder& R) { R.PackUInt16(0); })));
  Session.CallRemoteProcedure("Print");
  // After the name: the count, one definition, the 9-byte value and the BLOB's 10 bytes last.
  const std::vector<uint8_t>& sent = server.Sent.back().Parameters;
  ASSERT_EQ(sent.size(), (4 + 5) + (4 + 2) + (4 + 768) + (4 + 9) + (4 + 10));
  // Stepping back over the 10 BLOB bytes, their 4-byte length and the 9-byte value lands on the
  // value's first byte: 814 - 10 - 4 - 9 = 791. After that byte comes the BLOB's size.
  const size_t value = sent.size() - 10 - 4 - 9;
  EXPECT_EQ(sent[value], 1);
  EXPECT_EQ(GetU32LE(sent, value + 1), 10u);
  EXPECT_EQ(std::string(sent.end() - 10, sent.end()), "0123456789");
  EXPECT_EQ(params.Count(), 0);

  // The call above returned no outputs and so emptied the parameters; the loop therefore ends at
  // exactly one more than the limit. The refusal comes before sending and keeps them all.
  for (int32_t i = 0; i < MaxProcedureParams + 1; ++i)
    params.CreateParam(ftInteger, "P" + std::to_string(i)).SetAsInteger(i);
  const size_t requests = server.Sent.size();
  EXPECT_THROW(Session.CallRemoteProcedure("Print"), EDatabaseError);
  EXPECT_EQ(server.Sent.size(), requests);
  EXPECT_EQ(params.Count(), MaxProcedureParams + 1);
}

// The flag is tried with both starting values, since a call that always set it to one of them
// would pass a single check.
TEST_F(AdminCalls, ProcedureProgressOutsideAServerProcedureDoesNothing) {
  OpenRemote();
  bool abort = true;
  Session.SendProcedureProgress("Half way", 50, abort);
  EXPECT_TRUE(abort);
  abort = false;
  Session.SendProcedureProgress("Half way", 50, abort);
  EXPECT_FALSE(abort);
  EXPECT_TRUE(Connector.Server->Sent.empty());
}

TEST_F(AdminCalls, TheEngineCallsNeedAnActiveEngineAndAClientEngineHasNoServer) {
  Engine().SetActive(false);
  TStringList list;
  list.Add("kept");
  EXPECT_EQ(ComponentErrorOf([&] { Engine().GetServerUserNames(list); }), SEngineInactive);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(ComponentErrorOf([&] { Engine().GetServerLogCount(); }), SEngineInactive);

  // Once the engine is active the same calls succeed and empty their outputs, so the entry that
  // survived the refusal is now gone.
  Engine().SetActive(true);
  Engine().GetServerUserNames(list);
  EXPECT_EQ(list.Count(), 0);
  std::string password = "p", description;
  bool administrator = false;
  uint16_t limit = 0;
  Engine().GetServerUser("Admin", password, description, administrator, limit);
  EXPECT_EQ(password, "");
  EXPECT_EQ(Engine().GetServerSessionCount(), 0);
  EXPECT_EQ(Engine().GetServerLogCount(), 0);
  EXPECT_EQ(Engine().GetServerLogRecord(1), TCairnLogRecord{});
  EXPECT_NO_THROW(Engine().AddServerUser("Cook", "stew", "", false, 1));
}

}  // namespace
}  // namespace cairn
