// The remote database: every request carries the database's number first, the send-and-receive
// serves the server's stepped-progress and log callbacks until the final reply, the server's
// errors are raised, and a request whose reply was lost is sent again only when it changes
// nothing.

#include <gtest/gtest.h>

#include "engine/storage/request_codes.h"
#include "engine/support/os_layer.h"
#include "engine/support/string_list.h"
#include "tests/engine/cursor/remote_fixture.h"

namespace cairn {
namespace {

using testing::DoubleBytes;
using testing::RemoteErrorOf;
using testing::TRemoteSessionTest;
using testing::TReplyItems;

// Drives a client-side database against a scripted server, so a test can check both the bytes that
// go out and what the client makes of the answers. A test first queues replies, callbacks or a
// lost connection on Server, then makes the call, then inspects what Server recorded. The queue is
// consumed in order, so the script must be complete before the call that uses it. Sent keeps
// growing within a test; tests that look at a later request by index clear it first. The base
// fixture supplies Server and FEngine, and the database is opened before each test body runs.
class DatabaseRemote : public TRemoteSessionTest {
 protected:
  DatabaseRemote() : Database(OpenServerDatabase()) {}
  TCairnDatabaseManager& Database;
};

// The cases share one database and run in the order written, which matters: a commit or rollback
// sends nothing unless a transaction runs. The intermediate commit leaves the transaction open, so
// the rollback after it still has one to end, and the restricted start can then begin another.
TEST_F(DatabaseRemote, EveryRequestCarriesTheDatabaseNumberFirst) {
  const std::vector<std::string> tables{"Clients", "Routes"};
  const struct {
    const char* What;
    TReplyItems Reply;
    std::function<void()> Call;
    uint16_t Code;
    // The whole parameter block, compared byte for byte, so a wrong order or an extra item fails
    // as well as a wrong value.
    std::vector<uint8_t> Parameters;
  } cases[] = {
      {"table names", TReplyItems().Int32(0),
       [&] {
         TStringList names;
         Database.ListTableNames(names);
       },
       REQUEST_GETTABLENAMES, DatabaseIDThen()},
      {"table exists", TReplyItems().Byte(1), [&] { EXPECT_TRUE(Database.TableExists("Clients")); },
       REQUEST_TABLEEXISTS, DatabaseIDThen([](auto& R) { R.PackString("Clients"); })},
      {"start",
       {},
       [&] { Database.StartTransaction(); },
       REQUEST_STARTTRANS,
       DatabaseIDThen([](auto& R) { R.PackInt32(0); })},
      {"intermediate commit",
       {},
       [&] { Database.CommitTransaction(true, false); },
       REQUEST_COMMITTRANS,
       DatabaseIDThen([](auto& R) {
         // The call passes (true, false) and the request holds false, then true. The last case
         // passes (false, true) and expects the opposite pair.
         R.PackBoolean(false);
         R.PackBoolean(true);
       })},
      {"rollback",
       {},
       [&] { Database.RollbackTransaction(); },
       REQUEST_ROLLBACKTRANS,
       DatabaseIDThen()},
      {"restricted start",
       {},
       [&] { Database.StartTransaction(false, &tables); },
       REQUEST_STARTTRANS,
       DatabaseIDThen([](auto& R) {
         // The number of names goes ahead of the names. The unrestricted start above sends the
         // count alone, as 0.
         R.PackInt32(2);
         R.PackString("Clients");
         R.PackString("Routes");
       })},
      {"commit",
       {},
       [&] { Database.CommitTransaction(false, true); },
       REQUEST_COMMITTRANS,
       DatabaseIDThen([](auto& R) {
         R.PackBoolean(true);
         R.PackBoolean(false);
       })},
  };
  for (const auto& c : cases) {
    Server->Sent.clear();
    // Cases with an empty reply queue one too, since each request uses up one reply; ScriptDone at
    // the end shows that none was left over.
    Server->Reply(c.Reply);
    c.Call();
    // Stops the test here when nothing was sent, because the next lines read Sent[0].
    ASSERT_EQ(Server->Sent.size(), 1u) << c.What;
    EXPECT_EQ(Server->Sent[0].Code, c.Code) << c.What;
    EXPECT_EQ(Server->Sent[0].Parameters, c.Parameters) << c.What;
  }
  EXPECT_FALSE(Database.InTransaction());
  EXPECT_TRUE(Server->ScriptDone());
}

TEST_F(DatabaseRemote, TransactionsKeepTheirStateAndFireNoTriggerOnTheClient) {
  int32_t triggers = 0;
  FEngine.Events().SetOnTransactionTrigger([&](uint8_t, TCairnSessionManager*,
                                               TCairnDatabaseManager*,
                                               const TStringList*) { ++triggers; });
  Server->Reply();
  Database.StartTransaction();
  EXPECT_TRUE(Database.InTransaction());
  // A second start is refused before the server is asked.
  EXPECT_EQ(RemoteErrorOf([&] { Database.StartTransaction(); }), CAIRN_TRANSLOCK);
  // Still the one request of the first start; the refused one added none.
  EXPECT_EQ(Server->Sent.size(), 1u);
  Server->Reply();
  Database.CommitTransaction();
  EXPECT_FALSE(Database.InTransaction());
  // Ending one that does not run asks nothing.
  Database.CommitTransaction();
  Database.RollbackTransaction();
  // The start and the first commit. No reply was queued for the two calls after them.
  EXPECT_EQ(Server->Sent.size(), 2u);
  EXPECT_EQ(triggers, 0);
}

TEST_F(DatabaseRemote, AServerOlderThan406StartsTransactionsWithoutNames) {
  // Set before the start, whose parameters depend on it: the database number goes alone, without
  // even a count of 0.
  Server->Version = 40500;
  const std::vector<std::string> tables{"Clients"};
  Server->Reply();
  Database.StartTransaction(false, &tables);
  EXPECT_EQ(Server->Sent[0].Parameters, DatabaseIDThen());
  // The client still holds the transaction as restricted, though the server was not told the
  // names.
  EXPECT_TRUE(Database.RestrictedTransaction());
}

TEST_F(DatabaseRemote, TableNamesComeFromTheServerAndAreChecked) {
  Server->Reply(TReplyItems().Int32(2).Text("Clients").Text("Routes"));
  TStringList names;
  // Must be gone afterwards: the list is replaced, not added to.
  names.Add("left over");
  Database.ListTableNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Clients");
  EXPECT_EQ(names[1], "Routes");
  // A count the reply cannot hold is a damaged reply.
  for (const int32_t count : {3, -1, 1 << 30}) {
    // The reply holds two names, so 3 runs past its end, while -1 and 1 << 30 can be no real
    // count.
    Server->Reply(TReplyItems().Int32(count).Text("Clients").Text("Routes"));
    EXPECT_EQ(RemoteErrorOf([&] { Database.ListTableNames(names); }), CAIRN_UNCOMPRESS) << count;
  }
  EXPECT_EQ(Server->Depth, 0);
}

TEST_F(DatabaseRemote, TheServersErrorIsRaised) {
  Server->Reply({}, CAIRN_OSENOENT);
  EXPECT_EQ(RemoteErrorOf([&] { Database.TableExists("Clients"); }), CAIRN_OSENOENT);
  // Asked only open tables, the database does not ask the server.
  EXPECT_FALSE(Database.TableExists("Clients", true));
  // Only the first call's request; the second returned false with no reply queued.
  EXPECT_EQ(Server->Sent.size(), 1u);
}

// The suffix counts up from 0 until the server answers that the table is absent. Two replies of 1
// reject suffixes 0 and 1, and the 0 accepts suffix 2.
TEST_F(DatabaseRemote, ATemporaryNameIsOneTheServerDoesNotHave) {
  Server->Reply(TReplyItems().Byte(1));
  Server->Reply(TReplyItems().Byte(1));
  Server->Reply(TReplyItems().Byte(0));
  // At most the first five digits of the thread's number: 1234567 gives 12345, and the name
  // 123452.
  const std::string prefix = std::to_string(CurrentThreadID()).substr(0, 5);
  EXPECT_EQ(Database.GetTempTableName(), prefix + "2");
  ASSERT_EQ(Server->Sent.size(), 3u);
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_TABLEEXISTS);
  // The server is asked with the extension .dat, which the returned name lacks.
  EXPECT_EQ(Server->Sent[2].Parameters,
            DatabaseIDThen([&](auto& R) { R.PackString(prefix + "2.dat"); }));
}

TEST_F(DatabaseRemote, ProgressAndLogCallbacksArriveUntilTheFinalReply) {
  std::vector<std::string> events;
  Database.SetOnSteppedProgress([&](std::string_view Step, uint16_t Percent) {
    events.push_back(std::string(Step) + " " + std::to_string(Percent));
  });
  Database.SetOnLog([&](std::string_view Line) { events.emplace_back(Line); });
  Server->Callback(CallbackSteppedProgress, TReplyItems().Text("Clients (data)").UInt16(50));
  Server->Callback(CallbackSteppedProgress, TReplyItems().Text("Clients (data)").UInt16(100));
  Server->Callback(CallbackLog, TReplyItems().Text("Backup of table Clients completed"));
  // This byte becomes the result of Backup, which returns only once the three callbacks ahead of
  // it have been served.
  Server->Reply(TReplyItems().Byte(1));
  EXPECT_TRUE(
      Database.Backup("D:\\Backups\\agency.bak", "Nightly", 6, {"Clients", "Routes"}, true, false));
  // Both handlers write to one list, so this also checks the order between progress and log.
  EXPECT_EQ(events, (std::vector<std::string>{"Clients (data) 50", "Clients (data) 100",
                                              "Backup of table Clients completed"}));
  // The callbacks take no answer: one request went out.
  ASSERT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_BACKUP);
  EXPECT_EQ(Server->Sent[0].Parameters, DatabaseIDThen([](auto& R) {
              R.PackString("D:\\Backups\\agency.bak");
              R.PackString("Nightly");
              R.PackByte(6);
              R.PackInt32(2);
              R.PackString("Clients");
              R.PackString("Routes");
              R.PackBoolean(true);
              R.PackBoolean(false);
            }));
}

