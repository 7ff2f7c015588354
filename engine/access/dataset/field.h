#pragma once
// Fields: the typed view of one column of a dataset's current record. A field reads and writes
// its value through its dataset (GetFieldData and SetFieldData, in the native layout of its
// type, field_types.h) and converts it to what the caller asks for: AsString, AsInteger,
// AsFloat, AsCurrency, AsBCD, AsBoolean, AsDateTime, AsBytes, Value (a variant), the edit text
// (Text) and the display text (DisplayText, with the field's DisplayFormat).
//
// Kinds: data fields are columns of the record; calculated and lookup fields live in the
// record buffer's calculated area and are computed when a record is read (OnCalcFields; a
// lookup field takes LookupResultField of the LookupDataSet record whose LookupKeyFields hold
// this record's KeyFields); internal-calculation fields are computed like calculated ones but
// stored by the dataset; aggregate fields are values the dataset computes over its records.
//
// Fields belong to their dataset (TFields owns them). Persistent fields are created in code
// before the dataset opens; a dataset opened without fields makes default fields from its
// definitions and destroys them when it closes.
//
// Value changes: the dataset validates a new value (OnValidate sees it as the field's value),
// stores it, then reports the change: OnChange runs and the data links hear of it. Numeric
// fields check MinValue and MaxValue (when either is set) and the range of their type.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/access/dataset/component.h"
#include "engine/access/dataset/field_defs.h"
#include "engine/access/dataset/field_types.h"
#include "engine/access/dataset/variant.h"
#include "engine/support/string_list.h"

namespace cairn {

class TDataSet;
class TStream;

enum TFieldKind : uint8_t { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

class TField;
using TFieldNotifyEvent = std::function<void(TField& Sender)>;
using TFieldGetTextEvent = std::function<void(TField& Sender, std::string& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField& Sender, std::string_view Text)>;

class TField : public TComponent {
 public:
  ~TField() override = default;

  // ---- What the field is ----
  TDataSet* DataSet() const { return FDataSet; }
  const std::string& FieldName() const { return FFieldName; }
  // Only while the dataset is closed.
  void SetFieldName(std::string_view Value);
  // The display label, else the field name.
  std::string DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  std::string DisplayLabel() const { return DisplayName(); }
  void SetDisplayLabel(std::string_view Value);
  int32_t DisplayWidth() const;
  void SetDisplayWidth(int32_t Value) { FDisplayWidth = Value; }
  const std::string& Origin() const { return FOrigin; }
  void SetOrigin(std::string_view Value) { FOrigin.assign(Value); }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  int32_t Size() const { return FSize; }
  // Only while the dataset is closed; a size the type does not take raises "Invalid field size".
  void SetSize(int32_t Value);
  // Kept up to date by the kinds whose type follows a property (fixed-length text, BLOB kinds).
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  // Only while the dataset is closed.
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  // The definition's number for data and internal-calculation fields, -1 for calculated and
  // lookup fields, 0 for aggregates and while unbound.
  int32_t FieldNo() const { return FFieldNo; }
  // A calculated or lookup field's place in the calculated area.
  int32_t Offset() const { return FOffset; }
  // The position among the dataset's fields.
  int32_t Index() const;
  void SetIndex(int32_t Value);
  // Bytes of the native layout.
  virtual int32_t DataSize() const { return NativeFieldSize(DataType(), FSize); }
  virtual bool IsBlob() const { return false; }
  bool IsIndexField() const;
  // Not read-only, the dataset modifiable, and a data, calculated or lookup field (a lookup
  // field when its key fields can be modified).
  bool CanModify() const;

  // ---- Lookup ----
  const std::string& KeyFields() const { return FKeyFields; }
  void SetKeyFields(std::string_view Value);
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  const std::string& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(std::string_view Value);
  const std::string& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(std::string_view Value);

