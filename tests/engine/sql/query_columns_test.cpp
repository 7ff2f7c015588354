// The select list made ready for its result: stars, names, limits.

#include <gtest/gtest.h>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

// Gathers the FResultName of each entry of FResultFields in the order held there, so that a single
// comparison of vectors checks the number of columns, their order and the exact letters of their
// names.
std::vector<std::string> ResultNames(TCairnQueryManager& Query) {
  std::vector<std::string> Names;
  for (const auto& Column : Query.FResultFields) Names.push_back(Column->FResultName);
  return Names;
}

}  // namespace

TEST_F(SQLStatementTest, StarsExpandTableByTableInTheOrderWritten) {
  // Clients gives the first four names and Orders the last three. No name occurs in both tables,
  // so no suffix comes into play here.
  Prepare("SELECT * FROM Clients a, Orders b");
  EXPECT_EQ(ResultNames(Query()), (std::vector<std::string>{"ID", "Name", "Code", "Amount",
                                                            "OrderID", "ClientID", "Total"}));
  // A qualified star expands where it stands: b.* fills the first three places and a.ID, written
  // after it, comes fourth.
  Prepare("SELECT b.*, a.ID FROM Clients a, Orders b");
  EXPECT_EQ(ResultNames(Query()), (std::vector<std::string>{"OrderID", "ClientID", "Total", "ID"}));
  EXPECT_EQ(Query().FResultFields[0]->FAliasName, "b");
  // FResultNum counts from 1 while the vector counts from 0, so the entry at index 3 has number 4.
  EXPECT_EQ(Query().FResultFields[3]->FResultNum, 4);
}

TEST_F(SQLStatementTest, ResultNamesAreDerivedAndMadeUnique) {
  // RecordID and recordhash get a suffix even as the only column and when asked for with AS,
  // whatever their letter case. For the rest a suffix appears only on a clash: in "ID, ID, ID AS
  // ID_1" the second column has already become ID_1, so the third, asking for that very name,
  // becomes ID_1_1.
  const struct {
    const char* Text;
    std::vector<std::string> Names;
  } Cases[] = {
      {"SELECT ID, ID FROM Clients", {"ID", "ID_1"}},
      {"SELECT ID, ID, ID FROM Clients", {"ID", "ID_1", "ID_2"}},
      {"SELECT ID AS RecordID FROM Clients", {"RecordID_1"}},
      {"SELECT Name AS recordhash FROM Clients", {"recordhash_1"}},
      {"SELECT SUM(Amount), SUM(Amount) FROM Clients", {"Sum Of Amount", "Sum Of Amount_1"}},
      {"SELECT COUNT(*) FROM Clients", {"Count Of *"}},
      {"SELECT MIN(ID), MAX(ID), AVG(ID) FROM Clients",
       {"Min Of ID", "Max Of ID", "Average Of ID"}},
      {"SELECT ID + 1 FROM Clients", {"Expression"}},
      {"SELECT ID + 1, ID * 2 FROM Clients", {"Expression", "Expression_1"}},
      {"SELECT SUM(ID + 1), LIST(Name + 'x') FROM Clients", {"Sum Of Expr", "List of Expr"}},
      {"SELECT ID AS Total, Amount AS Total FROM Clients", {"Total", "Total_1"}},
      // A suffix a name before has taken is passed over, in any case of letters; a name after
      // does not count.
      {"SELECT ID AS ID_1, ID, ID, ID FROM Clients", {"ID_1", "ID", "ID_2", "ID_3"}},
      {"SELECT ID, ID AS id_1, ID FROM Clients", {"ID", "id_1", "ID_2"}},
      {"SELECT ID, ID, ID AS ID_1 FROM Clients", {"ID", "ID_1", "ID_1_1"}},
      {"SELECT *, * FROM Clients",
       {"ID", "Name", "Code", "Amount", "ID_1", "Name_1", "Code_1", "Amount_1"}},
      {"SELECT Name AS ID_1, *, ID FROM Clients", {"ID_1", "ID", "Name", "Code", "Amount", "ID_2"}},
  };
  for (const auto& C : Cases) {
    Prepare(C.Text);
    EXPECT_EQ(ResultNames(Query()), C.Names) << C.Text;
  }
}

