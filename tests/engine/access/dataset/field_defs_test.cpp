// Field and index definitions: the collections, their notices, lookups and copies.

#include <gtest/gtest.h>

#include "engine/access/dataset/db_errors.h"
#include "test_dataset_helpers.h"

namespace cairn::test {
namespace {

// A dataset that counts the definition changes it is told about.
class TDefsDataSet : public TTestDataSet {
 public:
  // The name "Defs" is what the error messages in these tests begin with.
  TDefsDataSet() : TTestDataSet(std::make_shared<TTestTable>(), "Defs") {}
  int32_t FieldDefChanges = 0;
  int32_t IndexDefChanges = 0;
  int32_t IndexUpdates = 0;
  TIndexDefs Indexes{this};

 protected:
  // The address decides the counter: whatever is not the Indexes member counts as a field
  // definition change, even a separate collection built on this dataset.
  void DefChanged(TDefCollection& Defs) override {
    ++(&Defs == &Indexes ? IndexDefChanges : FieldDefChanges);
  }
  // Replaces the refresh of the index definitions with a counter, so the items a test adds by hand
  // stay as they are.
  void UpdateIndexDefs() override { ++IndexUpdates; }
};

TEST(FieldDefs, AddNumbersAndTypesTheirItems) {
  TDefsDataSet DS;
  TFieldDefs& Defs = DS.FieldDefs();
  TFieldDef* Name = Defs.Add("Name", ftString, 40, true);
  TFieldDef* Price = Defs.Add("Price", ftBCD);
  EXPECT_EQ(Defs.Count(), 2);
  EXPECT_EQ(Name->FieldNo(), 1);
  EXPECT_EQ(Price->FieldNo(), 2);
  EXPECT_EQ(Name->Size(), 40);
  EXPECT_TRUE(Name->Required());
  EXPECT_TRUE(Name->Attributes().Contains(faRequired));
  EXPECT_EQ(Price->Size(), 0);  // Add keeps the size given
  EXPECT_EQ(Defs.Find("NAME"), Name);
  EXPECT_EQ(Name->DisplayName(), "Name");
  // An item without a name shows its class name instead.
  EXPECT_EQ(Defs.AddFieldDef()->DisplayName(), "TFieldDef");
  EXPECT_EQ(ErrorOf([&] { Defs.Find("Nope"); }), "Defs: Field 'Nope' not found");
  EXPECT_EQ(ErrorOf([&] { Defs.Add("", ftString); }), "Defs: Field name missing");
  EXPECT_EQ(ErrorOf([&] { Defs.Add("name", ftInteger); }), "Duplicate name 'name' in TFieldDefs");
  // Two named items and the unnamed one make 3: the two refused Add calls leave no half-made item
  // behind.
  EXPECT_EQ(Defs.Count(), 3);
}

TEST(FieldDefs, SettingTheTypeResetsTheSize) {
  TDefsDataSet DS;
  TFieldDef* Def = DS.FieldDefs().AddFieldDef();
  // A size set before the type is lost: 40 becomes the text default of 20. The order has to be
  // type first, then size, as the next steps show.
  Def->SetSize(40);
  Def->SetDataType(ftString);
  EXPECT_EQ(Def->Size(), 20);
  Def->SetSize(40);
  EXPECT_EQ(Def->Size(), 40);
  Def->SetDataType(ftGuid);
  // A GUID in text form takes 38 characters: 32 hex digits, 4 hyphens and 2 braces.
  EXPECT_EQ(Def->Size(), 38);
  Def->SetDataType(ftInteger);
  EXPECT_EQ(Def->Size(), 0);
  Def->SetRequired(true);
  Def->SetRequired(false);
  // Required is kept as a member of the attribute set, so turning it off again must leave the set
  // empty.
  EXPECT_TRUE(Def->Attributes().Empty());
}

TEST(FieldDefs, ChangesAreReportedOncePerUpdateBracket) {
  TDefsDataSet DS;
  int32_t OnUpdate = 0;
  DS.FieldDefs().SetOnUpdate([&](TDefCollection&) { ++OnUpdate; });
  DS.FieldDefs().Add("A", ftInteger);  // one bracket inside Add
  EXPECT_EQ(DS.FieldDefChanges, 1);
  // The add, the size change and the delete inside this bracket are held back and reported as one
  // change at EndUpdate, taking the count from 1 to 2.
  DS.FieldDefs().BeginUpdate();
  DS.FieldDefs().Add("B", ftInteger);
  DS.FieldDefs()[0]->SetSize(0);
  DS.FieldDefs().Delete(1);
  EXPECT_EQ(DS.FieldDefChanges, 1);
  DS.FieldDefs().EndUpdate();
  EXPECT_EQ(DS.FieldDefChanges, 2);
  DS.FieldDefs()[0]->SetDataType(ftFloat);
  EXPECT_EQ(DS.FieldDefChanges, 3);
  // The OnUpdate handler keeps step with the dataset's notice: one call for the first Add, one for
  // the bracket, one for the type change.
  EXPECT_EQ(OnUpdate, 3);
  EXPECT_EQ(DS.IndexDefChanges, 0);
}

TEST(FieldDefs, AssignCopiesAndCreateFieldMakesTheField) {
  TDefsDataSet DS;
  DS.FieldDefs().Add("Code", ftFixedChar, 3);
  TFieldDef* Hidden = DS.FieldDefs().Add("Secret", ftInteger);
  Hidden->SetAttributes({faHiddenCol, faReadonly});
  TDefsDataSet Copy;
  Copy.FieldDefs().Assign(DS.FieldDefs());
  ASSERT_EQ(Copy.FieldDefs().Count(), 2);
  EXPECT_EQ(Copy.FieldDefs()[0]->DataType(), ftFixedChar);
  EXPECT_EQ(Copy.FieldDefs()[0]->Size(), 3);
  EXPECT_EQ(Copy.FieldDefs()[1]->Attributes(), (TFieldAttributes{faHiddenCol, faReadonly}));
  // This fixes the raw bits of the set, 1 | 2 = 3, as well as its members.
  EXPECT_EQ(Copy.FieldDefs()[1]->Attributes().Bits(), 1 | 2);
  // Copying two definitions with their sizes and attributes still reaches the dataset as a single
  // change.
  EXPECT_EQ(Copy.FieldDefChanges, 1);

  TField* Code = DS.FieldDefs()[0]->CreateField();
  EXPECT_EQ(Code->FieldName(), "Code");
  EXPECT_EQ(Code->DataType(), ftFixedChar);
  EXPECT_EQ(Code->Size(), 3);
  // The second argument overrides the definition's name, while the read-only attribute is still
  // carried over to the field.
  TField* Renamed = Hidden->CreateField(nullptr, "Other");
  EXPECT_EQ(Renamed->FieldName(), "Other");
  EXPECT_TRUE(Renamed->ReadOnly());
  // Fields made from a definition join the definition's dataset at once, without an Open.
  EXPECT_EQ(DS.FieldCount(), 2);
  TFieldDef* Odd = DS.FieldDefs().Add("Odd", ftADT);
  // This type has no field class, so CreateField raises an error rather than handing back a null
  // field.
  EXPECT_EQ(Odd->FieldClass(), nullptr);
  EXPECT_EQ(ErrorOf([&] { Odd->CreateField(); }), "Field 'Odd' is of an unknown type");
  TIndexDefs Indexes(&DS);
  EXPECT_EQ(ErrorOf([&] { Indexes.AddIndexDef()->Assign(*Odd); }),
            "Cannot assign a TFieldDef to a TIndexDef");
}

TEST(FieldDefs, HiddenColumnsGetNoDefaultField) {
  auto Table = std::make_shared<TTestTable>();
  Table->AddColumn("Shown", ftInteger);
  Table->AddColumn("Hidden", ftInteger);
  class THiding : public TTestDataSet {
   public:
    using TTestDataSet::TTestDataSet;

   protected:
    void InternalInitFieldDefs() override {
      // The base call has to come first: it builds the definitions from the table's columns, and
      // only then is there an item 1 to mark as hidden.
      TTestDataSet::InternalInitFieldDefs();
      FieldDefs()[1]->SetAttributes({faHiddenCol});
    }
  } DS(Table);
  DS.Open();
  EXPECT_EQ(DS.FieldCount(), 1);
  // Hiding a column holds back only its field; the definition stays in the list.
  EXPECT_EQ(DS.FieldDefs().Count(), 2);
}

TEST(IndexDefs, AddFindAndOptions) {
  TDefsDataSet DS;
  TIndexDefs& I = DS.Indexes;
  // An index may have an empty name, unlike a field definition, whose Add refuses one.
  TIndexDef* Primary = I.Add("", "ID", {ixPrimary, ixUnique});
  TIndexDef* ByName = I.Add("ByName", "Name;City", {ixCaseInsensitive});
  EXPECT_EQ(I.Find("byname"), ByName);
  EXPECT_EQ(Primary->Options().Bits(), 1 | 2);
  EXPECT_EQ(ErrorOf([&] { I.Add("BYNAME", "X", {}); }), "Defs: Duplicate index name 'BYNAME'");
  EXPECT_EQ(ErrorOf([&] { I.Find("Nope"); }), "Defs: Index 'Nope' not found");
  EXPECT_EQ(I.Count(), 2);
  // Naming descending fields also turns on ixDescending; the caller does not set the option.
  ByName->SetDescFields("City");
  EXPECT_TRUE(ByName->Options().Contains(ixDescending));
  // With ixExpression the second argument is stored as the expression, and Fields reads as empty.
  // Setting Fields later drops the option again.
  TIndexDef* Expr = I.Add("ByUpper", "UPPER(Name)", {ixExpression});
  EXPECT_EQ(Expr->Fields(), "");
  EXPECT_EQ(Expr->Expression(), "UPPER(Name)");
  Expr->SetFields("Name");
  EXPECT_FALSE(Expr->Options().Contains(ixExpression));
  EXPECT_EQ(Expr->Fields(), "Name");
  // Three successful Add calls, SetDescFields and SetFields make five. The refused duplicate
  // reports nothing.
  EXPECT_EQ(DS.IndexDefChanges, 5);
}

TEST(IndexDefs, TheIndexForFieldsIsAnExactMatchElseAPrefixOfWholeFields) {
  TDefsDataSet DS;
  TIndexDefs& I = DS.Indexes;
  // This index comes before "Name;City" on purpose: a search comparing bare characters would take
  // "Names" as a match for "name" and stop here.
  I.Add("ByNames", "Names", {});
  I.Add("ByNameCity", "Name;City", {});
  // The text given here becomes an expression, so this index is no match for "Name" although the
  // words agree.
  I.Add("ByExpr", "Name", {ixExpression});
  I.Add("ByCity", "CITY", {ixCaseInsensitive});
  EXPECT_EQ(I.GetIndexForFields("name", false)->Name(), "ByNameCity");
  EXPECT_EQ(I.GetIndexForFields("Names", false)->Name(), "ByNames");
  EXPECT_EQ(I.GetIndexForFields("name;city", false)->Name(), "ByNameCity");
  EXPECT_EQ(I.GetIndexForFields("City", false)->Name(), "ByCity");
  // With true only case-insensitive indexes qualify, so "Name;City" is passed over. With false,
  // either kind will do, as the search that found ByCity shows.
  EXPECT_EQ(I.GetIndexForFields("Name", true), nullptr);
  EXPECT_EQ(I.GetIndexForFields("City", true)->Name(), "ByCity");
  EXPECT_EQ(I.GetIndexForFields("Nam", false), nullptr);
  // FindIndexForFields raises an error where GetIndexForFields returns null. It is also the eighth
  // search counted below, after seven of the other kind.
  EXPECT_EQ(ErrorOf([&] { I.FindIndexForFields("Zip"); }), "Defs: No index for fields 'Zip'");
  EXPECT_GE(DS.IndexUpdates, 8);  // each search brings the collection up to date first
}

TEST(IndexDefs, AssignCopiesEverything) {
  TDefsDataSet DS;
  TIndexDef* Source = DS.Indexes.Add("ByName", "Name", {ixUnique});
  // This call and the next each add their option to the ixUnique given at the start, which is why
  // the copy is expected to hold three options.
  Source->SetDescFields("Name");
  Source->SetCaseInsFields("Name");
  TIndexDefs Copy(&DS);
  Copy.Assign(DS.Indexes);
  ASSERT_EQ(Copy.Count(), 1);
  EXPECT_EQ(Copy[0]->Name(), "ByName");
  EXPECT_EQ(Copy[0]->Options(), (TIndexOptions{ixUnique, ixDescending, ixCaseInsensitive}));
  EXPECT_EQ(Copy[0]->DescFields(), "Name");
  EXPECT_EQ(Copy[0]->CaseInsFields(), "Name");
}

// A definition collection of a data-access component's own, with richer items that fill the
// framework's definitions.
class TRichFieldDef : public TNamedItem {
 public:
  TFieldType Type = ftUnknown;
  std::string Description;
  std::string ClassName() const override { return "TRichFieldDef"; }
  // The source fills the destination. Only a TFieldDef is handled here; other destinations go to
  // the base class, which has no conversion for them. SetDataType also gives the target the
  // default size of its type.
  void AssignTo(TCollectionItem& Dest) const override {
    auto* Def = dynamic_cast<TFieldDef*>(&Dest);
    if (!Def) return TNamedItem::AssignTo(Dest);
    Def->SetName(Name());
    Def->SetDataType(Type);
  }
};

class TRichFieldDefs : public TDefCollection {
 public:
  using TDefCollection::TDefCollection;
  TRichFieldDef* Add(std::string_view Name, TFieldType Type) {
    // The cast holds because CreateItem below makes nothing but TRichFieldDef items.
    auto* Def = static_cast<TRichFieldDef*>(TCollection::Add());
    Def->SetName(Name);
    Def->Type = Type;
    return Def;
  }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TRichFieldDef>();
  }
};

TEST(FieldDefs, ItemsOfAnotherCollectionCanFillFrameworkDefinitions) {
  TDefsDataSet DS;
  TRichFieldDefs Rich(&DS);
  TRichFieldDef* Code = Rich.Add("Code", ftString);
  EXPECT_EQ(Rich.DataSet(), &DS);
  // Adding the item and naming it are reported one by one, as no update bracket encloses them.
  // Type is a plain member and reports nothing.
  EXPECT_EQ(DS.FieldDefChanges, 2);  // the rich collection reports to the same dataset
  TFieldDef* Def = DS.FieldDefs().AddFieldDef();
  Def->Assign(*Code);
  EXPECT_EQ(Def->Name(), "Code");
  EXPECT_EQ(Def->DataType(), ftString);
  EXPECT_EQ(Def->Size(), 20);
  // The conversion works in one direction only: a TFieldDef does not know how to fill the richer
  // item.
  EXPECT_EQ(ErrorOf([&] { Code->Assign(*Def); }), "Cannot assign a TFieldDef to a TRichFieldDef");
  EXPECT_EQ(Rich.Find("CODE"), Code);
  EXPECT_EQ(Rich.IndexOf("none"), -1);
  TStringList Names;
  Rich.GetItemNames(Names);
  EXPECT_EQ(Names.Count(), 1);
  EXPECT_EQ(Names[0], "Code");
}

}  // namespace
}  // namespace cairn::test
