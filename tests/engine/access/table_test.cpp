// The table component over two small tables: dishes (with a compound, a unique, a descending and
// a full-text index) and the kinds they belong to, for key searches, ranges and master/detail.

#include "engine/access/table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/access/dataset/data_link.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/cursor/table_definition.h"
#include "engine/storage/index_file.h"
#include "engine/storage/old_table_formats.h"
#include "engine/storage/text_indexing.h"
#include "engine/support/byte_order.h"
#include "engine/support/os_layer.h"
#include "tests/engine/access/components_fixture.h"
#include "tests/engine/cursor/cursor_test_table.h"
#include "tests/engine/storage/old_format_writer.h"

namespace cairn::testing {
namespace {

using TDishRow = std::tuple<int16_t, std::string>;  // kind, name; IDs 1.. in this order

// Provider parameters from name and value pairs (an empty name: the index field of its place).
TParams ProviderParams(std::initializer_list<std::pair<std::string, Variant>> Pairs) {
  TParams Params;
  for (const auto& [Name, Value] : Pairs) Params.Add(Name, ftUnknown, Value);
  return Params;
}

const std::vector<TDishRow> DishRows = {{1, "Soup"},    {2, "Pie"},        {1, "Bread"},
                                        {3, "Custard"}, {2, "Apple tart"}, {2, "Stew"}};

class TableTest : public TComponentsTest {
 protected:
  TableTest() {
    Database.SetDatabaseName("Data");
    Database.SetDirectory(FDirectory.Path());
    Database.Open();
    CreateDishes();
    CreateKinds();
    Table.SetDatabaseName("Data");
    Table.SetTableName("Dishes");
  }

  // Dishes: ID auto-increment (primary), Kind, Name (required, described), Notes memo; indexes
  // ByKindName (Kind;Name), ByName (unique, case-insensitive), ByNameDesc (descending on Name),
  // ByRecord (the record identifier) and the full-text index on Name.
  void CreateDishes() {
    std::vector<TCairnFieldDefinition> fields = {
        TestField(1, "ID", dtInteger, 0, subAutoInc), TestField(2, "Kind", dtSmallInt),
        TestField(3, "Name", dtString, 20), TestField(4, "Notes", dtBlob, 0, subMemo)};
    fields[2].Required = true;
    fields[2].Description = "Dish name";
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    indexes[1].IndexName = "ByKindName";
    indexes[1].KeyFields[0] = 2;
    indexes[1].KeyFields[1] = 3;
    indexes[2].IndexName = "ByName";
    indexes[2].KeyUnique = true;
    indexes[2].KeyCaseInsensitive = true;
    indexes[2].KeyFields[0] = 3;
    indexes[3].IndexName = "ByNameDesc";
    indexes[3].KeyDescending = true;
    indexes[3].KeyDescendingFields[0] = true;
    indexes[3].KeyFields[0] = 3;
    indexes[4].IndexName = "ByRecord";
    indexes[4].KeyFields[0] = RecordIDFieldNum;
    indexes[FullTextIndexPos].KeyFields[0] = 3;
    TCairnTableOptions options;
    options.Description = "Dishes of the day";
    options.UserMajorVersion = 2;
    options.UserMinorVersion = 7;
    options.IndexPageSize = 8192;
    TCairnNewTextIndexParams text;
    text.StopWords = std::vector<std::string>{"AND", "THE"};
    StringToCharSet(" -", text.SpaceChars);
    StringToCharSet("'", text.IncludeChars);
    TCairnCursor cursor(*Database.Handle());
    CreateAndFill("Dishes", options, text, fields, 4, indexes, 2, 3, DishRows);
  }

  // Kinds: Kind (primary), Title.
  void CreateKinds() {
    std::vector<TCairnFieldDefinition> fields = {TestField(1, "Kind", dtSmallInt),
                                                 TestField(2, "Title", dtString, 20)};
    TCairnIndexDefinitions indexes{};
    indexes[0].KeyUnique = true;
    indexes[0].KeyFields[0] = 1;
    CreateAndFill("Kinds", {}, {}, fields, 0, indexes, 1, 2,
                  {{1, "Starter"}, {2, "Main"}, {3, "Dessert"}, {4, "Drink"}});
  }

