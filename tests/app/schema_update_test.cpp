/*
 * Ages a data directory through SQL, reopens it with the schema update hooked into the connection,
 * and checks what was added, what failed and that the rows survived. MakeOlder closes the module
 * after its statements because the hook is handed over only when OpenUpdating opens it again. The
 * hook fills the returned result and appends to Steps, which should grow by one for each change.
 * VerifyDatabase then judges the closed directory independently of what the update reported.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "app/data_module1.h"
#include "app/schema.h"
#include "engine/access/query.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"

namespace bv {
namespace {

class SchemaUpdate : public testing::TSqlAppTest {
 protected:
  // The directory as an earlier build left it: each case takes something away.
  void MakeOlder(const std::vector<std::string>& Statements) {
    for (const std::string& Statement : Statements) Run(Statement);
    CloseDataModule();
  }
  // Opens the module as the program does, with the update run at its connection.
  TSchemaUpdate OpenUpdating() {
    TSchemaUpdate Result;
    TDataModuleHooks Hooks;
    // The hook writes into the local Result by reference, so it has to run inside the
    // OpenDataModule call below; a later call would write to an object that no longer exists.
    Hooks.UpdateSchema = [&](cairn::TCairnDatabase& Database) {
      Result = UpdateDatabaseSchema(Database, [&](const std::string& What) { Steps.push_back(What); });
    };
    OpenDataModule(Hooks);
    return Result;
  }
  int64_t Count(const std::string& Select) {
    // QueryGeneric is shared by name, so it is closed again once the number is read and the next
    // call can set new text.
    cairn::TCairnQuery& Query = Module().Query("QueryGeneric");
    Query.SetSQLText(Select);
    Query.Open();
    const int64_t N = Query.Fields()[0]->AsInteger();
    Query.Close();
    return N;
  }
  std::vector<std::string> Steps;
};

TEST_F(SchemaUpdate, ANewDirectoryNeedsNothing) {
  CloseDataModule();
  const TSchemaUpdate Update = OpenUpdating();
  EXPECT_EQ(Update.Added, std::vector<std::string>{});
  EXPECT_EQ(Update.Failed, std::vector<std::string>{});
  EXPECT_EQ(SchemaUpdateFailureText(Update), "");
}

// Every schema statement reads back as the fields and indexes it makes.
TEST_F(SchemaUpdate, EverySchemaStatementIsUnderstood) {
  for (const TSchemaTable& Table : CoreSchemaTables()) {
    EXPECT_FALSE(SchemaTableFields(Table).empty()) << Table.Name;
    // Starts at 1 because the first statement makes the table itself and the ones after it make
    // its indexes.
    for (size_t I = 1; I < Table.Statements.size(); ++I)
      EXPECT_TRUE(SchemaIndexOf(Table.Statements[I]).has_value()) << Table.Statements[I];
  }
  // DESC belongs to B alone: Fields must list A and B, DescFields only B, and the COMPRESS clause
  // at the end must not disturb either.
  const std::optional<TSchemaIndex> Desc = SchemaIndexOf(
      "CREATE UNIQUE NOCASE INDEX \"X\" ON \"T\" (\"A\", \"B\" DESC) COMPRESS FULL");
  ASSERT_TRUE(Desc);
  EXPECT_TRUE(Desc->Unique && Desc->CaseInsensitive);
  EXPECT_EQ(Desc->Fields, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Desc->DescFields, std::vector<std::string>{"B"});
  const std::vector<TSchemaField> Diets = SchemaTableFields(*FindSchemaTable("Special_Diets"));
  ASSERT_GE(Diets.size(), 4u);
  EXPECT_EQ(Diets[3].Name, "Special_Diet_Restr");
  EXPECT_EQ(Diets[4].Type, "VARCHAR(50)");
}

// What earlier builds lacked, each as the update puts it back; the rows stay as they were.
TEST_F(SchemaUpdate, WhatAnEarlierBuildLackedIsAddedAndNoRowChanges) {
  Run("INSERT INTO Staff (Staff_ID, Staff_Name, Driver) VALUES (7, 'Dora Driver', TRUE)");
  std::vector<std::string> Older;
  for (const TSchemaTable& Table : ArchiveSchemaTables())
    Older.push_back("DROP TABLE \"" + Table.Name + "\"");
  for (const TSchemaTable& Table : ReportDesignerSchemaTables())
    Older.push_back("DROP TABLE \"" + Table.Name + "\"");
  // Special_Diets comes back with three fields and no index, which leaves ten fields and two
  // indexes for the update to add around the existing row.
  Older.push_back("DROP TABLE Special_Diets");
  Older.push_back(
      "CREATE TABLE \"Special_Diets\" (\"Deliv_ID\" LARGEINT, \"Person_ID\" INTEGER, \"Deliv_Dt\" "
      "DATE)");
  Older.push_back("INSERT INTO Special_Diets (Deliv_ID, Person_ID, Deliv_Dt) VALUES (41, 9, "
                  "CURRENT_DATE)");
  Older.push_back("DROP INDEX Staff.USER_ID");
  // The index returns under its old name but with another definition, so the update has to compare
  // definitions and not only look for missing names.
  Older.push_back("CREATE UNIQUE NOCASE INDEX \"USER_ID\" ON \"Staff\" (\"User_ID\")");
  MakeOlder(Older);
  EXPECT_FALSE(VerifyDatabase(DataDirectory).empty());

  const TSchemaUpdate Update = OpenUpdating();
  EXPECT_EQ(Update.Failed, std::vector<std::string>{});
  const std::vector<std::string> Expected = {
      "the index USER_ID of Staff (made again to its new definition)",
      "the fields Special_Diet_Restr, Special_Diet_Descr, Special2_Diet_Restr, "
      "Special2_Diet_Descr, Special3_Diet_Restr, Special3_Diet_Descr, Special4_Diet_Restr, "
      "Special4_Diet_Descr, Special5_Diet_Restr, Special5_Diet_Descr to Special_Diets",
      "the index DELIV_ID of Special_Diets",
      "the index DELIV_DT of Special_Diets",
      "the table rbFolder with its index",
      "the table rbItem with its index",
      "the table rbTable",
      "the table rbField",
      "the table rbJoin with its index",
      "the table Archived_Deliveries with its index",
      "the table Archived_MealCrdt with its index",
      "the table Archived_Suspends with its index",
      "the table Archived_EpisodicDeliveries with its index",
      "the table Archived_Events with its index",
      "the table Archived_History with its index",
  };
  // The order of the lines is left open. Since the expected lines all differ, finding each one and
  // then comparing the sizes proves there is nothing extra.
  for (const std::string& Line : Expected)
    EXPECT_NE(std::find(Update.Added.begin(), Update.Added.end(), Line), Update.Added.end())
        << Line;
  EXPECT_EQ(Update.Added.size(), Expected.size());
  EXPECT_EQ(Steps.size(), Expected.size()) << "each change is named as it begins";
  CloseDataModule();
  EXPECT_EQ(VerifyDatabase(DataDirectory), std::vector<std::string>{});

  // No row changed: the old special-diet row keeps its values, its new fields empty.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Special_Diets WHERE Deliv_ID = 41 AND Person_ID = 9 AND "
                  "Special_Diet_Restr IS NULL"),
            1);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Staff WHERE Staff_Name = 'Dora Driver'"), 1);
  // The new user ID index takes any number of staff without a sign-in name.
  Run("INSERT INTO Staff (Staff_ID, Staff_Name, Driver) VALUES (8, 'Dan Driver', TRUE)");
  // Dora, inserted before the directory was aged, and Dan have no User_ID, while the administrator
  // has one, which makes 2.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM Staff WHERE User_ID IS NULL"), 2);

  // Run again, it finds nothing to do.
  CloseDataModule();
  EXPECT_EQ(OpenUpdating().Added, std::vector<std::string>{});
}

// What cannot be added is said, with what to do; the rest is still added.
TEST_F(SchemaUpdate, WhatCannotBeAddedIsToldAndTheRestIsAdded) {
  // STAFF_ID is remade without UNIQUE. Going back to a unique index could fail on duplicate rows,
  // so the update leaves it and reports it, while the missing ZIP index can simply be added.
  MakeOlder({"DROP INDEX Staff.STAFF_ID", "CREATE INDEX \"STAFF_ID\" ON \"Staff\" (\"Staff_ID\")",
             "DROP INDEX Clients.ZIP"});
  const TSchemaUpdate Update = OpenUpdating();
  EXPECT_EQ(Update.Added, std::vector<std::string>{"the index ZIP of Clients"});
  ASSERT_EQ(Update.Failed.size(), 1u);
  EXPECT_EQ(Update.Failed[0],
            "the index STAFF_ID of Staff: its rows may not fit this version's unique definition; "
            "it was left as it is");
  const std::string Text = SchemaUpdateFailureText(Update);
  EXPECT_NE(Text.find("- the index STAFF_ID of Staff"), std::string::npos) << Text;
  EXPECT_NE(Text.find("brondevalle --verify-database DIR"), std::string::npos) << Text;
  CloseDataModule();
  // The index that was left alone still counts as a difference, so the verification agrees with
  // the failure the update reported.
  EXPECT_EQ(VerifyDatabase(DataDirectory), std::vector<std::string>{"Staff index STAFF_ID: differs"});
}

}  // namespace
}  // namespace bv
