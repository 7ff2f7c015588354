// A detail that follows its master by value: for every master row it holds the rows of the same
// query linked to the master, it runs once per run of equal values, and given back to its own
// source it follows the master row by row again.

#include "app/keyed_detail.h"

#include <gtest/gtest.h>

#include "engine/access/dataset/data_link.h"
#include "engine/access/query.h"
#include "tests/app/sql_app_test.h"

namespace bv::testing {
namespace {

class KeyedDetailTest : public TSqlAppTest {
 protected:
  void SetUp() override {
    for (auto [Deliv, Route, Stop] :
         {std::tuple{1, "R1", 1}, std::tuple{2, "R1", 2}, std::tuple{3, "R1", 3},
          std::tuple{4, "R2", 1}, std::tuple{5, "R3", 1}, std::tuple{6, "R3", 2}})
      Run("INSERT INTO Deliveries (Deliv_ID, Deliv_Dt, Route_ID, Stop) VALUES (" +
          std::to_string(Deliv) + ", '2026-12-15', '" + Route + "', " + std::to_string(Stop) + ")");
    for (cairn::TCairnQuery* Q : {&Master, &Keyed, &Linked}) {
      Q->SetSessionName(Module().CairnSession1.SessionName());
      Q->SetDatabaseName(Module().CairnDatabase1.DatabaseName());
    }
    Master.SetSQLText("select Deliv_ID, Route_ID, Stop from Deliveries order by Route_ID, Stop");
    MasterSource.SetDataSet(&Master);
    for (cairn::TCairnQuery* Q : {&Keyed, &Linked}) {
      Q->SetSQLText(
          "select Deliv_ID, Stop from Deliveries where Route_ID = :Route_ID order by Stop");
      Q->SetDataSource(&MasterSource);
    }
  }
  // The detail's rows from its first, joined by ","; the walk ends at its end.
  static std::string Rows(cairn::TCairnQuery& Detail) {
    std::string Text;
    for (; !Detail.Eof(); Detail.Next())
      Text += (Text.empty() ? "" : ",") + Detail.Fields()[0]->AsString();
    return Text;
  }

  cairn::TCairnQuery Master, Keyed, Linked;
  cairn::TDataSource MasterSource;
};

TEST_F(KeyedDetailTest, EachMasterRowFindsTheLinkedRowsAndEqualValuesRunOnce) {
  Master.Open();
  Linked.Open();
  int32_t MasterRows = 0;
  {
    TKeyedDetail Follower(Keyed, MasterSource);
    EXPECT_EQ(Keyed.DataSource(), nullptr);
    Keyed.Open();
    for (Master.First(); !Master.Eof(); Master.Next()) {
      ++MasterRows;
      const std::string Expected = Rows(Linked);
      // Walked to its end on the last row of the same route, the detail starts again.
      EXPECT_EQ(Rows(Keyed), Expected) << "master row " << MasterRows;
    }
    EXPECT_EQ(MasterRows, 6);
    EXPECT_EQ(Follower.Runs(), 3) << "one run per route";
    // Back over the routes: each change of value runs again, with the right rows.
    Master.First();
    EXPECT_EQ(Rows(Keyed), "1,2,3");
    Master.Last();
    EXPECT_EQ(Rows(Keyed), "5,6");
    EXPECT_EQ(Follower.Runs(), 5);
  }
  // Given back to its own source, the detail follows every master row again.
  EXPECT_EQ(Keyed.DataSource(), &MasterSource);
  Master.First();
  EXPECT_EQ(Rows(Keyed), "1,2,3");
  Master.MoveBy(3);
  EXPECT_EQ(Rows(Keyed), "4");
}

TEST_F(KeyedDetailTest, AClosedDetailStaysClosedAndARebuiltStatementFollowsItsNewParameters) {
  Master.Open();
  TKeyedDetail Follower(Keyed, MasterSource);
  Master.Next();
  EXPECT_FALSE(Keyed.Active()) << "a closed detail is not opened by its master";
  Keyed.Open();
  EXPECT_EQ(Rows(Keyed), "1,2,3");
  // The statement rebuilt during the report with a parameter of another field of the master.
  Keyed.Close();
  Keyed.SetSQLText("select Deliv_ID from Deliveries where Deliv_ID = :Deliv_ID");
  Keyed.ParamByName("Deliv_ID").SetAsInteger(2);
  Keyed.ParamByName("Deliv_ID").SetBound(false);
  Keyed.Open();
  EXPECT_EQ(Rows(Keyed), "2");
  Master.Next();
  EXPECT_EQ(Rows(Keyed), "3");
  Master.Next();
  EXPECT_EQ(Rows(Keyed), "4");
}

}  // namespace
}  // namespace bv::testing
