/*
 * Holds the module's lists of queries and tables against a real data directory and the schema. The
 * first test walks both lists, so a definition added to either is checked without a change here.
 * The second looks up schema tables by name and needs no open module.
 */
#include "app/data_module1_datasets.h"

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "app/schema.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/support/app_fixture.h"

namespace bv {
namespace {

using testing::TAppTest;

class SharedDatasets : public TAppTest {};

// Every statement the module holds prepares against a new data directory, and every table
// component opens on its index: the dialect the program relies on.
TEST_F(SharedDatasets, EveryStatementPreparesAndEveryTableOpensOnItsIndex) {
  TDataModule1& Module = OpenDataModule();
  int Prepared = 0;
  for (const TModuleQueryDefinition& D : DataModule1Queries()) {
    // Entries without a statement and those marked for another module are passed over and not
    // counted.
    if (D.SQL.empty() || D.OtherModule) continue;
    cairn::TCairnQuery& Query = Module.Query(D.Component);
    EXPECT_NO_THROW(Query.Prepare()) << D.Component << ": " << D.SQL;
    ++Prepared;
  }
  // A lower bound, so that the test cannot pass by skipping nearly everything, while added queries
  // do not break it.
  EXPECT_GE(Prepared, 75);
  for (const TModuleTableDefinition& D : DataModule1Tables()) {
    cairn::TCairnTable& Table = Module.Table(D.Component);
    EXPECT_NE(FindSchemaTable(D.Table), nullptr) << D.Table;
    EXPECT_NO_THROW(Module.OpenTable(Table, false)) << D.Component;
    // A table defined without an index still has to open; only the comparison is left out.
    if (!D.Index.empty()) EXPECT_EQ(Table.IndexName(), D.Index) << D.Component;
  }
  EXPECT_THROW(Module.Query("QueryNoSuchThing"), cairn::Exception);
}

TEST(SchemaNames, ResolveWithoutRegardToCaseAndThroughOlderNames) {
  struct TCase {
    const char* Name;
    const char* Table;
  };
  // A ".DAT" ending is dropped in any letter case, and the result carries the schema's own
  // spelling: "Services" finds "SERVICES".
  for (const TCase& C : std::initializer_list<TCase>{{"CLIENTS.DAT", "Clients"},
                                                     {"Clients", "Clients"},
                                                     {"clients", "Clients"},
                                                     {"SERVICES.dat", "SERVICES"},
                                                     {"Services", "SERVICES"},
                                                     {"EventCds.DAT", "EventCds"},
                                                     {"FundSrcs", "Fundsrcs"},
                                                     {"ZIPS", "Zips"},
                                                     {"Routes", "ROUTES"},
                                                     {"Cold_Bag_Codes", "Cold_Bag_Codes"}}) {
    const TSchemaTable* Found = FindSchemaTable(C.Name);
    ASSERT_NE(Found, nullptr) << C.Name;
    EXPECT_EQ(Found->Name, C.Table) << C.Name;
  }
  // The ending counts only at the very end of the name, and an empty name finds nothing.
  EXPECT_EQ(FindSchemaTable("Clients.DAT.bak"), nullptr);
  EXPECT_EQ(FindSchemaTable(""), nullptr);
}

}  // namespace
}  // namespace bv
