// The table's field and index definitions: the engine's extra attributes, the size rule, the
// owner check and the index choice for a field list.

#include "engine/access/field_defs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/access/dataset/db_errors.h"

namespace cairn::testing {
namespace {

// Checks the collections of field and index definitions: what they accept, what they refuse and
// how they copy to and from the framework's own definitions. A stub dataset owns them, so no table
// or file is involved. This helper runs a call and returns the message of the EDatabaseError it
// raises, or "(none)", which lets accepted and refused calls be compared as text. Other exception
// types pass through it.
std::string DefsErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EDatabaseError& E) {
    return E.Message();
  }
  return "(none)";
}

// The least dataset that can own definitions: structure only, no records.
class TDefsOwnerDataSet : public TDataSet, public TCairnDefsOwner {
 public:
  TDataSet& DefsDataSet() override { return *this; }
  // Counts the refreshes, so a test can tell that index lookups ask the owner for current
  // definitions.
  void UpdateIndexDefs() override { ++IndexUpdates; }
  int32_t IndexUpdates = 0;

 protected:
  // The overrides from here on let the class be instantiated. They do nothing or report no data,
  // such as grEOF for a record.
  uint8_t* AllocRecordBuffer() override { return nullptr; }
  void FreeRecordBuffer(uint8_t*&) override {}
  TGetResult GetRecord(uint8_t*, TGetMode, bool) override { return grEOF; }
  void InternalInitRecord(uint8_t*) override {}
  void InternalOpen() override {}
  void InternalClose() override {}
  bool IsCursorOpen() override { return false; }
  void InternalInitFieldDefs() override {}
  void InternalFirst() override {}
  void InternalLast() override {}
  void InternalGotoBookmark(const uint8_t*) override {}
  void InternalSetToRecord(uint8_t*) override {}
  void InternalDelete() override {}
  void InternalAddRecord(uint8_t*, bool) override {}
  void GetBookmarkData(const uint8_t*, uint8_t*) override {}
  void SetBookmarkData(uint8_t*, const uint8_t*) override {}
  TBookmarkFlag GetBookmarkFlag(const uint8_t*) override { return bfCurrent; }
  void SetBookmarkFlag(uint8_t*, TBookmarkFlag) override {}
  bool GetFieldData(TField*, void*) override { return false; }
  void SetFieldData(TField*, const void*) override {}
};

class CairnDefsTest : public ::testing::Test {
 protected:
  // Declared first because both collections take its address: it is built before them and
  // destroyed after them.
  TDefsOwnerDataSet FTable;
  TCairnFieldDefs FFields{&FTable};
  TCairnIndexDefs FIndexes{&FTable};
};

TEST_F(CairnDefsTest, OnlyATableOwnsDefinitions) {
  TComponent Plain;
  // The owner has to be a TCairnDefsOwner. A component that is not one and a null pointer fail in
  // the same way.
  EXPECT_THROW(TCairnFieldDefs{&Plain}, EInvalidCast);
  EXPECT_THROW(TCairnIndexDefs{nullptr}, EInvalidCast);
  EXPECT_EQ(FFields.DataSet(), &FTable);
  // The cast picks the second base of the stub, whose address may differ from that of the object
  // itself.
  EXPECT_EQ(&FIndexes.Owner(), static_cast<TCairnDefsOwner*>(&FTable));
}

TEST_F(CairnDefsTest, FieldDefinitionsCarryTheEngineAttributes) {
  TCairnFieldDef* Def =
      FFields.Add(7, "Price", ftBCD, 4, true, "1.5", "0", "1000", "Unit price", fcUpperCase, 6);
  EXPECT_EQ(Def->FieldNo(), 7);
  EXPECT_EQ(Def->Size(), 4);
  EXPECT_TRUE(Def->Required());
  EXPECT_EQ(Def->DefaultValue(), "1.5");
  EXPECT_EQ(Def->MinValue(), "0");
  EXPECT_EQ(Def->MaxValue(), "1000");
  EXPECT_EQ(Def->Description(), "Unit price");
  EXPECT_EQ(Def->CharCase(), fcUpperCase);
  EXPECT_EQ(Def->Compression(), 6);
  EXPECT_EQ(FFields.Find("PRICE"), Def);
  // The short form of Add leaves the field number at 0.
  EXPECT_EQ(FFields.Add("Name", ftString)->FieldNo(), 0);
  // Inserting at 0 moves the price definition from index 0 to 1.
  TCairnFieldDef* First = FFields.Insert(0, "Id", ftAutoInc);
  EXPECT_EQ(First->Index(), 0);
  EXPECT_EQ(FFields.FieldDefs(1), Def);

  // A copy into the framework's definitions and back: the extra attributes stay on this side.
  TFieldDef* Framework = FTable.FieldDefs().AddFieldDef();
  Def->AssignTo(*Framework);
  EXPECT_EQ(Framework->Name(), "Price");
  EXPECT_EQ(Framework->FieldNo(), 7);
  EXPECT_EQ(Framework->Size(), 4);
  EXPECT_TRUE(Framework->Required());
  TCairnFieldDef* Copy = FFields.AddFieldDef();
  // Set before the copy, so that the check below shows Assign leaving alone what a framework
  // definition does not carry.
  Copy->SetDescription("kept");
  Copy->Assign(*Framework);
  EXPECT_EQ(Copy->Name(), "Price");
  EXPECT_EQ(Copy->Description(), "kept");
  FFields.Delete(Copy->Index());
  TCairnFieldDef* Full = FFields.AddFieldDef();
  // Between two engine definitions the extra attributes are copied as well.
  Full->Assign(*Def);
  EXPECT_EQ(Full->MaxValue(), "1000");
  EXPECT_EQ(Full->CharCase(), fcUpperCase);
  EXPECT_EQ(Full->Compression(), 6);
}

