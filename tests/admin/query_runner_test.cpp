// The stored-query runner's and query builder's rules on the real engine: what a text would do
// (the line scan and the engine's preparation of each statement), the rights each needs, the
// stored statements offered and loaded, the parameter and its typing, and the runs with their
// warning and History rows.
#include "admin/query_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "admin/query_files.h"
#include "admin/statement_kinds.h"
#include "app/rules_support.h"
#include "app/user_rights.h"
#include "tests/admin/admin_test.h"

namespace bv {
namespace {

using testing::TAdminTest;

// Pins the scan as a plain word match over the lines: blank lines don't count as executable, while
// the column name Last_Update and the comment "-- create later" both mark the text as changing
// data. The drop row comes out as not changing; PrepareStatementKinds covers that statement in the
// test below.
TEST(StatementLines, ScanMarksExecutableAndChangingTexts) {
  struct TCase {
    std::vector<std::string> Lines;
    bool Executable, Changes;
  } Cases[] = {
      {{}, false, false},
      {{"", "   ", "\t"}, false, false},
      {{"select * from Clients"}, true, false},
      {{"", "select Last_Update from Clients"}, true, true},
      {{"insert into X values (1)"}, true, true},
      {{"select 1", "from Clients", "where 1=1", "-- create later"}, true, true},
      {{"drop table Clients"}, true, false},
  };
  for (const TCase& C : Cases) {
    const TLineScan Scan = ScanStatementLines(C.Lines);
    EXPECT_EQ(Scan.Executable, C.Executable) << ::testing::PrintToString(C.Lines);
    EXPECT_EQ(Scan.ChangesData, C.Changes) << ::testing::PrintToString(C.Lines);
  }
}

class StatementKinds : public TAdminTest {};

// The kinds come from the engine's preparation of each statement, not from words, so 'drop;
// delete' inside a literal stays a read. A text of several statements needs the strongest right
// among them: a select followed by a delete needs rkWrite. A statement that can't be prepared,
// such as one on NoSuchTable, counts as a change needing rkTableMaintenance.
TEST_F(StatementKinds, EveryStatementTheEnginePreparesDecidesChangeAndRight) {
  SignIn("A");
  // Scratch has to exist before the loop, because a statement on a missing table gets the
  // strictest answer, and the delete row would then no longer show rkWrite.
  Run("create table Scratch (ID integer, Name varchar(20))");
  struct TCase {
    const char* Text;
    bool Changes;
    TRightKind Right;
  } Cases[] = {
      {"select * from Clients", false, rkRead},
      {"select 'drop; delete' from Clients;\r\nselect Person_ID from Clients", false, rkRead},
      {"update Clients set City = 'X'", true, rkWrite},
      {"select * into Copy1 from Clients", true, rkWrite},
      {"select Person_ID from Clients; delete from Scratch", true, rkWrite},
      {"drop table Scratch", true, rkTableMaintenance},
      {"alter table Scratch add column Extra integer", true, rkTableMaintenance},
      {"empty table Scratch", true, rkTableMaintenance},
      {"create index ByName on Scratch (Name)", true, rkTableMaintenance},
      {"select * from NoSuchTable", true, rkTableMaintenance},
  };
  for (const TCase& C : Cases) {
    const TStatementKinds Kinds = PrepareStatementKinds(Module(), C.Text);
    EXPECT_EQ(Kinds.ChangesData(), C.Changes) << C.Text;
    EXPECT_EQ(Kinds.NeededRight(), C.Right) << C.Text;
  }
  // Preparing ran nothing.
  EXPECT_EQ(Rows("select count(*) from Scratch"), std::vector<std::string>{"0"});
  // Scratch still standing and Copy1 still missing show that neither the drop nor the select into
  // was carried out.
  EXPECT_TRUE(TableExists(Module(), "Scratch"));
  EXPECT_FALSE(TableExists(Module(), "Copy1"));
}

// The types are tried in the order float, date, string. "3" therefore becomes a float, "2/3/2024"
// fails as a number and becomes a date, and "13/45/2024" fails as both and stays a string.
TEST(QueryParameter, ValueTakesTheFirstTypeItConvertsTo) {
  // Set before any conversion, because reading "2/3/2024" as a date and writing it back unchanged
  // both depend on the locale's date format.
  TFixedClockAndLocale Clock(46370.5);
  struct TCase {
    const char* Text;
    cairn::TFieldType Type;
    const char* Value;
  } Cases[] = {
      {"3", cairn::ftFloat, "3"},
      {"2.5", cairn::ftFloat, "2.5"},
      {"2/3/2024", cairn::ftDate, "2/3/2024"},
      {"13/45/2024", cairn::ftString, "13/45/2024"},
      {"Smith", cairn::ftString, "Smith"},
  };
  for (const TCase& C : Cases) {
    cairn::TCairnParams Params;
    // Created without a type, so the type checked below can only have come from SetParameterValue.
    cairn::TCairnParam& P = Params.CreateParam(cairn::ftUnknown, "P");
    SetParameterValue(P, C.Text);
    EXPECT_EQ(P.DataType(), C.Type) << C.Text;
    EXPECT_EQ(P.AsString(), C.Value) << C.Text;
  }
}

// An empty name gives the system query text. Otherwise the name is cut to 40 characters first and
// trimmed afterwards; the other order would leave blanks before "executed.".
TEST(QueryHistoryEvent, NameCutToFortyAndTrimmedOrSystemQuery) {
  EXPECT_EQ(ExecutedEvent(""), "System query executed.");
  EXPECT_EQ(ExecutedEvent("UPDATE ROUTES"), "UPDATE ROUTES executed.");
  // The cut ignores word ends: "UPDATE THE ROUTES OF EVERY CLIENT WHO MO" is exactly 40
  // characters, so "V ED AWAY" is lost.
  EXPECT_EQ(ExecutedEvent("UPDATE THE ROUTES OF EVERY CLIENT WHO MOV ED AWAY"),
            "UPDATE THE ROUTES OF EVERY CLIENT WHO MO executed.");
  // The X stands past the fortieth character and is cut off; the blanks then left at the end are
  // trimmed, leaving "DELETE OLD".
  EXPECT_EQ(ExecutedEvent("DELETE OLD                                  X"), "DELETE OLD executed.");
}

// Each test starts signed in as A with two clients. The expected values below rely on that seed:
// client 1 lives in Oslo, client 2 is Day in Rome.
class QueryRunner : public TAdminTest {
 protected:
  void SetUp() override {
    SignIn("A");
    SeedTwoClients();
  }
  // Sets the text and runs it, answering a parameter prompt with Value. It doesn't call TextTyped,
  // so a test that wants the loaded name dropped has to do that itself.
  TQueryRunner::TOutcome Execute(TQueryRunner& Runner, const std::string& Text,
                                 std::optional<std::string> Value = std::nullopt) {
    Runner.SetText(TextLines(Text));
    TQueryRunner::THooks Hooks;
    Hooks.AskParameter = [this, Value](const std::string& Prompt) {
      Prompts.push_back(Prompt);
      return Value;
    };
    return Runner.Execute(Hooks);
  }
  // Collects the prompts of successive Execute calls, so a test must clear it before expecting
  // that nothing was asked.
  std::vector<std::string> Prompts;
};

// The choice goes by the first word of the name, in any case, and not by the statement: "Monthly
// Count" is left out although it selects, and EXECUTE_ON_OPEN although it updates. The expected
// order puts capitals before small letters, so "delete old notes" comes last.
TEST_F(QueryRunner, OffersStoredStatementsNamedUpdateSelectOrDelete) {
  StoreQuery("Select Active", "select * from Clients");
  StoreQuery("Monthly Count", "select count(*) from Clients");
  StoreQuery("delete old notes", "delete from Notes");
  StoreQuery("EXECUTE_ON_OPEN", "update Clients set City = 'X'");
  StoreQuery("Update Routes", "update Clients set Def_Rte = '1'");
  TQueryRunner Runner(Module());
  EXPECT_EQ(Runner.StoredQueryNames(),
            (std::vector<std::string>{"Select Active", "Update Routes", "delete old notes"}));
}

TEST_F(QueryRunner, LoadingTellsAMissingOrEmptyStatement) {
  StoreQuery("Select Blank", "  \r\n ");
  TQueryRunner Runner(Module());
  try {
    Runner.LoadStoredQuery("Select None");
    // FAIL returns from the test at once, so the empty statement is tried only after the missing
    // one has thrown.
    FAIL() << "a missing statement loads";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), StoredStatementMissingText);
  }
  try {
    // Written in small letters on purpose: the lookup ignores case, otherwise this would end with
    // the missing text instead of the empty one.
    Runner.LoadStoredQuery("select blank");
    FAIL() << "an empty statement loads";
  } catch (const cairn::Exception& E) {
    EXPECT_EQ(std::string(E.what()), StoredStatementEmptyText);
  }
}