  // ---- The value ----
  bool IsNull() const;
  std::string AsString() const;
  void SetAsString(std::string_view Value);
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value);
  int64_t AsLargeInt() const;
  void SetAsLargeInt(int64_t Value);
  double AsFloat() const;
  void SetAsFloat(double Value);
  TCurrency AsCurrency() const;
  void SetAsCurrency(TCurrency Value);
  TCairnBcd AsBCD() const;
  void SetAsBCD(const TCairnBcd& Value);
  bool AsBoolean() const;
  void SetAsBoolean(bool Value);
  TDateTime AsDateTime() const;
  void SetAsDateTime(TDateTime Value);
  std::vector<uint8_t> AsBytes() const;
  void SetAsBytes(std::span<const uint8_t> Value);
  // Null when the field has no value. Writing a lookup field writes its key fields instead:
  // the keys of the lookup record whose result field holds the value.
  Variant Value() const;
  void SetValue(const Variant& Value);
  // The edit text (OnGetText with DisplayText false, else the field's own text); writing goes
  // through OnSetText when assigned, else AsString.
  std::string Text() const;
  void SetText(std::string_view Value);
  // The text shown (OnGetText, else the DisplayFormat of the type).
  std::string DisplayText() const;
  // The value in the old-value, new-value and current-value states of the dataset.
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& Value);
  Variant CurValue() const;
  void Clear() { SetData(nullptr); }
  // The value of another field (Null clears), or a variant.
  void Assign(const TField& Source);
  void AssignValue(const Variant& Value) { SetValue(Value); }
  // Asks the controls on the field to take the focus.
  void FocusControl();

  // ---- The native value ----
  // Copies the native value into Buffer (DataSize bytes; none with nullptr) and answers whether
  // there is one. While OnValidate runs, the value being validated.
  bool GetData(void* Buffer) const;
  void SetData(const void* Buffer);
  // The dataset calls this before storing a new native value (nullptr: no value).
  void Validate(const void* Buffer);

  // ---- Events ----
  void SetOnChange(TFieldNotifyEvent Value) { FOnChange = std::move(Value); }
  void SetOnValidate(TFieldNotifyEvent Value) { FOnValidate = std::move(Value); }
  void SetOnGetText(TFieldGetTextEvent Value) { FOnGetText = std::move(Value); }
  void SetOnSetText(TFieldSetTextEvent Value) { FOnSetText = std::move(Value); }

 protected:
  TField(TFieldType DataType, int32_t Size);

  // Per-type conversions. The base raises "Cannot access field '%s' as type %s".
  virtual std::string GetAsString() const;
  virtual void PutAsString(std::string_view Value);
  virtual int32_t GetAsInteger() const;
  virtual void PutAsInteger(int32_t Value);
  virtual int64_t GetAsLargeInt() const;
  virtual void PutAsLargeInt(int64_t Value);
  virtual double GetAsFloat() const;
  virtual void PutAsFloat(double Value);
  virtual TCurrency GetAsCurrency() const;
  virtual void PutAsCurrency(TCurrency Value);
  virtual TCairnBcd GetAsBCD() const;
  virtual void PutAsBCD(const TCairnBcd& Value);
  virtual bool GetAsBoolean() const;
  virtual void PutAsBoolean(bool Value);
  virtual TDateTime GetAsDateTime() const;
  virtual void PutAsDateTime(TDateTime Value);
  virtual std::vector<uint8_t> GetAsBytes() const;
  virtual void PutAsBytes(std::span<const uint8_t> Value);
  // The value of a field that has one.
  virtual Variant GetAsVariant() const = 0;
  // Stores a value that is neither empty nor null.
  virtual void PutAsVariant(const Variant& Value) = 0;
  virtual bool GetIsNull() const;
  // The display (DisplayText) or edit text of the value.
  virtual void GetText(std::string& Text, bool DisplayText) const { Text = GetAsString(); }
  virtual void CheckSize(int32_t Value) const;
  // The field's pending state is dropped when a record is left (BLOB fields).
  virtual void FreeBuffers() {}

