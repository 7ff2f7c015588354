/*
 * Implements the base of a dataset's fields and the list that owns them. A field keeps its
 * settings but no record value: GetData and SetData pass through to the dataset, except during
 * Validate, when reads return the value being checked. The public readers send aggregate fields to
 * AggregateValue and others to the matching Get method, whose version here mostly just raises an
 * access error. Setters that alter a field's definition need an inactive dataset, while changes to
 * its appearance are announced through DataEvent.
 */
#include "engine/access/dataset/field.h"

#include <algorithm>
#include <cstring>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/db_errors.h"

namespace cairn {

// ---- TField ----

TField::TField(TFieldType DataType, int32_t Size) : FDataType(DataType), FSize(Size) {}

void TField::CheckInactive() const {
  // A field without a dataset passes, so it can be set up freely before TFields::Add.
  if (FDataSet) FDataSet->CheckInactive();
}

void TField::SetFieldName(std::string_view Value) {
  CheckInactive();
  if (FDataSet) {
    const TField* Other = FDataSet->FindField(Value);
    // Comparing with this lets a field be given its present name again. Without a dataset no
    // duplicate is looked for here; TFields::Add does that later.
    if (Other && Other != this) DatabaseErrorFmt(SDuplicateFieldName, {Value}, FDataSet);
  }
  FFieldName.assign(Value);
}

void TField::SetDisplayLabel(std::string_view Value) {
  // A label equal to the field name is stored as empty, meaning no label of its own.
  FDisplayLabel = Value == FFieldName ? std::string() : std::string(Value);
  if (FDataSet && FDataSet->Active()) FDataSet->DataEvent(deLayoutChange, 0);
}

int32_t TField::DisplayWidth() const {
  // A width of 0 or less counts as unset. A string field of size 30 then shows 30 wide, an integer
  // field 10.
  if (FDisplayWidth > 0) return FDisplayWidth;
  return IsStringFieldType(DataType()) ? FSize : 10;
}

void TField::SetReadOnly(bool Value) {
  FReadOnly = Value;
  if (FDataSet && FDataSet->Active()) FDataSet->DataEvent(deLayoutChange, 0);
}

void TField::SetVisible(bool Value) {
  FVisible = Value;
  if (FDataSet && FDataSet->Active()) FDataSet->DataEvent(deLayoutChange, 0);
}

void TField::SetSize(int32_t Value) {
  CheckInactive();
  // Checked before the assignment, so a refused size leaves the old one.
  CheckSize(Value);
  FSize = Value;
}

void TField::CheckSize(int32_t Value) const {
  // Here only 0 is accepted. The constructor stores its size without this check.
  if (Value != 0) DatabaseError(SInvalidFieldSize);
}

void TField::SetFieldKind(TFieldKind Value) {
  CheckInactive();
  // Relies on fkAggregate being the highest kind; a kind added after it would be refused.
  if (Value > fkAggregate) DatabaseError(SInvalidFieldKind);
  FFieldKind = Value;
}

int32_t TField::Index() const {
  return FDataSet ? FDataSet->Fields().IndexOf(this) : -1;
}

void TField::SetIndex(int32_t Value) {
  if (!FDataSet) return;
  auto& List = FDataSet->FFields.FList;
  const int32_t Current = Index();
  // Out-of-range positions move to the nearest end: with four fields, -1 becomes 0 and 9 becomes
  // 3.
  Value = std::clamp(Value, 0, static_cast<int32_t>(List.size()) - 1);
  if (Current == Value) return;
  // The field is moved out of its slot first, since erasing the slot would otherwise destroy it.
  // Value is the position in the finished list: moving A to 2 in A, B, C, D leaves B, C, D, then
  // gives B, C, A, D.
  std::unique_ptr<TField> Self = std::move(List[static_cast<size_t>(Current)]);
  List.erase(List.begin() + Current);
  List.insert(List.begin() + Value, std::move(Self));
  FDataSet->FFields.Changed();
}

bool TField::IsIndexField() const {
  return FDataSet && FFieldNo > 0 && FDataSet->GetIsIndexField(this);
}

bool TField::CanModify() const {
  if (FReadOnly || !FDataSet || !FDataSet->CanModify()) return false;
  switch (FFieldKind) {
    case fkData:
    case fkCalculated:
      return true;
    // Writing a lookup field means writing its key fields, so each of them must be modifiable, and
    // there must be at least one.
    case fkLookup: {
      std::vector<TField*> Keys;
      FDataSet->GetFieldList(Keys, FKeyFields);
      for (const TField* Key : Keys)
        if (!Key->CanModify()) return false;
      return !Keys.empty();
    }
    default:
      return false;
  }
}

void TField::SetKeyFields(std::string_view Value) {
  CheckInactive();
  FKeyFields.assign(Value);
}

void TField::SetLookupDataSet(TDataSet* Value) {
  CheckInactive();
  if (Value && Value == FDataSet) DatabaseError(SCircularDataLink, FDataSet);
  FLookupDataSet = Value;
}

void TField::SetLookupKeyFields(std::string_view Value) {
  CheckInactive();
  FLookupKeyFields.assign(Value);
}

void TField::SetLookupResultField(std::string_view Value) {
  CheckInactive();
  FLookupResultField.assign(Value);
}

Variant TField::AggregateValue() const {
  // A field without a dataset has no aggregate, so it reads as null.
  return FDataSet ? FDataSet->GetAggregateValue(const_cast<TField*>(this)) : Null();
}

bool TField::IsNull() const {
  if (FFieldKind == fkAggregate) return AggregateValue().IsClear();
  return GetIsNull();
}

bool TField::GetIsNull() const {
  // A view with a null data pointer means null; an empty view with a valid pointer is still a
  // value. Without a view, GetData with no buffer only asks whether a value exists.
  if (std::span<const uint8_t> View; NativeView(View)) return View.data() == nullptr;
  return !GetData(nullptr);
}

std::string TField::AsString() const {
  // The aggregate case is settled here, and likewise in the readers below, so the Get methods need
  // not deal with it.
  if (FFieldKind == fkAggregate) return VarToStr(AggregateValue());
  return GetAsString();
}
void TField::SetAsString(std::string_view Value) {
  PutAsString(Value);
}

int32_t TField::AsInteger() const {
  if (FFieldKind == fkAggregate) return AggregateValue().AsInteger();
  return GetAsInteger();
}
void TField::SetAsInteger(int32_t Value) {
  PutAsInteger(Value);
}

int64_t TField::AsLargeInt() const {
  if (FFieldKind == fkAggregate) return AggregateValue().AsInt64();
  return GetAsLargeInt();
}
void TField::SetAsLargeInt(int64_t Value) {
  PutAsLargeInt(Value);
}

double TField::AsFloat() const {
  if (FFieldKind == fkAggregate) return AggregateValue().AsFloat();
  return GetAsFloat();
}
void TField::SetAsFloat(double Value) {
  PutAsFloat(Value);
}

TCurrency TField::AsCurrency() const {
  if (FFieldKind == fkAggregate) return AggregateValue().AsCurrency();
  return GetAsCurrency();
}
void TField::SetAsCurrency(TCurrency Value) {
  PutAsCurrency(Value);
}

TCairnBcd TField::AsBCD() const {
  if (FFieldKind == fkAggregate) return AggregateValue().AsBcd();
  return GetAsBCD();
}
void TField::SetAsBCD(const TCairnBcd& Value) {
  PutAsBCD(Value);
}

bool TField::AsBoolean() const {
  if (FFieldKind == fkAggregate) return AggregateValue().AsBoolean();
  return GetAsBoolean();
}
void TField::SetAsBoolean(bool Value) {
  PutAsBoolean(Value);
}

TDateTime TField::AsDateTime() const {
  if (FFieldKind == fkAggregate) return AggregateValue().AsDateTime();
  return GetAsDateTime();
}
void TField::SetAsDateTime(TDateTime Value) {
  PutAsDateTime(Value);
}

std::vector<uint8_t> TField::AsBytes() const {
  if (FFieldKind == fkAggregate) return AggregateValue().AsBytes();
  return GetAsBytes();
}
void TField::SetAsBytes(std::span<const uint8_t> Value) {
  PutAsBytes(Value);
}

Variant TField::Value() const {
  if (FFieldKind == fkAggregate) return AggregateValue();
  if (GetIsNull()) return Null();
  return GetAsVariant();
}

void TField::SetValue(const Variant& Value) {
  // In dsCalcFields the value is stored directly; going through the keys there would change the
  // record's key fields.
  if (FFieldKind != fkLookup || !FDataSet || FDataSet->State() == dsCalcFields) {
    StoreValue(Value);
    return;
  }
  // A lookup field is written through its keys: those of the record showing the value.
  if (!FLookupDataSet) DatabaseErrorFmt(SLookupInfoError, {DisplayName()});
  // The search runs backwards, from the shown value to the keys. If the field shows a customer's
  // name, the lookup finds the record with that name and returns its customer number, which goes
  // into this dataset's key field.
  const Variant Keys = Value.IsClear()
                           ? Null()
                           : FLookupDataSet->Lookup(FLookupResultField, Value, FLookupKeyFields);
  std::vector<TField*> KeyList;
  FDataSet->GetFieldList(KeyList, FKeyFields);
  // Covers both a null Value and a lookup that returned null: the key fields are emptied in either
  // case.
  if (Keys.IsClear()) {
    for (TField* Key : KeyList) Key->Clear();
  } else {
    // The values arrive in the order of FLookupKeyFields, so FKeyFields must name the matching
    // fields in the same order.
    FDataSet->SetFieldValues(FKeyFields, Keys);
  }
}

void TField::StoreValue(const Variant& Value) {
  if (Value.IsClear())
    SetData(nullptr);
  else
    PutAsVariant(Value);
}

std::string TField::Text() const {
  std::string T;
  // The handler comes first, even for aggregates. If it leaves T alone, the text is empty. The
  // last argument is false here and true in DisplayText, which separates plain text from display
  // text.
  if (FOnGetText)
    FOnGetText(const_cast<TField&>(*this), T, false);
  else if (FFieldKind == fkAggregate)
    T = VarToStr(AggregateValue());
  else
    GetText(T, false);
  return T;
}

void TField::SetText(std::string_view Value) {
  if (FOnSetText)
    FOnSetText(*this, Value);
  else
    SetAsString(Value);
}

std::string TField::DisplayText() const {
  std::string T;
  if (FOnGetText)
    FOnGetText(const_cast<TField&>(*this), T, true);
  else if (FFieldKind == fkAggregate)
    T = VarToStr(AggregateValue());
  else
    GetText(T, true);
  return T;
}

Variant TField::OldValue() const {
  // Unlike AggregateValue, which gives null, a field without a dataset is an error here.
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->GetStateFieldValue(dsOldValue, const_cast<TField*>(this));
}

Variant TField::NewValue() const {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->GetStateFieldValue(dsNewValue, const_cast<TField*>(this));
}

void TField::SetNewValue(const Variant& Value) {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  FDataSet->SetStateFieldValue(dsNewValue, this, Value);
}

Variant TField::CurValue() const {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  return FDataSet->GetStateFieldValue(dsCurValue, const_cast<TField*>(this));
}

void TField::Assign(const TField& Source) {
  // Tested first so that a null source, blob or not, clears the field instead of writing empty
  // bytes. If either side is a blob the value travels as bytes, not as a Variant.
  if (Source.IsNull())
    Clear();
  else if (IsBlob() || Source.IsBlob())
    SetAsBytes(Source.AsBytes());
  else
    SetValue(Source.Value());
}

void TField::FocusControl() {
  // The event's number carries the field's own address.
  if (FDataSet && FDataSet->Active())
    FDataSet->DataEvent(deFocusControl, reinterpret_cast<intptr_t>(this));
}

bool TField::GetData(void* Buffer) const {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // While OnValidate runs, the new value is not yet the dataset's, so it is read from
  // FValueBuffer; a null buffer there means the new value is null. The caller's Buffer must hold
  // at least DataSize() bytes.
  if (FValidating) {
    if (!FValueBuffer) return false;
    if (Buffer) std::memcpy(Buffer, FValueBuffer, static_cast<size_t>(DataSize()));
    return true;
  }
  return FDataSet->GetFieldData(const_cast<TField*>(this), Buffer);
}

bool TField::NativeViewByDataSet(std::span<const uint8_t>& Value) const {
  // False means no view is available and the caller must use GetData; true with an empty span
  // means the value is null.
  if (!FDataSet) return false;
  if (FValidating) {
    Value = FValueBuffer ? std::span(static_cast<const uint8_t*>(FValueBuffer),
                                     static_cast<size_t>(DataSize()))
                         : std::span<const uint8_t>();
    return true;
  }
  return FDataSet->GetFieldView(this, Value);
}

void TField::SetData(const void* Buffer) {
  if (!FDataSet) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // Aggregates are computed by the dataset; nothing stores them.
  if (FFieldKind == fkAggregate) DatabaseErrorFmt(SFieldReadOnly, {DisplayName()});
  FDataSet->SetFieldData(this, Buffer);
}

void TField::Validate(const void* Buffer) {
  if (!FOnValidate) return;
  // From here the handler reads the new value through the field's usual properties.
  FValidating = true;
  FValueBuffer = Buffer;
  try {
    FOnValidate(*this);
  } catch (...) {
    // Also reset when the handler refuses the value by throwing; otherwise later reads would go to
    // a buffer that may no longer exist.
    FValidating = false;
    FValueBuffer = nullptr;
    throw;
  }
  FValidating = false;
  FValueBuffer = nullptr;
}

void TField::AccessError(std::string_view TypeName) const {
  DatabaseErrorFmt(SFieldAccessError, {DisplayName(), TypeName});
}

void TField::RangeError(std::string_view Value, std::string_view Min, std::string_view Max) const {
  DatabaseErrorFmt(SFieldRangeError, {Value, DisplayName(), Min, Max});
}

std::string TField::GetAsString() const {
  // AccessError ends in a throw, so this method and the ones like it below need no return value.
  AccessError("String");
}
void TField::PutAsString(std::string_view) {
  AccessError("String");
}
int32_t TField::GetAsInteger() const {
  AccessError("Integer");
}
void TField::PutAsInteger(int32_t) {
  AccessError("Integer");
}
int64_t TField::GetAsLargeInt() const {
  AccessError("Largeint");
}
void TField::PutAsLargeInt(int64_t) {
  AccessError("Largeint");
}
double TField::GetAsFloat() const {
  AccessError("Float");
}
void TField::PutAsFloat(double) {
  AccessError("Float");
}
TCurrency TField::GetAsCurrency() const {
  AccessError("Currency");
}
void TField::PutAsCurrency(TCurrency) {
  AccessError("Currency");
}
TCairnBcd TField::GetAsBCD() const {
  TCairnBcd Bcd;
  // BCD goes through currency, so a field that supports currency gets BCD as well. One that does
  // not raises the error naming "Currency".
  CurrencyToBcdValue(4, Bcd, GetAsCurrency());
  return Bcd;
}
void TField::PutAsBCD(const TCairnBcd& Value) {
  PutAsCurrency(BcdValueToCurrency(Value));
}
bool TField::GetAsBoolean() const {
  AccessError("Boolean");
}
void TField::PutAsBoolean(bool) {
  AccessError("Boolean");
}
TDateTime TField::GetAsDateTime() const {
  AccessError("DateTime");
}
void TField::PutAsDateTime(TDateTime) {
  AccessError("DateTime");
}
std::vector<uint8_t> TField::GetAsBytes() const {
  AccessError("Bytes");
}
void TField::PutAsBytes(std::span<const uint8_t>) {
  AccessError("Bytes");
}

// ---- TFields ----

void TFields::IndexError(int32_t Index) {
  throw EListError(FormatDbText(SListIndexError, {std::to_string(Index)}));
}

TField* TFields::Add(std::unique_ptr<TField> Field) {
  if (FDataSet) FDataSet->CheckInactive();
  // Any number of unnamed fields may be added; only names must be unique. If a check throws, the
  // field handed over is destroyed.
  if (!Field->FieldName().empty() && FindField(Field->FieldName()))
    DatabaseErrorFmt(SDuplicateFieldName, {Field->FieldName()}, FDataSet);
  Field->FDataSet = FDataSet;
  TField* Result = Field.get();
  FList.push_back(std::move(Field));
  // Sent last, so receivers already find the field in the list. The returned pointer survives
  // growth of the list, which moves only the owning pointers.
  Changed();
  return Result;
}

std::unique_ptr<TField> TFields::Remove(TField* Field) {
  if (FDataSet) FDataSet->CheckInactive();
  const int32_t I = IndexOf(Field);
  // A field that is not in the list gives null and no event. Otherwise the caller becomes the
  // owner of a field without a dataset.
  if (I < 0) return nullptr;
  std::unique_ptr<TField> Result = std::move(FList[static_cast<size_t>(I)]);
  FList.erase(FList.begin() + I);
  Result->FDataSet = nullptr;
  Result->FInPlaceOffset = -1;
  Changed();
  return Result;
}

void TFields::Clear() {
  if (FList.empty()) return;
  // Destroys the fields, so pointers obtained earlier become invalid. Unlike Add and Remove, this
  // does not check that the dataset is inactive.
  FList.clear();
  Changed();
}

TField* TFields::FindField(std::string_view FieldName) const {
  for (const auto& F : FList)
    if (SameName(F->FieldName(), FieldName)) return F.get();
  return nullptr;
}

TField* TFields::FieldByName(std::string_view FieldName) const {
  TField* F = FindField(FieldName);
  if (!F) DatabaseErrorFmt(SFieldNotFound, {FieldName}, FDataSet);
  return F;
}

TField* TFields::FieldByNumber(int32_t FieldNo) const {
  for (const auto& F : FList)
    if (F->FieldNo() == FieldNo && FieldNo > 0) return F.get();
  return nullptr;
}

int32_t TFields::IndexOf(const TField* Field) const {
  for (size_t I = 0; I < FList.size(); ++I)
    if (FList[I].get() == Field) return static_cast<int32_t>(I);
  return -1;
}

void TFields::GetFieldNames(TStringList& List) const {
  List.Clear();
  for (const auto& F : FList) List.Add(F->FieldName());
}

void TFields::Changed() {
  // Nothing is sent while the dataset is being destroyed, so emptying the list then does not call
  // back into it.
  if (FDataSet && !FDataSet->Destroying()) FDataSet->DataEvent(deFieldListChange, 0);
}

}  // namespace cairn
