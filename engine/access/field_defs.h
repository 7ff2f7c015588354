#pragma once
// The structure a table component creates, alters or reports: field and index definitions with
// what the engine stores beyond the framework's definitions (default, minimum and maximum
// expressions, description, character case and compression of a field; descending fields, key
// compression and key statistics of an index). The table owns both collections, fills them from
// the open table and turns them into engine definitions when it creates or alters one.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/field_defs.h"
#include "engine/storage/field_definition.h"
#include "engine/storage/index_page.h"

namespace cairn {

using TFieldCharCase = TCairnFieldCharCase;

// An object used as a class it is not (a definition collection given an owner that is no table).
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
  using Exception::Exception;
};

// What the definition collections need of the table that owns them: the dataset whose
// framework definitions they mirror. Only a table owns them; any other owner is refused.
class TCairnDefsOwner {
 public:
  virtual TDataSet& DefsDataSet() = 0;

 protected:
  ~TCairnDefsOwner() = default;
};

// Raises "Invalid field size" unless Size suits DataType: 1 to 512 for the string and byte
// types and GUID, 0 to 32 for BCD, 0 for every other type (the type taken modulo 128 and the
// size by its low 16 bits, as stored forms hold them).
void CheckCairnFieldDefSize(TFieldType DataType, int32_t Size);

class TCairnFieldDefs;

class TCairnFieldDef : public TNamedItem {
 public:
  // A new definition at the end of Owner: the size checked first, then everything stored as
  // given (no default size).
  static TCairnFieldDef* Create(TCairnFieldDefs& Owner, std::string_view Name, TFieldType DataType,
                                int32_t Size, bool Required, std::string_view DefaultValue,
                                std::string_view MinValue, std::string_view MaxValue,
                                std::string_view Description, TFieldCharCase CharCase,
                                uint8_t Compression, int32_t FieldNo);

  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  TFieldType DataType() const { return FDataType; }
  // Also sets the type's default size.
  void SetDataType(TFieldType Value);
  int32_t Size() const { return FSize; }
  // The size is stored before it is checked: a failing check leaves it in place.
  void SetSize(int32_t Value);
  const std::string& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(std::string_view Value) { FDefaultValue.assign(Value); }
  const std::string& MinValue() const { return FMinValue; }
  void SetMinValue(std::string_view Value) { FMinValue.assign(Value); }
  const std::string& MaxValue() const { return FMaxValue; }
  void SetMaxValue(std::string_view Value) { FMaxValue.assign(Value); }
  const std::string& Description() const { return FDescription; }
  void SetDescription(std::string_view Value) { FDescription.assign(Value); }
  TFieldCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TFieldCharCase Value) { FCharCase = Value; }
  uint8_t Compression() const { return FCompression; }
  void SetCompression(uint8_t Value) { FCompression = Value; }
  int32_t FieldNo() const { return FFieldNo; }
  void SetFieldNo(int32_t Value) { FFieldNo = Value; }
  bool Required() const { return FAttributes.Contains(faRequired); }
  void SetRequired(bool Value);

  // The owning dataset's field class for the type; none outside a TCairnFieldDefs.
  TFieldClass FieldClass() const;
  // A new field of that class in Owner (the owning dataset when none is given), named FieldName
  // or the definition's name. Raises "Field '%s' is of an unknown type" without a class.
  TField* CreateField(TDataSet* Owner = nullptr, std::string_view FieldName = {});

  void Assign(const TCollectionItem& Source) override;
  void AssignTo(TCollectionItem& Dest) const override;
  std::string ClassName() const override { return "TCairnFieldDef"; }

 private:
  TDataSet* OwnerDataSet() const;

  int32_t FFieldNo = 0;
  int32_t FSize = 0;
  TFieldType FDataType = ftUnknown;
  TFieldAttributes FAttributes;
  std::string FDefaultValue;
  std::string FMinValue;
  std::string FMaxValue;
  std::string FDescription;
  TFieldCharCase FCharCase = fcNoChange;
  uint8_t FCompression = 0;
};

class TCairnFieldDefs : public TDefCollection {
 public:
  // EInvalidCast unless AOwner is a table (a TCairnDefsOwner).
  explicit TCairnFieldDefs(TComponent* AOwner);