TEST_F(CairnDefsTest, SizeRules) {
  // Limits are tried from both sides: a string takes 1 to 512, so 0 and 513 fail, and a BCD field
  // takes 0 to 32, so 33 fails. An integer accepts 0 but not its own width of 4. Adding 128 to the
  // string type's value still passes with size 20.
  struct TCase {
    TFieldType Type;
    int32_t Size;
    bool Valid;
  } Cases[] = {{ftString, 1, true},
               {ftString, 512, true},
               {ftString, 513, false},
               {ftString, 0, false},
               {ftGuid, 38, true},
               {ftBCD, 0, true},
               {ftBCD, 32, true},
               {ftBCD, 33, false},
               {ftInteger, 0, true},
               {ftInteger, 4, false},
               {ftMemo, 1, false},
               {ftBytes, 0x10010, true},
               {TFieldType(128 + ftString), 20, true}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(FieldTypeName(C.Type)) + " " + std::to_string(C.Size));
    EXPECT_EQ(DefsErrorOf([&] { CheckCairnFieldDefSize(C.Type, C.Size); }),
              C.Valid ? "(none)" : "Invalid field size");
  }
}

TEST_F(CairnDefsTest, AddChecksOnlyNonZeroSizesAndFailsWithoutTrace) {
  // Size 0 is let through by Add, although the size check itself refuses it for a string.
  EXPECT_EQ(FFields.Add("Text", ftString, 0)->Size(), 0);
  EXPECT_EQ(FFields.Add("Amount", ftBCD, 4)->Size(), 4);
  EXPECT_EQ(DefsErrorOf([&] { FFields.Add("Count", ftInteger, 4); }), "Invalid field size");
  EXPECT_EQ(DefsErrorOf([&] { FFields.Add("", ftInteger); }), "Field name missing");
  // Names are compared ignoring case, so "text" collides with "Text".
  EXPECT_EQ(DefsErrorOf([&] { FFields.Insert(0, "text", ftInteger); }),
            "Duplicate name 'text' in TCairnFieldDefs");
  // The three failed calls must leave nothing behind, so the two good definitions are all there
  // is.
  EXPECT_EQ(FFields.Count(), 2);
  EXPECT_EQ(DefsErrorOf([&] { FFields.Find("Count"); }), "Field 'Count' not found");

  // Create stores the size unchanged and checks it first, so a string of size 0 fails there.
  EXPECT_EQ(DefsErrorOf([&] {
              TCairnFieldDef::Create(FFields, "Zero", ftString, 0, false, {}, {}, {}, {},
                                     fcNoChange, 0, 0);
            }),
            "Invalid field size");
  EXPECT_EQ(FFields.Count(), 2);
  // The last argument becomes the field number, here 9.
  TCairnFieldDef* Made =
      TCairnFieldDef::Create(FFields, "Code", ftString, 3, true, {}, {}, {}, {}, fcNoChange, 0, 9);
  EXPECT_EQ(Made->Size(), 3);
  EXPECT_EQ(Made->FieldNo(), 9);
}

TEST_F(CairnDefsTest, TypeAndSizeSetters) {
  TCairnFieldDef* Def = FFields.AddFieldDef();
  Def->SetSize(40);
  // Setting the type replaces the size with the type's own, 20 for a string, so the 40 set before
  // is lost. Set the type first, then the size.
  Def->SetDataType(ftString);
  EXPECT_EQ(Def->Size(), 20);
  Def->SetSize(40);
  EXPECT_EQ(Def->Size(), 40);
  Def->SetDataType(ftInteger);
  EXPECT_EQ(DefsErrorOf([&] { Def->SetSize(4); }), "Invalid field size");
  EXPECT_EQ(Def->Size(), 4);  // stored before the check
  Def->SetRequired(true);
  EXPECT_TRUE(Def->Attributes().Contains(faRequired));
  Def->SetRequired(false);
  EXPECT_FALSE(Def->Required());
}