  // Creates the table through a cursor and appends the rows: the kind into KindField, the text
  // into TextField.
  void CreateAndFill(std::string_view Name, const TCairnTableOptions& Options,
                     const TCairnNewTextIndexParams& Text,
                     std::vector<TCairnFieldDefinition>& Fields, int32_t IndexCount,
                     TCairnIndexDefinitions& Indexes, int32_t KindField, int32_t TextField,
                     const std::vector<TDishRow>& Rows) {
    TCairnCursor cursor(*Database.Handle());
    cursor.SetTableName(Name);
    cursor.SetExclusive(true);
    cursor.CreateTable(Options, Text, false, Fields, IndexCount, Indexes, false);
    cursor.SetExclusive(false);
    cursor.OpenCursor();
    for (const auto& [kind, text] : Rows) {
      std::vector<uint8_t> record(cursor.RecordSize(), 0);
      cursor.InitRecord(record);
      uint8_t k[2];
      PutU16LE(k, 0, static_cast<uint16_t>(kind));
      cursor.PutField(KindField, record, std::span<const uint8_t>(k, 2));
      cursor.PutField(
          TextField, record,
          std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      cursor.AppendRecord(record);
    }
    cursor.CloseCursor();
  }

  static std::vector<std::string> Names(TDataSet& DataSet) {
    std::vector<std::string> names;
    for (DataSet.First(); !DataSet.Eof(); DataSet.Next())
      names.push_back(DataSet.FieldByName("Name")->AsString());
    return names;
  }

  static std::string Name(TDataSet& DataSet) { return DataSet.FieldByName("Name")->AsString(); }

  bool DishesOpenInEngine() { return Database.Handle()->TableExists("Dishes", true); }

  TCairnDatabase Database;
  TCairnTable Table;
};

// ---- Opening, names and definitions ----

TEST_F(TableTest, OpensByNameInIndexOrderAndRefusesAMissingName) {
  TCairnTable nameless;
  nameless.SetDatabaseName("Data");
  EXPECT_EQ(ComponentErrorOf([&] { nameless.Open(); }), SNoTableName);
  EXPECT_FALSE(nameless.Active());

  Table.Open();
  EXPECT_EQ(Names(Table),
            (std::vector<std::string>{"Soup", "Pie", "Bread", "Custard", "Apple tart", "Stew"}));
  EXPECT_EQ(Table.PhysicalRecordCount(), 6);
  EXPECT_GT(Table.TableSize(), 0);
  EXPECT_EQ(Table.FullTableName(),
            AddTrailingBackslash(ForwardToBackslashes(FDirectory.Path())) + "Dishes");
  EXPECT_TRUE(Table.CanModify());
  Table.Close();

  Table.SetIndexName("ByName");
  Table.Open();
  EXPECT_EQ(Names(Table),
            (std::vector<std::string>{"Apple tart", "Bread", "Custard", "Pie", "Soup", "Stew"}));
  EXPECT_EQ(Table.Handle()->IndexName(), "ByName");
  Table.Close();

  Table.SetReadOnly(true);
  Table.Open();
  EXPECT_FALSE(Table.CanModify());
}

TEST_F(TableTest, PropertiesThatNeedAClosedTable) {
  Table.Open();
  EXPECT_EQ(ComponentErrorOf([&] { Table.SetTableName("Kinds"); }), SDataSetOpen);
  EXPECT_EQ(ComponentErrorOf([&] { Table.SetExclusive(true); }), SDataSetOpen);
  EXPECT_EQ(ComponentErrorOf([&] { Table.SetReadOnly(true); }), SDataSetOpen);
  // The same values change nothing and are allowed.
  EXPECT_EQ(ComponentErrorOf([&] {
              Table.SetTableName("Dishes");
              Table.SetExclusive(false);
              Table.SetReadOnly(false);
            }),
            "(none)");
  EXPECT_EQ(Table.EngineVersion(), "4.50 Build 5");
}

TEST_F(TableTest, ATableTheEngineOpensReadOnlyMakesTheComponentReadOnly) {
  for (const char* file : {"/Kinds.dat", "/Kinds.idx"})
    ASSERT_EQ(::chmod((FDirectory.Path() + file).c_str(), 0444), 0);
  TCairnTable kinds;
  kinds.SetDatabaseName("Data");
  kinds.SetTableName("Kinds");
  kinds.Open();
  EXPECT_TRUE(kinds.ReadOnly());
  EXPECT_FALSE(kinds.CanModify());
}

TEST_F(TableTest, AnExclusiveTableKeepsOthersOut) {
  Table.SetExclusive(true);
  // The index list is resolved on the table's own cursor, not beside it.
  Table.SetIndexFieldNames("Name");
  Table.Open();
  EXPECT_EQ(Name(Table), "Apple tart");
  TCairnTable other;
  other.SetDatabaseName("Data");
  other.SetTableName("Dishes");
  EXPECT_NE(EngineErrorOf([&] { other.Open(); }), 0);
  EXPECT_FALSE(other.Active());
  Table.Close();
  other.Open();
  EXPECT_EQ(other.RecordCount(), 6);
}

TEST_F(TableTest, ATableNameWithAPathSetsTheDatabaseName) {
  struct Case {
    std::string Given, Database, Table;
  };
  for (const Case& c : std::vector<Case>{
           {"C:/Data/Orders/Menu.dat", "C:\\Data\\Orders\\", "Menu.dat"},
           {"D:Menu", "D:", "Menu"},
           {"\\\\server\\share\\Menu", "\\\\server\\share\\", "Menu"},
           {"Menu", "Data", "Menu"},
       }) {
    TCairnTable t;
    t.SetDatabaseName("Data");
    t.SetTableName(c.Given);
    EXPECT_EQ(t.DatabaseName(), c.Database) << c.Given;
    EXPECT_EQ(t.TableName(), c.Table) << c.Given;
  }
  // Read from a stored form, the name is kept as written.
  TCairnTable loaded;
  loaded.SetLoading(true);
  loaded.SetTableName("a/b");
  EXPECT_EQ(loaded.TableName(), "a/b");

  // A path to the table's directory opens it without a database component of that name.
  TCairnTable byPath;
  byPath.SetTableName(FDirectory.Path() + "/Kinds");
  EXPECT_EQ(byPath.TableName(), "Kinds");
  byPath.Open();
  EXPECT_EQ(byPath.RecordCount(), 4);
}

TEST_F(TableTest, FieldAndIndexDefinitionsMirrorTheTable) {
  // Read on the closed table, without opening it as the dataset (which this index choice would
  // refuse).
  Table.SetIndexFieldNames("Notes");
  Table.TableFieldDefs().Update();
  TCairnFieldDefs& fields = Table.TableFieldDefs();
  ASSERT_EQ(fields.Count(), 4);
  const TCairnFieldDef* name = fields.Find("Name");
  EXPECT_EQ(name->FieldNo(), 3);
  EXPECT_EQ(name->DataType(), ftString);
  EXPECT_EQ(name->Size(), 20);
  EXPECT_TRUE(name->Required());
  EXPECT_EQ(name->Description(), "Dish name");
  EXPECT_EQ(fields.Find("ID")->DataType(), ftAutoInc);
  EXPECT_FALSE(fields.Find("ID")->Required());

  TStringList names;
  Table.GetIndexNames(names);
  EXPECT_EQ(names.Count(), 5);
  EXPECT_EQ(names.IndexOf("ByKindName"), 1);
  TCairnIndexDefs& indexes = Table.IndexDefs();
  const TCairnIndexDef* primary = indexes.IndexDefs(0);
  EXPECT_EQ(primary->Fields(), "ID");
  EXPECT_TRUE(primary->Options().Contains(ixPrimary));
  EXPECT_TRUE(primary->Options().Contains(ixUnique));
  EXPECT_EQ(indexes.Find("ByKindName")->Fields(), "Kind;Name");
  EXPECT_FALSE(indexes.Find("ByKindName")->Options().Contains(ixPrimary));
  const TCairnIndexDef* byName = indexes.Find("ByName");
  EXPECT_TRUE(byName->Options().Contains(ixUnique));
  EXPECT_TRUE(byName->Options().Contains(ixCaseInsensitive));
  const TCairnIndexDef* desc = indexes.Find("ByNameDesc");
  EXPECT_TRUE(desc->Options().Contains(ixDescending));
  EXPECT_EQ(desc->DescFields(), "Name");
  EXPECT_EQ(indexes.Find("ByRecord")->Fields(), "RecordID");
  // Filled by the component itself: not stored with it.
  EXPECT_FALSE(Table.StoreDefs());
  EXPECT_FALSE(Table.FieldDefsStored());
  EXPECT_EQ(Table.DBFlags(), 0);

  // A definition the program adds is stored with the component.
  indexes.Add("ByKind", "Kind", {});
  EXPECT_TRUE(Table.StoreDefs());
  EXPECT_TRUE(Table.IndexDefsStored());
}

// ---- A closed table's header values ----

TEST_F(TableTest, AClosedTableAnswersExistsAndItsHeaderWithoutOpening) {
  // No database is opened for it: this one could not be.
  TCairnTable nameless;
  nameless.SetDatabaseName("NoSuchDatabase");
  EXPECT_FALSE(nameless.Exists());
  EXPECT_EQ(nameless.Database(), nullptr);
  EXPECT_EQ(nameless.DBFlags(), 0);

  TCairnTable missing;
  missing.SetDatabaseName("Data");
  missing.SetTableName("Nothing");
  EXPECT_FALSE(missing.Exists());

  EXPECT_TRUE(Table.Exists());
  EXPECT_EQ(Table.Description(), "Dishes of the day");
  EXPECT_EQ(Table.UserMajorVersion(), 2);
  EXPECT_EQ(Table.UserMinorVersion(), 7);
  EXPECT_EQ(Table.IndexPageSize(), 8192);
  EXPECT_EQ(Table.BlobBlockSize(), 512);
  EXPECT_EQ(Table.LastAutoIncValue(), 6);
  EXPECT_FALSE(Table.Encrypted());
  EXPECT_EQ(Table.LocaleID(), 0);
  EXPECT_GT(Table.LastUpdated(), 0);
  const std::string version = Table.VersionNum();
  EXPECT_EQ(version, "4.00");
  // None of it opened the table, and every database use was handed back.
  EXPECT_FALSE(DishesOpenInEngine());
  EXPECT_EQ(Table.DBFlags(), 0);
  EXPECT_EQ(Table.Database(), nullptr);

  // A table of an older engine cannot be opened, but its version is read for the upgrade check.
  TOldTableWriter writer(3);
  writer.Header.Description = "Old dishes";
  writer.AddField(1, "ID", dtInteger, subNone, 4, 0, OldRecordHeaderSize);
  writer.Header.RecordLength = OldRecordHeaderSize + 5 + 3;
  writer.WriteTable(FDirectory.Path(), "Old");
  TCairnTable old;
  old.SetDatabaseName("Data");
  old.SetTableName("Old");
  EXPECT_TRUE(old.Exists());
  EXPECT_EQ(old.Description(), "Old dishes");
  EXPECT_EQ(old.VersionNum(), "1.08");
  EXPECT_EQ(EngineErrorOf([&] { old.Open(); }), CAIRN_OLDVERSION);
  EXPECT_EQ(old.DBFlags(), 0);

  Table.Open();
  EXPECT_TRUE(Table.Exists());
  EXPECT_EQ(Table.VersionNum(), version);
  EXPECT_EQ(Table.Description(), "Dishes of the day");
}

TEST_F(TableTest, TheFullTextSettingsComeFromTheTable) {
  EXPECT_EQ(Table.TextIndexFields(), "Name");
  TStringList& words = Table.TextIndexStopWords();
  EXPECT_EQ(words.Count(), 2);
  EXPECT_GE(words.IndexOf("THE"), 0);
  EXPECT_EQ(Table.TextIndexSpaceChars(), " -");
  EXPECT_EQ(Table.TextIndexIncludeChars(), "'");
  EXPECT_EQ(Table.DBFlags(), 0);
}

// ---- Index selection ----

TEST_F(TableTest, IndexNameAgainstIndexFieldNames) {
  Table.SetIndexFieldNames("Name");
  EXPECT_EQ(Table.IndexFieldNames(), "Name");
  EXPECT_EQ(Table.IndexName(), "");
  Table.Open();
  EXPECT_EQ(Table.Handle()->IndexName(), "ByName");
  EXPECT_EQ(Name(Table), "Apple tart");

  Table.SetIndexName("ByNameDesc");
  EXPECT_EQ(Table.IndexFieldNames(), "");
  EXPECT_EQ(Table.IndexName(), "ByNameDesc");
  EXPECT_EQ(Names(Table).front(), "Stew");

  // A prefix of an index's fields selects it too.
  Table.SetIndexFieldNames("Kind");
  EXPECT_EQ(Table.Handle()->IndexName(), "ByKindName");
  EXPECT_EQ(Names(Table).front(), "Bread");

  // Empty field names select the primary index, and both properties read empty.
  Table.SetIndexFieldNames("");
  EXPECT_EQ(Table.IndexName(), "");
  EXPECT_EQ(Table.IndexFieldNames(), "");
  EXPECT_EQ(Names(Table).front(), "Soup");

  // No index serves the list: refused on the open table and at the next open.
  EXPECT_EQ(ComponentErrorOf([&] { Table.SetIndexFieldNames("Notes"); }),
            "No index for fields 'Notes'");
  Table.Close();
  Table.SetIndexFieldNames("Notes");
  EXPECT_EQ(ComponentErrorOf([&] { Table.Open(); }), "No index for fields 'Notes'");
  EXPECT_FALSE(Table.Active());
  EXPECT_EQ(Table.DBFlags(), 0);

  // An unknown index name is the engine's error.
  Table.SetIndexName("Nope");
  EXPECT_EQ(EngineErrorOf([&] { Table.Open(); }), 10022);
}

TEST_F(TableTest, AnIndexChangeDropsAUserRange) {
  Table.SetIndexName("ByKindName");
  Table.Open();
  Table.SetRange({2}, {2});
  EXPECT_TRUE(Table.Ranged());
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Apple tart", "Pie", "Stew"}));
  Table.SetIndexName("ByName");
  EXPECT_FALSE(Table.Ranged());
  EXPECT_EQ(Table.RecordCount(), 6);
}

// ---- Key searches ----

TEST_F(TableTest, FindKeyAndGotoKey) {
  Table.SetIndexName("ByName");
  Table.Open();
  int afterScroll = 0;
  Table.SetAfterScroll([&](TDataSet&) { ++afterScroll; });

  EXPECT_TRUE(Table.FindKey({"Pie"}));
  EXPECT_EQ(Name(Table), "Pie");
  EXPECT_EQ(afterScroll, 1);
  // The index is case-insensitive.
  EXPECT_TRUE(Table.FindKey({"CUSTARD"}));
  EXPECT_EQ(Name(Table), "Custard");
  EXPECT_EQ(afterScroll, 2);

  // A missing key: false, the same record, no after-scroll event.
  EXPECT_FALSE(Table.FindKey({"Pudding"}));
  EXPECT_EQ(Name(Table), "Custard");
  EXPECT_EQ(afterScroll, 2);

  Table.SetKey();
  EXPECT_EQ(Table.State(), dsSetKey);
  Table.FieldByName("Name")->SetAsString("Stew");
  EXPECT_TRUE(Table.GotoKey());
  EXPECT_EQ(Table.State(), dsBrowse);
  EXPECT_EQ(Name(Table), "Stew");

  // EditKey keeps the key written before.
  Table.First();
  Table.EditKey();
  EXPECT_EQ(Table.FieldByName("Name")->AsString(), "Stew");
  EXPECT_TRUE(Table.GotoKey());
  EXPECT_EQ(Name(Table), "Stew");

  EXPECT_EQ(ComponentErrorOf([&] { Table.FindKey({"a", "b"}); }), SFieldIndexError);
}

TEST_F(TableTest, FindNearestStopsAtOrAfterTheKey) {
  Table.SetIndexName("ByKindName");
  Table.Open();
  struct Case {
    std::vector<Variant> Key;
    std::string Expected;
  };
  for (const Case& c : std::vector<Case>{{{2}, "Apple tart"},
                                         {{2, "Q"}, "Stew"},
                                         {{1, "Bz"}, "Soup"},
                                         {{3}, "Custard"},
                                         {{0}, "Bread"}}) {
    Table.FindNearest(c.Key);
    EXPECT_EQ(Name(Table), c.Expected) << c.Key.size() << " values";
  }
  // Past the last key the dataset stands on the last record; no before-scroll event, but the
  // after-scroll one.
  int beforeScroll = 0, afterScroll = 0;
  Table.SetBeforeScroll([&](TDataSet&) { ++beforeScroll; });
  Table.SetAfterScroll([&](TDataSet&) { ++afterScroll; });
  Table.FindNearest({9});
  EXPECT_EQ(Name(Table), "Custard");
  EXPECT_EQ(beforeScroll, 0);
  EXPECT_EQ(afterScroll, 1);
}

// ---- Ranges ----

TEST_F(TableTest, RangesAppliedEditedAndCancelled) {
  Table.SetIndexName("ByKindName");
  Table.Open();
  EXPECT_FALSE(Table.Ranged());
  Table.Last();
  Table.SetRange({1}, {2});
  EXPECT_TRUE(Table.Ranged());
  // Applying moved to the range's first record.
  EXPECT_EQ(Name(Table), "Bread");
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Bread", "Soup", "Apple tart", "Pie", "Stew"}));

  // Only the end bound changed: kind 1 alone.
  Table.EditRangeEnd();
  Table.FieldByName("Kind")->SetAsInteger(1);
  Table.ApplyRange();
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Bread", "Soup"}));

  // An open start bound; the end compares on the kind alone.
  Table.SetRangeStart();
  Table.SetRangeEnd();
  Table.FieldByName("Kind")->SetAsInteger(2);
  Table.SetKeyFieldCount(1);
  Table.ApplyRange();
  EXPECT_EQ(Names(Table).size(), 5u);

  Table.CancelRange();
  EXPECT_FALSE(Table.Ranged());
  EXPECT_EQ(Table.RecordCount(), 6);
}

// ---- Master/detail ----

class MasterDetailTest : public TableTest {
 protected:
  MasterDetailTest() {
    Kinds.SetDatabaseName("Data");
    Kinds.SetTableName("Kinds");
    KindsSource.SetDataSet(&Kinds);
    Kinds.Open();
    Table.SetIndexName("ByKindName");
    Table.SetMasterSource(&KindsSource);
    Table.SetMasterFields("Kind");
    Table.Open();
  }