TEST_F(DatabaseRemote, BackupInfoAndRestoreReadTheServersAnswer) {
  Server->Reply(TReplyItems()
                    .Byte(1)
                    .Text("Weekly")
                    .Bytes(DoubleBytes(46001.5))
                    .Int32(2)
                    .Text("Clients")
                    .Text("Notes"));
  std::string description;
  double when = 0;
  // Filled beforehand to show that the answer replaces the old contents.
  std::vector<std::string> tables{"left over"};
  EXPECT_TRUE(Database.BackupInfo("agency.bak", description, when, tables));
  EXPECT_EQ(description, "Weekly");
  EXPECT_EQ(when, 46001.5);
  EXPECT_EQ(tables, (std::vector<std::string>{"Clients", "Notes"}));
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_BACKUPINFO);
  EXPECT_EQ(Server->Sent[0].Parameters,
            DatabaseIDThen([](auto& R) { R.PackString("agency.bak"); }));

  Server->Sent.clear();
  // A 0 is an ordinary answer: Restore returns false and raises nothing.
  Server->Reply(TReplyItems().Byte(0));
  EXPECT_FALSE(Database.Restore("agency.bak", {"Notes"}, false, true));
  EXPECT_EQ(Server->Sent[0].Code, REQUEST_RESTORE);
  EXPECT_EQ(Server->Sent[0].Parameters, DatabaseIDThen([](auto& R) {
              R.PackString("agency.bak");
              R.PackInt32(1);
              R.PackString("Notes");
              R.PackBoolean(false);
              R.PackBoolean(true);
            }));
}

