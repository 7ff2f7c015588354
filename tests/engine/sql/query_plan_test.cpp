// The plan text of an execution, section by section, and its line wrapping.

#include <gtest/gtest.h>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

// Executes prepared SELECTs with a plan requested and compares the text left in Plan with what is
// expected for header, tables, result set, WHERE passes and footer. The whole text is first cut
// into lines, and a section is then picked out by its title line, so its checks count offsets from
// that title. Index costs and elapsed time are matched only by the words around them. The last
// test calls the wrapping routine directly, without a statement.
std::vector<std::string> Lines(const std::string& Plan) {
  std::vector<std::string> Result;
  size_t Start = 0;
  // A text that ends in a line break gives no empty last line, while two breaks in a row give an
  // empty line between the pieces around them.
  while (Start < Plan.size()) {
    const size_t End = Plan.find("\r\n", Start);
    Result.push_back(Plan.substr(Start, End - Start));
    if (End == std::string::npos) break;
    Start = End + 2;
  }
  return Result;
}

// The lines from the one equal to First, Count of them.
std::vector<std::string> Section(const std::vector<std::string>& All, const std::string& First,
                                 size_t Count) {
  // A missing title gives an empty list and a title near the end gives fewer than Count lines, so
  // callers that index the result assert its size first.
  auto It = std::find(All.begin(), All.end(), First);
  if (It == All.end()) return {};
  return {It, It + std::ptrdiff_t(std::min<size_t>(Count, size_t(All.end() - It)))};
}

}  // namespace

TEST_F(SQLStatementTest, PlanOfACannedSelectWithAServedAndAnUnservedCondition) {
  FillClients();
  Prepare("SELECT Name FROM Clients WHERE ID > 1 AND Amount < 45  ");
  Execute({}, true);
  const std::vector<std::string> All = Lines(Plan);
  const std::string Equals(80, '=');
  ASSERT_GE(All.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(All.begin(), All.begin() + 6),
      (std::vector<std::string>{Equals, "SQL statement (Executed with 4.50 Build 5)", Equals, "",
                                "SELECT Name FROM Clients WHERE ID > 1 AND Amount < 45", ""}));
  EXPECT_EQ(Section(All, "Tables Involved", 5),
            (std::vector<std::string>{"Tables Involved", std::string(15, '-'), "",
                                      "Clients (Clients) table opened shared, has 5 rows", ""}));
  EXPECT_EQ(Section(All, "Result Set Generation", 7),
            (std::vector<std::string>{"Result Set Generation", std::string(21, '-'), "",
                                      "Result set will be canned", "",
                                      "Result set will consist of one or more rows", ""}));
  // One table's AND is one piece: the index serves part of it.
  const std::vector<std::string> First =
      Section(All, "WHERE Clause Execution (Optimized Only)", 14);
  ASSERT_EQ(First.size(), 14u);
  EXPECT_EQ(First[1], std::string(39, '-'));
  // The sentence is wrapped: with its trailing blank this part has 75 characters, and the word
  // clause would bring it to 81, past the limit of 80.
  EXPECT_EQ(First[3],
            "Optimizer will attempt to move any joins in the WHERE clause into the JOIN ");
  EXPECT_EQ(First[4], "clause");
  EXPECT_EQ(First[9], "The expression:");
  EXPECT_EQ(First[11], "ID > 1 AND Amount < 45");
  EXPECT_EQ(First[13].rfind("is PARTIALLY-OPTIMIZED, covers ", 0), 0u) << First[13];
  EXPECT_NE(First[13].find(" rows or index keys, costs "), std::string::npos) << First[13];
  // This sentence is wrapped at a point that can shift with the digits of its numbers, so the
  // following line is joined on before the ending is compared. That ending has 74 characters.
  const std::string Filter =
      First[13] + All[std::find(All.begin(), All.end(), First[13]) - All.begin() + 1];
  EXPECT_EQ(Filter.substr(Filter.size() - 74),
            "bytes, and will be applied to the Clients table (Clients) before any joins")
      << Filter;
  const std::vector<std::string> Second =
      Section(All, "WHERE Clause Execution (Optimized and Un-Optimized)", 9);
  ASSERT_EQ(Second.size(), 9u);
  EXPECT_EQ(Second[1], std::string(51, '-'));
  // Nothing is left for the second pass.
  EXPECT_NE(Second[8], "The expression:");
  ASSERT_GE(All.size(), 3u);
  EXPECT_EQ(All[All.size() - 3], Equals);
  // The elapsed time differs from run to run, so only the text before and after it is checked.
  EXPECT_EQ(All[All.size() - 2].rfind(
                ">>>>> " + std::to_string(Statement->RowsAffected()) + " rows affected in ", 0),
            0u)
      << All[All.size() - 2];
  EXPECT_EQ(All[All.size() - 2].substr(All[All.size() - 2].size() - 8), " seconds");
  EXPECT_EQ(All.back(), Equals);
  // Lines drops the final break, so its presence has to be checked on the raw text.
  EXPECT_EQ(Plan.substr(Plan.size() - 2), "\r\n");
}