// Every column of the largest select list under one name, one of them asked for by a suffix the
// others would come to: each takes the next suffix no column before it holds.
TEST_F(SQLStatementTest, AThousandColumnsOfOneNameTakeTheNextFreeSuffixEach) {
  // One alias and 1023 plain columns make 1024, the most a select list may hold.
  std::string Text = "SELECT ID AS ID_500";
  for (int I = 1; I < 1024; ++I) Text += ", ID";
  Prepare(Text + " FROM Clients");
  std::vector<std::string> Want = {"ID_500", "ID"};
  // The loop ends on the size of the list and not on N, because the skipped 500 adds no name: the
  // last suffix is therefore 1023.
  for (int N = 1; Want.size() < 1024; ++N)
    if (N != 500) Want.push_back("ID_" + std::to_string(N));
  EXPECT_EQ(ResultNames(Query()), Want);
  EXPECT_NO_THROW(Execute());
}

// A long select list reports its preparation through the progress event as an execution does,
// and an abort stops it with an error, the statement unprepared; a short list reports nothing.
TEST_F(SQLStatementTest, ALongSelectListReportsItsPreparationAndStopsWhereTheHandlerAborts) {
  std::string Long = "SELECT ID";
  for (int I = 1; I < 400; ++I) Long += ", Name";
  Long += " FROM Clients";
  // The handler has to be set before PrepareStatement, since the reports arrive during that call.
  // Statement is replaced first, so when preparation throws, it still holds the new manager and
  // its type can be asked for afterwards.
  auto PrepareWith = [&](std::string_view Text, TCairnAbortProgressEvent Handler) {
    Statement = std::make_unique<TCairnStatementManager>(*Database);
    Statement->SetOnAbortProgress(std::move(Handler));
    Statement->PrepareStatement(Text);
  };
  std::vector<uint16_t> Reports;
  PrepareWith(Long, [&](uint16_t Percent, bool&) { Reports.push_back(Percent); });
  // Stops the test here if nothing was reported, as back() on an empty vector is undefined.
  ASSERT_FALSE(Reports.empty());
  EXPECT_EQ(Reports.back(), 100);
  EXPECT_TRUE(std::is_sorted(Reports.begin(), Reports.end()));
  EXPECT_EQ(Statement->StatementType(), qtSelect);

  Reports.clear();
  const TSQLFailure Aborted = FailureOf([&] {
    PrepareWith(Long, [&](uint16_t Percent, bool& Abort) {
      Reports.push_back(Percent);
      Abort = true;
    });
  });
  EXPECT_EQ(Aborted.Code, 11949);
  EXPECT_EQ(Aborted.Message, "Statement preparation aborted in SELECT SQL statement");
  // The handler aborts on its first call, so a second report would mean that preparation went on
  // after the abort.
  EXPECT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Statement->StatementType(), 0);

  PrepareWith("SELECT ID, Name FROM Clients", [&](uint16_t, bool& Abort) {
    ADD_FAILURE() << "a short list reports its preparation";
    Abort = true;
  });
  // The handler fails the test whenever it is called, so it is taken off before the statement is
  // executed.
  Statement->SetOnAbortProgress(nullptr);
  FillClients();
  EXPECT_EQ(Execute().size(), 5u);
}

