// The table component's structural operations: the definitions in the engine's form, tables
// created, restructured and maintained through the component with its events, the transfers,
// and the checks and releases around every operation.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/access/database.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/access/table.h"
#include "engine/access/table_definitions.h"
#include "engine/storage/database_manager.h"
#include "engine/support/stream.h"
#include "tests/engine/access/components_fixture.h"

namespace cairn::testing {
namespace {

// Checks the table component's structural work in two ways: by converting definitions and
// inspecting the engine's form directly, and by running operations on real tables and reading the
// result back. Most tests start from CreateDishes, which defines the table, creates it and fills
// it with the rows below, and then compare one column with Column. Results are often read through
// a second component, so that they come from the stored table and not from definitions held in
// memory. DBFlags is checked after many operations: 0 means that the component holds no use of the
// database, 1 that only its own open table does.
struct TDish {
  std::string Name;
  int32_t Kind;
};

// The order matters, because the auto-increment ID numbers the rows 1 to 5 and tables without a
// selected index show them this way. Kinds 1 and 2 occur twice, so indexes on Kind meet
// duplicates.
const std::vector<TDish> Dishes = {
    {"Soup", 1}, {"Omelette", 2}, {"Custard", 3}, {"Bread", 1}, {"Pie", 2}};

// Counts the changes of the window of records a data link hears of.
class TChangeCounter : public TDataLink {
 public:
  int32_t Changes = 0;

 protected:
  void DataSetChanged() override { ++Changes; }
};

class TableMaintenanceTest : public TComponentsTest {
 protected:
  // Only names and a directory are set; nothing is opened or created until a test does so.
  TableMaintenanceTest() {
    Database.SetDatabaseName("Data");
    Database.SetDirectory(FDirectory.Path());
    // Table finds Database through the shared name "Data", not through a pointer, so the two names
    // must agree.
    Table.SetDatabaseName("Data");
    Table.SetTableName("Dishes");
  }

  // Dishes: ID auto-increment, Name, Kind, Price, Notes memo; the primary index on ID, the
  // unique case-insensitive ByName, ByKind on Kind and Name.
  static void DefineDishes(TCairnTable& T) {
    // The definitions are added to whatever the component already has. Nothing is cleared, so a
    // test that wants other indexes clears them afterwards.
    TCairnFieldDefs& Fields = T.TableFieldDefs();
    Fields.Add("ID", ftAutoInc);
    Fields.Add("Name", ftString, 20, true);
    Fields.Add("Kind", ftSmallint);
    // For ftBCD the size is the number of decimals and not a length.
    Fields.Add("Price", ftBCD, 2);
    Fields.Add("Notes", ftMemo);
    // The primary index has an empty name, which is why an empty IndexName later stands for it.
    T.IndexDefs().Add("", "ID", {ixPrimary});
    T.IndexDefs().Add("ByName", "Name", {ixUnique, ixCaseInsensitive});
    T.IndexDefs().Add("ByKind", "Kind;Name", {});
  }

  // Opens and closes the table itself and appends to the records already there. ID is left to the
  // counter, while Price and Notes stay empty.
  static void Fill(TCairnTable& T, const std::vector<TDish>& Rows) {
    T.Open();
    for (const TDish& Row : Rows) {
      T.Append();
      T.FieldByName("Name")->SetAsString(Row.Name);
      T.FieldByName("Kind")->SetAsInteger(Row.Kind);
      T.Post();
    }
    T.Close();
  }

  void CreateDishes(const std::vector<TDish>& Rows = Dishes) {
    DefineDishes(Table);
    Table.CreateTable();
    Fill(Table, Rows);
  }

  // The values of one field in the order the table shows.
  static std::vector<std::string> Column(TCairnTable& T, const std::string& Field) {
    // The table is left open or closed as it was found. An open table ends up past its last
    // record, however, so a test that cares about the position must set it again.
    const bool WasActive = T.Active();
    if (!WasActive) T.Open();
    std::vector<std::string> Values;
    // Follows the table's current index and range, so the same call can check sorting as well as
    // content.
    for (T.First(); !T.Eof(); T.Next()) Values.push_back(T.FieldByName(Field)->AsString());
    if (!WasActive) T.Close();
    return Values;
  }

  std::string FilePath(const std::string& Name) const { return FDirectory.Path() + "/" + Name; }