  TCairnTable Kinds;
  TDataSource KindsSource;
};

TEST_F(MasterDetailTest, TheDetailFollowsTheMastersRecord) {
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Bread", "Soup"}));
  Kinds.Next();
  // A change of the master's record moves the detail to its first match.
  EXPECT_EQ(Name(Table), "Apple tart");
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Apple tart", "Pie", "Stew"}));
  EXPECT_TRUE(Kinds.FindKey({4}));
  EXPECT_TRUE(Table.IsEmpty());
  Kinds.First();
  EXPECT_EQ(Table.RecordCount(), 2);

  // Closing the master cancels the detail's range.
  Kinds.Close();
  EXPECT_FALSE(Table.Ranged());
  EXPECT_EQ(Table.RecordCount(), 6);
}

TEST_F(MasterDetailTest, TheMasterRangeSurvivesAnIndexChange) {
  Kinds.Next();
  Table.SetIndexFieldNames("Kind;Name");
  EXPECT_TRUE(Table.Ranged());
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Apple tart", "Pie", "Stew"}));
  Table.SetIndexName("ByKindName");
  EXPECT_EQ(Table.RecordCount(), 3);
}

TEST_F(MasterDetailTest, ANewDetailRecordTakesTheMastersValues) {
  Kinds.Last();
  ASSERT_TRUE(Table.IsEmpty());
  Table.Append();
  EXPECT_EQ(Table.FieldByName("Kind")->AsInteger(), 4);
  Table.FieldByName("Name")->SetAsString("Lemonade");
  Table.Post();
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Lemonade"}));
}

TEST_F(MasterDetailTest, LinkFieldsAndCircularLinks) {
  std::vector<TField*> master, detail;
  Table.GetDetailLinkFields(master, detail);
  ASSERT_EQ(master.size(), 1u);
  EXPECT_EQ(master[0], Kinds.FieldByName("Kind"));
  ASSERT_EQ(detail.size(), 2u);
  EXPECT_EQ(detail[0], Table.FieldByName("Kind"));
  EXPECT_EQ(detail[1], Table.FieldByName("Name"));

  TDataSource dishesSource;
  dishesSource.SetDataSet(&Table);
  EXPECT_EQ(ComponentErrorOf([&] { Kinds.SetMasterSource(&dishesSource); }), SCircularDataLink);
  EXPECT_EQ(ComponentErrorOf([&] { Table.SetMasterSource(&dishesSource); }), SCircularDataLink);
  EXPECT_EQ(Table.MasterSource(), &KindsSource);
  EXPECT_EQ(Kinds.MasterSource(), nullptr);
}

TEST_F(MasterDetailTest, SettingFiltersAsideClearsTheLinkAndRestoresIt) {
  struct TExposed : TCairnTable {
    using TCairnTable::RestoreFilters;
    using TCairnTable::SaveAndClearFilters;
  };
  // Reached through pointers to the members: the table is no TExposed.
  const auto saveAndClear = &TExposed::SaveAndClearFilters;
  const auto restore = &TExposed::RestoreFilters;
  (Table.*saveAndClear)();
  EXPECT_EQ(Table.MasterSource(), nullptr);
  EXPECT_EQ(Table.MasterFields(), "");
  (Table.*restore)();
  EXPECT_EQ(Table.MasterSource(), &KindsSource);
  EXPECT_EQ(Table.MasterFields(), "Kind");
  Kinds.Next();
  EXPECT_EQ(Table.RecordCount(), 3);
}

// ---- Moving to another component's record ----

TEST_F(TableTest, GotoCurrentBetweenComponentsOnTheSameTable) {
  Table.Open();
  for (const std::string name : {"Dishes", "dishes.DAT"}) {
    TCairnTable other;
    other.SetDatabaseName("Data");
    other.SetTableName(name);
    other.SetIndexName("ByName");
    other.Open();
    ASSERT_TRUE(other.FindKey({"Custard"}));
    int afterScroll = 0;
    Table.SetAfterScroll([&](TDataSet&) { ++afterScroll; });
    Table.GotoCurrent(other);
    EXPECT_EQ(Name(Table), "Custard") << name;
    EXPECT_EQ(afterScroll, 1);
    // The order stays this component's own.
    Table.Next();
    EXPECT_EQ(Name(Table), "Apple tart");
    Table.First();
  }

  TCairnTable kinds;
  kinds.SetDatabaseName("Data");
  kinds.SetTableName("Kinds");
  kinds.Open();
  EXPECT_EQ(ComponentErrorOf([&] { Table.GotoCurrent(kinds); }), SIncompatibleTables);
}

// ---- Locks ----

TEST_F(TableTest, TableLocksAndSemaphores) {
  EXPECT_EQ(ComponentErrorOf([&] { Table.LockTable(); }), SDataSetClosed);
  Table.Open();
  EXPECT_FALSE(Table.TableIsLocked());
  Table.LockTable();
  EXPECT_TRUE(Table.TableIsLocked());
  Table.UnlockTable();
  EXPECT_FALSE(Table.TableIsLocked());

  EXPECT_TRUE(Table.LockSemaphore(7));
  TCairnTable other;
  other.SetDatabaseName("Data");
  other.SetTableName("Dishes");
  other.Open();
  EXPECT_FALSE(other.LockSemaphore(7));
  EXPECT_TRUE(Table.UnlockSemaphore(7));
  EXPECT_TRUE(other.LockSemaphore(7));

  EXPECT_FALSE(Table.RecordIsLocked());
  Table.Edit();
  EXPECT_TRUE(Table.RecordIsLocked());
  Table.Cancel();
  EXPECT_FALSE(Table.RecordIsLocked());
}

// Every reading of the clock is counted and moves it on by more than any lock timeout: a lock
// wait gives up after its first refused try, and that try shows as a second reading.
std::atomic<uint32_t> gCountedTicks{0};
std::atomic<uint32_t> gTickReadings{0};
uint32_t CountedTicks() {
  ++gTickReadings;
  return gCountedTicks.fetch_add(100000);
}

// Runs Edit on the counted clock: the engine error's code (0 for none) and the clock readings.
std::pair<uint16_t, uint32_t> CountedEdit(TCairnTable& Table) {
  SetTickSource(&CountedTicks);
  gTickReadings = 0;
  const uint16_t code = EngineErrorOf([&] { Table.Edit(); });
  const uint32_t readings = gTickReadings;
  SetTickSource(nullptr);
  return {code, readings};
}

// A row another session holds refuses the edit with the record-lock error at once: no wait for
// the table's read lock, whether the other session reaches the folder by its path or through a
// database component of its own.
TEST_F(TableTest, ARowAnotherSessionHoldsRefusesTheEditAtOnce) {
  TCairnSession other;
  other.SetSessionName("OtherWorkstation");
  other.SetPrivateDir(FDirectory.Path());
  TCairnDatabase otherDatabase;
  otherDatabase.SetSessionName("OtherWorkstation");
  otherDatabase.SetDatabaseName("OtherData");
  otherDatabase.SetDirectory(FDirectory.Path());
  DefaultSession()->SetLockRetryCount(0);
  Table.Open();
  std::vector<uint32_t> pauses;
  Table.Handle()->TableManager()->SetOnLockWait([&](uint32_t Ms) { pauses.push_back(Ms); });

  // What a free row's edit reads of the clock: the refused one may read no more.
  const auto [freeCode, freeReadings] = CountedEdit(Table);
  ASSERT_EQ(freeCode, 0);
  Table.Cancel();

  for (const std::string& holderDatabase : {FDirectory.Path(), std::string("OtherData")}) {
    SCOPED_TRACE(holderDatabase);
    TCairnTable holder;
    holder.SetSessionName("OtherWorkstation");
    holder.SetDatabaseName(holderDatabase);
    holder.SetTableName("Dishes");
    holder.Open();
    holder.Edit();

    for (int attempt = 0; attempt < 3; ++attempt) {
      const auto [code, readings] = CountedEdit(Table);
      EXPECT_EQ(code, CAIRN_RECLOCKFAILED);
      EXPECT_LE(readings, freeReadings) << "the refused edit waited for a lock";
      EXPECT_EQ(Table.State(), dsBrowse);
    }
    EXPECT_TRUE(pauses.empty()) << "no retry was asked for";

    holder.Cancel();
    EXPECT_EQ(CountedEdit(Table).first, 0) << "the row is free again";
    EXPECT_EQ(Table.State(), dsEdit);
    Table.Cancel();
    holder.Close();
  }
}

// ---- Provider answers ----

TEST_F(TableTest, ProviderAnswers) {
  EXPECT_EQ(Table.PSGetTableName(), "Dishes");
  TCairnTable renamed;
  renamed.PSSetCommandText("Kinds");
  renamed.PSSetCommandText("");
  EXPECT_EQ(renamed.PSGetTableName(), "Kinds");

  Table.Open();
  // The current index, else the primary one.
  std::unique_ptr<TIndexDef> order = Table.PSGetDefaultOrder();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->Fields(), "ID");
  Table.SetIndexName("ByKindName");
  order = Table.PSGetDefaultOrder();
  ASSERT_TRUE(order);
  EXPECT_EQ(order->Name(), "ByKindName");
  EXPECT_EQ(order->Fields(), "Kind;Name");

