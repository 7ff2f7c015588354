// The dataset's fields: creating and binding them, their values in the state buffers, the
// calculated and lookup fields, and the searches (locate, lookup, find).

#include <cstring>

#include "engine/access/dataset/dataset.h"
#include "engine/access/dataset/db_errors.h"
#include "engine/support/byte_order.h"
#include "engine/support/utils.h"

namespace cairn {

namespace {

bool IsStringFamily(TFieldType T) {
  return IsStringFieldType(T);
}

// A field class bound to a definition must read and write the same native layout.
bool CompatibleTypes(TFieldType Field, TFieldType Def) {
  // Besides equal types, a field binds within its group: an ftInteger field accepts an ftAutoInc
  // definition, but an ftSmallint field does not.
  if (Field == Def) return true;
  if (IsStringFamily(Field) && IsStringFamily(Def)) return true;
  if ((Field == ftInteger || Field == ftAutoInc) && (Def == ftInteger || Def == ftAutoInc))
    return true;
  return IsBlobFieldType(Field) && IsBlobFieldType(Def);
}

// BindFields compares sizes for these types only.
bool HasSize(TFieldType T) {
  return IsStringFamily(T) || T == ftBytes || T == ftVarBytes || T == ftBCD;
}

// Whether the field's value equals the key, as locate compares: text by its characters (case
// and a prefix as the options say), numbers, dates and booleans by value.
bool FieldMatches(const TField& Field, const Variant& Key, bool CaseInsensitive, bool Partial) {
  // A clear key finds null fields and nothing else, and a null field matches no other key.
  // Settling this first keeps nulls out of the conversions below.
  if (Key.IsClear()) return Field.IsNull();
  if (Field.IsNull()) return false;
  try {
    const TFieldType T = Field.DataType();
    if (IsStringFieldType(T) || T == ftMemo || T == ftFmtMemo) {
      std::string Value = Field.AsString();
      const std::string Wanted = Key.AsString();
      // The value is cut to the key's length, so key "Sm" matches "Smith". A value shorter than
      // the key cannot begin with it. Lengths are counted in bytes.
      if (Partial) {
        if (Value.size() < Wanted.size()) return false;
        Value.resize(Wanted.size());
      }
      if (Value.size() != Wanted.size()) return false;
      return CaseInsensitive ? CompareTextNoCase(Value, Wanted) == 0 : Value == Wanted;
    }
    switch (T) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
      case ftAutoInc:
      case ftLargeint:
        return Field.AsLargeInt() == Key.AsInt64();
      case ftFloat:
      case ftCurrency:
        // Floats must be exactly equal; there is no tolerance for rounding.
        return Field.AsFloat() == Key.AsFloat();
      case ftBCD:
        return Field.AsCurrency() == Key.AsCurrency();
      case ftBoolean:
        return Field.AsBoolean() == Key.AsBoolean();
      case ftDate:
      case ftTime:
      case ftDateTime:
        return Field.AsDateTime() == Key.AsDateTime();
      default:
        return Field.Value() == Key;
    }
  } catch (const Exception&) {
    return false;  // a key that does not convert to the field's type matches nothing
  }
}

}  // namespace

// ---- Field lists and values ----

void TDataSet::GetFieldList(std::vector<TField*>& List, std::string_view FieldNames) const {
  // Earlier contents are dropped. Fields come in the order of the names, blank parts are skipped
  // and repeats are kept: "A; ;B" gives A and B.
  List.clear();
  while (!FieldNames.empty()) {
    const size_t Semicolon = FieldNames.find(';');
    const std::string_view Name = TrimBlanks(FieldNames.substr(0, Semicolon));
    if (!Name.empty()) List.push_back(FieldByName(Name));
    if (Semicolon == std::string_view::npos) break;
    FieldNames.remove_prefix(Semicolon + 1);
  }
}

Variant TDataSet::FieldValues(std::string_view FieldNames) const {
  // The semicolon, not the number of fields, decides the shape of the result: "A" gives a plain
  // value, "A;" an array of one.
  if (FieldNames.find(';') == std::string_view::npos)
    return FieldByName(TrimBlanks(FieldNames))->Value();
  std::vector<TField*> List;
  GetFieldList(List, FieldNames);
  std::vector<Variant> Values;
  Values.reserve(List.size());
  for (const TField* F : List) Values.push_back(F->Value());
  return Variant::Array(std::move(Values));
}