  // Declared before Table and so destroyed after it, which keeps the database alive until the
  // table has gone.
  TCairnDatabase Database;
  TCairnTable Table;
};

// ---- The definitions in the engine's form ----

TEST_F(TableMaintenanceTest, FieldDefinitionsTakeTheEngineTypesAndSizes) {
  // A definition's type and size, followed by what the engine's form should hold for them.
  struct TCase {
    TFieldType Type;
    int32_t Size;
    uint8_t DataType;
    uint8_t SubType;
    uint16_t Length;
    uint8_t Decimals;
  };
  // The size goes to Length for the text and byte types. ftBCD is the exception: its 4 goes to
  // Decimals and Length stays 0. The types without a size have 0 in both.
  const std::vector<TCase> Cases = {
      {ftString, 30, dtString, subNone, 30, 0},     {ftFixedChar, 4, dtString, subFixed, 4, 0},
      {ftWideString, 12, dtString, subNone, 12, 0}, {ftBytes, 8, dtBytes, subNone, 8, 0},
      {ftVarBytes, 9, dtVarBytes, subNone, 9, 0},   {ftGuid, 38, dtString, subGUID, 38, 0},
      {ftBCD, 4, dtDecimal, subNone, 0, 4},         {ftInteger, 0, dtInteger, subNone, 0, 0},
      {ftAutoInc, 0, dtInteger, subAutoInc, 0, 0},  {ftMemo, 0, dtBlob, subMemo, 0, 0},
      {ftCurrency, 0, dtFloat, subMoney, 0, 0},     {ftDateTime, 0, dtTimestamp, subNone, 0, 0},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(FieldTypeName(Case.Type));
    TCairnFieldDefs& Fields = Table.TableFieldDefs();
    // The list is shared by all the cases, so the previous "Value" field must go first.
    Fields.Clear();
    // The field is given number 4 although it is the only one, so a conversion that used the
    // position would be caught.
    const TCairnFieldDef* Def = Fields.Add(4, "Value", Case.Type, Case.Size);
    const TCairnFieldDefinition Engine = ToEngineFieldDefinition(*Def);
    EXPECT_EQ(Engine.FieldNum, 4);
    EXPECT_EQ(Engine.DataType, Case.DataType);
    EXPECT_EQ(Engine.SubType, Case.SubType);
    EXPECT_EQ(Engine.Length, Case.Length);
    EXPECT_EQ(Engine.Decimals, Case.Decimals);
  }
}

TEST_F(TableMaintenanceTest, FieldDefinitionsCarryTheirAttributesCutToTheirRoom) {
  // Longer than the 100 characters kept for defaults and descriptions. The field name of 70
  // characters is likewise over its room of 60.
  const std::string Long(130, 'x');
  const TCairnFieldDef* Def = Table.TableFieldDefs().Add(
      2, std::string(70, 'N'), ftString, 10, true, Long, "a", "z", Long, fcUpperCase, 6);
  const TCairnFieldDefinition Engine = ToEngineFieldDefinition(*Def);
  // Text that is too long is cut without an error: 70 characters become 60 here, and 130 become
  // 100 below.
  EXPECT_EQ(Engine.FieldName, std::string(60, 'N'));
  EXPECT_TRUE(Engine.Required);
  EXPECT_EQ(Engine.CharCase, fcUpperCase);
  EXPECT_EQ(Engine.Default, std::string(100, 'x'));
  EXPECT_EQ(Engine.Minimum, "a");
  EXPECT_EQ(Engine.Maximum, "z");
  EXPECT_EQ(Engine.Description, std::string(100, 'x'));
  EXPECT_EQ(Engine.Compression, 6);
  // The conversion does not work out the record layout, so offset and data size are still 0.
  EXPECT_EQ(Engine.Offset, 0);
  EXPECT_EQ(Engine.DataSize, 0);
}

TEST_F(TableMaintenanceTest, IndexDefinitionsNameTheirKeyFieldsByNumber) {
  TCairnFieldDefs& Fields = Table.TableFieldDefs();
  // Numbers 3 and 7 differ from the positions 1 and 2, so mixing up position and field number
  // cannot pass.
  Fields.Add(3, "Name", ftString, 10);
  Fields.Add(7, "Kind", ftSmallint);
  // Names are trimmed and matched without regard to case, and their order is kept: " Kind " gives
  // 7 and "Name" gives 3. RecordID and RecordHash are accepted although the definitions do not
  // list them.
  const TCairnIndexDefinition Index =
      ToEngineIndexDefinition(Fields, "ByAll", " Kind ; recordid;Name;RECORDHASH",
                              {ixUnique, ixCaseInsensitive}, "name;RecordID", icTrailingByte, true);
  EXPECT_EQ(Index.IndexName, "ByAll");
  ASSERT_EQ(Index.KeyFieldCount, 4);
  EXPECT_EQ(Index.KeyFields[0], 7);
  EXPECT_EQ(Index.KeyFields[1], RecordIDFieldNum);
  EXPECT_EQ(Index.KeyFields[2], 3);
  EXPECT_EQ(Index.KeyFields[3], RecordHashFieldNum);
  // The first slot after the four key fields must be 0.
  EXPECT_EQ(Index.KeyFields[4], 0);
  const std::vector<bool> Descending(Index.KeyDescendingFields.begin(),
                                     Index.KeyDescendingFields.begin() + 5);
  // The descending list is matched by name and not by position: "name;RecordID" marks slots 1 and
  // 2, where the key has recordid and Name.
  EXPECT_EQ(Descending, (std::vector<bool>{false, true, true, false, false}));
  EXPECT_TRUE(Index.KeyUnique);
  EXPECT_TRUE(Index.KeyCaseInsensitive);
  // Single descending fields do not make the whole index descending; only the ixDescending option
  // does.
  EXPECT_FALSE(Index.KeyDescending);
  EXPECT_EQ(Index.KeyCompressionType, icTrailingByte);
  EXPECT_TRUE(Index.NoKeyStatistics);

  // More than 128 names: the rest are ignored.
  std::string Many;
  // Even positions are Name and odd ones Kind. The last one kept is position 127, which is odd, so
  // it must be field 7.
  for (int I = 0; I < 130; ++I) Many += (I % 2 == 0 ? "Name;" : "Kind;");
  const TCairnIndexDefinition Capped =
      ToEngineIndexDefinition(Fields, "Many", Many, {ixDescending}, {}, icNone, false);
  EXPECT_EQ(Capped.KeyFieldCount, MaxIndexKeyFields);
  EXPECT_EQ(Capped.KeyFields[127], 7);
  EXPECT_TRUE(Capped.KeyDescending);

  // An unknown key field raises an error, unlike names beyond the limit, which are dropped
  // quietly.
  EXPECT_EQ(ComponentErrorOf([&] {
              ToEngineIndexDefinition(Fields, "Bad", "Name;Colour", {}, {}, icNone, false);
            }),
            "Field 'Colour' not found");
}

TEST_F(TableMaintenanceTest, TheIndexListPutsThePrimaryIndexFirstAndTheTextIndexLast) {
  struct TCase {
    std::string Label;
    std::vector<std::pair<std::string, bool>> Indexes;  // name, primary
    std::vector<std::string> Slots;                     // slots 0.. by name, "-" all zeros
    // Slot 0 is not counted. Two plain indexes without a primary therefore give 2, and a list with
    // only a primary index would give 0.
    int32_t SecondaryCount;
  };
  // Whatever the place of the primary index, it moves to slot 0 and the others close up in their
  // old order: A, B and primary C become C, A, B.
  const std::vector<TCase> Cases = {
      {"second primary", {{"A", false}, {"B", true}}, {"B", "A"}, 1},
      {"no primary", {{"A", false}, {"B", false}}, {"-", "A", "B"}, 2},
      {"first primary", {{"P", true}, {"A", false}}, {"P", "A"}, 1},
      {"last primary", {{"A", false}, {"B", false}, {"C", true}}, {"C", "A", "B"}, 2},
      {"none at all", {}, {"-"}, 0},
  };
  TCairnFieldDefs& Fields = Table.TableFieldDefs();
  Fields.Add(1, "Name", ftString, 10);
  Fields.Add(2, "Notes", ftMemo);
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    Table.IndexDefs().Clear();
    // Primary and other indexes get opposite options, so the checks below can tell from unique and
    // descending whether the attributes moved along with their index.
    for (const auto& [Name, Primary] : Case.Indexes)
      Table.IndexDefs().Add(
          Name, "Name", Primary ? TIndexOptions{ixPrimary, ixUnique} : TIndexOptions{ixDescending},
          {}, icDuplicateByte, true);
    const TCairnEngineIndexList List = ToEngineIndexList(Fields, Table.IndexDefs(), "Notes");
    EXPECT_EQ(List.SecondaryCount, Case.SecondaryCount);
    for (size_t Slot = 0; Slot < Case.Slots.size(); ++Slot) {
      const TCairnIndexDefinition& Definition = List.Definitions[Slot];
      // Without a primary index slot 0 stays blank; the first secondary index must not slip into
      // it.
      if (Case.Slots[Slot] == "-") {
        EXPECT_EQ(Definition, TCairnIndexDefinition{}) << "slot " << Slot;
        continue;
      }
      EXPECT_EQ(Definition.IndexName, Case.Slots[Slot]) << "slot " << Slot;
      // Every attribute travels with the index.
      EXPECT_EQ(Definition.KeyUnique, Slot == 0) << "slot " << Slot;
      EXPECT_EQ(Definition.KeyDescending, Slot != 0) << "slot " << Slot;
      EXPECT_EQ(Definition.KeyCompressionType, icDuplicateByte);
      EXPECT_TRUE(Definition.NoKeyStatistics);
    }
    // The slots between the last index and the text index must be blank as well.
    for (size_t Slot = Case.Slots.size(); Slot < FullTextIndexPos; ++Slot)
      EXPECT_EQ(List.Definitions[Slot], TCairnIndexDefinition{}) << "slot " << Slot;
    // The text index sits at a fixed position whatever the number of other indexes. It is built
    // from the field list passed as the third argument, here "Notes" with number 2, and not from
    // the index definitions.
    const TCairnIndexDefinition& Text = List.Definitions[FullTextIndexPos];
    EXPECT_EQ(Text.IndexName, "Sys Text");
    EXPECT_EQ(Text.KeyFieldCount, 1);
    EXPECT_EQ(Text.KeyFields[0], 2);
    EXPECT_EQ(Text.KeyCompressionType, icFull);
    EXPECT_FALSE(Text.KeyUnique || Text.KeyDescending || Text.NoKeyStatistics);
  }
}

TEST_F(TableMaintenanceTest, ASecondPrimaryIndexIsRefused) {
  Table.TableFieldDefs().Add(1, "Name", ftString, 10);
  // In the second list the two primaries come after an ordinary index, so the check cannot rely on
  // looking at the first entries only.
  for (const std::vector<bool>& Primaries :
       {std::vector<bool>{true, true}, std::vector<bool>{false, true, true}}) {
    Table.IndexDefs().Clear();
    for (size_t I = 0; I < Primaries.size(); ++I)
      Table.IndexDefs().Add("I" + std::to_string(I), "Name",
                            Primaries[I] ? TIndexOptions{ixPrimary} : TIndexOptions{});
    EXPECT_EQ(
        ComponentErrorOf([&] { ToEngineIndexList(Table.TableFieldDefs(), Table.IndexDefs(), {}); }),
        "Only one primary index allowed per table");
  }
}

TEST_F(TableMaintenanceTest, TextIndexParametersBecomeCharacterSets) {
  // A null list means that no stop words were given at all, which the result keeps apart from a
  // list that happens to be empty.
  const TCairnNewTextIndexParams None = ToNewTextIndexParams(nullptr, {}, {});
  EXPECT_FALSE(None.StopWords.has_value());
  EXPECT_EQ(None.SpaceChars, TCairnCharSet{});
  EXPECT_EQ(None.IncludeChars, TCairnCharSet{});

  TStringList Words;
  Words.Add("and");
  Words.Add("the");
  // The byte A0 lies above 127 and would be negative where char is signed, so the set must treat
  // characters as unsigned.
  const TCairnNewTextIndexParams Params = ToNewTextIndexParams(&Words, " -\xA0", "_#");
  ASSERT_TRUE(Params.StopWords.has_value());
  EXPECT_EQ(*Params.StopWords, (std::vector<std::string>{"and", "the"}));
  EXPECT_EQ(CharSetToString(Params.SpaceChars), " -\xA0");
  // A set has no memory of input order. Characters come back by code, so "_#" is read as "#_".
  EXPECT_EQ(CharSetToString(Params.IncludeChars), "#_");
  // Goes through all 256 values to show that nothing else got into the set. The counter is an int,
  // because an 8-bit one would wrap at 255 and never end the loop.
  for (int C = 0; C < 256; ++C)
    EXPECT_EQ(CharInSet(Params.SpaceChars, static_cast<uint8_t>(C)),
              C == ' ' || C == '-' || C == 0xA0)
        << C;
}

// ---- Creating ----

TEST_F(TableMaintenanceTest, CreateTableMakesTheTableTheDefinitionsDescribe) {
  DefineDishes(Table);
  // The primary index second: it becomes the primary one, the other a secondary one.
  Table.IndexDefs().Clear();
  // The compression is given here so that it can be read back from the stored table below.
  Table.IndexDefs().Add("ByName", "Name", {ixUnique, ixCaseInsensitive}, {}, icTrailingByte);
  Table.IndexDefs().Add("ByID", "ID", {ixPrimary, ixUnique});
  TStringList StopWords;
  StopWords.Add("and");
  StopWords.Add("with");
  Table.CreateTable(0, 3, 7, false, {}, "Work table", 4096, 512, -1, "Name;Notes", &StopWords, " /",
                    "#");
  // Creating does not open the table.
  EXPECT_FALSE(Table.Active());
  EXPECT_EQ(Table.UserMajorVersion(), 3);
  EXPECT_EQ(Table.UserMinorVersion(), 7);
  EXPECT_EQ(Table.Description(), "Work table");
  EXPECT_EQ(Table.LastAutoIncValue(), 0);
  // The component's definitions keep the numbers the table was made with.
  for (int32_t I = 0; I < Table.TableFieldDefs().Count(); ++I)
    EXPECT_EQ(Table.TableFieldDefs().FieldDefs(I)->FieldNo(), I + 1);

  // A fresh component knows only the two names, so what it reports has to come from the table that
  // was written.
  TCairnTable Reader;
  Reader.SetDatabaseName("Data");
  Reader.SetTableName("Dishes");
  Reader.IndexDefs().Update();
  // Only two are listed: the text index is not among the index definitions and is reported through
  // TextIndexFields.
  ASSERT_EQ(Reader.IndexDefs().Count(), 2);
  const TCairnIndexDef* Primary = Reader.IndexDefs().IndexDefs(0);
  EXPECT_TRUE(Primary->Options().Contains(ixPrimary));
  EXPECT_EQ(Primary->Fields(), "ID");
  const TCairnIndexDef* ByName = Reader.IndexDefs().IndexDefs(1);
  EXPECT_EQ(ByName->Name(), "ByName");
  EXPECT_EQ(ByName->Fields(), "Name");
  EXPECT_EQ(ByName->Options(), (TIndexOptions{ixUnique, ixCaseInsensitive}));
  EXPECT_EQ(ByName->Compression(), icTrailingByte);
  EXPECT_EQ(Reader.TextIndexFields(), "Name;Notes");
  const TStringList& Words = Reader.TextIndexStopWords();
  ASSERT_EQ(Words.Count(), 2);
  // Compared without case, so the test does not depend on the case in which the engine keeps stop
  // words.
  EXPECT_EQ(CompareTextNoCase(Words[0], "and"), 0);
  EXPECT_EQ(CompareTextNoCase(Words[1], "with"), 0);
  EXPECT_EQ(Reader.TextIndexSpaceChars(), " /");
  EXPECT_EQ(Reader.TextIndexIncludeChars(), "#");
  Reader.TableFieldDefs().Update();
  ASSERT_EQ(Reader.TableFieldDefs().Count(), 5);
  EXPECT_EQ(Reader.TableFieldDefs().Find("Price")->DataType(), ftBCD);
  EXPECT_EQ(Reader.TableFieldDefs().Find("Price")->Size(), 2);
  EXPECT_TRUE(Reader.TableFieldDefs().Find("Name")->Required());

  // The auto-increment counter started at 0.
  Fill(Reader, {{"Soup", 1}});
  // Starting from 0, the first record appended gets 1.
  EXPECT_EQ(Column(Reader, "ID"), (std::vector<std::string>{"1"}));
}

TEST_F(TableMaintenanceTest, WithoutAPrimaryIndexTheTableKeepsItsOwnOnTheRecordIdentifier) {
  // Neither the field nor the index below mentions a primary key.
  Table.TableFieldDefs().Add("Name", ftString, 20);
  Table.IndexDefs().Add("ByName", "Name", {});
  Table.CreateTable();
  Table.IndexDefs().Update();
  // One index was defined but two are found. The added one comes first, is keyed on RecordID and
  // serves as the primary index.
  ASSERT_EQ(Table.IndexDefs().Count(), 2);
  EXPECT_EQ(Table.IndexDefs().IndexDefs(0)->Fields(), "RecordID");
  EXPECT_EQ(Table.IndexDefs().IndexDefs(1)->Name(), "ByName");
  EXPECT_EQ(Table.TextIndexFields(), "");
}

TEST_F(TableMaintenanceTest, CreateTableWithoutDefinitionsUsesThePersistentFields) {
  Table.Fields().Add<TAutoIncField>("ID");
  Table.Fields().Add<TStringField>("Name")->SetSize(12);
  // A calculated field has no stored value, so three persistent fields give only two field
  // definitions.
  Table.Fields().Add<TIntegerField>("Total", fkCalculated);
  Table.CreateTable();
  TCairnTable Reader;
  Reader.SetDatabaseName("Data");
  Reader.SetTableName("Dishes");
  Reader.TableFieldDefs().Update();
  ASSERT_EQ(Reader.TableFieldDefs().Count(), 2);
  EXPECT_EQ(Reader.TableFieldDefs().FieldDefs(0)->DataType(), ftAutoInc);
  EXPECT_EQ(Reader.TableFieldDefs().FieldDefs(1)->Name(), "Name");
  EXPECT_EQ(Reader.TableFieldDefs().FieldDefs(1)->Size(), 12);
  // Filling the definitions does not make them stored with the component.
  EXPECT_FALSE(Table.StoreDefs());

  // No persistent fields either: the framework's definitions are copied.
  TCairnTable Plain;
  Plain.SetDatabaseName("Data");
  Plain.SetTableName("Plain");
  // These are the dataset's general FieldDefs and not TableFieldDefs, which stays empty until
  // CreateTable copies them over.
  Plain.FieldDefs().Add("Code", ftString, 6, true);
  Plain.FieldDefs().Add("Amount", ftInteger);
  // Set just before creating, so the check afterwards shows that the copying did not switch it on.
  Plain.SetStoreDefs(false);
  Plain.CreateTable();
  EXPECT_FALSE(Plain.StoreDefs());
  Reader.SetTableName("Plain");
  Reader.TableFieldDefs().Update();
  ASSERT_EQ(Reader.TableFieldDefs().Count(), 2);
  EXPECT_EQ(Reader.TableFieldDefs().FieldDefs(0)->Name(), "Code");
  EXPECT_TRUE(Reader.TableFieldDefs().FieldDefs(0)->Required());
  EXPECT_EQ(Reader.TableFieldDefs().FieldDefs(1)->DataType(), ftInteger);
}

TEST_F(TableMaintenanceTest, AFailedCreationLeavesNoTableAndNoDatabaseInUse) {
  DefineDishes(Table);
  // DefineDishes already has a primary index on ID, so this is the second one.
  Table.IndexDefs().Add("Second", "Name", {ixPrimary});
  EXPECT_EQ(ComponentErrorOf([&] { Table.CreateTable(); }),
            "Only one primary index allowed per table");
  // The error path must release the database as well, or it would count as in use although no
  // table exists.
  EXPECT_EQ(Table.DBFlags(), 0);
  EXPECT_FALSE(Table.Exists());

  // An engine refusal (a key field the definitions lack) passes on unchanged.
  Table.IndexDefs().Clear();
  Table.TableFieldDefs().Add("Blob", ftBlob);
  // Blob is among the definitions, so the component finds the name and the conversion succeeds.
  // The refusal comes from the engine, which is why EngineErrorOf is used here.
  Table.IndexDefs().Add("ByBlob", "Blob", {});
  EXPECT_NE(EngineErrorOf([&] { Table.CreateTable(); }), 0);
  EXPECT_EQ(Table.DBFlags(), 0);
  EXPECT_FALSE(Table.Exists());
}

TEST_F(TableMaintenanceTest, InMemoryTablesAreCreatedAndDroppedThroughTheComponent) {
  // "Memory" works as a database name without any database component for it, and the fixture's
  // Database must still be unconnected at the end.
  Table.SetDatabaseName("Memory");
  Table.SetTableName("Work");
  DefineDishes(Table);
  Table.CreateTable();
  EXPECT_TRUE(Table.Exists());
  // Fill closes the table when it is done, and the rows are still there for Column below. An
  // in-memory table lives until it is deleted, not until it is closed.
  Fill(Table, Dishes);
  Table.SetIndexName("ByName");
  EXPECT_EQ(Column(Table, "Name"),
            (std::vector<std::string>{"Bread", "Custard", "Omelette", "Pie", "Soup"}));
  Table.DeleteTable();
  EXPECT_FALSE(Table.Exists());
  EXPECT_FALSE(Database.Connected());
}

// ---- Restructuring ----

TEST_F(TableMaintenanceTest, AlterTableKeepsTheDataOfARenamedFieldAndNumbersANewOne) {
  CreateDishes();
  TCairnTable Altering;
  Altering.SetDatabaseName("Data");
  Altering.SetTableName("Dishes");
  // Updating the index definitions loads the field definitions too, as the count of 5 confirms, so
  // no separate call is needed.
  Altering.IndexDefs().Update();
  TCairnFieldDefs& Fields = Altering.TableFieldDefs();
  ASSERT_EQ(Fields.Count(), 5);
  // Only the name of the existing definition changes. Deleting it and adding "Title" would
  // describe a new field and not a renamed one.
  Fields.Find("Name")->SetName("Title");
  Fields.Add("Spicy", ftBoolean);
  // Indexes refer to fields by name, so both that used Name must follow the renaming, or their key
  // field would not be found.
  Altering.IndexDefs().Find("ByName")->SetFields("Title");
  Altering.IndexDefs().Find("ByKind")->SetFields("Kind;Title");
  std::vector<uint16_t> Progress;
  Altering.SetOnAlterProgress([&](TDataSet& Sender, uint16_t Percent) {
    EXPECT_EQ(&Sender, &Altering);
    Progress.push_back(Percent);
  });
  Altering.AlterTable();
  // The field was added without a number. The five existing ones have 1 to 5, and the next number
  // is written back into the component's definition.
  EXPECT_EQ(Fields.Find("Spicy")->FieldNo(), 6);
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);

