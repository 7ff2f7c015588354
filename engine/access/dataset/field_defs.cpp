#include "engine/access/dataset/field_defs.h"

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/db_errors.h"

namespace cairn {

// ---- TFieldDef ----

void TFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FPrecision = 0;
  FSize = DefaultFieldSize(Value);
  Changed(false);
}

void TFieldDef::SetSize(int32_t Value) {
  FSize = Value;
  Changed(false);
}

void TFieldDef::SetPrecision(int32_t Value) {
  FPrecision = Value;
  Changed(false);
}

void TFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

void TFieldDef::SetRequired(bool Value) {
  TFieldAttributes A = FAttributes;
  SetAttributes(A.Set(faRequired, Value));
}

void TFieldDef::SetInternalCalcField(bool Value) {
  FInternalCalcField = Value;
  Changed(false);
}

TFieldClass TFieldDef::FieldClass() const {
  const auto* Defs = dynamic_cast<const TFieldDefs*>(Collection());
  if (!Defs || !Defs->DataSet()) return nullptr;
  return Defs->DataSet()->GetFieldClass(FDataType);
}

TField* TFieldDef::CreateField(TDataSet* DataSet, std::string_view FieldName) {
  if (!DataSet) {
    const auto* Defs = dynamic_cast<const TFieldDefs*>(Collection());
    DataSet = Defs ? Defs->DataSet() : nullptr;
  }
  const TFieldClass Class = DataSet ? DataSet->GetFieldClass(FDataType) : nullptr;
  if (!Class) DatabaseErrorFmt(SUnknownFieldType, {DisplayName()});
  std::unique_ptr<TField> Field = Class();
  Field->SetFieldName(FieldName.empty() ? std::string_view(Name()) : FieldName);
  Field->SetSize(FSize);
  Field->SetRequired(Required());
  Field->SetReadOnly(FAttributes.Contains(faReadonly));
  if (FInternalCalcField) Field->SetFieldKind(fkInternalCalc);
  // The casts only where they can succeed: every string field has a string type, and only
  // BLOB fields say that they are one.
  if (IsStringFieldType(Field->DataType()))
    if (auto* S = dynamic_cast<TStringField*>(Field.get()))
      S->SetFixedChar(FAttributes.Contains(faFixed) || FDataType == ftFixedChar);
  if (Field->IsBlob())
    if (auto* B = dynamic_cast<TBlobField*>(Field.get())) B->SetBlobType(FDataType);
  return DataSet->Fields().Add(std::move(Field));
}

void TFieldDef::Assign(const TCollectionItem& Source) {
  const auto* S = dynamic_cast<const TFieldDef*>(&Source);
  if (!S) {
    TCollectionItem::Assign(Source);
    return;
  }
  if (TCollection* C = Collection()) C->BeginUpdate();
  StoreName(S->Name());
  FDataType = S->FDataType;
  FSize = S->FSize;
  FPrecision = S->FPrecision;
  FFieldNo = S->FFieldNo;
  FAttributes = S->FAttributes;
  FInternalCalcField = S->FInternalCalcField;
  Changed(false);
  if (TCollection* C = Collection()) C->EndUpdate();
}

// ---- TFieldDefs ----

TFieldDef* TFieldDefs::Add(std::string_view Name, TFieldType DataType, int32_t Size,
                           bool Required) {
  if (Name.empty()) DatabaseError(SFieldNameMissing, DataSet());
  BeginUpdate();
  TFieldDef* Def = nullptr;
  try {
    Def = AddFieldDef();
    try {
      Def->SetName(Name);
    } catch (...) {
      Delete(Def->Index());
      throw;
    }
    Def->SetFieldNo(Count());
    Def->SetDataType(DataType);
    Def->SetSize(Size);
    Def->SetRequired(Required);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
  return Def;
}

TFieldDef* TFieldDefs::Find(std::string_view Name) const {
  auto* Def = static_cast<TFieldDef*>(TDefCollection::Find(Name));
  if (!Def) DatabaseErrorFmt(SFieldNotFound, {Name}, DataSet());
  return Def;
}

void TFieldDefs::Update() {
  if (DataSet()) DataSet()->UpdateFieldDefs();
}

// ---- TIndexDef ----

void TIndexDef::SetFields(std::string_view Value) {
  if (Value == FFieldExpression && !FOptions.Contains(ixExpression)) return;
  FOptions.Exclude(ixExpression);
  FFieldExpression.assign(Value);
  Changed(false);
}

void TIndexDef::SetExpression(std::string_view Value) {
  FOptions.Include(ixExpression);
  FFieldExpression.assign(Value);
  Changed(false);
}

void TIndexDef::SetDescFields(std::string_view Value) {
  if (Value == FDescFields) return;
  if (!Value.empty()) FOptions.Include(ixDescending);
  FDescFields.assign(Value);
  Changed(false);
}

void TIndexDef::SetCaseInsFields(std::string_view Value) {
  if (Value == FCaseInsFields) return;
  if (!Value.empty()) FOptions.Include(ixCaseInsensitive);
  FCaseInsFields.assign(Value);
  Changed(false);
}

void TIndexDef::SetOptions(TIndexOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  Changed(false);
}

void TIndexDef::SetSource(std::string_view Value) {
  FSource.assign(Value);
  Changed(false);
}

void TIndexDef::Assign(const TCollectionItem& Source) {
  const auto* S = dynamic_cast<const TIndexDef*>(&Source);
  if (!S) {
    TCollectionItem::Assign(Source);
    return;
  }
  if (TCollection* C = Collection()) C->BeginUpdate();
  StoreName(S->Name());
  FFieldExpression = S->FFieldExpression;
  FDescFields = S->FDescFields;
  FCaseInsFields = S->FCaseInsFields;
  FSource = S->FSource;
  FOptions = S->FOptions;
  Changed(false);
  if (TCollection* C = Collection()) C->EndUpdate();
}

// ---- TIndexDefs ----

TIndexDef* TIndexDefs::Add(std::string_view Name, std::string_view Fields, TIndexOptions Options) {
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {Name}, DataSet());
  BeginUpdate();
  TIndexDef* Def = AddIndexDef();
  Def->SetName(Name);
  if (Options.Contains(ixExpression))
    Def->SetExpression(Fields);
  else
    Def->SetFields(Fields);
  Def->SetOptions(Options);
  EndUpdate();
  return Def;
}

TIndexDef* TIndexDefs::Find(std::string_view Name) const {
  auto* Def = static_cast<TIndexDef*>(TDefCollection::Find(Name));
  if (!Def) DatabaseErrorFmt(SIndexNotFound, {Name}, DataSet());
  return Def;
}

TIndexDef* TIndexDefs::FindIndexForFields(std::string_view Fields) {
  TIndexDef* Def = GetIndexForFields(Fields, false);
  if (!Def) DatabaseErrorFmt(SNoIndexForFields, {Fields}, DataSet());
  return Def;
}

TIndexDef* TIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) {
  Update();
  return ChooseIndexForFields(
      Count(), [this](int32_t I) { return (*this)[I]; }, Fields, CaseInsensitive);
}

void TIndexDefs::Update() {
  if (DataSet()) DataSet()->UpdateIndexDefs();
}

}  // namespace cairn
