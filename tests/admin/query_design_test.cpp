// The query builder's design: picks give the SELECT, a SELECT of plain columns gives its picks
// back, and anything richer has no design.
#include "admin/query_design.h"

#include <gtest/gtest.h>

#include "tests/admin/admin_test.h"

namespace bv {
namespace {

const std::vector<TTableMetadata> Metadata = {
    {"Clients", {"Person_ID", "Last_Name", "City"}},
    {"Deliveries", {"Deliv_ID", "Person_ID", "Number_Meals"}},
    {"Odd Names", {"First Field"}},
};

TEST(QueryDesign, PicksGiveTheSelect) {
  TQueryDesign Design;
  EXPECT_EQ(DesignSQL(Design), "") << "no tables, no SQL";
  Design.SetField("Clients", "Last_Name", true);
  Design.SetField("Clients", "City", true);
  EXPECT_EQ(DesignSQL(Design), "Select Clients.Last_Name,\r\n  Clients.City\r\nFrom Clients");
  Design.SetTable("Odd Names", true);
  Design.SetField("Clients", "City", false);
  EXPECT_EQ(DesignSQL(Design), "Select Clients.Last_Name\r\nFrom Clients, \"Odd Names\"");
  Design.SetTable("Clients", false);
  EXPECT_EQ(DesignSQL(Design), "Select *\r\nFrom \"Odd Names\"");
}

TEST(QueryDesign, PlainSelectsGiveTheirPicksBack) {
  struct TCase {
    const char* SQL;
    std::vector<TDesignTable> Tables;
    const char* From;
    const char* Rest;
  } Cases[] = {
      {"select last_name, C.City from Clients C where City = 'Oslo' order by 1",
       {{"Clients", {"Last_Name", "City"}}},
       "",
       "where City = 'Oslo' order by 1"},
      {"SELECT * FROM clients", {{"Clients", {}}}, "", ""},
      {"select Clients.*, Number_Meals from Clients, Deliveries;",
       {{"Clients", {"Person_ID", "Last_Name", "City"}}, {"Deliveries", {"Number_Meals"}}},
       "",
       ""},
      {"select C.Last_Name, D.Number_Meals from Clients C join Deliveries D on C.Person_ID = "
       "D.Person_ID",
       {{"Clients", {"Last_Name"}}, {"Deliveries", {"Number_Meals"}}},
       "Clients C join Deliveries D on C.Person_ID = D.Person_ID",
       ""},
      {"select \"First Field\" from \"Odd Names\"", {{"Odd Names", {"First Field"}}}, "", ""},
  };
  for (const TCase& C : Cases) {
    const std::optional<TQueryDesign> Design = ParseDesign(C.SQL, Metadata);
    ASSERT_TRUE(Design) << C.SQL;
    ASSERT_EQ(Design->Tables.size(), C.Tables.size()) << C.SQL;
    for (size_t I = 0; I < C.Tables.size(); ++I) {
      EXPECT_EQ(Design->Tables[I].Name, C.Tables[I].Name) << C.SQL;
      EXPECT_EQ(Design->Tables[I].Fields, C.Tables[I].Fields) << C.SQL;
    }
    EXPECT_EQ(Design->From, C.From) << C.SQL;
    EXPECT_EQ(Design->Rest, C.Rest) << C.SQL;
    // The design's own SQL gives the same design again.
    const std::optional<TQueryDesign> Again = ParseDesign(DesignSQL(*Design), Metadata);
    ASSERT_TRUE(Again) << DesignSQL(*Design);
    EXPECT_EQ(DesignSQL(*Again), DesignSQL(*Design));
  }
}

TEST(QueryDesign, OtherTextsHaveNoDesign) {
  for (const char* SQL :
       {"", "insert into Clients (City) values ('X')", "select count(*) from Clients",
        "select City from NoSuchTable", "select Nothing from Clients", "select Z.City from Clients",
        "select distinct City from Clients", "select City from"})
    EXPECT_FALSE(ParseDesign(SQL, Metadata)) << SQL;
}

class QueryMetadata : public testing::TAdminTest {};

TEST_F(QueryMetadata, ListsTheDatabasesTablesWithTheirFields) {
  SignIn("A");
  const std::vector<TTableMetadata> Tables = LoadMetadata(Module());
  auto Clients = std::find_if(Tables.begin(), Tables.end(),
                              [](const TTableMetadata& T) { return T.Name == "Clients"; });
  ASSERT_NE(Clients, Tables.end());
  EXPECT_NE(std::find_if(Clients->Fields.begin(), Clients->Fields.end(),
                         [](const std::string& F) {
                           return QString::fromStdString(F).compare("Last_Name",
                                                                    Qt::CaseInsensitive) == 0;
                         }),
            Clients->Fields.end())
      << ::testing::PrintToString(Clients->Fields);
  EXPECT_TRUE(std::is_sorted(
      Tables.begin(), Tables.end(), [](const TTableMetadata& A, const TTableMetadata& B) {
        return QString::fromStdString(A.Name).toUpper() < QString::fromStdString(B.Name).toUpper();
      }));
}

}  // namespace
}  // namespace bv