  [[noreturn]] void AccessError(std::string_view TypeName) const;
  [[noreturn]] void RangeError(std::string_view Value, std::string_view Min,
                               std::string_view Max) const;
  // The native value read where it lies, without a copy, when the dataset shows it in place
  // (and while OnValidate runs, the value being validated): Value is then its DataSize bytes, or
  // without data (nullptr) when the field has no value. False when only GetData can give it.
  // Inline (dataset.h): a read in place is a few loads; the other cases are NativeViewByDataSet's.
  inline bool NativeView(std::span<const uint8_t>& Value) const;
  // The native value in place where it can be read so, else copied into Scratch (at least
  // DataSize bytes, zero-filled by the caller) by GetData; without data (nullptr) when the field
  // has no value.
  inline std::span<const uint8_t> NativeValue(std::span<uint8_t> Scratch) const;
  // The dataset's conversion between a value form and the native layout.
  inline void DataConvert(const void* Source, void* Dest, bool ToNative) const;
  void SetDataType(TFieldType Value) { FDataType = Value; }
  void CheckInactive() const;

 private:
  friend class TDataSet;
  friend class TFields;

  void Change() {
    if (FOnChange) FOnChange(*this);
  }
  Variant AggregateValue() const;
  // NativeView of a field that does not read in place: the value being validated, or the
  // dataset's view.
  bool NativeViewByDataSet(std::span<const uint8_t>& Value) const;
  // Stores a lookup result without the reverse lookup of SetValue.
  void StoreValue(const Variant& Value);

  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  std::string FDisplayLabel;
  std::string FOrigin;
  std::string FKeyFields;
  std::string FLookupKeyFields;
  std::string FLookupResultField;
  TDataSet* FLookupDataSet = nullptr;
  TFieldType FDataType;
  TFieldKind FFieldKind = fkData;
  int32_t FSize;
  int32_t FDisplayWidth = 0;
  int32_t FFieldNo = 0;
  int32_t FOffset = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  bool FValidating = false;
  const void* FValueBuffer = nullptr;
  // Set by a dataset whose browse state reads its active buffer, for a field whose value lies
  // in it as the field expects it: the has-value byte's offset (-1: ask the dataset) and the
  // value's size after it.
  int32_t FInPlaceOffset = -1;
  int32_t FInPlaceSize = 0;
  TFieldNotifyEvent FOnChange;
  TFieldNotifyEvent FOnValidate;
  TFieldGetTextEvent FOnGetText;
  TFieldSetTextEvent FOnSetText;
};

// The fields of a dataset, in order; it owns them. Adding or removing needs a closed dataset.
class TFields {
 public:
  explicit TFields(TDataSet* DataSet) : FDataSet(DataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FList.size()); }
  // Raises "List index out of bounds".
  TField* operator[](int32_t Index) const {
    if (Index < 0 || Index >= Count()) IndexError(Index);
    return FList[static_cast<size_t>(Index)].get();
  }
  // Takes the field; a name already in use raises "Duplicate field name '%s'".
  TField* Add(std::unique_ptr<TField> Field);
  template <class T>
  T* Add(std::string_view FieldName, TFieldKind Kind = fkData) {
    auto Field = std::make_unique<T>();
    Field->SetFieldName(FieldName);
    Field->SetFieldKind(Kind);
    return static_cast<T*>(Add(std::move(Field)));
  }
  std::unique_ptr<TField> Remove(TField* Field);
  void Clear();
  // Names compare without regard to letter case. FieldByName raises "Field '%s' not found".
  TField* FindField(std::string_view FieldName) const;
  TField* FieldByName(std::string_view FieldName) const;
  // The data field with that definition number, or nullptr.
  TField* FieldByNumber(int32_t FieldNo) const;
  int32_t IndexOf(const TField* Field) const;
  void GetFieldNames(TStringList& List) const;

  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  friend class TField;
  void Changed();
  [[noreturn]] static void IndexError(int32_t Index);

  TDataSet* FDataSet;
  std::vector<std::unique_ptr<TField>> FList;
};

// ---- The field classes ----

class TStringField : public TField {
 public:
  TStringField() : TField(ftString, 20) {}
  // Fixed-length strings keep their trailing blanks (ftFixedChar).
  bool FixedChar() const { return FFixedChar; }
  void SetFixedChar(bool Value);

