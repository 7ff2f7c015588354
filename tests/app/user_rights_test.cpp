/*
 * Checks how the letter a user signs in with limits commands, table edits and transactions. SignIn
 * sets the letter on the data module; the command table, the client table and TTransactionScope
 * then refuse with ERightsRefused what it does not grant. The scope tests sign in with W, write
 * History rows inside nested or joined scopes and count the rows afterwards to see what was kept.
 * Scopes share the module's database and its depth counter, so an inner scope affects the outcome
 * of the outer one.
 */
#include "app/user_rights.h"

#include <gtest/gtest.h>

#include <string>

#include "app/command_table.h"
#include "app/data_module1.h"
#include "app/transaction_scope.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

TEST(UserRights, EachLetterGrantsItsKinds) {
  // Columns: read, write, report, preferences, table maintenance, administrator utility.
  const struct {
    const char* Letter;
    int Position;
    const char* Allowed;
  } Cases[] = {
      {"A", 1, "RWPUTX"}, {"W", 2, "RWPU"}, {"R", 3, "RPU"}, {"O", 4, "P"},
      {"", 0, ""},        {" ", 0, ""},     {"X", 0, ""},    {"a", 0, ""},
      {"AW", 0, ""},
  };
  // The position of a code here is the numeric value of its TRightKind, since the index is cast to
  // the enum below. Reordering the enum means reordering this string: "P" at index 2 is the report
  // right, the only one that O has.
  const std::string Codes = "RWPUTX";
  for (const auto& Case : Cases) {
    // The whole text must match one known capital letter. A blank, a lower-case "a" or the pair
    // "AW" gives position 0 and grants nothing.
    EXPECT_EQ(RightsLetterPosition(Case.Letter), Case.Position) << Case.Letter;
    for (size_t Kind = 0; Kind < Codes.size(); ++Kind)
      EXPECT_EQ(RightsAllow(Case.Letter, static_cast<TRightKind>(Kind)),
                std::string(Case.Allowed).find(Codes[Kind]) != std::string::npos)
          << "letter \"" << Case.Letter << "\", kind " << Codes[Kind];
  }
}

class RightsGate : public testing::TSqlAppTest {
 protected:
  // The module's shared generic query is used and closed again, which leaves it free for the next
  // caller.
  int64_t HistoryRows() {
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText("SELECT COUNT(*) AS N FROM History");
    Query.Open();
    const int64_t N = Query.FieldByName("N")->AsInteger();
    Query.Close();
    return N;
  }
  void InsertHistory(const std::string& Event) {
    Run("INSERT INTO History (Person_ID, Event) VALUES (0, '" + Event + "')");
  }
  // Holds the calls of the transaction indicator in order, true for shown and false for hidden. It
  // stays empty unless a fixture installs the hook.
  std::vector<bool> Indicator;
};

TEST_F(RightsGate, RefusesChangesAndCommandsTheLetterDoesNotGrant) {
  for (const char* Letter : {"R", "O", "", "X"}) {
    SignIn(Letter);
    // The constructor itself refuses, so no scope object comes to exist and no transaction is left
    // open.
    EXPECT_THROW(TTransactionScope Scope(Module()), ERightsRefused) << Letter;
    EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  }
  SignIn("W");
  int Ran = 0;
  TCommandTable Commands(Module());
  Commands.Add({"SupportingTableMaintenance1", "&Table Maintenance", "", rkTableMaintenance, {},
                [&] { ++Ran; }});
  Commands.Add({"ButtonAddClient", "&Add Client", "", rkWrite, {}, [&] { ++Ran; }});
  EXPECT_THROW(Commands.Run("SupportingTableMaintenance1", {}), ERightsRefused);
  // Empty facts are enough because this command has no needs; only the right is tested.
  EXPECT_TRUE(Commands.Run("ButtonAddClient", {}));
  SignIn("R");
  // The exception is caught by hand because its text is compared as well as its type.
  try {
    Commands.Run("ButtonAddClient", {});
    ADD_FAILURE() << "a read-only user added a client";
  } catch (const ERightsRefused& E) {
    EXPECT_EQ(std::string(E.what()), RightsRefusedText);
  }
  // Of the three calls only the permitted one ran its action; a refusal comes before the action.
  EXPECT_EQ(Ran, 1);
}

TEST_F(RightsGate, AReadOnlyUserCannotEditTheClientTable) {
  Run("insert into Clients (PERSON_ID, CLIENT_ID, LAST_NAME, STATUS) values (7, 'C7', "
      "'O''Hara', 'A')");
  SignIn("R");
  cairn::TCairnTable& Clients = Module().Table("TableClients");
  Clients.Open();
  EXPECT_THROW(Clients.Edit(), ERightsRefused);
  EXPECT_THROW(Clients.Append(), ERightsRefused);
  // Opening needs only the read right. Both refusals come before the table changes state, so it is
  // still browsing and nothing has to be cancelled.
  EXPECT_EQ(Clients.State(), cairn::dsBrowse);
}

class TransactionScope : public RightsGate {
 protected:
  // The hook is passed in as the module is opened, before any scope can start. W is used because a
  // scope refuses a letter without the write right.
  void SetUp() override {
    TDataModuleHooks Hooks;
    Hooks.ShowTransactionStatus = [this](bool Open) { Indicator.push_back(Open); };
    OpenDataModule(Hooks);
    SignIn("W");
  }
};

