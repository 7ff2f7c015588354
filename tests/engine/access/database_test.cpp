// The database component: temporary databases a session opens by name or path and their use
// counts, the in-memory and remote databases, names and their refusals, connecting and
// disconnecting with the datasets registered, transactions, backup and restore with their events,
// and what happens to a database whose session goes.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "components_fixture.h"
#include "engine/storage/request_codes.h"
#include "tests/engine/access/session_kind_fixture.h"

namespace cairn {
namespace {

using testing::ComponentErrorOf;
using testing::EngineErrorOf;
using testing::MakeRemote;
using testing::TComponentsTest;
using testing::TReplyItems;
using testing::TScriptedConnector;
using testing::TSessionKindTest;
using testing::TStandInDataSet;

// The session lives in the fixture, so it outlives the databases that are locals of a test body.
// Tests that leave keeping connections at its default rely on closed temporary databases staying
// in the session.
class DatabaseComponent : public TComponentsTest {
 protected:
  DatabaseComponent() { Session.SetSessionName("Work"); }

  // A permanent database on the test directory.
  void Place(TCairnDatabase& Database, std::string_view Name = "Agency") {
    // These setters are refused on an open database, so a test calls this before it opens the
    // component, and once per component.
    Database.SetSessionName("Work");
    Database.SetDatabaseName(Name);
    Database.SetDirectory(FDirectory.Path());
  }

