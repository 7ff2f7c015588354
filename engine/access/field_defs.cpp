/*
 * Holds the editable field and index definitions of a table component and converts them to and
 * from the framework's own TFieldDef and TIndexDef. Both collections hang on a TCairnDefsOwner,
 * which supplies the dataset that their errors, lookups and updates go through. New items enter a
 * collection inside an update bracket under a generated name, then receive their real values; a
 * refused value takes the item out again before the error travels on. Setters adjust related
 * members, such as the size with the type, so the order of calls matters. Lookups by name raise a
 * database error instead of returning nothing.
 */
#include "engine/access/field_defs.h"

#include "engine/access/dataset/db_errors.h"
#include "engine/access/dataset/field.h"

namespace cairn {

namespace {

// A dynamic_cast of a null pointer yields null, so a missing owner raises EInvalidCast just as an
// unsuitable one does. The collection constructors call this while initialising their base class,
// so a bad owner is refused before the collection exists.
TCairnDefsOwner* CheckOwner(TComponent* AOwner) {
  auto* Owner = dynamic_cast<TCairnDefsOwner*>(AOwner);
  if (!Owner) throw EInvalidCast();
  return Owner;
}

// Runs Change inside the collection's update bracket (none outside a collection).
template <class F>
void WithinUpdate(TCollection* Collection, F Change) {
  // Each BeginUpdate needs its EndUpdate, so the catch block closes the bracket before passing the
  // error on; otherwise the collection would stay in its updating state.
  if (Collection) Collection->BeginUpdate();
  try {
    Change();
  } catch (...) {
    if (Collection) Collection->EndUpdate();
    throw;
  }
  if (Collection) Collection->EndUpdate();
}

// A new item's name: the owning component's name, characters 2 to 6 of the item's class name
// and the item's identifier + 1 ("Table1Cairn1").
template <class TItem>
TItem* NameNewItem(TItem* Item, TCairnDefsOwner& Owner) {
  // The number comes from the item's identifier, not its position. Both item classes give "Cairn"
  // here, so the first field definition and the first index definition of one table can carry the
  // same generated name; they live in separate collections.
  Item->SetName(Owner.DefsDataSet().Name() + Item->ClassName().substr(1, 5) +
                std::to_string(Item->ID() + 1));
  return Item;
}

}  // namespace

// Both values are reduced before the test. Type 129 is judged as type 1. Size 65536 becomes 0 and
// passes for a type that takes no size, while -1 becomes 65535 and fails in every branch.
void CheckCairnFieldDefSize(TFieldType DataType, int32_t Size) {
  const int32_t Type = static_cast<int32_t>(DataType) % 128;
  const int32_t Bytes = static_cast<int32_t>(static_cast<uint32_t>(Size) & 0xFFFFu);
  bool Valid;
  switch (Type) {
    case ftString:
    case ftBytes:
    case ftVarBytes:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      Valid = Bytes >= 1 && Bytes <= 512;
      break;
    case ftBCD:
      // No lower bound is needed: the mask has already made the number non-negative, and 0 is
      // allowed for this type.
      Valid = Bytes <= 32;
      break;
    default:
      Valid = Bytes == 0;
  }
  if (!Valid) DatabaseError(SInvalidFieldSize);
}

// ---- TCairnFieldDef ----

TCairnFieldDef* TCairnFieldDef::Create(TCairnFieldDefs& Owner, std::string_view Name,
                                       TFieldType DataType, int32_t Size, bool Required,
                                       std::string_view DefaultValue, std::string_view MinValue,
                                       std::string_view MaxValue, std::string_view Description,
                                       TFieldCharCase CharCase, uint8_t Compression,
                                       int32_t FieldNo) {
  // Checked before the collection is touched, so a bad size needs no clean-up.
  CheckCairnFieldDefSize(DataType, Size);
  Owner.BeginUpdate();
  TCairnFieldDef* Def = Owner.AddFieldDef();
  // The item is already in the collection under its generated name at this point. If the new name
  // is refused, the item must be deleted and the bracket closed before the error goes on, or the
  // caller would be left with a stray definition.
  try {
    Def->SetName(Name);
  } catch (...) {
    Owner.Delete(Def->Index());
    Owner.EndUpdate();
    throw;
  }
  // The members are written directly because SetDataType would replace the given size with the
  // type's default.
  Def->FDataType = DataType;
  Def->FSize = Size;
  if (Required) Def->FAttributes.Include(faRequired);
  Def->FDefaultValue.assign(DefaultValue);
  Def->FMinValue.assign(MinValue);
  Def->FMaxValue.assign(MaxValue);
  Def->FDescription.assign(Description);
  Def->FCharCase = CharCase;
  Def->FCompression = Compression;
  Def->FFieldNo = FieldNo;
  Owner.EndUpdate();
  return Def;
}

void TCairnFieldDef::SetAttributes(TFieldAttributes Value) {
  FAttributes = Value;
  Changed(false);
}

// Overwrites any size set earlier, so a caller that wants its own size must call SetSize
// afterwards, as AddAt does.
void TCairnFieldDef::SetDataType(TFieldType Value) {
  FDataType = Value;
  FSize = DefaultFieldSize(Value);
  Changed(false);
}

void TCairnFieldDef::SetSize(int32_t Value) {
  FSize = Value;
  Changed(false);
  // Size 0 and an unknown type skip the check, so a string definition may hold size 0 through this
  // setter, although Create refuses it. By the time the check raises, the new size is stored and
  // the change reported.
  if (FDataType != ftUnknown && FSize != 0) CheckCairnFieldDefSize(FDataType, FSize);
}

void TCairnFieldDef::SetRequired(bool Value) {
  TFieldAttributes A = FAttributes;
  // Works on a copy of the whole set, so the other attributes survive and the change is reported
  // once, by SetAttributes.
  SetAttributes(A.Set(faRequired, Value));
}

TDataSet* TCairnFieldDef::OwnerDataSet() const {
  // Gives null both for a definition in no collection and for one in a collection of another
  // class; FieldClass and CreateField rely on that.
  const auto* Defs = dynamic_cast<const TCairnFieldDefs*>(Collection());
  return Defs ? Defs->DataSet() : nullptr;
}

TFieldClass TCairnFieldDef::FieldClass() const {
  TDataSet* DataSet = OwnerDataSet();
  return DataSet ? DataSet->GetFieldClass(FDataType) : nullptr;
}

TField* TCairnFieldDef::CreateField(TDataSet* Owner, std::string_view FieldName) {
  TDataSet* DataSet = OwnerDataSet();
  // Owner decides only where the field goes. The class still comes from the definition's own
  // dataset, so a definition outside a TCairnFieldDefs raises the error below even when Owner is
  // given.
  if (!Owner) Owner = DataSet;
  const TFieldClass Class = FieldClass();
  if (!Class || !Owner) DatabaseErrorFmt(SUnknownFieldType, {DisplayName()});
  // The unique_ptr holds the field until the dataset takes it over, so a setter that throws frees
  // it. The pointer returned at the end belongs to the dataset's field list.
  std::unique_ptr<TField> Field = Class();
  Field->SetSize(FSize);
  Field->SetFieldName(FieldName.empty() ? std::string_view(Name()) : FieldName);
  Field->SetRequired(Required());
  Field->SetReadOnly(FAttributes.Contains(faReadonly));
  // Fixed length can come from the attribute or from the type itself; either is enough. The casts
  // test the class actually created, so other kinds of field pass through untouched.
  if (auto* S = dynamic_cast<TStringField*>(Field.get()))
    S->SetFixedChar(FAttributes.Contains(faFixed) || FDataType == ftFixedChar);
  if (auto* B = dynamic_cast<TBlobField*>(Field.get())) B->SetBlobType(FDataType);
  return Owner->Fields().Add(std::move(Field));
}

// Takes a definition of this class or a framework one and leaves anything else to the base class.
// The copy runs in one update bracket with a single change report at its end.
void TCairnFieldDef::Assign(const TCollectionItem& Source) {
  const auto* Framework = dynamic_cast<const TFieldDef*>(&Source);
  const auto* Own = dynamic_cast<const TCairnFieldDef*>(&Source);
  if (!Framework && !Own) {
    TCollectionItem::Assign(Source);
    return;
  }
  WithinUpdate(Collection(), [&] {
    if (Own) {
      FFieldNo = Own->FFieldNo;
      StoreName(Own->Name());
      FDataType = Own->FDataType;
      FSize = Own->FSize;
      FAttributes = Own->FAttributes;
      FDefaultValue = Own->FDefaultValue;
      FMinValue = Own->FMinValue;
      FMaxValue = Own->FMaxValue;
      FDescription = Own->FDescription;
      FCharCase = Own->FCharCase;
      FCompression = Own->FCompression;
    } else {
      // A framework definition has no default, limits, description, character case or compression
      // to offer, so this item keeps whatever it held for those.
      FFieldNo = Framework->FieldNo();
      StoreName(Framework->Name());
      FDataType = Framework->DataType();
      FSize = Framework->Size();
      FAttributes = Framework->Attributes();
    }
    Changed(false);
  });
}

void TCairnFieldDef::AssignTo(TCollectionItem& Dest) const {
  auto* Framework = dynamic_cast<TFieldDef*>(&Dest);
  if (!Framework) {
    TCollectionItem::AssignTo(Dest);
    return;
  }
  // The bracket belongs to the destination's collection, since that is the one being changed.
  // Precision and the internal-calculation flag have no counterpart in this class and are set to
  // fixed values, so nothing from the destination's earlier use remains in them.
  WithinUpdate(Framework->Collection(), [&] {
    Framework->SetFieldNo(FFieldNo);
    Framework->SetName(Name());
    Framework->SetDataType(FDataType);
    Framework->SetSize(FSize);
    Framework->SetPrecision(0);
    Framework->SetAttributes(FAttributes);
    Framework->SetInternalCalcField(false);
  });
}

// ---- TCairnFieldDefs ----

TCairnFieldDefs::TCairnFieldDefs(TComponent* AOwner)
    : TDefCollection(&CheckOwner(AOwner)->DefsDataSet()), FOwner(CheckOwner(AOwner)) {}

TCairnFieldDef* TCairnFieldDefs::AddFieldDef() {
  // The cast holds because CreateItem of this collection makes TCairnFieldDef items.
  return NameNewItem(static_cast<TCairnFieldDef*>(TCollection::Add()), *FOwner);
}

TCairnFieldDef* TCairnFieldDefs::InsertFieldDef(int32_t InsertPos) {
  return NameNewItem(static_cast<TCairnFieldDef*>(TCollection::Insert(InsertPos)), *FOwner);
}

TCairnFieldDef* TCairnFieldDefs::AddAt(int32_t InsertPos, int32_t FieldNo, std::string_view Name,
                                       TFieldType DataType, int32_t Size, bool Required,
                                       std::string_view DefaultValue, std::string_view MinValue,
                                       std::string_view MaxValue, std::string_view Description,
                                       TFieldCharCase CharCase, uint8_t Compression) {
  if (Name.empty()) DatabaseError(SFieldNameMissing, DataSet());
  BeginUpdate();
  // A negative position means append, which is how the Add overloads reach this method; an Insert
  // with a negative position therefore appends too.
  TCairnFieldDef* Def = InsertPos < 0 ? AddFieldDef() : InsertFieldDef(InsertPos);
  // The type must be set before the size, because SetDataType resets the size. A string of size
  // 600, for example, is stored by SetSize and then refused, and the handler deletes the whole
  // item, so the bad size does not stay behind.
  try {
    Def->SetFieldNo(FieldNo);
    Def->SetName(Name);
    Def->SetDataType(DataType);
    Def->SetSize(Size);
    Def->SetRequired(Required);
    Def->SetDefaultValue(DefaultValue);
    Def->SetMinValue(MinValue);
    Def->SetMaxValue(MaxValue);
    Def->SetDescription(Description);
    Def->SetCharCase(CharCase);
    Def->SetCompression(Compression);
  } catch (...) {
    Delete(Def->Index());
    EndUpdate();
    throw;
  }
  EndUpdate();
  return Def;
}

TCairnFieldDef* TCairnFieldDefs::Add(std::string_view Name, TFieldType DataType, int32_t Size,
                                     bool Required, std::string_view DefaultValue,
                                     std::string_view MinValue, std::string_view MaxValue,
                                     std::string_view Description, TFieldCharCase CharCase,
                                     uint8_t Compression) {
  // Without a field number the definition stores 0.
  return AddAt(-1, 0, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue, Description,
               CharCase, Compression);
}

TCairnFieldDef* TCairnFieldDefs::Add(int32_t FieldNo, std::string_view Name, TFieldType DataType,
                                     int32_t Size, bool Required, std::string_view DefaultValue,
                                     std::string_view MinValue, std::string_view MaxValue,
                                     std::string_view Description, TFieldCharCase CharCase,
                                     uint8_t Compression) {
  return AddAt(-1, FieldNo, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue,
               Description, CharCase, Compression);
}

TCairnFieldDef* TCairnFieldDefs::Insert(int32_t InsertPos, std::string_view Name,
                                        TFieldType DataType, int32_t Size, bool Required,
                                        std::string_view DefaultValue, std::string_view MinValue,
                                        std::string_view MaxValue, std::string_view Description,
                                        TFieldCharCase CharCase, uint8_t Compression) {
  return AddAt(InsertPos, 0, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue,
               Description, CharCase, Compression);
}

TCairnFieldDef* TCairnFieldDefs::Insert(int32_t InsertPos, int32_t FieldNo, std::string_view Name,
                                        TFieldType DataType, int32_t Size, bool Required,
                                        std::string_view DefaultValue, std::string_view MinValue,
                                        std::string_view MaxValue, std::string_view Description,
                                        TFieldCharCase CharCase, uint8_t Compression) {
  return AddAt(InsertPos, FieldNo, Name, DataType, Size, Required, DefaultValue, MinValue, MaxValue,
               Description, CharCase, Compression);
}

TCairnFieldDef* TCairnFieldDefs::Find(std::string_view Name) const {
  auto* Def = static_cast<TCairnFieldDef*>(TDefCollection::Find(Name));
  if (!Def) DatabaseErrorFmt(SFieldNotFound, {Name}, DataSet());
  return Def;
}

void TCairnFieldDefs::Update() {
  TFieldDefs& Framework = DataSet()->FieldDefs();
  // This collection's flag is written first so that the framework's update runs on it, and the
  // result is read back last. No definitions are copied into this collection here.
  Framework.SetUpdated(Updated());
  Framework.Update();
  SetUpdated(Framework.Updated());
}

// ---- TCairnIndexDef ----

TCairnIndexDef* TCairnIndexDef::Create(TCairnIndexDefs& Owner, std::string_view Name,
                                       std::string_view Fields, TIndexOptions Options,
                                       std::string_view DescFields, TIndexCompression Compression,
                                       bool NoKeyStats) {
  // Neither looks for a duplicate name nor matches the options to the descending fields;
  // TCairnIndexDefs::Add does both before it calls this.
  Owner.BeginUpdate();
  TCairnIndexDef* Def = Owner.AddIndexDef();
  try {
    Def->SetName(Name);
  } catch (...) {
    Owner.Delete(Def->Index());
    Owner.EndUpdate();
    throw;
  }
  // One member holds either the field list or the expression. Whether ixExpression is in the
  // options decides which, and with it set Fields() returns an empty string.
  Def->FFieldExpression.assign(Fields);
  Def->FOptions = Options;
  Def->FDescFields.assign(DescFields);
  Def->FCompression = Compression;
  Def->FNoKeyStatistics = NoKeyStats;
  Owner.EndUpdate();
  return Def;
}

void TCairnIndexDef::SetFields(std::string_view Value) {
  // The same text on an expression index is still a change, because the index must turn into a
  // field index.
  if (Value == FFieldExpression && !FOptions.Contains(ixExpression)) return;
  FOptions.Exclude(ixExpression);
  FFieldExpression.assign(Value);
  Changed(false);
}

void TCairnIndexDef::SetDescFields(std::string_view Value) {
  if (Value == FDescFields) return;
  // Works one way: an empty list clears the fields but leaves ixDescending set.
  if (!Value.empty()) FOptions.Include(ixDescending);
  FDescFields.assign(Value);
  Changed(false);
}

void TCairnIndexDef::SetOptions(TIndexOptions Value) {
  if (Value == FOptions) return;
  FOptions = Value;
  // With fields "A;B" and no descending list, setting ixDescending makes the list "A;B". For an
  // expression index Fields() is empty, so the list stays empty. Taking the option away later does
  // not clear the list.
  if (FOptions.Contains(ixDescending) && FDescFields.empty()) FDescFields = Fields();
  Changed(false);
}

std::string TCairnIndexDef::DisplayName() const {
  if (Name().empty() && FOptions.Contains(ixPrimary)) return "<Primary>";
  return TNamedItem::DisplayName();
}

void TCairnIndexDef::Assign(const TCollectionItem& Source) {
  const auto* Framework = dynamic_cast<const TIndexDef*>(&Source);
  const auto* Own = dynamic_cast<const TCairnIndexDef*>(&Source);
  if (!Framework && !Own) {
    TCollectionItem::Assign(Source);
    return;
  }
  WithinUpdate(Collection(), [&] {
    if (Own) {
      StoreName(Own->Name());
      FFieldExpression = Own->FFieldExpression;
      FDescFields = Own->FDescFields;
      FOptions = Own->FOptions;
      FCompression = Own->FCompression;
      FNoKeyStatistics = Own->FNoKeyStatistics;
    } else {
      StoreName(Framework->Name());
      FFieldExpression = Framework->FieldExpression();
      FDescFields = Framework->DescFields();
      FOptions = Framework->Options();
      // A framework index definition carries neither of these, so both return to their defaults
      // rather than keep this item's earlier values.
      FCompression = icNone;
      FNoKeyStatistics = false;
    }
    Changed(false);
  });
}

void TCairnIndexDef::AssignTo(TCollectionItem& Dest) const {
  auto* Framework = dynamic_cast<TIndexDef*>(&Dest);
  if (!Framework) {
    TCollectionItem::AssignTo(Dest);
    return;
  }
  Framework->SetName(Name());
  // The same text goes to a different setter depending on its kind. The options are written last,
  // so the destination ends with this item's set whatever the setters before it did to its flags.
  if (FOptions.Contains(ixExpression))
    Framework->SetExpression(FFieldExpression);
  else
    Framework->SetFields(FFieldExpression);
  Framework->SetDescFields(FDescFields);
  Framework->SetOptions(FOptions);
}

// ---- TCairnIndexDefs ----

TCairnIndexDefs::TCairnIndexDefs(TComponent* AOwner)
    : TDefCollection(&CheckOwner(AOwner)->DefsDataSet()), FOwner(CheckOwner(AOwner)) {}

TCairnIndexDef* TCairnIndexDefs::AddIndexDef() {
  return NameNewItem(static_cast<TCairnIndexDef*>(TCollection::Add()), *FOwner);
}

TCairnIndexDef* TCairnIndexDefs::Add(std::string_view Name, std::string_view Fields,
                                     TIndexOptions Options, std::string_view DescFields,
                                     TIndexCompression Compression, bool NoKeyStatistics) {
  if (IndexOf(Name) >= 0) DatabaseErrorFmt(SDuplicateIndexName, {Name}, DataSet());
  // Options is a copy, so the caller's set is unchanged. Create stores what it is given, so
  // ixDescending with an empty list keeps that list empty here, unlike in SetOptions.
  if (!DescFields.empty()) Options.Include(ixDescending);
  return TCairnIndexDef::Create(*this, Name, Fields, Options, DescFields, Compression,
                                NoKeyStatistics);
}

TCairnIndexDef* TCairnIndexDefs::Find(std::string_view Name) const {
  auto* Def = static_cast<TCairnIndexDef*>(TDefCollection::Find(Name));
  if (!Def) DatabaseErrorFmt(SIndexNotFound, {Name}, DataSet());
  return Def;
}

TCairnIndexDef* TCairnIndexDefs::FindIndexForFields(std::string_view Fields) {
  TCairnIndexDef* Def = GetIndexForFields(Fields, false);
  if (!Def) DatabaseErrorFmt(SNoIndexForFields, {Fields}, DataSet());
  return Def;
}

TCairnIndexDef* TCairnIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) {
  // The definitions are brought up to date first, so the choice is made from the dataset's current
  // indexes. For "A", an index on exactly "A" wins; failing that, one on "A;B" serves, but one on
  // "AB" does not.
  Update();
  return ChooseIndexForFields(
      Count(), [this](int32_t I) { return IndexDefs(I); }, Fields, CaseInsensitive);
}

void TCairnIndexDefs::Update() {
  // Without a dataset there is nothing to refresh, and the definitions stay as they are.
  if (DataSet()) DataSet()->UpdateIndexDefs();
}

}  // namespace cairn