  std::unique_ptr<TIndexDefs> unique = Table.PSGetIndexDefs(TIndexOptions().Include(ixUnique));
  ASSERT_EQ(unique->Count(), 2);
  EXPECT_EQ(unique->Find("ByName")->Fields(), "Name");
  EXPECT_EQ(Table.PSGetIndexDefs({})->Count(), 5);

  EXPECT_EQ(Table.PSGetKeyFields(), "ID");

  // Parameters make a range: unnamed ones by index field, named ones by field name.
  Table.PSSetParams(ProviderParams({{"", Variant(2)}, {"", Variant("Pie")}}));
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Pie"}));
  Table.PSSetParams(ProviderParams({{"Name", Variant("Soup")}, {"Kind", Variant(1)}}));
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Soup"}));
  Table.PSSetParams(TParams());
  EXPECT_FALSE(Table.Ranged());
  EXPECT_EQ(Table.RecordCount(), 6);

  // Parameters open a closed table.
  Table.Close();
  Table.SetIndexName("ByName");
  Table.PSSetParams(ProviderParams({{"", Variant("custard")}}));
  EXPECT_TRUE(Table.Active());
  EXPECT_EQ(Names(Table), (std::vector<std::string>{"Custard"}));
}

// ---- In-memory tables at design time ----

TEST_F(TableTest, ADesignTimeInMemoryTableLivesWhileOpen) {
  TCairnTable work;
  work.SetDesigning(true);
  work.SetDatabaseName("Memory");
  work.SetTableName("Work");
  EXPECT_EQ(ComponentErrorOf([&] { work.Open(); }), SInMemoryNoFields);
  EXPECT_FALSE(work.Exists());

  work.TableFieldDefs().Add("Code", ftInteger, 0, true);
  work.TableFieldDefs().Add("Label", ftString, 30);
  work.IndexDefs().Add("", "Code", TIndexOptions().Include(ixPrimary));
  work.Open();
  work.AppendRecord({2, "two"});
  work.AppendRecord({1, "one"});
  work.First();
  EXPECT_EQ(work.FieldByName("Label")->AsString(), "one");
  EXPECT_TRUE(work.FindKey({2}));
  work.Close();
  EXPECT_FALSE(work.Exists());

  // Outside design time the table is the program's to create and drop.
  work.SetDesigning(false);
  EXPECT_EQ(EngineErrorOf([&] { work.Open(); }), CAIRN_OSENOENT);
}

}  // namespace
}  // namespace cairn::testing
