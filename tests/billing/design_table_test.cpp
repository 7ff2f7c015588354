/*
 * Checks a table design component: the helper functions for its names and field types, the
 * validation of its field and index definitions, and the making, comparing, restructuring,
 * printing and reading back of a table. The fixture tests usually make a table on disk with one
 * component and work on it with a second one bound to the same table name, so the files in the
 * data directory carry the state between them. FirstDesign and SecondDesign supply the structures
 * before and after a restructure. Messages to the user are announced with Prompt.Expect before the
 * call that shows them. Expected texts and file names contain the time 2026-12-14 10:30:00, so the
 * tests depend on a clock held there.
 */
#include "billing/design_table.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/diagnostic_log.h"
#include "app/file_dialog_port.h"
#include "engine/access/table.h"
#include "tests/app/sql_app_test.h"
#include "tests/billing/other_workstation.h"

namespace bv {
namespace {

using namespace cairn;

// The result lists the offending characters in the order they occur, so an empty result means that
// every character is accepted. It does not mean the name is usable: empty text passes here, and a
// blank table name is refused by a separate check in MakeTable.
TEST(DsnNames, InvalidCharactersInTheirOrder) {
  struct TCase {
    std::string Text, Invalid;
  };
  // The first row shows which kinds of character are accepted: letters, digits, underscore, space,
  // hyphen, dot and semicolon. The semicolon has to pass because index field lists use it as their
  // separator. The \xE9 row is one byte above 127 and comes back as that same byte, so the check
  // works on bytes.
  const TCase Cases[] = {
      {"Customer_2 Name-1.DAT;x", ""},
      {"", ""},
      {"Cust/omer\\x", "/\\"},
      {"O'Neil\"", "'\""},
      {"tab\there", "\t"},
      {"~caf\xE9", "~\xE9"},  // 126 and beyond: outside the set
      {"a<b>c", "<>"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(InvalidDsnCharacters(Case.Text), Case.Invalid) << Case.Text;
}

TEST(DsnFieldTypes, NamesBothWays) {
  struct TCase {
    int Ordinal;
    const char* Name;
  };
  // Ordinals 36 and 37 have names, while 38 is past the end and gives "UNKNOWN". Only the letter
  // case tells that apart from "Unknown", the name of ftUnknown.
  const TCase Forward[] = {{ftUnknown, "Unknown"},   {ftSmallint, "SmallInt"},
                           {ftDBaseOle, "DBaseOle"}, {ftLargeint, "LargeInt"},
                           {ftGuid, "Guid"},         {36, "TimeStamp"},
                           {37, "FMTBcd"},           {38, "UNKNOWN"}};
  for (const TCase& Case : Forward)
    EXPECT_EQ(DsnFieldTypeToStr(static_cast<TFieldType>(Case.Ordinal)), Case.Name);
  // The round trip also proves that the names are distinct: if two ordinals shared a name, at
  // least one of them would come back as the other.
  for (int Ordinal = 0; Ordinal <= 37; ++Ordinal)
    EXPECT_EQ(StrToDsnFieldType(DsnFieldTypeToStr(static_cast<TFieldType>(Ordinal))), Ordinal);
  // Both spellings differ from the "SmallInt" and "LargeInt" that the forward direction produces,
  // yet they must be understood when read.
  EXPECT_EQ(StrToDsnFieldType("Smallint"), ftSmallint);
  EXPECT_EQ(StrToDsnFieldType("Largeint"), ftLargeint);
  // FAIL() records the failure and returns without throwing, so the handler below sees only what
  // StrToDsnFieldType raised.
  try {
    StrToDsnFieldType("Money");
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Money is not a valid TDsnFieldType.");
  }
}

class DesignTable : public testing::TSqlAppTest {
 protected:
  void SetUp() override { Module(); }

  // Returns a component bound to a table name but with no fields, no indexes and nothing on disk.
  // The component name stays DesignTableWork whatever the table is called, because many expected
  // messages quote the component and not the table.
  std::unique_ptr<TCairnDesignTable> NewDesign(std::string_view TableName = "Work") {
    auto Table = std::make_unique<TCairnDesignTable>(Prompt);
    Table->SetName("DesignTableWork");
    Table->SetSessionName("CairnSession1");
    Table->SetDatabaseName("Brondevalle");
    Table->SetTableName(TableName);
    return Table;
  }
  // The table as an older version of the program made it.
  static void FirstDesign(TCairnDesignTable& Table) {
    // Clearing first lets a test call this repeatedly on one component to undo its own changes.
    // Only the definitions change; a table already on disk stays as it is until MakeTable or
    // UpdateTable runs.
    TDsnFieldDefs& F = Table.DsnFields();
    F.Clear();
    F.Add("ID", ftInteger);
    F.Add("Name", ftString, 20);
    F.Add("Qty", ftString, 10);
    F.Add("Flag", ftSmallint);
    F.Add("Active", ftBoolean);
    F.Add("Notes", ftMemo);
    F.Add("Amount", ftCurrency);
    F.Add("OldCode", ftString, 6);
    F.Add("Dropped", ftInteger);
    TDsnIndexDefs& I = Table.DsnIndexes();
    I.Clear();
    I.Add("", "ID", {ixPrimary});
    I.Add("ByName", "Name", {ixCaseInsensitive});
  }
  // What the table should now be: a renamed field, changed types, an added field and index.
  static void SecondDesign(TCairnDesignTable& Table) {
    // Each difference from FirstDesign exercises one path of the restructure: NAME differs from
    // Name in case and size, Qty goes from text to integer, Flag and Active swap between integer
    // and boolean kinds, and Dropped is gone together with its values.
    TDsnFieldDefs& F = Table.DsnFields();
    F.Clear();
    F.Add("ID", ftInteger);
    F.Add("NAME", ftString, 25);
    F.Add("Qty", ftInteger);
    F.Add("Flag", ftBoolean);
    F.Add("Active", ftInteger);
    F.Add("Notes", ftMemo);
    F.Add("Amount", ftCurrency);
    // The last argument names the old field that supplies the values. Without it Code would match
    // no old field and would start empty, as Extra does.
    F.Add("Code", ftString, 6, "OldCode");
    F.Add("Extra", ftInteger);
    TDsnIndexDefs& I = Table.DsnIndexes();
    I.Clear();
    // The index still says Name although the field is now NAME, which works because field names
    // are compared without regard to case.
    I.Add("ByName", "Name", {ixCaseInsensitive});
    I.Add("", "ID", {ixPrimary});
    I.Add("ByCode", "Code", {ixDescending});
  }
  std::unique_ptr<TCairnDesignTable> MakeWorkTable() {
    auto Table = NewDesign();
    FirstDesign(*Table);
    Table->MakeTable();
    // The rows are chosen for the later conversions: row 1 converts completely, row 2 has a Qty
    // that is no number and a Flag that is neither 0 nor 1, and row 3 has nulls in several fields
    // and a negative Flag.
    Run("insert into Work (ID, Name, Qty, Flag, Active, Notes, Amount, OldCode, Dropped) values "
        "(1, 'Ann', '12', 0, True, 'note one', 1.25, 'A1', 7)");
    Run("insert into Work (ID, Name, Qty, Flag, Active, Notes, Amount, OldCode, Dropped) values "
        "(2, 'Bob', 'x', 5, False, NULL, 2.5, 'B2', 8)");
    Run("insert into Work (ID, Name, Qty, Flag, Active, Notes, Amount, OldCode, Dropped) values "
        "(3, 'Cy', NULL, -1, NULL, 'n3', NULL, NULL, 9)");
    return Table;
  }
  // Every row as its fields' texts joined by "|", "-" for a field without a value.
  static std::vector<std::string> Rows(TCairnTable& Table) {
    // The open state is put back at the end, so a test can still check afterwards whether the
    // operation itself left the table open or closed.
    const bool WasActive = Table.Active();
    Table.Open();
    std::vector<std::string> Result;
    for (Table.First(); !Table.Eof(); Table.Next()) {
      std::string Row;
      for (int32_t I = 0; I < Table.FieldCount(); ++I) {
        TField* F = Table.Fields()[I];
        Row += (I ? "|" : "") + (F->IsNull() ? std::string("-") : F->AsString());
      }
      Result.push_back(Row);
    }
    if (!WasActive) Table.Close();
    return Result;
  }
  // The data directory's files of restructure copies and old tables.
  std::vector<std::string> DsnFiles() const {
    // The pattern covers both the DsnTemp copy and the DsnOld table set aside during a swap, so an
    // empty list proves that neither is left. Sorting by name keeps the result independent of
    // directory order.
    std::vector<std::string> Files;
    for (const QString& File :
         QDir(QString::fromStdString(DataDirectory)).entryList({"Dsn*"}, QDir::Files, QDir::Name))
      Files.push_back(File.toStdString());
    return Files;
  }
  std::unique_ptr<TCairnTable> PlainTable(std::string_view Name) { return NewTable("Plain", Name); }
};

TEST_F(DesignTable, EveryFailureHasItsOwnText) {
  auto Table = NewDesign();
  FirstDesign(*Table);
  struct TCase {
    const char* What;
    std::function<void()> Act;
    std::string Message;
  };
  // The actions hold Table by reference and run later in the loop, so each one starts from the
  // state the loop sets up and not from the state at this point.
  const std::vector<TCase> Cases = {
      {"blank table name",
       [&] {
         Table->SetTableName("  ");
         Table->MakeTable();
       },
       "Tablename is blank."},
      {"slash",
       [&] {
         Table->SetTableName("Cust/omer");
         Table->MakeTable();
       },
       "Invalid characters in Tablename: Cust/omer"},
      {"backslash",
       [&] {
         Table->SetTableName("..\\Cust");
         Table->CompareStructure();
       },
       "Invalid characters in Tablename: ..\\Cust"},
      {"missing table",
       [&] {
         Table->SetTableName("Work");
         Table->CompareStructure();
       },
       "Table does not exist."},
      {"blank field name",
       [&] {
         // A new item may have a blank name; only DsnFieldsAreValid objects. Invalid characters,
         // by contrast, are refused at once by the setters in the cases below.
         Table->DsnFields().Add();
         Table->DsnFields().DsnFieldsAreValid();
       },
       "FieldName is missing\r\nin  the component: DesignTableWork"},
      {"field name", [&] { Table->DsnFields().GetItem(0).SetDsnFieldName("I D'x"); },
       "Invalid characters: '\r\nfound in FieldName: I D'x\r\nin  the  component: DesignTableWork"},
      {"field map", [&] { Table->DsnFields().GetItem(1).SetDsnFieldMap("Old\"Name"); },
       "Invalid characters: \"\r\nfound in  FieldMap: Old\"Name\r\n     of  FieldName: Name\r\n"
       "      in component: DesignTableWork"},
      {"index fields", [&] { Table->DsnIndexes().GetItem(1).SetDsnIndexFields("Name;'Qty"); },
       "Invalid characters: \t'\r\n    in IndexFields: \tName;'Qty"},
      {"two auto-increments",
       [&] {
         // Both additions are accepted, since the limit of one AutoInc field concerns the whole
         // list and is checked when the list is validated.
         Table->DsnFields().Add("Auto1", ftAutoInc);
         Table->DsnFields().Add("Auto2", ftAutoInc);
         Table->DsnFields().DsnFieldsAreValid();
       },
       "Cannot have more than one AutoInc field in DesignTableWork"},
      {"no fields",
       [&] {
         Table->DsnFields().Clear();
         Table->MakeTable();
       },
       "No \"DsnFieldDefs\" defined."},
      {"no fields to print",
       [&] {
         Table->DsnFields().Clear();
         Table->StructureLines();
       },
       "No \"DsnFieldDefs\" defined."},
  };
  for (const TCase& Case : Cases) {
    // Earlier cases rename the table, add fields or clear them, so both the design and the table
    // name are reset. The cases that use GetItem(0) and GetItem(1) count on finding ID and Name
    // there.
    FirstDesign(*Table);
    Table->SetTableName("Work");
    try {
      Case.Act();
      ADD_FAILURE() << Case.What << ": nothing raised";
    } catch (const Exception& E) {
      EXPECT_EQ(E.what(), Case.Message) << Case.What;
    }
  }
  // A refused name or map leaves the value it had; a name with a path never moved the table to
  // another directory.
  FirstDesign(*Table);
  EXPECT_THROW(Table->DsnFields().GetItem(1).SetDsnFieldName("Na/me"), Exception);
  EXPECT_EQ(Table->DsnFields().GetItem(1).DsnFieldName(), "Name");
  EXPECT_EQ(Table->DatabaseName(), "Brondevalle");
  EXPECT_TRUE(DsnFiles().empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(DataDirectory + "/Cust")));
}

TEST_F(DesignTable, AnOpenFailureBecomesUnableToOpenTable) {
  {
    // The inner block closes the stream, so the 600 bytes are on disk before the table is looked
    // at. The file makes TableExists true, but its content is no table, which brings
    // CompareStructure as far as the open and no further.
    std::ofstream Broken(DataDirectory + "/Broken.dat", std::ios::binary);
    Broken << std::string(600, 'x');
  }
  auto Table = NewDesign("Broken");
  FirstDesign(*Table);
  ASSERT_TRUE(Table->TableExists());
  try {
    Table->CompareStructure();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Unable to open table.");
  }
  EXPECT_FALSE(Table->Active());
}

TEST_F(DesignTable, TypeAndSizeChecks) {
  auto Table = NewDesign();
  TDsnFieldDefs& F = Table->DsnFields();
  // A size of 300 is out of range for a string field and becomes the default 10. No prompt is
  // expected because the correction messages are not switched on until later in this test.
  TDsnFieldDef& Name = F.Add("Name", ftString, 300);
  EXPECT_EQ(Name.DsnFieldSize(), 10) << "corrected silently";
  Name.SetDsnFieldType(ftBCD);
  EXPECT_EQ(Name.DsnFieldSize(), 2) << "a new type takes its default size";
  Name.SetDsnFieldType(ftInteger);
  EXPECT_EQ(Name.DsnFieldSize(), 0);
  // An integer field has no size of its own, so the 4 is dropped and the size stays 0.
  Name.SetDsnFieldSize(4);
  EXPECT_EQ(Name.DsnFieldSize(), 0);

  Table->SetShowAutoCorrectMessages(true);
  Prompt.Expect(pkWarning,
                "Invalid size of: 70000\r\nof  field  type: Bytes\r\nfor field  name: Raw\r\n"
                "in    component: DesignTableWork\r\n\r\nThis has been corrected for you.");
  EXPECT_EQ(F.Add("Raw", ftBytes, 70000).DsnFieldSize(), 10);

  // Add accepts the type without complaint. Validation then shows a message and returns false,
  // unlike a blank name or a second AutoInc field, which raise an exception.
  F.Add("Anything", ftVariant);
  Prompt.Expect(pkInformation, "Invalid FieldType for: Anything - Variant");
  EXPECT_FALSE(F.DsnFieldsAreValid());
  EXPECT_EQ(F.AutoIncDsnFieldName(), "");
  F.Add("Counter", ftAutoInc);
  EXPECT_EQ(F.AutoIncDsnFieldName(), "Counter");
  F.AutoIncDsnFieldDefToInteger();
  // Counter is item 3, after Name, Raw and Anything. Once it has become an integer, the list no
  // longer reports an AutoInc field.
  EXPECT_EQ(F.GetItem(3).DsnFieldType(), ftInteger);
  EXPECT_EQ(F.AutoIncDsnFieldName(), "");
  // Nothing is made from a design that does not validate.
  Prompt.Expect(pkInformation, "Invalid FieldType for: Anything - Variant");
  // MakeTable validates the fields again, so the same message is expected a second time. It then
  // returns without raising.
  Table->MakeTable();
  EXPECT_FALSE(Table->TableExists());
}

TEST_F(DesignTable, IndexItems) {
  auto Table = NewDesign();
  TDsnIndexDefs& I = Table->DsnIndexes();
  I.Add("byName", " Name; Qty ;", {});
  TDsnIndexDef& Key = I.Add("Whatever", "ID", {ixCaseInsensitive});
  EXPECT_EQ(I.GetItem(0).DsnIndexName(), "BYNAME") << "names are kept upper-cased";
  // Setting ixPrimary does more than store the option: the item moves to the front, takes the name
  // <Primary> and gains ixUnique, while ixCaseInsensitive is gone because the set is replaced. Key
  // still refers to the same item after the move.
  Key.SetDsnIndexOptions({ixPrimary});
  EXPECT_EQ(&I.GetItem(0), &Key) << "the primary index goes first";
  EXPECT_EQ(Key.DsnIndexName(), "<Primary>");
  EXPECT_EQ(Key.DsnIndexOptions(), (TIndexOptions{ixPrimary, ixUnique}));
  EXPECT_TRUE(Key.IndexIsPrimary());
  std::vector<std::string> Names;
  // From " Name; Qty ;" the blank at the very start is gone, the blanks around Qty stay, and the
  // closing semicolon adds no empty piece.
  I.GetItem(1).GetDsnIndexFieldNames(Names);
  EXPECT_EQ(Names, (std::vector<std::string>{"Name", " Qty "}));
  // Pieces are not trimmed: " Qty " is no field.
  Table->DsnFields().Add("Name", ftString, 10);
  Table->DsnFields().Add("Qty", ftInteger);
  Table->DsnFields().Add("ID", ftInteger);
  std::vector<std::string> Fields;
  Table->GetDsnFieldNames(Fields);
  try {
    I.DsnIndexesAreValid(Fields);
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(
        E.what(),
        "Unable to locate field:  Qty \r\n from index: BYNAME\r\n in table: DesignTableWork");
  }
  I.GetItem(1).SetDsnIndexFields("name;QTY");
  EXPECT_TRUE(I.DsnIndexesAreValid(Fields)) << "field names compare without regard to case";
}

TEST_F(DesignTable, NamesOfTheTable) {
  auto Table = NewDesign("Customer.dat");
  EXPECT_EQ(Table->TableBaseName(), "Customer");
  EXPECT_EQ(Table->GetTableFileName(), "Customer.dat");
  // The base name ends at the first dot, so a time suffix does not belong to it. An existing .dat
  // extension is kept as written, but any other ending, such as the time here, gets .DAT appended.
  Table->SetTableName("DsnTemp.20261214_103000");
  EXPECT_EQ(Table->TableBaseName(), "DsnTemp");
  EXPECT_EQ(Table->GetTableFileName(), "DsnTemp.20261214_103000.DAT");
  // The version is fixed: setting it is accepted and has no effect.
  Table->SetVersion("2.0");
  EXPECT_EQ(Table->Version(), "1.0.0.0");
  EXPECT_EQ(DsnAsideTableName("DsnTemp"), "DsnTemp.20261214_103000.DAT");
}

TEST_F(DesignTable, CompareStructure) {
  auto Made = MakeWorkTable();
  auto Table = NewDesign();
  FirstDesign(*Table);
  EXPECT_TRUE(Table->CompareStructure());
  EXPECT_FALSE(Table->Active()) << "closed before, closed after";

  struct TCase {
    const char* What;
    std::function<void(TCairnDesignTable&)> Change;
    bool Matches;
  };
  // Each case starts from the matching FirstDesign and changes one aspect, so the expected result
  // shows whether that aspect counts. Letter case and the name of the primary index do not; field
  // order, sizes, types and the name and options of a secondary index do.
  const std::vector<TCase> Cases = {
      {"names in another case",
       [](TCairnDesignTable& T) {
         T.DsnFields().GetItem(1).SetDsnFieldName("NAME");
         T.DsnIndexes().GetItem(1).SetDsnIndexFields("NAME");
       },
       true},
      {"the primary index under another name",
       [](TCairnDesignTable& T) { T.DsnIndexes().GetItem(0).SetDsnIndexName("KEY"); }, true},
      {"a moved field",
       [](TCairnDesignTable& T) {
         TDsnFieldDef& A = T.DsnFields().GetItem(2);
         TDsnFieldDef& B = T.DsnFields().GetItem(3);
         // Saved holds a copy while Qty and Flag exchange their contents. The same fields are then
         // present in another order, which is enough for a mismatch.
         TDsnFieldDef Saved(T.DsnFields());
         Saved.Assign(A);
         A.Assign(B);
         B.Assign(Saved);
       },
       false},
      {"a wider field", [](TCairnDesignTable& T) { T.DsnFields().GetItem(1).SetDsnFieldSize(21); },
       false},
      {"another type",
       [](TCairnDesignTable& T) { T.DsnFields().GetItem(3).SetDsnFieldType(ftInteger); }, false},
      {"one more field", [](TCairnDesignTable& T) { T.DsnFields().Add("More", ftDate); }, false},
      {"a secondary index renamed",
       [](TCairnDesignTable& T) { T.DsnIndexes().GetItem(1).SetDsnIndexName("BYNAME2"); }, false},
      {"index options",
       [](TCairnDesignTable& T) { T.DsnIndexes().GetItem(1).SetDsnIndexOptions({}); }, false},
      {"one index less", [](TCairnDesignTable& T) { T.DsnIndexes().Clear(); }, false},
  };
  for (const TCase& Case : Cases) {
    FirstDesign(*Table);
    Case.Change(*Table);
    EXPECT_EQ(Table->CompareStructure(), Case.Matches) << Case.What;
  }
  FirstDesign(*Table);
  Table->Open();
  EXPECT_TRUE(Table->CompareStructure());
  EXPECT_TRUE(Table->Active()) << "open before, open after";
}

TEST_F(DesignTable, RestructureKeepsEveryRow) {
  auto Made = MakeWorkTable();
  // Together with 'x' in row 2, the 'y' gives a second Qty that cannot become an integer, and a
  // fourth row makes the copy progress move in steps of 25.
  Run("insert into Work (ID, Name, Qty) values (4, 'Dee', 'y')");
  auto Table = NewDesign();
  SecondDesign(*Table);
  ASSERT_FALSE(Table->CompareStructure());
  std::vector<std::string> Progress;
  // Each report is stored as the state's ordinal and the percentage, so "4:25" is state 4 at 25
  // percent. This lets one list check the order of states and the percentages together.
  Table->SetOnUpdateProgress([&](TCairnDesignTable& Sender, int32_t Percent, TUpdateState State) {
    EXPECT_EQ(&Sender, Table.get());
    Progress.push_back(std::to_string(State) + ":" + std::to_string(Percent));
  });
  // One warning for the field, though two of its values do not convert.
  Prompt.Expect(pkWarning, "Error trying to put field: Qty\r\ninto field: Qty\r\n for table: Work");
  EXPECT_TRUE(Table->UpdateTable());

  EXPECT_TRUE(Table->CompareStructure());
  // Qty '12' becomes 12, while 'x' and 'y' become null without losing their rows. Flag 0 gives
  // False, and both 5 and -1 give True. Active True gives 1 and False gives 0. Nulls stay null,
  // Code takes the OldCode values, and Extra is null throughout.
  EXPECT_EQ(Rows(*Table), (std::vector<std::string>{
                              "1|Ann|12|False|1|note one|1.25|A1|-",
                              "2|Bob|-|True|0|-|2.5|B2|-",
                              "3|Cy|-|True|-|n3|-|-|-",
                              "4|Dee|-|-|-|-|-|-|-",
                          }));
  const std::vector<TDsnFieldMap>& Maps = Table->FieldMaps();
  // The maps follow the order of the new design and leave out fields without a source: nine fields
  // less Extra makes eight, with Code last at index 7.
  ASSERT_EQ(Maps.size(), 8u) << "Extra starts empty";
  EXPECT_EQ(Maps[1].NewFieldName, "NAME");
  EXPECT_EQ(Maps[1].OldFieldName, "Name");
  EXPECT_EQ(Maps[7].NewFieldName, "Code");
  EXPECT_EQ(Maps[7].OldFieldName, "OldCode");
  EXPECT_EQ(Maps[7].OldFieldType, ftString);
  EXPECT_EQ(Maps[3].NewFieldType, ftBoolean);
  EXPECT_EQ(Maps[3].OldFieldType, ftSmallint);
  // usInitializing, the copy, the copy's indexes (three: 33, 67, 100), the swap, done.
  EXPECT_EQ(Progress, (std::vector<std::string>{"3:0", "4:0", "4:25", "4:50", "4:75", "4:100",
                                                "2:0", "2:33", "2:67", "2:100", "5:0", "0:0"}));
  EXPECT_TRUE(DsnFiles().empty()) << "neither the copy nor the old table is left";
  // The indexes are the design's: the unique primary key refuses a second row 1.
  EXPECT_THROW(Run("insert into Work (ID) values (1)"), std::exception);
  EXPECT_FALSE(Table->Active());
}

TEST_F(DesignTable, AnEmptyTableReportsNoCopyPercentage) {
  auto Table = NewDesign();
  FirstDesign(*Table);
  Table->MakeTable();
  SecondDesign(*Table);
  std::vector<std::string> Inserting;
  Table->SetOnUpdateProgress([&](TCairnDesignTable&, int32_t Percent, TUpdateState State) {
    // Only the copying state is recorded. Without rows there is just its opening report of 0, and
    // no conversion warning is expected because there is no Qty value to convert.
    if (State == usInserting) Inserting.push_back(std::to_string(Percent));
  });
  EXPECT_TRUE(Table->UpdateTable());
  EXPECT_EQ(Inserting, (std::vector<std::string>{"0"}));
  EXPECT_TRUE(Table->CompareStructure());
}

TEST_F(DesignTable, BooleansAndIntegersBothWays) {
  auto Made = NewDesign();
  Made->DsnFields().Add("A", ftInteger);
  Made->DsnFields().Add("B", ftBoolean);
  Made->MakeTable();
  // Integer to boolean turns 0 into False and any other value, here -7, into True. Boolean to
  // integer gives 1 for True and 0 for False.
  Run("insert into Work (A, B) values (0, True)");
  Run("insert into Work (A, B) values (-7, False)");
  auto Table = NewDesign();
  Table->DsnFields().Add("A", ftBoolean);
  Table->DsnFields().Add("B", ftSmallint);
  ASSERT_TRUE(Table->UpdateTable());
  EXPECT_EQ(Rows(*Table), (std::vector<std::string>{"False|1", "True|0"}));
}

TEST_F(DesignTable, ALeftoverCopyIsMovedAside) {
  auto Made = MakeWorkTable();
  // This table occupies the name that the restructure needs for its own copy. Its row 'kept' makes
  // it possible to tell later that it was renamed and not overwritten.
  auto Leftover = NewDesign("DsnTemp.DAT");
  Leftover->DsnFields().Add("Old", ftString, 5);
  Leftover->MakeTable();
  Run("insert into DsnTemp (Old) values ('kept')");
  auto Table = NewDesign();
  SecondDesign(*Table);
  Prompt.Expect(pkWarning, "Error trying to put field: Qty\r\ninto field: Qty\r\n for table: Work");
  EXPECT_TRUE(Table->UpdateTable());
  auto Aside = PlainTable("DsnTemp.20261214_103000.DAT");
  EXPECT_EQ(Rows(*Aside), (std::vector<std::string>{"kept"}));
  // The new copy was also called DsnTemp for a while, but the swap gave it the name Work, so
  // nothing of that name remains.
  EXPECT_FALSE(PlainTable("DsnTemp")->Exists());
  EXPECT_EQ(Rows(*Table).size(), 3u);
}

TEST_F(DesignTable, AnIndexOnAMissingFieldStopsBeforeTheTableIsTouched) {
  auto Made = MakeWorkTable();
  auto Table = NewDesign();
  SecondDesign(*Table);
  // Dropped exists in the table on disk but not in the new design, so the error shows that index
  // fields are checked against the new fields.
  Table->DsnIndexes().Add("ByGone", "Dropped", {});
  std::vector<TUpdateState> States;
  Table->SetOnUpdateProgress(
      [&](TCairnDesignTable&, int32_t, TUpdateState State) { States.push_back(State); });
  try {
    Table->UpdateTable();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(
        E.what(),
        "Unable to locate field: Dropped\r\n from index: BYGONE\r\n in table: DesignTableWork");
  }
  // usDone is reported even though the call raises, so a progress display can rely on it to
  // finish. usError does not appear when the design is refused this early.
  EXPECT_EQ(States, (std::vector<TUpdateState>{usInitializing, usDone}));
  EXPECT_TRUE(DsnFiles().empty());
  FirstDesign(*Table);
  EXPECT_TRUE(Table->CompareStructure()) << "the table is as it was";
}

// Rows written by another workstation during the copy would be lost: the restructure waits until
// nobody else has the table open.
TEST_F(DesignTable, ATableInUseElsewhereIsNotRestructured) {
  auto Made = MakeWorkTable();
  // Holder keeps Work open as a second user would, so UpdateTable gives up with an exception until
  // Holder is closed below.
  testing::TOtherWorkstation Other(DataDirectory, TempDirectory, "Work");
  TCairnTable& Holder = Other.Holder;

  auto Table = NewDesign();
  SecondDesign(*Table);
  // The exception text is general and omits the cause, so the log is captured around the call to
  // see that the cause was recorded.
  SetLogCapture(true);
  try {
    Table->UpdateTable();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Error while trying to set Active to True for DesignTableWork");
  }
  const std::vector<std::string> Log = TakeCapturedLog();
  SetLogCapture(false);
  EXPECT_FALSE(Log.empty()) << "the engine's reason is logged";
  EXPECT_TRUE(DsnFiles().empty()) << "nothing was written";
  // The failed attempt must not leave the component in exclusive mode, since it goes on being used
  // after the error.
  EXPECT_FALSE(Table->Exclusive());
  Holder.Close();
  FirstDesign(*Table);
  EXPECT_TRUE(Table->CompareStructure());
  EXPECT_EQ(Rows(*Table).size(), 3u);
}

// The old table is renamed aside before the copy takes its name, and deleted only after: a swap
// that cannot be made leaves the table of the old name with every row.
TEST_F(DesignTable, AFailedSwapLeavesTheOldTable) {
  auto Made = MakeWorkTable();
  // This is the exact name under which the old Work table would be set aside at the fixed time.
  // With the name taken, copying and indexing succeed and only the swap fails.
  auto Taken = NewDesign("DsnOld.20261214_103000.DAT");
  Taken->DsnFields().Add("X", ftInteger);
  Taken->MakeTable();
  auto Table = NewDesign();
  SecondDesign(*Table);
  std::vector<TUpdateState> States;
  Table->SetOnUpdateProgress([&](TCairnDesignTable&, int32_t, TUpdateState State) {
    // Copying and indexing report several percentages each, so repeats of the same state are
    // merged to leave just the sequence of states.
    if (States.empty() || States.back() != State) States.push_back(State);
  });
  Prompt.Expect(pkWarning, "Error trying to put field: Qty\r\ninto field: Qty\r\n for table: Work");
  try {
    Table->UpdateTable();
    FAIL();
  } catch (const Exception& E) {
    EXPECT_STREQ(E.what(), "Unable to rename \"DsnTemp\" table to: Work");
  }
  // A failure during the swap reports usError before the closing usDone.
  EXPECT_EQ(States, (std::vector<TUpdateState>{usInitializing, usInserting, usIndexing, usRenaming,
                                               usError, usDone}));
  FirstDesign(*Table);
  EXPECT_TRUE(Table->CompareStructure());
  EXPECT_EQ(Rows(*Table).size(), 3u);
  EXPECT_TRUE(PlainTable("DsnTemp")->Exists()) << "the copy stays for the next restructure";
}

TEST_F(DesignTable, ListingsAndThePrintedStructure) {
  auto Table = MakeWorkTable();
  // Each field is written as name, type and size, ended by a semicolon. The size is left out for
  // types that have none, so ID gives "ID,Integer;" and Name gives "Name,String,20;".
  EXPECT_EQ(Table->DsnFields().CompactListing(),
            "ID,Integer;Name,String,20;Qty,String,10;Flag,SmallInt;Active,Boolean;Notes,Memo;"
            "Amount,Currency;OldCode,String,6;Dropped,Integer;");
  TScriptedFileDialogs Dialogs;
  const std::string Path = Root.path().toStdString() + "/Work.txt";
  // Only one answer is supplied, so the second PrintStructure at the end of the test finds none
  // and counts as cancelled.
  Dialogs.Answer(Path);
  Prompt.Expect(pkInformation, Path + " was created.");
  Table->PrintStructure(Dialogs);
  // Binary mode keeps the \r\n line ends as they were written, so the comparison covers them on
  // every platform.
  std::ifstream In(Path, std::ios::binary);
  std::stringstream Text;
  Text << In.rdbuf();
  // Columns are padded with blanks and sizes are right-aligned, so the blanks count in the
  // comparison. Types without a size print 0 here, and index options appear in short form: primary
  // and unique together become [Primary, Uniq].
  EXPECT_EQ(Text.str(),
            "12/14/2026 10:30:00 AM\r\n"
            "\r\n"
            "DsnDesignTable Structure for Table: Work\r\n"
            "\r\n"
            " #  Name                 Type             Size\r\n"
            "--- ----                 ----             ----\r\n"
            "  1 ID                   Integer             0\r\n"
            "  2 Name                 String             20\r\n"
            "  3 Qty                  String             10\r\n"
            "  4 Flag                 SmallInt            0\r\n"
            "  5 Active               Boolean             0\r\n"
            "  6 Notes                Memo                0\r\n"
            "  7 Amount               Currency            0\r\n"
            "  8 OldCode              String              6\r\n"
            "  9 Dropped              Integer             0\r\n"
            "\r\n"
            "\r\n"
            "- INDEXES -\r\n"
            "Name                 Options         Fields    \r\n"
            "----                 -------         ----------\r\n"
            "<Primary>            [Primary, Uniq] ID\r\n"
            "BYNAME               [Case]          Name\r\n");
  EXPECT_EQ(Dialogs.Asked(),
            (std::vector<std::string>{"save Text files (*.txt)|*.txt|All files (*.*)|*.*"}));
  // A cancelled dialog writes nothing and tells nothing.
  Table->PrintStructure(Dialogs);
}

TEST_F(DesignTable, ExtractStructureReadsTheTableBack) {
  auto Made = MakeWorkTable();
  auto Table = NewDesign();
  // This field is not in the table on disk. It must be gone after ExtractStructure, which shows
  // that the definitions are replaced and not added to.
  Table->DsnFields().Add("Only", ftDate);
  Table->ExtractStructure();
  EXPECT_EQ(Table->DsnFields().CompactListing(), Made->DsnFields().CompactListing());
  ASSERT_EQ(Table->DsnIndexes().Count(), 2);
  EXPECT_EQ(Table->DsnIndexes().GetItem(0).DsnIndexName(), "<Primary>");
  EXPECT_EQ(Table->DsnIndexes().GetItem(1).DsnIndexName(), "BYNAME");
  EXPECT_TRUE(Table->CompareStructure());
}

}  // namespace
}  // namespace bv