  Altering.SetIndexName("ByName");
  // The titles are the old names in the order of the rebuilt index, which checks data and index
  // together.
  EXPECT_EQ(Column(Altering, "Title"),
            (std::vector<std::string>{"Bread", "Custard", "Omelette", "Pie", "Soup"}));
  // Records from before the change have no value in the new field, and that reads as an empty
  // string.
  EXPECT_EQ(Column(Altering, "Spicy"), std::vector<std::string>(5, ""));
  EXPECT_EQ(Altering.DBFlags(), 0);
}

TEST_F(TableMaintenanceTest, AlterTableAsksBeforeDataIsLost) {
  CreateDishes();
  TCairnTable Altering;
  Altering.SetDatabaseName("Data");
  Altering.SetTableName("Dishes");
  Altering.IndexDefs().Update();
  // Dropping a field that the table holds is what triggers the question.
  Altering.TableFieldDefs().Delete(Altering.TableFieldDefs().Find("Price")->Index());
  std::vector<TDataLossCause> Causes;
  // The handler notes the cause and declines, so the alteration must be given up.
  Altering.SetOnDataLost([&](TDataSet&, TDataLossCause Cause, const std::string& Context,
                             bool& Continue, bool& StopAsking) {
    Causes.push_back(Cause);
    Continue = false;
  });
  try {
    Altering.AlterTable();
  } catch (const std::exception&) {
    // Whether the refusal raises is the engine's; the table must be unchanged either way.
  }
  // Asked exactly once and for the deleted field. Dropping Price must not bring up further causes.
  EXPECT_EQ(Causes, (std::vector<TDataLossCause>{dlFieldDeletion}));
  EXPECT_EQ(Altering.DBFlags(), 0);
  // Stopped: the table is as it was.
  Table.TableFieldDefs().Update();
  // Read through the other component, so that the count of 5 comes from the table and not from the
  // altered definitions.
  EXPECT_EQ(Table.TableFieldDefs().Count(), 5);
  EXPECT_EQ(Column(Table, "Kind"), (std::vector<std::string>{"1", "2", "3", "1", "2"}));
}