 protected:
  TStringField(TFieldType DataType, int32_t Size) : TField(DataType, Size) {}
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  int32_t GetAsInteger() const override;
  void PutAsInteger(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void PutAsLargeInt(int64_t Value) override;
  double GetAsFloat() const override;
  void PutAsFloat(double Value) override;
  TCurrency GetAsCurrency() const override;
  void PutAsCurrency(TCurrency Value) override;
  // True when the text starts with T or Y (either case); writing gives "T" or "F".
  bool GetAsBoolean() const override;
  void PutAsBoolean(bool Value) override;
  TDateTime GetAsDateTime() const override;
  void PutAsDateTime(TDateTime Value) override;
  Variant GetAsVariant() const override { return Variant(GetAsString()); }
  void PutAsVariant(const Variant& Value) override { PutAsString(Value.AsString()); }
  void CheckSize(int32_t Value) const override;

 private:
  bool FFixedChar = false;
};

// 8-bit text like TStringField, typed as the platform's wide string.
class TWideStringField : public TStringField {
 public:
  TWideStringField() : TStringField(ftWideString, 20) {}
};

// A GUID in registry form, 38 characters.
class TGuidField : public TStringField {
 public:
  TGuidField() : TStringField(ftGuid, 38) {}

 protected:
  void CheckSize(int32_t Value) const override;
};

// Numbers with a display format (FormatFloat patterns) and an edit format.
class TNumericField : public TField {
 public:
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(std::string_view Value) { FDisplayFormat.assign(Value); }
  const std::string& EditFormat() const { return FEditFormat; }
  void SetEditFormat(std::string_view Value) { FEditFormat.assign(Value); }

 protected:
  using TField::TField;
  // Whole numbers (the integer kinds): an empty text clears, another must be a whole number.
  void PutWholeNumberText(std::string_view Value);
  // A float rounded half to even, or the range error for Min and Max.
  int64_t RoundedWholeNumber(double Value, int64_t Min, int64_t Max) const;
  // The value through the display or edit format, plain digits without one.
  std::string WholeNumberText(int64_t Value, bool DisplayText) const;

 private:
  std::string FDisplayFormat;
  std::string FEditFormat;
};

class TIntegerField : public TNumericField {
 public:
  TIntegerField() : TIntegerField(ftInteger, INT32_MIN, INT32_MAX) {}
  // The allowed range: checked when either bound is not 0.
  int32_t MinValue() const { return FMinValue; }
  void SetMinValue(int32_t Value) { FMinValue = Value; }
  int32_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int32_t Value) { FMaxValue = Value; }

 protected:
  TIntegerField(TFieldType DataType, int64_t MinRange, int64_t MaxRange);
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  int32_t GetAsInteger() const override;
  void PutAsInteger(int32_t Value) override { PutAsLargeInt(Value); }
  int64_t GetAsLargeInt() const override { return GetAsInteger(); }
  void PutAsLargeInt(int64_t Value) override;
  double GetAsFloat() const override { return GetAsInteger(); }
  void PutAsFloat(double Value) override;
  TCurrency GetAsCurrency() const override;
  void PutAsCurrency(TCurrency Value) override;
  Variant GetAsVariant() const override;
  void PutAsVariant(const Variant& Value) override { PutAsLargeInt(Value.AsInt64()); }
  void GetText(std::string& Text, bool DisplayText) const override;
  void CheckSize(int32_t Value) const override;
  void CheckRange(int64_t Value) const;

 private:
  int64_t FMinRange;
  int64_t FMaxRange;
  int32_t FMinValue = 0;
  int32_t FMaxValue = 0;
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint, INT16_MIN, INT16_MAX) {}
};

class TWordField : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord, 0, UINT16_MAX) {}
};

class TAutoIncField : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc, INT32_MIN, INT32_MAX) {}
};

class TLargeintField : public TNumericField {
 public:
  TLargeintField() : TNumericField(ftLargeint, 0) {}
  int64_t MinValue() const { return FMinValue; }
  void SetMinValue(int64_t Value) { FMinValue = Value; }
  int64_t MaxValue() const { return FMaxValue; }
  void SetMaxValue(int64_t Value) { FMaxValue = Value; }

