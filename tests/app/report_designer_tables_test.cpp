// The report designer's five tables in a new data directory: their fields, the keys that keep a
// folder's items and a dictionary's joins apart, and the check of the directory against them.

#include <gtest/gtest.h>

#include "app/data_module1.h"
#include "app/schema.h"
#include "engine/access/dataset/field.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "engine/support/engine_exception.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

using cairn::TFieldType;

// Adds nothing of its own; Run, Module, CloseDataModule and DataDirectory come from the base
// class.
class ReportDesignerTables : public testing::TSqlAppTest {};

TEST_F(ReportDesignerTables, FoldersItemsAndTheDictionaryAreMadeWithTheirKeys) {
  cairn::TCairnTable Items;
  Items.SetSessionName("CairnSession1");
  Items.SetDatabaseName("Brondevalle");
  Items.SetTableName("rbItem");
  // The result is not needed, but the call has to come before Open, which finds the session and
  // the database by the names set above.
  Module();
  Items.Open();
  struct TCase {
    const char* Field;
    TFieldType Type;
  } Cases[] = {{"ItemId", cairn::ftAutoInc},   {"FolderId", cairn::ftInteger},
               {"Name", cairn::ftString},      {"Size", cairn::ftInteger},
               {"ItemType", cairn::ftInteger}, {"Modified", cairn::ftDateTime},
               {"Deleted", cairn::ftDateTime}, {"Template", cairn::ftBlob}};
  for (const TCase& C : Cases) {
    const cairn::TField* Field = Items.FindField(C.Field);
    // An ASSERT rather than an EXPECT, because the next line dereferences the field and FindField
    // gives null for a name the table lacks.
    ASSERT_NE(Field, nullptr) << C.Field;
    EXPECT_EQ(Field->DataType(), C.Type) << C.Field;
  }
  Items.Close();

  // The statements leave ItemId out, as it is an autoincrement field. The rows for Clients and its
  // join are the ones that the duplicates below collide with.
  Run("insert into rbFolder (Name, ParentId) values ('Kitchen', 0)");
  Run("insert into rbItem (FolderId, Name, ItemType, Template) values (1, 'Soup count', 1, "
      "cast('{}' as blob))");
  Run("insert into rbTable (TableName, TableAlias) values ('Clients', 'Our clients')");
  Run("insert into rbField (TableName, FieldName, FieldAlias, Selectable) values ('Clients', "
      "'Last_Name', 'Surname', 'T')");
  Run("insert into rbJoin (TableName1, TableName2, JoinType, FieldNames1, FieldNames2, Operators) "
      "values ('Clients', 'Deliveries', 'INNER', 'Person_ID', 'Person_ID', '=')");
  // One join per pair of tables, in whatever case it is written again.
  for (const char* Pair : {"'Clients', 'Deliveries'", "'CLIENTS', 'deliveries'"})
    EXPECT_THROW(
        Run(std::string("insert into rbJoin (TableName1, TableName2) values (") + Pair + ")"),
        cairn::ECairnEngineError)
        << Pair;
  // The alias is left out here, so what clashes is the table and field name together: Clients with
  // Last_Name is already in the dictionary.
  EXPECT_THROW(Run("insert into rbField (TableName, FieldName) values ('Clients', 'Last_Name')"),
               cairn::ECairnEngineError);
  // VerifyDatabase returns one text per difference, so an empty list means that the directory
  // matches the schema. Rows in the tables do not count as differences.
  EXPECT_EQ(VerifyDatabase(DataDirectory), std::vector<std::string>{});

  // Removing a table gives the check something to find. The data module is closed first, and the
  // missing table must then count as one difference that names it, not as one for each of its
  // fields.
  Run("DROP TABLE rbJoin");
  CloseDataModule();
  const std::vector<std::string> Differences = VerifyDatabase(DataDirectory);
  ASSERT_EQ(Differences.size(), 1u);
  EXPECT_NE(Differences[0].find("rbJoin"), std::string::npos) << Differences[0];
}

}  // namespace
}  // namespace bv