// ---- Indexes ----

TEST_F(TableMaintenanceTest, DeletingTheActiveIndexSelectsThePrimaryIndex) {
  CreateDishes();
  // Set while the table is still closed, so that it governs the Open below; the index is then
  // deleted on the open table.
  Table.SetExclusive(true);
  Table.SetIndexName("ByName");
  Table.Open();
  ASSERT_EQ(Table.FieldByName("Name")->AsString(), "Bread");
  // The index name is found without regard to case.
  Table.DeleteIndex("byname");
  // Component and cursor must both fall back to the primary index. If only one did, later moves
  // would follow an index that no longer exists.
  EXPECT_EQ(Table.IndexName(), "");
  EXPECT_EQ(Table.Handle()->IndexName(), "");
  // The order is now that of ID, the order in which the rows were entered.
  EXPECT_EQ(Column(Table, "Name"),
            (std::vector<std::string>{"Soup", "Omelette", "Custard", "Bread", "Pie"}));
  Table.IndexDefs().Update();
  EXPECT_EQ(Table.IndexDefs().Count(), 2);
  // The table is still open and accounts for the 1; the deletion must not leave a use of its own
  // behind.
  EXPECT_EQ(Table.DBFlags(), 1);
}

TEST_F(TableMaintenanceTest, DeletingAnotherIndexKeepsTheActiveOne) {
  CreateDishes();
  Table.SetExclusive(true);
  // The index is chosen by its fields and not by its name, so this choice has to survive the
  // shrinking of the index list.
  Table.SetIndexFieldNames("Kind;Name");
  Table.Open();
  Table.DeleteIndex("ByName");
  EXPECT_EQ(Table.IndexFieldNames(), "Kind;Name");
  EXPECT_EQ(Table.Handle()->IndexName(), "ByKind");
  // Sorted by Kind and then Name: Bread and Soup have 1, Omelette and Pie 2, Custard 3.
  EXPECT_EQ(Column(Table, "Name"),
            (std::vector<std::string>{"Bread", "Soup", "Omelette", "Pie", "Custard"}));
  // A search on the active index still works with the buffers laid out again.
  EXPECT_TRUE(Table.FindKey({Variant(2), Variant("Pie")}));
  EXPECT_EQ(Table.FieldByName("Name")->AsString(), "Pie");
}