void TDataSet::SetFieldValues(std::string_view FieldNames, const Variant& Values) {
  std::vector<TField*> List;
  GetFieldList(List, FieldNames);
  if (List.size() == 1) {
    // A single field takes a bare value or an array of one, which is the form FieldValues returns
    // for "A;".
    const bool Wrapped = Values.VarType() == (varArray | varVariant) && Values.ArrayCount() == 1;
    List[0]->SetValue(Wrapped ? Values[0] : Values);
    return;
  }
  // The count is checked before the first write, so a mismatch changes no field.
  if (Values.VarType() != (varArray | varVariant) ||
      Values.ArrayCount() != static_cast<int32_t>(List.size()))
    DatabaseErrorFmt(SValueCountMismatch, {FieldNames}, this);
  for (size_t I = 0; I < List.size(); ++I) List[I]->SetValue(Values[static_cast<int32_t>(I)]);
}

// ---- Definitions and fields ----

void TDataSet::InitFieldDefs() {
  if (IsCursorOpen()) {
    InternalInitFieldDefs();
    return;
  }
  try {
    // A cursor opened here serves only to obtain the definitions, so it is closed again on success
    // and on failure. A cursor that was already open is left open.
    OpenCursor(true);
  } catch (...) {
    CloseCursor();
    throw;
  }
  CloseCursor();
}

void TDataSet::UpdateFieldDefs() {
  if (FFieldDefs.Updated()) return;
  DisableControls();
  try {
    InitFieldDefs();
  } catch (...) {
    EnableControls();
    throw;
  }
  EnableControls();
  // The mark is set only after a successful read, so a failed one is tried again on the next call.
  FFieldDefs.SetUpdated(true);
}

void TDataSet::CreateFields() {
  for (int32_t I = 0; I < FFieldDefs.Count(); ++I) {
    TFieldDef* Def = FFieldDefs[I];
    if (Def->DataType() != ftUnknown && !Def->Attributes().Contains(faHiddenCol))
      Def->CreateField(this);
  }
}

void TDataSet::DestroyFields() {
  FFields.Clear();
}

void TDataSet::BindFields(bool Binding) {
  // Everything is reset first, so a call with Binding false simply unbinds the fields, and a
  // repeated call does not add to the old sizes.
  FCalcFieldsSize = 0;
  FInternalCalcFields = false;
  for (const auto& Owned : FFields) {
    TField* F = Owned.get();
    F->FFieldNo = 0;
    F->FOffset = 0;
    if (!Binding) continue;
    switch (F->FieldKind()) {
      case fkCalculated:
      case fkLookup: {
        F->FFieldNo = -1;
        // Calculated and lookup fields are laid end to end in their own area, with one extra byte
        // each. Data sizes 4 and 8 give offsets 0 and 5 and a total of 14.
        F->FOffset = FCalcFieldsSize;
        FCalcFieldsSize += F->DataSize() + 1;
        if (F->FieldKind() == fkLookup) {
          if (!F->LookupDataSet() || F->KeyFields().empty() || F->LookupKeyFields().empty() ||
              F->LookupResultField().empty())
            DatabaseErrorFmt(SLookupInfoError, {F->DisplayName()});
          // The list itself is not used; building it resolves the key field names at binding time
          // instead of at the first calculation.
          std::vector<TField*> Keys;
          GetFieldList(Keys, F->KeyFields());
        }
        break;
      }
      case fkAggregate:
        break;
      default: {
        const TFieldDef* Def = FFieldDefs.Find(F->FieldName());
        if (!CompatibleTypes(F->DataType(), Def->DataType()))
          DatabaseErrorFmt(SFieldTypeMismatch, {F->DisplayName(), FieldTypeName(F->DataType()),
                                                FieldTypeName(Def->DataType())});
        if (HasSize(Def->DataType()) && F->Size() != Def->Size())
          DatabaseErrorFmt(SFieldSizeMismatch, {F->DisplayName(), std::to_string(F->Size()),
                                                std::to_string(Def->Size())});
        // Internally calculated fields take their number from a definition, as data fields do, and
        // so use no space in the calculated area. The flag set next lets RefreshInternalCalcFields
        // return at once when there are none.
        F->FFieldNo = Def->FieldNo();
        if (F->FieldKind() == fkInternalCalc) FInternalCalcFields = true;
        break;
      }
    }
  }
}

