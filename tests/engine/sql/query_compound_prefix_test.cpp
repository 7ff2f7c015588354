// ANDed equalities on the leading fields of a compound index are served by one key range of
// that index, the rest of the condition still judged on the records found; a canned result's
// prepared WHERE keeps its plan between executions and takes only the parameters' new values.
// Each case is judged against the same condition on a copy of the rows with no index but the
// primary one, whose filter reads every record: the rows must be the same for every value, NULLs,
// letter case, descending fields and a prefix shorter than the index among them, and after an
// index is dropped or made between two executions of one prepared statement.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

using TRows = std::vector<std::vector<std::string>>;

// 240 stops on three days (every 13th with no day) and routes that differ in case only ("R1",
// "r1") or in length ("R1", "R10"), every 11th with no route; Seq 1 to 8. Stops carries the
// compound indexes, Plain the same rows without them.
class CompoundPrefixTest : public SQLStatementTest {
 protected:
  CompoundPrefixTest() {
    for (const char* Name : {"Stops", "Plain"})
      CreateTable(Name,
                  {TestField(1, "ID", dtInteger), TestField(2, "Day", dtDate),
                   TestField(3, "Route", dtString, 5), TestField(4, "Seq", dtInteger)},
                  {{1}}, {""});
    static const char* const Routes[] = {"R1", "r1", "R10", "R2", "Ra"};
    std::vector<std::vector<std::string>> Rows;
    for (int32_t ID = 240; ID >= 1; --ID)
      Rows.push_back({std::to_string(ID), ID % 13 == 0 ? "" : std::to_string(740000 + ID % 3),
                      ID % 11 == 0 ? "" : Routes[ID % 5], std::to_string(1 + ID % 8)});
    Insert("Stops", Rows);
    Insert("Plain", Rows);
    Run("CREATE INDEX ByDayRoute ON Stops (Day, Route)");
    Run("CREATE NOCASE INDEX ByRouteSeq ON Stops (Route, Seq DESC)");
    Run("CREATE INDEX ByDaySeqRoute ON Stops (Day DESC, Seq, Route)");
    Statement.reset();
  }

  static std::string Text(TRows Rows) {
    std::sort(Rows.begin(), Rows.end());
    std::string Out = std::to_string(Rows.size()) + ":";
    for (const auto& Row : Rows) {
      for (const auto& Value : Row) Out += Value + ",";
      Out += ";";
    }
    return Out;
  }

  // The rows of a fresh statement on the table without the compound indexes.
  std::string Want(const std::string& Where, const std::vector<std::string>& Values) {
    Prepare("SELECT ID, Day, Route, Seq FROM Plain WHERE " + Where);
    const std::string Rows = Text(Execute(Values));
    Statement.reset();
    return Rows;
  }
};

struct TPrefixCase {
  const char* Where;
  std::vector<std::vector<std::string>> Values;  // "" binds NULL
};

const std::vector<TPrefixCase>& PrefixCases() {
  static const std::vector<TPrefixCase> Cases = {
      // Both fields of the index, in either order; a NULL on either side; no such route.
      {"Day = ? AND Route = ?",
       {{"740001", "R1"}, {"740002", "r1"}, {"740000", "R10"}, {"740001", ""}, {"", "R2"},
        {"740001", "Zed"}, {"740001", "R1"}}},
      {"Route = ? AND Day = ?", {{"Ra", "740000"}, {"R1", "740002"}, {"R", "740001"}}},
      // The rest of the condition is judged on the prefix's records.
      {"Day = ? AND Seq > ? AND Route = ?",
       {{"740001", "3", "R1"}, {"740002", "8", "Ra"}, {"740000", "", "R2"}}},
      {"Day = ? AND Route = ? AND Day = ?", {{"740001", "R1", "740001"}, {"740001", "R1", "740002"}}},
      // A case-insensitive index: UPPER on both sides finds both cases, a plain "=" only its own.
      {"UPPER(Route) = UPPER(?) AND Seq = ?", {{"r1", "2"}, {"RA", "5"}, {"r10", "1"}}},
      {"Route = ? AND Seq = ?", {{"r1", "2"}, {"R1", "2"}, {"Ra", ""}}},
      // Two of three fields, the first descending, whole numbers only.
      {"Seq = ? AND Day = ?", {{"3", "740002"}, {"8", "740000"}, {"9", "740001"}}},
      // Under OR and NOT.
      {"(Day = ? AND Route = ?) OR Seq = ?", {{"740001", "R1", "7"}, {"740000", "Ra", "9"}}},
      {"NOT (Day = ? AND Route = ?)", {{"740002", "R2"}}},
  };
  return Cases;
}

}  // namespace

TEST_F(CompoundPrefixTest, APreparedPrefixFindsTheRowsOfAScan) {
  for (const TPrefixCase& Case : PrefixCases()) {
    SCOPED_TRACE(Case.Where);
    std::vector<std::string> Wanted;
    for (const auto& Values : Case.Values) Wanted.push_back(Want(Case.Where, Values));
    // One prepared statement executed with each set of values in turn.
    Prepare(std::string("SELECT ID, Day, Route, Seq FROM Stops WHERE ") + Case.Where);
    for (size_t At = 0; At < Case.Values.size(); ++At) {
      SCOPED_TRACE("values " + std::to_string(At));
      EXPECT_EQ(Text(Execute(Case.Values[At])), Wanted[At]);
    }
    Statement.reset();
  }
}