TEST_F(TableMaintenanceTest, DeleteAllIndexesLeavesThePrimaryIndex) {
  CreateDishes();
  // On a closed table through a temporary cursor.
  Table.DeleteAllIndexes();
  Table.IndexDefs().Update();
  // The primary index on ID is removed as well. What remains is the table's own index on RecordID,
  // as in a table created without a primary one.
  ASSERT_EQ(Table.IndexDefs().Count(), 1);
  EXPECT_EQ(Table.IndexDefs().IndexDefs(0)->Fields(), "RecordID");

  // On the open table with its own cursor.
  Table.AddIndex("ByName", "Name", {ixUnique});
  Table.SetExclusive(true);
  // The index just added becomes the active one, so deleting all indexes also has to reset the
  // selection.
  Table.SetIndexName("ByName");
  Table.Open();
  Table.DeleteAllIndexes();
  EXPECT_EQ(Table.IndexName(), "");
  EXPECT_EQ(Column(Table, "Name"),
            (std::vector<std::string>{"Soup", "Omelette", "Custard", "Bread", "Pie"}));
}

TEST_F(TableMaintenanceTest, ADescendingIndexOfANewTableDescendsOnEveryKeyField) {
  // Descending without descending fields, as for an index added later.
  DefineDishes(Table);
  Table.IndexDefs().Add("ByKindDown", "Kind;Name", {ixDescending});
  Table.CreateTable();
  Fill(Table, Dishes);
  Table.IndexDefs().Update();
  // The option alone was given, and the stored definition names both key fields as descending.
  EXPECT_EQ(Table.IndexDefs().Find("ByKindDown")->DescFields(), "Kind;Name");
  Table.SetIndexName("ByKindDown");
  // Kind runs from 3 to 1 and names run backwards within each kind: Custard, then Pie and
  // Omelette, then Soup and Bread.
  EXPECT_EQ(Column(Table, "Name"),
            (std::vector<std::string>{"Custard", "Pie", "Omelette", "Soup", "Bread"}));
}