void TDataSet::FreeFieldBuffers() {
  for (const auto& F : FFields) F->FreeBuffers();
}

void TDataSet::CheckRequiredFields() {
  // The base InternalPost calls this, so it runs again on each retry of a post. Read-only and
  // calculated fields are exempt. The first field without a value gets the focus and stops the
  // post.
  for (const auto& F : FFields)
    if (F->Required() && !F->ReadOnly() && F->FieldKind() == fkData && F->IsNull()) {
      F->FocusControl();
      DatabaseErrorFmt(SFieldRequired, {F->DisplayName()});
    }
}

// ---- Values in the state buffers ----

bool TDataSet::GetActiveRecBuf(uint8_t*& Buffer) {
  // The state decides which record a field reads or writes. That is why searches, filters and
  // calculations switch the state and set FCalcBuffer or FFilterBuffer instead of moving the
  // active record.
  switch (FState) {
    case dsCalcFields:
    case dsInternalCalc:
      Buffer = FCalcBuffer;
      break;
    case dsFilter:
      Buffer = FFilterBuffer;
      break;
    case dsEdit:
    case dsInsert:
    case dsNewValue:
      Buffer = ActiveBuffer();
      break;
    case dsBrowse:
    case dsBlockRead:
      // Browsing an empty dataset yields no buffer and the result false, so callers must test the
      // result before using the pointer.
      Buffer = IsEmpty() ? nullptr : ActiveBuffer();
      break;
    default:
      Buffer = nullptr;
      break;
  }
  return Buffer != nullptr;
}

void TDataSet::DataConvert(TField* Field, const void* Source, void* Dest, bool ToNative) {
  // ToNative converts from the in-memory value to the record's little-endian layout, and otherwise
  // the reverse. Values are copied with memcpy because a position inside a record need not be
  // aligned for a double or a 64-bit integer.
  uint8_t* Out = static_cast<uint8_t*>(Dest);
  const uint8_t* In = static_cast<const uint8_t*>(Source);
  switch (Field->DataType()) {
    case ftDate:
    case ftTime: {
      if (ToNative) {
        TDateTime V;
        std::memcpy(&V, In, sizeof V);
        const TTimeStamp Stamp = DateTimeToTimeStamp(V);
        // Either half of the timestamp fits in four bytes: a day number for a date, milliseconds
        // since midnight for a time.
        PutI32LE({Out, 4}, 0, Field->DataType() == ftDate ? Stamp.Date : Stamp.Time);
      } else {
        const int32_t N = GetI32LE({In, 4}, 0);
        // The half that is not stored is filled in: midnight for a date, the zero day of TDateTime
        // for a time. A stored time of 43200000 thus becomes 0.5, noon without a date.
        const TTimeStamp Stamp =
            Field->DataType() == ftDate ? TTimeStamp{0, N} : TTimeStamp{N, DateDelta};
        const TDateTime V = TimeStampToDateTime(Stamp);
        std::memcpy(Out, &V, sizeof V);
      }
      break;
    }
    case ftDateTime: {
      if (ToNative) {
        TDateTime V;
        std::memcpy(&V, In, sizeof V);
        PutF64LE({Out, 8}, 0, TimeStampToMSecs(DateTimeToTimeStamp(V)));
      } else {
        // A stored number that gives no valid timestamp reads as 0 instead of raising an error, so
        // one bad value does not stop the record from being shown.
        TTimeStamp Stamp;
        const TDateTime V =
            TryMSecsToTimeStamp(GetF64LE({In, 8}, 0), Stamp) ? TimeStampToDateTime(Stamp) : 0;
        std::memcpy(Out, &V, sizeof V);
      }
      break;
    }
    case ftBCD: {
      if (ToNative) {
        TCurrency C;
        std::memcpy(&C, In, sizeof C);
        TCairnBcd Bcd;
        CurrencyToBcdValue(Field->Size(), Bcd, C);
        Bcd.WriteTo(std::span<uint8_t, BcdRecordSize>(Out, BcdRecordSize));
      } else {
        const TCurrency C = BcdValueToCurrency(
            TCairnBcd::ReadFrom(std::span<const uint8_t, BcdRecordSize>(In, BcdRecordSize)));
        std::memcpy(Out, &C, sizeof C);
      }
      break;
    }
    default:
      // Other types have the same form on both sides, so both buffers must hold DataSize bytes.
      std::memcpy(Out, In, static_cast<size_t>(Field->DataSize()));
      break;
  }
}