TEST_F(SQLStatementTest, PlanOfAConditionNoIndexServes) {
  FillClients();
  Prepare("SELECT Name FROM Clients WHERE Amount < 45");
  Execute({}, true);
  const std::vector<std::string> All = Lines(Plan);
  // The statement's own line holds more than this text, so the one line equal to it comes from the
  // single section that lists the condition.
  EXPECT_EQ(std::count(All.begin(), All.end(), "Amount < 45"), 1);
  const std::vector<std::string> Second =
      Section(All, "WHERE Clause Execution (Optimized and Un-Optimized)", 15);
  ASSERT_EQ(Second.size(), 15u);
  EXPECT_EQ(Second[9], "The expression:");
  EXPECT_EQ(Second[11], "Amount < 45");
  EXPECT_EQ(Second[13] + Second[14],
            "is UN-OPTIMIZED and will be applied to each candidate row in the Clients table "
            "(Clients) as the result set is generated");
  EXPECT_EQ(Statement->RowsAffected(), 3);
}

TEST_F(SQLStatementTest, PlanOfALiveSelectAndNoWhereJoins) {
  FillClients();
  Prepare("SELECT Name FROM Clients WHERE NOT (Amount = 10) ORDER BY Name NOWHEREJOINS", true);
  Execute({}, true);
  const std::vector<std::string> All = Lines(Plan);
  EXPECT_EQ(
      Section(All, "Result set will be live", 6),
      (std::vector<std::string>{
          "Result set will be live", "", "Result set will consist of one or more rows", "",
          "Result set will be ordered by the secondary index ByName for the table Clients", ""}));
  const std::vector<std::string> Where =
      Section(All, "WHERE Clause Execution (Optimized and Un-Optimized)", 5);
  ASSERT_EQ(Where.size(), 5u);
  EXPECT_EQ(Where[3].rfind("NOTE: Using a NOT operator", 0), 0u);
  EXPECT_EQ(std::find(All.begin(), All.end(), "WHERE Clause Execution (Optimized Only)"),
            All.end());
  EXPECT_EQ(
      std::count_if(All.begin(), All.end(),
                    [](const std::string& L) { return L.find("NOWHEREJOINS clause") != L.npos; }),
      0);
}

TEST_F(SQLStatementTest, APasswordNeverShowsInThePlan) {
  FillClients();
  Prepare("SELECT ID INTO Locked FROM Clients ENCRYPTED WITH 'hush-hush'");
  Execute({}, true);
  // Half of the password is searched for, so a password shown in part fails too. The mask has
  // eight asterisks against the password's nine characters.
  EXPECT_EQ(Plan.find("hush"), std::string::npos);
  EXPECT_NE(Plan.find("ENCRYPTED WITH '********'"), std::string::npos);
}

TEST_F(SQLStatementTest, NoPlanUnlessOneIsAsked) {
  FillClients();
  Prepare("SELECT ID FROM Clients WHERE Amount > 1");
  Execute({}, false);
  EXPECT_TRUE(Plan.empty());
  EXPECT_TRUE(Statement->Plan().empty());
}

TEST(PlanLines, LongLinesBreakAfterBlanksCommasHyphensAndNeverInsideQuotes) {
  std::string Long;
  for (int I = 0; I < 40; ++I) Long += "word ";  // 200 characters
  const std::vector<std::string> Pieces = TCairnQueryManager::WrapPlanText(Long);
  ASSERT_EQ(Pieces.size(), 3u);
  for (const std::string& Piece : Pieces) EXPECT_LE(Piece.size(), 80u);
  EXPECT_EQ(Pieces[0] + Pieces[1] + Pieces[2], Long);

  // The limit of 80 falls inside the quotes, which span characters 62 to 95, so the break goes
  // back to the blank at 61 and leaves 39 characters for the second piece.
  const std::string Quoted = std::string(60, 'a') + " '" + std::string(30, 'q') + " q' tail";
  const std::vector<std::string> Q = TCairnQueryManager::WrapPlanText(Quoted);
  ASSERT_EQ(Q.size(), 2u);
  EXPECT_EQ(Q[0], std::string(60, 'a') + " ");
  // The comma is character 76 and the hyphen character 79; both would fit as a break, and the
  // later one is taken.
  const std::string Commas = std::string(75, 'x') + ",yy-" + std::string(10, 'z');
  EXPECT_EQ(TCairnQueryManager::WrapPlanText(Commas)[0], std::string(75, 'x') + ",yy-");
  EXPECT_EQ(TCairnQueryManager::WrapPlanText(std::string(80, 'x')).size(), 1u);
}