TEST_F(TableMaintenanceTest, AddIndexBuildsTheIndexWithItsEvents) {
  CreateDishes();
  std::vector<uint16_t> Progress;
  Table.SetOnIndexProgress([&](TDataSet&, uint16_t Percent) { Progress.push_back(Percent); });
  // Brings the definitions up to date first; otherwise the check that AddIndex marks them as
  // outdated would prove nothing.
  Table.IndexDefs().Update();
  // Descending without descending fields: every key field descends.
  Table.AddIndex("ByKindDown", "Kind;Name", {ixDescending});
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
  // The definitions are read again after the change.
  EXPECT_FALSE(Table.IndexDefs().Updated());
  Table.IndexDefs().Update();
  const TCairnIndexDef* Added = Table.IndexDefs().Find("ByKindDown");
  EXPECT_EQ(Added->DescFields(), "Kind;Name");
  Table.SetIndexName("ByKindDown");
  EXPECT_EQ(Column(Table, "Name"),
            (std::vector<std::string>{"Custard", "Pie", "Omelette", "Soup", "Bread"}));

  // On the open table: the new index can be selected at once.
  Table.SetIndexName("");
  Table.SetExclusive(true);
  Table.Open();
  // Moves to the second record, Omelette, so that losing the position would be visible.
  Table.Next();
  Table.AddIndex("ByKindOnly", "Kind", {});
  // The position has to survive the index build, and the next move must continue from it to
  // Custard and not start over.
  EXPECT_EQ(Table.FieldByName("Name")->AsString(), "Omelette");
  Table.Next();
  EXPECT_EQ(Table.FieldByName("Name")->AsString(), "Custard");
  Table.SetIndexName("ByKindOnly");
  // Changing the index keeps the current record. Only First goes to the start of the new order,
  // where Kind is 1.
  EXPECT_EQ(Table.FieldByName("Name")->AsString(), "Custard");
  Table.First();
  EXPECT_EQ(Table.FieldByName("Kind")->AsInteger(), 1);
}

TEST_F(TableMaintenanceTest, AUniqueIndexOverDuplicatesAsksTheDataLostEvent) {
  // Soup and Pie share Kind 1, so a unique index on Kind cannot hold all three records.
  CreateDishes({{"Soup", 1}, {"Pie", 1}, {"Bread", 2}});
  std::vector<TDataLossCause> Causes;
  // The handler reads this variable by reference, so the same handler declines first and agrees
  // later.
  bool GoOn = false;
  // Nobody asked: the engine refuses rather than drop a record.
  EXPECT_NE(EngineErrorOf([&] { Table.AddIndex("OneKind", "Kind", {ixUnique}); }), 0);
  EXPECT_EQ(Table.DBFlags(), 0);

  // Stopped: no index, every record kept.
  Table.SetOnDataLost(
      [&](TDataSet& Sender, TDataLossCause Cause, const std::string&, bool& Continue, bool&) {
        EXPECT_EQ(&Sender, &Table);
        Causes.push_back(Cause);
        Continue = GoOn;
      });
  // Declining in the handler ends the operation without an error, whereas having no handler raised
  // one above.
  Table.AddIndex("OneKind", "Kind", {ixUnique});
  EXPECT_EQ(Causes, (std::vector<TDataLossCause>{dlKeyViolation}));
  EXPECT_EQ(Table.DBFlags(), 0);
  Table.IndexDefs().Update();
  // The definitions were read again from the table, so -1 means that the index was really not
  // made.
  EXPECT_EQ(Table.IndexDefs().IndexOf("OneKind"), -1);
  EXPECT_EQ(Column(Table, "Name").size(), 3u);

  // Let go on: the later duplicate goes.
  GoOn = true;
  Table.AddIndex("OneKind", "Kind", {ixUnique});
  // One more question than before, so two in total for the two attempts with a handler.
  EXPECT_EQ(Causes.size(), 2u);
  Table.SetIndexName("OneKind");
  // Pie came after Soup with the same Kind and is the record given up; Bread is alone with Kind 2.
  EXPECT_EQ(Column(Table, "Name"), (std::vector<std::string>{"Soup", "Bread"}));
}

// ---- Whole-table operations ----

TEST_F(TableMaintenanceTest, EmptyTableOnAClosedAndOnAnOpenTable) {
  CreateDishes();
  // The table is closed here, and Column finds it empty afterwards.
  Table.EmptyTable();
  EXPECT_TRUE(Column(Table, "Name").empty());

  Fill(Table, Dishes);
  Table.SetExclusive(true);
  Table.Open();
  // Moves off the first record, so the emptying happens with the position in the middle of the
  // table.
  Table.Next();
  // Declared before the link and so destroyed after it.
  TDataSource Source;
  Source.SetDataSet(&Table);
  TChangeCounter Link;
  Link.SetDataSource(&Source);
  Table.EmptyTable();
  EXPECT_TRUE(Table.IsEmpty());
  // The link hears of one change for the whole operation and not one for each deleted record.
  EXPECT_EQ(Link.Changes, 1);
  // Detached here, so the appending below no longer counts.
  Link.SetDataSource(nullptr);
  // The table must still be usable after it was emptied while open.
  Table.Append();
  Table.FieldByName("Name")->SetAsString("Tart");
  Table.Post();
  EXPECT_EQ(Column(Table, "Name"), (std::vector<std::string>{"Tart"}));
}

TEST_F(TableMaintenanceTest, RenameAndDeleteWorkOnTheClosedTable) {
  CreateDishes();
  // Only the name part counts, without the data file's extension.
  Table.RenameTable(" Meals.dat");
  // The leading blank and the extension are dropped, and the component itself goes on under the
  // new name.
  EXPECT_EQ(Table.TableName(), "Meals");
  EXPECT_TRUE(Table.Exists());
  // The database need not be connected at this point, so the handle is tested before it is used.
  EXPECT_FALSE(Database.Handle() != nullptr && Database.Handle()->TableExists("Dishes"));
  EXPECT_EQ(Column(Table, "Name").size(), Dishes.size());

  Table.DeleteTable();
  EXPECT_FALSE(Table.Exists());
  // The engine's refusal of a table that is not there passes on; nothing stays in use.
  EXPECT_NE(EngineErrorOf([&] { Table.DeleteTable(); }), 0);
  EXPECT_EQ(Table.DBFlags(), 0);
}

