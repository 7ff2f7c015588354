// Two bounds on one index where the optimiser's costs leave the wide bound to the records (the
// plan says PARTIALLY-OPTIMIZED): the rows are those of the same conditions judged record by
// record, live and canned, shared and exclusive, with literal and prepared values (NULL among
// them), on an ascending and a descending index, beside conditions no index serves; and the
// places of a few rows of a range in the list of their keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

namespace {

constexpr int32_t ChainRows = 3000;
constexpr int32_t FirstDay = 730000;

struct TChainRow {
  int32_t ID;
  std::string Name;
  std::optional<int32_t> Amount;  // NULL on every seventh row
  int32_t Day;
};

std::vector<TChainRow> MakeChainRows() {
  std::vector<TChainRow> Rows;
  for (int32_t ID = 1; ID <= ChainRows; ++ID)
    Rows.push_back({ID, "n" + std::to_string(ID % 11),
                    ID % 7 == 0 ? std::nullopt : std::optional<int32_t>(ID % 23),
                    FirstDay + ID / 3});
  // Key order and record order differ.
  std::mt19937 Random(90210);
  std::shuffle(Rows.begin(), Rows.end(), Random);
  return Rows;
}

class CostChainTest : public SQLStatementTest {
 protected:
  CostChainTest() : Model(MakeChainRows()) {
    CreateTable("Chains",
                {TestField(1, "ID", dtInteger), TestField(2, "Name", dtString, 12),
                 TestField(3, "Amount", dtInteger), TestField(4, "Day", dtDate)},
                {{1}}, {""});
    std::vector<std::vector<std::string>> Rows;
    for (const TChainRow& Row : Model)
      Rows.push_back({std::to_string(Row.ID), Row.Name,
                      Row.Amount ? std::to_string(*Row.Amount) : std::string(),
                      std::to_string(Row.Day)});
    Insert("Chains", Rows);
    Run("CREATE INDEX ByAmount ON Chains (Amount DESC)");
    Run("CREATE INDEX ByDay ON Chains (Day)");
    Run("CREATE INDEX ByName ON Chains (Name)");
  }

  std::vector<int32_t> Expected(const std::function<bool(const TChainRow&)>& Holds) const {
    std::vector<int32_t> Result;
    for (const TChainRow& Row : Model)
      if (Holds(Row)) Result.push_back(Row.ID);
    std::sort(Result.begin(), Result.end());
    return Result;
  }

  static std::vector<int32_t> IDs(const std::vector<std::vector<std::string>>& Rows) {
    std::vector<int32_t> Result;
    for (const auto& Row : Rows) Result.push_back(std::stoi(Row.at(0)));
    std::sort(Result.begin(), Result.end());
    return Result;
  }

