// The engine's record-lock, transaction and SQL hooks reach the application's handlers with
// session and database components of their own, made once per engine object; a handler's plain
// exception becomes the engine error of its hook, an engine error passes unchanged.

#include "engine/access/engine_bridges.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "components_fixture.h"
#include "engine/storage/engine_events.h"
#include "engine/storage/errors.h"

namespace cairn {
namespace {

using testing::TComponentsTest;

// Calls the engine manager's transaction and SQL events directly and checks what the application's
// handlers receive and which errors come back. The fixture opens a session and a database, and
// each test installs handlers on the bridges before passing the two manager objects to an event.
// The bridges hand those objects on inside other components, so a handler sees the same engine
// session and database through different wrappers.
class EngineBridges : public TComponentsTest {
 protected:
  EngineBridges() {
    Session.SetSessionName("Work");
    // The database is tied to its session by name, so both names are set alike before Open.
    Database.SetSessionName("Work");
    Database.SetDatabaseName("Meals");
    Database.SetDirectory(FDirectory.Path());
    Database.Open();
  }
  TCairnSessionManager* SessionManager() { return Session.SessionManager(); }
  TCairnDatabaseManager* DatabaseManager() { return Database.Handle(); }

  TCairnSession Session;
  TCairnDatabase Database;
  // Bound while the members are initialised, so the engine instance must already exist when the
  // base fixture's constructor ends.
  TCairnEngineBridges& Bridges = EngineInstance()->Bridges();
};

TEST_F(EngineBridges, HandlersGetWrappersOfTheirOwnMadeOnce) {
  std::vector<TCairnSession*> sessions;
  std::vector<TCairnDatabase*> databases;
  std::vector<const TStringList*> tables;
  // One recorder serves both triggers. It keeps addresses, so the two calls can be compared
  // afterwards.
  auto record = [&](TCairnEngineInstance& Sender, TCairnSession& S, TCairnDatabase& D,
                    const TStringList* T) {
    EXPECT_EQ(&Sender, EngineInstance());
    sessions.push_back(&S);
    databases.push_back(&D);
    tables.push_back(T);
  };
  Bridges.SetStartTransactionTrigger(record);
  Bridges.SetCommitTrigger(record);
  TStringList names;
  names.Add("Clients");
  const TCairnEngineEvents& events = Manager().Events();
  events.TransactionTrigger(TransactionStarted, SessionManager(), DatabaseManager(), &names);
  events.TransactionTrigger(TransactionCommitted, SessionManager(), DatabaseManager(), &names);
  // No handler for a rollback: nothing is called.
  events.TransactionTrigger(TransactionRolledBack, SessionManager(), DatabaseManager(), nullptr);
  // Three events were fired but two handlers exist. The check must stop the test on failure, since
  // the lines below index both entries.
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_NE(sessions[0], &Session);
  EXPECT_EQ(sessions[0], sessions[1]);
  EXPECT_EQ(databases[0], databases[1]);
  EXPECT_NE(databases[0], &Database);
  // The wrapper is a different component from the fixture's Session but stands on the same session
  // manager.
  EXPECT_EQ(sessions[0]->SessionManager(), SessionManager());
  EXPECT_TRUE(sessions[0]->Acquired());
  EXPECT_EQ(databases[0]->Handle(), DatabaseManager());
  EXPECT_EQ(tables[0], &names);
  // The same list was passed with the commit, yet its handler gets null: of these two, just the
  // start handler is given the table names.
  EXPECT_EQ(tables[1], nullptr);
}

TEST_F(EngineBridges, PlainExceptionsBecomeTheEngineErrorOfTheirHook) {
  const std::string name = DatabaseManager()->ProperDatabaseName();
  // Pairs each hook with its error code, the message it should build from the database name and
  // the handler's text, and the call that fires it.
  const struct {
    uint16_t Code;
    std::string Text;
    std::function<void()> Fire;
  } cases[] = {
      {CAIRN_TRANSTRIGGERERROR,
       "An error occurred during a transaction trigger on the database '" + name + "' - no route",
       [&] {
         Manager().Events().TransactionTrigger(TransactionStarted, SessionManager(),
                                               DatabaseManager(), nullptr);
       }},
      {CAIRN_SQLTRIGGERERROR,
       "An error occurred during an SQL trigger on the database '" + name + "' - no route",
       [&] {
         Manager().Events().SQLTrigger(SessionManager(), DatabaseManager(), 1, "SELECT 1", 0.5, 0);
       }},
  };
  Bridges.SetStartTransactionTrigger(
      [](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&, const TStringList*) {
        throw std::runtime_error("no route");
      });
  Bridges.SetSQLTrigger([](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                           TSQLStatementType, std::string_view, double,
                           int32_t) { throw std::runtime_error("no route"); });
  for (const auto& c : cases) {
    try {
      c.Fire();
      // ADD_FAILURE records the miss when the hook returns normally, which would otherwise pass
      // unnoticed.
      ADD_FAILURE() << c.Code << " raised nothing";
    } catch (const ECairnEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), c.Code);
      // Searched as a fragment, so other text around it in the message does not matter.
      EXPECT_NE(std::string(E.what()).find(c.Text), std::string::npos) << E.what();
    }
  }

  // An engine error passes as it is.
  Bridges.SetSQLTrigger([this](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                               TSQLStatementType, std::string_view, double,
                               int32_t) { Manager().RaiseError(CAIRN_KEYVIOL); });
  try {
    Manager().Events().SQLTrigger(SessionManager(), DatabaseManager(), 1, "SELECT 1", 0.5, 0);
    ADD_FAILURE() << "raised nothing";
  } catch (const ECairnEngineError& E) {
    // The handler's own code comes out, not CAIRN_SQLTRIGGERERROR: an engine error is not wrapped
    // a second time.
    EXPECT_EQ(E.ErrorCode(), CAIRN_KEYVIOL);
  }
}

TEST_F(EngineBridges, TheSQLTriggerGetsTheStatementAsTheComponentsSeeIt) {
  std::string sql;
  TSQLStatementType type{};
  int32_t rows = 0;
  double time = 0;
  Bridges.SetSQLTrigger([&](TCairnEngineInstance&, TCairnSession&, TCairnDatabase&,
                            TSQLStatementType T, std::string_view S, double E, int32_t R) {
    type = T;
    // The statement arrives as a string_view, so it is copied into a string to be readable after
    // the call.
    sql = S;
    time = E;
    rows = R;
  });
  Manager().Events().SQLTrigger(SessionManager(), DatabaseManager(), 3, "DELETE FROM Clients", 1.25,
                                7);
  EXPECT_EQ(sql, "DELETE FROM Clients");
  // The event carries the bare code 3, and the handler receives it already mapped by
  // SQLStatementTypeOf.
  EXPECT_EQ(type, SQLStatementTypeOf(3));
  EXPECT_EQ(time, 1.25);
  EXPECT_EQ(rows, 7);
}

}  // namespace
}  // namespace cairn