  TCairnSession Session;
};

TEST_F(DatabaseComponent, ASessionOpensADirectoryPathAsATemporaryDatabaseCountingItsUses) {
  // With kept connections off, the close that brings the use count to zero also removes the
  // temporary database from the session. The default keeps it, as the next test shows.
  Session.SetKeepConnections(false);
  const std::string path = FDirectory.Path();
  TCairnDatabase* database = Session.OpenDatabase(path);
  ASSERT_TRUE(database->Temporary());
  EXPECT_TRUE(database->Connected());
  // The test directory's path ends in a separator, which the component drops, and it reports
  // backslashes: "/tmp/x/" would read "\tmp\x".
  EXPECT_EQ(database->Directory(), ForwardToBackslashes(path.substr(0, path.size() - 1)));
  MakeTable(*database, "Clients");
  EXPECT_TRUE(std::filesystem::exists(FDirectory.File("Clients.dat")));
  std::string upper = path;
  // The cast to unsigned char is needed because std::toupper has undefined behaviour for negative
  // char values other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The path in capitals finds the component that is already open, so paths are matched without
  // regard to case and no second database is made.
  EXPECT_EQ(Session.OpenDatabase(upper), database);
  EXPECT_EQ(database->RefCount(), 2);
  EXPECT_EQ(Session.DatabaseCount(), 1);
  // Two opens need two closes. This one takes the count from 2 to 1 and the component stays; the
  // next takes it to 0 and frees it, so the pointer must not be used after that.
  Session.CloseDatabase(database);
  EXPECT_EQ(Session.DatabaseCount(), 1);
  Session.CloseDatabase(database);
  EXPECT_EQ(Session.DatabaseCount(), 0);
}

TEST_F(DatabaseComponent, KeptConnectionsStayUntilDropConnections) {
  TCairnDatabase* database = Session.OpenDatabase(FDirectory.Path());
  // Connections are kept by default, so the last close brings the count to 0 but leaves the
  // component connected and registered with the session.
  Session.CloseDatabase(database);
  ASSERT_EQ(Session.DatabaseCount(), 1);
  EXPECT_TRUE(database->Connected());
  EXPECT_EQ(database->RefCount(), 0);
  // This one is opened and not closed, so its use count protects it when connections are dropped.
  // The directory database has count 0 and goes, and its pointer is dead from then on.
  TCairnDatabase* memory = Session.OpenDatabase("Memory");
  Session.DropConnections();
  // Only the unused one goes.
  ASSERT_EQ(Session.DatabaseCount(), 1);
  EXPECT_EQ(Session.GetDatabase(0), memory);
}

TEST_F(DatabaseComponent, TheInMemoryDatabaseOpensByItsName) {
  TCairnDatabase* temporary = Session.OpenDatabase("Memory");
  // The in-memory database has no directory. It is recognised by its name, which the cases below
  // vary in case and in surrounding slashes.
  EXPECT_EQ(temporary->Directory(), "");
  EXPECT_TRUE(temporary->Handle()->GetInMemory());
  // Named so, a temporary component only: a permanent one may not hold "\\" or "/".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"MEMORY", "MEMORY"}, {"\\Memory\\", "Memory"}, {"/memory/", "memory"}};
  for (const auto& [name, opened] : cases) {
    SCOPED_TRACE(name);
    // Each pass has a session of its own, so a spelling opens its own database and does not find
    // one opened under another spelling. The handle's name shows what was done: outer slashes are
    // removed and the letters' case is kept.
    TCairnSession other;
    other.SetSessionName("Other");
    TCairnDatabase* database = other.OpenDatabase(name);
    EXPECT_TRUE(database->Handle()->GetInMemory());
    EXPECT_EQ(database->Handle()->Name(), opened);
  }
  TCairnSession third;
  third.SetSessionName("Third");
  // Giving the session as the owner is enough to place the database on it, with no call of
  // SetSessionName. A permanent component reaches the in-memory engine database by the same name,
  // in capitals here.
  TCairnDatabase permanent(&third);
  permanent.SetDatabaseName("MEMORY");
  permanent.Open();
  EXPECT_TRUE(permanent.Handle()->GetInMemory());
}

TEST_F(DatabaseComponent, GetDatabaseNamesListsOnlyPermanentDatabasesSorted) {
  // Routes is made before Agency, so the expected order can come only from sorting and not from
  // the order of creation.
  TCairnDatabase routes(&Session);
  routes.SetDatabaseName("Routes");
  TCairnDatabase agency(&Session);
  agency.SetDatabaseName("Agency");
  // This temporary database is registered with the session too, yet it must not appear among the
  // two names.
  Session.OpenDatabase(FDirectory.Path());
  TStringList names;
  Session.GetDatabaseNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Agency");
  EXPECT_EQ(names[1], "Routes");
}

TEST_F(DatabaseComponent, APermanentNameMayNotBeAPathNorTakenTwice) {
  TCairnDatabase database(&Session);
  // A permanent name may hold no drive colon and no slash, since those mark a path, which only a
  // temporary database may have as its name.
  EXPECT_EQ(ComponentErrorOf([&] { database.SetDatabaseName("C:Data"); }),
            "Database name 'C:Data' is not valid");
  // The message shows a backslash although a forward slash was given: the name is normalised
  // before it is checked and reported.
  EXPECT_EQ(ComponentErrorOf([&] { database.SetDatabaseName("data/2024"); }),
            "Database name 'data\\2024' is not valid");
  database.SetDatabaseName("Agency");
  TCairnDatabase second(&Session);
  // Names are compared without regard to case within a session. The refused name is not stored, so
  // the second component stays nameless.
  EXPECT_EQ(ComponentErrorOf([&] { second.SetDatabaseName("AGENCY"); }),
            "Database name 'AGENCY' already exists");
  EXPECT_EQ(second.DatabaseName(), "");
}

TEST_F(DatabaseComponent, ARealComponentTakingAnUnusedTemporaryNameFreesIt) {
  // Opening gives the temporary database a use count of 1, which makes its name as firmly taken as
  // that of a permanent component.
  TCairnDatabase* temporary = Session.OpenDatabase("Memory");
  TCairnDatabase claimant(&Session);
  // While a dataset uses the temporary database the name stays taken.
  EXPECT_EQ(ComponentErrorOf([&] { claimant.SetDatabaseName("memory"); }),
            "Database name 'memory' already exists");
  // The count falls to 0, but the kept connection leaves the component in the session, hence two
  // databases: the unused temporary one and the claimant.
  Session.CloseDatabase(temporary);
  ASSERT_EQ(Session.DatabaseCount(), 2);
  // Taking the name now frees the unused temporary component, so the count drops to 1 and the old
  // pointer may no longer be used. The lookup by "Memory" then finds the claimant.
  claimant.SetDatabaseName("memory");
  EXPECT_EQ(Session.DatabaseCount(), 1);
  EXPECT_EQ(Session.FindDatabase("Memory"), &claimant);
}

TEST_F(DatabaseComponent, NamesAreNormalisedAndChangedOnlyWhileDisconnected) {
  TCairnDatabase database;
  // Slashes become backslashes and a trailing one is cut, except where it is the whole path: "/"
  // stays as "\" because cutting it would leave no directory at all.
  database.SetDirectory("C:/Data/");
  EXPECT_EQ(database.Directory(), "C:\\Data");
  database.SetDirectory("/");
  EXPECT_EQ(database.Directory(), "\\");
  // A remote database name is not a path, so here the slashes at both ends go.
  database.SetRemoteDatabase("/Agency/");
  EXPECT_EQ(database.RemoteDatabase(), "Agency");
  // A component given neither a session nor a session name belongs to the default session.
  EXPECT_EQ(database.Session(), DefaultSession());
  EXPECT_EQ(database.SessionName(), "Default");
  EXPECT_EQ(TCairnDatabase::EngineVersion(), "4.50 Build 5");

  TCairnDatabase open;
  Place(open);
  open.Open();
  EXPECT_EQ(open.Session(), &Session);
  const std::string refused = "Cannot perform this operation on an open database";
  // Each of these settings decides what the connection was opened with, so changing one while
  // connected is refused.
  EXPECT_EQ(ComponentErrorOf([&] { open.SetDatabaseName("Other"); }), refused);
  EXPECT_EQ(ComponentErrorOf([&] { open.SetDirectory("/elsewhere"); }), refused);
  EXPECT_EQ(ComponentErrorOf([&] { open.SetRemoteDatabase("Other"); }), refused);
  EXPECT_EQ(ComponentErrorOf([&] { open.SetSessionName("Default"); }), refused);
  EXPECT_EQ(ComponentErrorOf([&] { open.SetKeepTablesOpen(true); }), refused);
  // Setting the name it already has is no change and passes even while open; the helper answers
  // "(none)" when nothing is thrown.
  EXPECT_EQ(ComponentErrorOf([&] { open.SetDatabaseName("Agency"); }), "(none)");
}

TEST_F(DatabaseComponent, ConnectingNeedsANameAndAKnownSession) {
  TCairnDatabase database;
  // The name is checked first. Only once it is set does the unknown session come to light, and
  // neither failure leaves the database connected.
  EXPECT_EQ(ComponentErrorOf([&] { database.Open(); }), "Database name is missing");
  database.SetDatabaseName("Agency");
  database.SetSessionName("Nobody");
  EXPECT_EQ(ComponentErrorOf([&] { database.Open(); }), "Session name 'Nobody' is not valid");
  EXPECT_FALSE(database.Connected());

  // The before-connect handler gives the directory, as the data module does.
  database.SetSessionName("Work");
  std::vector<std::string> events;
  // The handler runs while the database is still disconnected, so setting the directory is
  // allowed, and the directory is read only afterwards. If either order changed, the table file
  // checked below would not land in the test directory.
  database.SetBeforeConnect([&](TCairnDatabase& Sender) {
    events.push_back("before connect");
    Sender.SetDirectory(FDirectory.Path());
  });
  database.SetAfterConnect([&](TCairnDatabase&) { events.push_back("after connect"); });
  database.SetBeforeDisconnect([&](TCairnDatabase&) { events.push_back("before disconnect"); });
  database.SetAfterDisconnect([&](TCairnDatabase&) { events.push_back("after disconnect"); });
  database.Open();
  // Nothing opened the session explicitly; connecting the database activated it.
  EXPECT_TRUE(Session.Active());
  MakeTable(database, "Routes");
  EXPECT_TRUE(std::filesystem::exists(FDirectory.File("Routes.dat")));
  database.Close();
  EXPECT_EQ(events, (std::vector<std::string>{"before connect", "after connect",
                                              "before disconnect", "after disconnect"}));
}

TEST_F(DatabaseComponent, ADatabaseWhoseSessionGoesMovesToTheDefaultSession) {
  TCairnDatabase agency;
  {
    // The inner scope destroys the session while the database is still connected to it, which is
    // the case under test.
    TCairnSession passing;
    passing.SetSessionName("Passing");
    agency.SetSessionName("Passing");
    agency.SetDatabaseName("Agency");
    agency.SetDirectory(FDirectory.Path());
    agency.Open();
    EXPECT_EQ(agency.Session(), &passing);
  }
  // The session's end disconnects the database and clears its session name, and a cleared name
  // leads to the default session. Its own name and directory survive, so it can be opened again
  // straight away.
  EXPECT_FALSE(agency.Connected());
  EXPECT_EQ(agency.SessionName(), "");
  EXPECT_EQ(agency.Session(), DefaultSession());
  agency.Open();
  EXPECT_TRUE(DefaultSession()->Active());
}

// The cases that run on a local and on a remote session of the server program.
class DatabaseOnSession : public TSessionKindTest {};

TEST_P(DatabaseOnSession, TwoDatasetsNamingOneDatabaseShareOneComponent) {
  // The module owns the database and both datasets. It is declared first so that it is destroyed
  // after them.
  TCairnComponent module;
  TCairnDatabase agency(&module);
  Place(agency, "Agency");
  // The two datasets spell the name in different cases, and neither spelling is the component's
  // own. Both must still resolve to that component and not open temporary databases.
  TStandInDataSet clients(&module, "agency");
  clients.SetSessionName("Work");
  TStandInDataSet routes(&module, "AGENCY");
  routes.SetSessionName("Work");
  // The database is not opened by the test: the first dataset to open connects it. Each open adds
  // one use and one registered dataset, in the order of opening.
  clients.Open();
  routes.Open();
  EXPECT_EQ(clients.Database(), &agency);
  EXPECT_EQ(routes.Database(), &agency);
  EXPECT_EQ(agency.RefCount(), 2);
  EXPECT_EQ(agency.DataSetCount(), 2);
  EXPECT_EQ(&agency.GetDataSet(1), &routes);
  clients.Close();
  routes.Close();
  // The component keeps its connection by default.
  EXPECT_TRUE(agency.Connected());
  // Switching this off when no dataset uses the database disconnects it at once, not at the next
  // close.
  agency.SetKeepConnection(false);
  EXPECT_FALSE(agency.Connected());
}

TEST_P(DatabaseOnSession, ClosingClosesItsDatasetsLastRegisteredFirst) {
  std::vector<std::string> closed;
  TCairnDatabase agency;
  Place(agency, "Agency");
  std::vector<std::unique_ptr<TStandInDataSet>> dataSets;
  for (const char* name : {"Clients", "Routes", "Meals"}) {
    dataSets.push_back(std::make_unique<TStandInDataSet>(nullptr, "Agency", &closed));
    dataSets.back()->SetName(name);
    dataSets.back()->SetSessionName("Work");
    // Opening registers the dataset with the database and connects the database on the first pass,
    // so the order of this loop is the order of registration.
    dataSets.back()->Open();
  }
  // Closing works from the last registered dataset back to the first. Each one releases its use on
  // the way, so both counts end at 0.
  agency.Close();
  EXPECT_EQ(closed, (std::vector<std::string>{"Meals", "Routes", "Clients"}));
  EXPECT_EQ(agency.DataSetCount(), 0);
  EXPECT_EQ(agency.RefCount(), 0);
  for (const auto& dataSet : dataSets) EXPECT_FALSE(dataSet->IsOpen());
}

TEST_P(DatabaseOnSession, TransactionsNeedAConnectionAndComeInPairs) {
  TCairnDatabase agency;
  Place(agency, "Agency");
  // The closed state is reported before anything about transactions. Once open, the component
  // reports the missing transaction, with its name in the message.
  EXPECT_EQ(ComponentErrorOf([&] { agency.StartTransaction(); }),
            "Cannot perform this operation on a closed database");
  agency.Open();
  MakeTable("Clients");
  EXPECT_EQ(ComponentErrorOf([&] { agency.Commit(); }),
            "Database 'Agency' has no active transaction");
  EXPECT_EQ(ComponentErrorOf([&] { agency.Rollback(); }),
            "Database 'Agency' has no active transaction");
  std::vector<std::string> events;
  // The handlers record whether the transaction is active when they run: the start event comes
  // before it begins and the commit event after it has ended.
  agency.SetOnStartTransaction([&](TCairnDatabase& D) {
    events.push_back(D.InTransaction() ? "start inside" : "start before");
  });
  agency.SetOnCommit([&](TCairnDatabase& D) {
    events.push_back(D.InTransaction() ? "commit inside" : "commit after");
  });
  agency.SetOnRollback([&](TCairnDatabase&) { events.push_back("rollback"); });
  agency.StartTransaction();
  EXPECT_TRUE(agency.InTransaction());
  // Transactions do not nest. The refused start raises no event either, or the list compared at
  // the end would hold another "start before".
  EXPECT_EQ(ComponentErrorOf([&] { agency.StartTransaction(); }),
            "Database 'Agency' already has an active transaction");
  agency.Commit();
  EXPECT_FALSE(agency.InTransaction());
  const std::vector<std::string> tables = {"Clients"};
  // Naming tables limits the transaction to them, which the engine handle reports as restricted.
  // It ends with the same Commit or Rollback as a full one.
  agency.StartTransaction(&tables);
  EXPECT_TRUE(agency.Handle()->RestrictedTransaction());
  agency.Rollback();
  EXPECT_EQ(events,
            (std::vector<std::string>{"start before", "commit after", "start before", "rollback"}));
}

TEST_P(DatabaseOnSession, BackupAndRestoreReportProgressAndLogThroughTheComponent) {
  TCairnDatabase agency;
  Place(agency, "Agency");
  agency.Open();
  MakeTable("Clients");
  MakeTable("Routes");
  const std::string backup = OutsideFile("agency.bkp");
  std::vector<std::string> steps;
  std::vector<std::string> log;
  // The component passes itself to the handler, so one handler could serve several databases.
  agency.SetOnBackupProgress([&](TCairnDatabase& Sender, std::string_view Step, uint16_t) {
    EXPECT_EQ(&Sender, &agency);
    steps.emplace_back(Step);
  });
  agency.SetOnBackupLog([&](TCairnDatabase&, std::string_view Line) { log.emplace_back(Line); });
  ASSERT_TRUE(agency.Backup(backup, "Nightly", 0));
  EXPECT_FALSE(steps.empty());
  ASSERT_FALSE(log.empty());
  // Calling rfind with position 0 tests only the start of the line, so a result of 0 means that
  // the line begins with this text.
  EXPECT_EQ(log.front().rfind("Backup of database Agency started", 0), 0u);

  std::string description;
  double when = 0;
  std::vector<std::string> tables;
  ASSERT_TRUE(agency.BackupInfo(backup, description, when, tables));
  EXPECT_EQ(description, "Nightly");
  EXPECT_EQ(tables, (std::vector<std::string>{"Clients", "Routes"}));

  // The handlers are the component's only for the call.
  const size_t logged = log.size();
  // The line is logged on the engine handle directly, with no backup running. The handler must not
  // hear it, so the backup has to detach itself from the handle when it returns.
  agency.Handle()->DoLog("outside");
  EXPECT_EQ(log.size(), logged);

  std::vector<std::string> restoreLog;
  agency.SetOnRestoreLog(
      [&](TCairnDatabase&, std::string_view Line) { restoreLog.emplace_back(Line); });
  // Restoring reports to its own log event; the backup log's length stays as it was.
  EXPECT_TRUE(agency.Restore(backup));
  EXPECT_EQ(log.size(), logged);
  ASSERT_FALSE(restoreLog.empty());
  EXPECT_EQ(restoreLog.front().rfind("Restore of database Agency started", 0), 0u);
  const std::vector<std::string> missing = {"Meals"};
  // Asking for a table that the backup does not hold gives false and not an exception.
  EXPECT_FALSE(agency.Restore(backup, &missing));
}

TEST_P(DatabaseOnSession, BackupWithoutEventsStillWritesTheFile) {
  TCairnDatabase agency;
  Place(agency, "Agency");
  EXPECT_EQ(ComponentErrorOf([&] { agency.Backup("x", "", 0); }),
            "Cannot perform this operation on a closed database");
  agency.Open();
  MakeTable("Clients");
  const std::vector<std::string> tables = {"Clients"};
  // No handlers are set here, so the backup must run without any event to call. The list names the
  // tables to take, and the information read back must show the same list.
  ASSERT_TRUE(agency.Backup(OutsideFile("one.bkp"), "", 1, &tables));
  std::string description;
  double when = 0;
  std::vector<std::string> held;
  ASSERT_TRUE(agency.BackupInfo(OutsideFile("one.bkp"), description, when, held));
  EXPECT_EQ(held, tables);
}

TEST_P(DatabaseOnSession, ATemporaryDatabaseClosedUnderItsDatasetsIsNotFreedFromUnderItself) {
  // With connections not kept, the dataset's release of its last use would normally free the
  // temporary database. Here that release happens inside the database's own Close, where freeing
  // it would destroy the object still running.
  Session.SetKeepConnections(false);
  std::vector<std::string> closed;
  // A local session opens a directory, a remote one the server's database, by its name.
  TStandInDataSet clients(nullptr, Remote() ? FServer->DatabaseName() : FDirectory.Path(), &closed);
  clients.SetSessionName("Work");
  clients.Open();
  TCairnDatabase* temporary = clients.Database();
  ASSERT_TRUE(temporary->Temporary());
  // The dataset's release comes back into the disconnect, which finishes the job itself.
  temporary->Close();
  // The dataset was closed once, and the component can still be asked for its state because it
  // stays in the session. DropConnections then removes it, after which the pointer is dead.
  EXPECT_EQ(closed.size(), 1u);
  EXPECT_FALSE(temporary->Connected());
  EXPECT_EQ(Session.DatabaseCount(), 1);
  Session.DropConnections();
  EXPECT_EQ(Session.DatabaseCount(), 0);
}

TEST_P(DatabaseOnSession, DeactivatingTheSessionFreesTemporaryAndClosesPermanentDatabases) {
  TCairnDatabase agency;
  Place(agency, "Agency");
  agency.Open();
  Session.OpenDatabase("Memory");
  // One permanent and one temporary database are registered. Closing the session disconnects the
  // first but keeps its registration, and frees the second although it is still in use, which
  // leaves one.
  ASSERT_EQ(Session.DatabaseCount(), 2);
  Session.Close();
  EXPECT_FALSE(agency.Connected());
  EXPECT_EQ(Session.DatabaseCount(), 1);
}

// A parameterised test runs only when its suite is instantiated, so without this line none of the
// DatabaseOnSession tests would run.
INSTANTIATE_FOR_SESSION_KINDS(DatabaseOnSession);

// A remote session logged in through the scripted connector.
class RemoteDatabaseComponent : public TComponentsTest {
 protected:
  // The session is logged in before each test body starts. The connector is declared before the
  // session and so outlives it.
  RemoteDatabaseComponent() {
    MakeRemote(Remote, "amy", "pw");
    Remote.Open();
  }