Variant TDataSet::GetStateFieldValue(TDataSetState State, TField* Field) {
  // The value is read as the field would show it in State. The old state must come back on failure
  // too, or later calls would work on the wrong buffer.
  const TDataSetState Saved = SetTempState(State);
  Variant Value;
  try {
    Value = Field->Value();
  } catch (...) {
    RestoreState(Saved);
    throw;
  }
  RestoreState(Saved);
  return Value;
}

void TDataSet::SetStateFieldValue(TDataSetState State, TField* Field, const Variant& Value) {
  // The given state selects the buffer that receives the value, and it lasts only for this one
  // write.
  const TDataSetState Saved = SetTempState(State);
  try {
    Field->SetValue(Value);
  } catch (...) {
    RestoreState(Saved);
    throw;
  }
  RestoreState(Saved);
}

// ---- BLOBs ----

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* Field, TBlobStreamMode Mode) {
  // The base class has no BLOB storage and refuses every field, so a dataset with BLOBs must
  // override this.
  DatabaseErrorFmt(SBadFieldType, {Field->DisplayName()});
}

int64_t TDataSet::GetBlobFieldData(int32_t FieldNo, std::vector<uint8_t>& Buffer) {
  TField* Field = FieldByNumber(FieldNo);
  if (!Field) return 0;
  std::unique_ptr<TStream> Stream = CreateBlobStream(Field, bmRead);
  const int64_t Size = Stream->Size();
  if (Size > 0) {
    // The buffer grows but does not shrink: a 40-byte value read into a 100-byte buffer leaves it
    // at 100 with old bytes behind. Callers must go by the returned size, which is 0 for an
    // unknown field number.
    if (static_cast<int64_t>(Buffer.size()) < Size) Buffer.resize(static_cast<size_t>(Size));
    Stream->SetPosition(0);
    Stream->ReadBuffer(std::span(Buffer.data(), static_cast<size_t>(Size)));
  }
  return Size;
}

// ---- Calculated and lookup fields ----

void TDataSet::GetCalcFields(uint8_t* Buffer) {
  // Nothing runs, the OnCalcFields event included, when the dataset has no calculated or lookup
  // fields.
  if (FCalcFieldsSize > 0 && Buffer) CalculateFieldsIn(dsCalcFields, Buffer);
}

void TDataSet::RefreshInternalCalcFields(uint8_t* Buffer) {
  if (FInternalCalcFields && Buffer) CalculateFieldsIn(dsInternalCalc, Buffer);
}

void TDataSet::CalculateFieldsIn(TDataSetState State, uint8_t* Buffer) {
  const TDataSetState Saved = SetTempState(State);
  // The previous buffer is kept because calculations can nest, for instance when a handler causes
  // another record to be calculated. Both exits restore buffer and state together, since one
  // without the other would point fields at the wrong record.
  uint8_t* SavedBuffer = FCalcBuffer;
  FCalcBuffer = Buffer;
  try {
    CalculateFields(Buffer);
  } catch (...) {
    FCalcBuffer = SavedBuffer;
    RestoreState(Saved);
    throw;
  }
  FCalcBuffer = SavedBuffer;
  RestoreState(Saved);
}