TEST_F(TableMaintenanceTest, OperationsThatNeedAClosedTableRefuseAnOpenOne) {
  CreateDishes();
  // Exclusive use rules out a conflict with another user of the table; what remains is the
  // component's own check for a closed table.
  Table.SetExclusive(true);
  Table.Open();
  // Holds the operations that insist on a closed table. EmptyTable, LoadFromStream and the index
  // operations are not listed, because other tests run them on an open one.
  const std::vector<std::pair<std::string, std::function<void()>>> Operations = {
      {"VerifyTable", [&] { Table.VerifyTable(); }},
      {"RepairTable", [&] { Table.RepairTable(); }},
      {"UpgradeTable", [&] { Table.UpgradeTable(); }},
      {"OptimizeTable", [&] { Table.OptimizeTable(); }},
      {"DeleteTable", [&] { Table.DeleteTable(); }},
      {"RenameTable", [&] { Table.RenameTable("Other"); }},
      {"CreateTable", [&] { Table.CreateTable(); }},
      {"AlterTable", [&] { Table.AlterTable(); }},
  };
  for (const auto& [Name, Operation] : Operations)
    EXPECT_EQ(ComponentErrorOf(Operation), std::string(SDataSetOpen)) << Name;
  // Eight refusals later the open table's own use of the database is still the only one.
  EXPECT_EQ(Table.DBFlags(), 1);
  Table.Close();
  // The same operation succeeds once the table is closed, so the refusals did no lasting harm.
  EXPECT_TRUE(Table.VerifyTable());
}

TEST_F(TableMaintenanceTest, VerifyRepairAndUpgradeReportThroughTheirEvents) {
  CreateDishes();
  // Collects what one operation reports, with one instance each for verify, repair and upgrade, so
  // that a report reaching the wrong event is noticed.
  struct TEvents {
    std::vector<std::string> Steps;
    std::vector<uint16_t> Percents;
    std::vector<std::string> Log;
  };
  // Builds a handler that writes into the given instance. The handler keeps a reference to it, so
  // the instance must live as long as the handler can be called.
  auto Stepped = [](TEvents& E) {
    return [&E](TDataSet&, const std::string& Step, uint16_t Percent) {
      E.Steps.push_back(Step);
      E.Percents.push_back(Percent);
    };
  };
  auto Logged = [](TEvents& E) {
    return [&E](TDataSet&, const std::string& Line) { E.Log.push_back(Line); };
  };
  TEvents Verify, Repair, Upgrade;
  Table.SetOnVerifyProgress(Stepped(Verify));
  Table.SetOnVerifyLog(Logged(Verify));
  Table.SetOnRepairProgress(Stepped(Repair));
  Table.SetOnRepairLog(Logged(Repair));
  Table.SetOnUpgradeProgress(Stepped(Upgrade));
  Table.SetOnUpgradeLog(Logged(Upgrade));

  EXPECT_TRUE(Table.VerifyTable());
  ASSERT_FALSE(Verify.Percents.empty());
  EXPECT_EQ(Verify.Percents.back(), 100);
  EXPECT_EQ(Verify.Steps.front(), "Verifying headers");
  ASSERT_FALSE(Verify.Log.empty());
  // A search backwards from position 0 can match only at the start, so this tests for a prefix.
  // The time that follows in the line varies and is not compared.
  EXPECT_EQ(Verify.Log.front().rfind("Verification of table Dishes started at ", 0), 0u);
  // Verifying must not have touched the repair events, which are assigned too.
  EXPECT_TRUE(Repair.Percents.empty() && Repair.Log.empty());

  EXPECT_TRUE(Table.RepairTable(true));
  ASSERT_FALSE(Repair.Percents.empty());
  EXPECT_EQ(Repair.Percents.back(), 100);
  ASSERT_FALSE(Repair.Log.empty());
  EXPECT_EQ(Repair.Log.front().rfind("Repair of table Dishes started at ", 0), 0u);

  // Without events the engine is asked for none.
  Table.SetOnVerifyProgress(nullptr);
  Table.SetOnVerifyLog(nullptr);
  const size_t LogLines = Verify.Log.size();
  EXPECT_TRUE(Table.VerifyTable());
  // The operation succeeds without handlers, and the collected log has not grown.
  EXPECT_EQ(Verify.Log.size(), LogLines);

  // A current table is left as it is, with one line saying so.
  Table.UpgradeTable();
  // One line in all, so nothing else was logged for a table that needed no upgrade.
  EXPECT_EQ(Upgrade.Log.size(), 1u);
  EXPECT_EQ(Column(Table, "Name").size(), Dishes.size());
  EXPECT_EQ(Table.DBFlags(), 0);
}

TEST_F(TableMaintenanceTest, OptimizeAndCopyKeepTheRecords) {
  CreateDishes();
  std::vector<uint16_t> Optimize, Copy;
  Table.SetOnOptimizeProgress([&](TDataSet&, uint16_t Percent) { Optimize.push_back(Percent); });
  Table.SetOnCopyProgress([&](TDataSet&, uint16_t Percent) { Copy.push_back(Percent); });
  // Optimizing by ByName does not select that index in the component; the records are still listed
  // by ID below.
  Table.OptimizeTable("ByName", true);
  ASSERT_FALSE(Optimize.empty());
  EXPECT_EQ(Optimize.back(), 100);
  EXPECT_EQ(Column(Table, "Name"),
            (std::vector<std::string>{"Soup", "Omelette", "Custard", "Bread", "Pie"}));

  // Closed: a temporary cursor copies the whole table with its indexes.
  Table.CopyTable(FDirectory.Path(), "DishesCopy", true);
  ASSERT_FALSE(Copy.empty());
  EXPECT_EQ(Copy.back(), 100);
  TCairnTable Copied;
  Copied.SetDatabaseName("Data");
  Copied.SetTableName("DishesCopy");
  // Selecting the index by name on the copy works only if the indexes were copied with the
  // records.
  Copied.SetIndexName("ByName");
  EXPECT_EQ(Column(Copied, "Name"),
            (std::vector<std::string>{"Bread", "Custard", "Omelette", "Pie", "Soup"}));

  // Open: the table as the component shows it, its range included.
  Table.SetIndexName("ByKind");
  Table.Open();
  // The range limits ByKind by its first key field alone, so Name is left open and both dishes of
  // Kind 2 fall into it.
  Table.SetRange({Variant(2)}, {Variant(2)});
  Table.CopyTable(FDirectory.Path(), "Mains", true);
  TCairnTable Mains;
  Mains.SetDatabaseName("Data");
  Mains.SetTableName("Mains");
  EXPECT_EQ(Column(Mains, "Name"), (std::vector<std::string>{"Omelette", "Pie"}));

  // An empty directory keeps the copy in the table's own database, and false copies the structure
  // without the records.
  Table.CopyTable("", "Empty", false);
  // Column closed the table after reading it, so this component can be pointed at another one.
  Mains.SetTableName("Empty");
  EXPECT_TRUE(Column(Mains, "Name").empty());
}