TEST_F(CompoundPrefixTest, APreparedCountTakesEachValue) {
  // A simple function's result whose keys cannot be counted keeps its filter as well.
  const std::string Where = "Day = ? AND Route = ? AND Seq > 2";
  const std::vector<std::vector<std::string>> Values = {
      {"740001", "R1"}, {"740002", "r1"}, {"740001", ""}, {"740000", "Ra"}, {"740001", "R1"}};
  std::vector<std::string> Wanted;
  for (const auto& Set : Values) {
    Prepare("SELECT COUNT(Seq), MAX(ID) FROM Plain WHERE " + Where);
    Wanted.push_back(Text(Execute(Set)));
  }
  Prepare("SELECT COUNT(Seq), MAX(ID) FROM Stops WHERE " + Where);
  for (size_t At = 0; At < Values.size(); ++At) {
    SCOPED_TRACE("values " + std::to_string(At));
    EXPECT_EQ(Text(Execute(Values[At])), Wanted[At]);
  }
  Statement.reset();
}

TEST_F(CompoundPrefixTest, ThePlanCountsThePrefixsKeys) {
  // R1 on day 740001: IDs with ID % 5 == 0, ID % 3 == 1, neither a multiple of 13 nor of 11.
  int32_t Matching = 0;
  for (int32_t ID = 1; ID <= 240; ++ID)
    Matching += ID % 5 == 0 && ID % 3 == 1 && ID % 13 != 0 && ID % 11 != 0;
  Prepare("SELECT ID FROM Stops WHERE Day = ? AND Route = ?");
  EXPECT_EQ(Execute({"740001", "R1"}, true).size(), size_t(Matching));
  // The text's keys are found by the index, its records decide it.
  EXPECT_TRUE(PlanHasUnwrapped("is PARTIALLY-OPTIMIZED, covers " + std::to_string(Matching) +
                               " rows or index keys"))
      << Plan;
  // Whole numbers are decided by their keys alone.
  Prepare("SELECT ID FROM Stops WHERE Day = ? AND Seq = ?");
  const size_t Rows = Execute({"740001", "2"}, true).size();
  EXPECT_GT(Rows, 0u);
  EXPECT_TRUE(PlanHasUnwrapped("is OPTIMIZED, covers " + std::to_string(Rows) +
                               " rows or index keys"))
      << Plan;
  Statement.reset();
}

TEST_F(CompoundPrefixTest, AKeptPlanFollowsTheIndexesOfItsTable) {
  // Between the runs of executions of one statement another statement drops the index the plan
  // read, makes it again, and makes one before it (the statement lets its table go for that and
  // is prepared again): each execution, the first after the change and those after it with the
  // plan kept, finds the rows of a scan.
  const std::string Where = "Day = ? AND Route = ?";
  const std::vector<std::vector<std::string>> Values = {
      {"740001", "R1"}, {"740002", "Ra"}, {"740000", "r1"}, {"740001", "R10"}};
  const std::vector<const char*> Changes = {
      "DROP INDEX Stops.ByDayRoute",
      "CREATE INDEX ByDayRoute ON Stops (Day, Route)",
      "CREATE INDEX ByRouteDay ON Stops (Route, Day)",
      "DROP INDEX Stops.ByRouteSeq",
  };
  std::vector<std::string> Wanted;
  for (const auto& Set : Values) Wanted.push_back(Want(Where, Set));
  TCairnStatementManager Query(*Database);
  Query.PrepareStatement("SELECT ID, Day, Route, Seq FROM Stops WHERE " + Where);
  auto Execute = [&](const std::vector<std::string>& Set) {
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    const uint16_t Count = Query.GetStatementParameters(Definitions, Record, Blobs);
    for (size_t I = 0; I < Set.size() && I < Count; ++I) {
      const TCairnFieldDefinition& D = Definitions[I];
      std::fill(Record.begin() + D.Offset, Record.begin() + D.Offset + 1 + D.DataSize, 0);
      Record[D.Offset] = 1;
      if (D.DataType == dtString)
        std::copy(Set[I].begin(), Set[I].end(), Record.begin() + D.Offset + 1);
      else
        PutU32LE(Record, D.Offset + 1u, uint32_t(std::stoi(Set[I])));
    }
    TCairnCursor* Result = nullptr;
    std::string Unused;
    Query.ExecuteStatement(Result, Count, Definitions, Record, Blobs, false, Unused);
    return Result ? Text(Rows(*Result)) : std::string("no result");
  };
  for (size_t Step = 0; Step <= Changes.size(); ++Step) {
    SCOPED_TRACE(Step == 0 ? std::string("before") : std::string(Changes[Step - 1]));
    if (Step > 0) {
      Query.Reset();
      Run(Changes[Step - 1]);
      Statement.reset();
      Query.PrepareStatement("SELECT ID, Day, Route, Seq FROM Stops WHERE " + Where);
    }
    for (int32_t Round = 0; Round < 2; ++Round)
      for (size_t At = 0; At < Values.size(); ++At) EXPECT_EQ(Execute(Values[At]), Wanted[At]);
  }
}