  // A new item, named after the owning component, its class and its identifier.
  TCairnFieldDef* AddFieldDef();
  TCairnFieldDef* InsertFieldDef(int32_t InsertPos);
  // "Field name missing" for an empty name; a failure leaves the collection as it was.
  TCairnFieldDef* Add(std::string_view Name, TFieldType DataType, int32_t Size = 0,
                      bool Required = false, std::string_view DefaultValue = {},
                      std::string_view MinValue = {}, std::string_view MaxValue = {},
                      std::string_view Description = {}, TFieldCharCase CharCase = fcNoChange,
                      uint8_t Compression = 0);
  TCairnFieldDef* Add(int32_t FieldNo, std::string_view Name, TFieldType DataType, int32_t Size = 0,
                      bool Required = false, std::string_view DefaultValue = {},
                      std::string_view MinValue = {}, std::string_view MaxValue = {},
                      std::string_view Description = {}, TFieldCharCase CharCase = fcNoChange,
                      uint8_t Compression = 0);
  TCairnFieldDef* Insert(int32_t InsertPos, std::string_view Name, TFieldType DataType,
                         int32_t Size = 0, bool Required = false,
                         std::string_view DefaultValue = {}, std::string_view MinValue = {},
                         std::string_view MaxValue = {}, std::string_view Description = {},
                         TFieldCharCase CharCase = fcNoChange, uint8_t Compression = 0);
  TCairnFieldDef* Insert(int32_t InsertPos, int32_t FieldNo, std::string_view Name,
                         TFieldType DataType, int32_t Size = 0, bool Required = false,
                         std::string_view DefaultValue = {}, std::string_view MinValue = {},
                         std::string_view MaxValue = {}, std::string_view Description = {},
                         TFieldCharCase CharCase = fcNoChange, uint8_t Compression = 0);
  // "Field '%s' not found" when absent.
  TCairnFieldDef* Find(std::string_view Name) const;
  TCairnFieldDef* FieldDefs(int32_t Index) const {
    return static_cast<TCairnFieldDef*>(Items(Index));
  }
  void SetFieldDefs(int32_t Index, const TCairnFieldDef& Value) { FieldDefs(Index)->Assign(Value); }
  // Updates the owning dataset's framework definitions, passing this collection's updated flag
  // in and back.
  void Update();
  TCairnDefsOwner& Owner() const { return *FOwner; }
  std::string ClassName() const override { return "TCairnFieldDefs"; }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TCairnFieldDef>();
  }

 private:
  TCairnFieldDef* AddAt(int32_t InsertPos, int32_t FieldNo, std::string_view Name,
                        TFieldType DataType, int32_t Size, bool Required,
                        std::string_view DefaultValue, std::string_view MinValue,
                        std::string_view MaxValue, std::string_view Description,
                        TFieldCharCase CharCase, uint8_t Compression);

  TCairnDefsOwner* FOwner;
};

class TCairnIndexDefs;

class TCairnIndexDef : public TNamedItem {
 public:
  // A new definition at the end of Owner, everything stored as given.
  static TCairnIndexDef* Create(TCairnIndexDefs& Owner, std::string_view Name,
                                std::string_view Fields, TIndexOptions Options,
                                std::string_view DescFields, TIndexCompression Compression,
                                bool NoKeyStats);

  // Empty for an expression index.
  std::string Fields() const {
    return FOptions.Contains(ixExpression) ? std::string() : FFieldExpression;
  }
  // Stores the list and makes the index a field index.
  void SetFields(std::string_view Value);
  const std::string& FieldExpression() const { return FFieldExpression; }
  const std::string& DescFields() const { return FDescFields; }
  // A non-empty list makes the index descending.
  void SetDescFields(std::string_view Value);
  TIndexOptions Options() const { return FOptions; }
  // Descending without descending fields makes every key field descending.
  void SetOptions(TIndexOptions Value);
  TIndexCompression Compression() const { return FCompression; }
  void SetCompression(TIndexCompression Value) { FCompression = Value; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  void SetNoKeyStatistics(bool Value) { FNoKeyStatistics = Value; }

  // "<Primary>" for the unnamed primary index.
  std::string DisplayName() const override;
  void Assign(const TCollectionItem& Source) override;
  void AssignTo(TCollectionItem& Dest) const override;
  std::string ClassName() const override { return "TCairnIndexDef"; }

 private:
  std::string FFieldExpression;
  std::string FDescFields;
  TIndexOptions FOptions;
  TIndexCompression FCompression = icNone;
  bool FNoKeyStatistics = false;
};

class TCairnIndexDefs : public TDefCollection {
 public:
  // EInvalidCast unless AOwner is a table (a TCairnDefsOwner).
  explicit TCairnIndexDefs(TComponent* AOwner);

  // A new item, named as new field definitions are.
  TCairnIndexDef* AddIndexDef();
  // "Duplicate index name '%s'" for a name in use.
  TCairnIndexDef* Add(std::string_view Name, std::string_view Fields, TIndexOptions Options,
                      std::string_view DescFields = {}, TIndexCompression Compression = icNone,
                      bool NoKeyStatistics = false);
  // "Index '%s' not found" when absent.
  TCairnIndexDef* Find(std::string_view Name) const;
  // GetIndexForFields, case-sensitive; "No index for fields '%s'" when none serves.
  TCairnIndexDef* FindIndexForFields(std::string_view Fields);
  // After updating: the first non-expression index (case-insensitive when asked) on exactly
  // Fields, else the first whose fields begin with Fields followed by ";"; none: nullptr.
  TCairnIndexDef* GetIndexForFields(std::string_view Fields, bool CaseInsensitive);
  TCairnIndexDef* IndexDefs(int32_t Index) const {
    return static_cast<TCairnIndexDef*>(Items(Index));
  }
  void SetIndexDefs(int32_t Index, const TCairnIndexDef& Value) { IndexDefs(Index)->Assign(Value); }
  // The owning dataset's index-definition update.
  void Update();
  TCairnDefsOwner& Owner() const { return *FOwner; }
  std::string ClassName() const override { return "TCairnIndexDefs"; }

 protected:
  std::unique_ptr<TCollectionItem> CreateItem() override {
    return std::make_unique<TCairnIndexDef>();
  }

 private:
  TCairnDefsOwner* FOwner;
};

}  // namespace cairn
