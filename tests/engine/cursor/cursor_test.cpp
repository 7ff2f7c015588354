/*
 * Exercises the state a cursor keeps for itself: its table name, its copies of the field
 * definitions, the sizes and flags taken from the table, and its place in the database's list of
 * cursors. A cursor is created on a database, given a name while closed and then opened. Opening
 * loads the table and closing lets it go, so several tests compare both sides of that step. Engine
 * errors are checked through CodeOf, where 0 stands for a call that raised none.
 */
#include "engine/cursor/cursor.h"

#include <gtest/gtest.h>

#include "tests/engine/cursor/cursor_test_helpers.h"

namespace cairn {
namespace {

using testing::CodeOf;
using testing::TCursorDatabase;

// Db makes an empty Clients table with an INTEGER ID and a string Name of 20. Tests that need
// other structures or page sizes add tables of their own.
class CursorTest : public ::testing::Test {
 protected:
  CursorTest() { Db.CreateClients(); }
  TCursorDatabase Db;
};

TEST_F(CursorTest, TableNamesLoseTheDataExtensionAndAreCutTo60) {
  TCairnCursor cursor(Db.Database());
  cursor.SetTableName("Clients.dat");
  EXPECT_EQ(cursor.TableName(), "Clients");
  cursor.SetTableName("Clients.DAT");
  EXPECT_EQ(cursor.TableName(), "Clients");
  cursor.SetTableName(std::string(70, 'x'));
  EXPECT_EQ(cursor.TableName(), std::string(60, 'x'));
  cursor.SetErrorTableName("Shown.dat");
  EXPECT_EQ(cursor.ProperTableName(), "Shown");
  // An empty error name takes the override away, so messages fall back to the real table name,
  // which is still the one cut to 60.
  cursor.SetErrorTableName("");
  EXPECT_EQ(cursor.ProperTableName(), std::string(60, 'x'));
}

TEST_F(CursorTest, SettingTheNameOfAnOpenCursorGives10031) {
  TCairnCursor cursor(Db.Database());
  cursor.SetTableName("Clients");
  cursor.OpenCursor();
  EXPECT_EQ(CodeOf([&] { cursor.SetTableName("Other"); }), CAIRN_TABLEOPEN);
  // The refused call must leave the old name in place. After closing, the same call is accepted.
  EXPECT_EQ(cursor.TableName(), "Clients");
  cursor.CloseCursor();
  EXPECT_EQ(CodeOf([&] { cursor.SetTableName("Other"); }), 0);
}

TEST_F(CursorTest, OpenLoadsTheFieldsAndCloseReleasesTheTable) {
  TCairnCursor cursor(Db.Database());
  cursor.SetTableName("Clients");
  cursor.OpenCursor();
  ASSERT_TRUE(cursor.IsOpen());
  EXPECT_EQ(cursor.FieldCount(), 2);
  // The database's table manager is the reference here: the cursor must report the same record
  // size as the table it has opened.
  EXPECT_EQ(cursor.RecordSize(), Db.Database().FindTableManager("Clients")->RecordSize());
  EXPECT_EQ(cursor.IndexPos(), PrimaryIndexPos);
  const TCairnFieldDefinition* name = cursor.GetFieldDefinitionByPos(2);
  EXPECT_EQ(name->FieldOrigin, "Clients.Name");
  EXPECT_EQ(name->OriginFieldNum, 2);
  // The cursor's copy is its own: changing it leaves the table's definition alone.
  TCairnFieldDefinition changed = *name;
  changed.FieldName = "Renamed";
  cursor.UpdateFieldDefinitionByPos(2, changed);
  // The physical definition still says Name although the cursor's own definition at the same
  // position was renamed.
  EXPECT_EQ(cursor.GetPhysicalFieldDefinitionByPos(2)->FieldName, "Name");
  cursor.CloseCursor();
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(cursor.FieldCount(), 0);
  // This was the only cursor on the table, so closing it also takes the table manager out of the
  // database.
  EXPECT_EQ(Db.Database().TableManagerCount(), 0);
}

TEST_F(CursorTest, AFailedOpenLeavesTheCursorClosed) {
  TCairnCursor cursor(Db.Database());
  cursor.SetTableName("Missing");
  // Any engine code will do. What counts is the state afterwards: closed and without a table
  // manager.
  EXPECT_NE(CodeOf([&] { cursor.OpenCursor(); }), 0);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(cursor.TableManager(), nullptr);
}

TEST_F(CursorTest, FieldLookupIsCaseInsensitiveAndUnknownFieldsGive9985) {
  TCairnCursor cursor(Db.Database());
  cursor.SetTableName("Clients");
  cursor.OpenCursor();
  EXPECT_EQ(cursor.GetFieldDefinitionByName("NAME")->FieldNum, 2);
  EXPECT_TRUE(cursor.FieldExists("id"));
  EXPECT_FALSE(cursor.FieldExists("Phone"));
  EXPECT_EQ(cursor.GetFieldDefinitionByNumber(1)->FieldName, "ID");
  EXPECT_EQ(CodeOf([&] { cursor.GetFieldDefinitionByName("Phone"); }), CAIRN_OUTOFRANGE);
  // Positions start at 1 and the table has two fields, so 0 and 3 are the nearest values outside
  // the range.
  EXPECT_EQ(CodeOf([&] { cursor.GetFieldDefinitionByPos(0); }), CAIRN_OUTOFRANGE);
  EXPECT_EQ(CodeOf([&] { cursor.GetFieldDefinitionByPos(3); }), CAIRN_OUTOFRANGE);
  EXPECT_EQ(CodeOf([&] { cursor.GetFieldDefinitionByNumber(9); }), CAIRN_OUTOFRANGE);
  // The same call was shown to raise an error a few lines above. Without that, a call that raised
  // nothing would pass through this block unnoticed.
  try {
    cursor.GetFieldDefinitionByName("Phone");
  } catch (const ECairnEngineError& E) {
    EXPECT_EQ(E.ErrorFieldName(), "Phone");
    EXPECT_EQ(E.ErrorTableName(), "Clients");
  }
}

TEST_F(CursorTest, BufferSizesFollowTheBlockAndPageSizes) {
  Db.CreateClients("Small", 4096, 512);
  Db.CreateClients("Large", 8192, 4096);
  struct TCase {
    const char* Table;
    int32_t BlobPayload;
    int32_t PagePayload;
  };
  // The payload is the configured size less a fixed header, 18 bytes for a BLOB block and 13 for
  // an index page: 512 - 18 = 494 and 4096 - 13 = 4083, then 4096 - 18 = 4078 and 8192 - 13 =
  // 8179.
  for (const TCase& c : {TCase{"Small", 494, 4083}, TCase{"Large", 4078, 8179}}) {
    TCairnCursor cursor(Db.Database());
    cursor.SetTableName(c.Table);
    // The sizes are asked for before and after opening, since a closed cursor must give the same
    // answer as an open one.
    EXPECT_EQ(cursor.BlobBlockBufferSize(), c.BlobPayload) << c.Table << " closed";
    EXPECT_EQ(cursor.IndexPageBufferSize(), c.PagePayload) << c.Table << " closed";
    cursor.OpenCursor();
    EXPECT_EQ(cursor.BlobBlockBufferSize(), c.BlobPayload) << c.Table << " open";
    EXPECT_EQ(cursor.IndexPageBufferSize(), c.PagePayload) << c.Table << " open";
  }
}

TEST_F(CursorTest, TablePropertiesOfAClosedTableMatchTheOpenOnes) {
  TCairnCursor cursor(Db.Database());
  cursor.SetTableName("Clients");
  const double closedUpdated = cursor.LastUpdated();
  const std::string closedVersion = cursor.VersionNum();
  // Unlike the update time and the version, the size is not looked up for a closed table and reads
  // as 0.
  EXPECT_EQ(cursor.TableSize(), 0);
  cursor.OpenCursor();
  EXPECT_DOUBLE_EQ(cursor.LastUpdated(), closedUpdated);
  EXPECT_GT(closedUpdated, 693594.0);
  EXPECT_EQ(cursor.VersionNum(), closedVersion);
  EXPECT_EQ(closedVersion, "4.00");
  EXPECT_EQ(cursor.TableSize(), cursor.DataFileSize() + cursor.IndexFileSize() +
                                    cursor.BlobFileSize());
  EXPECT_GT(cursor.TableSize(), 0);
}

TEST_F(CursorTest, FieldFlagsComeFromTheDefinitions) {
  std::vector<TCairnFieldDefinition> fields = {
      testing::MakeField(1, "ID", dtInteger, 0, subAutoInc), testing::MakeField(2, "Name", dtString, 20)};
  // Each flag has one cause in this table: the subtype of ID makes the auto-increment flag,
  // Required the validity checks and Default the default values.
  fields[1].Required = true;
  fields[1].Default = "x";
  testing::LayOutFields(fields);
  std::array<TCairnIndexDefinition, IndexDefinitionCount> indexes{};
  indexes[0] = testing::MakeIndex("", fields, {1}, true);
  indexes[FullTextIndexPos] = EmptyFullTextIndexDefinition();
  TCairnTableManager* table =
      Db.Database().CreateTable("Flags", TCairnTableOptions{}, fields, 0, std::span(indexes));
  // The table is flushed and closed so that the cursor below opens it as an existing table.
  table->FlushBuffers(true, true, true, true, false);
  Db.Database().CloseTable(table);

  // Clients has none of the three properties and serves as the counterpart, so flags that were
  // always set would fail here.
  TCairnCursor plain(Db.Database());
  plain.SetTableName("Clients");
  plain.OpenCursor();
  EXPECT_FALSE(plain.HasAutoIncFields());
  EXPECT_FALSE(plain.HasValidityChecks());
  EXPECT_FALSE(plain.HasDefaultValues());
  TCairnCursor flagged(Db.Database());
  flagged.SetTableName("Flags");
  flagged.OpenCursor();
  EXPECT_TRUE(flagged.HasAutoIncFields());
  EXPECT_TRUE(flagged.HasValidityChecks());
  EXPECT_TRUE(flagged.HasDefaultValues());
}

TEST_F(CursorTest, CursorsOfADatabaseAreFoundByRemoteIDOnlyWhileTheyLive) {
  // The cursor is held by a pointer so that its life can end in the middle of the test, after
  // which the database must no longer list it.
  auto cursor = std::make_unique<TCairnCursor>(Db.Database());
  EXPECT_EQ(Db.Database().Cursors().size(), 1u);
  EXPECT_EQ(TCairnCursor::FindCursorByRemoteID(Db.Database(), 0), cursor.get());
  cursor.reset();
  EXPECT_TRUE(Db.Database().Cursors().empty());
}

TEST_F(CursorTest, TheDatabaseReachesItsCursorsForHandlersAndResets) {
  TCairnCursor cursor(Db.Database());
  cursor.SetTableName("Clients");
  cursor.OpenCursor();
  EXPECT_FALSE(cursor.HasProgressEvents());
  TCairnDatabaseEventHandlers handlers;
  handlers.Log = [](std::string_view) {};
  // The handlers are set on the database after the cursor was created and opened, so they have to
  // be passed on to existing cursors.
  Db.Database().SetCursorEventHandlers(handlers);
  EXPECT_TRUE(cursor.HasProgressEvents());
  // A reset with the cursors closes them, and their table leaves the database.
  Db.Database().Reset(true);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(Db.Database().TableManagerCount(), 0);
}

}  // namespace
}  // namespace cairn
