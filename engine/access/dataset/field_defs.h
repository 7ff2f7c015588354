#pragma once
// The structure a dataset reports or is given: field definitions (name, type, size, attributes,
// field number) and index definitions (name, key fields, options). Both collections belong to a
// dataset and tell it about every change outside their update brackets (DefChanged); each knows
// whether it mirrors the structure the dataset last reported (Updated).
//
// Attribute and option sets are stored as the bits the Parts give: attributes hidden column 1,
// read-only 2, required 4, link 8, unnamed 16, fixed length 32; index options primary 1,
// unique 2, descending 4, case-insensitive 8, expression 16, not maintained 32.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/access/dataset/collection.h"
#include "engine/access/dataset/component.h"
#include "engine/access/dataset/field_types.h"

namespace cairn {

class TField;
class TDataSet;
using TFieldClass = std::unique_ptr<TField> (*)();

enum TFieldAttribute : uint8_t { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TEnumSet<TFieldAttribute, uint8_t>;

enum TIndexOption : uint8_t {
  ixPrimary,
  ixUnique,
  ixDescending,
  ixCaseInsensitive,
  ixExpression,
  ixNonMaintained
};
using TIndexOptions = TEnumSet<TIndexOption, uint8_t>;

class TFieldDef : public TNamedItem {
 public:
  TFieldType DataType() const { return FDataType; }
  // Sets the type's default size too (DefaultFieldSize).
  void SetDataType(TFieldType Value);
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value);
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool Value);
  // The number given, else the position + 1.
  int32_t FieldNo() const { return FFieldNo > 0 ? FFieldNo : Index() + 1; }
  void SetFieldNo(int32_t Value) { FFieldNo = Value; }
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool Value);
  // The owning dataset's field class for the type; none outside a dataset's collection.
  TFieldClass FieldClass() const;
  // A new field of that class in DataSet (the owning dataset when none is given), named
  // FieldName or else the definition's name, with its size, required and read-only flags.
  // Raises "Field '%s' is of an unknown type" when the type has no class.
  TField* CreateField(TDataSet* DataSet = nullptr, std::string_view FieldName = {});
  void Assign(const TCollectionItem& Source) override;
  std::string ClassName() const override { return "TFieldDef"; }

 private:
  TFieldType FDataType = ftUnknown;
  int32_t FSize = 0;
  int32_t FPrecision = 0;
  int32_t FFieldNo = 0;
  TFieldAttributes FAttributes;
  bool FInternalCalcField = false;
};

class TFieldDefs : public TDefCollection {
 public:
  explicit TFieldDefs(TDataSet* DataSet) : TDefCollection(DataSet) {}

  // "Field name missing" for an empty name; the new item's number is its position + 1.
  TFieldDef* Add(std::string_view Name, TFieldType DataType, int32_t Size = 0,
                 bool Required = false);
  TFieldDef* AddFieldDef() { return static_cast<TFieldDef*>(TCollection::Add()); }
  // "Field '%s' not found" when absent.
  TFieldDef* Find(std::string_view Name) const;
  TFieldDef* operator[](int32_t Index) const { return static_cast<TFieldDef*>(Items(Index)); }
  // Brings the collection up to date with the dataset's structure.
  void Update();
  std::string ClassName() const override { return "TFieldDefs"; }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TFieldDef>(); }
};

class TIndexDef : public TNamedItem {
 public:
  // The ";"-separated key fields; empty for an expression index.
  std::string Fields() const {
    return FOptions.Contains(ixExpression) ? std::string() : FFieldExpression;
  }
  // Stores the list and makes the index a field index.
  void SetFields(std::string_view Value);
  // The key expression of an expression index; empty otherwise.
  std::string Expression() const {
    return FOptions.Contains(ixExpression) ? FFieldExpression : std::string();
  }
  void SetExpression(std::string_view Value);
  const std::string& FieldExpression() const { return FFieldExpression; }
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(std::string_view Value);
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(std::string_view Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);
  const std::string& Source() const { return FSource; }
  void SetSource(std::string_view Value);
  void Assign(const TCollectionItem& Source) override;
  std::string ClassName() const override { return "TIndexDef"; }

 private:
  std::string FFieldExpression;
  std::string FDescFields;
  std::string FCaseInsFields;
  std::string FSource;
  TIndexOptions FOptions;
};

// The choice GetIndexForFields makes among Count definitions (At(I) gives the I-th, which has
// Options() and FieldExpression()); nullptr for none.
template <class TAt>
auto ChooseIndexForFields(int32_t Count, TAt At, std::string_view Fields, bool CaseInsensitive)
    -> decltype(At(0)) {
  auto Eligible = [&](const auto* Def) {
    return !Def->Options().Contains(ixExpression) &&
           (!CaseInsensitive || Def->Options().Contains(ixCaseInsensitive));
  };
  for (int32_t I = 0; I < Count; ++I)
    if (Eligible(At(I)) && SameName(At(I)->FieldExpression(), Fields)) return At(I);
  for (int32_t I = 0; I < Count; ++I) {
    const std::string& List = At(I)->FieldExpression();
    if (!Eligible(At(I)) || List.size() < Fields.size()) continue;
    if (!SameName(std::string_view(List).substr(0, Fields.size()), Fields)) continue;
    if (List.size() == Fields.size() || List[Fields.size()] == ';') return At(I);
  }
  return nullptr;
}

class TIndexDefs : public TDefCollection {
 public:
  explicit TIndexDefs(TDataSet* DataSet) : TDefCollection(DataSet) {}

  // "Duplicate index name '%s'" for a name in use.
  TIndexDef* Add(std::string_view Name, std::string_view Fields, TIndexOptions Options);
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(TCollection::Add()); }
  // "Index '%s' not found" when absent.
  TIndexDef* Find(std::string_view Name) const;
  // GetIndexForFields, case-sensitive; "No index for fields '%s'" when none serves.
  TIndexDef* FindIndexForFields(std::string_view Fields);
  // After updating the collection: the first non-expression index (with the case-insensitive
  // option when asked) whose fields are Fields, else the first whose fields begin with Fields
  // followed by ";"; names compare without regard to case. None: nullptr.
  TIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive);
  TIndexDef* operator[](int32_t Index) const { return static_cast<TIndexDef*>(Items(Index)); }
  // Brings the collection up to date with the dataset's indexes (UpdateIndexDefs).
  void Update();
  std::string ClassName() const override { return "TIndexDefs"; }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TIndexDef>(); }
};

}  // namespace cairn