  static std::vector<std::vector<std::string>> Sorted(std::vector<std::vector<std::string>> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  std::vector<TChainRow> Model;
};

TEST_F(CostChainTest, ABoundTheCostsLeaveToTheRecordsGivesTheRowsTheRecordsGive) {
  struct TCase {
    const char* Where;
    const char* Twin;  // the same conditions on "ID + 0" and the like, no index serving them
                       // (none for text: the model alone)
    std::function<bool(const TChainRow&)> Holds;
  };
  auto Amount = [](const TChainRow& R, int32_t Low, int32_t High) {
    return R.Amount && *R.Amount >= Low && *R.Amount <= High;
  };
  const std::vector<TCase> Cases = {
      {"ID >= 2990 AND ID <= 5000", "ID + 0 >= 2990 AND ID + 0 <= 5000",
       [](const TChainRow& R) { return R.ID >= 2990; }},
      {"ID < 40 AND ID > 10", "ID + 0 < 40 AND ID + 0 > 10",
       [](const TChainRow& R) { return R.ID > 10 && R.ID < 40; }},
      {"ID > 5 AND ID <= 9", "ID + 0 > 5 AND ID + 0 <= 9",
       [](const TChainRow& R) { return R.ID > 5 && R.ID <= 9; }},
      {"ID >= 1 AND ID = 2999", "ID + 0 >= 1 AND ID + 0 = 2999",
       [](const TChainRow& R) { return R.ID == 2999; }},
      {"ID > 3000 AND ID >= 2", "ID + 0 > 3000 AND ID + 0 >= 2",
       [](const TChainRow&) { return false; }},
      {"ID BETWEEN 100 AND 110 AND ID > 0", "ID + 0 BETWEEN 100 AND 110 AND ID + 0 > 0",
       [](const TChainRow& R) { return R.ID >= 100 && R.ID <= 110; }},
      {"ID > 2980 AND ID <= 9999 AND Name = 'n3'",
       "ID + 0 > 2980 AND ID + 0 <= 9999 AND Name = 'n3'",
       [](const TChainRow& R) { return R.ID > 2980 && R.Name == "n3"; }},
      {"ID < 30 AND ID >= 10 AND ID <> 20", "ID + 0 < 30 AND ID + 0 >= 10 AND ID + 0 <> 20",
       [](const TChainRow& R) { return R.ID >= 10 && R.ID < 30 && R.ID != 20; }},
      {"ID > 2990 AND ID < 3000.5", "ID + 0 > 2990 AND ID + 0 < 3000.5",
       [](const TChainRow& R) { return R.ID > 2990; }},
      // The descending index with its NULL keys.
      {"Amount = 5 AND Amount > 1", "Amount + 0 = 5 AND Amount + 0 > 1",
       [=](const TChainRow& R) { return Amount(R, 5, 5); }},
      {"Amount < 1 AND Amount >= 0", "Amount + 0 < 1 AND Amount + 0 >= 0",
       [=](const TChainRow& R) { return Amount(R, 0, 0); }},
      {"Amount IS NULL AND Amount < 30", "Amount + 0 IS NULL AND Amount + 0 < 30",
       [](const TChainRow&) { return false; }},
      {"(ID < 12 AND ID > 3) OR (ID > 2995 AND ID < 99999)",
       "(ID + 0 < 12 AND ID + 0 > 3) OR (ID + 0 > 2995 AND ID + 0 < 99999)",
       [](const TChainRow& R) { return (R.ID > 3 && R.ID < 12) || R.ID > 2995; }},
      // Text: its records compare by their own rules, so its bounds stay as the costs put them.
      {"Name >= 'n9' AND Name <= 'zz'", nullptr,
       [](const TChainRow& R) { return R.Name >= "n9"; }},
      {"Name < 'n1' AND Name >= ''", nullptr,
       [](const TChainRow& R) { return R.Name < "n1"; }},
      {"Name > 'n5' AND Name < 'n6z'", nullptr,
       [](const TChainRow& R) { return R.Name > "n5" && R.Name < "n6z"; }},
      {"NOT (ID > 2 AND ID <= 9999)", "NOT (ID + 0 > 2 AND ID + 0 <= 9999)",
       [](const TChainRow& R) { return R.ID <= 2; }},
  };
  int32_t Lowered = 0;
  for (const TCase& Case : Cases) {
    Prepare(std::string("SELECT ID FROM Chains WHERE ") + Case.Where);
    EXPECT_EQ(IDs(Execute({}, true)), Expected(Case.Holds)) << Case.Where;
    if (Plan.find("PARTIALLY-OPTIMIZED") != std::string::npos) ++Lowered;
    for (bool Live : {true, false}) {
      for (bool Exclusive : {false, true}) {
        SCOPED_TRACE(std::string(Case.Where) + (Live ? " live" : " canned") +
                     (Exclusive ? " exclusive" : " shared"));
        const std::string From =
            std::string("SELECT ID, Name, Amount, Day FROM Chains") + (Exclusive ? " EXCLUSIVE" : "");
        const auto Served = Run(From + " WHERE " + Case.Where, Live);
        if (Case.Twin != nullptr)
          EXPECT_EQ(Sorted(Served), Sorted(Run(From + " WHERE " + Case.Twin, Live)));
        EXPECT_EQ(IDs(Served), Expected(Case.Holds));
      }
    }
  }
  // Most cases hold the shape this is about: a bound the costs leave to the records.
  EXPECT_GE(Lowered, 8);
}

TEST_F(CostChainTest, APreparedRangeWhoseWideBoundTheCostsLeaveToTheRecordsGivesEachValuesRows) {
  // Values bound at each execution, NULL among them, while another session changes the rows.
  TCairnSessionManager Other(InitializedEngine());
  Other.SetPrivateDirectory(Private.Path());
  TCairnDatabaseManager* OtherDatabase = Other.OpenDatabase("Data", Directory.Path());
  auto Change = [&](const std::string& Text) {
    TCairnStatementManager Changer(*OtherDatabase);
    Changer.PrepareStatement(Text);
    std::vector<TCairnFieldDefinition> Definitions;
    std::vector<uint8_t> Record;
    std::vector<std::vector<uint8_t>> Blobs;
    Changer.GetStatementParameters(Definitions, Record, Blobs);
    TCairnCursor* Ignored = nullptr;
    std::string IgnoredPlan;
    Changer.ExecuteStatement(Ignored, 0, Definitions, Record, Blobs, false, IgnoredPlan);
  };
  struct TStep {
    const char* Change;  // run by the other session first; "" none
    std::string Low, High;
  };
  const std::vector<TStep> Steps = {
      {"", "100", "200"},
      {"", "2995", "99999"},
      {"UPDATE Chains SET ID = ID + 5000 WHERE ID BETWEEN 150 AND 160", "100", "200"},
      {"DELETE FROM Chains WHERE ID = 2998", "2995", "99999"},
      {"INSERT INTO Chains (ID, Name, Amount) VALUES (155, 'new', 1)", "100", "200"},
      {"", "", "50"},
      {"", "2990", ""},
      {"", "200", "100"},
      {"", "1", "3"},
  };
  // The first pass runs the changes; the others see the rows as they left them.
  int32_t Pass = 0;
  for (bool Live : {true, false, true}) {
    {
      SCOPED_TRACE(std::string(Live ? "live" : "canned") + " pass " + std::to_string(Pass));
      auto Kept = std::make_unique<TCairnStatementManager>(*Database);
      Kept->SetWantLiveResult(Live);
      Kept->PrepareStatement("SELECT ID, Name FROM Chains WHERE ID >= ? AND ID < ?");
      for (const TStep& Step : Steps) {
        SCOPED_TRACE(std::string(Step.Change) + " then [" + Step.Low + ", " + Step.High + ")");
        if (*Step.Change != '\0' && Pass == 0) Change(Step.Change);
        Prepare("SELECT ID, Name FROM Chains WHERE ID + 0 >= ? AND ID + 0 < ?", Live);
        const auto Twin = Execute({Step.Low, Step.High});
        std::swap(Statement, Kept);
        const auto Served = Execute({Step.Low, Step.High});
        std::swap(Statement, Kept);
        EXPECT_EQ(Sorted(Served), Sorted(Twin));
      }
      ++Pass;
    }
  }
  Other.CloseDatabase(OtherDatabase);
}

TEST_F(CostChainTest, AFewRowsOfAKeyRangeAreNumberedInKeyOrderBothWays) {
  // A live result of few rows (at most 1 % of the table) through the primary index takes a list
  // of its keys: each row read forwards and backwards has its place in that list, whether every
  // key of the range is a row or only some (another condition beside the range), shared and
  // exclusive.
  struct TCase {
    const char* Where;
    std::function<bool(const TChainRow&)> Holds;
  };
  const std::vector<TCase> Cases = {
      {"ID >= 100 AND ID < 125", [](const TChainRow& R) { return R.ID >= 100 && R.ID < 125; }},
      {"ID >= 100 AND ID < 400 AND Name = 'n3'",
       [](const TChainRow& R) { return R.ID >= 100 && R.ID < 400 && R.Name == "n3"; }},
      {"ID > 2950 AND ID <= 99999 AND Amount > 10",
       [](const TChainRow& R) { return R.ID > 2950 && R.Amount && *R.Amount > 10; }},
  };
  for (const TCase& Case : Cases) {
    for (bool Exclusive : {false, true}) {
      SCOPED_TRACE(std::string(Case.Where) + (Exclusive ? " exclusive" : " shared"));
      Run(std::string("SELECT ID FROM Chains") + (Exclusive ? " EXCLUSIVE" : "") + " WHERE " +
              Case.Where,
          true);
      ASSERT_NE(LastResult, nullptr);
      const std::vector<int32_t> Want = Expected(Case.Holds);
      EXPECT_EQ(LastResult->RecordCount(), int32_t(Want.size()));
      std::vector<uint8_t> Record(LastResult->RecordSize());
      std::vector<uint8_t> Value(4);
      auto ID = [&] {
        bool Blank = true;
        LastResult->GetField(1, Record, Value, Blank);
        return GetI32LE(Value, 0);
      };
      std::vector<int32_t> Forwards, Places;
      LastResult->SetToBegin();
      while (LastResult->GetNextRecord(Record) == 0) {
        Forwards.push_back(ID());
        Places.push_back(LastResult->RecordNumber());
      }
      EXPECT_EQ(Forwards, Want);
      std::vector<int32_t> Counted(Want.size());
      for (size_t I = 0; I < Counted.size(); ++I) Counted[I] = int32_t(I + 1);
      EXPECT_EQ(Places, Counted);
      std::vector<int32_t> Backwards;
      Places.clear();
      LastResult->SetToEnd();
      while (LastResult->GetPriorRecord(Record) == 0) {
        Backwards.insert(Backwards.begin(), ID());
        Places.insert(Places.begin(), LastResult->RecordNumber());
      }
      EXPECT_EQ(Backwards, Want);
      EXPECT_EQ(Places, Counted);
    }
  }
}

}  // namespace