 protected:
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  int32_t GetAsInteger() const override;
  void PutAsInteger(int32_t Value) override { PutAsLargeInt(Value); }
  int64_t GetAsLargeInt() const override;
  void PutAsLargeInt(int64_t Value) override;
  double GetAsFloat() const override { return static_cast<double>(GetAsLargeInt()); }
  void PutAsFloat(double Value) override;
  Variant GetAsVariant() const override { return Variant(GetAsLargeInt()); }
  void PutAsVariant(const Variant& Value) override { PutAsLargeInt(Value.AsInt64()); }
  void GetText(std::string& Text, bool DisplayText) const override;
  void CheckSize(int32_t Value) const override;

 private:
  int64_t FMinValue = 0;
  int64_t FMaxValue = 0;
};

class TFloatField : public TNumericField {
 public:
  TFloatField() : TFloatField(ftFloat) {}
  // Shown as a currency amount (the format settings' symbol and decimals).
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  // Significant digits shown (2 to 15).
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value);
  double MinValue() const { return FMinValue; }
  void SetMinValue(double Value) { FMinValue = Value; }
  double MaxValue() const { return FMaxValue; }
  void SetMaxValue(double Value) { FMaxValue = Value; }

 protected:
  explicit TFloatField(TFieldType DataType);
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  int32_t GetAsInteger() const override;
  void PutAsInteger(int32_t Value) override { PutAsFloat(Value); }
  int64_t GetAsLargeInt() const override;
  void PutAsLargeInt(int64_t Value) override { PutAsFloat(static_cast<double>(Value)); }
  double GetAsFloat() const override;
  void PutAsFloat(double Value) override;
  TCurrency GetAsCurrency() const override;
  void PutAsCurrency(TCurrency Value) override { PutAsFloat(Value.ToDouble()); }
  Variant GetAsVariant() const override { return Variant(GetAsFloat()); }
  void PutAsVariant(const Variant& Value) override { PutAsFloat(Value.AsFloat()); }
  void GetText(std::string& Text, bool DisplayText) const override;
  void CheckSize(int32_t Value) const override;

 private:
  bool FCurrency = false;
  int32_t FPrecision = 15;
  double FMinValue = 0;
  double FMaxValue = 0;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency) { SetCurrency(true); }
};

// DECIMAL values: the native layout is the 34-byte record with Size places; the value form is
// a currency amount.
class TBCDField : public TNumericField {
 public:
  TBCDField() : TNumericField(ftBCD, 4) {}
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool Value) { FCurrency = Value; }
  int32_t Precision() const { return FPrecision; }
  void SetPrecision(int32_t Value) { FPrecision = Value; }
  TCurrency MinValue() const { return FMinValue; }
  void SetMinValue(TCurrency Value) { FMinValue = Value; }
  TCurrency MaxValue() const { return FMaxValue; }
  void SetMaxValue(TCurrency Value) { FMaxValue = Value; }

 protected:
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  int32_t GetAsInteger() const override;
  void PutAsInteger(int32_t Value) override;
  int64_t GetAsLargeInt() const override;
  void PutAsLargeInt(int64_t Value) override;
  double GetAsFloat() const override { return GetAsCurrency().ToDouble(); }
  void PutAsFloat(double Value) override;
  TCurrency GetAsCurrency() const override;
  void PutAsCurrency(TCurrency Value) override;
  TCairnBcd GetAsBCD() const override;
  void PutAsBCD(const TCairnBcd& Value) override;
  Variant GetAsVariant() const override { return Variant(GetAsCurrency()); }
  void PutAsVariant(const Variant& Value) override { PutAsCurrency(Value.AsCurrency()); }
  void GetText(std::string& Text, bool DisplayText) const override;
  void CheckSize(int32_t Value) const override;

 private:
  bool FCurrency = false;
  int32_t FPrecision = 0;
  TCurrency FMinValue;
  TCurrency FMaxValue;
};

class TBooleanField : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}
  // "TrueText;FalseText" (default "True;False"), the texts shown and accepted.
  std::string DisplayValues() const { return FTrueText + ";" + FFalseText; }
  void SetDisplayValues(std::string_view Value);

 protected:
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  bool GetAsBoolean() const override;
  void PutAsBoolean(bool Value) override;
  int32_t GetAsInteger() const override { return GetAsBoolean() ? 1 : 0; }
  void PutAsInteger(int32_t Value) override { PutAsBoolean(Value != 0); }
  Variant GetAsVariant() const override { return Variant(GetAsBoolean()); }
  // A text is taken as the field takes texts (its display values).
  void PutAsVariant(const Variant& Value) override {
    if (Value.IsString())
      PutAsString(Value.AsString());
    else
      PutAsBoolean(Value.AsBoolean());
  }
  void CheckSize(int32_t Value) const override;

 private:
  std::string FTrueText = "True";
  std::string FFalseText = "False";
};