TEST_F(DatabaseRemote, ALostReplyIsAskedAgainOnlyWhenTheRequestChangesNothing) {
  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  TStringList names;
  const struct {
    const char* What;
    bool Repeated;
    TReplyItems Reply;
    std::function<void()> Call;
  } cases[] = {
      {"table names", true, TReplyItems().Int32(0), [&] { Database.ListTableNames(names); }},
      {"backup info", true, TReplyItems().Byte(1).Text("").Bytes(DoubleBytes(0)).Int32(0),
       [&] { Database.BackupInfo("agency.bak", description, when, tables); }},
      {"start", false, {}, [&] { Database.StartTransaction(); }},
      {"backup", false, {}, [&] { Database.Backup("agency.bak", "", 0, {"Clients"}); }},
      {"restore", false, {}, [&] { Database.Restore("agency.bak", {"Clients"}); }},
  };
  for (const auto& c : cases) {
    Server->Sent.clear();
    Server->Reconnects = 0;
    Server->LoseConnection();
    // Only a repeated request gets a second answer. For the others a queued reply would stay
    // unused and fail the ScriptDone check.
    if (c.Repeated) Server->Reply(c.Reply);
    // Gives 0 when the call raises nothing, which is what a successful repeat must show.
    const uint16_t code = RemoteErrorOf(c.Call);
    // The client reconnects once in either case; what differs is whether the request goes out
    // again.
    EXPECT_EQ(Server->Reconnects, 1) << c.What;
    EXPECT_EQ(Server->Sent.size(), c.Repeated ? 2u : 1u) << c.What;
    EXPECT_EQ(code, c.Repeated ? 0 : CAIRN_REMOTECOMMLOST) << c.What;
    EXPECT_TRUE(Server->ScriptDone()) << c.What;
  }
  // A commit the server may have run already is not run twice.
  Server->Reply();
  // Succeeds only because the start whose reply was lost above left the client outside a
  // transaction; otherwise it would be refused with CAIRN_TRANSLOCK.
  Database.StartTransaction();
  Server->Sent.clear();
  Server->LoseConnection();
  EXPECT_EQ(RemoteErrorOf([&] { Database.CommitTransaction(); }), CAIRN_REMOTECOMMLOST);
  EXPECT_EQ(Server->Sent.size(), 1u);
  EXPECT_EQ(Server->Depth, 0);
}

// The handler's exception leaves Backup with its own type, not turned into a remote error. No
// final reply is queued, as the exchange stops at the callback.
TEST_F(DatabaseRemote, AFailingHandlerEndsTheExchangeWithoutARetry) {
  Database.SetOnLog([](std::string_view) { throw std::runtime_error("log full"); });
  Server->Callback(CallbackLog, TReplyItems().Text("Starting backup of table Clients"));
  EXPECT_THROW(Database.Backup("agency.bak", "", 0, {"Clients"}), std::runtime_error);
  // Unlike a lost connection, a throwing handler causes no reconnect.
  EXPECT_EQ(Server->Reconnects, 0);
  EXPECT_EQ(Server->Sent.size(), 1u);
  // Back to 0 although the call was left by an exception.
  EXPECT_EQ(Server->Depth, 0);
}

}  // namespace
}  // namespace cairn
