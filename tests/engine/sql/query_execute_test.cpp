#include <gtest/gtest.h>

#include "tests/engine/sql/sql_statement_helpers.h"

using namespace cairn;
using namespace cairn::testing;

using TRows = std::vector<std::vector<std::string>>;

TEST_F(SQLStatementTest, CannedSelectReturnsTheRowsInPrimaryKeyOrder) {
  FillClients();
  const TRows Rows = Run("SELECT ID, Name FROM Clients WHERE Amount > 15");
  EXPECT_EQ(Rows, (TRows{{"3", "Carla"}, {"4", "Dirk"}, {"5", "Elena"}}));
  EXPECT_FALSE(Statement->IsLiveResult());
  EXPECT_EQ(Statement->RowsAffected(), 3);
  EXPECT_TRUE(Finished);
}