TEST_F(QueryRunner, StoredUpdateRunsAfterTheWarningAndIsRecorded) {
  StoreQuery("Update Cities", "update Clients\r\nset City = 'Bergen'\r\nwhere Person_ID = 1");
  TQueryRunner Runner(Module());
  const std::vector<std::string> Lines = Runner.LoadStoredQuery("Update Cities");
  // Loading keeps the name in capitals, and the History event further down carries it in that
  // form.
  EXPECT_EQ(Runner.SQL_Name(), "UPDATE CITIES");
  // Setting the loaded lines keeps the name; it takes TextTyped to turn the text into a system
  // query.
  Runner.SetText(Lines);
  EXPECT_TRUE(Runner.lUpdateQuery());
  // Declined: nothing runs, nothing is recorded.
  Prompt.Expect(pkConfirmation, IrreversibleChangesText, paNo);
  // Answering no must leave both the data and History untouched, and no completion message is
  // scripted for this run. The empty hooks are enough because the text has no parameter.
  EXPECT_EQ(Runner.Execute({}), TQueryRunner::eoDeclined);
  EXPECT_EQ(Rows("select City from Clients where Person_ID = 1"), std::vector<std::string>{"Oslo"});
  EXPECT_TRUE(HistoryEvents().empty());
  Prompt.Expect(pkConfirmation, IrreversibleChangesText, paYes);
  Prompt.Expect(pkInformation, QueryCompletedText);
  EXPECT_EQ(Runner.Execute({}), TQueryRunner::eoExecuted);
  // Rome staying as it was shows that the where clause on the third stored line reached the engine
  // along with the rest.
  EXPECT_EQ(Rows("select City, Person_ID from Clients order by Person_ID"),
            (std::vector<std::string>{"Bergen|1", "Rome|2"}));
  // History holds the user's full name, not the sign-in letter.
  EXPECT_EQ(Rows("select Event, User from History where Event like 'UPDATE%'"),
            std::vector<std::string>{"UPDATE CITIES executed.|Ada Admin"});
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(QueryRunner, TypingAfterLoadingMakesItASystemQuery) {
  StoreQuery("Update Cities", "update Clients set City = 'Bergen'");
  TQueryRunner Runner(Module());
  Runner.LoadStoredQuery("Update Cities");
  // Must follow the load, since it drops the loaded name. The event recorded below is therefore
  // the system query one, although the text is still close to the stored statement.
  Runner.TextTyped();
  Prompt.Expect(pkConfirmation, IrreversibleChangesText, paYes);
  Prompt.Expect(pkInformation, QueryCompletedText);
  Execute(Runner, "update Clients set City = 'Bergen' where Person_ID = 2");
  EXPECT_EQ(HistoryEvents(), std::vector<std::string>{"System query executed."});
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

TEST_F(QueryRunner, StatementsTheWordsMissStillWarnAndAreRecorded) {
  Run("create table Scratch (ID integer)");
  TQueryRunner Runner(Module());
  Runner.SetText({"drop table Scratch"});
  // The runner can't rely on lUpdateQuery alone: the warning and the History row below come from
  // what the engine's preparation says about the drop.
  EXPECT_FALSE(Runner.lUpdateQuery()) << "the line scan alone misses it";
  Prompt.Expect(pkConfirmation, IrreversibleChangesText, paYes);
  Prompt.Expect(pkInformation, QueryCompletedText);
  EXPECT_EQ(Runner.Execute({}), TQueryRunner::eoExecuted);
  EXPECT_FALSE(TableExists(Module(), "Scratch"));
  EXPECT_EQ(HistoryEvents(), std::vector<std::string>{"System query executed."});
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

// The scan's word match errs towards caution: "Update" in the column name is enough for the
// warning and a History row, even though the statement only reads.
TEST_F(QueryRunner, SelectOfAnUpdateColumnIsTreatedAsAChange) {
  TQueryRunner Runner(Module());
  Prompt.Expect(pkConfirmation, IrreversibleChangesText, paYes);
  Prompt.Expect(pkInformation, QueryCompletedText);
  EXPECT_EQ(Execute(Runner, "select Pledge_Update from Clients"), TQueryRunner::eoExecuted);
  // Treated as a change, the select is executed rather than opened, so no result set is left to
  // show.
  EXPECT_FALSE(Runner.Statement().Active());
  EXPECT_EQ(HistoryEvents(), std::vector<std::string>{"System query executed."});
  EXPECT_TRUE(Prompt.Failures().empty()) << ::testing::PrintToString(Prompt.Failures());
}

// The quotes let a parameter name contain a blank, and the prompt is the whole name plus a colon.
// The answer "2" is passed as a float and still matches Person_ID 2, whose last name is Day.
TEST_F(QueryRunner, QuotedParameterPromptsWithItsWholeNameAndTakesAFloat) {
  TQueryRunner Runner(Module());
  EXPECT_EQ(
      Execute(Runner, "select Last_Name from Clients where Person_ID = :\"Person Number\"", "2"),
      TQueryRunner::eoOpened);
  EXPECT_EQ(Prompts, std::vector<std::string>{"Person Number:"});
  EXPECT_EQ(Runner.Statement().FieldByName("Last_Name")->AsString(), "Day");
  EXPECT_EQ(Runner.Statement().RecordCount(), 1);
  // A blank ends a plain name; a colon inside a literal is no parameter.
  Runner.Close();
  EXPECT_EQ(
      Execute(Runner, "select Last_Name from Clients where Last_Name = :Name order by 1", "Lee"),
      TQueryRunner::eoOpened);
  EXPECT_EQ(Prompts.back(), "Name:");
  Runner.Close();
  Prompts.clear();
  EXPECT_EQ(Execute(Runner, "select 'at 10:30' as T from Clients"), TQueryRunner::eoOpened);
  EXPECT_TRUE(Prompts.empty());
  // None of the three selects was recorded: a statement that only opens a result leaves no History
  // row.
  EXPECT_TRUE(HistoryEvents().empty());
}

// An answer that looks like a date but isn't one must not stop the query: it is compared as text,
// and the result opens with no rows.
TEST_F(QueryRunner, UnreadableDateParameterIsPassedAsText) {
  TQueryRunner Runner(Module());
  EXPECT_EQ(Execute(Runner, "select Last_Name from Clients where City = :City", "13/45/2024"),
            TQueryRunner::eoOpened);
  EXPECT_EQ(Runner.Statement().Params().Items(0)->DataType(), cairn::ftString);
  EXPECT_EQ(Runner.Statement().RecordCount(), 0);
}

TEST_F(QueryRunner, FailedStatementIsShownNotRecorded) {
  TQueryRunner Runner(Module());
  Prompt.Expect(pkConfirmation, IrreversibleChangesText, paYes);
  // The exception reaches the caller after the confirmed warning. No completion message is
  // scripted and no History row may remain.
  EXPECT_THROW(Execute(Runner, "update Clients set NoSuchColumn = 1"), std::exception);
  EXPECT_TRUE(HistoryEvents().empty());
}

TEST_F(QueryRunner, RightsDecideWhatMayRun) {
  Run("create table Scratch (ID integer)");
  // The rows build on each other: the refused drop must leave Scratch in place for the alter and
  // delete rows after it.
  struct TCase {
    const char* Letter;
    const char* Text;
    bool Allowed;
  } Cases[] = {
      {"W", "drop table Scratch", false},
      {"W", "alter table Scratch add column Extra integer", false},
      {"R", "update Clients set City = 'X'", false},
      {"R", "select * into Copy1 from Clients", false},
      {"O", "select * from Clients", false},
      {"R", "select * from Clients", true},
      {"W", "delete from Scratch", true},
  };
  for (const TCase& C : Cases) {
    SignIn(C.Letter);
    cairn::TCairnQuery Statement;
    // A query made on its own has no connection yet; these two names tie it to the module's
    // database and session before it runs.
    Statement.SetSessionName(Module().CairnDatabase1.SessionName());
    Statement.SetDatabaseName(Module().CairnDatabase1.DatabaseName());
    if (C.Allowed) {
      // Called without the runner, which shows that the rights are enforced in RunQueryText
      // itself.
      EXPECT_NO_THROW(RunQueryText(Module(), Statement, TextLines(C.Text))) << C.Text;
    } else {
      EXPECT_THROW(RunQueryText(Module(), Statement, TextLines(C.Text)), ERightsRefused)
          << C.Letter << " " << C.Text;
    }
    // The allowed select leaves its result open, so it is closed before the next user signs in.
    Statement.Close();
  }
  EXPECT_TRUE(TableExists(Module(), "Scratch"));
  EXPECT_FALSE(TableExists(Module(), "Copy1"));
  EXPECT_EQ(Rows("select count(*) from Clients where City = 'X'"), std::vector<std::string>{"0"});
  // The runner asks the gate before its warning.
  SignIn("W");
  TQueryRunner Runner(Module());
  // No warning is scripted here, because the refusal has to come before the user is asked
  // anything.
  EXPECT_THROW(Execute(Runner, "drop table Scratch"), ERightsRefused);
  EXPECT_TRUE(TableExists(Module(), "Scratch"));
  EXPECT_TRUE(HistoryEvents().empty());
}

TEST(QueryFiles, OnlyTextOfAQuerysSizeIsRead) {
  const auto Folder = std::filesystem::temp_directory_path() / "bv_query_files_test";
  std::filesystem::create_directories(Folder);
  const std::string Text = (Folder / "ok.sql").string();
  WriteQueryFile(Text, {"select *", "from Clients"});
  EXPECT_EQ(ReadQueryFile(Text), (std::vector<std::string>{"select *", "from Clients"}));
  const std::string Binary = (Folder / "bin.sql").string();
  {
    // The inner block closes the stream, so the bytes are on disk before the file is read.
    std::ofstream Out(Binary, std::ios::binary);
    // The zero byte is streamed as a single char, because output of a C string would stop at it.
    Out << "select" << '\0' << "\x01\x02";
  }
  EXPECT_THROW(
      try { ReadQueryFile(Binary); } catch (const cairn::Exception& E) {
        // Checks the message inside the statement, then rethrows so that EXPECT_THROW still sees
        // the exception.
        EXPECT_STREQ(E.what(), QueryFileNotTextText);
        throw;
      },
      cairn::Exception);
  const std::string Huge = (Folder / "huge.sql").string();
  {
    std::ofstream Out(Huge, std::ios::binary);
    // One byte over the limit, the smallest size that must be refused.
    Out << std::string(MaxQueryFileSize + 1, 'a');
  }
  EXPECT_THROW(ReadQueryFile(Huge), cairn::Exception);
  // A missing file gives no lines instead of an exception, unlike a binary or oversized one.
  EXPECT_TRUE(ReadQueryFile((Folder / "gone.sql").string()).empty());
  std::filesystem::remove_all(Folder);
}

}  // namespace
}  // namespace bv