TEST_F(TransactionScope, CommitsWhatItStartedAndShowsTheIndicator) {
  {
    TTransactionScope Scope(Module());
    EXPECT_TRUE(Scope.Started());
    InsertHistory("kept");
    {
      TTransactionScope Inner(Module());
      // A scope opened inside another joins its transaction and does not own it, so its Commit
      // leaves the work for the outer scope to store.
      EXPECT_FALSE(Inner.Started());
      InsertHistory("kept too");
      Inner.Commit();
    }
    EXPECT_TRUE(Module().CairnDatabase1.InTransaction()) << "a joined scope does not commit";
    Scope.Commit();
  }
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(HistoryRows(), 2);
  // The nested scope adds no entries: the indicator goes on once and off once per real
  // transaction.
  EXPECT_EQ(Indicator, (std::vector<bool>{true, false}));
}

TEST_F(TransactionScope, AnErrorRollsEverythingBack) {
  try {
    // Commit is never reached, so the scope's destructor undoes the work while the exception
    // unwinds, before the handler is entered.
    TTransactionScope Scope(Module());
    InsertHistory("lost");
    throw cairn::Exception("the step failed");
  } catch (const cairn::Exception&) {
  }
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(HistoryRows(), 0);
  EXPECT_EQ(Indicator, (std::vector<bool>{true, false}));
}

TEST_F(TransactionScope, AFailedInnerStepMakesTheOuterCommitFail) {
  TTransactionScope Scope(Module());
  InsertHistory("first half");
  try {
    // Leaving this scope without a Commit marks the shared transaction as failed, although the
    // exception is swallowed below.
    TTransactionScope Inner(Module());
    InsertHistory("second half");
    throw cairn::Exception("the inner step failed");
  } catch (const cairn::Exception&) {
    // A caller that swallows the error must not keep half of the change.
  }
  try {
    Scope.Commit();
    ADD_FAILURE() << "the outer commit kept a failed change";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), TransactionFailedInsideText);
  }
  EXPECT_FALSE(Module().CairnDatabase1.InTransaction());
  EXPECT_EQ(HistoryRows(), 0);
  // Scope is still alive here, so the failing Commit has already rolled back and given up its
  // place in the depth count by itself.
  EXPECT_EQ(Module().TransactionScopeDepth, 0);
}

TEST_F(TransactionScope, JoinsATransactionOpenedElsewhereAndLeavesItOpen) {
  Module().CairnDatabase1.StartTransaction();
  {
    TTransactionScope Scope(Module());
    EXPECT_FALSE(Scope.Started());
    InsertHistory("kept");
    Scope.Commit();
  }
  EXPECT_TRUE(Module().CairnDatabase1.InTransaction());
  // The code that started the transaction also ends it; the row counted below is stored by this
  // call and not by the scope.
  Module().CairnDatabase1.Commit();
  EXPECT_EQ(HistoryRows(), 1);
  EXPECT_TRUE(Indicator.empty()) << "the indicator belongs to whoever opened the transaction";
}

TEST_F(RightsGate, CommandStateFollowsRightsFactsAndDatasetState) {
  const TCommandFacts Client{.Client = true, .State = cairn::dsBrowse};
  const TCommandFacts Name{.Client = false, .State = cairn::dsBrowse};
  const TCommandFacts Organization{.Client = true, .Organization = true, .State = cairn::dsBrowse};
  const TCommandFacts Editing{.Client = true, .State = cairn::dsEdit};
  struct TRow {
    const char* Letter;
    TRightKind Right;
    TCommandNeeds Needs;
    // A reference, so the facts must outlive the rows; the four constants above do.
    const TCommandFacts& Facts;
    TCommandState Expected;
  };
  const TRow Rows[] = {
      {"A", rkTableMaintenance, {}, Client, {true, true}},
      {"W", rkTableMaintenance, {}, Client, {false, false}},
      {"W", rkWrite, NeedsClient, Client, {true, true}},
      {"W", rkWrite, NeedsClient, Name, {true, false}},
      {"W", rkWrite, NeedsPerson, Organization, {true, false}},
      {"W", rkWrite, NeedsBrowsing, Editing, {true, false}},
      {"R", rkWrite, NeedsClient, Client, {false, false}},
      {"R", rkRead, NeedsClient, Client, {true, true}},
      {"O", rkRead, {}, Client, {false, false}},
      {"O", rkReport, {}, Client, {true, true}},
  };
  // Rights decide Visible, and needs can then only clear Enabled. W with NeedsClient but no client
  // is visible and disabled, while R with a write command is hidden even though its client need is
  // met.
  for (const TRow& Row : Rows) {
    SignIn(Row.Letter);
    // A new table is made for each row because the same command name cannot be added twice.
    TCommandTable Commands(Module());
    int Ran = 0;
    Commands.Add({"Command", "&Command", "Ctrl+K", Row.Right, Row.Needs, [&] { ++Ran; }});
    const TCommandState State = Commands.State("Command", Row.Facts);
    EXPECT_EQ(State.Visible, Row.Expected.Visible) << Row.Letter << " " << int(Row.Right);
    EXPECT_EQ(State.Enabled, Row.Expected.Enabled) << Row.Letter << " " << int(Row.Right);
    if (State.Visible) {
      // Run reports whether the action ran: unmet needs give false without an exception, whereas a
      // missing right throws.
      EXPECT_EQ(Commands.Run("Command", Row.Facts), State.Enabled);
      EXPECT_EQ(Ran, State.Enabled ? 1 : 0) << "a command whose needs fail does not run";
    } else {
      EXPECT_THROW(Commands.Run("Command", Row.Facts), ERightsRefused);
    }
  }
  TCommandTable Commands(Module());
  Commands.Add({"Twice", "", "", rkRead, {}, {}});
  // A second command of the same name is refused when it is added, not when it is run.
  EXPECT_THROW(Commands.Add({"Twice", "", "", rkRead, {}, {}}), cairn::Exception);
}

}  // namespace
}  // namespace bv