void TDataSet::CalculateFields(uint8_t* Buffer) {
  // Clearing comes first, so a field the handler leaves unset does not keep the value of the
  // record that used the buffer before. Lookups come before the event so that the handler can use
  // them. A dsInternalCalc round skips both and only fires the event.
  if (FState != dsInternalCalc && IsCursorOpen()) {
    ClearCalcFields(Buffer);
    for (const auto& F : FFields)
      if (F->FieldKind() == fkLookup) CalcLookupValue(F.get());
  }
  DoOnCalcFields();
}

void TDataSet::DoOnCalcFields() {
  Fire(FOnCalcFields);
}

void TDataSet::CalcLookupValue(TField* Field) {
  TDataSet* Source = Field->LookupDataSet();
  Variant Result = Null();
  // With the lookup dataset closed the field becomes null instead of raising an error.
  if (Source && Source->Active()) {
    const Variant Keys = FieldValues(Field->KeyFields());
    bool AnyKey = !Keys.IsClear();
    if (Keys.IsArray()) {
      AnyKey = false;
      // One key part with a value is enough to search: keys (null, 7) are looked up, (null, null)
      // are not. The base Lookup first calls CheckBrowseMode on the source, so an edit pending
      // there is posted or cancelled.
      for (int32_t I = 0; I < Keys.ArrayCount(); ++I) AnyKey = AnyKey || !Keys[I].IsClear();
    }
    if (AnyKey) Result = Source->Lookup(Field->LookupKeyFields(), Keys, Field->LookupResultField());
  }
  Field->StoreValue(Result);
}

// ---- Filters and searches ----

bool TDataSet::RecordFilterAccepts(uint8_t* Buffer) {
  if (!FOnFilterRecord) return true;
  const TDataSetState Saved = SetTempState(dsFilter);
  uint8_t* SavedBuffer = FFilterBuffer;
  FFilterBuffer = Buffer;
  bool Accept = true;
  // The exception is held until buffer and state are restored, so that whatever handles it finds
  // the dataset in its normal state.
  std::exception_ptr Failure;
  try {
    FOnFilterRecord(*this, Accept);
  } catch (...) {
    Failure = std::current_exception();
  }
  FFilterBuffer = SavedBuffer;
  RestoreState(Saved);
  if (!Failure) return Accept;
  // A judge that fails rejects: a broken filter must not show records it was meant to hide.
  try {
    // Rethrowing makes the exception current again while InternalHandleException runs.
    std::rethrow_exception(Failure);
  } catch (...) {
    InternalHandleException();
  }
  return false;
}

bool TDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  FFound = false;
  // Without Restart the search goes on from the active record, so the cursor is placed there
  // first. It is then marked as changed, since a search without a result leaves it elsewhere and
  // returns without a resync.
  UpdateCursorPos();
  CursorPosChanged();
  if (Restart) {
    if (GoForward)
      InternalFirst();
    else
      InternalLast();
  }
  uint8_t* Buffer = TempBuffer();
  bool Found = false;
  // The scan ends at the first result other than grOK, so a read error counts as not found.
  while (GetRecord(Buffer, GoForward ? gmNext : gmPrior, true) == grOK)
    if (RecordFilterAccepts(Buffer)) {
      Found = true;
      break;
    }
  if (!Found) return false;
  Resync({rmExact, rmCenter});
  FFound = true;
  DoAfterScroll();
  return true;
}

bool TDataSet::RecordMatches(const std::vector<TField*>& Fields, const Variant& KeyValues,
                             TLocateOptions Options) {
  const bool Several = Fields.size() > 1;
  for (size_t I = 0; I < Fields.size(); ++I) {
    // For a single field the value is the key itself, already unwrapped by LocateKeyValues.
    const Variant& Key = Several ? KeyValues[static_cast<int32_t>(I)] : KeyValues;
    // A partial key applies to the last field only: in a search on surname and first name, "Smith"
    // must match in full while "Jo" may match "John".
    const bool Partial = Options.Contains(loPartialKey) && I + 1 == Fields.size();
    if (!FieldMatches(*Fields[I], Key, Options.Contains(loCaseInsensitive), Partial)) return false;
  }
  return true;
}