// Date-times; the display format is a FormatDateTime pattern (the format settings' short date
// for dates, long time for times, "c" for date-times when empty).
class TDateTimeField : public TField {
 public:
  TDateTimeField() : TField(ftDateTime, 0) {}
  const std::string& DisplayFormat() const { return FDisplayFormat; }
  void SetDisplayFormat(std::string_view Value) { FDisplayFormat.assign(Value); }

 protected:
  explicit TDateTimeField(TFieldType DataType) : TField(DataType, 0) {}
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  double GetAsFloat() const override { return GetAsDateTime(); }
  void PutAsFloat(double Value) override { PutAsDateTime(Value); }
  TDateTime GetAsDateTime() const override;
  void PutAsDateTime(TDateTime Value) override;
  Variant GetAsVariant() const override { return Variant::FromDateTime(GetAsDateTime()); }
  void PutAsVariant(const Variant& Value) override { PutAsDateTime(Value.AsDateTime()); }
  void GetText(std::string& Text, bool DisplayText) const override;
  void CheckSize(int32_t Value) const override;

 private:
  std::string FDisplayFormat;
};

class TDateField : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
};

// Bytes in the record: Size bytes, a shorter value padded with zeros.
class TBinaryField : public TField {
 protected:
  using TField::TField;
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  std::vector<uint8_t> GetAsBytes() const override;
  void PutAsBytes(std::span<const uint8_t> Value) override;
  Variant GetAsVariant() const override { return Variant::ByteArray(GetAsBytes()); }
  void PutAsVariant(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;
  void CheckSize(int32_t Value) const override;
};

class TBytesField : public TBinaryField {
 public:
  TBytesField() : TBinaryField(ftBytes, 16) {}
};

class TVarBytesField : public TBinaryField {
 public:
  TVarBytesField() : TBinaryField(ftVarBytes, 16) {}
};

// BLOB values, read and written through the dataset's BLOB streams. The display text is the
// type in brackets: "(MEMO)" with a value, "(memo)" without.
class TBlobField : public TField {
 public:
  TBlobField() : TField(ftBlob, 0) {}
  TFieldType BlobType() const { return FBlobType; }
  void SetBlobType(TFieldType Value);
  int32_t DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  // Written since the record was entered.
  bool Modified() const { return FModified; }
  void SetModified(bool Value) { FModified = Value; }
  void LoadFromStream(TStream& Stream);
  void SaveToStream(TStream& Stream) const;

 protected:
  explicit TBlobField(TFieldType BlobType) : TField(BlobType, 0), FBlobType(BlobType) {}
  std::string GetAsString() const override;
  void PutAsString(std::string_view Value) override;
  std::vector<uint8_t> GetAsBytes() const override;
  void PutAsBytes(std::span<const uint8_t> Value) override;
  Variant GetAsVariant() const override { return Variant(GetAsString()); }
  void PutAsVariant(const Variant& Value) override;
  void GetText(std::string& Text, bool DisplayText) const override;
  // A written value is let go as the record is posted or cancelled: an open table appending
  // row after row would otherwise hold every value it wrote.
  void FreeBuffers() override;
  void CheckSize(int32_t Value) const override;

 private:
  TFieldType FBlobType = ftBlob;
  bool FModified = false;
};

class TMemoField : public TBlobField {
 public:
  TMemoField() : TBlobField(ftMemo) {}
};

class TGraphicField : public TBlobField {
 public:
  TGraphicField() : TBlobField(ftGraphic) {}
};

// The framework's class for a type: none for the types it has no field for (unknown, cursor,
// the object types, variant, the interfaces).
TFieldClass DefaultFieldClass(TFieldType Type);

}  // namespace cairn