TEST_F(SQLStatementTest, LongNamesAreCutOnceBeforeTheyAreMadeUnique) {
  // With its last letter each name has 71 characters. The cut keeps the last 60, so the differing
  // letter survives as 59 x's and "a" or "b", and no suffix is needed.
  const std::string Long(70, 'x');
  Prepare("SELECT ID AS " + Long + "a, Amount AS " + Long + "b FROM Clients");
  const std::vector<std::string> Names = ResultNames(Query());
  ASSERT_EQ(Names.size(), 2u);
  EXPECT_EQ(Names[0], std::string(59, 'x') + "a");
  EXPECT_EQ(Names[1], std::string(59, 'x') + "b");
  // Two names equal in their last 60 characters stay apart in the result table.
  Prepare("SELECT ID AS a" + Long + ", Amount AS b" + Long + " FROM Clients");
  EXPECT_EQ(ResultNames(Query()),
            (std::vector<std::string>{std::string(60, 'x'), std::string(58, 'x') + "_1"}));
  EXPECT_NO_THROW(Execute());
}

TEST_F(SQLStatementTest, SelectListLimitsAndMisuse) {
  std::string Many = "SELECT ID";
  for (int I = 1; I < 1025; ++I) Many += ", ID";
  const TSQLFailure TooMany = PrepareFailure(Many + " FROM Clients");
  EXPECT_EQ(TooMany.Code, 11949);
  EXPECT_EQ(TooMany.Message, "Maximum number of columns (1024) exceeded in SELECT SQL statement");
  // The column counts from 1 and points at the start of the 1025th item: 9 characters of "SELECT
  // ID" plus 1024 times the 4 of ", ID" end at 4105, and the last ID begins one before, at 4104.
  EXPECT_EQ(TooMany.Column, int32_t(std::string("SELECT ID").size() + 1024 * 4 - 1));

  const TSQLFailure StarAs = PrepareFailure("SELECT * AS x FROM Clients");
  EXPECT_EQ(StarAs.Message, "Invalid use of column correlation name x in SELECT SQL statement");
  const TSQLFailure Mixed = PrepareFailure("SELECT ID, COUNT(*) FROM Clients");
  EXPECT_EQ(Mixed.Message,
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in "
            "SELECT SQL statement");
  // Position 12 is where COUNT begins, so the error points at the aggregate and not at the plain
  // column beside it.
  EXPECT_EQ(Mixed.Column, 12);
  const TSQLFailure SubColumns =
      PrepareFailure("SELECT ID FROM Clients WHERE ID IN (SELECT OrderID, Total FROM Orders)");
  EXPECT_EQ(SubColumns.Message,
            "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL "
            "statement");
  // No table in the FROM clause goes by x, so its star has nothing to expand to.
  EXPECT_EQ(PrepareFailure("SELECT x.* FROM Clients").Code, 11949);
}

TEST_F(SQLStatementTest, TypesOfTheResultColumns) {
  Prepare("SELECT '', ID, Name, COUNT(*) AS N FROM Clients GROUP BY ID, Name");
  const auto& Columns = Query().FResultFields;
  EXPECT_EQ(Columns[0]->FResultDataType, dtString);
  EXPECT_EQ(Columns[0]->FResultDataSize, 513);
  EXPECT_EQ(Columns[1]->FResultDataType, dtInteger);
  // FFieldNum is the field's place in its table, not in the select list: ID is second here but
  // first in Clients.
  EXPECT_EQ(Columns[1]->FFieldNum, 1);
  EXPECT_EQ(Columns[2]->FResultDataSize, 21);
  EXPECT_EQ(Columns[3]->FResultDataType, dtInteger);
  EXPECT_TRUE(Columns[3]->FCountAll);
  // The two flags do not exclude each other: the literal and COUNT(*) stand beside the plain
  // fields ID and Name, so both are set.
  EXPECT_TRUE(Query().FContainsCalcFields);
  EXPECT_TRUE(Query().FContainsNonCalcFields);
  EXPECT_EQ(PrepareFailure("SELECT NULL FROM Clients").Message,
            "Invalid column expression in SELECT SQL statement");
}
