/*
 * Checks how the data module looks up and runs SQL kept as rows of the Queries table, and its
 * helpers for numbering code rows and opening queries. Store adds a statement under a name,
 * SetStaffFlags decides whether the opening and closing statements may run, and the module runs
 * them for the user in cUserName. Their effect shows in the ORGANIZATN field of Config. A test
 * that closes the data module must fetch the new one, and set the user again before running a
 * stored statement.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/data_module1.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using cairn::TCairnTable;
using testing::TAppTest;

class StoredStatements : public TAppTest {
 protected:
  // The name has to equal the User_ID of the staff row exactly, because the flags are looked up by
  // it.
  void SetUp() override {
    Module = &OpenDataModule();
    Module->cUserName = "admin";
  }
  // Uses a table component of its own, on the same session and database names as the queries
  // below, and closes it so that no cursor stays open on Queries.
  void Store(const std::string& Name, const std::string& Lines) {
    TCairnTable Queries;
    Queries.SetSessionName("CairnSession1");
    Queries.SetDatabaseName("Brondevalle");
    Queries.SetTableName("Queries");
    Queries.Open();
    Queries.Append();
    Queries.FieldByName("QUERY_NAME")->SetAsString(Name);
    Queries.FieldByName("QUERY_LINES")->SetAsString(Lines);
    Queries.Post();
    Queries.Close();
  }
  // Changes the first staff row only, which is the administrator's, the one row present when these
  // tests call it.
  void SetStaffFlags(bool OnOpen, bool OnClose) {
    TCairnTable& Staff = *Module->TableStaff;
    Module->OpenTable(Staff, false);
    Staff.First();
    Staff.Edit();
    Staff.FieldByName("Execute_OnOpen_Query")->SetAsBoolean(OnOpen);
    Staff.FieldByName("Execute_OnClose_Query")->SetAsBoolean(OnClose);
    Staff.Post();
  }
  // The statements change Config through a query, so the table is refreshed first to avoid reading
  // a value it fetched earlier.
  std::string Organization() {
    Module->TableConfig->Refresh();
    return Module->TableConfig->FieldByName("ORGANIZATN")->AsString();
  }
  // Not owned here. CloseDataModule leaves it pointing at the old module until it is assigned
  // again.
  TDataModule1* Module = nullptr;
};

TEST_F(StoredStatements, ReadByNameEmptyWhenMissing) {
  Store("POPULATE_URN", "UPDATE Clients SET URN = 'x'");
  EXPECT_EQ(Module->GetSQLStatement(*Module->QueryGetSQLStatement, "POPULATE_URN"),
            "UPDATE Clients SET URN = 'x'");
  EXPECT_EQ(Module->GetSQLStatement(*Module->QueryGetSQLStatement, "EXECUTE_ON_POST"), "");
  // The lookup query is closed again after a hit and after a miss, ready for the next name.
  EXPECT_FALSE(Module->QueryGetSQLStatement->Active());
}

TEST_F(StoredStatements, NoQueriesTableReadsAsEmpty) {
  // The module is closed first so that the table's files are not in use while they are removed.
  CloseDataModule();
  for (const QString& File : QDir(QString::fromStdString(DataDirectory)).entryList({"Queries.*"}))
    QFile::remove(QString::fromStdString(DataDirectory) + "/" + File);
  Module = &OpenDataModule();
  EXPECT_EQ(Module->GetSQLStatement(*Module->QueryGetSQLStatement, "EXECUTE_ON_OPEN"), "");
}

TEST_F(StoredStatements, OpeningRunsOnlyForStaffWhoHaveItAndRestoresThePostStatement) {
  Store("EXECUTE_ON_OPEN", "UPDATE Config SET ORGANIZATN = 'Opened'");
  // Running a stored statement borrows this query, so it is given a prepared text beforehand to
  // show that both the text and the prepared state come back.
  Module->QueryExecuteOnPost->SetSQLText("SELECT * FROM Clients WHERE Person_ID = 1");
  Module->QueryExecuteOnPost->Prepare();

  SetStaffFlags(false, false);
  Module->Execute_OnOpen_Query();
  EXPECT_EQ(Organization(), "") << "a user without the flag runs nothing";

  Module->cUserName = "ADMIN";
  // The flag is now on, so the difference in letter case alone keeps the statement from running.
  SetStaffFlags(true, false);
  Module->Execute_OnOpen_Query();
  EXPECT_EQ(Organization(), "") << "the user name matches exactly";

  Module->cUserName = "admin";
  Module->Execute_OnOpen_Query();
  EXPECT_EQ(Organization(), "Opened");
  // The text is held as lines, each ended by "\r\n", so it reads back with a line end that was not
  // in the text set above.
  EXPECT_EQ(Module->QueryExecuteOnPost->SQLText(), "SELECT * FROM Clients WHERE Person_ID = 1\r\n");
  EXPECT_TRUE(Module->QueryExecuteOnPost->Prepared());
}

TEST_F(StoredStatements, ClosingRunsItsOwnAndReportsErrorsWithoutStopping) {
  Store("EXECUTE_ON_CLOSE", "UPDATE Config SET ORGANIZATN = 'Closed'");
  SetStaffFlags(false, true);
  Module->Execute_OnClose_Query();
  EXPECT_EQ(Organization(), "Closed");
  // The query held no statement before, so restoring it leaves it empty.
  EXPECT_EQ(Module->QueryExecuteOnPost->SQLText(), "");

  CloseDataModule();
  Module = &OpenDataModule();
  Module->cUserName = "admin";
  Store("EXECUTE_ON_OPEN", "UPDATE Nowhere SET X = 1");
  SetStaffFlags(true, true);
  std::string Shown;
  try {
    Module->Execute_OnOpen_Query();
  } catch (const std::exception& E) {
    Shown = E.what();
  }
  ASSERT_FALSE(Shown.empty()) << "an error of the opening statement is passed on";
  ASSERT_EQ(Prompt.Asked().size(), 1u);
  // The user is shown the error once, with the same message that the caller then receives.
  EXPECT_EQ(Prompt.Asked()[0], "error: " + Shown);
  Prompt.Clear();
}

TEST_F(StoredStatements, NewStaffRowsAreNumberedAfterTheHighest) {
  EXPECT_EQ(Module->NextCodeTableID("Race"), 1) << "an empty code table starts at 1";
  EXPECT_EQ(Module->NextCodeTableID("Staff"), 2);
  TCairnTable& Staff = *Module->TableStaff;
  Module->OpenTable(Staff, false);
  Staff.Append();
  // The number is already there after Append, before Post: the highest Staff_ID is 1, so the new
  // row gets 2.
  EXPECT_EQ(Staff.FieldByName("Staff_ID")->AsInteger(), 2);
  Staff.FieldByName("User_ID")->SetAsString("clerk");
  Staff.Post();
  EXPECT_EQ(Module->NextCodeTableID("Staff"), 3);
  EXPECT_EQ(Module->NextCodeTableID("EventCds"), 1);
}

TEST_F(StoredStatements, QueryHelpersPrepareOpenAndNameFailures) {
  cairn::TCairnQuery Query;
  Query.SetName("QueryStaff");
  Query.SetSessionName("CairnSession1");
  Query.SetDatabaseName("Brondevalle");
  Query.SetSQLText("SELECT User_ID FROM Staff");
  EXPECT_TRUE(Module->OpenQuery(Query));
  EXPECT_TRUE(Query.Prepared());
  EXPECT_EQ(Query.RecordCount(), 1);
  // "X" leaves the open query as it is, while "C" closes it.
  Module->SetOneQuery(Query, "X");
  EXPECT_TRUE(Query.Active());
  Module->SetOneQuery(Query, "C");
  EXPECT_FALSE(Query.Active());

  cairn::TCairnQuery Broken;
  Broken.SetName("QueryBroken");
  Broken.SetSessionName("CairnSession1");
  Broken.SetDatabaseName("Brondevalle");
  Broken.SetSQLText("SELECT * FROM Nowhere");
  // Goes through both helpers, as each builds its message differently: opening puts "Query" before
  // the component's name, preparing puts it after.
  for (bool Open : {true, false}) {
    try {
      Open ? Module->OpenQuery(Broken) : Module->PrepareQuery(Broken);
      FAIL() << "no error";
    } catch (const cairn::Exception& E) {
      const std::string Prefix = Open ? "Query QueryBroken: Unknown or unexpected database engine "
                                        "error # "
                                      : "QueryBroken Query: Unknown or unexpected database engine "
                                        "error # ";
      // Only the beginning is compared, since the error number and the engine's own text follow
      // it.
      EXPECT_EQ(std::string(E.what()).rfind(Prefix, 0), 0u) << E.what();
    }
    EXPECT_FALSE(Broken.Prepared());
  }
}

}  // namespace
}  // namespace bv