TEST_F(TableMaintenanceTest, LockTableHoldsTheTableUntilUnlocked) {
  CreateDishes();
  // The lock is taken through the open table's cursor, so the table is opened first.
  Table.Open();
  Table.LockTable();
  EXPECT_TRUE(Table.TableIsLocked());
  Table.UnlockTable();
  EXPECT_FALSE(Table.TableIsLocked());
}

// ---- Transfers ----

TEST_F(TableMaintenanceTest, ImportSkipsColumnsWhoseFieldIsMissing) {
  // An empty list replaces the default rows, so the table exists without records.
  CreateDishes({});
  {
    // The inner block closes the file at its end, so its content is written out before the import
    // reads it.
    std::ofstream File(FilePath("dishes.txt"));
    File << "\"Soup\",\"hot\",1\r\n\"Pie\",\"cold\",2\r\n";
  }
  TStringList Columns;
  // These name the file's columns in order. Temperature has no field and its value is skipped, but
  // it must keep its place, or "hot" would be taken for the Kind.
  for (const char* Name : {"Name", "Temperature", "Kind"}) Columns.Add(Name);
  std::vector<uint16_t> Progress;
  Table.SetOnImportProgress([&](TDataSet&, uint16_t Percent) { Progress.push_back(Percent); });
  // The false says that the file has no header line, which is why the column list is needed.
  Table.ImportTable(FilePath("dishes.txt"), ',', false, &Columns, "yyyy-mm-dd", "hh:nn:ss", '.');
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
  EXPECT_EQ(Column(Table, "Name"), (std::vector<std::string>{"Soup", "Pie"}));
  EXPECT_EQ(Column(Table, "Kind"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(Table.DBFlags(), 0);
}

TEST_F(TableMaintenanceTest, ExportAndImportRoundTripThroughAFile) {
  CreateDishes();
  TStringList Columns;
  for (const char* Name : {"Name", "Kind"}) Columns.Add(Name);
  std::vector<uint16_t> Progress;
  Table.SetOnExportProgress([&](TDataSet&, uint16_t Percent) { Progress.push_back(Percent); });
  Table.SetIndexName("ByName");
  Table.Open();
  // In name order the last record is Soup, a position the export could not leave in place by
  // accident if it read from the start.
  Table.Last();
  // The open table exports in its own order and stays where it was.
  Table.ExportTable(FilePath("out.txt"), ';', true, &Columns, "yyyy-mm-dd", "hh:nn:ss", '.');
  // The export has walked through the records and must return to the one that was current.
  EXPECT_EQ(Table.FieldByName("Name")->AsString(), "Soup");
  Table.Close();
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);

  Table.EmptyTable();
  // No list is given: the column names come from the header line that the export wrote.
  Table.ImportTable(FilePath("out.txt"), ';', true, nullptr, "yyyy-mm-dd", "hh:nn:ss", '.');
  EXPECT_EQ(Column(Table, "Name"),
            (std::vector<std::string>{"Bread", "Custard", "Omelette", "Pie", "Soup"}));
  // Still in name order, so each Kind stands beside its dish: Bread 1, Custard 3, Omelette 2, Pie
  // 2, Soup 1.
  EXPECT_EQ(Column(Table, "Kind"), (std::vector<std::string>{"1", "3", "2", "2", "1"}));

  // Without a list every field goes out, in table order.
  Table.ExportTable(FilePath("all.txt"), ',', true, nullptr, "yyyy-mm-dd", "hh:nn:ss", '.');
  std::ifstream File(FilePath("all.txt"));
  std::string Header;
  std::getline(File, Header);
  // The lines end in carriage return and line feed. The reading stops at the line feed, so the
  // carriage return is still part of the string.
  EXPECT_EQ(Header, "ID,Name,Kind,Price,Notes\r");
}

TEST_F(TableMaintenanceTest, SaveToStreamAndLoadIntoAnEmptyTableRoundTrips) {
  CreateDishes();
  TCairnTable Target;
  Target.SetDatabaseName("Data");
  Target.SetTableName("Target");
  // The target gets the same structure as the source and no records.
  DefineDishes(Target);
  Target.CreateTable();

  TMemoryStream Stream;
  std::vector<uint16_t> Saved, Loaded;
  Table.SetOnSaveToStreamProgress([&](TDataSet&, uint16_t Percent) { Saved.push_back(Percent); });
  Target.SetOnLoadFromStreamProgress(
      [&](TDataSet&, uint16_t Percent) { Loaded.push_back(Percent); });
  Table.SaveToStream(Stream);
  ASSERT_FALSE(Saved.empty());
  EXPECT_EQ(Saved.back(), 100);
  // The stream is read from its start wherever it stands.
  Stream.SetPosition(Stream.Size());
  // The stream was just moved to its end. Had loading gone on from there, it would have found
  // nothing.
  Target.LoadFromStream(Stream);
  ASSERT_FALSE(Loaded.empty());
  EXPECT_EQ(Loaded.back(), 100);
  // Neither table has an index selected, so both list by ID and the records must agree in order as
  // well as in content.
  EXPECT_EQ(Column(Target, "Name"), Column(Table, "Name"));
  EXPECT_EQ(Column(Target, "Kind"), Column(Table, "Kind"));
  EXPECT_EQ(Target.DBFlags(), 0);

  // Into the open table: the dataset shows the new records.
  Target.EmptyTable();
  Target.Open();
  // The same stream serves a second time without being rewound by the caller.
  Target.LoadFromStream(Stream);
  EXPECT_EQ(Column(Target, "Name").size(), Dishes.size());
}

TEST_F(TableMaintenanceTest, GotoCurrentRefusesAnotherTable) {
  CreateDishes();
  // The copy has the same fields and indexes, so the refusal below cannot be explained by a
  // different structure.
  Table.CopyTable(FDirectory.Path(), "Other", true);
  TCairnTable Other;
  Other.SetDatabaseName("Data");
  Other.SetTableName("Other");
  // Both tables are open, so the error is about the pair of tables and not about a closed one.
  Table.Open();
  Other.Open();
  EXPECT_EQ(ComponentErrorOf([&] { Table.GotoCurrent(Other); }),
            "Source and destination tables are incompatible");
}

}  // namespace
}  // namespace cairn::testing