TEST_F(CairnDefsTest, IndexDefinitionOptions) {
  TCairnIndexDef* ByCity = FIndexes.Add("ByCity", "City;Name", {}, "Name", icFull, true);
  // No options were passed: the descending option follows from the descending field "Name".
  EXPECT_TRUE(ByCity->Options().Contains(ixDescending));
  EXPECT_EQ(ByCity->Compression(), icFull);
  EXPECT_TRUE(ByCity->NoKeyStatistics());
  TCairnIndexDef* ByZip = FIndexes.Add("ByZip", "Zip;Street", {});
  // It works the other way too. With no descending fields named, setting the option makes the
  // whole key "Zip;Street" descending.
  ByZip->SetOptions(TIndexOptions{ixDescending});
  EXPECT_EQ(ByZip->DescFields(), "Zip;Street");
  // Index names are unique regardless of case.
  EXPECT_EQ(DefsErrorOf([&] { FIndexes.Add("BYCITY", "City", {}); }),
            "Duplicate index name 'BYCITY'");
  EXPECT_EQ(DefsErrorOf([&] { FIndexes.Find("Nope"); }), "Index 'Nope' not found");

  TCairnIndexDef* Primary = FIndexes.Add("", "Id", TIndexOptions{ixPrimary, ixUnique});
  // A primary index may go without a name and is then shown as "<Primary>".
  EXPECT_EQ(Primary->DisplayName(), "<Primary>");
  EXPECT_EQ(ByCity->DisplayName(), "ByCity");

  // To the framework and back: compression and key statistics do not travel.
  TIndexDefs Framework(&FTable);
  TIndexDef* Plain = Framework.AddIndexDef();
  ByCity->AssignTo(*Plain);
  EXPECT_EQ(Plain->Fields(), "City;Name");
  EXPECT_EQ(Plain->DescFields(), "Name");
  TCairnIndexDef* Back = FIndexes.AddIndexDef();
  Back->Assign(*Plain);
  EXPECT_EQ(Back->FieldExpression(), "City;Name");
  // Back was filled from the framework copy, so it has the defaults and not the icFull and true of
  // ByCity.
  EXPECT_EQ(Back->Compression(), icNone);
  EXPECT_FALSE(Back->NoKeyStatistics());
}

TEST_F(CairnDefsTest, IndexForAFieldList) {
  // A decoy: "Names" begins with "Name" but is another field, so fields must be compared whole and
  // not as text prefixes.
  FIndexes.Add("ByNames", "Names", {});
  // Also passed over, although its text is exactly "Name": an expression index is no match for a
  // field list.
  TCairnIndexDef* Expr = FIndexes.Add("ByExpr", "Name", TIndexOptions{ixExpression});
  TCairnIndexDef* NameCity = FIndexes.Add("ByNameCity", "Name;City", {});
  // An index with more fields qualifies if it starts with the wanted ones, so "Name;City" serves
  // "name".
  EXPECT_EQ(FIndexes.GetIndexForFields("name", false), NameCity);
  // The second argument asks for a case-insensitive index, and none exists yet.
  EXPECT_EQ(FIndexes.GetIndexForFields("Name", true), nullptr);
  EXPECT_EQ(FIndexes.GetIndexForFields("Nam", false), nullptr);
  EXPECT_EQ(DefsErrorOf([&] { FIndexes.FindIndexForFields("City"); }),
            "No index for fields 'City'");
  TCairnIndexDef* Exact = FIndexes.Add("ByName", "NAME", TIndexOptions{ixCaseInsensitive});
  // The index on just this field wins over "Name;City", although it was added later.
  EXPECT_EQ(FIndexes.FindIndexForFields("Name"), Exact);
  EXPECT_EQ(FIndexes.GetIndexForFields("Name", true), Exact);
  EXPECT_NE(Expr, nullptr);
  EXPECT_GE(FTable.IndexUpdates, 5);  // every choice brings the collection up to date first
}

TEST_F(CairnDefsTest, NewItemsAreNamedAfterTheTableTheirClassAndTheirIdentifier) {
  // The table's name has to be set first, because generated names begin with it.
  FTable.SetName("Table1");
  EXPECT_EQ(FFields.AddFieldDef()->Name(), "Table1Cairn1");
  // The number comes from a running count and not from the position: an item inserted at 0 is
  // still the second one. The index collection counts from 1 by itself.
  EXPECT_EQ(FFields.InsertFieldDef(0)->Name(), "Table1Cairn2");
  EXPECT_EQ(FIndexes.AddIndexDef()->Name(), "Table1Cairn1");
  // A name given wins, and the unnamed primary index stays unnamed.
  EXPECT_EQ(FFields.Add("City", ftString, 30)->Name(), "City");
  TCairnIndexDef* Primary = FIndexes.Add("", "Id", TIndexOptions{ixPrimary});
  EXPECT_EQ(Primary->Name(), "");
  EXPECT_EQ(Primary->DisplayName(), "<Primary>");
}

}  // namespace
}  // namespace cairn::testing