Variant TDataSet::LocateKeyValues(const std::vector<TField*>& Fields, std::string_view KeyFields,
                                  const Variant& KeyValues) const {
  // One value per field: a missing value would silently search for an empty one.
  const bool ArrayGiven = KeyValues.VarType() == (varArray | varVariant);
  if (Fields.size() == 1 && ArrayGiven) {
    // This runs before the search starts. One field takes a bare value or an array of one, several
    // fields need an array of exactly their number.
    if (KeyValues.ArrayCount() != 1) DatabaseErrorFmt(SValueCountMismatch, {KeyFields}, this);
    return KeyValues[0];
  }
  if (Fields.size() > 1 &&
      (!ArrayGiven || KeyValues.ArrayCount() != static_cast<int32_t>(Fields.size())))
    DatabaseErrorFmt(SValueCountMismatch, {KeyFields}, this);
  return KeyValues;
}

bool TDataSet::LocateRecord(std::string_view KeyFields, const Variant& KeyValues,
                            TLocateOptions Options, bool SyncCursor) {
  CheckBrowseMode();
  CursorPosChanged();
  std::vector<TField*> Fields;
  GetFieldList(Fields, KeyFields);
  if (Fields.empty()) DatabaseError(SNoFieldsForLocate, this);
  for (const TField* F : Fields)
    if (F->IsBlob()) DatabaseErrorFmt(SBlobNotAllowed, {F->FieldName()}, this);
  // Names, types and the number of values are settled before the cursor moves, so a bad request
  // raises its error without a scan.
  const Variant Keys = LocateKeyValues(Fields, KeyFields, KeyValues);
  uint8_t* Buffer = TempBuffer();
  // In dsFilter the fields read from FFilterBuffer, so RecordMatches sees the record just fetched
  // and not the active one.
  const TDataSetState Saved = SetTempState(dsFilter);
  uint8_t* SavedBuffer = FFilterBuffer;
  FFilterBuffer = Buffer;
  bool Found = false;
  try {
    // The scan starts at the first record wherever the cursor was and stops at the first match, so
    // its cost grows with the number of records.
    InternalFirst();
    while (GetRecord(Buffer, gmNext, true) == grOK)
      if (RecordMatches(Fields, Keys, Options)) {
        Found = true;
        break;
      }
  } catch (...) {
    FFilterBuffer = SavedBuffer;
    RestoreState(Saved);
    throw;
  }
  FFilterBuffer = SavedBuffer;
  RestoreState(Saved);
  // Without SyncCursor the cursor is wherever the search stopped; the next operation brings it
  // back to the active record (the position is marked changed above).
  return Found;
}

bool TDataSet::Locate(std::string_view KeyFields, const Variant& KeyValues,
                      TLocateOptions Options) {
  CheckBrowseMode();
  // This event fires even when nothing is found; the after-scroll event fires only on success.
  DoBeforeScroll();
  if (!LocateRecord(KeyFields, KeyValues, Options, true)) return false;
  // The resync builds the rows around the cursor's position, so nothing may move the cursor
  // between the search and this call.
  Resync({rmExact, rmCenter});
  DoAfterScroll();
  return true;
}

Variant TDataSet::Lookup(std::string_view KeyFields, const Variant& KeyValues,
                         std::string_view ResultFields) {
  // The active record stays the same, as no resync follows. Null is also the result when the
  // record found holds null in a single result field, so callers cannot tell the two apart.
  if (!LocateRecord(KeyFields, KeyValues, {}, false)) return Null();
  return FoundRecordValues(ResultFields);
}

Variant TDataSet::FoundRecordValues(std::string_view ResultFields) {
  // The record found is in the temporary buffer with its calculated fields computed.
  const TDataSetState Saved = SetTempState(dsCalcFields);
  uint8_t* SavedBuffer = FCalcBuffer;
  // Fields now read from the record found. Its values must be taken before another search or fetch
  // reuses the temporary buffer.
  FCalcBuffer = TempBuffer();
  Variant Result;
  try {
    Result = FieldValues(ResultFields);
  } catch (...) {
    FCalcBuffer = SavedBuffer;
    RestoreState(Saved);
    throw;
  }
  FCalcBuffer = SavedBuffer;
  RestoreState(Saved);
  return Result;
}

}  // namespace cairn
