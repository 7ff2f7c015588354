// The select list made ready for its result: stars, names, limits.

#include <gtest/gtest.h>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

std::vector<std::string> ResultNames(TCairnQueryManager& Query) {
  std::vector<std::string> Names;
  for (const auto& Column : Query.FResultFields) Names.push_back(Column->FResultName);
  return Names;
}

}  // namespace

TEST_F(SQLStatementTest, StarsExpandTableByTableInTheOrderWritten) {
  Prepare("SELECT * FROM Clients a, Orders b");
  EXPECT_EQ(ResultNames(Query()), (std::vector<std::string>{"ID", "Name", "Code", "Amount",
                                                            "OrderID", "ClientID", "Total"}));
  Prepare("SELECT b.*, a.ID FROM Clients a, Orders b");
  EXPECT_EQ(ResultNames(Query()), (std::vector<std::string>{"OrderID", "ClientID", "Total", "ID"}));
  EXPECT_EQ(Query().FResultFields[0]->FAliasName, "b");
  EXPECT_EQ(Query().FResultFields[3]->FResultNum, 4);
}

TEST_F(SQLStatementTest, ResultNamesAreDerivedAndMadeUnique) {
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
  };
  for (const auto& C : Cases) {
    Prepare(C.Text);
    EXPECT_EQ(ResultNames(Query()), C.Names) << C.Text;
  }
}

TEST_F(SQLStatementTest, LongNamesAreCutOnceBeforeTheyAreMadeUnique) {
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
  EXPECT_EQ(TooMany.Column, int32_t(std::string("SELECT ID").size() + 1024 * 4 - 1));

  const TSQLFailure StarAs = PrepareFailure("SELECT * AS x FROM Clients");
  EXPECT_EQ(StarAs.Message, "Invalid use of column correlation name x in SELECT SQL statement");
  const TSQLFailure Mixed = PrepareFailure("SELECT ID, COUNT(*) FROM Clients");
  EXPECT_EQ(Mixed.Message,
            "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing in "
            "SELECT SQL statement");
  EXPECT_EQ(Mixed.Column, 12);
  const TSQLFailure SubColumns =
      PrepareFailure("SELECT ID FROM Clients WHERE ID IN (SELECT OrderID, Total FROM Orders)");
  EXPECT_EQ(SubColumns.Message,
            "The number of columns in an IN sub-query cannot be more than 1 in SELECT SQL "
            "statement");
  EXPECT_EQ(PrepareFailure("SELECT x.* FROM Clients").Code, 11949);
}

TEST_F(SQLStatementTest, TypesOfTheResultColumns) {
  Prepare("SELECT '', ID, Name, COUNT(*) AS N FROM Clients GROUP BY ID, Name");
  const auto& Columns = Query().FResultFields;
  EXPECT_EQ(Columns[0]->FResultDataType, dtString);
  EXPECT_EQ(Columns[0]->FResultDataSize, 513);
  EXPECT_EQ(Columns[1]->FResultDataType, dtInteger);
  EXPECT_EQ(Columns[1]->FFieldNum, 1);
  EXPECT_EQ(Columns[2]->FResultDataSize, 21);
  EXPECT_EQ(Columns[3]->FResultDataType, dtInteger);
  EXPECT_TRUE(Columns[3]->FCountAll);
  EXPECT_TRUE(Query().FContainsCalcFields);
  EXPECT_TRUE(Query().FContainsNonCalcFields);
  EXPECT_EQ(PrepareFailure("SELECT NULL FROM Clients").Message,
            "Invalid column expression in SELECT SQL statement");
}