  TScriptedConnector Connector;
  TCairnSession Remote;
};

TEST_F(RemoteDatabaseComponent, ATemporaryDatabaseTakesItsNameAsTheRemoteDatabase) {
  ASSERT_NE(Connector.Server, nullptr);
  // The answer has to be queued before the call, because OpenDatabase sends its request and waits
  // for the reply. The first value, 31, becomes the handle's remote ID.
  Connector.Server->Reply(TReplyItems().Int32(31).Byte(0));
  TCairnDatabase* database = Remote.OpenDatabase("Agency");
  EXPECT_TRUE(database->Temporary());
  EXPECT_EQ(database->RemoteDatabase(), "Agency");
  EXPECT_EQ(database->Directory(), "");
  EXPECT_EQ(database->Handle()->RemoteID(), 31);
  // The login done by the constructor is not among the sent requests, so opening the database
  // costs exactly one.
  ASSERT_EQ(Connector.Server->Sent.size(), 1u);
  EXPECT_EQ(Connector.Server->Sent[0].Code, REQUEST_OPENDATADIR);
}

TEST_F(RemoteDatabaseComponent, AFailedOpenLeavesNoTemporaryDatabase) {
  // The reply carries an error code, which reaches the caller unchanged as an engine error. The
  // temporary component made for the attempt must be gone again, or a later open would find a
  // database that was not opened.
  Connector.Server->Reply({}, CAIRN_OSENOENT);
  EXPECT_EQ(EngineErrorOf([&] { Remote.OpenDatabase("Missing"); }), CAIRN_OSENOENT);
  EXPECT_EQ(Remote.DatabaseCount(), 0);
}

}  // namespace
}  // namespace cairn
